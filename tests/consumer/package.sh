#!/usr/bin/env bash
# Builds the .deb of a configured, built tree with cpack, checks what it holds and what its
# control fields say, unpacks it into a scratch root with dpkg -x (nothing is installed on the
# machine) and runs what it ships from there: plm-order on the bicycle example, its man page and
# completion, and the README's first host built against the unpacked package twice, through
# find_package and through pkg-config.
#
#   tests/consumer/package.sh BUILD_DIR
# Needs cpack, dpkg-deb, dpkg-shlibdeps (dpkg-dev), file, pkg-config and help2man at build time.
set -euo pipefail

if [[ $# -ne 1 || ! -f $1/CMakeCache.txt ]]; then
  echo "usage: $0 BUILD_DIR (a configured and built tree)" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH

fail() {
  echo "error: $*" >&2
  exit 1
}

echo "== cpack -G DEB"
(cd "$build_dir" && cpack -G DEB -B "$scratch/packages")
deb=$(find "$scratch/packages" -maxdepth 1 -name '*.deb')
[[ $(wc -l <<<"$deb") -eq 1 && -n $deb ]] || fail "expected one .deb, found: $deb"
echo "== $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6, $7, $8}' | tee "$scratch/listing"

for file in \
  ./usr/bin/plm-order \
  ./usr/share/man/man1/plm-order.1.gz \
  ./usr/share/bash-completion/completions/plm-order \
  ./usr/lib/libMORPLMREOrdering.so.1 \
  ./usr/lib/libMORPlatform.so.1 \
  ./usr/include/MORPLMREOrdering/MORPLMREOrdering.h \
  ./usr/include/MORPlatform/MORRepository.h \
  ./usr/lib/cmake/MORPLMREOrdering/MORPLMREOrderingConfig.cmake \
  ./usr/lib/pkgconfig/MORPLMREOrdering.pc \
  ./usr/share/doc/morplmreordering/LICENSE \
  ./usr/share/doc/morplmreordering/copyright \
  ./usr/share/doc/morplmreordering/README.md \
  ./usr/share/doc/morplmreordering/docs/plm-order.md \
  ./usr/share/doc/morplmreordering/docs/library.md \
  ./usr/share/doc/morplmreordering/docs/architecture.md; do
  grep -qE "^${file//./\\.}( |$)" "$scratch/listing" || fail "the package lacks $file"
done

echo "== control fields"
dpkg-deb -f "$deb" Package Version Architecture Depends
depends=$(dpkg-deb -f "$deb" Depends)
dpkg -x "$deb" "$scratch/root"
root=$scratch/root

# Every library the shipped binaries load that the package does not ship itself must be named
# in Depends by the Debian package that holds it.
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
shipped=$(find "$root/usr/lib" -maxdepth 1 -name '*.so.*' -printf '%f\n')
needed=$(for binary in "$root/usr/bin/plm-order" "$root"/usr/lib/*.so.*.*; do
  readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done | sort -u)
for library in $needed; do
  grep -qxF "$library" <<<"$shipped" && continue
  # The first entry of that name for this machine's word size, else the first of that name.
  path=$("$ldconfig" -p | awk -v lib="$library" '$1 == lib && /x86-64|64bit/ && !p {p = $NF} END {print p}')
  [[ -n $path ]] || path=$("$ldconfig" -p | awk -v lib="$library" '$1 == lib && !p {p = $NF} END {print p}')
  [[ -n $path ]] || fail "$library, needed by the package, is not on this machine"
  # dpkg knows a library by the path its package installed, which may be behind a link.
  owner=$({ dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true; } |
    sed -n '1s/:.*//p')
  [[ -n $owner ]] || fail "no Debian package holds $path"
  tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep -xF "$owner" >/dev/null ||
    fail "Depends ($depends) does not name $owner, which holds $library"
  echo "$library: from $owner, named in Depends"
done

echo "== the unpacked plm-order"
"$root/usr/bin/plm-order" --version
"$root/usr/bin/plm-order" "$source_dir/examples/bicycle.plm" >"$scratch/order"
"$build_dir/tools/plm-order/plm-order" "$source_dir/examples/bicycle.plm" >"$scratch/expected"
cmp "$scratch/order" "$scratch/expected" || fail "the unpacked plm-order orders otherwise"

echo "== the man page, compressed as Debian ships it, and the copyright file"
man_page=$root/usr/share/man/man1/plm-order.1.gz
gzip -t "$man_page" || fail "plm-order.1.gz is not a gzip file"
gzip -dc "$man_page" >"$scratch/plm-order.1"
grep -q '^\.SH OPTIONS' "$scratch/plm-order.1" || fail "plm-order.1.gz holds no OPTIONS section"
if command -v man >/dev/null; then
  rendered=$(man -l "$man_page" 2>/dev/null || true)
  grep -q 'plm-order' <<<"$rendered" || fail "man cannot read plm-order.1.gz"
fi
copyright=$root/usr/share/doc/morplmreordering/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "copyright is not in Debian's machine-readable form"
grep -qx 'License: Apache-2.0' "$copyright" || fail "copyright names no Apache-2.0 licence"

echo "== the man page and the completion name every option of --help"
# The first name of each option line, without its argument ("--explain[=all]": --explain).
options=$("$root/usr/bin/plm-order" --help | grep -E '^[[:space:]]+-' | awk '{print $1}' |
  sed -E 's/,$//; s/\[=.*//')
for option in $options; do
  grep -qF -- "${option//-/\\-}" "$scratch/plm-order.1" ||
    fail "plm-order.1 does not name $option"
  grep -qF -- "$option" "$root/usr/share/bash-completion/completions/plm-order" ||
    fail "the completion does not name $option"
done
bash -c "source '$root/usr/share/bash-completion/completions/plm-order' && complete -p plm-order" ||
  fail "the completion does not register itself"

host_source=$source_dir/examples/host
expected_host=$source_dir/tests/docs/first_host.expected

echo "== the first host through find_package"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$host_source" -B "$scratch/host-cmake" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$scratch/host-cmake" >/dev/null
"$scratch/host-cmake/first_host" | cmp - "$expected_host" || fail "first_host (find_package) printed otherwise"

echo "== the first host through pkg-config"
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
flags=$(pkg-config --cflags --libs MORPLMREOrdering)
echo "pkg-config --cflags --libs MORPLMREOrdering: $flags"
# shellcheck disable=SC2086
c++ -std=c++17 -o "$scratch/first_host_pc" "$host_source/first_host.cpp" $flags \
  -Wl,-rpath,"$root/usr/lib"
"$scratch/first_host_pc" | cmp - "$expected_host" || fail "first_host (pkg-config) printed otherwise"

echo "package check passed"
