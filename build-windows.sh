#!/usr/bin/env bash
# Builds the two Windows programs, 32-bit and linked statically so that each runs alone on a
# Windows machine: build-win32/bin/korva.exe (the window) and build-win32/bin/korva-sync.exe
# (the command line). Installs the cross compiler first when it is missing.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_WINDOWS_BUILD_PACKAGES[@]}"

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win32 -j"$(nproc)" --target korva korva-sync
echo "Built build-win32/bin/korva.exe and build-win32/bin/korva-sync.exe" >&2
