#!/usr/bin/env bash
# Refinement pipelines on two corpora, CBOW and skip-gram, two trainings
# each: the figures behind the recommended refinement in docs/guide.md.
#
#   bash bench/refine-pipeline.sh [WORKDIR]          (default WORKDIR: work/pipeline)
#
# Corpora: WORKDIR/english.txt (scripts/make-english-corpus.sh) and
# WORKDIR/manuals.txt (bench/manual-corpus.sh), made when absent. For each,
# the vocabulary (words seen 5 times or more), base vectors trained with
# `tamarisk -threads 12` (-cbow 1 and -cbow 0, REPEAT trainings each, kept
# for later runs), and the WordNet lexicon of tamarisk-lexicon for that
# vocabulary with a fifth of the synonym and antonym pairs held out
# (-holdout 0.2 -seed 1), with its hypernym pairs (-hypernym-pairs) and
# similar_to pairs (-similar-pairs: an adjective satellite and its head)
# as attract pairs, which leave out every held-out and antonym pair.
#
# Dev and test splits, by line: the odd lines of every held-out pair file
# and of every word-similarity file of data/wordsim are dev, the even lines
# test. Settings are chosen on dev (SPLIT=dev); the guide's tables are
# SPLIT=test. Held-out antonyms are scored as a whole and, separately, as
# direct antonyms (WordNet's antonym pointers, those of tamarisk-lexicon
# -indirect-antonyms 0) and indirect ones (a satellite with its head's
# antonym).
#
# Rows ("disjoint": every pair naming a word of any data/wordsim set
# dropped with -avoid-words, so the set scores move only by propagation;
# "recovered": the disjoint row's gain on the similarity mean over its
# full-lexicon row's gain, both against plain). Columns: Spearman's rho on
# WS-353-SIM, RG-65, MC-30 and RW (n/a where fewer than 10 pairs are
# covered); "sim", the mean of WS-353-SIM, RG-65 and RW (MC-30's pairs are
# RG-65's) over those covered; MEN and WS-353-REL; the share of held-out synonym pairs above the median held-out antonym
# pair, for all, direct and indirect antonyms. Each cell is the mean of
# the trainings, with the spread (max - min) after "±".
#
# Rows of other vectors than tamarisk's plain ones, each trained REPEAT
# times one after the other at THREADS threads and kept in WORKDIR:
#   PEER=1       the peer (Debian's fasttext, run as a black box: cbow or
#                skipgram, -minn 0 -maxn 0 so no subwords, -minCount 5 as
#                the vocabulary here, its other options at their defaults),
#                as trained, retrofitted (tamarisk-refine -retrofit 1 with
#                the same lexicon) and with the recommended refinement.
#   KNOWLEDGE=1  tamarisk trained with the lexicon's synonym and antonym
#                pairs (skip-gram with -knowledge-sg 1), exactly and with
#                -knowledge-sample 2, and with -knowledge-sample 2 from
#                the lexicon without the pairs naming a data/wordsim word
#                (the disjoint setting of training).
#
# Environment: SPLIT (dev or test, default test), REPEAT (2), JOBS
# (parallel refinements, default 4), ROWS (names of the rows to run,
# default all), BUILD (default build/release), THREADS (of each training,
# default 12), PEER and KNOWLEDGE (0).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

work=$(realpath -m "${1:-$repo_root/work/pipeline}")
split=${SPLIT:-test}
repeat=${REPEAT:-2}
par=${JOBS:-4}
threads=${THREADS:-12}
peer=${PEER:-0}
knowledge=${KNOWLEDGE:-0}
build=$(realpath -m "${BUILD:-$repo_root/build/release}")
sets_src=$repo_root/data/wordsim

need_packages wordnet-base
[ "$peer" = 1 ] && need_packages fasttext
if [ ! -x "$build/tamarisk-refine" ]; then
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target tamarisk tamarisk-refine tamarisk-lexicon tamarisk-eval >/dev/null
fi
T=$build/tamarisk R=$build/tamarisk-refine L=$build/tamarisk-lexicon E=$build/tamarisk-eval
mkdir -p "$work"
cd "$work"
[ -s english.txt ] || bash "$repo_root/scripts/make-english-corpus.sh" "$work/english.txt" >english.log
[ -s manuals.txt ] || bash "$repo_root/bench/manual-corpus.sh" "$work/manuals.txt" >manuals.log

