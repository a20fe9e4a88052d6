import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tamarisk
from conftest import CORPUS as CORPUS_FILE, program

# Small and quick: one pass of 20-dimensional vectors on the bundled corpus.
QUICK = dict(size=20, iter=1, threads=1, debug=0)

CASES = {
    "cbow": {},
    "skip-gram, hierarchical softmax": dict(cbow=0, hs=1, negative=0, window=3),
    "binary": dict(binary=1, sample=1e-4, min_count=20),
}


def command_line(options):
    args = []
    for name, value in options.items():
        args += ["-" + name.replace("_", "-"), str(int(value) if isinstance(value, bool) else value)]
    return args


def run_cli(corpus, output, options, cwd):
    return subprocess.run([program("tamarisk"), "-train", corpus, "-output", str(output)] + command_line(options),
                          cwd=cwd, check=True, capture_output=True).stdout


@pytest.mark.parametrize("case", list(CASES))
def test_train_writes_the_files_of_the_command_line(case, corpus, tmp_path):
    options = dict(QUICK, **CASES[case])
    run_cli(corpus, tmp_path / "cli.vec", options, tmp_path)
    vectors = tamarisk.train(corpus, output=tmp_path / "py.vec", **options)
    for suffix in ("", ".theta"):
        assert (tmp_path / ("py.vec" + suffix)).read_bytes() == (tmp_path / ("cli.vec" + suffix)).read_bytes()
    # The vectors returned are those written: saving them gives the same file.
    vectors.save(tmp_path / "saved.vec", binary=bool(options.get("binary")))
    assert (tmp_path / "saved.vec").read_bytes() == (tmp_path / "cli.vec").read_bytes()


def test_train_with_knowledge_equals_the_command_line_output_and_stdout(corpus, pair_files, tmp_path):
    synonyms, antonyms = pair_files
    options = dict(QUICK, debug=1, synonym=synonyms, antonym=antonyms)
    expected = run_cli(corpus, tmp_path / "cli.vec", options, tmp_path)
    # In a process of its own, to see what the trainer prints.
    script = "import tamarisk, sys; tamarisk.train(sys.argv[1], output=sys.argv[2], **eval(sys.argv[3]))"

    def printed(extra):
        return subprocess.run([sys.executable, "-c", script, corpus, str(tmp_path / "py.vec"),
                               repr(dict(options, **extra))],
                              cwd=tmp_path, check=True, capture_output=True, env=os.environ).stdout

    assert printed(dict(verbose=True)).replace(b"py.vec", b"cli.vec") == expected
    assert (tmp_path / "py.vec").read_bytes() == (tmp_path / "cli.vec").read_bytes()
    # Quiet unless asked: nothing on standard output, the same vectors.
    assert printed({}) == b""
    assert (tmp_path / "py.vec").read_bytes() == (tmp_path / "cli.vec").read_bytes()


def test_trainings_in_one_process_are_independent(corpus, pair_files, tmp_path):
    synonyms, _ = pair_files
    first = tamarisk.train(corpus, **QUICK)
    other = tamarisk.train(corpus, **dict(QUICK, synonyms=synonyms, min_count=3, size=30, cbow=False))
    again = tamarisk.train(corpus, **QUICK)
    assert other.dim == 30 and len(other) != len(first)
    assert again.words == first.words
    assert again.matrix.tobytes() == first.matrix.tobytes()
    # Without output= nothing is written.
    assert os.listdir(tmp_path) == []


def test_matrix_is_the_table(corpus):
    vectors = tamarisk.train(corpus, **QUICK)
    matrix = vectors.matrix
    assert matrix.shape == (len(vectors.words), 20) and matrix.dtype == np.float32
    row = vectors.index("king")
    matrix[row, :] = 0.5
    assert np.all(vectors.vector("king") == 0.5)
    assert np.shares_memory(vectors.matrix, matrix)
    del vectors  # the array keeps the table alive
    assert np.all(matrix[row] == 0.5)


