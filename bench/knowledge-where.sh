#!/usr/bin/env bash
# Knowledge in training or after it, on your own corpus: plain vectors, the
# WordNet pairs in training, and the pairs applied afterwards by
# tamarisk-refine, each with the full lexicon and with each word's most
# frequent sense only (tamarisk-lexicon -max-senses 1), scored on the same
# held-out pairs and word-similarity sets.
#
#   bash bench/knowledge-where.sh CORPUS [WORKDIR]     (default WORKDIR: work/where)
#
# The vocabulary is CORPUS's words seen 5 times or more; the lexicon is
# tamarisk-lexicon's default for it with a fifth of the pairs held out
# (-holdout 0.2 -seed 1), whose even lines are the test pairs (odd lines are
# left for choosing settings, as in bench/frontier.sh). The -max-senses 1
# lexicon trains without any test pair. Every training is repeated REPEAT
# times (default 2) on THREADS threads (default 4); each row gives every
# repeat's figure. Last, the nearest neighbours of the WORDS (default
# "file") in the first repeat of each row.
#
# Columns: Spearman's rho on MEN, WS-353-SIM, WS-353-REL and RW; mean cosine
# of the test synonym and antonym pairs; "sep", the share of test synonym
# pairs above the median test antonym pair.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

[ $# -ge 1 ] || { echo "usage: bash bench/knowledge-where.sh CORPUS [WORKDIR]" >&2; exit 2; }
corpus=$(realpath "$1")
work=${2:-$repo_root/work/where}
repeat=${REPEAT:-2}
threads=${THREADS:-4}
words=${WORDS:-file}
build=$(realpath -m "${BUILD:-$repo_root/build/release}")

build_tools
need_packages wordnet-base
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target tamarisk tamarisk-lexicon tamarisk-refine tamarisk-eval >/dev/null
T="$build/tamarisk"
tool() { find "$build" -name "$1" -type f -perm -u+x | head -n 1; }
L=$(tool tamarisk-lexicon)
R=$(tool tamarisk-refine)
E=$(tool tamarisk-eval)

mkdir -p "$work"
cd "$work"
"$T" -train "$corpus" -save-vocab vocab -min-count 5 -threads "$threads" -debug 0 >/dev/null
"$L" -vocab vocab -synonym syn -antonym ant -holdout 0.2 -seed 1 2>lexicon.log
awk 'NR % 2 == 0' syn.heldout >syn.test
awk 'NR % 2 == 0' ant.heldout >ant.test
"$L" -vocab vocab -synonym syn1.all -antonym ant1.all -max-senses 1 2>lexicon1.log
# Neither order of a test pair may be trained on.
drop_test() { awk 'FNR == NR { t[$1 " " $2]; t[$2 " " $1]; next } !(($1 " " $2) in t)' <(cat syn.test ant.test) "$1"; }
drop_test syn1.all >syn1
drop_test ant1.all >ant1
echo "corpus: $(wc -w <"$corpus") words, vocabulary $(($(wc -l <vocab) - 1)) words"
echo "lexicon: $(wc -l <syn) synonym and $(wc -l <ant) antonym lines; -max-senses 1: $(wc -l <syn1) and $(wc -l <ant1);" \
  "test pairs: $(wc -l <syn.test) synonym, $(wc -l <ant.test) antonym"

rows=(plain "in training" "in training, -max-senses 1" "refined after" "refined after, -max-senses 1")
for r in $(seq "$repeat"); do
  "$T" -train "$corpus" -read-vocab vocab -output "plain-$r.vec" -threads "$threads" -debug 0 >/dev/null
  "$T" -train "$corpus" -read-vocab vocab -output "train-$r.vec" -synonym syn -antonym ant -threads "$threads" -debug 0 >/dev/null
  "$T" -train "$corpus" -read-vocab vocab -output "train1-$r.vec" -synonym syn1 -antonym ant1 -threads "$threads" -debug 0 >/dev/null
  "$R" -vectors "plain-$r.vec" -synonym syn -antonym ant -output "after-$r.vec" -quiet 1
  "$R" -vectors "plain-$r.vec" -synonym syn1 -antonym ant1 -output "after1-$r.vec" -quiet 1
done

names=(plain train train1 after after1)
printf '%-30s %13s %13s %13s %13s %13s %13s %15s\n' vectors MEN WS-SIM WS-REL RW "syn cos" "ant cos" sep
for i in "${!names[@]}"; do
  cells=()
  for r in $(seq "$repeat"); do
    "$E" -vectors "${names[$i]}-$r.vec" -similarity "$repo_root/data/wordsim" -heldout-synonym syn.test \
      -heldout-antonym ant.test -neighbours "$words" >"${names[$i]}-$r.eval" 2>/dev/null
  done
  awk -v label="${rows[$i]}" '
    FNR == 1 { run++ }
    /EN-MEN-TR-3k/ { v["MEN", run] = $NF } /EN-WS-353-SIM/ { v["SIM", run] = $NF }
    /EN-WS-353-REL/ { v["REL", run] = $NF } /EN-RW-STANFORD/ { v["RW", run] = $NF }
    /^synonyms/ { v["syn", run] = $NF } /^antonyms/ { v["ant", run] = $NF }
    /above the antonym median/ { v["sep", run] = sprintf("%.1f%%", 100 * $NF) }
    END {
      line = sprintf("%-30s", label)
      n = split("MEN SIM REL RW syn ant sep", k, " ")
      for (j = 1; j <= n; j++) {
        cell = ""
        for (r = 1; r <= run; r++) cell = cell (r > 1 ? " / " : "") sprintf(k[j] == "sep" ? "%s" : "%.3f", v[k[j], r])
        line = line sprintf(" %13s", cell)
      }
      print line
    }' $(for r in $(seq "$repeat"); do echo "${names[$i]}-$r.eval"; done)
done
echo
for i in "${!names[@]}"; do
  echo "${rows[$i]}:"
  awk '/^nearest neighbours/ { on = 1; next } on && NF { print "  " $0 }' "${names[$i]}-1.eval"
done
