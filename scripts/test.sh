#!/usr/bin/env bash
# The whole test command, in five stages, each in a build tree of its own
# under build/ in the repository:
#
#   release   optimised build (GCC), the whole test suite
#   wheel     pip wheel of the release tree (packaged, not compiled again:
#             TAMARISK_BUILD_DIR), installed into a fresh virtual
#             environment, and the Python suite run against the installed copy
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer (GCC), the whole suite
#   tsan      ThreadSanitizer (clang), the suite without the tests that limit
#             the address space or open files, or train at length; a race
#             outside the deliberately unsynchronised weight updates fails.
#             Its tree lies under build/tsan in directories whose names have
#             spaces and make the path over 200 characters long, so every
#             run shows that the test command works from such a path
#   fuzz      every libFuzzer target (clang) for FUZZ_SECONDS (default 20) s,
#             all at once
#   hosts     tamarisk-mpi (of the release tree) across four hosts emulated
#             in network namespaces, with lost hosts, links and ranks
#             (tests/mpi/hosts.sh; skipped where namespaces cannot be made)
#
#   bash scripts/test.sh             # all four stages
#   bash scripts/test.sh tsan fuzz   # only these
#
# Exits non-zero if anything fails to build, any test fails or a fuzz target
# finds a fault; prints the time of each stage at the end, and its processor
# time (user + system of everything it ran: the figure that tells what the
# stage costs on a machine of two cores when the wall time is noisy).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release wheel hosts sanitize tsan fuzz)
for s in "${stages[@]}"; do
  case $s in
    release | wheel | hosts | sanitize | tsan | fuzz) ;;
    *) echo "unknown stage: $s (stages: release wheel hosts sanitize tsan fuzz)" >&2; exit 2 ;;
  esac
done

# One apt-get run for everything that is missing (man-db: the install test
# renders the manual page; libxml2-utils: the picture test parses the SVG;
# clang for ThreadSanitizer and libFuzzer; the compressors: the preparer's
# tests compress their input four ways; pybind11, numpy and pytest: the
# Python module and its tests; dpkg-dev and lintian: the Debian package's
# dependencies and its check; python3-venv, -setuptools, -wheel and -pip:
# the wheel and its install; chromium, with fonts for the page's text: the
# explorer's pages are tested in it, and skipped where it cannot be
# installed).
need_packages cmake g++ make libeigen3-dev libgtest-dev libxml2-utils openmpi-bin libopenmpi-dev libxxhash-dev man-db \
  clang-14 libclang-rt-14-dev libutf8proc-dev zlib1g-dev liblzma-dev libzstd-dev libbz2-dev \
  gzip xz-utils zstd bzip2 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest dpkg-dev lintian \
  python3-venv python3-setuptools python3-wheel python3-pip unzip
want_packages chromium fonts-liberation

# Stop at the first sanitizer report, with an exit status of its own: tests
# that expect the program to fail with status 1 must not mistake a sanitizer
# report for that failure. Leak detection stays on (the program's long-lived
# arrays are reachable from globals at exit, so they are not leaks).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"

timings=()

configure() {
  local dir=$1
  shift
  cmake -S "$repo_root" -B "$dir" "$@" >/dev/null
}

# Under UndefinedBehaviorSanitizer the worker-failure test cannot run: with
# every descriptor taken, the vptr check of the error being thrown cannot
# probe memory (it needs a pipe) and reports a bad object where there is
# none. The test runs in the release stage.
sanitize_excluded='TooManyOpenFiles'

stage_gcc() {
  local type=$1 dir=$repo_root/build/$2 exclude=()
  [ "$type" = Sanitize ] && exclude=(-E "$sanitize_excluded")
  configure "$dir" -DCMAKE_BUILD_TYPE="$type" -DTAMARISK_TESTS=ON
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 "${exclude[@]}"
}

# Tests that cannot run under ThreadSanitizer: its shadow memory does not fit
# under the address-space limits of the allocation-failure tests, of the
# memory estimate's refusal and of the tools' device and memory tables; under the
# open-file limit of the worker-failure test it cannot start its symbolizer,
# so a report could not be matched against the suppressions by name; and the
# quality tests train for minutes there; a stop signal timed against the
# writes is delivered late by its signal handling, and a SIGPIPE sent to the
# preparer while it waits on a FIFO once tripped an internal check of the
# sanitizer's own signal handling (they all run in the other stages).
tsan_excluded='ClosedPipesAndSigpipe|FailedAllocationIsReported|ProgramPrintsTheEstimateAndRefusesARunThatCannotFit|FailedScratchAllocationIsReported|TooManyOpenFiles|^Quality\.|^MpiSignal\.|ToolsRefuseADeviceAsAnInputFile|ToolsNameTheInputWhenMemoryRunsOut'

