#!/usr/bin/env bash
# Checks that each layer of src/ includes only what lies below it, and that every include is
# named from the source root ("stream/TStream.h") or is a neighbour in the file's own folder.
# A platform's implementation (posix/, windows/ inside a layer) belongs to its layer.
# Usage: check-layers.sh SOURCE_ROOT   (the src/ folder). Prints each breach; exits 1 on any.
set -euo pipefail
cd "$1"

# Layer -> the layers it may include, besides itself.
declare -A below=(
  [platform]=""
  [platform/windows]="platform"
  [stream]="platform platform/windows"
  [engine]="stream"
  [files]="platform platform/windows"
  [run]="engine stream files platform"
  [cli]="run platform/windows"
  [ui]="run"
  [gui/qt]="ui run"
  [gui/windows]="ui run platform/windows"
)

layer_of() {  # the layer a folder of src/ belongs to
  local folder=$1
  case $folder in
    platform/windows* | gui/*) echo "$folder" ;;
    */posix | */windows) echo "${folder%/*}" ;;
    *) echo "$folder" ;;
  esac
}

breaches=0
while IFS= read -r file; do
  folder=$(dirname "$file")
  layer=$(layer_of "$folder")
  if [ -z "${below[$layer]+set}" ]; then
    echo "$file: the folder $folder belongs to no known layer"
    breaches=$((breaches + 1))
    continue
  fi
  while IFS= read -r included; do
    if [[ $included != */* ]]; then
      # A neighbour; ui's form1_defaults.h is made from its .in beside it.
      [ -e "$folder/$included" ] || [ -e "$folder/$included.in" ] && continue
      echo "$file: \"$included\" is no neighbour: name it from the source root"
      breaches=$((breaches + 1))
      continue
    fi
    target=$(layer_of "$(dirname "$included")")
    [ "$target" = "$layer" ] && continue
    case " ${below[$layer]} " in
      *" $target "*) ;;
      *)
        echo "$file: $layer may not include $included ($target is not below it)"
        breaches=$((breaches + 1))
        ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sed 's#^\./##' | sort)

[ "$breaches" -eq 0 ] || exit 1
echo "every include of src/ keeps to its layer"
