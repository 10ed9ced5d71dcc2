#!/usr/bin/env bash
# ./test.sh --windows: cross-builds Korva for 32-bit Windows in build-win32/ and runs its test
# suite under Wine, inside a headless X server for the window's tests. Installs what is missing
# first (the i386 architecture, mingw-w64, Wine, Xvfb). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_i386_architecture
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" "${KORVA_WINDOWS_BUILD_PACKAGES[@]}" \
  "${KORVA_WINDOWS_TEST_PACKAGES[@]}"

jobs=$(nproc)
./build-windows.sh
cmake --build build-win32 -j"$jobs"
# korva-sync.exe is compared with the Linux korva-sync, built here as ./test.sh builds it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target korva-sync korva-gen

prefix=$PWD/build-win32/wine-prefix
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
# Wine's desktop takes the display of the first program started: so that every program runs
# in the virtual X display, no Wine of an earlier run may be left, and all start inside it.
stop_wine
trap stop_wine EXIT
# A test that runs out of time fails: a hang is a fault to find, not to run again.
xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
  scripts/wine-run.sh "$1" cmd /c exit  # makes the prefix first: that takes a while
  ctest --test-dir build-win32 --output-on-failure -j"$2" --timeout 120' \
  bash "$prefix" "$jobs"
