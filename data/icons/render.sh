#!/usr/bin/env bash
# Renders Korva's icon into the committed files beside this script: PNGs of 16 to 256 pixels
# for the Linux desktop's icon theme, and korva.ico (16, 32, 48 and 256 pixels) for the
# Windows program. Run it after changing korva.svg or korva-small.svg; the build only copies
# the results. Needs librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
for size in 16 32 48 64 128 256; do
  # The smallest size has a drawing of its own, made on its pixel grid.
  svg=korva.svg
  [ "$size" -eq 16 ] && svg=korva-small.svg
  rsvg-convert --width="$size" --height="$size" --output="png/korva-$size.png" "$svg"
done
# 256 pixels is kept as PNG inside the .ico, as Windows Vista and later read it.
icotool --create --bit-depth=32 --output=korva.ico png/korva-16.png png/korva-32.png png/korva-48.png \
  --raw=png/korva-256.png
