#!/usr/bin/env bash
# trellic's speed and memory against its floors and its peers, on
# deterministic pseudo-random images of 4 KiB, 64 KiB, 1 MiB, 16 MiB, 64 MiB
# and (when the disk has room) 512 MiB. Every group of commands is timed
# alternating, round after round, and prints medians, throughput, peak
# resident memory and ratios, all from the same run. The sections, by the
# names SECTIONS takes:
#
#   writing       trellic against objcopy -I binary -O srec, and against the
#                 floors: writing as many bytes to a new file and renaming it
#                 over the old one (what every safe replacement pays), and
#                 writing them to a path that holds no file
#   reading       the library's reading loop (an SRecordBlockReader, and
#                 a class of SRecordFile itself, a line at a time), trellic
#                 --decode and --check and Intel HEX reading, against cat
#                 of the file, the replacement floor and objcopy -I srec -O
#                 binary
#   one           the 64 MiB reading rows again pinned to one processor
#   order         the 1 and 64 MiB files with their records shuffled and in
#                 descending order, against the ascending file
#   memory        standard input, a pipe and a file; inputs 3 GiB apart;
#                 Intel HEX to S-records and a shuffled decode of 64 MiB
#   images        ELF, Intel HEX and S-records converted, against objcopy
#   shaping       CRC-32, a fill and a CRC-32 job against srec_cat, 256 MiB
#                 of fill from a 1 KiB input
#   small         firmware sizes, 4 and 64 KiB: raw to S-records, S-records
#                 to raw, ELF, Intel HEX to S-records, S-records to Intel
#                 HEX, against objcopy and srec_cat
#   apart         two 1 KiB inputs 3 GiB apart with -o, against objcopy and
#                 srec_cat doing the same in one process
#   pair          decoding, --check and S-records to Intel HEX of 16 and
#                 64 MiB on two processors against pinned to one
#   load          decoding 64 MiB with busy loops running, on every
#                 processor the script may use against pinned to one
#
# small, apart, pair and load run whole processes through bench/spawn_time
# (posix_spawn and wait4, many runs a round, the median of the per-round
# ratios); the others time one run at a time with GNU time.
#
#   bench/run.sh                      every section, 7 rounds after a warm-up
#   ROUNDS=9 bench/run.sh             more rounds
#   SECTIONS="small apart" bench/run.sh
#                                     only those sections (default: all)
#   SPAWN_ROUNDS=15 SPAWN_RUNS=200    small and apart: rounds, and runs of
#                                     each command a round (the defaults)
#   BIG_RUNS=3                        pair and load: runs of each command a
#                                     round (the default; ROUNDS rounds)
#   CPUS=0,1 bench/run.sh             the two processors of pair, the first
#                                     also that of one (the default: 0,1)
#   LOAD=14 bench/run.sh              busy loops of load (default: the
#                                     processors the script may use, less
#                                     one); they end with the section, on
#                                     any exit, and after LOAD_SECONDS
#                                     (default 900) at the latest
#   BASELINE=DIR bench/run.sh         also times DIR/tools/trellic/trellic
#                                     and DIR/bench/read_srecords (another
#                                     build, e.g. of an earlier commit) in
#                                     the writing and reading rounds, and
#                                     its --decode and --check, of records
#                                     in any order too
#   LARGE=0 bench/run.sh              leaves out the 512 MiB image
#
# Needs what the build needs, plus binutils (objcopy, ld), srecord
# (srec_cat, srec_cmp), util-linux (taskset), coreutils (timeout, nproc,
# shuf) and GNU time (Debian: time).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-7}
baseline=${BASELINE:-}
all_sections="writing reading one order memory images shaping small apart pair load"
sections=${SECTIONS:-$all_sections}
for section in $sections; do
  [[ " $all_sections " == *" $section "* ]] || { echo "bench: no section $section (there are: $all_sections)"; exit 1; }
done
# want SECTION: is it among those asked for?
want() { [[ " $sections " == *" $1 "* ]]; }
spawn_rounds=${SPAWN_ROUNDS:-15}
spawn_runs=${SPAWN_RUNS:-200}
big_runs=${BIG_RUNS:-3}
cpus=${CPUS:-0,1}
[[ $cpus =~ ^[0-9]+,[0-9]+$ ]] || { echo "bench: CPUS is two processors, A,B (not $cpus)"; exit 1; }
one=${cpus%%,*}
for tool in /usr/bin/time objcopy ld srec_cat srec_cmp taskset shuf awk timeout nproc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing"; exit 1; }
done

cmake --workflow --preset release >/dev/null
bin=build/release
trellic=$bin/tools/trellic/trellic
library=$bin/bench/read_srecords
floor=$bin/bench/write_floor
spawn_time=$bin/bench/spawn_time
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-bench.XXXXXX")
# The busy loops of load while they run, and spawn_time while it runs.
loops=()
timer=
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap '[ -z "$timer" ] || kill "$timer" 2>/dev/null || true; stop_loops; rm -rf "$work"' EXIT
# A signal ends the script through the EXIT trap as well.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# measure NAME COMMAND...: one timed run; appends "seconds peak-KiB".
measure() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" \
    "$(tail -n 1 "$work/rss")" >>"$work/$name.runs"
}
# measure_to NAME FILE COMMAND...: the same, with standard input from FILE.
measure_to() {
  local name=$1 input=$2
  shift 2
  measure "$name" "$@" <"$input"
}

