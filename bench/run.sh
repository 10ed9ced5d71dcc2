#!/usr/bin/env bash
# Times korva-sync on generated history folders against two floors (korva-floor: a run's I/O
# and nothing else, each file in turn, and batched in groups in the order a run promises) and
# against the common tools: a few large files at 1x, 2x and 4x the data, a thousand small ones,
# a folder of skewed sizes, backups kept and deleted, and thousands of equal one-record files
# at 1x and 4x their number, a run in the Qt window against korva-sync on the thousand small
# files and on 5 000 equal one-record files, a both-ways run against a one-way run plus the
# batched floor rewriting the source, one both-ways run over 3 and 5 folders against the chain
# of two-folder runs it replaces and the batched floor rewriting each folder once, and
# korva-sync --check against cat; prints a table of medians and ratios and draws
# docs/performance.svg. About 16 minutes.
#
#   bench/run.sh [--rounds N] [--micro] [--window | --both-ways | --check-only | --many-ways]
#                [DATA_DIR]
#
# DATA_DIR receives the generated folders (up to about 3 GiB at a time; each case's data is
# removed when the case is done) and the raw figures in DATA_DIR/results; by default it is a
# temporary folder, removed at the end. Each case alternates its contenders round by round,
# each round starting with the next one, and takes the median of each. A target folder a run
# changes is put back from a pristine copy and synced to disk before every timed run, so
# every run starts from the same state, with the files in the page cache. --micro also runs
# the micro-benchmarks. --window times only the Qt window against korva-sync (about two
# minutes), --both-ways only the both-ways case (about a minute), --check-only only the two
# --check rows (under a minute), --many-ways only the cases of 3 and 5 folders (about a
# minute); these leave the chart alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" time
command -v gnuplot >/dev/null || ensure_packages gnuplot-nox

rounds=5
micro=no
window_only=no
both_only=no
check_only=no
many_only=no
data=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --rounds needs a count" >&2; exit 2; }
      rounds=$2
      shift 2
      ;;
    --micro) micro=yes; shift ;;
    --window) window_only=yes; shift ;;
    --both-ways) both_only=yes; shift ;;
    --check-only) check_only=yes; shift ;;
    --many-ways) many_only=yes; shift ;;
    --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "bench/run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) data=$1; shift ;;
  esac
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
bin=$PWD/build/bin
shell_reference=$PWD/bench/shell_reference.sh

kept=yes
if [ -z "$data" ]; then
  data=$(mktemp -d)
  kept=no
  trap 'rm -rf "$data"' EXIT
fi
mkdir -p "$data"
data=$(cd "$data" && pwd)
results=$data/results
rm -rf "$results"
mkdir -p "$results"

say() { echo "bench: $*" >&2; }

# The window is timed on Qt's offscreen platform, which needs no display; Qt wants a runtime
# folder of its own.
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$data/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi

# restore PRISTINE WORK: WORK becomes a copy of PRISTINE, written through to disk.
restore() {
  rm -rf "$2"
  cp -a "$1" "$2"
  sync
}

# contender NAME DIR: sets cmd to the command of contender NAME on the folders DIR/t (target)
# and DIR/s (source).
contender() {
  local d=$2
  case $1 in
    korva) cmd=("$bin/korva-sync" --no-backups "$d/t" "$d/s") ;;
    floor) cmd=("$bin/korva-floor" run "$d/t" "$d/s" "$d/sizes") ;;
    korva-keep) cmd=("$bin/korva-sync" "$d/t" "$d/s") ;;
    floor-keep) cmd=("$bin/korva-floor" run --keep-backups "$d/t" "$d/s" "$d/sizes") ;;
    batched) cmd=("$bin/korva-floor" batched "$d/t" "$d/s" "$d/sizes") ;;
    batched-keep) cmd=("$bin/korva-floor" batched --keep-backups "$d/t" "$d/s" "$d/sizes") ;;
    korva-both) cmd=("$bin/korva-sync" --both-ways --no-backups "$d/t" "$d/s") ;;
    # The source's side of a both-ways run: the source rewritten as a target would be.
    batched-source) cmd=("$bin/korva-floor" batched "$d/s" "$d/t" "$d/sizes") ;;
    shell) cmd=("$shell_reference" run "$d/t" "$d/s") ;;
    loop) cmd=("$bin/korva-floor" compare "$d/t" "$d/s") ;;
    cmp) cmd=("$shell_reference" cmp "$d/t" "$d/s") ;;
    window) cmd=("$bin/korva-time-qt-window" "$d/t" "$d/s") ;;
  esac
}

