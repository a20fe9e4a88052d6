# Sourced by the benchmarks: builds tamarisk and zipfgen in build-bench and
# leaves in $corpus a synthetic corpus of $tokens tokens over $vocab_words
# words (seed $seed), generated once into $work and reused afterwards.
build="$repo_root/build-bench"
build_tools
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMARISK_TESTS=OFF -DTAMARISK_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target tamarisk zipfgen >/dev/null

mkdir -p "$work"
corpus="$work/zipf-$tokens-$vocab_words-$seed.txt"
if [ ! -s "$corpus" ]; then
  echo "Generating $corpus ..."
  "$build/bench/zipfgen" "$tokens" "$vocab_words" "$seed" >"$corpus.tmp"
  mv "$corpus.tmp" "$corpus"
fi
