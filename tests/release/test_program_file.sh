#!/usr/bin/env bash
# The shipped file as a deployer gets it: marked Terminal-Server-aware, no
# path of the build machine in it, stripped, and paired with its debug file,
# through which an address of the program resolves to a function and line
# with the README's one-liner.
#   test_program_file.sh <source dir> <build dir> <objcopy>
set -u
source=$1 build=$2 objcopy=$3
binutils=${objcopy%objcopy}
exe=$build/KestalRemove.exe debug=$build/KestalRemove.exe.debug
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
header() { "${binutils}objdump" -p "$1" | sed -n "s/^$2[[:space:]]*//p"; }

flags=$(header "$exe" DllCharacteristics)
echo "DllCharacteristics $flags"
check "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE is set" test $((0x$flags & 0x8000)) -ne 0

for path in "$source" "$build"; do
  check "no '$path' in the program" bash -c '! grep -qaF "$1" "$2"' _ "$path" "$exe"
  check "no '$path' in its debug file" bash -c '! grep -qaF "$1" "$2"' _ "$path" "$debug"
done
check "the program has no debug sections" bash -c '! "$1objdump" -h "$2" | grep -q "\.debug_"' _ "$binutils" "$exe"
check "the program has no symbols" bash -c '"$1nm" "$2" 2>&1 | grep -q "no symbols"' _ "$binutils" "$exe"
check "the debug file has the line table" bash -c '"$1objdump" -h "$2" | grep -q "\.debug_line"' _ "$binutils" "$debug"

# .gnu_debuglink: the debug file's name, padded to 4 bytes, and its CRC-32,
# the one gzip keeps in its last 8 bytes.
link=$(mktemp)
trap 'rm -f "$link" "$link.exe"' EXIT
"$objcopy" --dump-section .gnu_debuglink="$link" "$exe" "$link.exe"
check "the program names KestalRemove.exe.debug" test "$(head -c 22 "$link")" = KestalRemove.exe.debug
check "with the CRC of the debug file beside it" test "$(tail -c 4 "$link" | od -An -tx1)" = "$(gzip -c <"$debug" | tail -c 8 | head -c 4 | od -An -tx1)"
section() { "${binutils}objdump" -h "$1" | awk -v s="$2" '$2 == s { print $3, $4 }'; }
check "the code is where the debug file says" test "$(section "$exe" .text)" = "$(section "$debug" .text)"

# README.md: an offset into the program, as a crash report gives it, plus
# the image base.
base=$(header "$exe" ImageBase)
resolve() {
  "${binutils}addr2line" -fCi -e "$debug" "$(printf '%#x' $((0x$base + $1)))"
}
entry=$(header "$exe" AddressOfEntryPoint)
out=$(resolve "0x$entry")
echo "entry point 0x$entry: $out"
check "the entry point resolves to the runtime's start-up" grep -q '^WinMainCRTStartup$' <<<"$out"
winmain=$("${binutils}nm" "$debug" | awk '$3 == "_WinMain@16" { print $1 }')
line=$(grep -n '^int WINAPI WinMain' "$source/app/main.cpp" | cut -d: -f1)
out=$(resolve $((0x$winmain - 0x$base)))
echo "WinMain at 0x$winmain: $out"
check "WinMain resolves to its line in app/main.cpp" test "$(sed -n 2p <<<"$out")" = "/KestalRemove/app/main.cpp:$line"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
