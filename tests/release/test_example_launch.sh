#!/usr/bin/env bash
# The reuser's program (examples/launch, built on its own by the fixture
# example_launch_build) under Wine: the exit code of what it launched
# reaches OnFinished, all 32 bits of it, and a program that cannot be
# started is reported as 255.
#   test_example_launch.sh <launch.exe> <fakeuninst.exe> <wine-run>
set -u
launch=$1 fake=$2 wine_run=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-launch.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
winpath() { printf 'Z:%s' "$(tr / '\\' <<<"$1")"; }

# exit code set | command line | printed | exit status
while IFS='|' read -r code command printed status; do
  KR_FAKE_EXIT=$code "$wine_run" "$launch" "$command" >"$work/out" 2>&1
  got=$?
  out=$(tr -d '\r' <"$work/out")
  if [ "$out" = "$printed" ] && [ "$got" = "$status" ]; then
    echo "ok: '$command' with KR_FAKE_EXIT=$code: '$out', status $got"
  else
    echo "FAILED: '$command' with KR_FAKE_EXIT=$code: '$out' and status $got, not '$printed' and $status"
    failures=$((failures + 1))
  fi
done <<ROWS
7|$(winpath "$fake") /remove|exit code 7|7
0|$(winpath "$fake")|exit code 0|0
0x80000001|$(winpath "$fake")|exit code 2147483649|1
0|C:\\no\\such\\program.exe|exit code 255|255
ROWS

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