# timed KEY CMD...: runs CMD with its output dropped; appends its wall time in seconds to
# results/KEY.time and its peak resident memory in KiB to results/KEY.rss.
timed() {
  local key=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -v -o "$results/time-v.txt" "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }' >>"$results/$key.time"
  awk -F': ' '/Maximum resident/ { print $2 }' "$results/time-v.txt" >>"$results/$key.rss"
}

# window_timed KEY DIR CMD...: runs CMD, korva-time-qt-window on DIR's folders, which prints the
# run's seconds in the window and then the window's log lines; appends the seconds to
# results/KEY.time and the peak resident memory in KiB to results/KEY.rss, and stops the bench
# unless the window shows the lines the generator expects and, backups off, left none.
window_timed() {
  local key=$1 d=$2
  shift 2
  /usr/bin/time -v -o "$results/time-v.txt" "$@" >"$results/window.out"
  head -1 "$results/window.out" >>"$results/$key.time"
  awk -F': ' '/Maximum resident/ { print $2 }' "$results/time-v.txt" >>"$results/$key.rss"
  if ! diff <(tail -n +2 "$results/window.out" | sort) <(sort "$d/expected") >"$results/check.diff"; then
    say "the window did not show what the generator expects for $d:"
    head "$results/check.diff" >&2
    exit 1
  fi
  if compgen -G "$d/t/*.bak" >/dev/null; then
    say "the window kept backups in $d/t: it did not run as korva-sync --no-backups does"
    exit 1
  fi
}

# generate DIR KORVA-GEN-OPTIONS...: the case's folders: DIR/t0 (pristine target), DIR/s,
# and DIR/expected, the lines a run must print.
generate() {
  local d=$1
  shift
  rm -rf "$d"
  mkdir -p "$d"
  "$bin/korva-gen" --list "$@" "$d/t0" "$d/s" >"$d/expected" 2>/dev/null
}

# generate_skewed DIR: a folder pair shaped like a real one, 1000 files and 256 MiB in all: 900
# of about 4 KiB, 90 of about 100 KiB and 10 of about 24 MiB, each batch made apart and the
# batches put together.
generate_skewed() {
  local d=$1 batch shape files size seed
  rm -rf "$d"
  mkdir -p "$d/t0" "$d/s"
  : >"$d/expected"
  batch=0
  for shape in "900 3600K 21" "90 9000K 22" "10 249544K 23"; do
    read -r files size seed <<<"$shape"
    generate "$d/b$batch" --size "$size" --files "$files" --seed "$seed"
    # The generator draws names at random: two batches must not share one.
    if [ -n "$(comm -12 <(ls "$d/t0") <(ls "$d/b$batch/t0"))" ]; then
      say "the skewed folder's batches share a file name; change a seed"
      exit 1
    fi
    mv "$d/b$batch/t0/"* "$d/t0/"
    mv "$d/b$batch/s/"* "$d/s/"
    cat "$d/b$batch/expected" >>"$d/expected"
    rm -rf "$d/b$batch"
    batch=$((batch + 1))
  done
}

# check_run DIR: an untimed korva-sync run that must print the expected lines; it also leaves
# DIR/sizes, the merged files' sizes that the floor writes, and warms the page cache.
check_run() {
  local d=$1
  restore "$d/t0" "$d/t"
  contender korva "$d"
  if ! diff <("${cmd[@]}" | sort) <(sort "$d/expected") >"$results/check.diff"; then
    say "korva-sync did not print what the generator expects for $d:"
    head "$results/check.diff" >&2
    exit 1
  fi
  (cd "$d/t" && stat -c '%n %s' -- *) >"$d/sizes"
}

