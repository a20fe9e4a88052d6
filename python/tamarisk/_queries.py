"""Queries on Vectors by the names users of word vectors know: most_similar
with positive and negative words, most_similar_cosmul, doesnt_match,
n_similarity, rank, distance, get, counts, and the evaluation on word-pair
and analogy files.

Every query works on the whole matrix at once (NumPy products over blocks
of rows, no Python loop over words). The row norms are computed at the
first query and kept, as the words are: after writing to ``matrix``, call
``fill_norms(force=True)``.
"""

import collections
import math
import numbers

import numpy as np

# Rows per block of a product or a norm computation: 64k rows of 300
# floats are 75 MB.
_BLOCK = 1 << 16

Correlation = collections.namedtuple("Correlation", "statistic pvalue")
Correlation.__doc__ = "A correlation coefficient and its two-sided p-value."
WordPairs = collections.namedtuple("WordPairs", "pearson spearman oov_ratio")
WordPairs.__doc__ = """What evaluate_word_pairs reports: Pearson's r and Spearman's rho between the
file's scores and the cosines, each with its p-value, and the percentage of
pairs left out because a word is not among the words considered."""


def _is_word(x):
    return isinstance(x, (str, bytes))


def _cache(v):
    c = v.__dict__.get("_tamarisk_cache")
    if c is None:
        c = {}
        v.__dict__["_tamarisk_cache"] = c
    return c


class Words(tuple):
    """The words of Vectors in row order: an immutable sequence, equal to a
    list or tuple of the same words."""

    __slots__ = ()

    def __eq__(self, other):
        if isinstance(other, (list, tuple)):
            return tuple.__eq__(self, tuple(other))
        return NotImplemented

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = tuple.__hash__

    def __repr__(self):
        return "Words(%s)" % tuple.__repr__(self)


def words(v):
    """The words in row order, as an immutable sequence kept with the vectors."""
    c = _cache(v)
    w = c.get("words")
    if w is None:
        w = Words(v._words)
        c["words"] = w
    return w


def _first_rows(v):
    """True for each row that is the first of its word (a repeated word's
    later rows are no answer of any query, as in tamarisk-eval)."""
    c = _cache(v)
    mask = c.get("first")
    if mask is None:
        seen = set()
        mask = np.zeros(len(v), dtype=bool)
        for i, w in enumerate(words(v)):
            if w not in seen:
                seen.add(w)
                mask[i] = True
        c["first"] = mask
    return mask


def fill_norms(v, force=False):
    """Computes the row norms used by every query (in float64, so that tiny
    components do not underflow), unless they are already kept."""
    c = _cache(v)
    if force or c.get("norms") is None:
        m = v.matrix
        norms = np.empty(len(v), dtype=np.float64)
        for start in range(0, len(v), _BLOCK):
            block = m[start:start + _BLOCK].astype(np.float64)
            # Scaled by the largest magnitude first: the squares of tiny
            # components would otherwise vanish.
            scale = np.abs(block).max(axis=1) if block.size else np.zeros(0)
            safe = np.where(scale > 0, scale, 1.0)
            norms[start:start + _BLOCK] = scale * np.sqrt(np.einsum("ij,ij->i", block / safe[:, None],
                                                                    block / safe[:, None]))
        norms[~np.isfinite(norms)] = 0.0
        c["norms"] = norms
    return c["norms"]


def _row(v, word):
    try:
        return v.index(word)
    except KeyError:
        raise KeyError("word %r is not in the vectors" % (word,)) from None


def _unit_row(v, word):
    r = _row(v, word)
    norm = fill_norms(v)[r]
    if norm == 0:
        raise ValueError("word %r has a zero (or non-finite) vector: it has no direction to compare" % (word,))
    return r, v.matrix[r].astype(np.float64) / norm


def _unit_vector(v, x, what):
    x = np.asarray(x, dtype=np.float64)
    if x.ndim != 1 or x.shape[0] != v.dim:
        raise ValueError("%s must be a word or a vector of %d numbers" % (what, v.dim))
    norm = np.linalg.norm(x)
    if not (norm > 0) or not math.isfinite(norm):
        raise ValueError("%s is a zero (or non-finite) vector: it has no direction to compare" % what)
    return x / norm


