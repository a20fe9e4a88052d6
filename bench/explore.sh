#!/usr/bin/env bash
# Sizes and times of tamarisk-explore's pages: 10,000 and 50,000 placed
# words of a 100-dimensional file (clustered random vectors, so that the
# maps have structure to find), each projection, the page written on
# THREADS threads (default 2) and opened in headless Chromium.
#
#   bash bench/explore.sh [BUILD_DIR]     (default build/release)
#   PROJECTIONS=pca bash bench/explore.sh  only these maps
#
# Prints one line per page: words, projection, seconds to write (reading,
# projection and page), the page's size, seconds until the page is
# interactive (navigation to the first frame of the map, as the browser
# test measures it) and the milliseconds the page takes to draw a frame of
# the map while zooming.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
build=${1:-$repo_root/build/release}
threads=${THREADS:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for n in 10000 50000; do
  /usr/bin/python3 - "$n" "$tmp/v$n.vec" <<'PY'
import sys
import numpy as np
n, path = int(sys.argv[1]), sys.argv[2]
rng = np.random.default_rng(1)
centres = rng.normal(size=(60, 100)) * 1.5
x = centres[rng.integers(0, 60, size=n)] + rng.normal(size=(n, 100))
with open(path, "w") as f:
    f.write("%d 100\n" % n)
    for i in range(n):
        f.write("w%d %s \n" % (i, " ".join("%.5f" % v for v in x[i])))
PY
done

printf '%-7s %-5s %9s %9s %14s %9s\n' words map write_s page_MB interactive_s frame_ms
for n in 10000 50000; do
  for projection in ${PROJECTIONS:-pca umap tsne}; do
    start=$(date +%s.%N)
    "$build/tamarisk-explore" -vectors "$tmp/v$n.vec" -words "$n" -projection "$projection" -threads "$threads" \
      -output "$tmp/page.html" 2>/dev/null
    end=$(date +%s.%N)
    bytes=$(stat -c %s "$tmp/page.html")
    timing=$(/usr/bin/python3 "$repo_root/tests/explore/browser_test.py" --time "$tmp/page.html")
    ready=$(echo "$timing" | awk '{ print $3 }')
    frame=$(echo "$timing" | sed 's/.*; \([0-9.]*\) ms to draw.*/\1/')
    printf '%-7s %-5s %9.2f %9.1f %14s %9s\n' "$n" "$projection" "$(echo "$end - $start" | bc)" \
      "$(echo "$bytes / 1000000" | bc -l)" "$ready" "$frame"
  done
done
