#!/usr/bin/env bash
# Refinement recipes side by side on one held-out split: the method's
# published settings with the direct antonyms alone, the same with -l2 1, a
# setting tuned for separation, the tools' defaults with and without
# propagation, and hypernym pairs as extra attract pairs, each on the same
# test pairs; then the lexicon-disjoint rows, where every pair naming a word
# of the similarity sets is dropped, so that the sets can only move through
# propagation.
#
#   bash bench/refine-compare.sh VOCAB WORKDIR VECTORS...
#
# VOCAB is the vectors' vocabulary (tamarisk -save-vocab). The lexicon is
# tamarisk-lexicon's with -holdout 0.2 -seed 1 (indirect antonyms, the
# default); its held-out pairs are cut into dev (odd lines) and test (even
# lines) halves, and the rows here are scored on the test half (SPLIT=dev
# for the other). The direct-antonym rows learn from the same training
# pairs less the indirect antonyms, so every row is scored on the same
# pairs. Each row is printed per vector file (several trainings show the
# run-to-run spread). BUILD: the build directory (default build/release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

[ $# -ge 3 ] || { sed -n '2,/^set -e/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 1; }
vocab=$(realpath "$1")
work=$2
shift 2
vectors=()
for v in "$@"; do vectors+=("$(realpath "$v")"); done
split=${SPLIT:-test}
sets=$(realpath "${SETS:-$repo_root/data/wordsim}")
build=${BUILD:-$repo_root/build/release}
need_packages wordnet-base
R="$build/tamarisk-refine"
L="$build/tamarisk-lexicon"
E="$build/tamarisk-eval"

mkdir -p "$work"
cd "$work"
if [ ! -s hyp.txt ]; then
  "$L" -vocab "$vocab" -synonym syn.txt -antonym ant.txt -holdout 0.2 -seed 1 -hypernym-pairs hyp.txt 2>lexicon.log
  "$L" -vocab "$vocab" -antonym direct.all -indirect-antonyms 0 2>/dev/null
  # The direct antonyms among the training pairs.
  awk 'NR == FNR { d[$1 " " $2]; next } ($1 " " $2) in d' direct.all ant.txt >ant-direct.txt
  for kind in syn ant; do
    awk 'NR % 2 == 1' $kind.txt.heldout >$kind.dev
    awk 'NR % 2 == 0' $kind.txt.heldout >$kind.test
  done
fi
echo "training pairs: $(($(wc -l <syn.txt) / 2)) synonym, $(($(wc -l <ant.txt) / 2)) antonym" \
  "($(($(wc -l <ant-direct.txt) / 2)) direct); $split pairs: $(wc -l <syn.$split) synonym, $(wc -l <ant.$split) antonym"

scores() {
  "$E" -vectors "$1" -similarity "$sets" -heldout-synonym syn.$split -heldout-antonym ant.$split -threads 4 2>/dev/null |
    awk '
      $1 == "EN-WS-353-SIM" { sim = $4 } $1 == "EN-WS-353-REL" { rel = $4 } $1 == "EN-RG-65" { rg = $4 }
      $1 == "EN-MC-30" { mc = $4 } $1 == "EN-MEN-TR-3k" { men = $4 } $1 == "EN-RW-STANFORD" { rw = $4 }
      $1 == "synonyms" { syn = $4 } $1 == "antonyms" { ant = $4 }
      /above the antonym median/ { above = $NF * 100 }
      END { printf "%7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.1f%%\n", sim, rel, rg, mc, men, rw, syn, ant, above }'
}

rows=(
  "plain|"
  "published: direct antonyms, -l2 1e-9, none|-antonym ant-direct.txt -l2 1e-9 -propagate none"
  "direct antonyms, -l2 1, no propagation|-antonym ant-direct.txt -l2 1 -propagate none"
  "indirect, -l2 0.5 -repel-margin 0.5 -iter 10|-antonym ant.txt -l2 0.5 -repel-margin 0.5 -iter 10 -propagate none"
  "indirect, -l2 1, no propagation|-antonym ant.txt -propagate none"
  "defaults (indirect, -l2 1, linear)|-antonym ant.txt"
  "defaults with -propagate mlp|-antonym ant.txt -propagate mlp"
  "defaults + hypernym pairs (-attract)|-antonym ant.txt -attract hyp.txt"
  "defaults + hypernym pairs, -l2 0.7|-antonym ant.txt -attract hyp.txt -l2 0.7"
  "disjoint, -l2 1, no propagation|-antonym ant.txt -propagate none -avoid-words $sets"
  "disjoint, -l2 1, linear|-antonym ant.txt -avoid-words $sets"
  "disjoint, -l2 0.3, linear|-antonym ant.txt -l2 0.3 -avoid-words $sets"
  "disjoint + hypernym pairs, -l2 1, linear|-antonym ant.txt -attract hyp.txt -avoid-words $sets"
)
printf '%-46s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' "vectors" WS-SIM WS-REL RG-65 MC-30 MEN RW "syn cos" "ant cos" sep
for row in "${rows[@]}"; do
  for v in "${vectors[@]}"; do
    if [ -z "${row#*|}" ]; then
      line=$(scores "$v")
    else
      "$R" -vectors "$v" -output refined.vec -synonym syn.txt -quiet 1 ${row#*|}
      line=$(scores refined.vec)
      rm -f refined.vec
    fi
    printf '%-46s %s\n' "${row%%|*}" "$line"
  done
done
