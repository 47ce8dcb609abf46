#!/usr/bin/env bash
# install_test.sh BUILD-DIR SOURCE-DIR
#
# Installs a build into a fresh prefix and builds the example consumer
# against that prefix alone, through the CMake package and through
# pkg-config, and runs it; stages an install under DESTDIR; builds the
# library shared and checks its soname and the consumer against it.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/srecord-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/trellic share/man/man1/trellic.1 include/srecord/srecord_file.h \
    lib/libsrecord.a lib/cmake/srecord/srecordConfig.cmake \
    lib/cmake/srecord/srecordConfigVersion.cmake lib/pkgconfig/srecord.pc; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# Only the public header.
[ "$(ls "$prefix/include/srecord")" = srecord_file.h ] || fail "private headers installed"

# consumer PREFIX DIR: builds the example against PREFIX alone and runs it.
consumer() {
  cmake -S "$source/examples/consumer" -B "$2" -G Ninja \
    -DCMAKE_PREFIX_PATH="$1" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >/dev/null
  cmake --build "$2" >/dev/null
  check_run "$2/flash_image"
}

# check_run PROGRAM: runs the consumer and checks what it said and wrote.
check_run() {
  local srec=$work/flash.srec
  rm -f "$srec"
  local said
  said=$("$1" "$srec") || fail "$1 failed: $said"
  [ "$said" = "wrote 1000 bytes at 08000000, read 1000 back, start 08000000: same" ] ||
    fail "$1 said: $said"
  # Header "flash" (05 + 66 + 6C + 61 + 73 + 68 + 3 = 216, complement of 16
  # is E9), S3 records from 08000000, the S7 start address.
  [ "$(head -n 1 "$srec")" = $'S0080000666C617368E9\r' ] || fail "header: $(head -n 1 "$srec")"
  [ "$(sed -n 2p "$srec" | cut -c1-12)" = S32508000000 ] || fail "first data: $(sed -n 2p "$srec")"
  [ "$(tail -n 1 "$srec")" = $'S70508000000F2\r' ] || fail "trailer: $(tail -n 1 "$srec")"
}

consumer "$prefix" "$work/consumer"

PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++17 "$source/examples/consumer/flash_image.cc" \
  $(pkg-config --cflags srecord) $(pkg-config --libs srecord) -o "$work/flash_pc"
check_run "$work/flash_pc"

printf abc >"$work/abc.bin"
"$prefix/bin/trellic" "$work/abc.bin" "$work/abc.srec"
[ "$(cat "$work/abc.srec")" = $'S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r' ] ||
  fail "installed trellic wrote: $(cat "$work/abc.srec")"

DESTDIR=$work/stage cmake --install "$build" --prefix /opt/trellic >/dev/null
[ -x "$work/stage/opt/trellic/bin/trellic" ] || fail "DESTDIR was not honoured"
[ -e "$work/stage/opt/trellic/lib/cmake/srecord/srecordConfig.cmake" ] || fail "DESTDIR package"

cmake -S "$source" -B "$work/shared" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DTRELLIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/shared" >/dev/null
cmake --install "$work/shared" --prefix "$work/shared-prefix" >/dev/null
lib=$work/shared-prefix/lib
[ "$(readlink "$lib/libsrecord.so")" = libsrecord.so.1 ] || fail "no development link"
[ -e "$lib/libsrecord.so.1.0.0" ] || fail "no versioned library"
objdump -p "$lib/libsrecord.so.1.0.0" | grep -q 'SONAME *libsrecord.so.1$' || fail "soname"
"$work/shared-prefix/bin/trellic" "$work/abc.bin" "$work/abc2.srec" || fail "shared trellic"
cmp -s "$work/abc.srec" "$work/abc2.srec" || fail "shared trellic output differs"
consumer "$work/shared-prefix" "$work/consumer-shared"
echo "installed, consumed through CMake and pkg-config, static and shared"
