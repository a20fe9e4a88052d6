#!/usr/bin/env bash
# The cost and quality of knowledge in training with the WordNet lexicon on
# a real corpus: plain runs against the exact knowledge steps and against
# -knowledge-sample K, each timed (wall seconds of the training alone) and
# evaluated on the bundled similarity sets and on held-out WordNet pairs
# (tamarisk-lexicon -holdout: those pairs are kept out of the training files).
#
#   bash bench/knowledge-cost.sh BUILD_DIR CORPUS [WORK_DIR]
#
# Environment: THREADS (default "12 1"), RUNS (2), SAMPLES ("4 16"),
# ITER (1), MODEL (cbow, or sg for -cbow 0 -knowledge-sg 1), CONFIGS
# ("plain exact"), BUDGETS (none: -knowledge-budget values). The
# configurations alternate within each run, so that a busy machine's load
# falls on all of them alike. Prints one line a run; the work directory keeps the
# vocabulary, the lexicon and the vectors.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(realpath "$1")
corpus=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
threads=${THREADS:-12 1}
runs=${RUNS:-2}
samples=${SAMPLES:-4 16}
iter=${ITER:-1}
model=${MODEL:-cbow}
case $model in
  cbow) mode=(-cbow 1) ;;
  sg) mode=(-cbow 0 -knowledge-sg 1) ;;
  *) echo "MODEL is cbow or sg" >&2; exit 1 ;;
esac
[ -s vocab.txt ] || "$bin/tamarisk" -train "$corpus" -save-vocab vocab.txt -min-count 5 -threads 8 -debug 0 >/dev/null
[ -s s ] || "$bin/tamarisk-lexicon" -vocab vocab.txt -synonym s -antonym a -triplet t -holdout 0.1 2>lexicon.log
echo "# lexicon: $(wc -l <s) synonym, $(wc -l <a) antonym, $(wc -l <t) triplet lines; held out $(wc -l <s.heldout) / $(wc -l <a.heldout)"
echo "# load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-8s %3s %4s %8s %8s %7s %7s %7s %7s %7s %7s\n' model config thr run seconds cpu-sec MEN WS-SIM WS-REL RW syn-cos sep
knowledge=(-synonym s -antonym a -triplet t)
configs=(${CONFIGS:-plain exact})
for k in $samples; do configs+=("k$k"); done
for b in ${BUDGETS:-}; do configs+=("b$b"); done
for t in $threads; do
  for r in $(seq 1 "$runs"); do
    for c in "${configs[@]}"; do
      case $c in
        plain) extra=() ;;
        exact) extra=("${knowledge[@]}") ;;
        k*) extra=("${knowledge[@]}" -knowledge-sample "${c#k}") ;;
        b*) extra=("${knowledge[@]}" -knowledge-budget "${c#b}") ;;
      esac
      for b in "$bin/tamarisk"; do
        out=$model-$c-t$t-r$r.vec
        /usr/bin/time -f '%e %U %S' -o time.txt "$b" -train "$corpus" -read-vocab vocab.txt -output "$out" "${mode[@]}" -threads "$t" -iter "$iter" \
          -debug 0 "${extra[@]}" >/dev/null 2>train.err
        read -r secs user sys <time.txt
        cpu=$(echo "$user + $sys" | bc)
        "$bin/tamarisk-eval" -vectors "$out" -similarity "$here/data/wordsim" -heldout-synonym s.heldout \
          -heldout-antonym a.heldout -threads 4 2>/dev/null >"$out.eval"
        get() { awk -v k="$1" '$1 == k { print $NF }' "$out.eval"; }
        sep=$(awk '/synonym pairs above the antonym median/ { print $NF }' "$out.eval")
        printf '%-8s %-8s %3s %4s %8.2f %8.2f %7s %7s %7s %7s %7s %7s\n' "$model" "$c" "$t" "$r" "$secs" "$cpu" \
          "$(get EN-MEN-TR-3k)" "$(get EN-WS-353-SIM)" "$(get EN-WS-353-REL)" "$(get EN-RW-STANFORD)" \
          "$(get synonyms)" "$sep"
        rm -f "$out" "$out.theta"
      done
    done
  done
done
