import json
import os
import subprocess

import numpy as np
import pytest

import tamarisk
from conftest import SOURCE, program


@pytest.fixture(scope="module")
def trained(corpus, tmp_path_factory):
    """A small model of the corpus, as a text file."""
    path = tmp_path_factory.mktemp("model") / "vec.txt"
    tamarisk.train(corpus, output=path, save_vocab=path.with_name("vocab.txt"), size=20, iter=1, threads=1, debug=0)
    return str(path)


def test_load_reads_every_form(tmp_path):
    words = ["alpha", "beta", "gamma"]
    matrix = np.array([[1.5, -2, 0.25], [0, 1, 0], [3, 4, 5e-7]], dtype=np.float32)
    vectors = tamarisk.Vectors(words, matrix)
    vectors.save(tmp_path / "text.vec")
    vectors.save(tmp_path / "binary.vec", binary=True)
    # fastText's .vec: a header, values with more digits, a blank after the last.
    (tmp_path / "fasttext.vec").write_text("3 3\n" + "".join(
        "%s %s \n" % (w, " ".join(repr(float(x)) for x in row)) for w, row in zip(words, matrix)))
    (tmp_path / "headerless.txt").write_text("".join(
        "%s\t%s\n" % (w, " ".join(repr(float(x)) for x in row)) for w, row in zip(words, matrix)))
    for name, exact in [("binary.vec", True), ("fasttext.vec", True), ("headerless.txt", True), ("text.vec", False)]:
        loaded = tamarisk.load(tmp_path / name)
        assert loaded.words == words and loaded.binary == (name == "binary.vec"), name
        if exact:
            assert loaded.matrix.tobytes() == matrix.tobytes(), name
        else:
            assert np.allclose(loaded.matrix, matrix, atol=5e-7), name
    assert (tmp_path / "text.vec").read_text().splitlines()[1] == "alpha 1.500000 -2.000000 0.250000 "


@pytest.mark.parametrize("content, message", [
    (b"", "empty"), (b"2 3\nalpha 1 2 3\n", "ends after 1 of 2"), (b"a 1 2\nb 1 x\n", "not a number")])
def test_load_refuses_broken_files(content, message, tmp_path):
    (tmp_path / "bad.vec").write_bytes(content)
    with pytest.raises(tamarisk.Error, match=message):
        tamarisk.load(tmp_path / "bad.vec")
    with pytest.raises(tamarisk.Error, match="cannot open"):
        tamarisk.load(tmp_path / "missing.vec")


def test_queries_agree_with_numpy():
    rng = np.random.default_rng(7)
    matrix = rng.normal(size=(50, 8)).astype(np.float32)
    matrix[3] = 0  # no direction: never an answer
    words = ["w%d" % i for i in range(50)]
    v = tamarisk.Vectors(words, matrix)
    unit = matrix.astype(np.float64)
    norms = np.linalg.norm(unit, axis=1)
    unit[norms > 0] /= norms[norms > 0, None]
    cos = unit @ unit.T

    assert v.similarity("w1", "w2") == pytest.approx(cos[1, 2], abs=1e-12)
    order = [i for i in np.argsort(-cos[5], kind="stable") if i not in (5, 3)][:6]
    assert [w for w, _ in v.most_similar("w5", 6)] == [words[i] for i in order]
    assert [s for _, s in v.most_similar("w5", 6)] == pytest.approx(cos[5, order], abs=1e-12)
    # A vector as the query leaves no word out.
    assert v.most_similar(matrix[5] * 3, 1)[0][0] == "w5"
    scores = cos[:, 2] - cos[:, 1] + cos[:, 4]
    order = [i for i in np.argsort(-scores, kind="stable") if i not in (1, 2, 4, 3)][:3]
    assert [w for w, _ in v.analogy("w1", "w2", "w4", 3)] == [words[i] for i in order]
    with pytest.raises(KeyError):
        v.vector("nothere")
    assert "w7" in v and "nothere" not in v and v.index("w7") == 7


def test_evaluate_gives_the_figures_of_the_eval_program(trained, tmp_path, pair_files):
    synonyms, antonyms = pair_files
    report = tmp_path / "report.json"
    subprocess.run([program("eval"), "-vectors", trained, "-similarity", str(SOURCE / "data" / "wordsim"),
                    "-heldout-synonym", synonyms, "-heldout-antonym", antonyms, "-neighbours", "king,lord",
                    "-json", str(report)], check=True, capture_output=True)
    expected = json.loads(report.read_text())
    assert tamarisk.evaluate(trained, similarity=SOURCE / "data" / "wordsim", heldout_synonyms=synonyms,
                             heldout_antonyms=antonyms, neighbours=["king", "lord"]) == expected
    # The same from vectors in memory, bar the file name.
    loaded = tamarisk.evaluate(tamarisk.load(trained), similarity=str(SOURCE / "data" / "wordsim"),
                               heldout_synonym=synonyms, heldout_antonym=antonyms, neighbours="king lord")
    assert loaded == expected
    with pytest.raises(tamarisk.Error, match="nothing to evaluate"):
        tamarisk.evaluate(trained)
    with pytest.raises(tamarisk.Error, match="missing"):
        tamarisk.evaluate(trained, similarity=tmp_path / "missing.txt")


@pytest.mark.parametrize("options, flags", [
    ({}, []), (dict(retrofit=True, iter=3), ["-retrofit", "1", "-iter", "3"]),
    (dict(iter=2, rate=0.1, seed=5, propagate="none"), ["-iter", "2", "-rate", "0.1", "-seed", "5", "-propagate", "none"])])
