#!/usr/bin/env bash
# The knowledge recipe, measured: five ways of making vectors from one English
# corpus and one WordNet lexicon, scored on the word-similarity sets and on
# held-out WordNet pairs.
#
#   bash bench/knowledge-recipe.sh [WORKDIR]        (default: work/recipe)
#   SWEEP=1 bash bench/knowledge-recipe.sh          also the settings sweep on the dev pairs
#   LINKS=1 bash bench/knowledge-recipe.sh          also link prediction on held-out triplets
#   LISTED=1 bash bench/knowledge-recipe.sh         also what each objective does to the listed pairs
#
# 1. Corpus: scripts/make-english-corpus.sh (10.5M words of Debian text
#    packages), vocabulary of the words seen 5 times or more.
# 2. Lexicon: tamarisk-lexicon restricted to that vocabulary, with the
#    indirect antonyms of adjective satellites; a fifth of the synonym and of
#    the antonym pairs held out (-holdout 0.2 -seed 1). The held-out pairs are
#    cut in two by line: odd lines are the dev pairs on which settings were
#    chosen, even lines the test pairs that the table reports.
# 3. Vectors (default training settings: CBOW, size 100, window 5, negative
#    5, 5 passes, on THREADS threads, default 8):
#      plain            tamarisk without knowledge
#      plain + AR       tamarisk-refine (attract-repel) on plain
#      knowledge        tamarisk with -synonym and -antonym
#      knowledge + AR   tamarisk-refine on knowledge
#      plain + RF       tamarisk-refine -retrofit 1 on plain (the baseline)
#    Every training is repeated REPEAT times (default 3): with several
#    threads no two runs are the same, and the small sets (MC-30 has 30
#    pairs) move by a few hundredths from run to run. The table gives each
#    figure's median over the repeats; ALL=1 also prints every run.
# 4. Scores: tamarisk-eval on the sets in data/wordsim and on the test pairs.
#
# Settings chosen on the dev pairs of the first repeat (SWEEP=1 prints the
# sweep): the knowledge rates are those with the best dev separation (the
# share of dev synonym pairs above the dev antonym median); the refinement's
# -l2 is the largest of 1e-9 ... 10 that still puts 95 % of the dev synonym
# pairs above the dev antonym median: the least movement that separates them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build_tools
need_packages wordnet-base libeigen3-dev

work=${1:-$repo_root/work/recipe}
mkdir -p "$work"
work=$(cd "$work" && pwd)
build="$repo_root/build/release"
threads=${THREADS:-8}
repeat=${REPEAT:-3}
l2_plain=${L2_PLAIN:-1}
l2_knowledge=${L2_KNOWLEDGE:-3}
knowledge_rates=(${KNOWLEDGE_RATES:--alpha-ant 0.01 -belta-ant 0.5})
wordsim="$repo_root/data/wordsim"

echo "== Building (Release) in $build"
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target tamarisk tamarisk-refine tamarisk-lexicon tamarisk-eval >/dev/null
T="$build/tamarisk"
R="$build/tamarisk-refine"
L="$build/tamarisk-lexicon"
E="$build/tamarisk-eval"

cd "$work"
[ -s english.txt ] || bash "$repo_root/scripts/make-english-corpus.sh" "$work/english.txt"
[ -s english.vocab ] || "$T" -train english.txt -save-vocab english.vocab -min-count 5 -debug 0 -threads 8 >/dev/null
echo "== Corpus: $(wc -w <english.txt) words, $(($(wc -l <english.vocab) - 1)) vocabulary words"

if [ ! -s syn.test ]; then
  "$L" -vocab english.vocab -synonym syn.txt -antonym ant.txt -indirect-antonyms 1 -holdout 0.2 -seed 1 2>lexicon.log
  for kind in syn ant; do
    awk 'NR % 2 == 1' $kind.txt.heldout >$kind.dev
    awk 'NR % 2 == 0' $kind.txt.heldout >$kind.test
  done
fi
echo "== Lexicon: $(($(wc -l <syn.txt) / 2)) synonym and $(($(wc -l <ant.txt) / 2)) antonym pairs to learn from;" \
  "held out $(wc -l <syn.dev)+$(wc -l <syn.test) synonym and $(wc -l <ant.dev)+$(wc -l <ant.test) antonym pairs (dev+test)"

train() {  # NAME [options]: trains NAME.vec unless it exists
  local name=$1
  shift
  [ -s "$name.vec" ] && return
  local t0=$SECONDS
  "$T" -train english.txt -read-vocab english.vocab -output "$name.vec" -threads "$threads" -debug 0 "$@" >/dev/null
  echo "   trained $name.vec in $((SECONDS - t0)) s"
}

# One line of figures: the seven sets, the held-out pairs of SPLIT (dev or test).
scores() {  # VECTORS SPLIT
  "$E" -vectors "$1" -similarity "$wordsim" -heldout-synonym "syn.$2" -heldout-antonym "ant.$2" -threads 4 2>/dev/null |
    awk '
      $1 == "EN-WS-353-SIM" { sim = $4 } $1 == "EN-WS-353-REL" { rel = $4 } $1 == "EN-RG-65" { rg = $4 }
      $1 == "EN-MC-30" { mc = $4 } $1 == "EN-MEN-TR-3k" { men = $4 } $1 == "EN-RW-STANFORD" { rw = $4 }
      $1 == "synonyms" { syn = $4 } $1 == "antonyms" { ant = $4 }
      /above the antonym median/ { above = $NF * 100 }
      END { printf "%7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.1f%%\n", sim, rel, rg, mc, men, rw, syn, ant, above }'
}

