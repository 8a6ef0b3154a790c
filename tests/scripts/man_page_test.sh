#!/usr/bin/env bash
# The manual page: groff formats it without a single warning, for the default device and for
# the terminal's (which man uses); its OPTIONS section names every option the program's --help
# prints; its header carries the version the program prints.
# Usage: man_page_test.sh PATH/TO/PAGE.1 PATH/TO/PROGRAM
set -euo pipefail

page=$1
program=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for device in "" -Tutf8; do
  # shellcheck disable=SC2086 # no device: no argument
  warnings=$(LC_ALL=C groff -ww -z -man $device "$page" 2>&1) ||
    fail "groff ${device:-(default device)} failed"
  [ -z "$warnings" ] || fail "groff ${device:-(default device)} warns:"$'\n'"$warnings"
done

# The OPTIONS section as man shows it; an option is documented where it starts a tagged line.
options_section=$(LC_ALL=C groff -man -Tascii -P-cbou "$page" 2>/dev/null |
  awk '/^[A-Z]/ { in_options = ($0 == "OPTIONS") } in_options')
documented=$(grep -oE '^ {7}-[-a-zA-Z]+|, -[-a-zA-Z]+' <<<"$options_section" | grep -oE -- '-[-a-zA-Z]+')
# Every word that starts with a dash and names an option, in the help's usage and option lines
# (its prose may name another program's options).
offered=$("$program" --help | grep -E '^(Usage:| )' | grep -oE -- '(^|[[ |])-(-[a-z]+|[a-zA-Z])' | grep -oE -- '-[-a-zA-Z]+' |
  sort -u)
[ -n "$offered" ] || fail "no options found in the output of --help"
for option in $offered; do
  grep -qxF -- "$option" <<<"$documented" || fail "the option $option is not under OPTIONS"
done

version=$("$program" --version)
header=$(grep -m1 '^\.TH ' "$page")
[[ $header == *"\"$version\""* ]] || fail "the header '$header' does not name '$version'"

[ "$failures" -eq 0 ] || exit 1
echo "man page: no warnings; options $(tr '\n' ' ' <<<"$offered")documented; $version"
