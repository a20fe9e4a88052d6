#!/usr/bin/env bash
# Trains tamarisk on the bundled corpus (the King James Bible, data/kjv.txt)
# and prints the nearest neighbours of a few words.
#
#   bash scripts/demo.sh              the default probe words
#   bash scripts/demo.sh WORD ...     neighbours of these words instead
#
# Writes out/kjv.vec (word vectors, text form), out/kjv.vec.theta and
# out/kjv.vocab under the repository root; builds into build/demo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_tools

build="$repo_root/build/demo"
out="$repo_root/out"
echo "== Building tamarisk (Release) in $build"
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target tamarisk tamarisk-neighbours >/dev/null

mkdir -p "$out"
echo "== Training on data/kjv.txt ($(wc -l <"$repo_root/data/kjv.txt") verses) with $jobs threads"
t0=$SECONDS
"$build/tamarisk" -train "$repo_root/data/kjv.txt" -output "$out/kjv.vec" -save-vocab "$out/kjv.vocab" \
  -size 100 -window 5 -iter 5 -min-count 5 -threads "$jobs"
echo
echo "== Trained in $((SECONDS - t0)) s; vectors in out/kjv.vec"

if [ $# -gt 0 ]; then
  probes=("$@")
else
  probes=(god king water father gold sword night city)
fi
echo "== Nearest neighbours by cosine similarity"
"$build/tools/tamarisk-neighbours" -n 8 "$out/kjv.vec" "${probes[@]}"
