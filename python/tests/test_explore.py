import json
import re

import numpy as np
import pytest

import tamarisk


def page_data(path):
    html = path.read_text(encoding="utf-8")
    return json.loads(re.search(r'<script type="application/json" id="data">(.*?)</script>', html, re.S).group(1))


@pytest.fixture
def spaces():
    rng = np.random.default_rng(3)
    words = ["w%d" % i for i in range(40)] + ["</script>", "a&b"]
    plain = tamarisk.Vectors(words, rng.normal(size=(len(words), 6)).astype(np.float32))
    refined = tamarisk.Vectors(words, (plain.matrix + 0.3 * rng.normal(size=plain.matrix.shape)).astype(np.float32))
    return plain, refined


def test_explore_writes_the_page_of_the_vectors_in_memory(spaces, tmp_path):
    plain, refined = spaces
    (tmp_path / "syn").write_text("w0 w1\nw2 w30\n")
    counts = plain.explore(tmp_path / "p.html", compare=refined, synonyms=tmp_path / "syn", words=20,
                           projection="umap", title="<title>", threads=2)
    assert counts["words"] == 42 and counts["placed"] == 20 and counts["synonym_pairs"] == 1
    assert counts["bytes"] == (tmp_path / "p.html").stat().st_size
    data = page_data(tmp_path / "p.html")
    assert data["words"] == plain.words and data["placed"] == list(range(20)) and data["title"] == "<title>"
    assert [f["name"] for f in data["files"]] == ["(vectors in memory)", "(second vectors in memory)",
                                                   str(tmp_path / "syn")]
    assert "</script>" not in (tmp_path / "p.html").read_text().split('id="data">')[1].split("</script>")[0]


def test_explore_names_the_file_the_vectors_came_from(spaces, tmp_path):
    plain, _ = spaces
    plain.save(tmp_path / "plain.vec")
    loaded = tamarisk.load(tmp_path / "plain.vec")
    loaded.explore(tmp_path / "p.html", compare=tmp_path / "plain.vec")
    assert [f["name"] for f in page_data(tmp_path / "p.html")["files"]] == [str(tmp_path / "plain.vec")] * 2


@pytest.mark.parametrize("options, message", [
    ({"projection": "mds"}, "-projection wants pca, tsne or umap, not 'mds'"),
    ({"words": 0}, "-words wants a whole number of at least 1"),
    ({"max_values": 100}, "make 252 values with the other file, more than the page holds (-max-values 100)"),
    ({"synonyms": "/nonexistent/syn"}, "/nonexistent/syn: cannot open"),
])
def test_explore_raises_the_programs_message(spaces, tmp_path, options, message):
    with pytest.raises(tamarisk.Error, match=re.escape(message)):
        spaces[0].explore(tmp_path / "p.html", **options)
    assert not (tmp_path / "p.html").exists()


def test_explore_warns_of_words_the_comparison_lacks(spaces, tmp_path):
    plain, refined = spaces
    fewer = tamarisk.Vectors(refined.words[:30], refined.matrix[:30])
    with pytest.warns(tamarisk.ToolWarning, match="12 words of .* are not in it"):
        counts = plain.explore(tmp_path / "p.html", compare=fewer)
    assert counts["placed"] == 30
