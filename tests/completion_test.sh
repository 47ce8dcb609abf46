#!/usr/bin/env bash
# completion_test.sh COMPLETION-FILE TRELLIC
#
# The bash completion file loads and registers itself for trellic, offers
# every option that `trellic --help` lists, and its function offers what
# each case expects. Words are given as bash hands them
# to a completion function: "=" is a word of its own.
set -uo pipefail
file=$(realpath "$1")
trellic=$2
fail() { echo "completion test: $*"; exit 1; }
[ -r /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (apt-get install bash-completion)"

registered=$(bash --norc -c "source '$file' && complete -p trellic" 2>&1) ||
  fail "the file does not load: $registered"
[ "$registered" = "complete -F _trellic trellic" ] || fail "registered as: $registered"

# The options the command has, from its own help, against the ones offered
# after "--" (values in their "--name=" form).
# The option column only: the help texts name options too.
helped=$("$2" --help | grep -o -E -- '^ +(-[A-Za-z], )?--[a-z-]+=?' |
  grep -o -E -- '--[a-z-]+=?' | sort -u)
offered=$(bash --norc -c "source /usr/share/bash-completion/bash_completion;
  source '$file'; COMP_WORDS=(trellic --); COMP_CWORD=1; COMP_LINE='trellic --';
  COMP_POINT=\${#COMP_LINE}; _trellic trellic -- trellic;
  printf '%s\n' \"\${COMPREPLY[@]}\"" 2>/dev/null | sort -u)
[ -n "$helped" ] && [ "$helped" = "$offered" ] ||
  fail "--help lists $(echo $helped), the completion offers $(echo $offered)"

work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/images"
touch "$work/images/firmware.bin" "$work/images/firmware.srec"

# replies LINE: the replies, sorted, one a line, for the cursor at the end
# of LINE, run in $work/images.
replies() {
  (
    cd "$work/images" || exit 1
    # shellcheck disable=SC1091
    source /usr/share/bash-completion/bash_completion
    # shellcheck disable=SC1090
    source "$file"
    # compopt works only while readline completes: note what is asked.
    compopt() { echo "$*" >>"$work/compopt"; }
    COMP_LINE=$1
    COMP_POINT=${#1}
    # Split as readline does: at blanks, and "=" as a word of its own.
    local spaced=${1//=/ = }
    read -r -a COMP_WORDS <<<"$spaced"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _trellic trellic "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
  )
}

# formats input|output: the names of the table of formats that --help
# lists (its FORMAT line), sorted: those read only for output, those
# written only for input.
formats() {
  local line
  line=$("$trellic" --help 2>/dev/null | grep '^FORMAT is one of: ')
  line=${line#FORMAT is one of: }
  line=${line%.}
  if [ "$1" = output ]; then
    line=$(echo "$line" | sed -E 's/(^|, )[a-z-]+ \(read only\)//g')
  else
    line=$(echo "$line" | sed -E 's/(^|, )[a-z-]+ \(written only\)//g')
  fi
  echo "$line" | sed -E 's/ \((read|written) only\)//g; s/^, //' | tr -d ',' | tr ' ' '\n' |
    sort | tr '\n' ' ' | sed 's/ $//'
}

# name | command line | expected replies, space-separated ("" for none)
cases=(
  "line end after =|trellic --line-end=|crlf lf"
  "line end, one letter|trellic --line-end=c|crlf"
  "line end as the next word|trellic --line-end |crlf lf"
  "long option from a prefix|trellic --ty|--type="
  "record types|trellic -t |1 2 3 S1 S2 S3 auto"
  "record types with S|trellic --type=S|S1 S2 S3"
  "options that share a prefix|trellic --ch|--check --checksum-endian= --checksum-range= --checksum="
  "one option from a longer prefix|trellic --chec|--check --checksum-endian= --checksum-range= --checksum="
  "the prefix of one option|trellic --ali|--align="
  "every long option|trellic --|--address= --align= --c-header= --c-name= --check --checksum-endian= --checksum-range= --checksum= --compare --count --crop= --decode --exclude= --fill-range= --fill= --header= --help --ignore-start --ihex-addressing= --input-format= --line-end= --map --max-size= --output-format= --output= --record-bytes= --start= --type= --verilog-endian= --verilog-width= --version"
  "word widths|trellic --verilog-width=|1 2 4 8"
  "word byte orders|trellic --verilog-endian |big little"
  "Intel HEX addressing|trellic -O ihex --ihex-addressing |linear segment"
  "Intel HEX addressing after =, one letter|trellic --ihex-addressing=s|segment"
  "checksum algorithms|trellic --checksum=crc16-m|crc16-modbus@"
  "no third input to compare|trellic --compare firmware.bin firmware.srec |"
  "output formats|trellic -O |$(formats output)"
  "input formats|trellic --input-format=|$(formats input)"
  "input formats as the next word|trellic -o out.srec -I |$(formats input)"
  "inputs after -o|trellic -o out.srec firmware.bin firm|firmware.bin firmware.srec"
  "input file|trellic firm|firmware.bin firmware.srec"
  "output file|trellic firmware.bin firm|firmware.bin firmware.srec"
  "no third file|trellic firmware.bin firmware.srec |"
  "file after an option's argument|trellic -a 0x08000000 firm|firmware.bin firmware.srec"
  "one file after --check|trellic --check firmware.srec |"
  "the file for --check|trellic --check firm|firmware.bin firmware.srec"
  "no value for an address|trellic --address=|"
  "nothing after --help|trellic --help |"
)
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name line expected <<<"$row"
  got=$(replies "$line" 2>"$work/stderr" | tr '\n' ' ' | sed 's/ $//')
  [ -s "$work/stderr" ] && fail "$name: \"$line\" printed: $(cat "$work/stderr")"
  want=$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ' | sed 's/^ *//; s/ $//')
  if [ "$got" != "$want" ]; then
    echo "completion test: $name: \"$line\" gave \"$got\", expected \"$want\""
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1

# An option that takes a value is completed up to its "=", with no space.
rm -f "$work/compopt"
replies "trellic --ty" >/dev/null
grep -qx -- '-o nospace' "$work/compopt" 2>/dev/null || fail "--type= is followed by a space"
rm -f "$work/compopt"
replies "trellic --compa" >/dev/null
! grep -qx -- '-o nospace' "$work/compopt" 2>/dev/null || fail "--compare is not followed by a space"
echo "${#cases[@]} completions as expected"