def test_sentences_from_an_iterable_train_as_the_file_does(tmp_path):
    lines = open(CORPUS_FILE, encoding="utf-8").read().splitlines()[:800]
    (tmp_path / "c.txt").write_text("".join(line + "\n" for line in lines), encoding="utf-8")
    spool = tmp_path / "spool"
    spool.mkdir()
    options = dict(QUICK, min_count=2, spool_dir=spool)
    expected = tamarisk.train(tmp_path / "c.txt", **options).matrix.tobytes()
    # Strings and token lists (a generator: read once), and the file in two
    # pieces through train_also.
    assert tamarisk.train(iter(lines), **options).matrix.tobytes() == expected
    assert tamarisk.train((line.split() for line in lines), **options).matrix.tobytes() == expected
    (tmp_path / "a.txt").write_text("".join(line + "\n" for line in lines[:300]), encoding="utf-8")
    (tmp_path / "b.txt").write_text("".join(line + "\n" for line in lines[300:]), encoding="utf-8")
    both = tamarisk.train(str(tmp_path / "a.txt"), train_also=[tmp_path / "b.txt"], **options)
    assert both.matrix.tobytes() == expected
    assert os.listdir(spool) == []
    # A sentence that is neither, or a token that would be two words, is an
    # error, and the copy goes too.
    with pytest.raises(tamarisk.Error, match="a sentence must be a str or a list or tuple"):
        tamarisk.train(["a b", 7], **options)
    with pytest.raises(tamarisk.Error, match="a token must be a word without spaces"):
        tamarisk.train([["new york", "city"]], **options)
    with pytest.raises(tamarisk.Error, match="corpus wants a file name or an iterable of sentences"):
        tamarisk.train(42, **options)
    assert os.listdir(spool) == []