def _terms(v, given, what):
    """(rows, unit vectors) of a word, a vector or a list of words and vectors."""
    if given is None:
        return [], []
    if _is_word(given) or isinstance(given, np.ndarray):
        given = [given]
    else:
        given = list(given)
        # A flat list of numbers is one vector.
        if given and all(isinstance(x, numbers.Real) and not isinstance(x, bool) for x in given):
            given = [np.asarray(given, dtype=np.float64)]
    rows, units = [], []
    for x in given:
        if _is_word(x):
            r, u = _unit_row(v, x)
            rows.append(r)
            units.append(u)
        else:
            units.append(_unit_vector(v, x, what))
    return rows, units


def _cosines(v, unit, limit):
    """Cosines of the first `limit` rows with a unit vector; -inf for rows
    that take part in no answer (zero rows, later rows of repeated words)."""
    m = v.matrix
    norms = fill_norms(v)[:limit]
    q = unit.astype(np.float32)
    out = np.empty(limit, dtype=np.float64)
    for start in range(0, limit, _BLOCK):
        stop = min(limit, start + _BLOCK)
        out[start:stop] = m[start:stop] @ q
    usable = (norms > 0) & _first_rows(v)[:limit]
    with np.errstate(divide="ignore", invalid="ignore"):
        out = np.where(usable, out / np.where(usable, norms, 1.0), -np.inf)
    return out


def _limit(v, restrict_vocab):
    if restrict_vocab is None:
        return len(v)
    if isinstance(restrict_vocab, bool) or not isinstance(restrict_vocab, numbers.Integral) or restrict_vocab < 0:
        raise ValueError("restrict_vocab must be a number of rows (0 or more), not %r" % (restrict_vocab,))
    return min(int(restrict_vocab), len(v))


def _exact_cosines(v, unit, rows):
    """Cosines of the given rows with a unit vector, in float64."""
    m = v.matrix[rows].astype(np.float64)
    return (m @ unit) / fill_norms(v)[rows]


def _best(v, scores, topn, exact=None):
    """The topn (word, score) pairs of highest score, best first; equal
    scores in row order; rows scored -inf left out. The scores come from
    float32 products; `exact` recomputes those of the leading rows (and of
    any within rounding of the last one) in float64, which decides the
    order and the scores returned."""
    if isinstance(topn, bool) or not isinstance(topn, numbers.Integral) or topn < 0:
        raise ValueError("topn must be a number of words (0 or more) or None, not %r" % (topn,))
    valid = np.isfinite(scores)
    k = min(int(topn), int(valid.sum()))
    if k == 0:
        return []
    masked = np.where(valid, scores, -np.inf)
    kth = np.partition(masked, len(masked) - k)[len(masked) - k]
    slack = 1e-4 * max(1.0, abs(float(kth))) if exact is not None else 0.0
    rows = np.flatnonzero(masked >= kth - slack)
    values = exact(rows) if exact is not None else masked[rows]
    order = np.lexsort((rows, -values))[:k]
    w = words(v)
    return [(w[r], float(values[i])) for r, i in zip(rows[order], order)]


def _top(v, targets, own, topn, limit, leave_out=()):
    """The topn rows of highest cosine with each unit target (rows of a
    matrix), best first, equal scores in row order: the library's float32
    products on every thread pick the leading rows (with room for near
    ties), float64 decides among them."""
    if isinstance(topn, bool) or not isinstance(topn, numbers.Integral) or topn < 0:
        raise ValueError("topn must be a number of words (0 or more) or None, not %r" % (topn,))
    targets = np.asarray(targets, dtype=np.float64)
    keep = int(topn) + 16 + len(leave_out)
    picked = _library._top_rows(v, targets.astype(np.float32), fill_norms(v), _first_rows(v),
                                np.asarray(own, dtype=np.int64), keep, limit)
    w = words(v)
    out = []
    for target, rows in zip(targets, picked):
        rows = np.array([r for r in rows if r not in leave_out], dtype=np.int64)
        if topn == 0 or rows.size == 0:
            out.append([])
            continue
        values = _exact_cosines(v, target, rows)
        order = np.lexsort((rows, -values))[:int(topn)]
        out.append([(w[r], float(values[i])) for r, i in zip(rows[order], order)])
    return out


def _query(v, positive, negative, topn, restrict_vocab, name):
    # most_similar(word, 5): the number in the second place was the count of
    # neighbours before positive= and negative= came.
    if isinstance(negative, numbers.Integral) and not isinstance(negative, bool) and topn == 10:
        topn, negative = negative, None
    pos_rows, pos = _terms(v, positive, "positive")
    neg_rows, neg = _terms(v, negative, "negative")
    if not pos and not neg:
        raise ValueError("%s needs at least one word or vector in positive or negative" % name)
    return pos_rows + neg_rows, pos, neg, topn, _limit(v, restrict_vocab)


