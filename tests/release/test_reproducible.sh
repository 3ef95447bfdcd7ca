#!/usr/bin/env bash
# The same sources give the same bytes: the program is built once more in
# a folder of another name and length, without the tests, and must equal
# the build's own KestalRemove.exe and KestalRemove.exe.debug byte for
# byte. A third build without -g (KR_DEBUG_FILE=OFF) must have the same
# code and data, section by section: -g changes nothing that is shipped.
#   test_reproducible.sh <source dir> <build dir> <toolchain file>
set -u
source=$1 build=$2 toolchain=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
again=$work/another/build/folder plain=$work/plain
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

configure_and_build() {  # DIR CMAKE-ARGS...
  local dir=$1
  shift
  { cmake -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF "$@" && cmake --build "$dir" -j4 --target KestalRemove; } >"$dir.log" 2>&1 ||
    { cat "$dir.log"; return 1; }
}
mkdir -p "$work/another/build"
configure_and_build "$again" &
first=$!
configure_and_build "$plain" -DKR_DEBUG_FILE=OFF &
second=$!
wait $first || { echo "FAILED: the second build"; exit 1; }
wait $second || { echo "FAILED: the build without -g"; exit 1; }

for f in KestalRemove.exe KestalRemove.exe.debug; do
  check "$f of another folder is the same" cmp "$build/$f" "$again/$f"
done

# By index: ld's strip shortens long section names (.eh_frame), objcopy's
# keeps them.
objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$plain/CMakeCache.txt")
sections() { "$objdump" -h "$1" | awk '/^ *[0-9]+ / { print $1, $3, $4, $6 }'; }
bytes() { tail -c +$((0x$3 + 1)) "$1" | head -c $((0x$2)) | md5sum; }
while read -r index size vma offset; do
  read -r _ size2 vma2 offset2 < <(sections "$build/KestalRemove.exe" | awk -v i="$index" '$1 == i')
  check "section $index: same size and address" test "$size $vma" = "${size2:-} ${vma2:-}"
  [ "$offset" = 00000000 ] && continue  # no bytes in the file (.bss)
  check "section $index: same bytes" test "$(bytes "$plain/KestalRemove.exe" "$size" "$offset")" = \
    "$(bytes "$build/KestalRemove.exe" "$size" "${offset2:-0}")"
done < <(sections "$plain/KestalRemove.exe")
entry() { "$objdump" -p "$1" | sed -n 's/^AddressOfEntryPoint[[:space:]]*//p'; }
check "the same entry point" test "$(entry "$plain/KestalRemove.exe")" = "$(entry "$build/KestalRemove.exe")"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
