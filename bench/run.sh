#!/usr/bin/env bash
# Times trellic against objcopy (binutils) and against merely writing as many
# bytes as trellic writes, on deterministic pseudo-random images of 1 MiB and
# 64 MiB, then times reading the 64 MiB image's S-records with the library
# against objcopy converting them back. Prints medians, throughput, peak
# resident memory and ratios from the same run.
#
#   bench/run.sh            (ROUNDS=9 bench/run.sh for more rounds)
#
# Needs what the build needs, plus binutils and GNU time (Debian: time).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-7}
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
    'BEGIN { printf "  %-26s %9.4f s %9.1f MB/s %9.1f MiB\n", label, t, bytes / t / 1e6, kib / 1024 }'
}

ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.3f", a / b }'; }

echo "trellic benchmark: $(nproc) cores, $(uname -sr), $rounds rounds after a warm-up"
echo "  $(objcopy --version | head -n 1)"
echo

for mib in 1 64; do
  image=$work/image-$mib
  bytes=$((mib * 1048576))
  $bin/bench/make_image "$bytes" "$mib" "$image"
  rm -f "$work"/*.runs
  # Warm-up: the image in the page cache, and each output file present.
  "$trellic" "$image" "$work/out.srec"
  objcopy -I binary -O srec "$image" "$work/out2.srec"
  out_bytes=$(stat -c %s "$work/out.srec")
  dd if=/dev/zero of="$work/out3" bs=1M count="$out_bytes" iflag=count_bytes status=none
  for ((i = 0; i < rounds; i++)); do
    measure trellic "$trellic" "$image" "$work/out.srec"
    measure objcopy objcopy -I binary -O srec "$image" "$work/out2.srec"
    measure floor dd if=/dev/zero of="$work/out3" bs=1M count="$out_bytes" iflag=count_bytes status=none
  done
  echo "Writing: $mib MiB image, $out_bytes bytes of S-records"
  echo "  tool                         median      input rate     peak RSS"
  row trellic "trellic" "$bytes"
  row objcopy "objcopy -O srec" "$bytes"
  row floor "write floor (dd)" "$bytes"
  echo "  trellic/objcopy $(ratio trellic objcopy)   trellic/floor $(ratio trellic floor)" \
    "  trellic peak RSS - image: $(awk -v k="$(peak trellic)" -v m="$mib" 'BEGIN { printf "%.1f", k / 1024 - m }') MiB"
  echo
  cp "$work/trellic.runs" "$work/trellic-$mib.kept"
done

awk -v a="$(sort -n "$work/trellic-1.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
    -v b="$(sort -n "$work/trellic-64.kept" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')" \
    'BEGIN { printf "Linearity: time per input byte, 64 MiB over 1 MiB: %.3f\n\n", (b / 64) / a }'

# Reading the 64 MiB image's output, which the last loop left in out.srec.
rm -f "$work"/*.runs
$bin/bench/read_srecords "$work/out.srec" >/dev/null
objcopy -I srec -O binary "$work/out.srec" "$work/back.bin"
cmp -s "$work/back.bin" "$work/image-64" || { echo "bench: objcopy did not read the image back"; exit 1; }
for ((i = 0; i < rounds; i++)); do
  measure library $bin/bench/read_srecords "$work/out.srec"
  measure objread objcopy -I srec -O binary "$work/out.srec" "$work/back.bin"
done
echo "Reading: the 64 MiB image's S-records"
row library "library (read_srecords)" 67108864
row objread "objcopy -I srec -O binary" 67108864
echo "  library/objcopy $(ratio library objread)"
