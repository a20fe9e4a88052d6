#!/usr/bin/env bash
# Trains tamarisk on the bundled corpus (the King James Bible, data/kjv.txt)
# twice, without and with WordNet knowledge, refines the first run's vectors
# with the same knowledge, and shows what the knowledge changed: the
# evaluation tables and the nearest neighbours of a few words from the three
# side by side (one tamarisk-eval of the three files).
#
#   bash scripts/demo.sh              the default probe words
#   bash scripts/demo.sh WORD ...     neighbours of these words instead
#
# Builds into build/demo and writes under out/ (repository root):
#   kjv.vec, kjv.vec.theta, kjv.vocab     the run without knowledge
#   kjv.synonyms, kjv.antonyms, kjv.triplets, and *.heldout
#                                         the WordNet lexicon for kjv.vocab
#   kjv.analogies                         WordNet analogy questions for it
#   kjv-lex.vec, kjv-lex.vec.theta, relation.vec, relation2id
#                                         the run with knowledge
#   kjv-refined.vec                       kjv.vec refined with the lexicon
#   kjv.svg, kjv-lex.svg, kjv-refined.svg a picture of each run
#   kjv-explore.html                      the plain run against the refined one,
#                                         to open in a browser
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_tools
need_packages wordnet-base

build="$repo_root/build/demo"
out="$repo_root/out"
corpus="$repo_root/data/kjv.txt"
wordnet=/usr/share/wordnet
# Both runs share these settings, so the knowledge is the only difference.
# One thread makes every run byte-identical: a difference between the two
# columns below is then the knowledge's doing, not the noise of lock-free
# updates from several threads (which moves the word-similarity figures of
# this corpus by a few hundredths from run to run). Both runs together take
# about 12 s.
train_options=(-size 100 -window 5 -iter 5 -min-count 5 -threads 1)
# The trainer's default knowledge rates. Of the variants tried, ten times the
# antonym rate at weight 0.5 (-alpha-ant 0.01 -belta-ant 0.5) separated the
# held-out antonyms no better in a one-thread run and cost about 0.015 of
# the MEN correlation.
knowledge_options=()
# A fifth of the synonym and antonym pairs is kept out of training, so that
# the comparison measures what the knowledge taught about unseen pairs.
holdout=0.2

echo "== Building tamarisk (Release) in $build"
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
# Every program, not only those the demo runs: the tree is then complete for
# cmake --install.
cmake --build "$build" -j"$jobs" >/dev/null
mkdir -p "$out"

# The runs to compare: a name and a vector file each. A later stage that
# makes vectors of its own appends to both lists.
run_names=()
run_vectors=()

echo "== Training without knowledge on data/kjv.txt ($(wc -l <"$corpus") verses)"
t0=$SECONDS
"$build/tamarisk" -train "$corpus" -output "$out/kjv.vec" -save-vocab "$out/kjv.vocab" "${train_options[@]}"
echo
echo "== Trained in $((SECONDS - t0)) s; vectors in out/kjv.vec"
run_names+=("without knowledge")
run_vectors+=("$out/kjv.vec")

echo "== WordNet lexicon for the $(wc -l <"$out/kjv.vocab") words of out/kjv.vocab ($holdout of the pairs held out)"
"$build/tamarisk-lexicon" -wordnet "$wordnet" -vocab "$out/kjv.vocab" \
  -synonym "$out/kjv.synonyms" -antonym "$out/kjv.antonyms" -triplet "$out/kjv.triplets" \
  -holdout "$holdout" -seed 1 -analogies "$out/kjv.analogies"

echo "== Training with the synonyms, antonyms and triplets"
t0=$SECONDS
# The relation files are written to the working directory: keep them in out/.
(cd "$out" && "$build/tamarisk" -train "$corpus" -output kjv-lex.vec "${train_options[@]}" ${knowledge_options[@]+"${knowledge_options[@]}"} \
  -synonym kjv.synonyms -antonym kjv.antonyms -triplet kjv.triplets)
