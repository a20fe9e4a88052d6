"""The shared forms from Python: each round trip is exact, NumPy reads the
.npy as it is, counts and groups travel with the forms that hold them, and a
malformed file raises tamarisk.Error naming it."""
import json
import struct

import numpy as np
import pytest

import tamarisk


@pytest.fixture
def vectors():
    m = np.array([[0.1, -0.0, 1e-45], [3.4028235e38, -1.1754944e-38, np.pi], [1 / 3, 123456.789, -1e-7]],
                 dtype=np.float32)
    return tamarisk.Vectors(["the", "zürich", "東京"], m)


@pytest.mark.parametrize("name,format", [
    ("v.txt", "text-exact"), ("v.bin", "binary"), ("v.npy", None), ("v.safetensors", None), ("vectors.tsv", None),
    ("v.data", "npy"),
])
def test_round_trip_is_bit_exact(tmp_path, vectors, name, format):
    path = tmp_path / name
    vectors.save(path, format=format)
    back = tamarisk.load(path, format=format if format in ("npy", "safetensors", "tsv") else None)
    assert list(back.words) == list(vectors.words)
    assert back.matrix.tobytes() == vectors.matrix.tobytes()


def test_npy_is_numpy_own_and_counts_and_groups_travel(tmp_path, vectors):
    tamarisk._queries.set_counts(vectors, [7, 5, 0])
    vectors.save(tmp_path / "v.npy")
    assert np.load(tmp_path / "v.npy").tobytes() == vectors.matrix.tobytes()
    assert (tmp_path / "v.words").read_text(encoding="utf-8") == "the\nzürich\n東京\n"
    for name in ("v.safetensors", "vectors.tsv"):
        vectors.save(tmp_path / name, pairs=[("東京", "the")])
        back = tamarisk.load(tmp_path / name)
        assert back.count("zürich") == 5
        assert back.groups == ("the", "", "the")
    assert (tmp_path / "metadata.tsv").read_text(encoding="utf-8").splitlines()[:2] == ["word\tcount\tgroup",
                                                                                        "the\t7\tthe"]
    data = (tmp_path / "v.safetensors").read_bytes()
    n = struct.unpack("<Q", data[:8])[0]
    header = json.loads(data[8:8 + n])
    assert header["vectors"] == {"dtype": "F32", "shape": [3, 3], "data_offsets": [0, 36]}
    assert header["__metadata__"]["words"].split("\n") == ["the", "zürich", "東京"]


def test_text_keeps_the_trainer_form(tmp_path, vectors):
    vectors.save(tmp_path / "v.txt")
    assert (tmp_path / "v.txt").read_text(encoding="utf-8").splitlines()[1] == "the 0.100000 -0.000000 0.000000 "


@pytest.mark.parametrize("name,content,side,message", [
    ("a.npy", b"\x93NUMPY\x01\x00\x46\x00{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2), }" + b" " * 9 + b"\n"
     + b"\0" * 12, "a\nb\n", "truncated"),
    ("b.safetensors", struct.pack("<Q", 999) + b"{}", None, "runs past the end"),
    ("c.safetensors", struct.pack("<Q", 2) + b"{]", None, "bad JSON"),
    ("vectors.tsv", b"1\t2\n3\t4\n", "a\n", "1 words for 2 rows"),
])
def test_malformed_files_name_themselves(tmp_path, name, content, side, message):
    path = tmp_path / name
    path.write_bytes(content)
    if side is not None:
        (tmp_path / ("metadata.tsv" if name.endswith(".tsv") else name.split(".")[0] + ".words")).write_text(side)
    with pytest.raises(tamarisk.Error, match=message) as e:
        tamarisk.load(path)
    assert str(path) in str(e.value)


def test_unknown_format_is_a_value_error(tmp_path, vectors):
    with pytest.raises(ValueError, match="format must be one of"):
        vectors.save(tmp_path / "v", format="png")
