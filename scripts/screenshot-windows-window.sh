#!/usr/bin/env bash
# Takes docs/windows-window.png: korva.exe under Wine, in a Wine desktop (Wine draws the frame
# as Windows does) on a virtual X display, after a run over korva-gen's sample pair of folders
# with copying missing files on.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_i386_architecture
ensure_packages "${KORVA_BUILD_PACKAGES[@]}" "${KORVA_WINDOWS_BUILD_PACKAGES[@]}" \
  "${KORVA_WINDOWS_TEST_PACKAGES[@]}" xdotool imagemagick

./build-windows.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korva-gen >/dev/null

work=$(mktemp -d /tmp/korva.XXXXXX)
trap 'rm -rf "$work"' EXIT
build/bin/korva-gen --sample "$work" >/dev/null
# Wine's drive Z: is the root of the file system.
folder() { echo "Z:${work//\//\\}\\$1"; }

cat >"$work/drive.sh" <<END
set -euo pipefail
export WINEPREFIX=$PWD/build-win32/wine-prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine explorer /desktop=Korva,1024x768 build-win32/bin/korva.exe &
desktop=\$(xdotool search --sync --name 'Wine desktop' | head -n1)
sleep 3
xdotool windowfocus "\$desktop"
# Form1 stands at 219, 121 on the screen; its client area begins 4 and 23 pixels further in.
at() { xdotool mousemove \$((223 + \$1)) \$((144 + \$2)) click 1; }
fill() { # x y text: replaces the text of the field at x, y of the client area
  at "\$1" "\$2"
  xdotool key Home shift+End BackSpace type --delay 5 "\$3"
}
fill 200 34 '$(folder target)'
fill 200 66 '$(folder source)'
at 375 128   # copyCheckBox
at 424 203   # Start
xdotool mousemove 1000 750  # the pointer out of the picture
sleep 2
# The window's outer size and place on the screen, frame included.
import -window root -crop 615x541+219+121 +repage docs/windows-window.png
wineserver -k
END
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
echo "Wrote docs/windows-window.png" >&2
