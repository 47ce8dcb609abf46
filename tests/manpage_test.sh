#!/usr/bin/env bash
# manpage_test.sh SOURCE-DIR TRELLIC
#
# The manual page renders without a warning; names every message the
# command prints and every line of its --help, word for word; and carries
# the command's version.
set -euo pipefail
source=$1
trellic=$2
page=$source/man/trellic.1
fail() { echo "manual page test: $*"; exit 1; }

warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "groff warns: $warnings"
# One very long line a paragraph: no line breaks or hyphens inside words.
text=$(groff -man -Tascii -P-c -P-b -P-u -rLL=5000n -rHY=0 "$page" 2>/dev/null |
  tr -s ' \n' '  ')

# formats TEXT...: prints the literal pieces of printf formats, one a line:
# what lies between the conversions, trimmed, if it holds a letter.
formats() {
  printf '%s\n' "$@" |
    sed -E 's/%[-#0-9.]*((ll|l|z)?[diouxXs])?/\n/g' |
    sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//' |
    grep '[A-Za-z]' || true
}

# The command's texts: the MSG_ and REPORT_ constants of messages.h, whose
# strings clang-format may have split over lines.
mapfile -t constants < <(tr '\n' ' ' <"$source/tools/trellic/messages.h" |
  grep -oE '(MSG|REPORT)_[A-Z0-9_]+\[\] = *("([^"\\]|\\.)*" *)+;' |
  sed -E 's/^[A-Z0-9_]+\[\] = *"//; s/" *;$//; s/" *"//g; s/\\"/"/g; s/\\\\/\\/g')
[ "${#constants[@]}" -ge 40 ] || fail "found only ${#constants[@]} texts in messages.h"
# The findings of the library's readers and writers, which the command
# prints: the texts of their one table, conversions as in printf. Not those
# about opening and reading a path: the command opens its inputs itself,
# with its own messages.
mapfile -t findings < <(tr '\n' ' ' <"$source/src/image/findings.cc" |
  grep -oE '\{FindingCode::[A-Z0-9_]+, *(true|false), *("([^"\\]|\\.)*" *)+\}' |
  sed -E 's/^[^"]*"//; s/" *\}$//; s/" *"//g; s/\\"/"/g; s/\\\\/\\/g' |
  grep -v -E '^Can not (open|read) file')
[ "${#findings[@]}" -ge 20 ] || fail "found only ${#findings[@]} findings in the library's table"

mapfile -t pieces < <(formats "${constants[@]}" "${findings[@]}")
# The library's words for the output and for bad records.
pieces+=("Can not open file" "Can not write file" "Can not allocate line buffer"
  "Check sum error" "Invalid record")
for piece in "${pieces[@]}"; do
  grep -q -F -- "$piece" <<<"$text" || fail "\"$piece\" is not in the manual page"
done

# --help and the page say the same: each option line's name and its help.
help=$("$trellic" --help)
options=0
while IFS= read -r line; do
  [[ $line =~ ^\ +(-[A-Za-z],\ )?(--[a-z-]+(=[^ ]+)?)\ +(.*)$ ]] || continue
  options=$((options + 1))
  name=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
  grep -q -F -- "$name" <<<"$text" || fail "option \"$name\" is not in the manual page"
  grep -q -F -- "${BASH_REMATCH[4]}" <<<"$text" ||
    fail "the help of $name, \"${BASH_REMATCH[4]}\", is not in the manual page"
done <<<"$help"
[ "$options" -ge 13 ] || fail "found only $options options in --help"

# The page's FORMATS names every row of the table of formats, which --help
# lists on its line "FORMAT is one of: ...".
listed=$("$trellic" --help | sed -n 's/^FORMAT is one of: //p' |
  sed -E 's/ \((read|written) only\)//g; s/[,.]//g')
[ -n "$listed" ] || fail "--help lists no formats"
described=$(sed -n '/^\.SH FORMATS$/,/^\.SH /p' "$page" | sed -n 's/^\.B //p' |
  sed 's/\\-/-/g')
for name in $listed; do
  grep -qx -- "$name" <<<"$described" ||
    fail "the format $name is not described under FORMATS"
done

version=$("$trellic" --version)
grep -q "^\.TH TRELLIC 1 \"[^\"]*\" \"$version\"" "$page" ||
  fail "the page's .TH does not carry \"$version\""

for section in NAME SYNOPSIS DESCRIPTION FORMATS OPTIONS DECODING CHECKING \
    "COMPOSING AN IMAGE" "SHAPING AN IMAGE" COMPARING "THE OUTPUT FILE" \
    "EXIT STATUS" \
    DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || fail "no $section section"
done
grep -q 'objcopy' <<<"$text" || fail "no objcopy in SEE ALSO"
echo "${#pieces[@]} message texts and $options options documented"
