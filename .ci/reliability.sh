#!/usr/bin/env bash
# Reliability checks that CI runs beside the test workflows.
#
#   .ci/reliability.sh memcheck BUILD_DIR   every unit test binary of a (release) build under
#                                           valgrind memcheck; any error or leak fails
#   .ci/reliability.sh fuzz                 configures and builds the fuzz preset, then runs
#                                           each libFuzzer target for 60 seconds on a copy of
#                                           its seed corpus; any crash fails
#
# FUZZ_SECONDS overrides the time per target. Sourced, the script only defines the two
# functions; both work from the repository root.
set -euo pipefail

RELIABILITY_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Left out under valgrind, where they would take minutes: the structures of 10^5 and 10^6
# relations or members, and the exhaustive comparisons over three and four entities. The
# sanitizer workflow runs all of them.
MEMCHECK_EXCLUDED='*Deep*:*Million*:HundredThousandRelations/*:Quarters/EveryRelationSetOverFourEntities.*:*3EntitiesPart*'

memcheck() {
  local build_dir=${1:?usage: reliability.sh memcheck BUILD_DIR}
  build_dir=$(cd "$build_dir" && pwd)
  if [[ ! -d $build_dir/tests ]]; then
    echo "error: $build_dir/tests not found; build with tests first" >&2
    return 1
  fi
  local binaries=()
  mapfile -t binaries < <(find "$build_dir/tests" -maxdepth 2 -type f -name '*_test' -perm -u+x |
    LC_ALL=C sort)
  if [[ ${#binaries[@]} -eq 0 ]]; then
    echo "error: no test binaries under $build_dir/tests" >&2
    return 1
  fi
  local failed=() binary log started
  log=$(mktemp -d)
  for binary in "${binaries[@]}"; do
    started=$SECONDS
    # The allocation-failure suite brings its own global operator new: valgrind must keep it
    # and watch only malloc and free (somalloc=nouserintercepts).
    if valgrind --error-exitcode=1 --leak-check=full --quiet \
      --soname-synonyms=somalloc=nouserintercepts \
      "$binary" --gtest_filter="-$MEMCHECK_EXCLUDED" >"$log/out" 2>&1; then
      echo "memcheck: $(basename "$binary") clean ($((SECONDS - started)) s)"
    else
      echo "memcheck: $(basename "$binary") FAILED ($((SECONDS - started)) s)"
      cat "$log/out"
      failed+=("$(basename "$binary")")
    fi
  done
  rm -rf "$log"
  if [[ ${#failed[@]} -ne 0 ]]; then
    echo "memcheck failed: ${failed[*]}" >&2
    return 1
  fi
  echo "memcheck: ${#binaries[@]} test binaries clean"
}

fuzz() {
  local seconds=${FUZZ_SECONDS:-60}
  local build_dir=$RELIABILITY_ROOT/build/fuzz/fuzz work corpus target artifact failed=()
  (cd "$RELIABILITY_ROOT" && cmake --preset fuzz && cmake --build --preset fuzz)
  work=$(mktemp -d)
  for corpus in "$RELIABILITY_ROOT"/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if [[ ! -x $build_dir/$target ]]; then
      echo "error: no fuzz target $target for the corpus $corpus" >&2
      failed+=("$target")
      continue
    fi
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    cp -R "$corpus". "$work/$target/corpus/"
    echo "fuzz: $target for $seconds s on $(find "$corpus" -type f | wc -l) seeds"
    # Per-input leak checks would cost a leak scan per run (the platform's repository keeps
    # what a reset allocates); leaks are still reported when the run ends.
    if "$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" >"$work/$target/log" 2>&1; then
      echo "fuzz: $target clean, $(sed -n 's/^stat::number_of_executed_units: *//p' \
        "$work/$target/log") inputs run"
    else
      echo "fuzz: $target FAILED"
      tail -n 60 "$work/$target/log"
      for artifact in "$work/$target/artifacts/"*; do
        [[ -f $artifact ]] || continue
        echo "reproducer $(basename "$artifact") (base64):"
        base64 "$artifact"
      done
      failed+=("$target")
    fi
  done
  rm -rf "$work"
  if [[ ${#failed[@]} -ne 0 ]]; then
    echo "fuzz failed: ${failed[*]}" >&2
    return 1
  fi
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  case ${1:-} in
    memcheck)
      shift
      memcheck "$@"
      ;;
    fuzz)
      fuzz
      ;;
    *)
      echo "usage: $0 memcheck BUILD_DIR | fuzz" >&2
      exit 2
      ;;
  esac
fi
