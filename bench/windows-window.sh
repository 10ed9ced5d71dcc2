#!/usr/bin/env bash
# Times a run in korva.exe's window against korva-sync.exe on the same folders, under Wine:
#
#   bench/windows-window.sh [--rounds N] [KORVA-GEN OPTION]...
#
# Generates a target and a source folder with korva-gen (by default 400 differing files,
# 256 MiB), then, after one untimed round, round by round restores the target and times each
# program once, the two taking turns at going first, backups off: the window from the press of
# Start until it takes input again (korva-time-window), the command line from its start to its
# end. Prints each round and the medians, and the median of the rounds' ratios, which the
# machine's drift from round to round moves less. The folders go in a temporary folder (TMPDIR;
# on tmpfs a flush costs nothing, which leaves the programs' own work to compare).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
if [ "${1:-}" = --rounds ]; then rounds=$2; shift 2; fi
[ $# -gt 0 ] || set -- --files 400 --size 256M
./build-windows.sh >/dev/null
cmake --build build-win32 -j"$(nproc)" --target korva-time-window >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korva-gen >/dev/null

data=$(mktemp -d)
prefix=$PWD/build-win32/wine-prefix
trap 'rm -rf "$data"; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
build/bin/korva-gen "$@" "$data/pristine" "$data/source" >/dev/null
cat >"$data/rounds.sh" <<END
set -euo pipefail
run() { scripts/wine-run.sh "$prefix" "\$@"; }
restore() { rm -rf "$data/target"; cp -a "$data/pristine" "$data/target"; sync; }
run cmd /c exit
time_window() {
  restore
  window=\$(run build-win32/bin/korva-time-window.exe 'Z:$data/target' 'Z:$data/source' | tr -d '\r')
}
time_sync() {
  restore
  start=\$(date +%s.%N)
  run build-win32/bin/korva-sync.exe --no-backups 'Z:$data/target' 'Z:$data/source' >/dev/null
  sync_time=\$(echo "\$(date +%s.%N) - \$start" | bc)
}
# Wine's first runs after its server starts are slower (they load what later runs find
# loaded): one round of each goes untimed.
time_window
time_sync
for round in \$(seq $rounds); do
  # The two take turns at going first, so that neither is always timed after the other.
  if [ \$((round % 2)) -eq 1 ]; then time_window; time_sync; else time_sync; time_window; fi
  echo "\$window \$sync_time"
done
END
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
xvfb-run -a -s "-screen 0 1600x1200x24" bash "$data/rounds.sh" | tee "$data/times"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
window=$(cut -d' ' -f1 "$data/times" | median)
sync_median=$(cut -d' ' -f2 "$data/times" | median)
ratio_median=$(awk '{ print $1 / $2 }' "$data/times" | median)
printf 'median: window %.2f s, korva-sync %.2f s, ratio %.2f; median ratio of a round %.2f\n' \
  "$window" "$sync_median" "$(echo "$window / $sync_median" | bc -l)" "$ratio_median"