# median_of FILE: the median of its first column.
median_of() { sort -n "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
median() { median_of "$work/$1.runs"; }
peak() { awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$work/$1.runs"; }

# row NAME LABEL BYTES: the median, BYTES (the image's) a second, peak RSS.
row() {
  awk -v label="$2" -v t="$(median "$1")" -v kib="$(peak "$1")" -v bytes="$3" \
    'BEGIN { printf "  %-40s %9.4f s %9.1f MB/s %9.1f MiB\n", label, t, bytes / t / 1e6, kib / 1024 }'
}
# sum_row LABEL NAME NAME BYTES: a floor made of two medians.
sum_row() {
  awk -v label="$1" -v t="$(awk -v a="$(median "$2")" -v b="$(median "$3")" 'BEGIN { print a + b }')" \
    -v bytes="$4" 'BEGIN { printf "  %-40s %9.4f s %9.1f MB/s\n", label, t, bytes / t / 1e6 }'
}

ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }'; }
# ratio2 NAME FLOOR1 FLOOR2: over the sum of two medians.
ratio2() {
  awk -v a="$(median "$1")" -v b="$(median "$2")" -v c="$(median "$3")" \
    'BEGIN { printf "%.3f", a / (b + c) }'
}
# goal LABEL VALUE LIMIT: "LABEL VALUE (goal <= LIMIT: met|missed)".
goal() {
  awk -v l="$1" -v v="$2" -v g="$3" \
    'BEGIN { printf "    %-44s %7s  goal <= %-5s %s\n", l, v, g, (v + 0 <= g + 0 ? "met" : "missed") }'
}
header() {
  echo "$1"
  echo "  command                                     median    image rate     peak RSS"
}
fresh_runs() { rm -f "$work"/*.runs; }

# spawn NAME ROUNDS RUNS COMMAND... [:: COMMAND...]...: the commands timed
# by spawn_time, a line a command kept as NAME (median ms, peak KiB, the
# first command's time over this one's).
spawn() {
  local name=$1
  shift
  # In the background: a signal reaches the trap at once, not after it.
  "$spawn_time" "$@" >"$work/$name.spawn" &
  timer=$!
  wait "$timer"
  timer=
}
# spawn_row NAME N LABEL [BYTES]: the Nth command's median, BYTES (the
# image's) a second, peak RSS.
spawn_row() {
  awk -v n="$2" -v label="$3" -v bytes="${4:-0}" 'NR == n {
    if (bytes > 0) printf "  %-40s %9.3f ms %9.1f MB/s %9.1f MiB\n", label, $1, bytes / $1 / 1e3, $2 / 1024
    else printf "  %-40s %9.3f ms %24.1f MiB\n", label, $1, $2 / 1024 }' "$work/$1.spawn"
}
# spawn_ratio NAME N: the median of the first command's time over the Nth's.
spawn_ratio() { awk -v n="$2" 'NR == n { print $3 }' "$work/$1.spawn"; }
spawn_header() {
  echo "$1"
  echo "  command                                       median    image rate     peak RSS"
}
# check_same WHAT COMMAND...: fails the benchmark unless COMMAND succeeds.
check_same() {
  local what=$1
  shift
  "$@" >/dev/null 2>&1 || { echo "bench: $what"; exit 1; }
}

echo "trellic benchmark: $(nproc) cores, $(uname -sr), $rounds rounds after a warm-up"
echo "  $(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "  $(objcopy --version | head -n 1); $(srec_cat -VERSion | head -n 1)"
echo "  file system of $work: $(stat -f -c %T "$work")"
[ -n "$baseline" ] && echo "  baseline: $baseline"
# A trellic before 3.0 limits --check to --max-size too; a later one takes
# no --max-size with --check.
baseline_check=()
if [ -n "$baseline" ]; then
  # It refuses the pair (status 1) saying so: not a pipe, which pipefail
  # would fail.
  probe=$("$baseline/tools/trellic/trellic" --check --max-size=1 /dev/null 2>&1 || true)
  [[ $probe == *"applies to"* ]] || baseline_check=(--max-size=0x40000000)
fi
echo

sizes="1 64"
if { want writing || want reading; } && [ "${LARGE:-1}" != 0 ]; then
  # 512 MiB in, about 1.5 GiB out, held three times over at the most.
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -gt $((7 * 1024 * 1024)) ]; then
    sizes="$sizes 512"
  else
    echo "(512 MiB left out: $((free_kib / 1024)) MiB free in $work)"
    echo
  fi
fi

# The images, and their S-records as trellic writes them, read back by
# objcopy; 1 KiB of the 64 MiB image.
inputs=$sizes
want pair && inputs="$inputs 16"
for mib in $inputs; do
  $bin/bench/make_image $((mib * 1048576)) "$mib" "$work/image-$mib"
  "$trellic" "$work/image-$mib" "$work/read-$mib.srec"
  objcopy -I srec -O binary "$work/read-$mib.srec" "$work/back.bin"
  cmp -s "$work/back.bin" "$work/image-$mib" || { echo "bench: objcopy read other bytes from the $mib MiB S-records"; exit 1; }
  rm -f "$work/back.bin"
done
image=$work/image-64
srec=$work/read-64.srec
head -c 1024 "$image" >"$work/small.bin"

# ---------------------------------------------------------------- writing
if want writing; then
  for mib in $sizes; do
    image=$work/image-$mib
    bytes=$((mib * 1048576))
    fresh_runs
    # Warm-up: the image in the page cache, and each output file present.
    "$trellic" "$image" "$work/out.srec"
    objcopy -I binary -O srec "$image" "$work/out2.srec"
    out_bytes=$(stat -c %s "$work/out.srec")
    "$floor" "$out_bytes" "$work/out3"
    [ -n "$baseline" ] && "$baseline/tools/trellic/trellic" "$image" "$work/out4.srec"
    # Each size starts with the disk at rest, not writing back the last one.
    sync
    for ((i = 0; i < rounds; i++)); do
      measure trellic "$trellic" "$image" "$work/out.srec"
      rm -f "$work/new.srec" "$work/new3"
      measure fresh "$trellic" "$image" "$work/new.srec"
      measure objcopy objcopy -I binary -O srec "$image" "$work/out2.srec"
      measure floor "$floor" "$out_bytes" "$work/out3"
      measure newfloor "$floor" --new "$out_bytes" "$work/new3"
      [ -n "$baseline" ] && measure before "$baseline/tools/trellic/trellic" "$image" "$work/out4.srec"
    done
    [ -n "$baseline" ] && { cmp -s "$work/out.srec" "$work/out4.srec" || { echo "bench: the baseline wrote other bytes"; exit 1; }; }
    header "Writing: $mib MiB image, $out_bytes bytes of S-records"
    row trellic "trellic, replacing its output" "$bytes"
    row fresh "trellic, to a path with no file" "$bytes"
    [ -n "$baseline" ] && row before "trellic, baseline, replacing" "$bytes"
    row objcopy "objcopy -I binary -O srec" "$bytes"
    row floor "floor: write a new file, rename it over" "$bytes"
    row newfloor "floor: write a file where none was" "$bytes"
    echo "    replacing / its floor                          $(ratio trellic floor)"
    goal "to a new path / its floor" "$(ratio fresh newfloor)" 1.3
    echo "    trellic / objcopy                              $(ratio trellic objcopy)"
    [ -n "$baseline" ] && echo "    trellic / baseline $(ratio trellic before)"
    echo
    cp "$work/trellic.runs" "$work/write-$mib.kept"
    cmp -s "$work/out.srec" "$work/read-$mib.srec" || { echo "bench: trellic wrote other S-records"; exit 1; }
    rm -f "$work"/out*.srec "$work/new.srec" "$work/out3" "$work/new3"
  done
fi

# per_byte LABEL NAME: the time per byte at 64 MiB over 1 MiB, and at 512
# over 64 MiB if it ran, from the medians kept as NAME-1, -64 and -512.
per_byte() {
  local label=$1 kept=$work/$2
  awk -v label="$label" -v a="$(median_of "$kept-1.kept")" -v b="$(median_of "$kept-64.kept")" \
    'BEGIN { printf "%s, time per byte, 64 MiB over 1 MiB: %.3f\n", label, (b / 64) / a }'
  if [ -e "$kept-512.kept" ]; then
    awk -v label="$label" -v a="$(median_of "$kept-64.kept")" -v b="$(median_of "$kept-512.kept")" \
      'BEGIN { printf "%s, time per byte, 512 MiB over 64 MiB: %.3f\n", label, (b / 8) / a }'
  fi
  echo
}
want writing && per_byte Writing write

# ---------------------------------------------------------------- reading
# read_group MIB PREFIX: the reading rows of one size; PREFIX (a command
# and its arguments, or nothing) goes before every command.
read_group() {
  local mib=$1
  shift
  local -a pre=("$@")
  local srec=$work/read-$mib.srec image=$work/image-$mib bytes=$((mib * 1048576))
  local hex=$work/read-$mib.hex
  [ -e "$hex" ] || "$trellic" -O ihex -o "$hex" "$image@0"
  fresh_runs
  # Warm-up, and every output once checked against the image.
  "$library" "$srec" >/dev/null
  objcopy -I srec -O binary "$srec" "$work/back.bin"
  cmp -s "$work/back.bin" "$image" || { echo "bench: objcopy did not read the image back"; exit 1; }
  "$trellic" --decode --max-size=0x40000000 "$srec" "$work/decoded.bin"
  cmp -s "$work/decoded.bin" "$image" || { echo "bench: trellic --decode did not give the image back"; exit 1; }
  "$trellic" --check "$srec" >/dev/null
  "$trellic" -O binary --max-size=0x40000000 -o "$work/fromsrec.bin" "$srec"
  "$trellic" -O binary --max-size=0x40000000 -o "$work/fromhex.bin" "$hex"
  cmp -s "$work/fromhex.bin" "$image" || { echo "bench: trellic did not read the Intel HEX back"; exit 1; }
  "$floor" "$bytes" "$work/floor.bin"
  [ -n "$baseline" ] && "$baseline/bench/read_srecords" "$srec" >/dev/null
  sync
  for ((i = 0; i < rounds; i++)); do
    measure cat "${pre[@]}" cat "$srec"
    measure floor "${pre[@]}" "$floor" "$bytes" "$work/floor.bin"
    measure library "${pre[@]}" "$library" "$srec"
    measure lines "${pre[@]}" "$library" --lines "$srec"
    measure decode "${pre[@]}" "$trellic" --decode --max-size=0x40000000 "$srec" "$work/decoded.bin"
    measure check "${pre[@]}" "$trellic" --check "$srec"
    measure objread "${pre[@]}" objcopy -I srec -O binary "$srec" "$work/back.bin"
    measure osrec "${pre[@]}" "$trellic" -O binary --max-size=0x40000000 -o "$work/fromsrec.bin" "$srec"
    measure ohex "${pre[@]}" "$trellic" -O binary --max-size=0x40000000 -o "$work/fromhex.bin" "$hex"
    if [ -n "$baseline" ]; then
      measure libbefore "${pre[@]}" "$baseline/bench/read_srecords" "$srec"
      measure decbefore "${pre[@]}" "$baseline/tools/trellic/trellic" --decode --max-size=0x40000000 "$srec" "$work/decoded2.bin"
      measure chkbefore "${pre[@]}" "$baseline/tools/trellic/trellic" --check "${baseline_check[@]}" "$srec"
    fi
  done
  header "Reading${pre[*]:+ (${pre[*]})}: the $mib MiB image's $(stat -c %s "$srec") bytes of S-records"
  row cat "cat FILE > /dev/null" "$bytes"
  row floor "write the image, rename it over" "$bytes"
  sum_row "floor: the two" cat floor "$bytes"
  row library "library (read_srecords)" "$bytes"
  row lines "library, line by line (--lines)" "$bytes"
  [ -n "$baseline" ] && row libbefore "library, baseline" "$bytes"
  row decode "trellic --decode" "$bytes"
  row check "trellic --check" "$bytes"
  [ -n "$baseline" ] && row decbefore "trellic --decode, baseline" "$bytes"
  [ -n "$baseline" ] && row chkbefore "trellic --check, baseline" "$bytes"
  row objread "objcopy -I srec -O binary" "$bytes"
  row osrec "trellic -O binary -o, S-records" "$bytes"
  row ohex "trellic -O binary -o, Intel HEX" "$bytes"
  goal "decode / floor" "$(ratio2 decode cat floor)" 2.5
  goal "decode / objcopy" "$(ratio decode objread)" 0.10
  goal "check / floor" "$(ratio2 check cat floor)" 2
  echo "    check / decode                                 $(ratio check decode)"
  goal "library / cat" "$(ratio library cat)" 2
  echo "    library line by line / cat                     $(ratio lines cat)"
  goal "Intel HEX / S-records (-o)" "$(ratio ohex osrec)" 1.2
  [ -n "$baseline" ] && echo "    library / baseline $(ratio library libbefore)   line by line / baseline $(ratio lines libbefore)   decode / baseline $(ratio decode decbefore)   check / baseline $(ratio check chkbefore)"
  echo
  cp "$work/decode.runs" "$work/decode-$mib${pre[*]:+-one}.kept"
  rm -f "$work/back.bin" "$work/decoded.bin" "$work/decoded2.bin" "$work/fromsrec.bin" "$work/fromhex.bin" "$work/floor.bin"
}

if want reading; then
  for mib in $sizes; do
    read_group "$mib"
  done
  per_byte Decoding decode
fi

# ------------------------------------------------------------ one core
want one && read_group 64 taskset -c "$one"
if [ -e "$work/image-512" ]; then
  rm -f "$work/read-512.srec" "$work/read-512.hex" "$work/image-512"
fi

# ------------------------------------------------------------ order
# shuffle FROM TO: the same records, the header first and the termination
# record last, the others in an order of their own (the same every run).
shuffle() {
  { head -n 1 "$1"; sed '1d;$d' "$1" | shuf --random-source=<(yes); tail -n 1 "$1"; } >"$2"
}
if want order; then
  for mib in 1 64; do
    srec=$work/read-$mib.srec
    bytes=$((mib * 1048576))
    # The same records, the header first and the termination record last.
    shuffle "$srec" "$work/shuffled.srec"
    { head -n 1 "$srec"; sed '1d;$d' "$srec" | tac; tail -n 1 "$srec"; } >"$work/descending.srec"
    fresh_runs
    for f in shuffled descending; do
      "$trellic" --decode "$work/$f.srec" "$work/$f.bin"
      cmp -s "$work/$f.bin" "$work/image-$mib" || { echo "bench: trellic --decode of the $f file differs"; exit 1; }
    done
    sync
    for ((i = 0; i < rounds; i++)); do
      for f in read-$mib shuffled descending; do
        measure "decode-$f" "$trellic" --decode "$work/$f.srec" "$work/$f.bin"
        measure "check-$f" "$trellic" --check "$work/$f.srec"
        if [ -n "$baseline" ]; then
          measure "bdecode-$f" "$baseline/tools/trellic/trellic" --decode "$work/$f.srec" "$work/$f.bin"
          measure "bcheck-$f" "$baseline/tools/trellic/trellic" --check "${baseline_check[@]}" "$work/$f.srec"
        fi
      done
    done
    header "Records in any order: the $mib MiB image"
    row "decode-read-$mib" "trellic --decode, ascending" "$bytes"
    row decode-shuffled "trellic --decode, shuffled" "$bytes"
    row decode-descending "trellic --decode, descending" "$bytes"
    row "check-read-$mib" "trellic --check, ascending" "$bytes"
    row check-shuffled "trellic --check, shuffled" "$bytes"
    row check-descending "trellic --check, descending" "$bytes"
    goal "decode, shuffled / ascending" "$(ratio decode-shuffled "decode-read-$mib")" 1.5
    goal "decode, descending / ascending" "$(ratio decode-descending "decode-read-$mib")" 1.5
    goal "check, shuffled / ascending" "$(ratio check-shuffled "check-read-$mib")" 1.5
    goal "check, descending / ascending" "$(ratio check-descending "check-read-$mib")" 1.5
    for f in shuffled descending; do
      awk -v l="decode, $f: peak RSS" -v k="$(peak "decode-$f")" -v g=$((mib + 16)) \
        'BEGIN { printf "    %-44s %7.1f MiB  goal <= %d (the image plus 16 MiB) %s\n", l, k / 1024, g, (k / 1024 <= g ? "met" : "missed") }'
    done
    if [ -n "$baseline" ]; then
      for f in read-$mib shuffled descending; do
        label=${f/read-$mib/ascending}
        echo "    baseline, $label: decode $(median "bdecode-$f") s, check $(median "bcheck-$f") s;" \
          "now / baseline: decode $(ratio "decode-$f" "bdecode-$f"), check $(ratio "check-$f" "bcheck-$f")"
      done
    fi
    echo
    rm -f "$work"/shuffled.* "$work"/descending.* "$work/read-$mib.bin"
  done
fi

# The sections before this one use these names for each size; the rest
# are of 64 MiB.
image=$work/image-64
srec=$work/read-64.srec

# ------------------------------------------------------------ memory
if want memory; then
  hex=$work/read-64.hex
  [ -e "$hex" ] || "$trellic" -O ihex -o "$hex" "$image@0"
  objcopy -I ihex -O binary "$hex" "$work/hexback.bin"
  cmp -s "$work/hexback.bin" "$image" || { echo "bench: objcopy read other bytes from the Intel HEX"; exit 1; }
  shuffle "$srec" "$work/shuffled-64.srec"
  rm -f "$work/hexback.bin"
  fresh_runs
  for ((i = 0; i < rounds; i++)); do
    measure_to pipe /dev/null sh -c 'cat "$1" | "$2" - "$3"' sh "$image" "$trellic" "$work/pipe.srec"
    measure_to stdinfile "$image" "$trellic" - "$work/stdin.srec"
    measure apart "$trellic" -o "$work/apart.srec" "$work/small.bin@0" "$work/small.bin@0xC0000000"
    measure merged "$trellic" -o "$work/merged.srec" "$image@0x08000000" "$srec"
    measure hexsrec "$trellic" -o "$work/fromhex.srec" "$hex"
    measure shuffled "$trellic" --decode "$work/shuffled-64.srec" "$work/shuffled.bin"
  done
  cmp -s "$work/pipe.srec" "$srec" && cmp -s "$work/stdin.srec" "$srec" || { echo "bench: standard input gave other S-records"; exit 1; }
  objcopy -I srec -O binary "$work/fromhex.srec" "$work/hexback.bin"
  cmp -s "$work/hexback.bin" "$image" || { echo "bench: trellic wrote other S-records of the Intel HEX"; exit 1; }
  cmp -s "$work/shuffled.bin" "$image" || { echo "bench: trellic --decode of the shuffled file differs"; exit 1; }
  header "Memory: 64 MiB of data"
  row pipe "trellic - out < a pipe (cat | trellic)" 67108864
  row stdinfile "trellic - out < the file" 67108864
  row apart "-o, two 1 KiB inputs 3 GiB apart" 2048
  row merged "-o, 64 MiB raw and 64 MiB of S-records" 134217728
  row hexsrec "-o, Intel HEX to S-records" 67108864
  row shuffled "--decode, records shuffled" 67108864
  awk -v k="$(peak pipe)" 'BEGIN { printf "    %-44s %7.1f MiB  goal <= 72 (the input plus 8 MiB) %s\n", "standard input, a pipe", k / 1024, (k / 1024 <= 72 ? "met" : "missed") }'
  awk -v k="$(peak merged)" 'BEGIN { printf "    %-44s %7.1f MiB  goal <= 136 (the data plus 8 MiB) %s\n", "merging", k / 1024, (k / 1024 <= 136 ? "met" : "missed") }'
  awk -v k="$(peak hexsrec)" 'BEGIN { printf "    %-44s %7.1f MiB  goal <= 16 %s\n", "Intel HEX to S-records", k / 1024, (k / 1024 <= 16 ? "met" : "missed") }'
  awk -v k="$(peak shuffled)" 'BEGIN { printf "    %-44s %7.1f MiB  goal <= 80 (the image plus 16 MiB) %s\n", "decoding records shuffled", k / 1024, (k / 1024 <= 80 ? "met" : "missed") }'
  echo
  rm -f "$work/pipe.srec" "$work/stdin.srec" "$work/apart.srec" "$work/merged.srec" "$work/fromhex.srec" \
    "$work/hexback.bin" "$work/shuffled-64.srec" "$work/shuffled.bin"

  # A sparse file: 524288 one-byte records 4 KiB apart over 2 GiB, as
  # Intel HEX (an extended linear address record every 16 records), in
  # every mode that reads it; objcopy reads its S-records back the same.
  sparse=$work/sparse.hex
  awk 'function line(offset, type, bytes, n,   sum, text, i) {
         sum = n + int(offset / 256) + offset % 256 + type
         text = sprintf(":%02X%04X%02X", n, offset, type)
         for (i = 1; i <= n; i++) {
           sum += bytes[i]
           text = text sprintf("%02X", bytes[i])
         }
         printf "%s%02X\n", text, (256 - sum % 256) % 256
       }
       BEGIN {
         for (r = 0; r < 524288; r++) {
           if (r % 16 == 0) {
             upper[1] = int(r / 16 / 256)
             upper[2] = int(r / 16) % 256
             line(0, 4, upper, 2)
           }
           data[1] = (r * 7) % 256
           line((r % 16) * 4096, 0, data, 1)
         }
         print ":00000001FF"
       }' >"$sparse"
  "$trellic" -o "$work/sparse.srec" "$sparse"
  srec_cmp "$work/sparse.srec" "$sparse" -intel >/dev/null || { echo "bench: trellic wrote other S-records of the sparse file"; exit 1; }
  fresh_runs
  for ((i = 0; i < rounds; i++)); do
    measure sparsesrec "$trellic" -o "$work/sparse.srec" "$sparse"
    measure sparsecompare "$trellic" --compare "$sparse" "$work/sparse.srec"
    measure sparsecheck "$trellic" --check "$work/sparse.srec"
  done
  header "Memory: 524288 bytes 4 KiB apart over 2 GiB ($(stat -c %s "$sparse") bytes of Intel HEX)"
  row sparsesrec "-o, to S-records" 524288
  row sparsecompare "--compare, with its S-records" 524288
  row sparsecheck "--check of its S-records" 524288
  for name in sparsesrec sparsecompare sparsecheck; do
    awk -v l="$name: peak RSS" -v k="$(peak "$name")" \
      'BEGIN { printf "    %-44s %7.1f MiB  goal <= 64 %s\n", l, k / 1024, (k / 1024 <= 64 ? "met" : "missed") }'
  done
  echo
  rm -f "$sparse" "$work/sparse.srec"
fi

# ------------------------------------------------------------ images
if want images; then
  # An ELF file with one 64 MiB segment at 08000000, made by binutils.
  objcopy -I binary -O elf32-i386 -B i386 "$image" "$work/blob.o"
  printf 'ENTRY(_start)\n_start = 0x08000101;\nSECTIONS { . = 0x08000000; .rodata : { *(.data) } }\n' >"$work/fw.ld"
  ld -m elf_i386 -T "$work/fw.ld" "$work/blob.o" -o "$work/fw.elf"
  rm -f "$work/blob.o"
  "$trellic" -o "$work/elf.srec" "$work/fw.elf"
  objcopy -O srec "$work/fw.elf" "$work/elf2.srec"
  srec_cmp "$work/elf.srec" "$work/elf2.srec" >/dev/null || { echo "bench: trellic and objcopy read the ELF file apart"; exit 1; }
  "$trellic" -O ihex -o "$work/bin.hex" "$image@0"
  objcopy -I binary -O ihex "$image" "$work/bin2.hex"
  "$trellic" -O ihex -o "$work/srec.hex" "$srec"
  objcopy -I srec -O ihex "$srec" "$work/srec2.hex"
  "$trellic" -o "$work/hex.srec" "$work/bin.hex"
  objcopy -I ihex -O srec "$work/bin.hex" "$work/hex2.srec"
  srec_cmp "$work/hex.srec" "$work/hex2.srec" >/dev/null || { echo "bench: trellic and objcopy read the Intel HEX apart"; exit 1; }
  sync
  fresh_runs
  for ((i = 0; i < rounds; i++)); do
    measure elf "$trellic" -o "$work/elf.srec" "$work/fw.elf"
    measure elfobj objcopy -O srec "$work/fw.elf" "$work/elf2.srec"
    measure binhex "$trellic" -O ihex -o "$work/bin.hex" "$image@0"
    measure binhexobj objcopy -I binary -O ihex "$image" "$work/bin2.hex"
    measure srechex "$trellic" -O ihex -o "$work/srec.hex" "$srec"
    measure srechexobj objcopy -I srec -O ihex "$srec" "$work/srec2.hex"
    measure hexsrec "$trellic" -o "$work/hex.srec" "$work/bin.hex"
    measure hexsrecobj objcopy -I ihex -O srec "$work/bin.hex" "$work/hex2.srec"
  done
  header "Images: 64 MiB"
  row elf "trellic -o, ELF to S-records" 67108864
  row elfobj "objcopy -O srec, ELF" 67108864
  row binhex "trellic -O ihex -o, raw" 67108864
  row binhexobj "objcopy -I binary -O ihex" 67108864
  row srechex "trellic -O ihex -o, S-records" 67108864
  row srechexobj "objcopy -I srec -O ihex" 67108864
  row hexsrec "trellic -o, Intel HEX to S-records" 67108864
  row hexsrecobj "objcopy -I ihex -O srec" 67108864
  goal "ELF to S-records / objcopy" "$(ratio elf elfobj)" 0.30
  goal "raw to Intel HEX / objcopy" "$(ratio binhex binhexobj)" 0.30
  goal "S-records to Intel HEX / objcopy" "$(ratio srechex srechexobj)" 0.20
  goal "Intel HEX to S-records / objcopy" "$(ratio hexsrec hexsrecobj)" 0.30
  echo
  rm -f "$work"/*.hex "$work"/elf*.srec "$work"/hex*.srec "$work/fw.elf" "$work/fw.ld"
fi

# ------------------------------------------------------------ shaping
if want shaping; then
  # The flash of 64 MiB at 08000000 filled with FF, a CRC-32 of all of it
  # after it; srec_cat writes the same.
  job=(--fill=0xFF --fill-range=0x08000000-0x0BFFFFFF --checksum=crc32@0x0C000000
    --checksum-range=0x08000000-0x0BFFFFFF)
  head -c $((48 * 1048576)) "$image" >"$work/app.bin"
  "$trellic" -o "$work/job.srec" "${job[@]}" "$work/app.bin@0x08000000"
  srec_cat "$work/app.bin" -binary -offset 0x08000000 -fill 0xFF 0x08000000 0x0C000000 \
    -crc32-l-e 0x0C000000 -o "$work/job2.srec"
  srec_cmp "$work/job.srec" "$work/job2.srec" >/dev/null || { echo "bench: trellic and srec_cat made other images"; exit 1; }
  sync
  fresh_runs
  for ((i = 0; i < rounds; i++)); do
    measure plain "$trellic" -o "$work/plain.srec" "$image@0x08000000"
    # A fill over the data alone fills nothing, but holds the image, as a
    # checksum does: the job without the checksum and with everything else.
    measure held "$trellic" -o "$work/held.srec" --fill-range=0x08000000-0x0BFFFFFF "$image@0x08000000"
    measure crc "$trellic" -o "$work/crc.srec" --checksum=crc32@0x0C000000 "$image@0x08000000"
    measure job "$trellic" -o "$work/job.srec" "${job[@]}" "$work/app.bin@0x08000000"
    measure jobcat srec_cat "$work/app.bin" -binary -offset 0x08000000 -fill 0xFF 0x08000000 0x0C000000 \
      -crc32-l-e 0x0C000000 -o "$work/job2.srec"
    measure fill "$trellic" -o "$work/fill.srec" --fill=0xFF --fill-range=0-0x0FFFFFFF "$work/small.bin@0"
  done
  header "Shaping"
  row plain "-o, 64 MiB raw at 08000000" 67108864
  row held "the same held as an image" 67108864
  row crc "the same with --checksum=crc32" 67108864
  row job "-o, 48 MiB filled to 64 MiB, CRC-32" 67108864
  row jobcat "srec_cat, the same job" 67108864
  row fill "-o, 1 KiB filled to 256 MiB" 268435456
  goal "CRC-32 / without" "$(ratio crc plain)" 1.10
  echo "    CRC-32 / without, both held as an image       $(ratio crc held)"
  goal "the job / srec_cat" "$(ratio job jobcat)" 0.30
  echo "    256 MiB of fill written holding $(awk -v k="$(peak fill)" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
  echo
fi

# ------------------------------------------------------------ small
# small_rows NAME WHAT LABEL...: the rows of a job (WHAT) timed as NAME, a
# label a command (trellic's first, then objcopy's and srec_cat's if it
# ran), and trellic's goals against each.
small_rows() {
  local name=$1 what=$2
  shift 2
  spawn_row "$name" 1 "$1"
  spawn_row "$name" 2 "$2"
  if [ $# -gt 2 ]; then spawn_row "$name" 3 "$3"; fi
  goal "$what: trellic / objcopy" "$(spawn_ratio "$name" 2)" 0.9
  if [ $# -gt 2 ]; then goal "$what: trellic / srec_cat" "$(spawn_ratio "$name" 3)" 1; fi
}

if want small; then
  printf 'ENTRY(_start)\n_start = 0x08000101;\nSECTIONS { . = 0x08000000; .rodata : { *(.data) } }\n' >"$work/small.ld"
  timed=("$spawn_rounds" "$spawn_runs")
  for kib in 4 64; do
    fw=$work/fw-$kib
    $bin/bench/make_image $((kib * 1024)) "$kib" "$fw.bin"
    "$trellic" "$fw.bin" "$fw.srec"
    objcopy -I binary -O ihex "$fw.bin" "$fw.hex"
    # An ELF file with the image as its one segment at 08000000, by binutils.
    objcopy -I binary -O elf32-i386 -B i386 "$fw.bin" "$fw.o"
    ld -m elf_i386 -T "$work/small.ld" "$fw.o" -o "$fw.elf"
    check_same "the $kib KiB S-records hold other bytes" srec_cmp "$fw.srec" "$fw.bin" -binary
    check_same "the $kib KiB Intel HEX holds other bytes" srec_cmp "$fw.hex" -intel "$fw.bin" -binary
    out=$work/small

    spawn raw "${timed[@]}" "$trellic" "$fw.bin" "$out-t.srec" \
      :: objcopy -I binary -O srec "$fw.bin" "$out-o.srec" \
      :: srec_cat "$fw.bin" -binary -o "$out-c.srec"
    for f in t o c; do
      check_same "raw to S-records, $kib KiB: $out-$f.srec holds other bytes" srec_cmp "$out-$f.srec" "$fw.bin" -binary
    done
    spawn decode "${timed[@]}" "$trellic" --decode "$fw.srec" "$out-t.bin" \
      :: objcopy -I srec -O binary "$fw.srec" "$out-o.bin" \
      :: srec_cat "$fw.srec" -o "$out-c.bin" -binary
    for f in t o c; do
      cmp -s "$out-$f.bin" "$fw.bin" || { echo "bench: S-records to raw, $kib KiB: $out-$f.bin differs"; exit 1; }
    done
    spawn elf "${timed[@]}" "$trellic" -o "$out-t.srec" "$fw.elf" \
      :: objcopy -O srec "$fw.elf" "$out-o.srec"
    for f in t o; do
      check_same "ELF to S-records, $kib KiB: $out-$f.srec holds other bytes" \
        srec_cmp "$out-$f.srec" "$fw.bin" -binary -offset 0x08000000
    done
    spawn hexsrec "${timed[@]}" "$trellic" -o "$out-t.srec" "$fw.hex" \
      :: objcopy -I ihex -O srec "$fw.hex" "$out-o.srec" \
      :: srec_cat "$fw.hex" -intel -o "$out-c.srec"
    for f in t o c; do
      check_same "Intel HEX to S-records, $kib KiB: $out-$f.srec holds other bytes" srec_cmp "$out-$f.srec" "$fw.bin" -binary
    done
    spawn srechex "${timed[@]}" "$trellic" -O ihex -o "$out-t.hex" "$fw.srec" \
      :: objcopy -I srec -O ihex "$fw.srec" "$out-o.hex" \
      :: srec_cat "$fw.srec" -o "$out-c.hex" -intel
    for f in t o c; do
      check_same "S-records to Intel HEX, $kib KiB: $out-$f.hex holds other bytes" srec_cmp "$out-$f.hex" -intel "$fw.bin" -binary
    done

    spawn_header "Firmware sizes: a $kib KiB image, $spawn_rounds rounds of $spawn_runs runs"
    small_rows raw "raw to S-records" "trellic in.bin out.srec" "objcopy -I binary -O srec" \
      "srec_cat in.bin -binary -o out.srec"
    small_rows decode "S-records to raw" "trellic --decode in.srec out.bin" "objcopy -I srec -O binary" \
      "srec_cat in.srec -o out.bin -binary"
    small_rows elf "ELF to S-records" "trellic -o out.srec fw.elf" "objcopy -O srec fw.elf"
    small_rows hexsrec "Intel HEX to S-records" "trellic -o out.srec in.hex" "objcopy -I ihex -O srec" \
      "srec_cat in.hex -intel -o out.srec"
    small_rows srechex "S-records to Intel HEX" "trellic -O ihex -o out.hex in.srec" "objcopy -I srec -O ihex" \
      "srec_cat in.srec -o out.hex -intel"
    echo
    rm -f "$fw".* "$out"-*
  done
  rm -f "$work/small.ld"
fi

# ------------------------------------------------------------ apart
# objcopy and srec_cat do the same job in one process each: two raw files
# in, the second placed at C0000000, S-records out.
if want apart; then
  $bin/bench/make_image 1024 101 "$work/a.bin"
  $bin/bench/make_image 1024 102 "$work/b.bin"
  spawn far "$spawn_rounds" "$spawn_runs" \
    "$trellic" -o "$work/far-t.srec" "$work/a.bin@0" "$work/b.bin@0xC0000000" \
    :: objcopy -I binary -O srec --add-section .b="$work/b.bin" --set-section-flags .b=alloc,load,contents \
    --change-section-address .b=0xC0000000 "$work/a.bin" "$work/far-o.srec" \
    :: srec_cat "$work/a.bin" -binary "$work/b.bin" -binary -offset 0xC0000000 -o "$work/far-c.srec"
  for f in o c; do
    check_same "two inputs apart: trellic and far-$f.srec hold other bytes" srec_cmp "$work/far-t.srec" "$work/far-$f.srec"
  done
  spawn_header "Two 1 KiB inputs 3 GiB apart with -o, $spawn_rounds rounds of $spawn_runs runs"
  spawn_row far 1 "trellic -o out a.bin@0 b.bin@0xC0000000"
  spawn_row far 2 "objcopy --add-section .b=b.bin ..."
  spawn_row far 3 "srec_cat a.bin b.bin -offset 0xC0000000"
  goal "trellic / objcopy" "$(spawn_ratio far 2)" 1
  echo "    trellic / srec_cat                             $(spawn_ratio far 3)"
  echo
  rm -f "$work"/far-*.srec "$work/a.bin" "$work/b.bin"
fi

# ------------------------------------------------------------ pair
if want pair; then
  for mib in 16 64; do
    from=$work/read-$mib.srec
    bytes=$((mib * 1048576))
    spawn pair-decode "$rounds" "$big_runs" taskset -c "$cpus" "$trellic" --decode "$from" "$work/pair-2.bin" \
      :: taskset -c "$one" "$trellic" --decode "$from" "$work/pair-1.bin"
    spawn pair-check "$rounds" "$big_runs" taskset -c "$cpus" "$trellic" --check "$from" \
      :: taskset -c "$one" "$trellic" --check "$from"
    spawn pair-hex "$rounds" "$big_runs" taskset -c "$cpus" "$trellic" -O ihex -o "$work/pair-2.hex" "$from" \
      :: taskset -c "$one" "$trellic" -O ihex -o "$work/pair-1.hex" "$from"
    for n in 1 2; do
      cmp -s "$work/pair-$n.bin" "$work/image-$mib" || { echo "bench: --decode on $n processors differs"; exit 1; }
      objcopy -I ihex -O binary "$work/pair-$n.hex" "$work/pair-$n.bin"
      cmp -s "$work/pair-$n.bin" "$work/image-$mib" || { echo "bench: Intel HEX written on $n processors holds other bytes"; exit 1; }
    done
    spawn_header "Two processors against one: the $mib MiB image, $rounds rounds of $big_runs runs"
    spawn_row pair-decode 1 "taskset -c $cpus trellic --decode" "$bytes"
    spawn_row pair-decode 2 "taskset -c $one trellic --decode" "$bytes"
    spawn_row pair-check 1 "taskset -c $cpus trellic --check" "$bytes"
    spawn_row pair-check 2 "taskset -c $one trellic --check" "$bytes"
    spawn_row pair-hex 1 "taskset -c $cpus trellic -O ihex -o" "$bytes"
    spawn_row pair-hex 2 "taskset -c $one trellic -O ihex -o" "$bytes"
    for job in decode check hex; do
      label="$job, two / one"
      [ "$job" = hex ] && label="S-records to Intel HEX, two / one"
      if [ "$mib" = 64 ]; then
        goal "$label" "$(spawn_ratio "pair-$job" 2)" 1.05
      else
        printf "    %-44s %7s\n" "$label" "$(spawn_ratio "pair-$job" 2)"
      fi
    done
    echo
    rm -f "$work"/pair-*
  done
fi

# ------------------------------------------------------------ load
# Busy loops on the processors the script may use, and decoding on all of
# them against pinned to the first; both through taskset, which costs both
# the same.
if want load; then
  own=$(taskset -cp $$ | awk '{ print $NF }')
  first=${own%%[-,]*}
  busy=${LOAD:-$(($(nproc) - 1))}
  [ "$busy" -ge 1 ] || busy=1
  "$trellic" --decode "$srec" "$work/load.bin"
  for ((i = 0; i < busy; i++)); do
    timeout "${LOAD_SECONDS:-900}" sh -c 'while :; do :; done' &
    loops+=("$!")
  done
  spawn load "$rounds" "$big_runs" taskset -c "$own" "$trellic" --decode "$srec" "$work/load.bin" \
    :: taskset -c "$first" "$trellic" --decode "$srec" "$work/load.bin"
  for pid in "${loops[@]}"; do
    kill -0 "$pid" 2>/dev/null || { echo "bench: a busy loop ended before the timing did (LOAD_SECONDS)"; exit 1; }
  done
  stop_loops
  cmp -s "$work/load.bin" "$image" || { echo "bench: --decode under load differs"; exit 1; }
  spawn_header "A loaded machine: decoding 64 MiB with $busy busy loops on processors $own, $rounds rounds of $big_runs runs"
  spawn_row load 1 "taskset -c $own trellic --decode" 67108864
  spawn_row load 2 "taskset -c $first trellic --decode" 67108864
  goal "every processor / one" "$(spawn_ratio load 2)" 1.1
  echo
  rm -f "$work/load.bin"
fi
