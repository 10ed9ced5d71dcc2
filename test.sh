#!/usr/bin/env bash
# Builds Korva and runs the whole test suite: once in a normal build and once with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the run's tests and those of the
# window's run with ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
# ./test.sh --windows: the 32-bit Windows build and its tests under Wine instead.
[ "${1:-}" = --windows ] && exec scripts/test-windows.sh
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" "${KORVA_PACKAGE_PACKAGES[@]}" \
  "${KORVA_PACKAGE_TEST_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVA_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# The run's tests, the check's workers among them, and those of the window's run on its worker
# thread, under ThreadSanitizer (a minute at most).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_SANITIZE_THREADS=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target korva_run_tests korva_window_run_watch_tests \
  korva_window_background_run_tests
build-tsan/bin/korva_run_tests
build-tsan/bin/korva_window_run_watch_tests
build-tsan/bin/korva_window_background_run_tests

# The fuzz targets, for a bounded time; scripts/run-fuzzers.sh SECONDS runs them longer.
scripts/run-fuzzers.sh 30
