#!/usr/bin/env bash
# make-package.sh BUILD_DIR OUT_DIR: makes Korva's release build in BUILD_DIR (no tests) and
# its Debian package in OUT_DIR, with cpack. ./package.sh makes the package with it, and so
# does the suite's package test, so that the suite fails where the release build does.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$1 out=$2
mkdir -p "$build"
log=$build/make-package.log
: >"$log"
# Quiet unless a step fails; then its whole output, the compiler's errors included.
step() {
  "$@" >>"$log" 2>&1 || {
    cat "$log" >&2
    exit 1
  }
}
step cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVA_BUILD_TESTS=OFF
step cmake --build "$build" -j"$(nproc)"
rm -rf "$out"
step cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
