#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
# Checks the tracked *.h/*.cpp files (and new ones not yet added, unless ignored) under the
# source folders. To fix: clang-format -i FILE...
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v clang-format >/dev/null; then
  echo "error: clang-format not found" >&2
  exit 1
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  platform ordering tests tools bench fuzz | grep -E '\.(h|cpp)$' | LC_ALL=C sort -u)

if [[ ${#files[@]} -eq 0 ]]; then
  echo "format check: no C++ files to check"
  exit 0
fi

existing=()
for f in "${files[@]}"; do
  [[ -f $f ]] && existing+=("$f")
done

if clang-format --dry-run --Werror "${existing[@]}"; then
  echo "format check: ${#existing[@]} files formatted as .clang-format says"
else
  echo "format check failed: run clang-format -i on the files above" >&2
  exit 1
fi
