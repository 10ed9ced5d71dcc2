#!/usr/bin/env bash
# Builds Korva and starts its window. With arguments it runs the command-line front end,
# korva-sync, with them instead. What it does goes to stderr as it goes, the build's progress
# included, so that stdout carries korva-sync's lines alone.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}"

echo "run.sh: configuring and building Korva in build/ (the first build takes a few minutes)" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >&2
if [ $# -gt 0 ]; then
  exec build/bin/korva-sync "$@"
fi
# Without a display the window says so itself, and points at korva-sync.
exec build/bin/korva
