#!/usr/bin/env bash
# Where refinement puts your own vectors between relatedness and the
# separation of synonyms from antonyms, for a few settings, so that you can
# pick your point on the curve.
#
#   bash bench/frontier.sh VECTORS VOCAB [WORKDIR]      (default WORKDIR: work/frontier)
#
# VECTORS is a trained vector file, VOCAB its vocabulary (tamarisk
# -save-vocab). A WordNet lexicon is built for VOCAB with tamarisk-lexicon,
# a share of its synonym and antonym pairs held out (HOLDOUT, default 0.2,
# SEED 1) and cut in two by line: odd lines are the dev pairs, even lines
# the test pairs. Every setting is refined from the training pairs and
# scored on the word-similarity sets and on the held-out pairs of SPLIT:
# choose on dev, report test once.
#
# Columns: Spearman's rho on WS-353-SIM, WS-353-REL, RG-65, MC-30, MEN and
# RW; mean cosine of the held-out synonym and antonym pairs; "sep", the
# share of held-out synonym pairs above the median held-out antonym pair.
#
# Environment:
#   L2         -l2 values to try (default "0.1 0.3 1 3")
#   PROPAGATE  -propagate kinds to try (default "none linear mlp")
#   REFINE     further tamarisk-refine options for every row (default none)
#   LEXICON    tamarisk-lexicon options (default none: the tool's defaults)
#   MINCOUNT   keep only lexicon words seen at least this often in VOCAB (default 0)
#   HYPERNYMS  1 = also pull each word towards its direct hypernyms
#              (tamarisk-lexicon -hypernym-pairs, tamarisk-refine -attract)
#   SPLIT      dev (default) or test
#   SETS       word-similarity file or directory (default data/wordsim)
#   DISJOINT   1 = also the lexicon-disjoint rows: every pair naming a word of
#              SETS dropped before refining, so that only propagation can
#              move the set scores
#   BUILD      build directory holding the programs (default build/release,
#              configured and built when absent)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

[ $# -ge 2 ] || { sed -n '2,/^set -e/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 1; }
vectors=$(realpath "$1")
vocab=$(realpath "$2")
work=${3:-$repo_root/work/frontier}
l2_list=${L2:-0.1 0.3 1 3}
kinds=${PROPAGATE:-none linear mlp}
refine_opts=(${REFINE:-})
lexicon_opts=(${LEXICON:-})
split=${SPLIT:-dev}
sets=$(realpath "${SETS:-$repo_root/data/wordsim}")
build=${BUILD:-$repo_root/build/release}

need_packages wordnet-base
if [ ! -x "$build/tamarisk-refine" ]; then
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target tamarisk-refine tamarisk-lexicon tamarisk-eval >/dev/null
fi
R="$build/tamarisk-refine"
L="$build/tamarisk-lexicon"
E="$build/tamarisk-eval"

mkdir -p "$work"
cd "$work"
# One lexicon per set of lexicon options.
lex="lexicon-$(echo "${lexicon_opts[*]} min${MINCOUNT:-0} h${HOLDOUT:-0.2} s${SEED:-1} $vocab" | md5sum | cut -c1-10)"
if [ ! -s "$lex/hyp.txt" ]; then
  mkdir -p "$lex"
  awk -v m="${MINCOUNT:-0}" 'NR == 1 || $2 >= m' "$vocab" >"$lex/vocab"
  "$L" -vocab "$lex/vocab" -synonym "$lex/syn.txt" -antonym "$lex/ant.txt" -holdout "${HOLDOUT:-0.2}" \
    -seed "${SEED:-1}" -hypernym-pairs "$lex/hyp.txt" "${lexicon_opts[@]}" 2>"$lex/lexicon.log"
  for kind in syn ant; do
    awk 'NR % 2 == 1' "$lex/$kind.txt.heldout" >"$lex/$kind.dev"
    awk 'NR % 2 == 0' "$lex/$kind.txt.heldout" >"$lex/$kind.test"
  done
fi
echo "vectors $vectors; lexicon ${lexicon_opts[*]:-(defaults)}${MINCOUNT:+, words seen $MINCOUNT times or more}:" \
  "$(($(wc -l <"$lex/syn.txt") / 2)) synonym and $(($(wc -l <"$lex/ant.txt") / 2)) antonym pairs;" \
  "scored on the $split pairs ($(wc -l <"$lex/syn.$split") synonym, $(wc -l <"$lex/ant.$split") antonym)"

scores() {  # VECTORS
  "$E" -vectors "$1" -similarity "$sets" -heldout-synonym "$lex/syn.$split" -heldout-antonym "$lex/ant.$split" \
    -threads 4 2>/dev/null |
    awk '
      $1 == "EN-WS-353-SIM" { sim = $4 } $1 == "EN-WS-353-REL" { rel = $4 } $1 == "EN-RG-65" { rg = $4 }
      $1 == "EN-MC-30" { mc = $4 } $1 == "EN-MEN-TR-3k" { men = $4 } $1 == "EN-RW-STANFORD" { rw = $4 }
      $1 == "synonyms" { syn = $4 } $1 == "antonyms" { ant = $4 }
      /above the antonym median/ { above = $NF * 100 }
      END { printf "%7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %6.1f%%\n", sim, rel, rg, mc, men, rw, syn, ant, above }'
}

printf '%-34s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' setting WS-SIM WS-REL RG-65 MC-30 MEN RW "syn cos" "ant cos" sep
printf '%-34s %s\n' "plain" "$(scores "$vectors")"
attract=()
[ "${HYPERNYMS:-0}" = 1 ] && attract=(-attract "$lex/hyp.txt")
variants=("full|")
[ "${DISJOINT:-0}" = 1 ] && variants+=("disjoint|-avoid-words $sets")
for variant in "${variants[@]}"; do
  for l2 in $l2_list; do
    for kind in $kinds; do
      "$R" -vectors "$vectors" -output refined.vec -synonym "$lex/syn.txt" -antonym "$lex/ant.txt" -quiet 1 \
        -l2 "$l2" -propagate "$kind" "${attract[@]}" "${refine_opts[@]}" ${variant#*|}
      name="-l2 $l2 -propagate $kind${attract:+ +hyp}"
      [ "${variant%%|*}" = disjoint ] && name="$name, disjoint"
      printf '%-34s %s\n' "$name" "$(scores refined.vec)"
      rm -f refined.vec
    done
  done
done