@pytest.mark.parametrize("options, message", [
    (dict(corpus="/nonexistent/corpus.txt"), r"training data file not found! \(/nonexistent/corpus.txt: No such file"),
    (dict(sise=50), "unknown option sise"),
    (dict(train="x"), "first argument"),
    (dict(size=0), "-size must be at least 1"),
    (dict(size="50"), "size wants a whole number"),
    (dict(window=2.5), "window wants a whole number"),
    (dict(threads=2 ** 40), "Value out of range for -threads"),
    (dict(alpha=float("inf")), "-alpha must be a finite number"),
    (dict(read_vocab="/nonexistent/vocab"), "Vocabulary file not found"),
    (dict(synonym="/nonexistent/syn", output="never.vec"), "synonym file not found"),
    (dict(synonym="a", synonyms="b"), "name the same option"),
])
def test_errors_raise_with_the_message(options, message, corpus, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    options = dict(QUICK, **options)
    with pytest.raises(tamarisk.Error, match=message):
        tamarisk.train(options.pop("corpus", corpus), **options)
    assert os.listdir(tmp_path) == []


def test_an_error_leaves_the_next_run_intact(corpus):
    expected = tamarisk.train(corpus, **QUICK)
    with pytest.raises(tamarisk.Error):
        tamarisk.train(corpus, **dict(QUICK, alpha=1e6, threads=2))  # diverges in the workers
    assert tamarisk.train(corpus, **QUICK).matrix.tobytes() == expected.matrix.tobytes()


def test_ctrl_c_stops_training_and_writes_nothing(corpus, tmp_path):
    started = threading.Event()
    sent = []

    def interrupt():
        started.wait(30)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    killer = threading.Thread(target=interrupt)
    killer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tamarisk.train(corpus, output=tmp_path / "vec.txt", progress=lambda p: p.words and started.set(),
                           **dict(QUICK, iter=500))
        stopped = time.monotonic()
    finally:
        started.set()
        killer.join()
    assert stopped - sent[0] < 1.0
    assert os.listdir(tmp_path) == []


def test_ctrl_c_stops_the_copy_of_a_corpus(tmp_path):
    # A FIFO that a writer feeds slowly for 10 s: only the stop ends the
    # copy sooner.
    fifo = tmp_path / "feed"
    os.mkfifo(fifo)
    spool = tmp_path / "spool"
    spool.mkdir()
    done = threading.Event()

    def feed():
        until = time.monotonic() + 10
        with open(fifo, "w") as f:
            while not done.is_set() and time.monotonic() < until:
                f.write("a b c a b\n")
                f.flush()
                time.sleep(0.01)

    def interrupt():
        time.sleep(0.5)
        os.kill(os.getpid(), signal.SIGINT)

    writer = threading.Thread(target=feed)
    writer.start()
    killer = threading.Thread(target=interrupt)
    killer.start()
    try:
        began = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            tamarisk.train(fifo, spool_dir=spool, save_vocab=tmp_path / "v.txt", **QUICK)
        assert time.monotonic() - began < 3
    finally:
        done.set()
        killer.join()
        writer.join()
    assert sorted(os.listdir(tmp_path)) == ["feed", "spool"]
    assert os.listdir(spool) == []


def test_progress_reports_the_run(corpus):
    seen = []
    tamarisk.train(corpus, progress=seen.append, **dict(QUICK, iter=20))
    fractions = [p.fraction for p in seen]
    assert len(seen) >= 2 and fractions == sorted(fractions) and fractions[-1] == 1.0
    assert seen[-1].words == seen[-1].planned > 0
    assert 0 < seen[-1].alpha < 0.05 * 0.01


def test_a_failing_progress_callback_stops_the_run(corpus):
    def fail(progress):
        raise ValueError("stop here")

    with pytest.raises(ValueError, match="stop here"):
        tamarisk.train(corpus, progress=fail, **dict(QUICK, iter=200))


def test_a_saved_model_is_where_a_run_goes_on(corpus, tmp_path):
    model = tmp_path / "m.bin"
    first = tamarisk.train(corpus, save_model=model, **QUICK)
    assert model.read_bytes()[:8] == b"TMRSKMDL"
    # No worker: the vectors are the model's as read.
    again = tamarisk.train(corpus, read_model=model, **dict(QUICK, threads=0))
    assert again.words == first.words and np.array_equal(again.matrix, first.matrix)
    loaded = tamarisk.load_model(model)
    assert loaded.words == first.words and np.array_equal(loaded.matrix, first.matrix)
    assert loaded.count("king") == first.count("king") > 0
    (tmp_path / "cut.bin").write_bytes(model.read_bytes()[:1000])
    with pytest.raises(tamarisk.Error, match="is truncated"):
        tamarisk.load_model(tmp_path / "cut.bin")
    with pytest.raises(tamarisk.Error, match="holds vectors of 20 values, but -size is 30"):
        tamarisk.train(corpus, read_model=model, **dict(QUICK, size=30))


@pytest.fixture(scope="module")
def learnable(tmp_path_factory):
    """A small corpus of fixed phrases, quick to learn, and a synonym file over it."""
    d = tmp_path_factory.mktemp("learnable")
    rng = np.random.default_rng(7)
    phrases = [["w%d" % (5 * p + k) for k in range(5)] for p in range(8)]
    (d / "corpus.txt").write_text("".join(" ".join(phrases[i]) + "\n" for i in rng.integers(0, 8, 4000)))
    (d / "syn.txt").write_text("w0 w1\nw5 w6\n")
    return str(d / "corpus.txt"), str(d / "syn.txt")


def test_on_pass_sees_every_pass_and_its_loss(learnable, tmp_path):
    text, synonyms = learnable
    calls, reports = [], []

    def on_pass(number, losses, vectors):
        calls.append((number, losses, vectors))

    final = tamarisk.train(text, on_pass=on_pass, progress=reports.append, synonym=synonyms,
                           **dict(QUICK, iter=4, min_count=1))
    assert [c[0] for c in calls] == [1, 2, 3, 4]
    assert all(sorted(c[1]) == ["context", "synonym"] for c in calls)
    context = [c[1]["context"] for c in calls]
    assert context == sorted(context, reverse=True) and context[-1] < context[0]
    # Each pass's vectors are a copy of the rows then: the last are the result.
    assert calls[-1][2].words == final.words and np.array_equal(calls[-1][2].matrix, final.matrix)
    assert not np.array_equal(calls[0][2].matrix, final.matrix)
    assert reports[-1].loss == context[-1]
    assert all(r.loss is None or r.loss in context for r in reports)


# With checkpoints the run has a pass hook of its own, and both are called.
@pytest.mark.parametrize("checkpoint", [False, True])
def test_on_pass_false_ends_the_run_with_its_files(checkpoint, learnable, tmp_path):
    text, _ = learnable
    reports = []
    output = tmp_path / "v.txt"
    extra = dict(checkpoint=1, save_model=tmp_path / "m.bin") if checkpoint else {}
    vectors = tamarisk.train(text, on_pass=lambda number, losses, v: number < 1, progress=reports.append,
                             output=output, **dict(QUICK, iter=3, min_count=1, **extra))
    assert (tmp_path / "m.bin").exists() == checkpoint
    assert reports[-1].words * 3 == reports[-1].planned
    written = tamarisk.load(output)
    assert written.words == vectors.words and np.allclose(written.matrix, vectors.matrix, atol=1e-6)


def test_an_exception_in_on_pass_comes_out_of_train(learnable, tmp_path):
    text, _ = learnable

    def fail(number, losses, vectors):
        raise ValueError("pass %d" % number)

    with pytest.raises(ValueError, match="pass 2"):
        tamarisk.train(text, on_pass=lambda n, l, v: fail(n, l, v) if n == 2 else None, output=tmp_path / "v.txt",
                       **dict(QUICK, iter=3, min_count=1))
    assert os.listdir(tmp_path) == []