echo
echo "== Trained in $((SECONDS - t0)) s; vectors in out/kjv-lex.vec"
run_names+=("with knowledge")
run_vectors+=("$out/kjv-lex.vec")

# Refinement after training: the plain run's vectors with the same lexicon,
# synonym pairs pulled together and antonym pairs pushed apart, every word in
# no pair left where it was. -l2 1 is the setting bench/knowledge-recipe.sh
# chose on held-out pairs of a larger corpus.
echo "== Refining out/kjv.vec with the synonyms and antonyms (attract-repel)"
t0=$SECONDS
"$build/tamarisk-refine" -vectors "$out/kjv.vec" -synonym "$out/kjv.synonyms" -antonym "$out/kjv.antonyms" \
  -output "$out/kjv-refined.vec" -l2 1
echo "== Refined in $((SECONDS - t0)) s; vectors in out/kjv-refined.vec"
run_names+=("refined")
run_vectors+=("$out/kjv-refined.vec")

# Drawn in the pictures: antonym pairs and synonym pairs of the lexicon
# among common words of the corpus, the same words for every run.
plot_words="good evil day night father mother son daughter man woman peace war old young
come go give take dwell live earth world might power deliver save say tell"

if [ $# -gt 0 ]; then
  probes=("$@")
else
  probes=(god king water father gold sword night city good light)
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One evaluation of all the runs, printed side by side: the word similarity
# and held-out tables, then the nearest neighbours of every probe word.
echo "== Evaluation of the runs"
for i in "${!run_vectors[@]}"; do echo "   ${run_vectors[$i]#"$out/"}: ${run_names[$i]}"; done
echo "   word similarity: Spearman's rho of cosine similarity against the human scores of data/wordsim,"
echo "   on the pairs whose words are both in the vocabulary; held-out lexicon: mean cosine of the"
echo "   synonym and antonym pairs kept out of training and of random pairs, and the share of those"
echo "   synonym pairs above the median of those antonym pairs; analogies: the share of the WordNet"
echo "   questions answered right; nearest neighbours by cosine similarity"
eval_args=()
for v in "${run_vectors[@]}"; do eval_args+=(-vectors "$v"); done
if ! "$build/tamarisk-eval" "${eval_args[@]}" -similarity bundled \
  -heldout-synonym "$out/kjv.synonyms.heldout" -heldout-antonym "$out/kjv.antonyms.heldout" \
  -analogy "$out/kjv.analogies" -neighbours "${probes[*]}" 2>"$tmp/eval.err"; then
  cat "$tmp/eval.err" >&2
  exit 1
fi

# One picture per run: a projection of the same words with the lexicon's
# synonym and antonym pairs (trained and held out) drawn between them.
echo "== Pictures"
cat "$out/kjv.synonyms" "$out/kjv.synonyms.heldout" >"$tmp/synonyms"
cat "$out/kjv.antonyms" "$out/kjv.antonyms.heldout" >"$tmp/antonyms"
for i in "${!run_vectors[@]}"; do
  svg="${run_vectors[$i]%.vec}.svg"
  "$build/tamarisk-plot" -vectors "${run_vectors[$i]}" -output "$svg" -words "$plot_words" \
    -synonym "$tmp/synonyms" -antonym "$tmp/antonyms" -title "KJV, ${run_names[$i]}"
  echo "${run_names[$i]}: ${svg#"$repo_root/"}"
done

# The explorer: the plain run against the refined one on one page, every
# word searchable, the most frequent on a UMAP map, the lexicon's pairs as
# lines; the toggle moves each word from its plain place to its refined one.
echo "== Explorer"
"$build/tamarisk-explore" -vectors "$out/kjv.vec" -compare "$out/kjv-refined.vec" \
  -synonym "$out/kjv.synonyms" -antonym "$out/kjv.antonyms" -projection umap \
  -title "KJV: plain against refined" -output "$out/kjv-explore.html"
echo "plain against refined: ${out#"$repo_root/"}/kjv-explore.html"
echo "   open it in a browser (it needs no network): xdg-open out/kjv-explore.html, or file://$out/kjv-explore.html"
