#!/usr/bin/env bash
# The man page made by help2man from the built plm-order names every option that --help lists,
# each at the start of its own entry, with the argument --help shows; read from the roff source,
# and as man renders it when man is installed.
#
#   man_page_test.sh MAN_PAGE PLM_ORDER
set -uo pipefail

page=$1
plm_order=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[[ -s $page ]] || {
  echo "FAIL: $page is missing or empty"
  exit 1
}
grep -q '^\.SH OPTIONS' "$page" || fail "$page has no OPTIONS section"

# "--name", "--name ARG" or "--name[=ARG]" for each name an option line of --help begins with
# ("-q, --quiet" gives two), and the whole head of that line, as an entry of the man page shows
# it.
mapfile -t heads < <("$plm_order" --help | grep -E '^[[:space:]]+-' |
  sed -E 's/^[[:space:]]+//; s/(  |\t).*//')
((${#heads[@]} > 0)) || fail "no option found in $plm_order --help"

rendered=""
if command -v man >/dev/null; then
  rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
fi
count=0
for head in "${heads[@]}"; do
  IFS=$'\n' read -r -d '' -a entries < <(sed 's/, /\n/g' <<<"$head" && printf '\0')
  for entry in "${entries[@]}"; do
    name=${entry%% *}
    name=${name%%[[=]*}
    argument=${entry#"$name"}
    argument=${argument#[ =]}
    argument=${argument#[=}
    argument=${argument%]}
    count=$((count + 1))
    # help2man writes an option as \fB\-\-name\fR at the start of its entry's line, its
    # argument after it (as ARG, or in italics as \fI\,ARG\/\fR).
    roff_name="\\fB${name//-/\\-}\\fR"
    entry_line=$(grep -F -- "$roff_name" "$page" | grep -m1 -E '^\\fB')
    if [[ -z $entry_line ]]; then
      fail "the roff source does not name $name at the start of an entry"
    elif [[ -n $argument && $entry_line != *"$argument"* ]]; then
      fail "the roff entry of $name ($entry_line) does not show its argument $argument"
    fi
  done
  # The head as a literal text: [=all] is no bracket expression.
  head_pattern=$(sed -E 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$head")
  if [[ -n $rendered ]] && ! grep -qE -- "^[[:space:]]+${head_pattern}([[:space:]]|$)" <<<"$rendered"; then
    fail "man does not show an entry '$head'"
  fi
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "man page: $count option names in ${#heads[@]} entries, each as --help shows it"
