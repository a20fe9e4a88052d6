#!/usr/bin/env bash
# Builds the program and its tests twice, as an optimised Release build and
# with AddressSanitizer + UndefinedBehaviorSanitizer, and runs the whole test
# suite in both. Exits non-zero if anything fails to build or any test fails.
#
#   bash scripts/test.sh
#
# Build trees: build/release and build/sanitize under the repository root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# One apt-get run for everything that is missing (man-db: the install test
# renders the manual page; libxml2-utils: the picture test parses the SVG).
need_packages cmake g++ make libeigen3-dev libgtest-dev libxml2-utils openmpi-bin libopenmpi-dev man-db

# Stop at the first sanitizer report, with an exit status of its own: tests
# that expect the program to fail with status 1 must not mistake a sanitizer
# report for that failure. Leak detection stays on (the program's long-lived
# arrays are reachable from globals at exit, so they are not leaks).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"

run_tree() {
  local type=$1 dir=$2 t0=$SECONDS
  echo "== $type build in $dir"
  cmake -S "$repo_root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DTAMARISK_TESTS=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $type tests"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900
  echo "== $type: done in $((SECONDS - t0)) s"
}

run_tree Release "$repo_root/build/release"
run_tree Sanitize "$repo_root/build/sanitize"
echo "All tests passed in both builds ($SECONDS s)."
