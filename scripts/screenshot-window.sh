#!/usr/bin/env bash
# Takes docs/window.png: the real korva window, framed by a plain window manager, after a run
# over korva-gen's sample pair of folders with copying missing files on, on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick openbox

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/korva.XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bin/korva-gen --sample "$work" >/dev/null

cat >"$work/drive.sh" <<EOF
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 1
build/bin/korva &
window=\$(xdotool search --sync --onlyvisible --name '^Form1\$' | head -n1)
sleep 1
xdotool windowfocus --sync "\$window"
fill() { # x y text: replaces the text of the field at x, y
  xdotool mousemove --window "\$window" "\$1" "\$2" click 1 key ctrl+a type --delay 5 "\$3"
}
fill 200 34 $work/target
fill 200 66 $work/source
xdotool mousemove --window "\$window" 375 128 click 1   # copyCheckBox
xdotool mousemove --window "\$window" 420 203 click 1   # Start
sleep 1
# The window's outer size and place on the screen, frame included.
import -window root -crop 615x541+219+121 +repage docs/window.png
kill %2 %1
EOF
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
echo "Wrote docs/window.png" >&2
