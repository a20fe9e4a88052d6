"""The queries users of word vectors know, against plain NumPy and against
tamarisk-eval's own figures."""

import copy
import json
import pickle
import subprocess

import numpy as np
import pytest

import tamarisk
from conftest import SOURCE, program


@pytest.fixture(scope="module")
def small():
    """60 random words in 8 dimensions; row 3 is zero, rows 10 and 11 are the
    same direction (a tie), row 20 is scaled far down (subnormal squares)."""
    rng = np.random.default_rng(11)
    matrix = rng.normal(size=(60, 8)).astype(np.float32)
    matrix[3] = 0
    matrix[11] = matrix[10] * 2
    matrix[20] = matrix[21] * np.float32(1e-41)
    words = ["w%d" % i for i in range(60)]
    return tamarisk.Vectors(words, matrix), words, matrix


def unit_rows(matrix):
    m = matrix.astype(np.float64)
    norms = np.sqrt((m * m).sum(axis=1))
    out = np.zeros_like(m)
    out[norms > 0] = m[norms > 0] / norms[norms > 0, None]
    return out


def reference_best(scores, leave_out, n):
    """The n best rows by a plain loop: higher score first, then lower row."""
    rows = [r for r in range(len(scores)) if r not in leave_out and np.isfinite(scores[r])]
    rows.sort(key=lambda r: (-scores[r], r))
    return rows[:n]


def test_most_similar_with_positive_and_negative_terms_is_the_mean_of_unit_vectors(small):
    v, words, matrix = small
    unit = unit_rows(matrix.copy())
    # The scaled-down row has the direction of row 21 (computed without underflow).
    unit[20] = unit[21]
    # Row 3 has no direction and takes part in nothing.
    zero = {3}
    cases = [
        (dict(positive="w5"), [unit[5]], {5}),
        (dict(positive=["w5", "w7"], negative=["w9"]), [unit[5] + unit[7] - unit[9]], {5, 7, 9}),
        (dict(negative="w2"), [-unit[2]], {2}),
        # A vector asks about no word, so none is left out.
        (dict(positive=[matrix[8] * 3]), [unit[8]], set()),
        (dict(positive=["w5", matrix[8]]), [unit[5] + unit[8]], {5}),
        (dict(positive=list(map(float, matrix[8]))), [unit[8]], set()),
    ]
    for query, (mean,), leave_out in cases:
        target = mean / np.linalg.norm(mean)
        scores = unit @ target
        for r in zero:
            scores[r] = -np.inf
        got = v.most_similar(**query, topn=7)
        expect = reference_best(scores, leave_out, 7)
        assert [w for w, _ in got] == [words[r] for r in expect], query
        assert [s for _, s in got] == pytest.approx([scores[r] for r in expect], abs=1e-6), query
    # Equal cosines keep row order: w10 and w11 point the same way.
    assert v.most_similar("w10", topn=1)[0][0] == "w11"
    tie = [w for w, _ in v.most_similar(matrix[10], topn=2)]
    assert tie == ["w10", "w11"]
    # restrict_vocab considers the first rows only; topn=None gives every score.
    assert all(words.index(w) < 15 for w, _ in v.most_similar("w5", topn=20, restrict_vocab=15))
    assert len(v.most_similar("w5", topn=20, restrict_vocab=15)) == 13  # 15 rows less w5 and the zero row
    scores = v.most_similar("w5", topn=None)
    assert scores.shape == (60,) and scores[3] == -np.inf and scores[5] == pytest.approx(1.0)
    # Many queries at once answer as one at a time.
    queries = ["w5", matrix[8], "w10", "w20"]
    for rs in (None, 30):
        many = v.most_similar_many(queries, topn=6, restrict_vocab=rs)
        for q, got in zip(queries, many):
            one = v.most_similar(positive=[q] if not isinstance(q, str) else q, topn=6, restrict_vocab=rs)
            assert [w for w, _ in got] == [w for w, _ in one]
            assert [s for _, s in got] == pytest.approx([s for _, s in one], abs=1e-12)
    # The old call: a word and the number of neighbours.
    assert v.most_similar("w5", 4) == v.most_similar(positive="w5", topn=4)


