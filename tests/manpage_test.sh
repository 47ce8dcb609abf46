#!/usr/bin/env bash
# manpage_test.sh SOURCE-DIR
#
# The manual page renders without a warning, and names every message the
# command prints, word for word.
set -euo pipefail
source=$1
page=$source/man/trellic.1
fail() { echo "manual page test: $*"; exit 1; }

warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns: $warnings"
text=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null | tr -s ' \n' '  ')

# The command's own messages, as main.cc prints them, and the library's
# messages about the output file.
mapfile -t messages < <(grep -o 'Fail("[^"]*")' "$source/tools/trellic/main.cc" |
  sed 's/^Fail("//; s/")$//')
messages+=("Can not open file" "Can not write file")
[ "${#messages[@]}" -ge 7 ] || fail "found only ${#messages[@]} messages in main.cc"
for message in "${messages[@]}"; do
  grep -q -F -- "$message" <<<"$text" || fail "\"$message\" is not in the manual page"
done
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || fail "no $section section"
done
grep -q 'objcopy' <<<"$text" || fail "no objcopy in SEE ALSO"
echo "${#messages[@]} messages documented"
