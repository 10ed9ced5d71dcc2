#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, with clang and libFuzzer, in build-fuzz/) and runs each of them
# for SECONDS (default 30), all at once, starting from the seed corpus in fuzz/corpus/. Exits
# non-zero on any finding; the input that caused it is left in build-fuzz/findings/.
#   scripts/run-fuzzers.sh 3600    # an hour each
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds=${1:-30}
CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

# max_len: the reader gets room for several 4 KiB scan chunks; the merge two inputs of a few
# dozen records each.
declare -A max_len=([reader_fuzzer]=12000 [merge_fuzzer]=6000)
mkdir -p build-fuzz/findings
pids=()
for target in reader_fuzzer merge_fuzzer; do
  name=${target%_fuzzer}
  mkdir -p "build-fuzz/corpus/$name"  # new inputs go here, the seeds in the repo stay as they are
  build-fuzz/$target -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" \
    "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  target=$([ "$i" -eq 0 ] && echo reader || echo merge)
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -o 'number_of_executed_units: [0-9]*' "build-fuzz/$target.log" |
      grep -o '[0-9]*') executions, no finding"
  else
    failed=1
    echo "fuzz $target: FINDING (see build-fuzz/$target.log)" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "build-fuzz/$target.log" >&2 || true
  fi
done
exit $failed
