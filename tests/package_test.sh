#!/usr/bin/env bash
# package_test.sh SOURCE-DIR VERSION
#
# Builds the Debian packages as the package preset does, in a folder of its
# own, and checks them: each holds exactly its files (trellic: the command,
# its compressed manual page, its bash completion; libtrellic-srecord-dev:
# the static library, the header, the CMake package, the pkg-config file;
# both: copyright and changelog), the compressed files are as gzip -9n
# makes them, the changelog and the control fields agree, the copyright
# file carries the license, each depends on what the library opens, the
# -dev package builds a program from where it is unpacked, and lintian
# finds no error.
set -euo pipefail
source=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*"; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"

# quietly COMMAND...: runs COMMAND, showing its output only if it fails.
quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "$* failed"; }; }
(cd "$source" && quietly cmake --preset package -B "$work/build")
quietly cmake --build "$work/build"
(cd "$work" && quietly cpack -G DEB --config "$work/build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tool=$work/trellic_${version}_$arch.deb
dev=$work/libtrellic-srecord-dev_${version}_$arch.deb
[ -e "$tool" ] && [ -e "$dev" ] || fail "packages: $(cd "$work" && ls -- *.deb)"

# files DEB: the package's files (no folders), one a line, sorted.
files() { dpkg-deb --contents "$1" | grep -v '^d' | awk '{ print $6 }' | sed 's|^\./||' | sort; }
expected_tool="usr/bin/trellic
usr/share/bash-completion/completions/trellic
usr/share/doc/trellic/changelog.gz
usr/share/doc/trellic/copyright
usr/share/man/man1/trellic.1.gz"
[ "$(files "$tool")" = "$expected_tool" ] || fail "trellic holds: $(files "$tool")"
lib=usr/lib/$multiarch
headers="binary_image.h checksum.h elf_reader.h findings.h ihex.h image_format.h image_operations.h memory_image.h srecord_file.h srecord_format.h srecord_image_reader.h srecord_image_writer.h srecord_object.h srecord_sources.h ti_txt.h"
expected_dev="$(printf 'usr/include/trellic/srecord/%s\n' $headers)
usr/share/doc/libtrellic-srecord-dev/changelog.gz
usr/share/doc/libtrellic-srecord-dev/copyright
$lib/cmake/trellic/trellicConfig.cmake
$lib/cmake/trellic/trellicConfigVersion.cmake
$lib/cmake/trellic/trellicTargets-release.cmake
$lib/cmake/trellic/trellicTargets.cmake
$lib/libtrellic-srecord.a
$lib/pkgconfig/trellic-srecord.pc"
[ "$(files "$dev")" = "$(sort <<<"$expected_dev")" ] || fail "libtrellic-srecord-dev holds: $(files "$dev")"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$tool" Package)" = trellic ] && [ "$(field "$tool" Section)" = utils ] ||
  fail "trellic: $(field "$tool" Package Section)"
[ "$(field "$dev" Package)" = libtrellic-srecord-dev ] && [ "$(field "$dev" Section)" = libdevel ] ||
  fail "libtrellic-srecord-dev: $(field "$dev" Package Section)"
field "$tool" Depends | grep -q libc6 || fail "trellic depends on: $(field "$tool" Depends)"
# The library opens libelf, zlib, libacl and libattr when a job needs
# them: the command and a program linking the static library need them to
# run, nothing to link.
for package in libelf1 zlib1g libacl1 libattr1; do
  field "$tool" Depends | grep -qw "$package" || fail "trellic depends on: $(field "$tool" Depends)"
  field "$dev" Depends | grep -qw "$package" ||
    fail "libtrellic-srecord-dev depends on: $(field "$dev" Depends)"
done
[ "$(field "$tool" Version)" = "$version" ] && [ "$(field "$dev" Version)" = "$version" ] ||
  fail "versions: $(field "$tool" Version), $(field "$dev" Version)"
summary() { field "$1" Description | head -n 1; }
[ "$(summary "$tool")" != "$(summary "$dev")" ] || fail "both packages are summed up as: $(summary "$tool")"

dpkg-deb -x "$tool" "$work/tool"
dpkg-deb -x "$dev" "$work/dev"

# gzip -9n: no name, time stamp 0 (bytes 3-7 zero), maximum compression
# (extra flags 2), and the very text of the source.
gzip_n9() {
  [ "$(od -An -tx1 -N10 "$1" | tr -d ' \n')" = 1f8b0800000000000203 ] ||
    fail "${1#"$work"/} is not made by gzip -9n: $(od -An -tx1 -N10 "$1")"
  cmp -s <(gzip -dc "$1") "$2" || fail "${1#"$work"/} is not ${2#"$source"/}"
}
gzip_n9 "$work/tool/usr/share/man/man1/trellic.1.gz" "$source/man/trellic.1"
cmp -s "$work/tool/usr/share/bash-completion/completions/trellic" \
  "$source/tools/trellic/trellic.bash-completion" || fail "bash completion differs from its source"

# The license text of the copyright file, one space and "." undone, is the
# terms in LICENSE.
terms=$(sed -n '/^Permission/,$p' "$source/LICENSE")
for package in trellic libtrellic-srecord-dev; do
  root=$work/tool
  [ "$package" = trellic ] || root=$work/dev
  doc=$root/usr/share/doc/$package
  gzip_n9 "$doc/changelog.gz" "$source/packaging/changelog"
  copyright=$doc/copyright
  [ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$package copyright is not machine-readable: $(head -n 1 "$copyright")"
  grep -qx 'Copyright: 2026 trellic developers' "$copyright" || fail "$package: no copyright line"
  [ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] || fail "$package: no Expat license"
  text=$(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //; s/^\.$//')
  [ "$text" = "$terms" ] || fail "$package copyright's license text differs from LICENSE"
done
changelog=$work/changelog
gzip -dc "$work/tool/usr/share/doc/trellic/changelog.gz" >"$changelog"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest version is $(dpkg-parsechangelog -l "$changelog" -S Version)"
[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$(field "$tool" Maintainer)" ] ||
  fail "changelog by $(dpkg-parsechangelog -l "$changelog" -S Maintainer), package by $(field "$tool" Maintainer)"

# The static library keeps its symbols, and the -dev package, unpacked
# anywhere, builds and links a program through its pkg-config file.
symbols=$(nm -C "$work/dev/$lib/libtrellic-srecord.a")
grep -q ' T SRecordFile::WriteFile' <<<"$symbols" ||
  fail "the static library has lost its symbols"
PKG_CONFIG_PATH=$work/dev/$lib/pkgconfig PKG_CONFIG_LIBDIR=/nonexistent \
  pkg-config --cflags --libs trellic-srecord >"$work/flags" || fail "pkg-config"
# shellcheck disable=SC2046
c++ -std=c++17 "$source/examples/consumer/flash_image.cc" $(cat "$work/flags") -o "$work/flash_image"
said=$("$work/flash_image" "$work/flash.srec") || fail "a program built from the -dev package failed: $said"
[ "$said" = "wrote 1000 bytes at 08000000, read 1000 back, start 08000000: same" ] || fail "it said: $said"

# lintian fails on errors (E:) only; what it still says is shown.
status=0
lintian --display-info "$tool" "$dev" >"$work/lintian" 2>&1 || status=$?
sed "/^running with root privileges/d" "$work/lintian"
[ "$status" = 0 ] && ! grep -q '^E:' "$work/lintian" || fail "lintian reports errors (status $status)"
echo "$(basename "$tool"), $(basename "$dev"): contents, compression, changelog, copyright, lintian"
