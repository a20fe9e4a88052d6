#!/usr/bin/env bash
# The knowledge objectives under a realistic lexicon: CBOW with synonym,
# antonym and triplet files whose per-word entry counts follow WordNet's
# skew, against the same run without them, on one thread and on all cores.
#
#   bash bench/lexicon.sh
#
# The knowledge files come from bench/knowgen: WordNet's lemmas ranked by
# how often their senses occur in its tagged texts stand for the corpus
# words of the same frequency rank, so frequent words carry hundreds of
# triplets as in a real lexicon. The SKIP most frequent words (default 400)
# stand for a real corpus's function words and get none; with that the load
# is close to what a real WordNet lexicon gives on a real English corpus
# (about 15 relation and 4 synonym steps per kept token). With
# CORPUS=<file> LEXICON=wordnet the files come from tamarisk-lexicon over
# that corpus's vocabulary instead (a real corpus, the real lexicon).
#
# Reported: relation, synonym and antonym steps per kept token (from the
# vocabulary counts and the subsampling rule: every kept word runs its
# lists), wall time of each run and of its training stage (wall time minus
# that of the same run with -threads 0), CBOW steps per second per thread of
# the plain run, steps per second per thread of the knowledge run (all its
# steps, and the knowledge steps alone over the extra time) and their ratio
# to the plain rate. With BASELINE=<previous build's tamarisk> every run is
# repeated with it, side by side, and the ratios old / new are printed.
#
# Environment: TOKENS (10000000), VOCAB (100000), SEED (1), ITER (1),
# THREADS ("1 <cores>"), SKIP (400), REPEAT (best of, 1), WORDNET
# (/usr/share/wordnet), WORK (/tmp/tamarisk-bench), CORPUS, LEXICON,
# BASELINE.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

tokens=${TOKENS:-10000000}
vocab_words=${VOCAB:-100000}
seed=${SEED:-1}
iter=${ITER:-1}
threads_list=${THREADS:-"1 $jobs"}
skip=${SKIP:-400}
repeat=${REPEAT:-1}
wordnet=${WORDNET:-/usr/share/wordnet}
work=${WORK:-/tmp/tamarisk-bench}
baseline=${BASELINE:-}

need_packages time wordnet-base
if [ -n "${CORPUS:-}" ]; then
  build="$repo_root/build-bench"
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF -DTAMARISK_BENCH=ON >/dev/null
  corpus=$CORPUS
  mkdir -p "$work"
else
  source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"
fi
cmake --build "$build" -j"$jobs" --target tamarisk knowgen tamarisk-lexicon >/dev/null
bin="$build/tamarisk"
cat "$corpus" >/dev/null

know="$work/lexicon"
mkdir -p "$know"
"$bin" -train "$corpus" -save-vocab "$know/vocab.txt" -debug 0 >/dev/null
if [ "${LEXICON:-}" = wordnet ]; then
  "$build/tamarisk-lexicon" -wordnet "$wordnet" -vocab "$know/vocab.txt" \
    -synonym "$know/syn.txt" -antonym "$know/ant.txt" -triplet "$know/tri.txt"
else
  "$build/bench/knowgen" "$wordnet" "$know/vocab.txt" "$know" "$skip"
fi
knowledge=(-synonym "$know/syn.txt" -antonym "$know/ant.txt" -triplet "$know/tri.txt")

# Steps per kept token, kept tokens per pass.
read -r rel_per syn_per ant_per kept < <(awk -v s=1e-3 '
  FILENAME == ARGV[1] { if (FNR > 1) { cnt[$1] = $2 } total += $2; next }
  FILENAME == ARGV[2] { syn[$1]++; next }
  FILENAME == ARGV[3] { ant[$1]++; next }
  { tri[$3]++ }
  END {
    st = s * total
    for (w in cnt) {
      n = cnt[w]; k = (sqrt(n / st) + 1) * st / n; if (k > 1) k = 1
      kept += n * k; ks += n * k * syn[w]; ka += n * k * ant[w]; kt += n * k * tri[w]
    }
    printf "%.3f %.3f %.3f %.0f\n", kt / kept, ks / kept, ka / kept, kept
  }' "$know/vocab.txt" "$know/syn.txt" "$know/ant.txt" "$know/tri.txt")

echo "Corpus: $corpus, $(stat -c %s "$corpus") bytes; $(wc -l <"$know/vocab.txt") vocabulary words"
echo "Lexicon: $(wc -l <"$know/syn.txt") synonym, $(wc -l <"$know/ant.txt") antonym, $(wc -l <"$know/tri.txt") triplet lines"
echo "Per kept token: $rel_per relation, $syn_per synonym, $ant_per antonym steps; $kept kept tokens per pass; -iter $iter"
echo

# best_wall BIN ARGS...: the best wall seconds of $repeat runs.
best_wall() {
  local b=$1 best="" t
  shift
  for _ in $(seq "$repeat"); do
    t=$( { /usr/bin/time -f "%e" "$b" -train "$corpus" -output "$work/lexicon.vec" -debug 0 -iter "$iter" "$@" \
      >/dev/null; } 2>&1 | tail -1)
    best=$(awk -v a="$t" -v b="${best:-1e30}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$best"
}

builds=(new)
[ -n "$baseline" ] && builds=(new old)
declare -A setup_plain setup_know
for which in "${builds[@]}"; do
  b=$bin
  [ "$which" = old ] && b=$baseline
  setup_plain[$which]=$(best_wall "$b" -threads 0)
  setup_know[$which]=$(best_wall "$b" -threads 0 "${knowledge[@]}")
done

printf "%-5s %-4s %9s %9s %9s %9s %13s %13s %13s %8s\n" build T "plain s" "train s" "know s" "train s" \
  "CBOW st/s/T" "all st/s/T" "know st/s/T" "know/CBOW"
declare -A result
for t in $threads_list; do
  for which in "${builds[@]}"; do
    b=$bin
    [ "$which" = old ] && b=$baseline
    plain=$(best_wall "$b" -threads "$t")
    with=$(best_wall "$b" -threads "$t" "${knowledge[@]}")
    result[$which,$t]="$plain $with"
    awk -v w="$which" -v t="$t" -v p="$plain" -v k="$with" -v sp="${setup_plain[$which]}" \
      -v sk="${setup_know[$which]}" -v kept="$kept" -v it="$iter" -v r="$rel_per" -v s="$syn_per" -v a="$ant_per" '
      BEGIN {
        tp = p - sp; tk = k - sk; cbow = kept * it; extra = cbow * (r + s + a)
        c = cbow / tp / t; all = (cbow + extra) / tk / t; kn = tk > tp ? extra / (tk - tp) / t : 0
        printf "%-5s %-4d %9.2f %9.2f %9.2f %9.2f %13.0f %13.0f %13.0f %8.2f\n", w, t, p, tp, k, tk, c, all, kn, kn / c
      }'
  done
done
if [ -n "$baseline" ]; then
  echo
  for t in $threads_list; do
    read -r np nk <<<"${result[new,$t]}"
    read -r op ok <<<"${result[old,$t]}"
    awk -v t="$t" -v np="$np" -v nk="$nk" -v op="$op" -v ok="$ok" 'BEGIN {
      printf "-threads %-3d old / new wall: plain %.2f, with knowledge %.2f; knowledge run / plain run: old %.1f, new %.1f\n",
        t, op / np, ok / nk, ok / op, nk / np }'
  done
fi
