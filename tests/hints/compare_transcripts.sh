#!/usr/bin/env bash
# Runs two builds of the transcript program and fails, showing the first differences, unless
# they print the same thing.
#
#   compare_transcripts.sh TRICKS_PROGRAM PLAIN_PROGRAM
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$1" >"$work/tricks"
"$2" >"$work/plain"
if ! cmp -s "$work/tricks" "$work/plain"; then
  echo "what a host observes differs between the two builds:" >&2
  diff "$work/tricks" "$work/plain" | head -n 40 >&2
  exit 1
fi
echo "same transcript from both builds: $(wc -l <"$work/tricks") lines," \
  "$(grep -c '^computation ' "$work/tricks") scenario computations," \
  "$(grep -c ' ordering: \| migration: ' "$work/tricks") shape computations"