def most_similar(v, positive=None, negative=None, topn=10, restrict_vocab=None, *, n=None):
    """The topn words closest to the mean of the positive words' (and
    vectors') unit vectors minus the negative ones', as (word, cosine) pairs,
    best first; the words asked about are left out. positive and negative
    take a word, a vector or a list of them. restrict_vocab considers only
    the first rows (the most frequent words, in a trainer's file). topn=None
    gives the cosines of all rows considered as an array (-inf for rows
    that take part in no answer). Equal scores keep row order."""
    if n is not None:
        topn = n
    asked, pos, neg, topn, limit = _query(v, positive, negative, topn, restrict_vocab, "most_similar")
    mean = np.sum(pos, axis=0) if pos else np.zeros(v.dim)
    if neg:
        mean = mean - np.sum(neg, axis=0)
    norm = np.linalg.norm(mean)
    if not norm > 0:
        raise ValueError("the positive and negative terms cancel out: their mean has no direction")
    target = mean / norm
    if topn is None:
        return _cosines(v, target, limit)
    return _top(v, target[None, :], [-1], topn, limit, set(asked))[0]


def most_similar_many(v, queries, topn=10, restrict_vocab=None):
    """most_similar for many queries at once, each a word or a vector: one
    list of (word, cosine) pairs per query, as most_similar(query, topn=topn)
    gives them. The matrix is read once for all of them (a matrix product
    per block of rows), so a thousand queries cost little more than one."""
    limit = _limit(v, restrict_vocab)
    queries = [queries] if _is_word(queries) else list(queries)
    own, targets = [], []
    for q in queries:
        rows, units = _terms(v, q, "a query")
        if len(units) != 1:
            raise ValueError("each query is one word or one vector, not %r" % (q,))
        own.append(rows[0] if rows else -1)
        targets.append(units[0])
    if not targets:
        return []
    return _top(v, np.array(targets), own, topn, limit)


def most_similar_cosmul(v, positive=None, negative=None, topn=10, restrict_vocab=None):
    """As most_similar, by multiplication (3CosMul): the product of
    (1 + cos) / 2 over the positive terms divided by that over the negative
    terms plus 0.001, as tamarisk-eval scores analogies."""
    asked, pos, neg, topn, limit = _query(v, positive, negative, topn, restrict_vocab, "most_similar_cosmul")
    num = np.ones(limit)
    den = np.ones(limit)
    for u in pos:
        num = num * ((1 + _cosines(v, u, limit)) / 2)
    for u in neg:
        den = den * ((1 + _cosines(v, u, limit)) / 2)
    with np.errstate(invalid="ignore"):
        scores = num / (den + 0.001)
    scores[~np.isfinite(scores)] = -np.inf
    if topn is None:
        return scores
    for r in asked:
        if r < limit:
            scores[r] = -np.inf

    def exact(rows):
        num, den = np.ones(len(rows)), np.ones(len(rows))
        for u in pos:
            num = num * ((1 + _exact_cosines(v, u, rows)) / 2)
        for u in neg:
            den = den * ((1 + _exact_cosines(v, u, rows)) / 2)
        return num / (den + 0.001)

    return _best(v, scores, topn, exact)


def _units(v, ws, what):
    ws = [ws] if _is_word(ws) else list(ws)
    if not ws:
        raise ValueError("%s is an empty list of words" % what)
    for w in ws:
        if not _is_word(w):
            raise TypeError("%s must hold words (str or bytes), not %r" % (what, w))
    return ws, np.array([_unit_row(v, w)[1] for w in ws])


def doesnt_match(v, ws):
    """The word of the list furthest from the mean of the list's unit vectors."""
    ws, units = _units(v, ws, "doesnt_match")
    mean = units.mean(axis=0)
    norm = np.linalg.norm(mean)
    if not norm > 0:
        return ws[0]
    return ws[int(np.argmin(units @ (mean / norm)))]


def n_similarity(v, ws1, ws2):
    """Cosine of the means of two lists of words' unit vectors."""
    _, a = _units(v, ws1, "the first list")
    _, b = _units(v, ws2, "the second list")
    ma, mb = a.mean(axis=0), b.mean(axis=0)
    na, nb = np.linalg.norm(ma), np.linalg.norm(mb)
    if not (na > 0 and nb > 0):
        raise ValueError("the words of a list cancel out: their mean has no direction")
    return float(ma @ mb / (na * nb))


