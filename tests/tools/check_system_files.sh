#!/usr/bin/env bash
# The system's type detection knows MultiMate documents through the files
# that cmake --install puts in place: file(1) with multimate.magic, and the
# shared MIME database with multimate-mime.xml (through update-mime-database
# and GIO, with Debian's own database beside it, which also claims *.mm).
# Documents must be recognised, and nothing else: text, a zip package,
# random bytes, a file that starts with 256 and nothing more, a table
# without the default format line's entry. mmconv --info is asked too, so
# that the signature and the filter agree on every file.
# Usage: check_system_files.sh MMCONV MAGIC MIME_XML SAMPLE...
# Exit 77 (skipped) without file, update-mime-database or gio.
set -euo pipefail
mmconv=$1 magic=$2 mime_xml=$3
shift 3
for tool in file update-mime-database gio /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool not found (Debian packages file, shared-mime-info, libglib2.0-bin, python3)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Documents: the samples, one under a name without .mm, a document with a
# 130-slot table whose format entry is not the first, and a cut sample.
mkdir "$work/doc" "$work/not"
for sample in "$@"; do cp "$sample" "$work/doc/"; done
cp "$1" "$work/doc/renamed.bin"
head -c 4000 "$1" > "$work/doc/cut.mm"
/usr/bin/python3 - "$work" <<'PY'
import os, random, struct, sys
work = sys.argv[1]
def table(slots, entries):
    head = struct.pack('<hh', slots, len(entries))
    body = b''.join(struct.pack('<hh4xhhh', *e) for e in entries)
    return head + body + bytes(14 * slots - len(body))
line = bytes([179, 3, ord('1'), 3]) + bytes([ord('-'), 3]) * 20 + bytes([174, 3])
page = bytes(b for c in b'small' for b in (c, 3)) + bytes([174, 3])
# 130 slots: entry 1 a page after the format line, entry 3 the format line.
doc = table(130, [(0, 0, 0, 0, 0), (1, 1, len(line), 0, len(page)), (0, 0, 0, 0, 0), (99, 456, 0, 0, 0)])
open(os.path.join(work, 'doc', 'small130.mm'), 'wb').write(doc + line + page)
notes = os.path.join(work, 'not')
open(os.path.join(notes, 'notes.mm'), 'w').write('Plain notes, named like a document.\n')
open(os.path.join(notes, 'only256.mm'), 'wb').write(struct.pack('<h', 256))
rng = random.Random(1986)
open(os.path.join(notes, 'random.mm'), 'wb').write(bytes(rng.randrange(256) for _ in range(5000)))
# A table of 256 slots with pages and no default format line.
nofmt = table(256, [(0, 0, 0, 0, 0), (1, 1, 0, 0, len(page))])
open(os.path.join(notes, 'noformat.mm'), 'wb').write(nofmt + page)
PY
"$mmconv" -t odt -o "$work/not/package.mm" "$1"

expect() {  # expect DIR TYPE: every file of DIR is of TYPE, or not of it
    local dir=$1 want=$2 f got mime info
    for f in "$work/$dir"/*; do
        got=$(file -b -m "$magic" "$f")
        mime=$(XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" gio info -a standard::content-type "$f" |
               sed -n 's/^ *standard::content-type: //p')
        info=$("$mmconv" --info "$f" 2>&1 || true)
        if [ "$want" = document ]; then
            [ "$got" = "MultiMate document" ] || fail "file(1) says '$got' of $(basename "$f")"
            [ "$(file -b --mime-type -m "$magic" "$f")" = application/x-multimate ] ||
                fail "file(1) gives no MIME type for $(basename "$f")"
            [ "$(file -b -m "$magic:/usr/lib/file/magic.mgc" "$f")" = "MultiMate document" ] ||
                fail "with the system's magic beside it, file(1) says otherwise of $(basename "$f")"
            [ "$mime" = application/x-multimate ] || fail "the MIME database says '$mime' of $(basename "$f")"
            case $info in *": MultiMate document,"*) ;; *) fail "mmconv --info: $info" ;; esac
        else
            [ "$got" != "MultiMate document" ] || fail "file(1) takes $(basename "$f") for a document"
            [ "$mime" != application/x-multimate ] || fail "the MIME database takes $(basename "$f") for a document"
            case $info in *": not a MultiMate document") ;; *) fail "mmconv --info: $info" ;; esac
        fi
        echo "$dir/$(basename "$f"): $got; $mime"
    done
}

mkdir -p "$work/share/mime/packages" "$work/home"
cp "$mime_xml" "$work/share/mime/packages/voduv_oduz.xml"
[ -f /usr/share/mime/packages/freedesktop.org.xml ] &&
    cp /usr/share/mime/packages/freedesktop.org.xml "$work/share/mime/packages/"
# It notes that the directory is not where applications look; anything it
# says of our file is a fault.
if ! said=$(update-mime-database "$work/share/mime" 2>&1); then
    fail "update-mime-database: $said"
elif grep -i -e voduv_oduz -e multimate <<<"$said"; then
    fail "update-mime-database complains of the MIME entry"
fi
grep -q '^[0-9]*:application/x-multimate:\*\.mm$' "$work/share/mime/globs2" || fail "no *.mm glob in the database"

expect doc document
expect not other
[ $status -eq 0 ] && echo "recognised: $(ls "$work/doc" | wc -l) documents, $(ls "$work/not" | wc -l) others"
exit $status
