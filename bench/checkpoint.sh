#!/usr/bin/env bash
# Model files: how fast one is written, and what -checkpoint 1 costs.
#
#   bash bench/checkpoint.sh
#
# 1. Write speed: a model of 1,000,000 words at -size 300 (input vectors and
#    negative-sampling rows, 2.4 GB) from a corpus that names each word twice,
#    with -threads 0 (no training): the run's "Model file ...: N MB in S s"
#    line at -debug 2, against `dd ... conv=fsync` writing as many bytes to
#    the same directory. REPEAT times each, alternately.
# 2. Checkpoint cost: `tamarisk -train C -output V -iter 5 -threads T` on a
#    synthetic Zipf-like corpus, with and without `-checkpoint 1 -save-model
#    M` (a model file after every pass), REPEAT times each, alternately; wall
#    times and the difference of the medians.
#
# Environment: TOKENS (default 100000000), VOCAB (2000000), SEED (1),
# THREADS (default: the cores), REPEAT (3), WORK (default
# /tmp/tamarisk-bench; the corpora are kept and reused).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-100000000}
vocab_words=${VOCAB:-2000000}
seed=${SEED:-1}
threads=${THREADS:-$jobs}
repeat=${REPEAT:-3}
work=${WORK:-/tmp/tamarisk-bench}

need_packages time
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
tamarisk="$build/tamarisk"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1; }

words="$work/million-words.txt"
if [ ! -s "$words" ]; then
  awk 'BEGIN { for (r = 0; r < 2; r++) for (i = 0; i < 1000000; i++) printf "w%d%s", i, (i % 20 == 19) ? "\n" : " " }' >"$words"
fi
echo "== write speed: 1,000,000 words x 300 values, to $work"
for r in $(seq "$repeat"); do
  line=$("$tamarisk" -train "$words" -size 300 -threads 0 -min-count 1 -debug 2 -save-model "$work/m.bin" 2>&1 >/dev/null |
    grep '^Model file')
  echo "tamarisk: ${line#*: }"
  bytes=$(stat -c %s "$work/m.bin")
  rm -f "$work/m.bin"
  dd if=/dev/zero of="$work/dd.bin" bs=16M count=$(((bytes + (16 << 20) - 1) / (16 << 20))) conv=fsync 2>&1 |
    tail -n 1 | sed 's/^/dd: /'
  rm -f "$work/dd.bin"
done

cat "$corpus" >/dev/null
echo "== -checkpoint 1 on 5 passes over $tokens tokens ($vocab_words-word Zipf corpus), $threads threads"
plain=() checked=()
for r in $(seq "$repeat"); do
  plain+=("$(seconds "$tamarisk" -train "$corpus" -output "$work/v.txt" -iter 5 -threads "$threads" -debug 0)")
  checked+=("$(seconds "$tamarisk" -train "$corpus" -output "$work/v.txt" -iter 5 -threads "$threads" -debug 0 \
    -checkpoint 1 -save-model "$work/ck.bin")")
  echo "run $r: plain ${plain[-1]} s, -checkpoint 1 ${checked[-1]} s"
done
ls -l "$work/ck.bin"
a=$(printf '%s\n' "${plain[@]}" | median)
b=$(printf '%s\n' "${checked[@]}" | median)
awk -v a="$a" -v b="$b" 'BEGIN { printf "median: plain %.2f s, -checkpoint 1 %.2f s: %+.1f %%\n", a, b, (b - a) / a * 100 }'
rm -f "$work/v.txt" "$work/v.txt.theta" "$work/ck.bin"