def similarity(v, a, b):
    """Cosine of two words."""
    return float(_unit_row(v, a)[1] @ _unit_row(v, b)[1])


def distance(v, a, b):
    """1 - cosine of two words."""
    return 1.0 - similarity(v, a, b)


def distances(v, word, others=None):
    """1 - cosine of a word (or vector) with each word of others, or with
    every row when others is None, as an array."""
    if _is_word(word):
        _, u = _unit_row(v, word)
    else:
        u = _unit_vector(v, word, "the vector")
    if others is None:
        return 1.0 - _cosines(v, u, len(v))
    return np.array([1.0 - float(_unit_row(v, w)[1] @ u) for w in others])


def rank(v, a, b):
    """Where b stands among the neighbours of a: 1 + the number of words
    closer to a than b is (a itself left out)."""
    ra, u = _unit_row(v, a)
    _unit_row(v, b)
    scores = _cosines(v, u, len(v))
    scores[ra] = -np.inf
    rb = _row(v, b)
    return int(np.count_nonzero(scores > scores[rb])) + 1


def get(v, word, default=None):
    """The word's row (a view of the matrix), or default when it is absent."""
    if not _is_word(word) or word not in v:
        return default
    return v.vector(word)


def counts(v):
    """The words' counts, in row order (an int64 array), or None when the
    vectors carry none."""
    return _cache(v).get("counts")


def set_counts(v, values):
    values = np.asarray(values, dtype=np.int64)
    if values.shape != (len(v),):
        raise ValueError("%d counts for %d words" % (values.size, len(v)))
    _cache(v)["counts"] = values


def count(v, word):
    """How often the word occurred in the corpus the vectors came from."""
    c = counts(v)
    if c is None:
        raise ValueError("these vectors carry no counts: load them with vocab=FILE (a vocabulary file of "
                         "'word count' lines, as tamarisk -save-vocab writes) or train them")
    return int(c[_row(v, word)])


def read_counts(v, path):
    """Counts from a vocabulary file for every word of the vectors."""
    found = {}
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields:
                continue
            word = fields[0].decode("utf-8", "surrogateescape")
            if len(fields) < 2:
                raise ValueError("%s:%d: expected 'word count'" % (path, number))
            try:
                found.setdefault(word, int(fields[1]))
            except ValueError:
                raise ValueError("%s:%d: the count %r is not a whole number" % (path, number, fields[1].decode(
                    "utf-8", "replace"))) from None
    values = []
    for w in words(v):
        if w not in found:
            raise KeyError("word %r of the vectors is not in the vocabulary file %s" % (w, path))
        values.append(found[w])
    set_counts(v, values)


def _t_pvalue(r, n):
    """Two-sided p-value of a correlation r over n pairs, by Student's t with
    n - 2 degrees of freedom."""
    if n < 3 or not math.isfinite(r):
        return float("nan")
    if abs(r) >= 1:
        return 0.0
    df = n - 2
    t = abs(r) * math.sqrt(df / (1 - r * r))
    # P(|T| > t) = I_x(df/2, 1/2), x = df / (df + t^2).
    return _betainc(df / 2.0, 0.5, df / (df + t * t))


def _betainc(a, b, x):
    """The regularised incomplete beta function I_x(a, b), by its continued
    fraction (evaluated with Lentz's method)."""
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    log_front = math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) + a * math.log(x) + b * math.log1p(-x)
    if x > (a + 1) / (a + b + 2):
        return 1.0 - _betainc(b, a, 1 - x)
    tiny = 1e-300
    c, d = 1.0, 1.0 - (a + b) * x / (a + 1)
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 1000):
        m2 = 2 * m
        for num in (m * (b - m) * x / ((a + m2 - 1) * (a + m2)), -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1))):
            d = 1.0 + num * d
            d = 1.0 / (d if abs(d) > tiny else tiny)
            c = 1.0 + num / c
            c = c if abs(c) > tiny else tiny
            h *= d * c
        if abs(d * c - 1.0) < 1e-15:
            break
    return math.exp(log_front) * h / a


def _pearson(x, y):
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if x.size < 2:
        return float("nan")
    dx, dy = x - x.mean(), y - y.mean()
    den = math.sqrt(float(dx @ dx) * float(dy @ dy))
    return float(dx @ dy) / den if den > 0 else float("nan")


