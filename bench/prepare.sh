#!/usr/bin/env bash
# Speed of tamarisk-prepare on raw English text (dictionary entries with
# their punctuation, capitals and markup, repeated to the wanted size)
# against a tr/sed pipeline doing the ASCII part of the same job (lower
# case, punctuation separates words, hyphens and apostrophes kept, empty
# lines dropped) and against `wc -w`. Each command runs twice and the
# second run is reported, so every one reads the text from the page cache.
#
#   bash bench/prepare.sh
#
# Environment: SIZE (bytes of text, default 1000000000), BUILD (build
# directory holding tamarisk-prepare, default build/rel, built when
# missing), THREADS (thread counts, default "1 4 <cores>"), WORK (directory
# for the text and the outputs, default /tmp/tamarisk-prepare-bench; the
# text is kept and reused).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

size=${SIZE:-1000000000}
build=${BUILD:-$repo_root/build/rel}
threads_list=${THREADS:-"1 4 $jobs"}
work=${WORK:-/tmp/tamarisk-prepare-bench}
need_packages dict-gcide dict-foldoc dict-jargon
prepare=$build/tamarisk-prepare
if [ ! -x "$prepare" ]; then
  build_tools
  cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$jobs" --target tamarisk-prepare >/dev/null
fi

mkdir -p "$work"
text=$work/raw-$size.txt
if [ ! -s "$text" ]; then
  for d in gcide foldoc jargon; do zcat "/usr/share/dictd/$d.dict.dz"; done >"$work/seed.txt"
  seed_bytes=$(stat -c %s "$work/seed.txt")
  for _ in $(seq $((size / seed_bytes + 1))); do cat "$work/seed.txt"; done | head -c "$size" >"$text"
fi
bytes=$(stat -c %s "$text")
echo "text: $text, $bytes bytes, $(nproc) cores"

seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
report() {
  local label=$1
  shift
  seconds "$@" >/dev/null
  last=$(seconds "$@")
  awk -v l="$label" -v s="$last" -v b="$bytes" -v w="${wc_seconds:-0}" \
    'BEGIN { printf "%-28s %8.2f s  %8.1f MB/s", l, s, b / 1e6 / s; if (w > 0) printf "  %5.2f x wc -w", s / w; printf "\n" }'
}
pipeline() {
  LC_ALL=C tr 'A-Z' 'a-z' <"$text" |
    LC_ALL=C sed -E "s/[^a-z0-9'-]+/ /g; s/^ +//; s/ +\$//; /^\$/d" >"$work/pipeline.out"
}

wc_seconds=
report "wc -w" wc -w "$text"
wc_seconds=$last
report "tr | sed pipeline" pipeline
for t in $threads_list; do
  report "tamarisk-prepare -threads $t" "$prepare" -threads "$t" -progress 0 -output "$work/prepare.out" "$text"
done
"$prepare" -progress 0 -output "$work/prepare.out" "$text" 2>&1 | sed 's/^/  /'
echo "words: wc -w $(wc -w <"$text"), pipeline $(wc -w <"$work/pipeline.out"), tamarisk-prepare $(wc -w <"$work/prepare.out")"