# alternate CASE DIR RESTORE NAME...: the rounds of one case. RESTORE is yes when the
# contenders change the target folder; the source is put back too where DIR/s0 holds it.
# The order of the NAMEs is kept round by round (only its start moves), so a run and the
# reference it is measured against are named next to each other: the disk's speed drifts
# over a case by more than the distance between them, and neighbours drift together.
alternate() {
  local case=$1 d=$2 restore_target=$3
  shift 3
  local names=("$@") r i n
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < ${#names[@]}; i++)); do
      n=${names[(r + i) % ${#names[@]}]}
      if [ "$restore_target" = yes ]; then
        restore "$d/t0" "$d/t"
        [ -d "$d/s0" ] && restore "$d/s0" "$d/s"
      fi
      contender "$n" "$d"
      if [ "$n" = window ]; then
        window_timed "$case.$n" "$d" "${cmd[@]}"
      else
        timed "$case.$n" "${cmd[@]}"
      fi
    done
  done
}

median_of() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median() { median_of <"$results/$1.time"; }
# round_ratio A B: the median of the ratios of A's time to B's, round by round.
round_ratio() {
  paste "$results/$1.time" "$results/$2.time" | awk '{ print $1 / $2 }' | median_of |
    awk '{ printf "%.2f", $1 }'
}
peak_mib() { sort -n "$results/$1.rss" | tail -1 | awk '{ printf "%.1f MiB", $1 / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# verdict VALUE LIMIT
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'; }
secs() { awk -v v="$1" 'BEGIN { printf "%.3f s", v }'; }
# change FROM TO: the change from ratio FROM to ratio TO, in percent.
change() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.0f %%", (b / a - 1) * 100 }'; }
within() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = b / a - 1; if (d < 0) d = -d; print (d <= l ? "met" : "MISSED") }'; }
# row LABEL CASE KORVA REFERENCE-NAME REFERENCE TARGET: one line of the table.
row() {
  local k f r
  k=$(median "$2.$3") f=$(median "$2.$5")
  r=$(ratio "$k" "$f")
  echo "| $1 | $(secs "$k") | $4 $(secs "$f") | $r | ≤ $6, $(verdict "$r" "$6") | $(peak_mib "$2.$3") |"
}
table_head() {
  echo "| Case | korva-sync | Reference | Ratio | Target | Peak memory |"
  echo "|---|---|---|---|---|---|"
}
# against CASE KORVA REFERENCE-NAME REFERENCE TARGET: a line of the table under a row, KORVA's
# ratio to another reference.
against() {
  local k f r
  k=$(median "$1.$2") f=$(median "$1.$4")
  r=$(ratio "$k" "$f")
  echo "| | | $3 $(secs "$f") | $r | ≤ $5, $(verdict "$r" "$5") | |"
}
# The window's rows: its time where the others have korva-sync's, and korva-sync as reference.
window_rows() {
  row "1000 files of 64 KiB, in the Qt window" many window korva-sync korva 1.05
  row "5 000 equal one-record files, in the Qt window" eq5000 window korva-sync korva 1.05
}
# The two --check rows.
check_rows() {
  row "Check, 5 000 files of 256 MiB" check korva "\`cat\`" cat 1.10
  row "Check, 4 files of 256 MiB" checkbig korva "\`cat\`" cat 1.25
}
# The both-ways row: its reference is the one-way run's time plus the batched floor's on the
# source.
both_row() {
  local k o f sum r
  k=$(median both.korva-both) o=$(median both.korva) f=$(median both.batched-source)
  sum=$(awk -v a="$o" -v b="$f" 'BEGIN { print a + b }')
  r=$(ratio "$k" "$sum")
  echo "| Both ways, 1000 files of 64 KiB | $(secs "$k") | one way $(secs "$o") + batched floor" \
    "on the source $(secs "$f") | $r | ≤ 1.15, $(verdict "$r" 1.15) | $(peak_mib both.korva-both) |"
}
print_table() {
  echo
  echo "Medians of $rounds alternating runs each, $(nproc) cores, $(date -u +%Y-%m-%d):"
  echo
  cat "$results/table.md"
  echo
}

# equal_files N CONTENDER...: the case of N equal one-record files.
equal_files() {
  local n=$1
  shift
  generate "$data/eq$n" --size "$((n / 10))K" --files "$n" --equal "$n" --seed 5
  check_run "$data/eq$n"
  alternate "eq$n" "$data/eq$n" no "$@"
  rm -rf "$data/eq$n"
}

# many_files CONTENDER...: the case of a thousand small files.
many_files() {
  generate "$data/many" --size 64M --files 1000 --seed 4
  check_run "$data/many"
  alternate many "$data/many" yes "$@"
  rm -rf "$data/many"
}

# check_folder_case: korva-sync --check against cat reading the same files to /dev/null, over
# two folders of 256 MiB: 5000 history files, and 4 large ones, where the reading of each
# record counts most. A folder is only read, so both are timed on the same bytes in the page
# cache. Stops the bench unless the check finds every file whole.
check_folder_case() {
  local key files d r
  for key in check checkbig; do
    files=$([ "$key" = check ] && echo 5000 || echo 4)
    d=$data/$key
    say "check: korva-sync --check over $files history files of 256 MiB, against cat"
    generate "$d" --size 256M --files "$files" --seed 6
    if ! "$bin/korva-sync" --check "$d/t0" >"$results/$key.out" ||
      [ "$(tail -1 "$results/$key.out")" != "$files history files: $files with nothing wrong, 0 with something wrong" ]; then
      say "korva-sync --check did not find the generated folder $d/t0 whole:"
      tail -3 "$results/$key.out" >&2
      exit 1
    fi
    for ((r = 0; r < rounds; r++)); do
      if ((r % 2 == 0)); then
        timed "$key.korva" "$bin/korva-sync" --check "$d/t0"
        timed "$key.cat" sh -c 'cat "$1"/* >/dev/null' sh "$d/t0"
      else
        timed "$key.cat" sh -c 'cat "$1"/* >/dev/null' sh "$d/t0"
        timed "$key.korva" "$bin/korva-sync" --check "$d/t0"
      fi
    done
    rm -rf "$d"
  done
}

# both_ways_case: a both-ways run over a thousand small files. Stops the bench unless it
# leaves the two folders equal.
both_ways_case() {
  local d=$data/both
  generate "$d" --size 64M --files 1000 --seed 4
  cp -a "$d/s" "$d/s0"
  check_run "$d"
  restore "$d/t0" "$d/t"
  contender korva-both "$d"
  "${cmd[@]}" >/dev/null
  if ! diff -r "$d/t" "$d/s" >/dev/null; then
    say "korva-sync --both-ways left $d/t and $d/s different"
    exit 1
  fi
  restore "$d/s0" "$d/s"
  alternate both "$d" yes korva-both korva batched-source
  rm -rf "$d"
}

# many_ways_case N: N folders of one history, 300 files of 64 KiB each, each computer with its
# own later records. Times one both-ways run over all N; the chain of two-folder both-ways runs
# it replaces (the first folder with each other one, then again with all but the last, which
# the first pass left short); and its floor, the batched floor rewriting each folder once (the
# first from the second, every other one from the first). Stops the bench unless both runs
# leave every folder equal.
many_ways_case() {
  local n=$1 d=$data/many$1 i r j name
  local folders=() pristine=()
  rm -rf "$d"
  mkdir -p "$d"
  for ((i = 0; i < n; i++)); do
    pristine+=("$d/p$i")
    folders+=("$d/f$i")
  done
  "$bin/korva-gen" --size 19M --files 300 --seed 5 "${pristine[@]}" 2>/dev/null
  many_restore() { for ((j = 0; j < n; j++)); do restore "${pristine[j]}" "${folders[j]}"; done; }
  many_contender() {
    case $1 in
      many) cmd=("$bin/korva-sync" --both-ways --no-backups "${folders[@]}") ;;
      chain)
        cmd=(bash -c 'sync=$1; shift; first=$1; shift
          for s in "$@" "${@:1:$#-1}"; do "$sync" --both-ways --no-backups "$first" "$s"; done' \
          _ "$bin/korva-sync" "${folders[@]}")
        ;;
      floor)
        cmd=(bash -c 'floor=$1 sizes=$2; shift 2; first=$1
          "$floor" batched "$first" "$2" "$sizes"; shift
          for f in "$@"; do "$floor" batched "$f" "$first" "$sizes"; done' \
          _ "$bin/korva-floor" "$d/sizes" "${folders[@]}")
        ;;
    esac
  }
  for name in many chain; do
    many_restore
    many_contender "$name"
    "${cmd[@]}" >/dev/null
    for ((i = 1; i < n; i++)); do
      if ! diff -r "${folders[0]}" "${folders[i]}" >/dev/null; then
        say "the $name run left ${folders[0]} and ${folders[i]} different"
        exit 1
      fi
    done
  done
  (cd "${folders[0]}" && stat -c '%n %s' -- *) >"$d/sizes"
  for ((r = 0; r < rounds; r++)); do
    local names=(many chain floor)
    for ((i = 0; i < 3; i++)); do
      name=${names[(r + i) % 3]}
      many_restore
      many_contender "$name"
      timed "many$n.$name" "${cmd[@]}"
    done
  done
  rm -rf "$d"
}

# The rows of N folders both ways: against the chain of two-folder runs, and against the floor.
many_ways_rows() {
  local n
  for n in 3 5; do
    row "Both ways, $n folders of 300 files of 64 KiB" "many$n" many "chain of $((2 * n - 3)) two-folder runs" chain 1.00
    against "many$n" many "batched floor on each folder" floor 1.25
  done
}

started=$(date +%s)

if [ "$window_only" = yes ]; then
  say "the Qt window against korva-sync: 1000 files of 64 KiB, and 5 000 equal one-record files"
  many_files korva window
  equal_files 5000 korva window
  { table_head; window_rows; } >"$results/table.md"
  print_table
  say "took $(($(date +%s) - started)) s"
  [ "$kept" = yes ] && say "raw figures in $results"
  exit 0
fi

if [ "$many_only" = yes ]; then
  say "both ways over 3 and 5 folders of 300 files of 64 KiB"
  many_ways_case 3
  many_ways_case 5
  { table_head; many_ways_rows; } >"$results/table.md"
  print_table
  say "took $(($(date +%s) - started)) s"
  [ "$kept" = yes ] && say "raw figures in $results"
  exit 0
fi

if [ "$both_only" = yes ]; then
  say "both ways: 1000 files of 64 KiB, against one way plus the batched floor on the source"
  both_ways_case
  { table_head; both_row; } >"$results/table.md"
  print_table
  say "took $(($(date +%s) - started)) s"
  [ "$kept" = yes ] && say "raw figures in $results"
  exit 0
fi

if [ "$check_only" = yes ]; then
  check_folder_case
  { table_head; check_rows; } >"$results/table.md"
  print_table
  say "took $(($(date +%s) - started)) s"
  [ "$kept" = yes ] && say "raw figures in $results"
  exit 0
fi

say "full run: 256 MiB in 64 files, 2% new events on each side"
generate "$data/full" --size 256M --files 64 --seed 1
check_run "$data/full"
alternate full "$data/full" yes korva batched floor shell
rm -rf "$data/full"

say "many small files: 1000 files of 64 KiB, backups deleted and kept, and in the Qt window"
many_files window korva batched floor korva-keep batched-keep floor-keep

say "a real-shaped folder: 1000 files of skewed sizes, 256 MiB, backups deleted and kept"
generate_skewed "$data/skewed"
check_run "$data/skewed"
alternate skewed "$data/skewed" yes korva batched floor korva-keep batched-keep floor-keep
rm -rf "$data/skewed"

say "both ways: 1000 files of 64 KiB, against one way plus the batched floor on the source"
both_ways_case

say "both ways over 3 and 5 folders of 300 files of 64 KiB"
many_ways_case 3
many_ways_case 5

say "equal folders: four pairs of 128 MiB"
generate "$data/equal" --size 512M --files 4 --equal 4 --seed 2
check_run "$data/equal"
alternate equal "$data/equal" no korva loop cmp
rm -rf "$data/equal"

say "equal one-record files: 5000 pairs, and in the Qt window"
equal_files 5000 korva loop window
say "equal one-record files: 20000 pairs"
equal_files 20000 korva loop

check_folder_case

say "stray bytes: a 256 MiB target of stray bytes with one record at its end"
generate "$data/stray" --size 1 --files 1 --stray-prefix 256M --seed 3
check_run "$data/stray"
alternate stray "$data/stray" yes korva floor
rm -rf "$data/stray"

for scale in 2 4; do
  say "full run at ${scale}x: $((256 * scale)) MiB in 64 files"
  generate "$data/x$scale" --size "$((256 * scale))M" --files 64 --seed 1
  check_run "$data/x$scale"
  alternate "x$scale" "$data/x$scale" yes korva batched floor
  rm -rf "$data/x$scale"
done

full_k=$(median full.korva) full_f=$(median full.floor) full_s=$(median full.shell)
eq_k=$(median equal.korva) eq_l=$(median equal.loop) eq_c=$(median equal.cmp)
st_k=$(median stray.korva) st_f=$(median stray.floor)
x2_k=$(median x2.korva) x2_f=$(median x2.floor) x4_k=$(median x4.korva) x4_f=$(median x4.floor)
full_b=$(median full.batched) x2_b=$(median x2.batched) x4_b=$(median x4.batched)
full_r=$(ratio "$full_k" "$full_f") x2_r=$(ratio "$x2_k" "$x2_f") x4_r=$(ratio "$x4_k" "$x4_f")
e5_k=$(median eq5000.korva) e5_l=$(median eq5000.loop)
e20_k=$(median eq20000.korva) e20_l=$(median eq20000.loop)
peak_all=$(cat "$results"/*.korva.rss "$results"/*.korva-keep.rss | sort -n | tail -1)

{
  table_head
  row "Full run, 256 MiB in 64 files" full korva floor floor 1.15
  against full korva "batched floor" batched 1.10
  echo "| | | shell script $(secs "$full_s") | $(ratio "$full_k" "$full_s") | | |"
  row "1000 files of 64 KiB" many korva floor floor 1.25
  against many korva "batched floor" batched 1.10
  row "1000 files of 64 KiB, backups kept" many korva-keep "floor, kept" floor-keep 1.25
  against many korva-keep "batched floor, kept" batched-keep 1.10
  window_rows
  row "1000 files, skewed, 256 MiB" skewed korva floor floor 1.25
  against skewed korva "batched floor" batched 1.15
  row "1000 files, skewed, backups kept" skewed korva-keep "floor, kept" floor-keep 1.25
  against skewed korva-keep "batched floor, kept" batched-keep 1.15
  both_row
  many_ways_rows
  row "Equal folders, 4 × 128 MiB" equal korva "compare loop" loop 1.00
  echo "| | | \`cmp -s\` $(secs "$eq_c") | $(ratio "$eq_k" "$eq_c") | | |"
  row "5 000 equal one-record files" eq5000 korva "compare loop" loop 1.00
  echo "| 20 000 equal one-record files | $(secs "$e20_k") | compare loop $(secs "$e20_l") |" \
    "$(ratio "$e20_k" "$e20_l"); time $(ratio "$e20_k" "$e5_k")× of 5 000 (loop $(ratio "$e20_l" "$e5_l")×) |" \
    "≤ 4.4×, $(verdict "$(ratio "$e20_k" "$e5_k")" 4.4) | $(peak_mib eq20000.korva) |"
  check_rows
  row "Stray bytes, 256 MiB, one record" stray korva floor floor 1.2
  echo "| Full run, 2× data (512 MiB) | $(secs "$x2_k") | floor $(secs "$x2_f") |" \
    "$x2_r, $(change "$full_r" "$x2_r") from 1×; time $(ratio "$x2_k" "$full_k")× of 1× (floor $(ratio "$x2_f" "$full_f")×) |" \
    "ratio within 10 %, $(within "$full_r" "$x2_r" 0.10) | $(peak_mib x2.korva) |"
  echo "| Full run, 4× data (1 GiB) | $(secs "$x4_k") | floor $(secs "$x4_f") |" \
    "$x4_r, $(change "$full_r" "$x4_r") from 1×; time $(ratio "$x4_k" "$full_k")× of 1× (floor $(ratio "$x4_f" "$full_f")×) |" \
    "ratio within 10 %, $(within "$full_r" "$x4_r" 0.10) | $(peak_mib x4.korva) |"
  echo "| | | batched floor $(secs "$x2_b") and $(secs "$x4_b") |" \
    "2× $(ratio "$x2_k" "$x2_b"), 4× $(ratio "$x4_k" "$x4_b") | | |"
  echo
  echo "Peak memory of every korva-sync run: $(awk -v k="$peak_all" 'BEGIN { printf "%.1f MiB", k / 1024 }')," \
    "≤ 16 MiB, $(awk -v k="$peak_all" 'BEGIN { print (k <= 16 * 1024 ? "met" : "MISSED") }')."
  echo
  echo "Medians of the per-round ratios: full run $(round_ratio full.korva full.floor)," \
    "batched $(round_ratio full.korva full.batched) (2× $(round_ratio x2.korva x2.batched)," \
    "4× $(round_ratio x4.korva x4.batched)); 1000 files of 64 KiB $(round_ratio many.korva many.floor)," \
    "batched $(round_ratio many.korva many.batched), kept $(round_ratio many.korva-keep many.floor-keep)," \
    "batched $(round_ratio many.korva-keep many.batched-keep); skewed $(round_ratio skewed.korva skewed.floor)," \
    "batched $(round_ratio skewed.korva skewed.batched), kept $(round_ratio skewed.korva-keep skewed.floor-keep)," \
    "batched $(round_ratio skewed.korva-keep skewed.batched-keep); equal folders $(round_ratio equal.korva equal.loop);" \
    "5 000 equal files $(round_ratio eq5000.korva eq5000.loop), 20 000 $(round_ratio eq20000.korva eq20000.loop);" \
    "stray bytes $(round_ratio stray.korva stray.floor); the window $(round_ratio many.window many.korva)."
} >"$results/table.md"

printf '256 %s %s %s\n512 %s %s %s\n1024 %s %s %s\n' "$full_k" "$full_f" "$full_b" \
  "$x2_k" "$x2_f" "$x2_b" "$x4_k" "$x4_f" "$x4_b" >"$results/scaling.dat"
# Each case's ratio to the batched floor, and its target.
{
  echo "\"64 × 4 MiB\" $(ratio "$full_k" "$full_b") 1.10"
  echo "\"1000 × 64 KiB\" $(ratio "$(median many.korva)" "$(median many.batched)") 1.10"
  echo "\"skewed, 1000 files\" $(ratio "$(median skewed.korva)" "$(median skewed.batched)") 1.15"
  echo "\"both ways, 1000 × 64 KiB\" $(ratio "$(median both.korva-both)" \
    "$(awk -v a="$(median both.korva)" -v b="$(median both.batched-source)" 'BEGIN { print a + b }')") 1.15"
} >"$results/ratios.dat"
mkdir -p docs
gnuplot <<EOF
set terminal svg size 960,400 dynamic font "sans,12" background "white"
set output "docs/performance.svg"
set multiplot layout 1,2
set title "Full run, 64 files: median wall time against data size"
set xlabel "data in the target folder (MiB)"
set ylabel "seconds"
set key top left
set grid
set xrange [0:1100]
set yrange [0:*]
set xtics (256, 512, 1024)
plot "$results/scaling.dat" using 1:2 with linespoints lw 2 pt 7 ps 1.2 title "korva-sync", \
     "$results/scaling.dat" using 1:3 with linespoints lw 2 pt 5 ps 1.2 title "floor, each file in turn", \
     "$results/scaling.dat" using 1:4 with linespoints lw 2 pt 9 ps 1.2 title "floor, batched as a run promises"
set title "korva-sync's median time over the batched floor's (both ways: plus one way)"
set xlabel ""
set ylabel "ratio"
set key top right
set grid y
set xrange [-0.6:3.6]
set yrange [0:1.6]
set xtics auto
set style fill solid 0.6
set boxwidth 0.6
plot "$results/ratios.dat" using 0:2:xtic(1) with boxes lc rgb "#4477aa" title "korva-sync ÷ batched floor", \
     "" using 0:3:(0.4) with xerrorbars pt 0 lw 3 lc rgb "#cc3311" title "target", \
     "" using 0:(\$2 / 2):(sprintf("%.2f", \$2)) with labels notitle
unset multiplot
EOF

print_table
say "chart written to docs/performance.svg; took $(($(date +%s) - started)) s"
[ "$kept" = yes ] && say "raw figures in $results"

if [ "$micro" = yes ]; then
  "$bin/korva-micro-bench"
fi
