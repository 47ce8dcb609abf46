#!/usr/bin/env bash
# install_test.sh BUILD-DIR SOURCE-DIR VERSION LIBDIR
#
# Installs a build into a fresh prefix, on a system that has Debian's own
# S-record library (libsrecord-dev) installed too, and checks:
#   - the prefix holds exactly trellic's files, none of them at a path of
#     Debian's S-record packages;
#   - the example consumer, built against that prefix alone through the
#     CMake package (find_package(trellic 5 CONFIG)) and through pkg-config
#     (trellic-srecord), as the README shows, compiles with our header and
#     links our library, never Debian's, and runs;
#   - the CMake package accepts version 4 only (SameMajorVersion);
#   - an install staged under DESTDIR lands there, and its pkg-config file
#     finds its prefix from where it lies;
#   - a shared build installs libtrellic-srecord.so.5.0.0 with the soname
#     libtrellic-srecord.so.5, and the command and the consumer use it.
set -euo pipefail
build=$1
source=$2
version=$3
libdir=$4
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*"; exit 1; }
# quietly COMMAND...: runs COMMAND, showing its output only if it fails.
quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "$* failed"; }; }

dpkg -s libsrecord-dev >/dev/null 2>&1 ||
  fail "Debian's libsrecord-dev is not installed (apt-get install libsrecord-dev):" \
    "this test shows that trellic's library does not clash with it"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The public headers: the folder srecord/ as a whole, and none of them
# includes a header of the house (src/) or names a type of it
# (trellic::internal), not even in a declaration.
headers=$(cd "$source/srecord" && echo *.h)
if grep -l '#include "src/' "$source"/srecord/*.h; then
  fail "a public header includes the library's own headers"
fi
if grep -lE '\binternal[[:space:]]*::|namespace[[:space:]]+internal\b' \
    "$source"/srecord/*.h; then
  fail "a public header names the library's own namespace"
fi

prefix=$work/prefix
quietly cmake --install "$build" --prefix "$prefix"
# The build type names one file of the CMake package: shown as *.
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||; s|Targets-[a-z]*\.cmake$|Targets-*.cmake|' | sort)
expected="bin/trellic
$(printf 'include/trellic/srecord/%s\n' $headers)
$libdir/cmake/trellic/trellicConfig.cmake
$libdir/cmake/trellic/trellicConfigVersion.cmake
$libdir/cmake/trellic/trellicTargets-*.cmake
$libdir/cmake/trellic/trellicTargets.cmake
$libdir/libtrellic-srecord.a
$libdir/pkgconfig/trellic-srecord.pc
share/bash-completion/completions/trellic
share/doc/libtrellic-srecord-dev/changelog.gz
share/doc/libtrellic-srecord-dev/copyright
share/doc/trellic/changelog.gz
share/doc/trellic/copyright
share/man/man1/trellic.1.gz"
[ "$installed" = "$(sort <<<"$expected")" ] || fail "installed: $installed"

# None of our files would land on one of Debian's S-record packages' files,
# whether installed under /usr with lib or with its multiarch folder.
mapfile -t debian < <(dpkg -L libsrecord-dev libsrecord0 srecord 2>/dev/null | sort -u)
[ "${#debian[@]}" -gt 5 ] || fail "no files listed for Debian's libsrecord-dev"
while read -r file; do
  for candidate in "/usr/$file" "/usr/${file/#lib\//lib/$multiarch/}"; do
    printf '%s\n' "${debian[@]}" | grep -qxF -- "$candidate" &&
      fail "$file would clash with Debian's $candidate"
  done
done <<<"$installed"

# only_ours WHAT EXPECTED PATH...: every PATH that names an S-record header
# or library is EXPECTED itself (compared as real paths), and there is one.
only_ours() {
  local what=$1 want found=0
  want=$(realpath "$2")
  shift 2
  for path in "$@"; do
    if [[ $path != */* ]]; then
      # A link map names a shared library needed by its soname alone.
      [[ $path == "$(basename "$want" | sed 's/\.so.*/.so/')".* ]] || fail "$what: $path is used"
      continue
    fi
    [ "$(realpath -m "$path")" = "$want" ] || fail "$what: $path is used, not $want"
    found=1
  done
  [ "$found" = 1 ] || fail "$what: $want is not used"
}
# srecord_paths FILE: the header and library paths in a depfile, a ninja
# deps listing or a link map that have "srecord" in their name.
srecord_paths() {
  grep -oE '[^ ():]*srecord[^ ():]*\.(h|a|so[.0-9]*)' "$1" | grep -v '\.cc\.o' | sort -u
}
# only_our_headers WHAT PATH...: every PATH that names an S-record header
# lies in the folder of our srecord_file.h, and that header is among them.
only_our_headers() {
  local what=$1 folder found=0
  folder=$(dirname "$(realpath "$header")")
  shift
  for path in "$@"; do
    [ "$(dirname "$(realpath -m "$path")")" = "$folder" ] ||
      fail "$what: $path is used, not a header of $folder"
    [ "$(realpath -m "$path")" = "$(realpath "$header")" ] && found=1
  done
  [ "$found" = 1 ] || fail "$what: $header is not used"
}

