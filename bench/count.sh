#!/usr/bin/env bash
# Speed of the vocabulary stage: counts a synthetic corpus with
# `tamarisk -train C -save-vocab V -min-count 5` (no -output, so nothing but
# the vocabulary is built) and compares it with `wc -w` on the same file.
# Each command runs twice and the second run is reported, so both read the
# corpus from the page cache.
#
#   bash bench/count.sh
#
# Environment: TOKENS (default 100000000), VOCAB (100000), SEED (1),
# WORK (directory for the corpus, default /tmp/tamarisk-bench; the corpus is
# kept there and reused by later runs with the same parameters).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-100000000}
vocab_words=${VOCAB:-100000}
seed=${SEED:-1}
work=${WORK:-/tmp/tamarisk-bench}
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
bytes=$(stat -c %s "$corpus")

# seconds COMMAND...: wall-clock seconds of one run, output discarded.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# report LABEL COMMAND...: runs the command twice and prints the time and
# speed of the second run; the seconds are left in $last.
report() {
  local label=$1
  shift
  seconds "$@" >/dev/null
  last=$(seconds "$@")
  awk -v l="$label" -v s="$last" -v b="$bytes" 'BEGIN { printf "%-10s %8.2f s  %8.1f MB/s\n", l, s, b / 1e6 / s }'
}

echo "Corpus: $corpus, $bytes bytes, $tokens tokens over $vocab_words words"
echo "Locale of wc: ${LC_ALL:-${LC_CTYPE:-${LANG:-POSIX}}}"
report tamarisk "$build/tamarisk" -train "$corpus" -save-vocab "$corpus.vocab" -min-count 5
t_count=$last
report "wc -w" wc -w "$corpus"
t_wc=$last
awk -v a="$t_count" -v b="$t_wc" 'BEGIN { printf "ratio tamarisk / wc -w: %.2f\n", a / b }'
echo "Vocabulary: $(wc -l <"$corpus.vocab") words kept (min-count 5)"
