#!/usr/bin/env bash
# compare-sync-with-linux.sh LINUX_BIN WINE_PREFIX KORVA_SYNC_EXE: runs the Linux korva-sync of
# LINUX_BIN and KORVA_SYNC_EXE under Wine on two copies of korva-gen's sample folder pair, and
# fails unless both print the same lines and leave the same bytes in both folders. Exits 77
# (skipped) when LINUX_BIN holds no Linux build.
set -euo pipefail
if [ ! -x "$1/korva-sync" ] || [ ! -x "$1/korva-gen" ]; then
  echo "no Linux korva-sync and korva-gen in $1" >&2
  exit 77
fi
linux_bin=$(realpath "$1") prefix=$(realpath "$2") exe=$(realpath "$3")
wine_run=$(realpath "$(dirname "$0")/wine-run.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$linux_bin/korva-gen" --sample "$work/linux" >/dev/null
cp -a "$work/linux" "$work/windows"
# Relative folder texts: the same arguments on both systems.
(cd "$work/linux" && "$linux_bin/korva-sync" --copy-missing target source >../linux.out)
(cd "$work/windows" && "$wine_run" "$prefix" "$exe" --copy-missing target source >../windows.out)

# The first lines follow each system's listing of the target folder; the copy lines its
# listing of the source folder. The same lines, in whichever order, and the same bytes.
if ! diff <(sort "$work/linux.out") <(sort "$work/windows.out"); then
  echo "korva-sync.exe printed other lines than korva-sync" >&2
  exit 1
fi
if ! diff -r "$work/linux" "$work/windows"; then
  echo "korva-sync.exe left other files than korva-sync" >&2
  exit 1
fi
echo "the same $(wc -l <"$work/linux.out") lines and the same files:"
cat "$work/windows.out"