header() {
  printf '%-26s %7s %7s %7s %7s %7s %7s %7s %7s %8s\n' "$1" WS-SIM WS-REL RG-65 MC-30 MEN RW "syn cos" "ant cos" "syn>med"
}

refine() {  # IN OUT [options]
  local in=$1 out=$2
  shift 2
  [ -s "$out" ] || "$R" -vectors "$in" -output "$out" -synonym syn.txt -antonym ant.txt -quiet 1 "$@"
}

echo "== Training ($repeat runs each, $threads threads)"
for i in $(seq "$repeat"); do
  train plain-$i
  train knowledge-$i -synonym syn.txt -antonym ant.txt "${knowledge_rates[@]}"
done

if [ "${SWEEP:-0}" = 1 ]; then
  echo "== Dev sweep: knowledge rates in training"
  header "dev pairs"
  for rates in "" "-alpha-syn 0.01" "-alpha-syn 0.005" "-alpha-ant 0.01 -belta-ant 0.5"; do
    name="sweep-knowledge$(echo "$rates" | tr -d ' -')"
    # The chosen rates are the first repeat's run.
    [ "$rates" = "${knowledge_rates[*]}" ] && name=knowledge-1
    train "$name" -synonym syn.txt -antonym ant.txt $rates
    printf '%-26s %s\n' "${rates:-default rates}" "$(scores "$name.vec" dev)"
  done
  echo "== Dev sweep: refinement -l2 on plain and on knowledge (${knowledge_rates[*]})"
  header "dev pairs"
  for base in plain knowledge; do
    for l2 in 1e-9 0.01 0.1 0.5 1 2 3 10; do
      refine $base-1.vec sweep.vec -l2 $l2
      printf '%-26s %s\n' "$base + AR -l2 $l2" "$(scores sweep.vec dev)"
      rm -f sweep.vec
    done
  done
fi

echo "== Refinement"
for i in $(seq "$repeat"); do
  refine plain-$i.vec plain-ar-$i.vec -l2 "$l2_plain"
  refine knowledge-$i.vec knowledge-ar-$i.vec -l2 "$l2_knowledge"
  [ -s plain-rf-$i.vec ] || "$R" -vectors plain-$i.vec -output plain-rf-$i.vec -synonym syn.txt -retrofit 1 -quiet 1
done

# Medians, column by column, of the lines of one row's repeats.
median() {
  awk '{ for (c = 1; c <= NF; c++) { sub(/%/, "", $c); v[c, NR] = $c + 0 } n = NF }
    END {
      for (c = 1; c <= n; c++) {
        for (i = 1; i <= NR; i++) a[i] = v[c, i]
        for (i = 2; i <= NR; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
        printf((c < n) ? "%7.3f " : "%7.1f%%\n", m)
      }
    }'
}

echo "== Scores on the test pairs (medians of $repeat runs)"
header "vectors"
for row in "plain|plain" "plain-ar|plain + AR (-l2 $l2_plain)" "knowledge|knowledge" \
  "knowledge-ar|knowledge + AR (-l2 $l2_knowledge)" "plain-rf|plain + retrofitting"; do
  stem=${row%%|*}
  for i in $(seq "$repeat"); do
    line=$(scores "$stem-$i.vec" test)
    [ "${ALL:-0}" = 1 ] && printf '  %-24s %s\n' "$stem-$i" "$line" >&2
    echo "$line"
  done | median | sed "s/^/$(printf '%-26s ' "${row#*|}")/"
done

# Link prediction on held-out WordNet triplets: every 50th triplet is held
# out, and with it every triplet between the same two words (the inverse
# relation would give the answer away).
if [ "${LINKS:-0}" = 1 ]; then
  echo "== Link prediction"
  if [ ! -s tri.test ]; then
    "$L" -vocab english.vocab -triplet tri.all 2>/dev/null
    awk 'NR % 50 == 0' tri.all >tri.test
    awk 'NR == FNR { k[$1 " " $3]; k[$3 " " $1]; next } !(($1 " " $3) in k)' tri.test tri.all >tri.train
  fi
  mkdir -p links
  if [ ! -s links/rel.vec ]; then
    (cd links && "$T" -train ../english.txt -read-vocab ../english.vocab -output rel.vec -triplet ../tri.train \
      -save-relation-output relout.vec -threads "$threads" -debug 0 >/dev/null)
  fi
  echo "   $(wc -l <tri.train) training triplets, $(wc -l <tri.test) held out"
  "$E" -vectors links/rel.vec -triplet tri.test -relation-vectors links/relation.vec -relation-output links/relout.vec \
    -threads "$threads" 2>/dev/null | sed -n '/^link prediction/,$p'
fi

# What the in-training objectives do to the pairs they are given (the
# listed pairs, not held-out ones), at the default rates: synonyms and
# antonyms together, and antonyms alone.
if [ "${LISTED:-0}" = 1 ]; then
  echo "== Listed pairs: mean cosine at the default knowledge rates"
  train sweep-knowledge -synonym syn.txt -antonym ant.txt
  train antonyms-only -antonym ant.txt
  printf '%-26s %8s %8s %8s\n' vectors synonyms antonyms random
  for row in "plain-1|without knowledge" "sweep-knowledge|-synonym and -antonym" "antonyms-only|-antonym alone"; do
    "$E" -vectors "${row%%|*}.vec" -heldout-synonym syn.txt -heldout-antonym ant.txt -threads 4 2>/dev/null |
      awk -v name="${row#*|}" '$1 == "synonyms" { s = $NF } $1 == "antonyms" { a = $NF } $1 == "random" { r = $NF }
        END { printf "%-26s %8.3f %8.3f %8.3f\n", name, s, a, r }'
  done
fi
