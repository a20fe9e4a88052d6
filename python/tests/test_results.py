"""The tools as Python callers use them: pairs given as lists work as pair
files do, in-memory vectors carry a name into pictures and reports, and
lexicon() and prepare() give their figures as attributes of the text they
returned before."""
import os
import pickle

import numpy as np
import pytest

import tamarisk

from test_tools import trained  # noqa: F401  (the module's trained vectors)


def read_pairs(path):
    with open(path, encoding="utf-8") as f:
        return [tuple(line.split()[:2]) for line in f if len(line.split()) >= 2]


def test_pairs_in_memory_act_as_their_files(trained, pair_files, tmp_path):  # noqa: F811
    synonyms, antonyms = pair_files
    words = ["lord", "god", "king", "prince", "good", "evil", "light", "darkness"]
    tamarisk.plot(trained, tmp_path / "file.svg", words=words, synonyms=synonyms, antonyms=antonyms, title="t")
    tamarisk.plot(trained, tmp_path / "list.svg", words=words, synonyms=read_pairs(synonyms),
                  antonyms=read_pairs(antonyms), title="t")
    assert (tmp_path / "list.svg").read_bytes() == (tmp_path / "file.svg").read_bytes()
    by_file = tamarisk.refine(trained, synonyms=synonyms, antonyms=antonyms)
    by_list = tamarisk.refine(trained, synonyms=read_pairs(synonyms), antonym=read_pairs(antonyms))
    assert by_list.matrix.tobytes() == by_file.matrix.tobytes()
    with pytest.raises(ValueError, match="a pair is two words"):
        tamarisk.refine(trained, synonyms=[("lord", "god", "king")])
    with pytest.raises(ValueError, match="without blanks"):
        tamarisk.refine(trained, synonyms=[("lord", "the god")])


def test_vectors_in_memory_carry_their_name(trained, tmp_path):  # noqa: F811
    loaded = tamarisk.load(trained)
    assert loaded.name == trained
    v = tamarisk.Vectors(loaded.words, loaded.matrix, name="kjv-mine")
    assert v.name == "kjv-mine" and tamarisk.Vectors(["a"], [[1.0]]).name is None
    tamarisk.plot(v, tmp_path / "p.svg", words=["lord", "god", "king", "prince"])
    assert b">kjv-mine</text>" in (tmp_path / "p.svg").read_bytes()
    assert pickle.loads(pickle.dumps(v)).name == "kjv-mine"
    v.name = "renamed"
    tamarisk.plot(v, tmp_path / "q.svg", words=["lord", "god", "king", "prince"])
    assert b">renamed</text>" in (tmp_path / "q.svg").read_bytes()


@pytest.mark.skipif(not os.path.exists("/usr/share/wordnet/data.noun"), reason="no WordNet database")
def test_lexicon_result_has_its_figures(trained, tmp_path):  # noqa: F811
    stats = tamarisk.lexicon(vocab=tamarisk.load(trained), synonyms=tmp_path / "s", antonyms=tmp_path / "a",
                             triplets=tmp_path / "t")
    assert isinstance(stats, str) and stats.text == stats and stats.startswith("synsets: ")
    assert stats.synonym_pairs * 2 == len(read_pairs(tmp_path / "s"))
    assert stats.antonym_pairs * 2 == len(read_pairs(tmp_path / "a"))
    with open(tmp_path / "t", encoding="utf-8") as f:
        assert stats.triplets == sum(1 for line in f if line.strip())
    assert sum(stats.relations.values()) == stats.triplets and stats.synsets > 0


def test_prepare_result_has_its_figures(tmp_path):
    if not hasattr(tamarisk._tamarisk, "_prepare"):
        pytest.skip("built without the corpus preparer")
    (tmp_path / "raw.txt").write_bytes(b"One two three.\nTwo \xff three!\n\nFour.\n")
    stats = tamarisk.prepare(tmp_path / "raw.txt", output=tmp_path / "out.txt", threads=1)
    text = (tmp_path / "out.txt").read_text(encoding="utf-8")
    assert stats.files == 1 and stats.replaced == 1
    assert stats.lines == text.count("\n")
    assert stats.tokens == len(text.split())
    assert stats.distinct_tokens == len(set(text.split()))