def test_cosmul_and_the_other_queries_agree_with_numpy(small):
    v, words, matrix = small
    unit = unit_rows(matrix)
    unit[20] = unit[21]
    cos = unit @ unit.T
    shifted = (1 + cos) / 2
    scores = shifted[:, 5] * shifted[:, 7] / (shifted[:, 9] + 0.001)
    scores[3] = -np.inf
    got = v.most_similar_cosmul(positive=["w5", "w7"], negative=["w9"], topn=5)
    assert [w for w, _ in got] == [words[r] for r in reference_best(scores, {5, 7, 9}, 5)]
    assert v.similarity("w1", "w2") == pytest.approx(cos[1, 2], abs=1e-12)
    assert v.similarity("w20", "w21") == pytest.approx(1.0, abs=1e-6)
    assert v.distance("w1", "w2") == pytest.approx(1 - cos[1, 2], abs=1e-12)
    assert v.distances("w1", ["w2", "w4"]) == pytest.approx([1 - cos[1, 2], 1 - cos[1, 4]], abs=1e-12)
    a, b = ["w1", "w2"], ["w4", "w6", "w8"]
    ma, mb = unit[[1, 2]].mean(axis=0), unit[[4, 6, 8]].mean(axis=0)
    assert v.n_similarity(a, b) == pytest.approx(ma @ mb / np.linalg.norm(ma) / np.linalg.norm(mb), abs=1e-12)
    # The odd one out: three words close to w12 and one that is not.
    near = [r for r in np.argsort(-cos[12]) if r not in (3, 12)][:3]
    far = int(np.argmin(cos[12]))
    group = [words[r] for r in near] + [words[far]]
    assert v.doesnt_match(group) == words[far]
    # rank: 1 + the words closer to w5 than w9 is, w5 and the zero row left out.
    others = [r for r in range(60) if r not in (5, 3)]
    assert v.rank("w5", "w9") == 1 + sum(cos[5, r] > cos[5, 9] for r in others)
    assert v.rank("w5", v.most_similar("w5", topn=1)[0][0]) == 1


@pytest.mark.parametrize("call, error, text", [
    (lambda v: v.most_similar("xyzzy"), KeyError, "xyzzy"),
    (lambda v: v.most_similar(positive=["w1"], negative=["nope"]), KeyError, "nope"),
    (lambda v: v.most_similar_cosmul(["w1", "gone"]), KeyError, "gone"),
    (lambda v: v.doesnt_match(["w1", "absent"]), KeyError, "absent"),
    (lambda v: v.n_similarity(["w1"], ["w2", "lost"]), KeyError, "lost"),
    (lambda v: v.rank("w1", "missing"), KeyError, "missing"),
    (lambda v: v.similarity("w1", "unknown"), KeyError, "unknown"),
    (lambda v: v.most_similar([]), ValueError, "at least one word"),
    (lambda v: v.most_similar(), ValueError, "at least one word"),
    (lambda v: v.n_similarity([], ["w1"]), ValueError, "empty list"),
    (lambda v: v.doesnt_match([]), ValueError, "empty list"),
    # A zero row has no direction: every query on it says so.
    (lambda v: v.most_similar("w3"), ValueError, "'w3' has a zero"),
    (lambda v: v.similarity("w3", "w1"), ValueError, "'w3' has a zero"),
    (lambda v: v.rank("w1", "w3"), ValueError, "'w3' has a zero"),
    (lambda v: v.most_similar(np.zeros(8)), ValueError, "zero"),
    (lambda v: v.most_similar(positive="w5", negative="w5"), ValueError, "cancel out"),
    (lambda v: v.most_similar(np.ones(7)), ValueError, "vector of 8 numbers"),
    (lambda v: v.most_similar("w1", topn=-1), ValueError, "topn"),
    (lambda v: v.most_similar("w1", restrict_vocab=-5), ValueError, "restrict_vocab"),
    (lambda v: v.count("w1"), ValueError, "no counts"),
])
def test_queries_refuse_what_has_no_answer(small, call, error, text):
    with pytest.raises(error, match=text):
        call(small[0])


def test_vectors_behave_like_a_python_container(small, tmp_path):
    v, words, matrix = small
    assert list(v) == words and list(v.keys()) == words
    assert v.words == words and v.words is v.words
    with pytest.raises((TypeError, AttributeError)):
        v.words[0] = "x"
    assert np.array_equal(np.asarray(v), matrix) and np.asarray(v, dtype=np.float64).dtype == np.float64
    assert v.get("w4") is not None and np.array_equal(v.get("w4"), matrix[4])
    assert v.get("xyzzy") is None and v.get("xyzzy", "none") == "none"
    for clone in (pickle.loads(pickle.dumps(v)), copy.deepcopy(v)):
        assert clone.words == words and np.array_equal(clone.matrix, matrix)
        assert clone.matrix.ctypes.data != v.matrix.ctypes.data
    with pytest.raises(ValueError, match="'a' is given twice"):
        tamarisk.Vectors(["a", "b", "a"], np.eye(3))
    assert tamarisk.__version__ == subprocess.run([program("tamarisk"), "--version"], capture_output=True,
                                                  text=True).stdout.split()[1]


