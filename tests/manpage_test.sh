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

# Each SYNOPSIS line and the command agree: every option the line shows is
# taken in its mode, and every option the mode takes (from --help) is on
# its line, but for the -o form's [OPTION]... and the options that choose
# a mode or stand alone. An option is taken if the command does not refuse
# it as one that "applies to" other modes; the inputs need not exist, as
# the command line is judged before any file is opened.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# long NAME: the long name of -X or --name, from --help.
long() {
  case $1 in
  --*) echo "$1" ;;
  *) sed -nE "s/^ +$1, (--[a-z-]+).*/\1/p" <<<"$help" ;;
  esac
}
# sample PLACEHOLDER: a value the option takes.
sample() {
  case $1 in
  ADDR) echo 0x100 ;; N) echo 16 ;; TEXT) echo x ;; BYTE) echo 0 ;;
  TYPE) echo 1 ;; FORMAT) echo binary ;; RANGE) echo 0-1 ;;
  ALGORITHM@ADDR) echo crc32@0x100 ;; *) echo "${1%%|*}" ;;
  esac
}
# taken MODE NAME [VALUE]: true if NAME is taken in MODE (write, --decode,
# --check, -o, --compare).
taken() {
  local mode=$1 name=$2 value=${3-}
  local -a args=()
  case $mode in
  write) ;;
  -o) args=(-o "$work/out") ;;
  *) args=("$mode") ;;
  esac
  # The options of a --checksum come after it.
  [[ $name == --checksum-* ]] && args+=(--checksum=crc32@0x100)
  if [ -n "$value" ]; then args+=("$name=$value"); else args+=("$name"); fi
  case $mode in
  --check) args+=("$work/in") ;;
  -o) args+=("$work/in@0") ;;
  *) args+=("$work/in" "$work/in2") ;;
  esac
  local said
  said=$("$trellic" "${args[@]}" 2>&1 </dev/null || true)
  ! grep -q -e 'applies to' -e '^unknown option' <<<"$said"
}
synopsis=$(groff -man -Tascii -P-c -P-b -P-u -rLL=5000n -rHY=0 "$page" 2>/dev/null |
  sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' | sed -nE 's/^ +(trellic .*)/\1/p')
shownPattern='^\[(-[A-Za-z]|--[a-z-]+)([= ]([^]]+))?\]$'
# "  -a, --address=ADDR   ...", "      --map   ..." of --help.
helpPattern='^ +(-[A-Za-z], )?(--[a-z-]+)(=([^ ]+))? '
lines=0
while IFS= read -r line; do
  case " $line " in
  *" -h|-V "*) continue ;;
  *" --decode "*) mode=--decode ;;
  *" --check "*) mode=--check ;;
  *" --compare "*) mode=--compare ;;
  *" -o OUTPUT "*) mode=-o ;;
  *) mode=write ;;
  esac
  lines=$((lines + 1))
  shown=()
  # [-a ADDR], [--fill=BYTE], [-I binary], [--line-end=crlf|lf], [--map]
  while read -r option; do
    [[ $option =~ $shownPattern ]] ||
      fail "SYNOPSIS: cannot read $option"
    name=$(long "${BASH_REMATCH[1]}")
    [ -n "$name" ] || fail "SYNOPSIS: ${BASH_REMATCH[1]} is not in --help"
    shown+=("$name")
    value=${BASH_REMATCH[3]}
    [ -z "$value" ] || value=$(sample "$value")
    taken "$mode" "$name" "$value" ||
      fail "SYNOPSIS: $mode does not take ${BASH_REMATCH[0]}: $line"
  done < <(grep -oE '\[-[^]]+\]' <<<"$line")
  [ "$mode" = -o ] && continue
  while IFS= read -r option; do
    [[ $option =~ $helpPattern ]] || continue
    name=${BASH_REMATCH[2]}
    case $name in
    --decode | --check | --output | --compare | --help | --version) continue ;;
    esac
    taken "$mode" "$name" "$(sample "${BASH_REMATCH[4]}")" || continue
    printf '%s\n' "${shown[@]}" | grep -qx -- "$name" ||
      fail "SYNOPSIS: $mode takes $name, which its line does not show: $line"
  done <<<"$help"
done <<<"$synopsis"
[ "$lines" -ge 5 ] || fail "found only $lines SYNOPSIS lines"

for section in NAME SYNOPSIS DESCRIPTION FORMATS OPTIONS DECODING CHECKING \
    "COMPOSING AN IMAGE" "SHAPING AN IMAGE" COMPARING "THE OUTPUT FILE" \
    "EXIT STATUS" \
    DIAGNOSTICS EXAMPLES "SEE ALSO"; do
  grep -q "^\.SH \"*$section\"*\$" "$page" || fail "no $section section"
done
grep -q 'objcopy' <<<"$text" || fail "no objcopy in SEE ALSO"
echo "${#pieces[@]} message texts and $options options documented"
