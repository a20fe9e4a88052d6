#!/usr/bin/env python3
"""Scores a text vector file on word-similarity sets: Spearman's rank
correlation between the sets' human scores and the cosine similarities, over
the pairs whose two words (lower-cased) are both in the vectors.

    python3 bench/wordsim.py VECTORS SET...

Prints one line per set: name, pairs found / pairs in the set, rho."""
import math
import os
import sys


def read_vectors(path):
    rows = {}
    with open(path, "rb") as f:
        f.readline()
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            v = [float(x) for x in parts[1:]]
            n = math.sqrt(sum(x * x for x in v)) or 1.0
            rows[parts[0].decode("utf-8", "replace")] = [x / n for x in v]
    return rows


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    r = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            r[order[k]] = (i + j) / 2.0 + 1
        i = j + 1
    return r


def spearman(a, b):
    ra, rb = ranks(a), ranks(b)
    ma, mb = sum(ra) / len(ra), sum(rb) / len(rb)
    cov = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    va = math.sqrt(sum((x - ma) ** 2 for x in ra))
    vb = math.sqrt(sum((y - mb) ** 2 for y in rb))
    return cov / (va * vb) if va and vb else float("nan")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows = read_vectors(sys.argv[1])
    for path in sys.argv[2:]:
        human, model, total = [], [], 0
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) < 3:
                    continue
                total += 1
                a, b = parts[0].lower(), parts[1].lower()
                if a in rows and b in rows:
                    human.append(float(parts[2]))
                    model.append(sum(x * y for x, y in zip(rows[a], rows[b])))
        rho = spearman(human, model) if len(human) > 2 else float("nan")
        print("%-20s %5d/%-5d %.4f" % (os.path.basename(path).rsplit(".", 1)[0], len(human), total, rho))


if __name__ == "__main__":
    main()
