#!/usr/bin/env bash
# Each script's --help prints its usage and ends with 0 before it installs,
# builds or starts anything; a wrong argument ends it with 2, as early.
# Every tool they could run first is a stand-in here that records its call.
#   test_script_help.sh <source dir>
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-help.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get apt dpkg sudo cmake ctest make clang++ wine wineboot wineserver Xvfb makensis cc; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
failures=0

# script | arguments | exit status | what it prints (a fixed string)
while IFS='|' read -r script args want text; do
  read -ra argv <<<"$args"
  : >"$work/calls"
  PATH=$work/bin:$PATH KR_BUILD=$work/build KR_BUILD_NATIVE=$work/native \
    timeout 30 "$source/script/$script" "${argv[@]}" >"$work/out" 2>&1 </dev/null
  got=$?
  problem=
  [ "$got" = "$want" ] || problem="exit status $got, not $want"
  grep -qF -- "$text" "$work/out" || problem="${problem:+$problem; }no '$text' in what it printed"
  [ -s "$work/calls" ] && problem="${problem:+$problem; }it ran: $(tr '\n' ';' <"$work/calls")"
  [ -e "$work/build" ] || [ -e "$work/native" ] && problem="${problem:+$problem; }it made a build folder"
  if [ -z "$problem" ]; then
    echo "ok: script/$script $args"
  else
    echo "FAILED: script/$script $args: $problem"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
  rm -rf "$work/build" "$work/native"
done <<'ROWS'
demo|--help|0|script/demo --help
test|--help|0|script/test --help
test|-h|0|script/test --help
faults|--help|0|script/faults --help
bench|--help|0|script/bench --help
fuzz|--help|0|script/fuzz --help
fuzz|abc|2|not a number of seconds
fuzz|0|2|not a number of seconds
fuzz|1.5|2|not a number of seconds
fuzz|10 20|2|one argument at most
demo|now|2|takes no arguments
bench|--frobnicate|2|usage: script/bench
ROWS

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
