#!/usr/bin/env bash
# Ranks against threads on one machine: runs `tamarisk -threads T` and
# `mpirun -np R tamarisk-mpi -threads T/R` with the default settings (CBOW,
# size 100, window 5, negative 5, 5 passes, sample 1e-3, min-count 5) on a
# synthetic Zipf-like corpus, for each split R x T/R:
#
#   bash bench/mpi.sh
#   TOKENS=100000000 VOCAB=1000000 SPLITS="1x12 2x6 4x3" bash bench/mpi.sh
#
# Reported per run: wall time and peak resident memory of the whole run
# (/usr/bin/time -v; for mpirun the largest rank), and for tamarisk-mpi its
# own summary on standard error: the training stage's wall time (workers
# started to replicas equal), the number of averagings and the seconds spent
# averaging (while the workers train on), waiting for slower ranks and in
# the final averaging, and each rank's peak memory. Words per second =
# train_words * iter / training seconds. For tamarisk the training stage is
# its wall time minus that of the same run with -threads 0.
#
# Environment: TOKENS (default 10000000), VOCAB (100000), SEED (1), SPLITS
# (default "1x12 2x6 4x3 12x1"), SYNC (-sync-words, default the program's),
# REPEAT (runs per split, default 1), WORK (directory for the corpus and the
# results, default /tmp/tamarisk-bench; a corpus already there is reused),
# EXTRA (more options for every run), OTHER (another tamarisk-mpi binary,
# e.g. an older build, run after this one for every split, side by side).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-10000000}
vocab_words=${VOCAB:-100000}
seed=${SEED:-1}
splits=${SPLITS:-"1x12 2x6 4x3 12x1"}
repeat=${REPEAT:-1}
work=${WORK:-/tmp/tamarisk-bench}
extra=${EXTRA:-}
iter=5

need_packages time openmpi-bin libopenmpi-dev
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
cmake --build "$build" -j"$jobs" --target tamarisk-mpi >/dev/null
out="$work/mpi-$$"
mkdir -p "$out"
cat "$corpus" >/dev/null

mpirun_cmd=(mpirun --oversubscribe --bind-to none --mca btl self,vader)
[ "$(id -u)" -eq 0 ] && mpirun_cmd+=(--allow-run-as-root)
sync_opt=()
[ -n "${SYNC:-}" ] && sync_opt=(-sync-words "$SYNC")

source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

echo "Corpus: $corpus, $(stat -L -c %s "$corpus") bytes"
echo "Machine: $jobs cores, $(free -g | awk '/Mem:/ {print $2 " GB, " $7 " GB available"}'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

measure "$out/t0.log" "$build/tamarisk" -train "$corpus" -output "$out/v.txt" -threads 0 $extra
base=$wall
train_words=$(awk -F': ' '/Words in train file/ {print $2}' "$out/t0.log")
words=$((train_words * iter))
echo "tamarisk -threads 0: ${base} s; $words words trained per run"
echo

printf "%-24s %7s %7s %8s %12s %10s %7s %9s %8s %8s  %s\n" run "wall s" "vocab s" "train s" "words/s" "peak MB" \
  rounds "avg s" "wait s" "final s" "peak MB per rank"
for split in $splits; do
  ranks=${split%x*}
  threads=${split#*x}
  for ((n = 1; n <= repeat; n++)); do
    if [ "$ranks" = 1 ]; then
      measure "$out/s$split.log" "$build/tamarisk" -train "$corpus" -output "$out/v.txt" -threads "$threads" $extra
      awk -v l="tamarisk 1x$threads" -v w="$wall" -v b="$base" -v n="$words" -v m="$peak_mb" \
        'BEGIN { s = w - b; printf "%-24s %7.1f %7s %8.1f %12.0f %10d %7s %9s %8s %8s\n", l, w, "-", s, n / s, m, "-", "-",
                 "-", "-" }'
    fi
    for bin in "$build/tamarisk-mpi" ${OTHER:-}; do
      label="tamarisk-mpi ${ranks}x$threads"
      [ "$bin" = "$build/tamarisk-mpi" ] || label="other ${ranks}x$threads"
      measure "$out/m$split.log" "${mpirun_cmd[@]}" -np "$ranks" "$bin" -train "$corpus" \
        -output "$out/v.txt" -threads "$threads" "${sync_opt[@]}" $extra
      # "tamarisk-mpi: R ranks x T threads: training S s; N averagings every W words: A s averaging, B s
      #  waiting for other ranks, C s final averaging; peak memory per rank (MB): P..."
      awk -v l="$label" -v w="$wall" -v n="$words" -v m="$peak_mb" '
        /^tamarisk-mpi:/ {
          for (i = 1; i <= NF; i++) {
            if ($i == "vocabulary") vocab = $(i + 1)
            if ($i == "training") train = $(i + 1)
            if ($i == "averagings") rounds = $(i - 1)
            if ($i == "averaging," ) avg = $(i - 2)
            if ($i == "waiting") wait = $(i - 2)
            if ($i == "final") fin = $(i - 2)
            if ($i == "(MB):") { peaks = ""; for (j = i + 1; j <= NF; j++) peaks = peaks " " $j }
          }
          printf "%-24s %7.1f %7.1f %8.1f %12.0f %10d %7d %9.2f %8.2f %8.2f %s\n", l, w, vocab, train, n / train, m,
                 rounds, avg, wait, fin, peaks
        }' "$out/m$split.log.err"
    done
  done
done
rm -rf "$out"
