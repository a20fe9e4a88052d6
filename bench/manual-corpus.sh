#!/usr/bin/env bash
# A small technical corpus: the installed manual pages rendered as plain
# text, normalised like the bundled corpus (lower case, runs of letters a-z
# are words, one line per paragraph). A domain corpus of a few million words
# to measure the knowledge tools on, beside the general English one.
#
#   bash bench/manual-corpus.sh [FILE]      (default: work/manuals.txt)
#
# Every page under /usr/share/man/man[1-8] once (links and translations
# left out), except Perl's manuals (the English corpus holds them) and
# generated command references of thousands of near-identical pages
# (gcloud*), which would outweigh everything else.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

need_packages groff-base manpages manpages-dev perl

target=${1:-$repo_root/work/manuals.txt}
mkdir -p "$(dirname "$target")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

find /usr/share/man/man[1-8] -type f \( -name '*.gz' -o -name '*.[1-8]*' \) |
  LC_ALL=C grep -Ev '/(perl|gcloud)[^/]*$|\.3perl|\.3pm' | LC_ALL=C sort >"$tmp/pages"

render() {
  for page in "$@"; do
    # A page that is only a ".so" link to another one is skipped.
    if zcat -f "$page" | head -c 200 | LC_ALL=C grep -q '^\.so '; then continue; fi
    zcat -f "$page" | groff -man -Tascii -P-cbou 2>/dev/null |
      LC_ALL=C perl -ne '
        BEGIN { $p = "" }
        if (/^\s*$/) { print "$p\n" if $p =~ /\S/; $p = ""; next }
        chomp; s/-$//; $p .= " $_";
        END { print "$p\n" if $p =~ /\S/ }'
  done
}
export -f render
# Each batch of pages into a file of its own (named by its first page's
# place in the list), so that parallel batches never mix their lines.
export tmp
awk '{ printf "%06d %s\n", NR, $0 }' "$tmp/pages" |
  xargs -n 100 -P 4 bash -c 'out=$tmp/part.$1; shift; pages=(); while [ $# -gt 0 ]; do pages+=("$1"); shift; [ $# -gt 0 ] && shift; done; render "${pages[@]}" >"$out"' _
cat "$tmp"/part.* | LC_ALL=C tr 'A-Z' 'a-z' | LC_ALL=C sed -E 's/[^a-z]+/ /g; s/^ //; s/ $//; /^$/d' >"$target.part"
mv "$target.part" "$target"
echo "$(wc -l <"$target") lines, $(wc -w <"$target") words -> $target"
