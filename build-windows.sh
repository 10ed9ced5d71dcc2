#!/usr/bin/env bash
# Builds the two Windows programs, 32-bit and linked statically so that each runs alone on a
# Windows machine: build-win32/bin/korva.exe (the window) and build-win32/bin/korva-sync.exe
# (the command line), and the download that holds both, stripped, with a short text on using
# them: build-win32/korva-VERSION-win32.zip. Installs the cross compiler first when it is
# missing.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_WINDOWS_BUILD_PACKAGES[@]}"

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 -j"$(nproc)" --target korva korva-sync korva_windows_zip
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win32/CMakeCache.txt)
echo "Built build-win32/bin/korva.exe, build-win32/bin/korva-sync.exe and" \
  "build-win32/korva-$version-win32.zip" >&2
