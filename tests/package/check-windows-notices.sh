#!/usr/bin/env bash
# check-windows-notices.sh ZIP FOLDER: checks the licence texts in FOLDER/ of the Windows
# download ZIP: LICENSE.txt is the project's LICENSE, and NOTICES.txt names each runtime library
# the programs link statically, with terms found word for word in the copyright files Debian
# ships with its mingw-w64 packages, the libraries' own source of them. Both texts have a
# UTF-8 byte order mark and CRLF line ends, as README.txt has.
set -euo pipefail
zip=$1 folder=$2
licence=$(dirname "$0")/../../LICENSE
debian_copyrights=(/usr/share/doc/mingw-w64-common/copyright
  /usr/share/doc/gcc-mingw-w64-base/copyright)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip" "$folder/LICENSE.txt" "$folder/NOTICES.txt")

# The text as Windows' editor shows it, with the byte order mark and the CRs gone.
windows_text() {
  local file=$work/$folder/$1
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$1: no byte order mark"
  [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$(tr -cd '\n' <"$file" | wc -l)" ] ||
    fail "$1: line ends are not all CRLF"
  tail -c +4 "$file" | tr -d '\r'
}

[ "$(windows_text LICENSE.txt)" = "$(cat "$licence")" ] || fail "LICENSE.txt is not LICENSE"

notices=$(windows_text NOTICES.txt)
for library in libstdc++ libgcc 'GCC RUNTIME LIBRARY EXCEPTION' 'mingw-w64 runtime' winpthreads; do
  grep -qF -- "$library" <<<"$notices" || fail "NOTICES.txt does not name $library"
done

# Each paragraph of terms (indented by four spaces) is compared with Debian's texts, both with
# their line breaks, indents and DEP-5 paragraph dots as single spaces.
words() { sed 's/^ *\.$//' | tr -s ' \t\n' ' '; }
debian=$(cat "${debian_copyrights[@]}" | words)
terms=0
while IFS= read -r -d '' paragraph; do
  terms=$((terms + 1))
  [[ $debian == *"$paragraph"* ]] ||
    fail "NOTICES.txt has terms Debian's copyright files do not: ${paragraph:0:160}"
done < <(awk 'BEGIN { RS = "" } { ok = 1; n = split($0, line, "\n")
                                  for (i = 1; i <= n; ++i) if (line[i] !~ /^    /) ok = 0
                                  if (ok) printf "%s%c", $0, 0 }' <<<"$notices" |
  while IFS= read -r -d '' p; do printf '%s\0' "$(words <<<"$p" | sed 's/^ //; s/ $//')"; done)
[ "$terms" -gt 0 ] || fail "NOTICES.txt holds $terms paragraphs of terms"

[ "$failures" -eq 0 ] || exit 1
echo "$folder/LICENSE.txt is LICENSE; NOTICES.txt: $terms paragraphs of terms, all Debian's"
