#!/usr/bin/env bash
# A real client reads what mmconv writes: LibreOffice opens the ODT and the
# flat ODT of every sample and saves it as text, which must equal
# `mmconv -t text` of the same sample. Only LibreOffice's byte-order mark,
# trailing blanks and trailing empty lines are set aside. LibreOffice also
# saves each ODT as its own ODT, which must hold the formatting of ours
# (odt_properties.py: paragraph and character properties, the page).
# Usage: office_roundtrip.sh MMCONV SAMPLE...
# Exit 77 (skipped) without soffice (Debian package libreoffice-writer-nogui).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mmconv=$1
shift
if ! command -v soffice >/dev/null; then
    echo "SKIPPED: soffice not found (Debian package libreoffice-writer-nogui)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A profile of its own, so that no other LibreOffice (or run) is disturbed.
export HOME=$work/home
mkdir -p "$HOME" "$work/odt" "$work/fodt" "$work/text"
profile="file://$work/profile"

normalise() {
    sed -e '1s/^\xEF\xBB\xBF//' -e 's/[[:space:]]*$//' "$1" |
        awk '{ lines[NR] = $0 } END { n = NR; while (n > 0 && lines[n] == "") n--; for (i = 1; i <= n; i++) print lines[i] }'
}

for sample in "$@"; do
    name=$(basename "$sample" .mm)
    "$mmconv" -t odt -o "$work/odt/$name.odt" "$sample"
    "$mmconv" -t fodt -o "$work/fodt/$name.fodt" "$sample"
    "$mmconv" -t text -o "$work/text/$name.txt" "$sample"
done
status=0
for kind in odt fodt; do
    soffice "-env:UserInstallation=$profile" --headless --norestore \
        --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/$kind/back" "$work/$kind"/*."$kind" \
        >"$work/$kind.log" 2>&1 || true
    for sample in "$@"; do
        name=$(basename "$sample" .mm)
        back=$work/$kind/back/$name.txt
        if [ ! -s "$back" ]; then
            echo "LibreOffice did not read $name.$kind:"
            cat "$work/$kind.log"
            status=1
            continue
        fi
        if ! diff -u <(normalise "$work/text/$name.txt") <(normalise "$back") >"$work/diff"; then
            echo "$name.$kind read back by LibreOffice differs from mmconv -t text:"
            cat "$work/diff"
            status=1
        fi
    done
done
soffice "-env:UserInstallation=$profile" --headless --norestore \
    --convert-to odt --outdir "$work/odt/saved" "$work/odt"/*.odt >"$work/saved.log" 2>&1 || true
for sample in "$@"; do
    name=$(basename "$sample" .mm)
    if ! /usr/bin/python3 "$here/../libreoffice/odt_properties.py" "$work/odt/$name.odt" "$work/odt/saved/$name.odt" \
        >"$work/properties" 2>&1; then
        echo "$name.odt as LibreOffice saves it lost formatting:"
        cat "$work/properties" "$work/saved.log"
        status=1
    fi
done
[ $status -eq 0 ] && echo "LibreOffice read back every sample as ODT and flat ODT, with its formatting: $#"
exit $status
