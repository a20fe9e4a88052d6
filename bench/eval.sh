#!/usr/bin/env bash
# Speed of tamarisk-eval on a large vocabulary: random vectors of WORDS words
# by DIM dimensions (bench/vecgen), in text and in binary form, whose first
# rows carry the words of data/wordsim so that every similarity pair is
# covered. Each form is evaluated on the word-similarity sets alone, then
# with 19,544 random analogy questions (14 sections over 1,000 words drawn
# from the first 30,000 rows, as many distinct words as the usual sets), 20,000 random held-out pairs of each kind and the
# neighbours of three words. The files are made once into WORK and reused.
#
#   bash bench/eval.sh
#
# Environment: WORDS (default 1000000), DIM (300), WORK (directory for the
# generated files, default /tmp/tamarisk-bench; 4 GB of disk at the
# defaults). Reports wall time, processor time and peak resident memory of
# the second of two runs (the first fills the page cache); the peak counts
# the mapped vector file, which the page cache holds anyway.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
build_tools
need_packages time

words=${WORDS:-1000000}
dim=${DIM:-300}
work=${WORK:-/tmp/tamarisk-bench}
build="$repo_root/build-bench"
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF -DTAMARISK_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target vecgen tamarisk-eval >/dev/null
mkdir -p "$work"

names="$work/wordsim-words.txt"
cat "$repo_root"/data/wordsim/*.txt | tr -d '\r' |
  awk -F'\t' '{ print tolower($1); print tolower($2) }' >"$names"
for form in 0 1; do
  f="$work/vectors-$words-$dim.$form"
  if [ ! -s "$f" ]; then
    echo "Generating $f ..."
    "$build/bench/vecgen" "$words" "$dim" "$form" 1 "$names" >"$f.tmp"
    mv "$f.tmp" "$f"
  fi
done
text="$work/vectors-$words-$dim.0"
binary="$work/vectors-$words-$dim.1"

# Questions and pairs over the first 30,000 words, drawn with a fixed seed.
top="$work/top-words.txt"
head -n 30001 "$text" | tail -n +2 | cut -d' ' -f1 >"$top"
awk -v seed=1 'BEGIN { srand(seed) } { w[NR] = $1 } END {
  # Like the usual question sets: some 1,000 distinct words in all.
  for (i = 1; i <= 1000; i++) pool[i] = w[int(rand() * NR) + 1]
  for (s = 0; s < 14; s++) {
    print ": section-" s
    for (q = 0; q < 1396; q++) print pool[int(rand() * 1000) + 1], pool[int(rand() * 1000) + 1], pool[int(rand() * 1000) + 1], pool[int(rand() * 1000) + 1]
  }
}' "$top" >"$work/analogies.txt"
for kind in synonyms antonyms; do
  awk -v seed="${#kind}" 'BEGIN { srand(seed) } { w[NR] = $1 } END {
    for (p = 0; p < 20000; p++) print w[int(rand() * NR) + 1] "\t" w[int(rand() * NR) + 1]
  }' "$top" >"$work/heldout-$kind.txt"
done

# run LABEL ARGS...: second of two runs, timed by GNU time.
run() {
  local label=$1
  shift
  "$build/tamarisk-eval" "$@" >/dev/null 2>&1
  /usr/bin/time -f "%e %U %M" -o "$work/time.txt" "$build/tamarisk-eval" "$@" >/dev/null 2>"$work/stderr.txt"
  read -r wall user peak <"$work/time.txt"
  printf '%-34s %7.2f s wall %7.2f s cpu %6.0f MB peak\n' "$label" "$wall" "$user" "$((peak / 1024))"
  grep -E "read|analogy|held-out lexicon check" "$work/stderr.txt" | sed 's/^/    /'
}

echo "Vectors: $words words x $dim dimensions; $(nproc) cores"
for f in "$text" "$binary"; do
  form=text
  [ "$f" = "$binary" ] && form=binary
  run "$form, similarity" -vectors "$f" -similarity "$repo_root/data/wordsim"
  run "$form, all checks" -vectors "$f" -similarity "$repo_root/data/wordsim" \
    -heldout-synonym "$work/heldout-synonyms.txt" -heldout-antonym "$work/heldout-antonyms.txt" \
    -analogy "$work/analogies.txt" -neighbours king,water,house
done
run "binary, analogies over all words" -vectors "$binary" -analogy "$work/analogies.txt" -analogy-top "$words"
