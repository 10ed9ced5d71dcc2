#!/usr/bin/env bash
# Builds Korva and starts it: for now the command-line front end, korva-sync, with the
# arguments given (with none it shows its usage).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  exec build/bin/korva-sync --help
fi
exec build/bin/korva-sync "$@"
