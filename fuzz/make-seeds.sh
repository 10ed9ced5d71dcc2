#!/usr/bin/env bash
# Writes the fuzzers' seed corpus, fuzz/corpus/{reader,merge}/, from pairs of small history
# files made by korva-gen (build it first: ./test.sh or cmake --build build). The seeds are
# kept in the repository; run this again only to change them.
# A merge seed is A's length in two bytes (little endian), then A (a target file), then B (the
# source file of the same name), as merge_fuzzer.cpp cuts its input.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/bin/korva-gen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf fuzz/corpus && mkdir -p fuzz/corpus/reader fuzz/corpus/merge

# Two copies of one history, a shared past and each side's own records: clean, with stray
# bytes between records and before the first, with most of each file its own, and chats.
shapes=(
  "--size 2K --files 2 --target-own 20 --source-own 20"
  "--size 2K --files 2 --target-own 20 --source-own 20 --stray 30 --stray-prefix 7"
  "--size 1K --files 2 --target-own 60 --source-own 60"
  "--size 2K --files 2 --target-own 40 --source-own 40 --chat"
)
seed=1
for shape in "${shapes[@]}"; do
  for _ in 1 2; do
    # shellcheck disable=SC2086
    "$gen" $shape --seed "$seed" "$work/t$seed" "$work/s$seed" >/dev/null
    for a in "$work/t$seed"/*; do
      b="$work/s$seed/$(basename "$a")"
      cp "$a" "fuzz/corpus/reader/$seed-$(basename "$a")"
      size=$(stat -c %s "$a")
      {
        printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8 & 255)))"
        cat "$a" "$b"
      } >"fuzz/corpus/merge/$seed-$(basename "$a")"
    done
    seed=$((seed + 1))
  done
done
echo "seeds: $(ls fuzz/corpus/reader | wc -l) reader, $(ls fuzz/corpus/merge | wc -l) merge"
