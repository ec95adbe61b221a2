#!/usr/bin/env bash
# The HTML that mmconv writes for the samples is well-formed: an XML parser
# reads it without complaint, and so does libxml2's HTML parser.
# Usage: check_html.sh MMCONV SAMPLE...   Exit 77 (skipped) without xmllint.
set -euo pipefail
mmconv=$1
shift
if ! command -v xmllint >/dev/null; then
    echo "SKIPPED: xmllint not found (Debian package libxml2-utils)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for sample in "$@"; do
    name=$(basename "$sample" .mm)
    "$mmconv" -t html -o "$work/$name.html" "$sample"
    for mode in xml html; do
        flags=(--noout --nonet)
        [ "$mode" = html ] && flags+=(--html)
        if ! xmllint "${flags[@]}" "$work/$name.html" 2>"$work/errors" || [ -s "$work/errors" ]; then
            echo "$name.html is not well-formed ($mode parser):"
            cat "$work/errors"
            status=1
        fi
    done
    grep -q '<title>' "$work/$name.html" || { echo "$name.html has no head"; status=1; }
done
[ $status -eq 0 ] && echo "well-formed: $#"
exit $status
