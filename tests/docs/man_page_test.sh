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

# "--name" or "--name ARG" as each option line of --help begins.
mapfile -t entries < <("$plm_order" --help | grep -E '^[[:space:]]+-' |
  sed -E 's/^[[:space:]]+(--?[A-Za-z0-9-]+( [A-Z][A-Z0-9_]+)?).*/\1/')
((${#entries[@]} > 0)) || fail "no option found in $plm_order --help"

rendered=""
if command -v man >/dev/null; then
  rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
fi
for entry in "${entries[@]}"; do
  name=${entry%% *}
  # help2man writes an option as \fB\-\-name\fR, its argument as \fI\,ARG\/\fR.
  grep -qF -- "\\fB${name//-/\\-}\\fR" "$page" || fail "the roff source does not name $name"
  if [[ -n $rendered ]] && ! grep -qE -- "^[[:space:]]+${entry}([[:space:],]|$)" <<<"$rendered"; then
    fail "man does not show an entry '$entry'"
  fi
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "man page: ${#entries[@]} options, each with its own entry"
