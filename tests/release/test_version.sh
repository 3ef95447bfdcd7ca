#!/usr/bin/env bash
# The file's properties as Windows reads them (GetFileVersionInfoA, under
# Wine through tests/wine-run): the project's version in the fixed and the
# string fields and in the manifest, and the commit the sources are at, as
# git tells it now.
#   test_version.sh <source dir> <x.y.z> <program> <versioninfo.exe> <wine-run>
set -u
source=$1 version=$2 program=$3 versioninfo=$4 wine_run=$5
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
"$wine_run" "$versioninfo" "Z:$(tr / '\\' <<<"$program")" FileVersion ProductVersion SourceCommit >"$raw"
status=$?
out=$(tr -d '\r' <"$raw")
echo "$out"
check "versioninfo found every value" test $status -eq 0
value() { sed -n "s/^$1=//p" <<<"$out"; }

if commit=$(git -C "$source" rev-parse --verify HEAD 2>/dev/null) &&
  [ "$(realpath "$(git -C "$source" rev-parse --show-toplevel)")" = "$(realpath "$source")" ]; then
  short=${commit:0:12}
  if [ -n "$(git -C "$source" --no-optional-locks status --porcelain --untracked-files=no)" ]; then
    commit=$commit-dirty short=$short-dirty
  fi
  product="$version, commit $short"
else
  commit="none: not built from a git checkout" product="$version, not built from a git checkout"
fi
check "FILEVERSION is $version.0" test "$(value FILEVERSION)" = "$version.0"
check "PRODUCTVERSION is $version.0" test "$(value PRODUCTVERSION)" = "$version.0"
check "FileVersion is $version.0" test "$(value FileVersion)" = "$version.0"
check "ProductVersion is '$product'" test "$(value ProductVersion)" = "$product"
check "SourceCommit is '$commit'" test "$(value SourceCommit)" = "$commit"
built=$(value SourceCommit)
if [ "$built" != "$commit" ] && [ "${built%-dirty}" = "${commit%-dirty}" ]; then
  echo "(tracked files were changed or committed since the build: build again)"
fi
check "the manifest's identity has version $version.0" \
  grep -qF "name=\"Dovrane.Kestal.KestalRemove\" version=\"$version.0\"" <<<"$(value manifest)"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