def test_counts_come_from_a_vocabulary_file_or_the_run(corpus, tmp_path):
    vocab = tmp_path / "v.txt"
    vectors = tamarisk.train(corpus, size=10, iter=1, threads=1, debug=0, save_vocab=vocab, min_count=20)
    expected = {w: int(c) for w, c in (line.split() for line in vocab.read_text().splitlines())}
    assert vectors.count("lord") == expected["lord"]
    assert list(vectors.counts) == [expected[w] for w in vectors]
    # The trainer's rows are in frequency order after the sentence end.
    assert list(vectors.counts[1:]) == sorted(vectors.counts[1:], reverse=True)
    # Without save_vocab the counts come along all the same.
    again = tamarisk.train(corpus, size=10, iter=1, threads=1, debug=0, min_count=20)
    assert list(again.counts) == list(vectors.counts)
    path = tmp_path / "vec.txt"
    vectors.save(path)
    loaded = tamarisk.Vectors.load(path, vocab=vocab)
    assert loaded.count("lord") == expected["lord"]
    assert pickle.loads(pickle.dumps(loaded)).count("lord") == expected["lord"]
    (tmp_path / "short.txt").write_text("lord 5\n")
    with pytest.raises(KeyError, match="not in the vocabulary file"):
        tamarisk.load(path, vocab=tmp_path / "short.txt")


@pytest.fixture(scope="module")
def model(corpus, tmp_path_factory):
    path = tmp_path_factory.mktemp("queries") / "vec.txt"
    tamarisk.train(corpus, output=path, size=24, iter=1, threads=1, debug=0)
    return str(path)


def test_word_pairs_and_analogies_give_the_eval_programs_figures(model, tmp_path):
    vectors = tamarisk.load(model)
    men = str(SOURCE / "data" / "wordsim" / "EN-MEN-TR-3k.txt")
    analogies = tmp_path / "analogies.txt"
    analogies.write_text(": kings\nking queen man woman\nlord god king prince\nSaul David Moses Aaron\n"
                         ": family\nfather son mother daughter\nbrother sister son daughter\nxyzzy a b c\n")
    report = tmp_path / "report.json"
    subprocess.run([program("eval"), "-vectors", model, "-similarity", men, "-analogy", str(analogies),
                    "-analogy-top", "2000", "-json", str(report)], check=True, capture_output=True)
    expected = json.loads(report.read_text())
    got = vectors.evaluate_word_pairs(men, restrict_vocab=None)
    row = expected["similarity"][0]
    assert got.spearman.statistic == pytest.approx(row["spearman"], abs=1e-12)
    assert got.oov_ratio == pytest.approx(100 * (row["pairs"] - row["covered"]) / row["pairs"])
    pearson, spearman, oov = got  # unpacks as the three figures
    assert -1 <= pearson.statistic <= 1 and 0 <= pearson.pvalue <= 1 and 0 <= spearman.pvalue <= 1
    accuracy, sections = vectors.evaluate_word_analogies(analogies, restrict_vocab=2000)
    names = [s["section"] for s in sections]
    assert names == ["kings", "family", "Total accuracy"]
    for mine, theirs in zip(sections, expected["analogy"]["sections"] + [expected["analogy"]["total"]]):
        assert (mine["questions"], mine["covered"], mine["correct"], mine["correct_mul"]) == (
            theirs["questions"], theirs["covered"], theirs["3cosadd_correct"], theirs["3cosmul_correct"])
    assert accuracy == sections[-1]["accuracy"]
    with pytest.raises(tamarisk.Error, match="missing"):
        vectors.evaluate_word_pairs(tmp_path / "missing.txt")


@pytest.mark.parametrize("r, n, p", [
    # Two-sided 5 % and 1 % points of Student's t, as r over n pairs:
    # r = t / sqrt(t^2 + n - 2).
    (2.228139 / np.sqrt(2.228139 ** 2 + 10), 12, 0.05),
    (2.042272 / np.sqrt(2.042272 ** 2 + 30), 32, 0.05),
    (2.845340 / np.sqrt(2.845340 ** 2 + 20), 22, 0.01),
    (0.0, 50, 1.0),
])
def test_correlation_p_values_follow_students_t(r, n, p):
    from tamarisk import _queries
    assert _queries._t_pvalue(r, n) == pytest.approx(p, abs=2e-6)
    assert _queries._t_pvalue(-r, n) == pytest.approx(p, abs=2e-6)