# sanitizer_value TEXT: TEXT as the value of a sanitizer option. The options
# are split at white space and colons, so a path is quoted; a path with both
# kinds of quote cannot be written there.
sanitizer_value() {
  case $1 in
    *\'*\"* | *\"*\'*) echo "a sanitizer option cannot hold a path with both kinds of quote: $1" >&2; return 1 ;;
    *\'*) printf '"%s"' "$1" ;;
    *) printf "'%s'" "$1" ;;
  esac
}

tsan_tree="$repo_root/build/tsan/a path with spaces/$(printf 'x%.0s' {1..180})"

stage_tsan() {
  local dir=$tsan_tree
  configure "$dir" -DCMAKE_BUILD_TYPE=Tsan -DTAMARISK_TESTS=ON -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build "$dir" -j"$jobs"
  # Reports go to files as well: a program run by a test may have its
  # standard error discarded, and its race must still fail the stage.
  local reports=$dir/tsan-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  # The suppressions are read from the tree's own copy, so that both paths
  # of the options lie under the long path with spaces.
  cp "$repo_root/tests/tsan.supp" "$dir/tsan.supp"
  local supp log status=0
  supp=$(sanitizer_value "$dir/tsan.supp")
  log=$(sanitizer_value "$reports/report")
  # allocator_may_return_null: a request too large is refused as in the
  # other builds, and the program reports it, instead of ending the process.
  TSAN_OPTIONS="halt_on_error=1:exitcode=86:allocator_may_return_null=1:suppressions=$supp:log_path=$log" \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 -E "$tsan_excluded" || status=1
  if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "ThreadSanitizer reports above (in $reports)" >&2
    status=1
  fi
  return $status
}

stage_hosts() {
  local dir=$repo_root/build/release
  configure "$dir" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=ON
  cmake --build "$dir" -j"$jobs" --target tamarisk-mpi tamarisk-eval
  if [ ! -x "$dir/tamarisk-mpi" ]; then
    echo "hosts: skipped: tamarisk-mpi is not built here (MPI or xxHash missing)"
    return 0
  fi
  bash "$repo_root/tests/mpi/hosts.sh" "$dir"
}

# The wheel of the release tree (built there if the release stage did not
# run), installed offline into a fresh virtual environment that sees the
# system's numpy and pytest; the suite runs from outside the source tree
# against the installed package and its programs.
stage_wheel() {
  local dir=$repo_root/build/release out=$repo_root/build/wheel-test
  configure "$dir" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=ON
  cmake --build "$dir" -j"$jobs"
  rm -rf "$out"
  mkdir -p "$out"
  TAMARISK_BUILD_DIR=$dir /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps --no-index -q \
    -w "$out/dist" "$repo_root"
  unzip -l "$out"/dist/tamarisk-*.whl | grep -v '/wordsim/'
  /usr/bin/python3 -m venv --system-site-packages "$out/venv"
  "$out/venv/bin/pip" install --no-index --no-deps -q "$out"/dist/tamarisk-*.whl
  (cd "$out" && env -u PYTHONPATH PATH="$out/venv/bin:$PATH" TAMARISK_INSTALLED=1 TAMARISK_SOURCE_DIR="$repo_root" \
    PYTHONDONTWRITEBYTECODE=1 "$out/venv/bin/python" -m pytest -q -p no:cacheprovider "$repo_root/python/tests")
}

stage_fuzz() {
  bash "$repo_root/scripts/fuzz.sh" --smoke "${FUZZ_SECONDS:-20}"
}

# processor_seconds: sets `processor` to the processor time (user + system,
# whole seconds) of every process this script has waited for so far.
# `times` must run in this shell: in a subshell it counts that subshell's
# children only.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
processor_seconds() {
  times >"$times_file"
  processor=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
    "$times_file")
}

for s in "${stages[@]}"; do
  t0=$SECONDS
  processor_seconds
  c0=$processor
  echo "== stage $s"
  case $s in
    release) stage_gcc Release release ;;
    wheel) stage_wheel ;;
    sanitize) stage_gcc Sanitize sanitize ;;
    tsan) stage_tsan ;;
    hosts) stage_hosts ;;
    fuzz) stage_fuzz ;;
  esac
  processor_seconds
  c1=$processor
  timings+=("$s $((SECONDS - t0)) s, processor $((c1 - c0)) s")
  echo "== stage $s passed in $((SECONDS - t0)) s (processor time $((c1 - c0)) s)"
done
echo "All stages passed in $SECONDS s:"
printf '  %s\n' "${timings[@]}"
