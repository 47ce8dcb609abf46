#!/usr/bin/env bash
# examples_test.sh WRITE-FIRMWARE READ-FIRMWARE
#
# The README's two library examples do what its text says, on one file:
# the writer puts a 1000-byte image at 08000000 into firmware.srec, the
# reader loads that file into its 64 KiB flash at 08000000; data outside the
# flash is refused, reported, and fails the reader.
set -euo pipefail
writer=$(realpath "$1")
reader=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "examples test: $*"; exit 1; }
cd "$work"

said=$("$writer") || fail "write_firmware failed: $said"
[ "$said" = "wrote 1000 bytes at 08000000 to firmware.srec" ] || fail "write_firmware said: $said"
mapfile -t lines < <(tr -d '\r' <firmware.srec)
# Header without data: count 03, address 0000; 03 -> checksum FC.
# 1000 bytes = 31 records of 32 + one of 8, S3 for the 32-bit addresses.
[ "${#lines[@]}" = 34 ] || fail "${#lines[@]} lines, not 34"
[ "${lines[0]}" = S0030000FC ] || fail "header: ${lines[0]}"
# Count 25 (4 address + 32 data + 1), bytes 00..1F: 25 + 08 + 1F0 (the sum
# of 0..31) = 21D, complement of 1D is E2.
first=S32508000000$(printf '%02X' {0..31})E2
[ "${lines[1]}" = "$first" ] || fail "first data record: ${lines[1]}"
# The last 8 bytes, 992..999 = E0..E7, at 080003E0: 0D + 08 + 03 + E0 +
# (8 * E0 + 1C) = 814, complement of 14 is EB.
[ "${lines[32]}" = S30D080003E0E0E1E2E3E4E5E6E7EB ] || fail "last data record: ${lines[32]}"
# Start address 08000000: 05 + 08 = 0D, complement F2.
[ "${lines[33]}" = S70508000000F2 ] || fail "trailer: ${lines[33]}"
# objcopy, an independent reader, finds the very image.
objcopy -I srec -O binary firmware.srec image.bin
for _ in 1 2 3 4; do printf "$(printf '\\x%02x' {0..255})"; done >pattern.bin
head -c 1000 pattern.bin >expected.bin
cmp expected.bin image.bin || fail "objcopy reads another image"

said=$("$reader") || fail "read_firmware failed on the writer's file: $said"
[ "$said" = "loaded 1000 bytes, start 08000000" ] || fail "read_firmware said: $said"

# Records at the flash's edges (checksum: complement of the low byte of the
# sum of count, address and data):
#   below it, abc at 0000: 06 + 61 + 62 + 63 = 12C -> D3
#   its last 4 bytes, 01..04 at 0800FFFC: 09 + 08 + FF + FC + 0A = 216 -> E9
#   4 bytes at 0800FFFE, 2 of them beyond it: 09 + 08 + FF + FE + 0A = 218 -> E7
#   2 bytes right after it, at 08010000: 07 + 08 + 01 + 11 + 22 = 43 -> BC
printf '%s\r\n' S1060000616263D3 S3090800FFFC01020304E9 S3090800FFFE01020304E7 \
  S307080100001122BC S70508000000F2 >edges.srec
status=0
said=$("$reader" edges.srec) || status=$?
[ "$status" = 1 ] || fail "read_firmware exited $status on data outside the flash"
expected="outside the flash: 3 bytes at 00000000
outside the flash: 4 bytes at 0800FFFE
outside the flash: 2 bytes at 08010000
loaded 4 bytes, start 08000000"
[ "$said" = "$expected" ] || fail "read_firmware on the edges said: $said"

status=0
said=$("$reader" missing.srec) || status=$?
[ "$status" = 1 ] && [ "$said" = "Can not open file missing.srec" ] ||
  fail "read_firmware on a missing file: $status, $said"
echo "write_firmware and read_firmware agree; the flash's bounds hold"
