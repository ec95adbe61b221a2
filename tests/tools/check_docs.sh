#!/usr/bin/env bash
# The manual page renders without a warning (groff, and man -l as a reader
# gets it), and mmconv --help, the manual and the README agree: every option
# of --help is in the manual's OPTIONS and in the README's usage block, every
# format of -t in all three, and the exit statuses are 0, 1, 2 and 3 in all
# three. Usage: check_docs.sh MMCONV MANPAGE README
# Exit 77 (skipped) without groff or man.
set -euo pipefail
mmconv=$1 page=$2 readme=$3
for tool in groff man; do
    if ! command -v $tool >/dev/null; then
        echo "SKIPPED: $tool not found (Debian packages groff-base, man-db)"
        exit 77
    fi
done
status=0
fail() { echo "FAIL: $*"; status=1; }

warnings=$(groff -ww -z -man -t "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww: $warnings"
rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"${TMPDIR:-/tmp}/man-warnings.$$") || fail "man -l failed"
warnings=$(cat "${TMPDIR:-/tmp}/man-warnings.$$"); rm -f "${TMPDIR:-/tmp}/man-warnings.$$"
[ -z "$warnings" ] || fail "man -l: $warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES; do
    grep -q "^$section\$" <<<"$rendered" || fail "the manual has no $section"
done

help=$("$mmconv" --help)
# The manual's section between two headings, and the README's usage block.
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$rendered" | sed '$d'; }
options_section=$(section OPTIONS)
status_section=$(section "EXIT STATUS")
usage_block=$(sed -n '/^## mmconv/,/^## /p' "$readme" | sed -n '/^```$/,/^```$/p')
[ -n "$usage_block" ] || fail "no usage block under '## mmconv' in the README"

options=$(grep -oE '^  +(-[a-zA-Z]|--[a-z-]+)(, --[a-z-]+)?' <<<"$help" | tr ',' '\n' | tr -d ' ')
[ "$(wc -l <<<"$options")" -ge 8 ] || fail "too few options found in --help: $options"
tags=$(grep -E '^       -' <<<"$options_section")  # the tagged paragraphs' tags
for option in $options; do
    grep -qE -- "(^| )$option([ ,]|\$)" <<<"$tags" || fail "$option of --help is not in the manual's OPTIONS"
    grep -qE -- "(^| )$option([ ,]|\$)" <<<"$usage_block" || fail "$option of --help is not in the README's usage"
done
formats=$(sed -n 's/.*-t FORMAT *\(.*\);$/\1/p' <<<"$help" | tr -d ',' | sed 's/(the default)//; s/ or / /')
[ -n "$formats" ] || fail "no formats found in --help"
for format in $formats; do
    grep -qw "$format" <<<"$options_section" || fail "format $format is not in the manual"
    grep -E -- '-t FORMAT' <<<"$usage_block" | grep -qw "$format" || fail "format $format is not in the README"
done

# Exit statuses: "N when" / "N for" in --help and the README, the tagged
# paragraphs of EXIT STATUS in the manual.
statuses() { grep -oE '\b[0-9] (when|for)\b' | cut -c1 | sort -u | tr '\n' ' '; }
from_help=$(tr '\n' ' ' <<<"$help" | sed 's/.*Exit status://' | statuses)
from_readme=$(grep -A3 '^- Exit status:' "$readme" | tr '\n' ' ' | statuses)
from_page=$(grep -oE '^       [0-9] ' <<<"$status_section" | tr -d ' ' | sort -u | tr '\n' ' ')
[ "$from_help" = "0 1 2 3 " ] || fail "--help gives the exit statuses '$from_help'"
[ "$from_readme" = "$from_help" ] || fail "the README gives the exit statuses '$from_readme'"
[ "$from_page" = "$from_help" ] || fail "the manual gives the exit statuses '$from_page'"

[ $status -eq 0 ] && echo "agree: $(wc -w <<<"$options") options, formats $formats, exit statuses $from_help"
exit $status
