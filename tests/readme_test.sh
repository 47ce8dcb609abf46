#!/usr/bin/env bash
# readme_test.sh SOURCE-DIR VERSION
#
# The README stays true to the files it quotes:
#   - each ```cpp block is, word for word, the file under examples/ that its
#     first line names, and every examples/*.cc is shown;
#   - the ```cmake block asks for the installed package by its name and
#     major version, as examples/consumer/CMakeLists.txt does;
#   - its pkg-config command names the module the build installs;
#   - its Debian packages carry the project's version;
#   - the packages it lists for a fresh machine are those .ci/run installs.
set -euo pipefail
source=$1
version=$2
readme=$source/README.md
work=$(mktemp -d "${TMPDIR:-/tmp}/trellic-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "README test: $*"; failed=1; }
failed=0

# Each fenced block of a language into $work/LANG-N.
awk -v dir="$work" '
  /^```[a-z]+$/ && !open { lang = substr($0, 4); out = dir "/" lang "-" ++n[lang]; open = 1; printf "" >out; next }
  /^```$/ && open { open = 0; close(out); next }
  open { print >out }
' "$readme"

shown=()
for block in "$work"/cpp-*; do
  [ -e "$block" ] || { fail "no C++ block"; break; }
  name=$(head -n 1 "$block" | sed -n 's|^// \(examples/[A-Za-z0-9_/]*\.cc\).*|\1|p')
  if [ -z "$name" ]; then
    fail "a C++ block does not name its file on its first line: $(head -n 1 "$block")"
  elif [ ! -e "$source/$name" ]; then
    fail "the README shows $name, which does not exist"
  elif ! diff -u "$source/$name" "$block" >"$work/diff"; then
    fail "the README's block differs from $name:"
    cat "$work/diff"
  fi
  shown+=("$name")
done
for file in "$source"/examples/*.cc; do
  name=examples/$(basename "$file")
  printf '%s\n' "${shown[@]}" | grep -qxF "$name" || fail "$name is not shown in the README"
done

major=${version%%.*}
cmake_block=$work/cmake-1
consumer=$source/examples/consumer/CMakeLists.txt
if [ ! -e "$cmake_block" ]; then
  fail "no CMake block"
else
  find_line="find_package(trellic $major CONFIG REQUIRED)"
  grep -qxF "$find_line" "$cmake_block" || fail "the CMake block does not say $find_line: $(cat "$cmake_block")"
  grep -qxF "$find_line" "$consumer" || fail "examples/consumer does not say $find_line"
  grep -qxF 'target_link_libraries(my_program PRIVATE trellic::srecord)' "$cmake_block" ||
    fail "the CMake block does not link trellic::srecord: $(cat "$cmake_block")"
  grep -qxF 'target_link_libraries(flash_image PRIVATE trellic::srecord)' "$consumer" ||
    fail "examples/consumer does not link trellic::srecord"
fi

# The module is the .pc file the build configures.
module=$(basename "$source"/cmake/*.pc.in .pc.in)
mapfile -t modules < <(grep -o 'pkg-config --cflags --libs [A-Za-z0-9_-]*' "$readme" | awk '{ print $4 }')
[ "${#modules[@]}" -gt 0 ] || fail "no pkg-config command"
for name in "${modules[@]}"; do
  [ "$name" = "$module" ] || fail "the README's pkg-config asks for $name, the build installs $module"
done

mapfile -t debs < <(grep -oE '[a-z0-9-]+_[0-9][0-9.]*_[a-z0-9]+\.deb' "$readme" | sort -u)
[ "${#debs[@]}" = 2 ] || fail "the README names ${#debs[@]} package files: ${debs[*]}"
for deb in "${debs[@]}"; do
  [[ $deb == *_"$version"_* ]] || fail "the README installs $deb, the version is $version"
done

# apt-get install's package list: the README's line and .ci/run's command.
readme_packages=$(grep -m 1 'apt-get install' "$readme" | sed 's/.*apt-get install//' | tr ' ' '\n' |
  grep -v '^-' | grep . || true)
# .ci/run's command, its continued lines joined.
ci_packages=$(awk '/apt-get install/ { on = 1 } on { line = line " " $0; if (!/\\$/) exit } END { print line }' \
  "$source/.ci/run" | sed 's/.*apt-get install//; s/\\//g' | tr ' ' '\n' | grep -v '^-' | grep . || true)
[ -n "$readme_packages" ] || fail "no apt-get install line"
[ "$readme_packages" = "$ci_packages" ] ||
  fail "the README installs: $(tr '\n' ' ' <<<"$readme_packages"); .ci/run installs: $(tr '\n' ' ' <<<"$ci_packages")"
grep -m 1 'apt-get install' "$readme" | grep -q -- '--no-install-recommends' ||
  fail "the README's install line lacks --no-install-recommends, which .ci/run uses"

[ "$failed" = 0 ] || exit 1
echo "${#shown[@]} C++ blocks, the CMake and pkg-config lines, the packages: as in the files"