def test_refine_writes_what_the_refine_program_writes(options, flags, trained, pair_files, tmp_path):
    synonyms, antonyms = pair_files
    subprocess.run([program("refine"), "-vectors", trained, "-output", str(tmp_path / "cli.vec"), "-synonym", synonyms,
                    "-antonym", antonyms, "-quiet", "1"] + flags, check=True, capture_output=True)
    original = tamarisk.load(trained)
    refined = tamarisk.refine(original, synonyms=synonyms, antonyms=antonyms, output=tmp_path / "py.vec", **options)
    assert (tmp_path / "py.vec").read_bytes() == (tmp_path / "cli.vec").read_bytes()
    assert refined.similarity("lord", "god") > original.similarity("lord", "god")
    assert original.matrix.tobytes() == tamarisk.load(trained).matrix.tobytes()  # the input is left alone


def test_refine_errors(trained, tmp_path):
    (tmp_path / "none.txt").write_text("nosuch word\n")
    with pytest.raises(tamarisk.Error, match="nothing to refine"):
        tamarisk.refine(trained, synonyms=tmp_path / "none.txt")
    with pytest.raises(tamarisk.Error, match="give -synonym FILE, -antonym FILE or both"):
        tamarisk.refine(trained)
    with pytest.raises(tamarisk.Error, match="-batch"):
        tamarisk.refine(trained, synonyms=tmp_path / "none.txt", batch=0)
    with pytest.raises(tamarisk.Error, match="unknown option -sweeps"):
        tamarisk.refine(trained, synonyms=tmp_path / "none.txt", sweeps=3)


@pytest.mark.skipif(not os.path.exists("/usr/share/wordnet/data.noun"), reason="no WordNet database")
def test_lexicon_writes_what_the_lexicon_program_writes(trained, tmp_path):
    vocab = os.path.join(os.path.dirname(trained), "vocab.txt")
    subprocess.run([program("lexicon"), "-vocab", vocab, "-synonym", str(tmp_path / "cli.syn"),
                    "-antonym", str(tmp_path / "cli.ant")], check=True, capture_output=True)
    stats = tamarisk.lexicon(vocab=tamarisk.load(trained), synonyms=tmp_path / "py.syn", antonym=tmp_path / "py.ant")
    assert "synonym:" in stats
    for kind in ("syn", "ant"):
        assert (tmp_path / ("py." + kind)).read_bytes() == (tmp_path / ("cli." + kind)).read_bytes()
    with pytest.raises(tamarisk.Error, match="unknown option -nosuch"):
        tamarisk.lexicon(nosuch=1)


def test_prepare_writes_what_the_prepare_program_writes(tmp_path):
    if not hasattr(tamarisk._tamarisk, "_prepare"):
        pytest.skip("built without the corpus preparer")
    (tmp_path / "raw.txt").write_text("Straße, CAFÉ and 3.14 -- well-known!\nSecond  line: don't.\n\nThird.\n")
    options = dict(case="fold", accents="strip", digits="fold", threads=2)
    flags = sum((["-" + k, str(v)] for k, v in options.items()), [])
    subprocess.run([program("prepare"), "-output", str(tmp_path / "cli.txt")] + flags + [str(tmp_path / "raw.txt")],
                   check=True, capture_output=True)
    tamarisk.prepare(tmp_path / "raw.txt", output=tmp_path / "py.txt", **options)
    assert (tmp_path / "py.txt").read_bytes() == (tmp_path / "cli.txt").read_bytes()
    assert b"strasse" in (tmp_path / "py.txt").read_bytes()
    # Without output the corpus comes back as text, and no file is left.
    before = sorted(os.listdir(tmp_path))
    result = tamarisk.prepare(tmp_path / "raw.txt", **options)
    assert result.corpus.encode() == (tmp_path / "cli.txt").read_bytes() and result.lines == 3
    assert sorted(os.listdir(tmp_path)) == before
    with pytest.raises(tamarisk.Error, match="-case"):
        tamarisk.prepare(tmp_path / "raw.txt", output=tmp_path / "x.txt", case="upper")


def test_plot_draws_what_the_plot_program_draws(trained, pair_files, tmp_path):
    synonyms, antonyms = pair_files
    words = ["lord", "god", "king", "prince", "good", "evil", "light", "darkness"]
    subprocess.run([program("plot"), "-vectors", trained, "-output", str(tmp_path / "cli.svg"), "-words",
                    ",".join(words), "-synonym", synonyms, "-antonym", antonyms, "-title", "kjv"],
                   check=True, capture_output=True)
    tamarisk.plot(trained, tmp_path / "py.svg", words=words, synonyms=synonyms, antonyms=antonyms, title="kjv")
    assert (tmp_path / "py.svg").read_bytes() == (tmp_path / "cli.svg").read_bytes()
    # Vectors in memory draw the same picture.
    tamarisk.plot(tamarisk.load(trained), tmp_path / "mem.svg", words=words, synonyms=synonyms, antonyms=antonyms,
                  title="kjv")
    assert (tmp_path / "mem.svg").read_bytes() == (tmp_path / "cli.svg").read_bytes()
    with pytest.raises(tamarisk.Error, match="-width"):
        tamarisk.plot(trained, tmp_path / "bad.svg", words=words, width=-3)