def evaluate_word_pairs(v, pairs, restrict_vocab=300000, _library=None):
    """Scores the vectors on a word-similarity file ('word word score' lines,
    '#' comments) as tamarisk-eval does: the pairs whose two words are among
    the first restrict_vocab rows (all rows with None), looked up as written
    or in ASCII lower case. Returns WordPairs(pearson, spearman, oov_ratio):
    Pearson's r and Spearman's rho (ties ranked by their mean rank) with
    their two-sided p-values, and the percentage of pairs left out."""
    r = _library._word_pairs(v, pairs, _limit(v, restrict_vocab) if restrict_vocab is not None else 0)
    n = r["covered"]
    pearson = _pearson(r["human"], r["model"])
    rho = r["spearman"]
    oov = 100.0 * (r["pairs"] - n) / r["pairs"] if r["pairs"] else 0.0
    return WordPairs(Correlation(pearson, _t_pvalue(pearson, n)), Correlation(rho, _t_pvalue(rho, n)), oov)


def evaluate_word_analogies(v, analogies, restrict_vocab=300000, _library=None):
    """Scores the vectors on an analogy file (': section' lines, then 'a b c d'
    questions) as tamarisk-eval -analogy does: a question counts when its
    four words are among the first restrict_vocab rows, and is answered by
    the best-scoring word of those rows by 3CosAdd (and 3CosMul), the three
    question words left out. Returns (accuracy, sections): the overall
    3CosAdd accuracy over the questions counted, and one dict per section
    (section, questions, covered, correct, accuracy, correct_mul,
    accuracy_mul), the last one the total."""
    r = _library._word_analogies(v, analogies, _limit(v, restrict_vocab) if restrict_vocab is not None else 0)

    def section(s, name=None):
        covered = s["covered"]
        return {
            "section": s["section"] if name is None else name,
            "questions": s["questions"],
            "covered": covered,
            "correct": s["add_correct"],
            "accuracy": s["add_correct"] / covered if covered else float("nan"),
            "correct_mul": s["mul_correct"],
            "accuracy_mul": s["mul_correct"] / covered if covered else float("nan"),
        }

    sections = [section(s) for s in r["sections"]]
    total = section(r["total"], "Total accuracy")
    sections.append(total)
    return total["accuracy"], sections


_library = None


def install(Vectors, library):
    """Puts the queries on the Vectors class."""
    global _library
    _library = library
    Vectors._words = Vectors.words
    Vectors.words = property(words, doc=words.__doc__)
    Vectors.keys = lambda self: words(self)
    Vectors.keys.__doc__ = "The words in row order (the same sequence as words)."
    Vectors.__iter__ = lambda self: iter(words(self))
    Vectors.__iter__.__doc__ = "Iterates over the words in row order."
    Vectors.__array__ = lambda self, dtype=None, copy=None: (np.array(self.matrix, dtype=dtype) if copy else
                                                              np.asarray(self.matrix, dtype=dtype))
    Vectors.fill_norms = fill_norms
    Vectors.most_similar = most_similar
    Vectors.most_similar_cosmul = most_similar_cosmul
    Vectors.most_similar_many = most_similar_many
    Vectors.doesnt_match = doesnt_match
    Vectors.n_similarity = n_similarity
    Vectors.similarity = similarity
    Vectors.distance = distance
    Vectors.distances = distances
    Vectors.rank = rank
    Vectors.get = get
    Vectors.counts = property(counts, doc=counts.__doc__)
    Vectors.count = count

    def pairs(self, pairs, restrict_vocab=300000):
        return evaluate_word_pairs(self, pairs, restrict_vocab, library)

    def analogies(self, analogies, restrict_vocab=300000):
        return evaluate_word_analogies(self, analogies, restrict_vocab, library)

    pairs.__doc__ = evaluate_word_pairs.__doc__
    analogies.__doc__ = evaluate_word_analogies.__doc__
    Vectors.evaluate_word_pairs = pairs
    Vectors.evaluate_word_analogies = analogies

    def reduce(self):
        return (_rebuild, (Vectors, list(words(self)), np.array(self.matrix), counts(self), self.name))

    Vectors.__reduce__ = reduce


def _rebuild(Vectors, ws, matrix, values, name=None):
    v = Vectors(ws, matrix, name=name)
    if values is not None:
        set_counts(v, values)
    return v
