# Sourced by the project's scripts: ensure_packages PKG... installs the
# Debian packages that are missing (through sudo when not root). Packages
# already present cost nothing, so every script is safe to run again.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q >&2 || true
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# Packages that building the library, the converter and the tests needs.
VW_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
                   librevenge-dev libodfgen-dev zlib1g-dev libzip-dev)
VW_OFFICE_EXTENSION_PACKAGES=(libreoffice-dev libreoffice-writer-nogui poppler-utils)  # the LibreOffice extension: its build and tests

# Packages of the browser tests (tests/browser): Debian's Chromium, driven by
# puppeteer-core under Node.js, fonts with the metrics of Courier New, and
# pandoc. npm comes with some builds of nodejs; Debian's is its own package.
VW_BROWSER_TEST_PACKAGES=(chromium nodejs pandoc fonts-liberation2)

ensure_browser_test_packages() {
    ensure_packages "${VW_BROWSER_TEST_PACKAGES[@]}"
    command -v npm >/dev/null || ensure_packages npm
}

# ensure_npm_packages DIR: installs the npm packages of DIR's package-lock.json
# (npm ci) when they are missing or older than the lock file. No browser is
# downloaded: the tests use Debian's.
ensure_npm_packages() {
    local dir=$1
    [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
    echo "installing the npm packages of $dir" >&2
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)
}

# The page's WebAssembly build (scripts/build-web); its browser tests (tests/web)
# take the browser tests' packages.
VW_WEB_PACKAGES=(emscripten)
