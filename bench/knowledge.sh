#!/bin/sh
# Cost of the synonym, antonym and relation objectives: training wall time
# with all three knowledge files against the same run without them, on one
# thread and on all cores.
#
#   bench/knowledge.sh [build dir] [tokens] [vocabulary] [iter]
#                      (defaults: build, 10000000, 100000, 5)
#
# The corpus comes from the build's zipfgen (GEN=<command> to use another
# generator taking the same arguments: TOKENS VOCAB SEED [WORDS_PER_LINE]).
# The knowledge files are drawn from the vocabulary the corpus really has:
# a tenth of its words (every tenth by rank, so all frequencies take part)
# each get two synonyms, another tenth two antonyms, another tenth two
# triplets as tail word, over eight relation names.
#
# Every other setting is the trainer's default. A run with -threads 0 gives
# the cost of everything but training (vocabulary, tables, output files);
# "training" below is the run's wall time minus that. Each figure is the
# best of REPEAT runs (default 2).
set -eu

build=$(cd "${1:-build}" && pwd)
tokens=${2:-10000000}
words=${3:-100000}
iter=${4:-5}
bin="$build/tamarisk"
gen=${GEN:-"$build/bench/zipfgen"}
cores=$(nproc)
work=$(mktemp -d /tmp/tamarisk-knowledge-XXXXXX)
trap 'rm -rf "$work"' EXIT

$gen "$tokens" "$words" 1 > "$work/corpus.txt"
cd "$work"
[ -s corpus.txt ] || { echo "the generator wrote no corpus: $gen" >&2; exit 1; }
"$bin" -train corpus.txt -min-count 1 -save-vocab vocab.txt -debug 0 > /dev/null
awk 'NR > 1 { print $1 }' vocab.txt > words.txt  # without the sentence end
n=$(wc -l < words.txt)
echo "corpus: $(wc -c < corpus.txt) bytes, $tokens tokens, $n distinct words"

awk -v seed=7 '
  { w[NR] = $1 }
  END {
    srand(seed)
    split("is_a part_of has made_of used_for located_in causes opposite_of", rel, " ")
    for (i = 1; i <= NR; i++) {
      r = i % 10
      if (r != 1 && r != 4 && r != 7) continue
      for (k = 0; k < 2; k++) {
        j = int(rand() * NR) + 1
        if (r == 1) print w[i], w[j] > "syn.txt"
        if (r == 4) print w[i], w[j] > "ant.txt"
        if (r == 7) print w[j], rel[int(rand() * 8) + 1], w[i] > "tri.txt"
      }
    }
  }' words.txt
echo "knowledge: $(wc -l < syn.txt) synonym, $(wc -l < ant.txt) antonym, $(wc -l < tri.txt) triplet lines"

now() { date +%s.%N; }
repeat=${REPEAT:-2}

# Wall seconds of a run: the best of $repeat runs.
run() {
  best=""
  i=0
  while [ "$i" -lt "$repeat" ]; do
    t0=$(now)
    "$bin" -train corpus.txt -output vec.txt -min-count 1 -iter "$iter" -debug 1 "$@" > out.txt
    t1=$(now)
    best=$(echo "$t0 $t1 ${best:-1e30}" | awk '{ t = $2 - $1; printf "%.2f", t < $3 ? t : $3 }')
    i=$((i + 1))
  done
  echo "$best"
}

knowledge="-synonym syn.txt -antonym ant.txt -triplet tri.txt"
run -threads 0 > /dev/null  # warm the page cache
setup_plain=$(run -threads 0)
setup_know=$(run -threads 0 $knowledge)
grep -E 'file total line' out.txt | sed 's/^/  /'
echo "set-up and output only (-threads 0): ${setup_plain} s without, ${setup_know} s with the files"

for threads in 1 "$cores"; do
  plain=$(run -threads "$threads")
  know=$(run -threads "$threads" $knowledge)
  echo "$threads $plain $know $setup_plain $setup_know" | awk '{
    tp = $2 - $4; tk = $3 - $5
    printf "-threads %-3d wall %8.2f s without, %8.2f s with (ratio %.3f); training %8.2f s vs %8.2f s (ratio %.3f)\n",
      $1, $2, $3, $3 / $2, tp, tk, tk / tp }'
done
