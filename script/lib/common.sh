# Shared by the scripts of script/, tests/wine-run and the test set-up:
# install what is missing, build (cross and native), keep template Wine
# prefixes and private copies of them, and run a private Xvfb. Sourced,
# not run.

KR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KR_BUILD=${KR_BUILD:-$KR_ROOT/build}
# One template prefix per Wine architecture: 32-bit, and 64-bit where the
# program runs under WoW64.
KR_TEMPLATE=$KR_BUILD/wine-template
KR_TEMPLATE_WIN64=$KR_BUILD/wine-template-win64
KR_TOOLCHAIN=$KR_ROOT/cmake/mingw-i686.cmake
KR_EMULATOR=$KR_ROOT/tests/wine-run

kr_log() { printf '==> %s\n' "$*" >&2; }

# kr_usage: the running script's opening comment, which is its usage.
kr_usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
}

kr_as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else kr_log "need root to run: $*"; return 1
  fi
}

# kr_install_packages PACKAGE...: installs those of the Debian packages
# named that are missing. A package is looked for by the program or file we
# use from it where there is one, else asked of dpkg.
kr_install_packages() {
  local need=() p
  for p in "$@"; do
    case $p in
      g++-mingw-w64-i686-win32) command -v i686-w64-mingw32-g++-win32 >/dev/null ;;
      mingw-w64-i686-dev) [ -d /usr/i686-w64-mingw32/include ] ;;
      binutils-mingw-w64-i686) command -v i686-w64-mingw32-windres >/dev/null ;;
      wine|cmake|make) command -v "$p" >/dev/null ;;
      # Marlett draws the caption buttons; without it they show as letters.
      fonts-wine) [ -f /usr/share/wine/fonts/marlett.ttf ] ;;
      xvfb) command -v Xvfb >/dev/null ;;
      googletest) [ -f /usr/src/googletest/CMakeLists.txt ] ;;
      clang) command -v clang++ >/dev/null ;;
      *) dpkg -s "$p" >/dev/null 2>&1 ;;
    esac || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  kr_log "installing: ${need[*]}"
  case " ${need[*]} " in
    *:i386\ *)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        kr_as_root dpkg --add-architecture i386 || return 1
      fi ;;
  esac
  kr_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  kr_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
}

# kr_install [extra debian packages...]
# The cross compiler, Wine with its fonts, Xvfb, CMake and the GoogleTest
# sources (the build configures the tests), plus what the caller names.
kr_install() {
  kr_install_packages g++-mingw-w64-i686-win32 mingw-w64-i686-dev binutils-mingw-w64-i686 \
    wine wine32:i386 fonts-wine xvfb cmake make googletest "$@"
}

# What kr_build_native needs: CMake, clang with its sanitizer and fuzzer
# runtimes, and the GoogleTest sources (the native tests).
kr_install_native() {
  kr_install_packages cmake make googletest clang libclang-rt-14-dev
}

# The value of a cache entry, or nothing.
kr_cache_value() {
  sed -n "s|^$1:[A-Z]*=||p" "$KR_BUILD/CMakeCache.txt" 2>/dev/null
}

