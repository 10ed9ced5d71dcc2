#!/usr/bin/env bash
# check-windows-readme.sh ZIP FOLDER KORVA_SYNC...: checks the README.txt in FOLDER/ of the
# Windows download ZIP as a Windows user meets it: a UTF-8 byte order mark and CRLF line ends,
# without which older Notepad shows one garbled line; every option of korva-sync's help
# (KORVA_SYNC... runs korva-sync.exe) and every exit status; and how to use korva-sync.exe
# from a console, since double-clicking it only flashes one.
set -euo pipefail
zip=$1 folder=$2
shift 2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip" "$folder/README.txt")
readme=$work/$folder/README.txt

[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "no UTF-8 byte order mark"
bytes=$(od -An -v -tx1 "$readme" | tr -s ' \n' ' ')
count() { grep -o "$1" <<<"$bytes" | wc -l || true; }
crlf=$(count '0d 0a') lf=$(count 0a) cr=$(count 0d)
[ "$crlf" -gt 0 ] && [ "$crlf" -eq "$lf" ] && [ "$crlf" -eq "$cr" ] ||
  fail "line ends are not all CRLF: $crlf CRLF, $lf LF, $cr CR"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line has no end"

text=$(tr -d '\r' <"$readme")
statuses=$(sed -n '/exit status/,/^$/p' <<<"$text" | { grep -oE '^ +[0-9]  ' || true; } | tr -d ' \n')
[ "$statuses" = 0123 ] || fail "the exit statuses listed are '$statuses', not 0123"
help=$("$@" --help | tr -d '\r')
for option in $(grep -oE -- '(^| |\[)(--?[a-z][a-z-]*|/\?)' <<<"$help" | tr -d ' [' | sort -u); do
  grep -qF -- "$option" <<<"$text" || fail "korva-sync's option $option is missing"
done
grep -q 'Command Prompt' <<<"$text" || fail "it does not say to run korva-sync.exe in a Command Prompt"
grep -q 'double-clicking it only flashes' <<<"$text" || fail "it does not warn of double-clicking"

[ "$failures" -eq 0 ] || exit 1
echo "$folder/README.txt: $crlf lines, CRLF, with a byte order mark"
