#!/usr/bin/env bash
# Checks that a shared library exports exactly the symbols listed in a file.
#
#   check_exported_symbols.sh [--update] [--provided-by LIB]... LIBRARY LIST
#
# Without --update: compares the symbols LIBRARY exports with LIST; on a mismatch prints a
# diff and exits 1. With --update: writes the current symbols to LIST.
#
# Only the library's own symbols are compared. Left out are what the C++ runtime, the linker
# and the sanitizers put into the dynamic symbol table (std:: and __gnu_cxx:: instantiations,
# _init, _edata, __asan_*, typeinfo of function types ...), and every symbol that a library named with --provided-by also
# defines (weak copies of typeinfo and inline code of the libraries we build on). What is left
# does not vary with compiler flags or build type. LIST holds one demangled name per line,
# sorted in the C locale.
set -euo pipefail

usage() {
  echo "usage: $0 [--update] [--provided-by LIB]... LIBRARY LIST" >&2
  exit 2
}

update=0
providers=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --update)
      update=1
      shift
      ;;
    --provided-by)
      [[ $# -ge 2 ]] || usage
      providers+=("$2")
      shift 2
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
[[ $# -eq 2 ]] || usage
library=$1
list=$2

for tool in nm c++filt; do
  if ! command -v "$tool" >/dev/null; then
    echo "error: $tool not found (it comes with binutils)" >&2
    exit 1
  fi
done
for lib in "$library" "${providers[@]}"; do
  if [[ ! -f $lib ]]; then
    echo "error: library $lib not found; build it first" >&2
    exit 1
  fi
done

# Mangled names of the defined dynamic symbols of a library, one per line, sorted.
defined_symbols() {
  nm -D --defined-only --format=posix "$1" |
    awk '{ print $1 }' |
    sed -E -e 's/@.*$//' |
    LC_ALL=C sort -u
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

: >"$scratch/provided"
for lib in "${providers[@]}"; do
  defined_symbols "$lib" >>"$scratch/provided"
done
LC_ALL=C sort -u -o "$scratch/provided" "$scratch/provided"

defined_symbols "$library" |
  LC_ALL=C comm -23 - "$scratch/provided" |
  sed -E \
    -e '/^(_init|_fini|_edata|_end|__bss_start|__gmon_start__|_ITM_.*)$/d' \
    -e '/^_{2,3}(odr_asan|asan|ubsan|lsan|sanitizer|sancov)/d' \
    -e '/^_Z(T[VISTHW]|GV|GR|Z)?N?[VKr]*(S[tabsiod]|9__gnu_cxx)/d' \
    -e '/^_ZT[IS][PKRVr]*F/d' |
  c++filt |
  LC_ALL=C sort -u >"$scratch/current"

if [[ ! -s $scratch/current ]]; then
  echo "error: $library exports none of its own symbols" >&2
  exit 1
fi
count=$(wc -l <"$scratch/current")

if [[ $update -eq 1 ]]; then
  cp "$scratch/current" "$list"
  echo "wrote $count symbols to $list"
  exit 0
fi

if [[ ! -f $list ]]; then
  echo "error: the expected symbol list $list does not exist." >&2
  echo "Generate it with: cmake --build <build-dir> --target update-exported-symbols" >&2
  exit 1
fi

if diff -u --label "expected ($list)" --label "exported ($library)" \
  "$list" "$scratch/current" >"$scratch/diff"; then
  echo "$count exported symbols match $list"
  exit 0
fi

echo "error: the symbols exported by $library differ from $list" >&2
echo "(+ exported but not listed, - listed but not exported):" >&2
cat "$scratch/diff" >&2
echo "If the change is intended, run: cmake --build <build-dir> --target update-exported-symbols" >&2
exit 1
