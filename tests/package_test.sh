#!/usr/bin/env bash
# package_test.sh BUILD-DIR
#
# Builds the Debian package with CPack and checks that it holds the command
# and its manual page, and nothing of the library's development files.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/trellic_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/trellic ./usr/share/man/man1/trellic.1.gz \
    ./usr/share/bash-completion/completions/trellic; do
  grep -q " $path\$" <<<"$contents" || fail "$path is not in the package: $contents"
done
! grep -q -E 'include/|\.a$|cmake/' <<<"$contents" || fail "development files in the package"
[ "$(dpkg-deb -f "$deb" Package)" = trellic ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependencies: $(dpkg-deb -f "$deb" Depends)"
echo "$(basename "$deb"): $(grep -c . <<<"$contents") entries"
