#!/usr/bin/env bash
# Training speed and memory: runs `tamarisk -train C -output V -threads T`
# with the default settings (CBOW, size 100, window 5, negative 5, 5 passes,
# sample 1e-3, min-count 5) on a synthetic Zipf-like corpus, for each T, and
# the Debian `fasttext` program on the same corpus with matching settings:
#
#   fasttext cbow -input C -output F -minn 0 -maxn 0 -dim 100 -ws 5 -neg 5
#            -epoch 5 -minCount 5 -t 1e-3 -lr 0.05 -thread T
#
#   bash bench/train.sh
#
# Reported per run: wall time and peak resident memory (from /usr/bin/time -v).
# For tamarisk also the time of the training stage alone, taken as the wall
# time minus that of the same run with -threads 0 (vocabulary, set-up and
# output but no training), and from it words per second =
# train_words * iter / training-stage seconds, train_words being the
# "Words in train file" figure. The program's own progress figure is thousands
# of words per second of processor time of the whole process, so it is shown
# as well but is not comparable with the wall-clock rate.
#
# Environment: TOKENS (default 10000000), VOCAB (100000), SEED (1),
# THREADS (default "1 <cores>"), FASTTEXT (1; 0 skips it), WORK (directory
# for the corpus and the results, default /tmp/tamarisk-bench; the corpus is
# kept and reused by later runs with the same parameters).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-10000000}
vocab_words=${VOCAB:-100000}
seed=${SEED:-1}
threads_list=${THREADS:-"1 $jobs"}
with_fasttext=${FASTTEXT:-1}
work=${WORK:-/tmp/tamarisk-bench}
iter=5

need_packages time
[ "$with_fasttext" = 1 ] && need_packages fasttext
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
# Read once so that every run finds the corpus in the page cache.
cat "$corpus" >/dev/null

source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"

echo "Corpus: $corpus, $(stat -c %s "$corpus") bytes, $tokens tokens over $vocab_words words"
echo "Machine: $jobs cores; $(uname -m); $(lscpu 2>/dev/null | awk -F': +' '/Model name/ {print $2; exit}')"
echo

measure "$work/t0.log" "$build/tamarisk" -train "$corpus" -output "$work/v0.txt" -threads 0
base=$wall
train_words=$(awk -F': ' '/Words in train file/ {print $2}' "$work/t0.log")
echo "tamarisk -threads 0 (vocabulary, set-up and output only): ${base} s, peak ${peak_mb} MB"
echo "train_words $train_words, iter $iter: $((train_words * iter)) words trained per run"
echo

printf "%-22s %8s %9s %14s %18s %9s\n" run "wall s" "train s" "words/s" "progress k/cpu-s" "peak MB"
declare -A tamarisk_wall tamarisk_peak
for t in $threads_list; do
  measure "$work/t$t.log" "$build/tamarisk" -train "$corpus" -output "$work/v$t.txt" -threads "$t"
  tamarisk_wall[$t]=$wall
  tamarisk_peak[$t]=$peak_mb
  # The last progress report: "...Words/thread/sec: 123.45k  ".
  progress=$(tr '\r' '\n' <"$work/t$t.log" | awk '/Words\/thread\/sec/ {v = $NF} END {sub("k", "", v); print v}')
  awk -v l="tamarisk -threads $t" -v w="$wall" -v b="$base" -v n="$((train_words * iter))" -v p="$progress" \
    -v m="$peak_mb" 'BEGIN { s = w - b; printf "%-22s %8.2f %9.2f %14.0f %18s %9d\n", l, w, s, n / s, p, m }'
done

if [ "$with_fasttext" = 1 ]; then
  for t in $threads_list; do
    measure "$work/ft$t.log" fasttext cbow -input "$corpus" -output "$work/ft" -minn 0 -maxn 0 -dim 100 -ws 5 \
      -neg 5 -epoch 5 -minCount 5 -t 1e-3 -lr 0.05 -thread "$t"
    awk -v l="fasttext -thread $t" -v w="$wall" -v m="$peak_mb" \
      'BEGIN { printf "%-22s %8.2f %9s %14s %18s %9d\n", l, w, "-", "-", "-", m }'
    awk -v t="$t" -v a="${tamarisk_wall[$t]}" -v b="$wall" -v c="${tamarisk_peak[$t]}" -v d="$peak_mb" \
      'BEGIN { printf "  %d thread(s): wall tamarisk / fasttext %.2f, peak memory tamarisk / fasttext %.2f\n", t, a / b, c / d }'
  done
fi
