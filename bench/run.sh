#!/usr/bin/env bash
# Times trellic against objcopy (binutils) and against merely writing as many
# bytes as trellic writes, on deterministic pseudo-random images of 1 MiB,
# 64 MiB and (when the disk has room) 512 MiB; then reading the 64 MiB
# image's S-records: the library's reading loop, trellic --decode and
# trellic --check, against objcopy converting them back. Prints medians,
# throughput, peak resident memory and ratios, all from the same run.
#
#   bench/run.sh                      7 rounds after a warm-up
#   ROUNDS=9 bench/run.sh             more rounds
#   BASELINE=DIR bench/run.sh         also times DIR/tools/trellic/trellic
#                                     and DIR/bench/read_srecords (another
#                                     build, e.g. of an earlier commit) in
#                                     the same rounds, for before and after
#   LARGE=0 bench/run.sh              leaves out the 512 MiB image
#
# Each tool replaces its output of the round before, as a rebuild does;
# "no earlier output" times trellic writing to a path that holds no file, to
# show what replacing a file costs (on ext4, renaming over a file starts the
# new file's writeback at once).
#
# Needs what the build needs, plus binutils and GNU time (Debian: time).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-7}
baseline=${BASELINE:-}
for tool in /usr/bin/time objcopy dd awk; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing"; exit 1; }
done

cmake --workflow --preset release >/dev/null
bin=build/release
trellic=$bin/tools/trellic/trellic
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

median() { sort -n "$work/$1.runs" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
peak() { awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$work/$1.runs"; }

# row NAME LABEL INPUT-BYTES
row() {
  awk -v label="$2" -v t="$(median "$1")" -v kib="$(peak "$1")" -v bytes="$3" \
    'BEGIN { printf "  %-30s %9.4f s %9.1f MB/s %9.1f MiB\n", label, t, bytes / t / 1e6, kib / 1024 }'
}

ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }'; }

echo "trellic benchmark: $(nproc) cores, $(uname -sr), $rounds rounds after a warm-up"
echo "  $(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "  $(objcopy --version | head -n 1)"
echo "  file system of $work: $(stat -f -c %T "$work")"
[ -n "$baseline" ] && echo "  baseline: $baseline"
echo

sizes="1 64"
if [ "${LARGE:-1}" != 0 ]; then
  # 512 MiB in, about 1.5 GiB out, three times over (trellic, objcopy, dd).
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -gt $((6 * 1024 * 1024)) ]; then
    sizes="$sizes 512"
  else
    echo "(512 MiB left out: $((free_kib / 1024)) MiB free in $work)"
    echo
  fi
fi

for mib in $sizes; do
  image=$work/image-$mib
  bytes=$((mib * 1048576))
  $bin/bench/make_image "$bytes" "$mib" "$image"
  rm -f "$work"/*.runs
  # Warm-up: the image in the page cache, and each output file present.
  "$trellic" "$image" "$work/out.srec"
  objcopy -I binary -O srec "$image" "$work/out2.srec"
  out_bytes=$(stat -c %s "$work/out.srec")
  dd if=/dev/zero of="$work/out3" bs=1M count="$out_bytes" iflag=count_bytes status=none
  [ -n "$baseline" ] && "$baseline/tools/trellic/trellic" "$image" "$work/out4.srec"
  # Each size starts with the disk at rest, not writing back the last one.
  sync
  for ((i = 0; i < rounds; i++)); do
    measure trellic "$trellic" "$image" "$work/out.srec"
    # The same, to a path that holds no file yet: what replacing costs.
    rm -f "$work/new.srec"
    measure fresh "$trellic" "$image" "$work/new.srec"
    measure objcopy objcopy -I binary -O srec "$image" "$work/out2.srec"
    measure floor dd if=/dev/zero of="$work/out3" bs=1M count="$out_bytes" iflag=count_bytes status=none
    [ -n "$baseline" ] && measure before "$baseline/tools/trellic/trellic" "$image" "$work/out4.srec"
  done
  [ -n "$baseline" ] && { cmp -s "$work/out.srec" "$work/out4.srec" || { echo "bench: the baseline wrote other bytes"; exit 1; }; }
  echo "Writing: $mib MiB image, $out_bytes bytes of S-records"
  echo "  tool                             median      input rate     peak RSS"
  row trellic "trellic" "$bytes"
  row fresh "trellic, no earlier output" "$bytes"
  [ -n "$baseline" ] && row before "trellic, baseline" "$bytes"
  row objcopy "objcopy -O srec" "$bytes"
  row floor "write floor (dd)" "$bytes"
  echo "  trellic/objcopy $(ratio trellic objcopy)   trellic/floor $(ratio trellic floor)" \
    "  (no earlier output)/floor $(ratio fresh floor)" \
    "$([ -n "$baseline" ] && echo "  trellic/baseline $(ratio trellic before)")"
  echo
  cp "$work/trellic.runs" "$work/trellic-$mib.kept"
  # The 64 MiB image's output is read below; the others are not kept.
  if [ "$mib" = 64 ]; then
    mv "$work/out.srec" "$work/read.srec"
  fi
  rm -f "$image" "$work"/out*.srec "$work/new.srec" "$work/out3"
done

awk -v a="$(sort -n "$work/trellic-1.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
    -v b="$(sort -n "$work/trellic-64.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
    'BEGIN { printf "Linearity: time per input byte, 64 MiB over 1 MiB: %.3f\n", (b / 64) / a }'
if [ -e "$work/trellic-512.kept" ]; then
  awk -v a="$(sort -n "$work/trellic-64.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
      -v b="$(sort -n "$work/trellic-512.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
      'BEGIN { printf "Linearity: time per input byte, 512 MiB over 64 MiB: %.3f\n", (b / 8) / a }'
fi
echo

# Reading the 64 MiB image's S-records, 192 MiB of text.
srec=$work/read.srec
rm -f "$work"/*.runs
$bin/bench/make_image 67108864 64 "$work/image-64"
$bin/bench/read_srecords "$srec" >/dev/null
objcopy -I srec -O binary "$srec" "$work/back.bin"
cmp -s "$work/back.bin" "$work/image-64" || { echo "bench: objcopy did not read the image back"; exit 1; }
"$trellic" --decode "$srec" "$work/decoded.bin"
cmp -s "$work/decoded.bin" "$work/image-64" || { echo "bench: trellic --decode did not give the image back"; exit 1; }
"$trellic" --check "$srec" >/dev/null
[ -n "$baseline" ] && "$baseline/bench/read_srecords" "$srec" >/dev/null
sync
for ((i = 0; i < rounds; i++)); do
  measure library $bin/bench/read_srecords "$srec"
  measure objread objcopy -I srec -O binary "$srec" "$work/back.bin"
  measure decode "$trellic" --decode "$srec" "$work/decoded.bin"
  measure check "$trellic" --check "$srec"
  [ -n "$baseline" ] && measure libbefore "$baseline/bench/read_srecords" "$srec"
done
echo "Reading: the 64 MiB image's $(stat -c %s "$srec") bytes of S-records"
echo "  tool                             median     output rate     peak RSS"
row library "library (read_srecords)" 67108864
[ -n "$baseline" ] && row libbefore "library, baseline" 67108864
row decode "trellic --decode" 67108864
row check "trellic --check" 67108864
row objread "objcopy -I srec -O binary" 67108864
echo "  library/objcopy $(ratio library objread)   decode/objcopy $(ratio decode objread)" \
  "  check/decode $(ratio check decode)" \
  "$([ -n "$baseline" ] && echo "  library/baseline $(ratio library libbefore)")"
