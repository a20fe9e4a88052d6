"""Times Vectors queries on a random table: the first query (which computes
the row norms and the word list), one most_similar, and many queries in one
most_similar_many call.

    PYTHONPATH=build/release/python python3 bench/queries.py ROWS DIM QUERIES
"""
import time, sys, numpy as np, tamarisk
n, d, q = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(1)
v = tamarisk.Vectors(["w%d" % i for i in range(n)], rng.standard_normal((n, d), dtype=np.float32))
t = time.perf_counter(); v.fill_norms(); v.most_similar("w1", topn=10); first = time.perf_counter() - t
qs = ["w%d" % (i * 997 % n) for i in range(q)]
t = time.perf_counter(); many = v.most_similar_many(qs, topn=10); batch = time.perf_counter() - t
t = time.perf_counter()
for w in qs[:20]:
    one = v.most_similar(w, topn=10)
single = (time.perf_counter() - t) / 20
assert [x for x, _ in one] == [x for x, _ in many[19]]
print("%d x %d: first query (norms, word list) %.2f s; one most_similar %.0f ms; %d queries in one most_similar_many %.2f s" % (n, d, first, 1000 * single, q, batch))
