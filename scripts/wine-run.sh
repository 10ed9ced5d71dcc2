#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe ARGS...: runs a 32-bit Windows program under Wine in the Wine
# prefix PREFIX, creating the prefix on first use. Quiet (no Wine debug output) and headless
# safe: the Mono and Gecko installers, which would ask through a window, are never started.
# The cross build's ctest uses it as its emulator.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Programs started at once (ctest -j) must not each build the prefix.
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
