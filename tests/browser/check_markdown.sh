#!/usr/bin/env bash
# pandoc reads mmconv's HTML as a document: the title, bold, underline
# (single and double), strikeout, superscript and subscript come through
# as Markdown, and each page break as a rule. Classes are only for what
# HTML has no element for, so this needs no CSS.
# Usage: check_markdown.sh MMCONV SAMPLES_DIR   Exit 77 (skipped) without pandoc.
set -euo pipefail
mmconv=$1
samples=$2
if ! command -v pandoc >/dev/null; then
    echo "SKIPPED: pandoc not found (Debian package pandoc)"
    exit 77
fi
status=0
expect() {  # NAME MARKDOWN WHAT...
    local name=$1 markdown=$2
    shift 2
    for what in "$@"; do
        if ! grep -qF -- "$what" <<<"$markdown"; then
            echo "$name: no '$what' in pandoc's Markdown:"
            echo "$markdown"
            status=1
        fi
    done
}
md() { "$mmconv" -t html "$samples/$1.mm" | pandoc -s -f html -t markdown --wrap=none; }
expect letter "$(md letter)" "title: letter" "**HARBOUR TRADING COMPANY**" "[checked]{.underline}" \
    "**very good**" "Our 25^th^ year" "the 1^st^ of May" "H~2~O only." "**149.74**" \
    "------------------------------------------------------------------------"
expect report "$(md report)" "title: report" "[Annual Report]{.underline}" "~~northern~~" "**Costs**" \
    "[AC-7734]{.typed}" "[Summary]{.shadow}"
[ $status -eq 0 ] && echo "pandoc keeps the formatting of letter and report"
exit $status
