#!/usr/bin/env bash
# ./test.sh --windows: cross-builds Korva for 32-bit Windows in build-win32/ and runs its test
# suite under Wine, inside a headless X server for the window's tests. Installs what is missing
# first (the i386 architecture, mingw-w64, Wine, Xvfb). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_i386_architecture
ensure_packages "${KORVA_WINDOWS_BUILD_PACKAGES[@]}" "${KORVA_WINDOWS_TEST_PACKAGES[@]}"

build=build-win32
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

# The Wine prefix is made once, before the tests start (the first start takes a while).
prefix=$PWD/$build/wine-prefix
scripts/wine-run.sh "$prefix" cmd /c exit
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 120
