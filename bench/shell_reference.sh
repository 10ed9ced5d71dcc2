#!/usr/bin/env bash
# The common tools' way of moving a run's bytes, for comparison with korva-sync:
#   shell_reference.sh run TARGET SOURCE   per differing history file: cp the target to its
#                                          backup, sync it, cat backup and source into the
#                                          target, sync it, remove the backup
#   shell_reference.sh cmp TARGET SOURCE   cmp -s on every pair
# It merges nothing: the target files it writes are no histories. Only for bench/run.sh.
set -euo pipefail
mode=$1 target=$2 source=$3
for t in "$target"/*; do
  name=${t##*/}
  [[ -f $t && $name != *.* && -f $source/$name ]] || continue
  if cmp -s "$t" "$source/$name"; then continue; fi
  [[ $mode == run ]] || continue
  cp "$t" "$t.bak"
  sync "$t.bak"
  cat "$t.bak" "$source/$name" >"$t"
  sync "$t"
  rm "$t.bak"
done
