#!/usr/bin/env bash
# check-package.sh BUILD_DIR OUT_DIR VERSION: makes the Debian package as ./package.sh does,
# from a release build of its own in BUILD_DIR (scripts/make-package.sh), and checks it: its
# file name, every file it installs, its Depends (the libraries the two programs link, each
# with a least version), that lintian finds no error or warning in it, and that what it holds
# works: both programs answer --version, each manual page has every option of its program's
# help, the changelog's latest entry is this version, the desktop entry validates and names an
# installed program and icon, each icon has its folder's size.
set -euo pipefail
build=$1 out=$2 version=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$(dirname "$0")/../../scripts/make-package.sh" "$build" "$out" ||
  { echo "FAIL: the release build or its package could not be made" >&2; exit 1; }
deb=$out/korva_${version}_amd64.deb
[ -f "$deb" ] || { ls "$out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

expected_files=$(
  echo ./usr/ ./usr/bin/ ./usr/bin/korva ./usr/bin/korva-sync
  echo ./usr/share/ ./usr/share/applications/ ./usr/share/applications/korva.desktop
  echo ./usr/share/icons/ ./usr/share/icons/hicolor/
  for size in 16 32 48 64 128 256; do
    echo "./usr/share/icons/hicolor/${size}x$size/" "./usr/share/icons/hicolor/${size}x$size/apps/"
    echo "./usr/share/icons/hicolor/${size}x$size/apps/korva.png"
  done
  echo ./usr/share/icons/hicolor/scalable/ ./usr/share/icons/hicolor/scalable/apps/
  echo ./usr/share/icons/hicolor/scalable/apps/korva.svg
  echo ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/korva-sync.1.gz
  echo ./usr/share/man/man1/korva.1.gz
  echo ./usr/share/doc/ ./usr/share/doc/korva/ ./usr/share/doc/korva/copyright
  echo ./usr/share/doc/korva/changelog.gz
)
expected_files=$(tr ' ' '\n' <<<"$expected_files" | sort)
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sort)
[ "$files" = "$expected_files" ] ||
  fail "the file list differs from the expected one:"$'\n'"$(diff <(echo "$expected_files") <(echo "$files"))"

for field in Package:korva Version:$version Architecture:amd64; do
  value=$(dpkg-deb --field "$deb" "${field%%:*}")
  [ "$value" = "${field#*:}" ] || fail "${field%%:*} is '$value', not '${field#*:}'"
done

# korva links Qt 6's Widgets, Gui and Core; both programs the C and C++ runtimes.
expected_depends="libc6 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6"
depends=$(dpkg-deb --field "$deb" Depends)
names=$(sed 's/, /\n/g' <<<"$depends" | sed 's/ .*//' | sort | tr '\n' ' ')
[ "$names" = "$expected_depends " ] ||
  fail "Depends names '$names', not '$expected_depends': $depends"
unversioned=$(sed 's/, /\n/g' <<<"$depends" | grep -v ' (>= [0-9][^)]*)$' || true)
[ -z "$unversioned" ] || fail "Depends without a least version: $unversioned"

# Debian's own checks of a package; what they only suggest (I:) is left alone.
if ! lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1); then
  fail "lintian finds errors or warnings:"$'\n'"$lintian_out"
fi

root=$out/root
dpkg-deb --extract "$deb" "$root"
for program in korva korva-sync; do
  program_version=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$program_version" = "$program $version" ] || fail "$program --version says '$program_version'"

  man_page=$(gzip -dc "$root/usr/share/man/man1/$program.1.gz")
  title=$(tr '[:lower:]' '[:upper:]' <<<"$program")
  grep -q '^\.TH '"$title"' "1" ".*" "'"$program $version"'"' <<<"$man_page" ||
    fail "the manual page has no title line for $program $version"
  for option in $("$root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$man_page" || fail "$program's manual page lacks $option"
  done
done
grep -q '^\.SS "Exit status:"' <<<"$(gzip -dc "$root/usr/share/man/man1/korva-sync.1.gz")" ||
  fail "korva-sync's manual page lacks the exit statuses"

# The copyright file in Debian's machine-readable form, its licence MIT, in the words of the
# project's LICENSE.
copyright=$root/usr/share/doc/korva/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable form"
[ "$(sed -n 's/^License: //p' "$copyright" | sort -u)" = MIT ] ||
  fail "the copyright file's licences are not MIT alone: $(grep '^License:' "$copyright")"
licence=$(awk '/^License: MIT$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
  "$copyright" | sed 's/^ \.$//; s/^ //')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$(dirname "$0")/../../LICENSE")" ] ||
  fail "the copyright file's MIT text is not LICENSE's"

latest=$(gzip -dc "$root/usr/share/doc/korva/changelog.gz" | head -1)
[[ $latest == "korva ($version) "* ]] || fail "the changelog's latest entry is '$latest'"

desktop=$root/usr/share/applications/korva.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects korva.desktop"
exec_line=$(grep '^Exec=' "$desktop")
[ -x "$root/usr/bin/${exec_line#Exec=}" ] || fail "$exec_line names no installed program"
icon_line=$(grep '^Icon=' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/${icon_line#Icon=}.svg" ] ||
  fail "$icon_line names no installed icon"
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/korva.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done

[ "$failures" -eq 0 ] || exit 1
echo "korva_${version}_amd64.deb: $(wc -l <<<"$files") entries; Depends: $depends"
