#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, coverage + AddressSanitizer +
# UndefinedBehaviorSanitizer) in build/fuzz and runs them.
#
#   bash scripts/fuzz.sh [seconds] [target...]   # default 600 s, every target
#   bash scripts/fuzz.sh --smoke [seconds]       # what the test command runs
#
# A long run gives each target its time in turn (FUZZ_FORK=N runs N
# processes per target) and keeps what it learns in build/fuzz/corpus/; the
# smoke run starts every target at once from the seeds in fuzz/corpus/ only.
# An input that makes a target fail is saved in build/fuzz/artifacts/
# (replay it with build/fuzz/fuzz/fuzz_<target> FILE); the script then
# exits 1. Executions per target are printed at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
seconds=${1:-$([ $smoke = 1 ] && echo 20 || echo 600)}
[ $# -gt 0 ] && shift
all_targets=(count vocab synonym antonym triplet options vecfile shared model prepare)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

need_packages cmake make libeigen3-dev clang-14 libclang-rt-14-dev libutf8proc-dev zlib1g-dev liblzma-dev libzstd-dev libbz2-dev libxxhash-dev

build=$repo_root/build/fuzz
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMARISK_FUZZ=ON -DTAMARISK_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets

# The dictionary of a target: the shared boundary values and its own tokens.
dictionary_of() {
  case $1 in
    synonym | antonym | triplet) echo knowledge ;;
    *) echo "$1" ;;
  esac
}

logs=$build/logs
artifacts=$build/artifacts
mkdir -p "$logs" "$artifacts"

# run_target NAME: one fuzzing session of NAME; its log in $logs/NAME.log.
run_target() {
  local t=$1 corpus
  cat "$repo_root/fuzz/dict/common.dict" "$repo_root/fuzz/dict/$(dictionary_of "$t").dict" >"$build/$t.dict"
  if [ $smoke = 1 ]; then
    corpus=$(mktemp -d)
  else
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
  fi
  local extra=()
  [ -n "${FUZZ_FORK:-}" ] && [ $smoke = 0 ] && extra=(-fork="$FUZZ_FORK")
  # -close_fd_mask=2: the targets' warnings on standard error would drown
  # the fuzzer's own lines; a failed check still reports.
  local status=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=4096 \
    -close_fd_mask=2 -print_final_stats=1 -dict="$build/$t.dict" -artifact_prefix="$artifacts/$t-" \
    ${extra[@]+"${extra[@]}"} "$corpus" "$repo_root/fuzz/corpus/$t" >"$logs/$t.log" 2>&1 || status=$?
  [ $smoke = 1 ] && rm -rf "$corpus"
  return $status
}

failed=()
if [ $smoke = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || failed+=("${targets[$i]}")
  done
else
  for t in "${targets[@]}"; do
    echo "== fuzz_$t for $seconds s"
    run_target "$t" || failed+=("$t")
  done
fi

for t in "${targets[@]}"; do
  runs=$(grep -ho 'stat::number_of_executed_units: [0-9]*' "$logs/$t.log" | awk '{s += $2} END {print s + 0}')
  # A forked run prints no final statistics; its status lines count all.
  [ "$runs" = 0 ] && runs=$(grep -o '^#[0-9]*' "$logs/$t.log" | tail -n 1 | tr -d '#')
  printf '  fuzz_%-8s %12s executions\n' "$t" "$runs"
done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "== fuzz_$t failed; the end of $logs/$t.log:" >&2
    tail -n 40 "$logs/$t.log" >&2
  done
  exit 1
fi