# check_build WHAT HEADERS-LIST LINK-MAP LIBRARY: our headers, our library.
check_build() {
  mapfile -t headers < <(srecord_paths "$2" | grep '\.h$')
  only_our_headers "$1 header" "${headers[@]}"
  mapfile -t libraries < <(srecord_paths "$3" | grep -v '\.h$')
  only_ours "$1 library" "$4" "${libraries[@]}"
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

# consumer PREFIX DIR LIBRARY: builds examples/consumer through the CMake
# package found in PREFIX alone, checks what it used, and runs it.
consumer() {
  quietly cmake -S "$source/examples/consumer" -B "$2" -G Ninja \
    -DCMAKE_PREFIX_PATH="$1" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-Map=$2/link.map"
  quietly cmake --build "$2"
  grep -qxF "trellic_DIR:PATH=$1/$libdir/cmake/trellic" "$2/CMakeCache.txt" ||
    fail "CMake found: $(grep trellic_DIR "$2/CMakeCache.txt")"
  ninja -C "$2" -t deps >"$2/deps"
  check_build "CMake consumer" "$2/deps" "$2/link.map" "$3"
  check_run "$2/flash_image"
}

header=$prefix/include/trellic/srecord/srecord_file.h
consumer "$prefix" "$work/consumer" "$prefix/$libdir/libtrellic-srecord.a"

# The README's command for a program without CMake, with a depfile and a
# link map beside it.
mkdir "$work/pc"
cp "$source/examples/consumer/flash_image.cc" "$work/pc/my_program.cc"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(realpath "$(pkg-config --path trellic-srecord)")" = "$prefix/$libdir/pkgconfig/trellic-srecord.pc" ] ||
  fail "pkg-config finds $(pkg-config --path trellic-srecord)"
# shellcheck disable=SC2046
(cd "$work/pc" && quietly c++ -std=c++17 my_program.cc $(pkg-config --cflags --libs trellic-srecord) \
  -MD -MF my_program.d -Wl,-Map=link.map)
check_build "pkg-config consumer" "$work/pc/my_program.d" "$work/pc/link.map" \
  "$prefix/$libdir/libtrellic-srecord.a"
check_run "$work/pc/a.out"
unset PKG_CONFIG_PATH

# SameMajorVersion: 3 and 3.0 are found, 2 and 4 are not.
for wanted in "$major" "$major.0" $((major - 1)) $((major + 1)); do
  mkdir -p "$work/version-$wanted"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(want LANGUAGES NONE)' \
    "find_package(trellic $wanted CONFIG REQUIRED)" >"$work/version-$wanted/CMakeLists.txt"
  status=0
  cmake -S "$work/version-$wanted" -B "$work/version-$wanted/build" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1 || status=$?
  case $wanted in
    "$major" | "$major.0") [ "$status" = 0 ] || fail "find_package(trellic $wanted) fails" ;;
    *) [ "$status" != 0 ] || fail "find_package(trellic $wanted) accepts version $version" ;;
  esac
done

printf abc >"$work/abc.bin"
"$prefix/bin/trellic" "$work/abc.bin" "$work/abc.srec"
[ "$(cat "$work/abc.srec")" = $'S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r' ] ||
  fail "installed trellic wrote: $(cat "$work/abc.srec")"

stage=$work/stage
DESTDIR=$stage quietly cmake --install "$build" --prefix /opt/trellic
[ -x "$stage/opt/trellic/bin/trellic" ] || fail "DESTDIR was not honoured"
[ -e "$stage/opt/trellic/$libdir/cmake/trellic/trellicConfig.cmake" ] || fail "DESTDIR package"
staged_prefix=$(PKG_CONFIG_PATH=$stage/opt/trellic/$libdir/pkgconfig pkg-config --variable=prefix trellic-srecord)
[ "$(realpath "$staged_prefix")" = "$stage/opt/trellic" ] || fail "staged pkg-config prefix: $staged_prefix"

shared=$work/shared
quietly cmake -S "$source" -B "$shared" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DTRELLIC_BUILD_TESTS=OFF
quietly cmake --build "$shared"
quietly cmake --install "$shared" --prefix "$work/shared-prefix"
lib=$work/shared-prefix/$libdir
[ "$(readlink "$lib/libtrellic-srecord.so")" = "libtrellic-srecord.so.$major" ] || fail "no development link"
[ "$(readlink "$lib/libtrellic-srecord.so.$major")" = "libtrellic-srecord.so.$version" ] ||
  fail "no soname link"
[ -f "$lib/libtrellic-srecord.so.$version" ] || fail "no versioned library"
objdump -p "$lib/libtrellic-srecord.so.$version" | grep -q "SONAME *libtrellic-srecord.so.$major\$" ||
  fail "soname: $(objdump -p "$lib/libtrellic-srecord.so.$version" | grep SONAME)"
needed() { objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'; }
needed "$work/shared-prefix/bin/trellic" | grep -qx "libtrellic-srecord.so.$major" ||
  fail "shared trellic needs: $(needed "$work/shared-prefix/bin/trellic")"
"$work/shared-prefix/bin/trellic" "$work/abc.bin" "$work/abc2.srec" || fail "shared trellic"
cmp -s "$work/abc.srec" "$work/abc2.srec" || fail "shared trellic output differs"
header=$work/shared-prefix/include/trellic/srecord/srecord_file.h
consumer "$work/shared-prefix" "$work/consumer-shared" "$lib/libtrellic-srecord.so"
needed "$work/consumer-shared/flash_image" | grep -qx "libtrellic-srecord.so.$major" ||
  fail "shared consumer needs: $(needed "$work/consumer-shared/flash_image")"
! needed "$work/consumer-shared/flash_image" | grep -q '^libsrecord' || fail "shared consumer needs Debian's library"
echo "installed beside Debian's libsrecord-dev; consumed through CMake and pkg-config, static and shared"
