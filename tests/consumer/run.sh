#!/usr/bin/env bash
# Installs a built tree into a scratch prefix, builds the consumer project against the
# installed package and runs it, first from its build tree, then installed into the prefix after
# the prefix has been moved elsewhere (so only $ORIGIN-relative RPATHs can find the libraries),
# together with the installed plm-order when the build has it.
#
#   tests/consumer/run.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
if [[ ! -f $1/CMakeCache.txt ]]; then
  echo "error: $1 is not a configured build directory" >&2
  exit 1
fi

build_dir=$(cd "$1" && pwd)
consumer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi

unset LD_LIBRARY_PATH

echo "== installing $build_dir into $scratch/prefix"
cmake --install "$build_dir" --prefix "$scratch/prefix"

echo "== configuring and building the consumer"
cmake -S "$consumer_dir" -B "$scratch/build" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_INSTALL_PREFIX="$scratch/prefix"
cmake --build "$scratch/build"

consumer="$scratch/build/morplmre_consumer"
if command -v readelf >/dev/null; then
  if ! readelf -d "$consumer" | grep -Eq 'NEEDED.*\[libMORPLMREOrdering\.so\.[0-9]+\]'; then
    echo "error: the consumer does not depend on a versioned libMORPLMREOrdering.so.N" >&2
    readelf -d "$consumer" >&2
    exit 1
  fi
fi

echo "== running the consumer from its build tree"
"$consumer"

echo "== running the consumer installed into a moved prefix"
cmake --install "$scratch/build"
mv "$scratch/prefix" "$scratch/moved-prefix"
installed=$(find "$scratch/moved-prefix" -type f -name morplmre_consumer)
if [[ -z $installed ]]; then
  echo "error: the consumer was not installed" >&2
  exit 1
fi
"$installed"

# The command-line host, when the build has it, must start from the moved prefix too.
plm_order=$(find "$scratch/moved-prefix" -type f -path "*/bin/plm-order")
if [[ -n $plm_order ]]; then
  echo "== running the installed plm-order from the moved prefix"
  "$plm_order" --version
fi

# The README's first host against the moved prefix, through the CMake package and through the
# pkg-config file, whose paths are relative to its own folder.
host_source=$consumer_dir/../../examples/host
expected_host=$consumer_dir/../docs/first_host.expected
echo "== the first host against the moved prefix, through find_package"
cmake -S "$host_source" -B "$scratch/host" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/moved-prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$scratch/host" >/dev/null
"$scratch/host/first_host" | cmp - "$expected_host"
if command -v pkg-config >/dev/null; then
  echo "== the first host against the moved prefix, through pkg-config"
  pc_dir=$(dirname "$(find "$scratch/moved-prefix" -name MORPLMREOrdering.pc)")
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs MORPLMREOrdering)
  lib_dir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir MORPLMREOrdering)
  # shellcheck disable=SC2086
  c++ -std=c++17 -o "$scratch/first_host_pc" "$host_source/first_host.cpp" $flags \
    -Wl,-rpath,"$lib_dir"
  "$scratch/first_host_pc" | cmp - "$expected_host"
fi

echo "consumer check passed"
