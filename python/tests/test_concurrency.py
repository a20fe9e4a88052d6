"""Calls from several threads and processes, interrupts, and the arguments
the C library would misread."""
import os
import sys
import threading

import numpy as np
import pytest

import tamarisk
from conftest import SOURCE

QUICK = dict(size=20, iter=1, threads=1, debug=0)


def test_an_interrupt_while_counting_stops_before_anything_is_written(tmp_path):
    # Large enough that counting outlasts the first progress call, a tenth
    # of a second in; the call sees no planned words yet and interrupts.
    corpus = tmp_path / "big.txt"
    line = b" ".join(b"w%d" % i for i in range(2000)) + b"\n"
    with open(corpus, "wb") as f:
        for _ in range(8):
            f.write(line * 1000)
    seen = []

    def interrupt(progress):
        seen.append(progress.planned)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        tamarisk.train(corpus, save_vocab=tmp_path / "vocab.txt", output=tmp_path / "vec.txt", progress=interrupt,
                       **QUICK)
    assert seen[:1] == [0], "the interrupt came after counting: make the corpus larger"
    assert sorted(os.listdir(tmp_path)) == ["big.txt"]
