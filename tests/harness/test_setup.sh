#!/usr/bin/env bash
# The harness's own promises: a case never runs outside a private prefix
# of the architecture it names, a case that writes through a hard link into
# the template is caught, and a build folder configured with another
# toolchain or emulator is made again.
set -u
. "$(dirname "$0")/../../script/lib/common.sh"
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kr-harness.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Without a template, wine-run stops before starting Wine.
out=$(env -u KR_PREFIX_TEMPLATE "$KR_ROOT/tests/wine-run" /nonexistent.exe 2>&1)
check "wine-run without a template exits with 2" test $? -eq 2
check "wine-run names the command to run" grep -q "script/test" <<<"$out"
out=$(KR_PREFIX_TEMPLATE=$work/none "$KR_ROOT/tests/wine-run" /nonexistent.exe 2>&1)
check "wine-run with a template that is not ready exits with 2" test $? -eq 2

template=$work/template
mkdir -p "$template/drive_c/windows/system32"
printf 'hive\n#arch=win32\n' >"$template/system.reg"
echo ini >"$template/drive_c/windows/win.ini"
echo dll >"$template/drive_c/windows/system32/shared.dll"
touch "$template/.kr-made"
echo "$KR_TEMPLATE_VERSION win32" >"$template/.kr-ready"

# A template is taken only for the architecture that Wine made it with.
check "a 32-bit template is ready as win32" kr_template_ready "$template" win32
if kr_template_ready "$template" win64; then as64=1; else as64=0; fi
check "a 32-bit template is not ready as win64" test $as64 -eq 0
cp -a "$template" "$work/relabelled"
echo "$KR_TEMPLATE_VERSION win64" >"$work/relabelled/.kr-ready"
if kr_template_ready "$work/relabelled" win64; then relabelled=1; else relabelled=0; fi
check "a mark that names another architecture than the hive is not ready" test $relabelled -eq 0
wine_run() { env -u KR_PREFIX_TEMPLATE -u KR_PREFIX_TEMPLATE_WIN64 "$@" "$KR_ROOT/tests/wine-run" /nonexistent.exe 2>&1; }
out=$(wine_run KR_WINEARCH=win64 KR_PREFIX_TEMPLATE="$template")
check "wine-run for win64 without a 64-bit template exits with 2" test $? -eq 2
check "wine-run names the template it misses" grep -q "KR_PREFIX_TEMPLATE_WIN64" <<<"$out"
out=$(wine_run KR_WINEARCH=win64 KR_PREFIX_TEMPLATE_WIN64="$template")
check "wine-run for win64 refuses a 32-bit template" test $? -eq 2
out=$(wine_run KR_WINEARCH=win16 KR_PREFIX_TEMPLATE="$template")
check "wine-run refuses an unknown architecture" test $? -eq 2
# The templates this suite runs in, when it runs under script/test.
for pair in win32:KR_PREFIX_TEMPLATE win64:KR_PREFIX_TEMPLATE_WIN64; do
  arch=${pair%%:*} var=${pair#*:}
  if [ -n "${!var:-}" ]; then
    check "the suite's $arch template was made $arch" kr_template_ready "${!var}" $arch
  else
    echo "skipped: $var not set (not run by script/test)"
  fi
done

kr_copy_prefix "$template" "$work/a"
check "a fresh copy is clean" kr_check_prefix "$template" "$work/a"
echo changed >>"$work/a/system.reg"
echo changed >>"$work/a/drive_c/windows/win.ini"
echo new >"$work/a/drive_c/windows/new.txt"
rm "$work/a/drive_c/windows/system32/shared.dll"
check "own copies, new and deleted files leave the template alone" kr_check_prefix "$template" "$work/a"
check "the template's hive is unchanged" grep -qx hive "$template/system.reg"

kr_copy_prefix "$template" "$work/b"
echo changed >>"$work/b/drive_c/windows/system32/shared.dll"
if kr_check_prefix "$template" "$work/b" 2>/dev/null; then guard=0; else guard=1; fi
check "a write through a shared link is caught" test $guard -eq 1
check "the damaged template is marked for making anew" test ! -f "$template/.kr-ready"

# A build folder configured by hand is recognised, or made again.
compiler=$(command -v i686-w64-mingw32-g++-win32)
cache() {  # cache TOOLCHAIN EMULATOR [COMPILER]
  mkdir -p "$work/build"
  printf 'CMAKE_TOOLCHAIN_FILE:FILEPATH=%s\nCMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=%s\nCMAKE_CXX_COMPILER:FILEPATH=%s\n' \
    "$1" "$2" "${3-$compiler}" >"$work/build/CMakeCache.txt"
}
ours() { (KR_BUILD=$work/build; cd "$KR_ROOT" && kr_cache_is_ours); }
cache "$KR_TOOLCHAIN" "$KR_EMULATOR"
check "a cache with our toolchain and emulator is ours" ours
cache cmake/mingw-i686.cmake "$KR_EMULATOR"
check "a toolchain named from the source folder is ours" ours
cache "$KR_TOOLCHAIN" wine
if ours; then plain=1; else plain=0; fi
check "a cache whose emulator is plain wine is made again" test $plain -eq 0
cache "$KR_TOOLCHAIN" ""
if ours; then none=1; else none=0; fi
check "a cache without an emulator is made again" test $none -eq 0
cache "$KR_TOOLCHAIN" "$KR_EMULATOR" /usr/bin/i686-w64-mingw32-g++-posix
if ours; then posix=1; else posix=0; fi
check "a cache made with the posix thread model's compiler is made again" test $posix -eq 0

exit $((failures > 0))