# The similarity sets cut in two (WS-353-ALL left out: it is SIM and REL).
if [ ! -d sets/test ]; then
  mkdir -p sets/dev sets/test
  for f in "$sets_src"/*.txt; do
    n=$(basename "$f")
    [ "$n" = EN-WS-353-ALL.txt ] && continue
    tr -d '\r' <"$f" | awk 'NR % 2 == 1' >"sets/dev/$n"
    tr -d '\r' <"$f" | awk 'NR % 2 == 0' >"sets/test/$n"
  done
fi

rows=(
  "plain|"
  "retrofitting|-retrofit 1 -propagate none"
  "l2 1, linear|-l2 1 -propagate linear"
  "l2 1, linear, hyp|-l2 1 -propagate linear -attract @hyp"
  "l2 0.5, linear|-l2 0.5 -propagate linear"
  "l2 0.5, linear, sim|-l2 0.5 -propagate linear -attract @sim"
  "l2 0.5, linear, hyp+sim|-l2 0.5 -propagate linear -attract @hypsim"
  "l2 0.5, mlp, sim|-l2 0.5 -propagate mlp -attract @sim"
  "disjoint: l2 1, linear|-l2 1 -propagate linear @avoid"
  "disjoint: l2 0.5, linear|-l2 0.5 -propagate linear @avoid"
  "disjoint: l2 0.5, linear, sim|-l2 0.5 -propagate linear -attract @sim @avoid"
  "disjoint: l2 0.5, linear, hyp+sim|-l2 0.5 -propagate linear -attract @hypsim @avoid"
  "disjoint: l2 0.5, mlp, sim|-l2 0.5 -propagate mlp -attract @sim @avoid"
  "in training|@train -synonym @syn -antonym @ant"
  "in training, sample 2|@train -synonym @syn -antonym @ant -knowledge-sample 2"
  "disjoint: in training, sample 2|@train -synonym @dsyn -antonym @dant -knowledge-sample 2"
  "peer|@peer"
  "peer, retrofitting|@peer -retrofit 1 -propagate none"
  "peer, l2 0.5, linear, sim|@peer -l2 0.5 -propagate linear -attract @sim"
)
# Whether a row runs: the peer's and the trained ones only when asked for.
wanted() {
  local name=${1%%|*} opts=${1#*|}
  [ -n "${ROWS:-}" ] && ! grep -qxF -e "$name" <<<"$ROWS" && return 1
  case $opts in
    @peer*) [ "$peer" = 1 ] ;;
    @train*) [ "$knowledge" = 1 ] ;;
    *) return 0 ;;
  esac
}
# A row's options with the lexicon's files in place of their names.
expand() {
  local o=$1
  o=${o//@avoid/-avoid-words $sets_src}
  o=${o//@hypsim/$x/hypsim}
  o=${o//@hyp/$x/hyp}
  o=${o//@sim/$x/sim}
  o=${o//@dsyn/$x/syn.disjoint}
  o=${o//@dant/$x/ant.disjoint}
  o=${o//@syn/$x/syn}
  o=${o//@ant/$x/ant}
  echo "$o"
}
slug() { echo "$1" | tr -c 'a-zA-Z0-9.+\n' '-'; }

jobfile=$(mktemp)
trap 'rm -f "$jobfile"' EXIT
for c in english manuals; do
  [ -s "$c.vocab" ] || "$T" -train "$c.txt" -save-vocab "$c.vocab" -min-count 5 -threads 8 -debug 0 >/dev/null
  for r in $(seq "$repeat"); do
    for m in cbow sg; do
      v=$c-$m-$r.vec
      [ -s "$v" ] || "$T" -train "$c.txt" -read-vocab "$c.vocab" -output "$v" -cbow "$([ $m = cbow ] && echo 1 || echo 0)" \
        -threads "$threads" -debug 0 >/dev/null
      if [ "$peer" = 1 ] && [ ! -s "peer-$v" ]; then
        fasttext "$([ $m = cbow ] && echo cbow || echo skipgram)" -input "$c.txt" -output "peer-$c-$m-$r" -minn 0 -maxn 0 \
          -minCount 5 -thread "$threads" -verbose 0
        rm -f "peer-$c-$m-$r.bin"
      fi
    done
  done
  x=lex-$c
  if [ ! -s "$x/sim" ]; then
    mkdir -p "$x"
    "$L" -vocab "$c.vocab" -synonym "$x/syn" -antonym "$x/ant" -holdout 0.2 -seed 1 -hypernym-pairs "$x/hyp" \
      -similar-pairs "$x/sim" 2>"$x/log"
    "$L" -vocab "$c.vocab" -antonym "$x/ant-direct.all" -indirect-antonyms 0 2>>"$x/log"
    cat "$x/hyp" "$x/sim" >"$x/hypsim"
    for k in syn ant; do
      awk 'NR % 2 == 1' "$x/$k.heldout" >"$x/$k.dev"
      awk 'NR % 2 == 0' "$x/$k.heldout" >"$x/$k.test"
    done
    for s in dev test; do
      awk 'FNR == NR { d[$1 " " $2]; next } ($1 " " $2) in d || ($2 " " $1) in d' "$x/ant-direct.all" "$x/ant.$s" >"$x/ant-direct.$s"
      awk 'FNR == NR { d[$1 " " $2]; next } !(($1 " " $2) in d || ($2 " " $1) in d)' "$x/ant-direct.all" "$x/ant.$s" >"$x/ant-indirect.$s"
    done
  fi
  # Training pairs without any word of the similarity sets (as the
  # refinement's -avoid-words drops them), in either case.
  if [ ! -s "$x/ant.disjoint" ]; then
    for k in syn ant; do
      cat "$sets_src"/*.txt | tr -d '\r' | awk -v out="$x/$k.disjoint" '
        FNR == NR { a[$1]; a[$2]; a[tolower($1)]; a[tolower($2)]; next }
        !(($1 in a) || ($2 in a) || (tolower($1) in a) || (tolower($2) in a)) { print >out }' - "$x/$k"
    done
  fi
  # The trained rows, one training at a time.
  for r in $(seq "$repeat"); do
    for m in cbow sg; do
      for row in "${rows[@]}"; do
        wanted "$row" || continue
        opts=${row#*|}
        [[ $opts == @train* ]] || continue
        v=$c-$m-$r-$(slug "${row%%|*}").vec
        [ -s "$v" ] || [ -s "out/$c-$m-$r/$(slug "${row%%|*}").$split" ] && continue
        # shellcheck disable=SC2046
        "$T" -train "$c.txt" -read-vocab "$c.vocab" -output "$v" $([ $m = cbow ] && echo -cbow 1 || echo -cbow 0 -knowledge-sg 1) \
          -threads "$threads" -debug 0 $(expand "${opts#@train}") >/dev/null
      done
    done
  done
  for r in $(seq "$repeat"); do
    for m in cbow sg; do
      for row in "${rows[@]}"; do
        wanted "$row" || continue
        out=out/$c-$m-$r/$(slug "${row%%|*}")
        [ -s "$out.$split" ] && continue
        opts=$(expand "${row#*|}")
        base=$c-$m-$r.vec
        case $opts in
          @train*) base=$c-$m-$r-$(slug "${row%%|*}").vec opts="" ;;
          @peer*) base=peer-$base opts=${opts#@peer} ;;
        esac
        if [ -z "${opts// /}" ]; then make="ln -sf ../../$base $out.vec"; else
          make="$R -vectors $base -output $out.vec -synonym $x/syn -antonym $x/ant -quiet 1 $opts"; fi
        score=""
        for s in dev test; do
          score="$score; { $E -vectors $out.vec -similarity sets/$s -threads 1 2>/dev/null;"
          for a in ant ant-direct ant-indirect; do
            score="$score echo $a; $E -vectors $out.vec -heldout-synonym $x/syn.$s -heldout-antonym $x/$a.$s -threads 1 2>/dev/null;"
          done
          score="$score } >$out.$s.tmp && mv $out.$s.tmp $out.$s"
        done
        echo "mkdir -p out/$c-$m-$r && $make $score; rm -f $out.vec" >>"$jobfile"
      done
    done
  done
done
xargs -P "$par" -I{} bash -c {} <"$jobfile"

echo "split: $split; cells: mean of $repeat trainings ± spread"
for c in english manuals; do
  x=lex-$c
  echo
  echo "$c: $(wc -w <"$c.txt") words, vocabulary $(($(wc -l <"$c.vocab") - 1)); $split pairs: $(wc -l <"$x/syn.$split") synonym," \
    "$(wc -l <"$x/ant-direct.$split") direct and $(wc -l <"$x/ant-indirect.$split") indirect antonym;" \
    "attract: $(wc -l <"$x/hyp") hypernym, $(wc -l <"$x/sim") similar_to lines"
  for m in cbow sg; do
    echo
    printf '%-7s %-34s %11s %11s %11s %11s %11s %11s %11s %12s %12s %12s %9s\n' "$m" row WS-SIM RG-65 MC-30 RW sim MEN WS-REL \
      "sep all" "sep direct" "sep indir." recovered
    for row in "${rows[@]}"; do
      name=${row%%|*}
      files=()
      for r in $(seq "$repeat"); do
        f=out/$c-$m-$r/$(slug "$name").$split
        [ -s "$f" ] && files+=("$f")
      done
      [ ${#files[@]} -eq 0 ] && continue
      # The full-lexicon row of a disjoint one, for the share of its gain.
      full=${name#disjoint: }
      ref=()
      for r in $(seq "$repeat"); do
        ref+=("out/$c-$m-$r/$(slug "$full").$split" "out/$c-$m-$r/plain.$split")
      done
      awk -v label="$name" -v disjoint="$([ "$full" != "$name" ] && echo 1 || echo 0)" -v n=${#files[@]} '
        # The similarity mean over the sets these vectors cover.
        function sim(f,   t, c, i) {
          t = 0; c = 0
          for (i = 1; i <= 3; i++) if ((f, s[i]) in v) { t += v[f, s[i]]; c++ }
          return c ? t / c : 0
        }
        BEGIN { split("EN-WS-353-SIM EN-RG-65 EN-RW-STANFORD", s, " ") }
        FNR == 1 { file++; part = "" }
        /^ant/ && NF == 1 { part = $1 }
        /^EN-/ && NF == 4 && $4 != "n/a" && $3 >= 10 { v[file, $1] = $4 }
        /above the antonym median/ { v[file, part] = 100 * $NF }
        END {
          line = sprintf("%-7s %-34s", "", label)
          split("EN-WS-353-SIM EN-RG-65 EN-MC-30 EN-RW-STANFORD sim EN-MEN-TR-3k EN-WS-353-REL ant ant-direct ant-indirect", k, " ")
          for (j = 1; j <= 10; j++) {
            lo = 1e9; hi = -1e9; sum = 0; have = 0
            for (f = 1; f <= n; f++) {
              if (k[j] != "sim" && !((f, k[j]) in v)) continue
              x = k[j] == "sim" ? sim(f) : v[f, k[j]]
              sum += x; have++; if (x < lo) lo = x; if (x > hi) hi = x
            }
            if (!have) line = line sprintf(" %11s", "n/a")
            else line = line sprintf(j >= 8 ? " %5.1f±%-5.1f" : " %5.3f±%.3f", sum / have, hi - lo)
          }
          if (disjoint && file == 3 * n) {
            gain = 0; full = 0
            for (f = 1; f <= n; f++) { gain += sim(f) - sim(n + 2 * f); full += sim(n + 2 * f - 1) - sim(n + 2 * f) }
            line = line sprintf(" %8.0f%%", full != 0 ? 100 * gain / full : 0)
          }
          print line
        }' "${files[@]}" $([ "$full" != "$name" ] && printf '%s ' "${ref[@]}")
    done
  done
done