# A path from the cache as a full one; CMake takes a relative toolchain
# file from the build folder or, failing that, the source folder.
kr_cache_path() {
  local v
  v=$(kr_cache_value "$1")
  case $v in
    "") ;;
    /*) realpath -m "$v" ;;
    *) if [ -e "$KR_BUILD/$v" ]; then realpath -m "$KR_BUILD/$v"; else realpath -m "$KR_ROOT/$v"; fi ;;
  esac
}

# Whether build/'s cache was made with our toolchain file, our emulator and
# the compiler that toolchain file prefers now.
kr_cache_is_ours() {
  [ "$(kr_cache_path CMAKE_TOOLCHAIN_FILE)" = "$(realpath -m "$KR_TOOLCHAIN")" ] &&
    [ "$(kr_cache_path CMAKE_CROSSCOMPILING_EMULATOR)" = "$(realpath -m "$KR_EMULATOR")" ] &&
    kr_cache_compiler_current
}

# Whether the cache's compiler is the one the toolchain file prefers now
# (true when that one is not installed); a cache made with another (the
# posix thread model's, say) would go on using that one.
kr_cache_compiler_current() {
  local want
  want=$(command -v i686-w64-mingw32-g++-win32) || return 0
  [ "$(kr_cache_path CMAKE_CXX_COMPILER)" = "$(realpath -m "$want")" ]
}

# kr_build [targets...]: configures build/ with our toolchain and emulator
# unless it already was (a cache made otherwise, e.g. by hand, is made
# again), then builds the targets, or everything.
kr_build() {
  if [ -f "$KR_BUILD/CMakeCache.txt" ] && ! kr_cache_is_ours; then
    kr_log "build/ was configured with another toolchain or emulator: configuring it again"
    rm -rf "$KR_BUILD/CMakeCache.txt" "$KR_BUILD/CMakeFiles"
  fi
  if [ ! -f "$KR_BUILD/CMakeCache.txt" ]; then
    cmake -S "$KR_ROOT" -B "$KR_BUILD" -DCMAKE_TOOLCHAIN_FILE="$KR_TOOLCHAIN" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$KR_EMULATOR" -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  fi
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$KR_BUILD" -j"$(nproc)" "${targets[@]}"
}

# tests/native: the string rules built natively with sanitizers, and a
# fuzz target; configured into build-native/ unless it already was.
KR_BUILD_NATIVE=${KR_BUILD_NATIVE:-$KR_ROOT/build-native}
kr_build_native() {
  if [ ! -f "$KR_BUILD_NATIVE/CMakeCache.txt" ]; then
    CXX=clang++ cmake -S "$KR_ROOT/tests/native" -B "$KR_BUILD_NATIVE" -DCMAKE_BUILD_TYPE=Debug >/dev/null || return 1
  fi
  cmake --build "$KR_BUILD_NATIVE" -j"$(nproc)"
}

# The Wine settings of every prefix we run in, the suite's and the demo's.
kr_prefix_settings() {
  # Without a window manager, Wine stalls about 2 s on every hide or destroy.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || return 1
  # A crashing child must not leave Wine's crash dialog on screen.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || return 1
  # Wine draws the caption buttons with Marlett.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
}

# kr_template_dir ARCH: where the template of that architecture lives.
kr_template_dir() {
  case $1 in
    win32) echo "$KR_TEMPLATE" ;;
    win64) echo "$KR_TEMPLATE_WIN64" ;;
    *) kr_log "unknown Wine architecture: $1 (win32 or win64)"; return 1 ;;
  esac
}

# kr_prefix_arch DIR: the architecture Wine wrote into the prefix's hive.
kr_prefix_arch() {
  sed -n '/^#arch=/{s///p;q}' "$1/system.reg" 2>/dev/null
}

# kr_template_ready DIR ARCH: a finished template of this layout and
# architecture, by its mark and by what Wine made.
KR_TEMPLATE_VERSION=4
kr_template_ready() {
  [ "$(cat "$1/.kr-ready" 2>/dev/null)" = "$KR_TEMPLATE_VERSION $2" ] && [ "$(kr_prefix_arch "$1")" = "$2" ]
}

# kr_template_prefix [ARCH]: a booted prefix with kr_prefix_settings, win32
# unless named; the cases, the demo and the benchmark copy it. Without
# WINEARCH, wineboot makes whatever the installed loaders allow.
kr_template_prefix() {
  local arch=${1:-win32} dir
  dir=$(kr_template_dir "$arch") || return 1
  kr_template_ready "$dir" "$arch" && return 0
  rm -rf "$dir"
  kr_log "creating the $arch template Wine prefix"
  (
    export WINEPREFIX=$dir WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1 || exit 1
    kr_prefix_settings || exit 1
    wineserver -k; wineserver -w
  ) || { kr_log "wine prefix set-up failed"; return 1; }
  if [ "$(kr_prefix_arch "$dir")" != "$arch" ]; then
    kr_log "wineboot made a '$(kr_prefix_arch "$dir")' prefix, not $arch (is wine64 installed?)"
    return 1
  fi
  # Every file of the template is older than this mark.
  touch "$dir/.kr-made"
  echo "$KR_TEMPLATE_VERSION $arch" >"$dir/.kr-ready"
}

# kr_copy_prefix TEMPLATE DEST: a private prefix in a fraction of a second.
# The files are shared as hard links; those that Wine rewrites in place
# (registry hives, ini files) get copies of their own. kr_check_prefix
# tells whether anything else was written through a link.
kr_copy_prefix() {
  cp -al "$1" "$2" || return 1
  local f
  for f in "$2"/*.reg "$2"/drive_c/windows/*.ini; do
    [ -f "$f" ] || continue
    cp -p "$f" "$f.kr-copy" && mv -f "$f.kr-copy" "$f" || return 1
  done
}

# kr_private_prefix DIR [TEMPLATE]: a copy of the template as DIR/prefix,
# made the WINEPREFIX of what follows, with the Wine settings of every run
# and the template's architecture.
kr_private_prefix() {
  kr_copy_prefix "${2:-$KR_TEMPLATE}" "$1/prefix" || return 1
  export WINEPREFIX=$1/prefix WINEDEBUG=${WINEDEBUG:--all}
  local arch
  arch=$(kr_prefix_arch "$1/prefix")
  if [ -n "$arch" ]; then export WINEARCH=$arch; else unset WINEARCH; fi
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
}

# kr_end_private DIR: stops what ran in DIR/prefix and our Xvfb, then
# removes DIR.
kr_end_private() {
  WINEPREFIX=$1/prefix wineserver -k >/dev/null 2>&1
  WINEPREFIX=$1/prefix wineserver -w >/dev/null 2>&1
  kr_stop_xvfb
  rm -rf "$1"
}

# kr_check_prefix TEMPLATE COPY: fails, naming the files, when the copy
# changed a file it still shares with the template; the template is then
# marked for making anew.
kr_check_prefix() {
  local changed
  [ -f "$1/.kr-made" ] || { kr_log "no $1/.kr-made: cannot check the template"; return 1; }
  changed=$(find "$2" -type f -links +1 -newer "$1/.kr-made" ! -name ".kr-*")
  [ -z "$changed" ] && return 0
  kr_log "files of the template prefix were changed in place (it will be made anew):"
  printf '  %s\n' $changed >&2
  rm -f "$1/.kr-ready"
  return 1
}

# Starts a private Xvfb on a free display; sets DISPLAY and KR_XVFB_PID.
kr_start_xvfb() {
  local fifo dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/kr-xvfb.XXXXXX")
  fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  KR_XVFB_PID=$!
  local num
  read -r -t 20 num <"$fifo" || { kr_log "Xvfb did not start"; kill "$KR_XVFB_PID" 2>/dev/null; return 1; }
  rm -rf "$dir"
  export DISPLAY=:$num
  kr_log "Xvfb on $DISPLAY (pid $KR_XVFB_PID)"
}

kr_stop_xvfb() {
  if [ -n "${KR_XVFB_PID:-}" ]; then
    kill "$KR_XVFB_PID" 2>/dev/null
    wait "$KR_XVFB_PID" 2>/dev/null
    KR_XVFB_PID=
  fi
}
