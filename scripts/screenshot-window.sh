#!/usr/bin/env bash
# Takes docs/window.png: the real korva window after a run over korva-gen's sample pair of
# folders (copying missing files on), on a virtual X display with no window manager, so the
# picture shows the window's client area.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" xvfb xauth xdotool imagemagick

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/korva.XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bin/korva-gen --sample "$work" >/dev/null

cat >"$work/drive.sh" <<EOF
set -euo pipefail
build/bin/korva &
window=\$(xdotool search --sync --onlyvisible --name '^Form1\$' | head -n1)
xdotool windowfocus --sync "\$window"
eval "\$(xdotool getwindowgeometry --shell "\$window")"
fill() { # x y text: replaces the text of the field at x, y
  xdotool mousemove --window "\$window" "\$1" "\$2" click 1 key ctrl+a type --delay 5 "\$3"
}
fill 200 34 $work/target
fill 200 66 $work/source
xdotool mousemove --window "\$window" 375 128 click 1   # copyCheckBox
xdotool mousemove --window "\$window" 420 203 click 1   # Start
sleep 1
import -window root -crop "\${WIDTH}x\${HEIGHT}+\${X}+\${Y}" +repage docs/window.png
kill %1
EOF
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
echo "Wrote docs/window.png" >&2
