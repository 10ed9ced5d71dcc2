#!/usr/bin/env bash
# Builds Korva and starts its window. With arguments it runs the command-line front end,
# korva-sync, with them instead.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ $# -gt 0 ]; then
  exec build/bin/korva-sync "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show Korva's window on; build/bin/korva-sync runs from the command line (--help)." >&2
  exit 1
fi
exec build/bin/korva
