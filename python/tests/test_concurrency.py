"""Calls from several threads and processes, interrupts, and the arguments
the C library would misread."""
import os
import subprocess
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


def small_vectors():
    words = ["lord", "god", "king", "prince"]
    return tamarisk.Vectors(words, np.eye(4, dtype=np.float32) + 0.1)


def in_threads(count, work):
    """Runs work(t) on `count` threads at once; the first exception is raised."""
    failures = []
    start = threading.Barrier(count)

    def run(t):
        start.wait()
        try:
            work(t)
        except BaseException as e:  # handed to the test
            failures.append(e)

    threads = [threading.Thread(target=run, args=(t,)) for t in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def test_trainings_on_two_threads_at_once_give_the_vectors_of_each_alone(tmp_path):
    # Each call is a run of its own: two at once share nothing, and each
    # gives exactly what it gives alone (at one worker thread each).
    corpus = tmp_path / "c.txt"
    with open(SOURCE / "data" / "kjv.txt") as f:
        corpus.write_text("".join(next(f) for _ in range(3000)))
    (tmp_path / "syn.txt").write_text("lord god\nking prince\nman woman\n")
    runs = [dict(QUICK, min_count=3, iter=2, synonyms=tmp_path / "syn.txt", negative=5, hs=0),
            dict(QUICK, min_count=5, iter=2, size=12, cbow=False, hs=1, negative=0)]
    alone = [tamarisk.train(corpus, **options) for options in runs]
    together = [None, None]

    def work(t):
        together[t] = tamarisk.train(corpus, **runs[t])

    in_threads(2, work)
    assert alone[0].words != alone[1].words
    for a, b in zip(alone, together):
        assert b.words == a.words
        assert b.matrix.tobytes() == a.matrix.tobytes()


def test_errors_of_concurrent_refine_calls_name_their_own_file(tmp_path):
    vectors = small_vectors()
    messages = {}

    def work(t):
        for i in range(40):
            missing = str(tmp_path / ("missing-%d-%d.txt" % (t, i)))
            with pytest.raises(tamarisk.Error) as raised:
                tamarisk.refine(vectors, synonyms=missing)
            messages[missing] = str(raised.value)

    in_threads(2, work)
    assert len(messages) == 80
    wrong = {path: message for path, message in messages.items() if not message.startswith(path + ": cannot open")}
    assert not wrong


def test_prepare_beside_plot_reports_only_its_own_statistics(tmp_path):
    if not hasattr(tamarisk._tamarisk, "_prepare"):
        pytest.skip("built without the corpus preparer")
    (tmp_path / "raw.txt").write_text("One line of text.\nAnd another one.\n")
    alone = tamarisk.prepare(tmp_path / "raw.txt", output=tmp_path / "alone.txt", threads=1)
    assert alone.startswith("input: 1 file") and "output: 2 lines" in alone
    vectors = small_vectors()
    reports = []

    def work(t):
        for i in range(30):
            if t == 0:
                reports.append(tamarisk.prepare(tmp_path / "raw.txt", output=tmp_path / "out.txt", threads=1))
            else:
                tamarisk.plot(vectors, tmp_path / "p.svg", words=["lord", "god"])

    in_threads(2, work)
    assert reports == [alone] * 30


def test_tools_on_vectors_in_memory_name_no_file_of_their_own(tmp_path):
    (tmp_path / "syn.txt").write_text("a b\n")
    empty = tamarisk.Vectors([], np.zeros((0, 5), dtype=np.float32))
    with pytest.raises(tamarisk.Error) as raised:
        tamarisk.refine(empty, synonyms=tmp_path / "syn.txt")
    assert str(raised.value) == "no pair names two different words of these vectors: nothing to refine"
    with pytest.raises(tamarisk.Error) as raised, pytest.warns(tamarisk.ToolWarning, match="not in the vectors: a b"):
        tamarisk.plot(empty, tmp_path / "p.svg", words="a,b")
    assert str(raised.value) == "fewer than two of the words are in the vectors: nothing to draw"
    # A picture of vectors that came from no file has no file name as its title.
    tamarisk.plot(small_vectors(), tmp_path / "p.svg", words="lord,god")
    assert "/tmp" not in (tmp_path / "p.svg").read_text().replace(str(tmp_path), "")
    if os.path.exists("/usr/share/wordnet/data.noun"):
        with pytest.raises(tamarisk.Error) as raised:
            tamarisk.lexicon(vocab=empty)
        assert str(raised.value) == "the vocabulary holds no words"


@pytest.mark.parametrize("call, argument", [
    (lambda d: tamarisk.train("corpus\0x", output=d / "v.txt", **QUICK), "corpus"),
    (lambda d: tamarisk.train(str(SOURCE / "data" / "kjv.txt"), output=str(d / "py\0o.vec"), **QUICK), "output"),
    (lambda d: tamarisk.train(str(SOURCE / "data" / "kjv.txt"), synonyms=b"s\0y", **QUICK), "synonyms"),
    (lambda d: small_vectors().save(str(d / "sav\0e")), "path"),
    (lambda d: tamarisk.load("small.vec\0x"), "path"),
    (lambda d: tamarisk.refine(small_vectors(), synonyms="s\0y"), "synonyms"),
    (lambda d: tamarisk.refine("v\0ec"), "vectors"),
    (lambda d: tamarisk.plot(small_vectors(), "p\0.svg"), "output"),
    (lambda d: tamarisk.evaluate(small_vectors(), similarity=["ok.txt", "s\0im"]), "similarity"),
    (lambda d: tamarisk.lexicon("word\0net"), "wordnet"),
    (lambda d: tamarisk.prepare("in\0put", output=d / "o.txt"), "inputs"),
])
def test_a_nul_in_a_path_is_refused_naming_the_argument(call, argument, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    if argument == "inputs" and not hasattr(tamarisk._tamarisk, "_prepare"):
        pytest.skip("built without the corpus preparer")
    with pytest.raises(ValueError, match="^%s: a file name cannot hold a NUL character" % argument):
        call(tmp_path)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("word", ["a\rb", "a b", "a\tb", "a\nb", "a\vb", "a\fb", "a\0b", b"a\rb", ""])
def test_words_the_reader_would_split_are_refused(word):
    with pytest.raises(ValueError, match="a word must be non-empty"):
        tamarisk.Vectors([word, "c"], np.zeros((2, 3), dtype=np.float32))


def test_a_child_forked_during_training_can_train(tmp_path):
    corpus = str(SOURCE / "data" / "kjv.txt")
    started = threading.Event()
    stop = threading.Event()

    def progress(p):
        started.set()
        if stop.is_set():
            raise KeyboardInterrupt

    def long_run():
        try:
            tamarisk.train(corpus, progress=progress, **dict(QUICK, iter=1000))
        except KeyboardInterrupt:
            pass

    trainer = threading.Thread(target=long_run)
    trainer.start()
    try:
        assert started.wait(60)
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                code = 0 if len(tamarisk.train(corpus, **dict(QUICK, min_count=50))) > 0 else 1
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
    finally:
        stop.set()
        trainer.join()
    assert os.waitstatus_to_exitcode(status) == 0


def test_a_progress_bar_without_standard_error_is_left_out(monkeypatch):
    monkeypatch.setattr(sys, "stderr", None)
    assert len(tamarisk.train(str(SOURCE / "data" / "kjv.txt"), progress=True, **dict(QUICK, min_count=50))) > 0


def test_tool_messages_go_to_python_and_never_to_the_process_standard_error(tmp_path):
    (tmp_path / "bom.txt").write_bytes(b"\xef\xbb\xbflord god\n")
    script = """if True:
        import io, sys, warnings
        import numpy as np
        import tamarisk
        sys.stderr = io.StringIO()
        vectors = tamarisk.Vectors(["lord", "god", "king"], np.eye(3, dtype=np.float32))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            tamarisk.refine(vectors, synonyms=sys.argv[1], quiet=False)
        print([(w.category.__name__, str(w.message)) for w in caught])
        print(repr(sys.stderr.getvalue()))
    """
    run = subprocess.run([sys.executable, "-c", script, str(tmp_path / "bom.txt")], capture_output=True,
                         env=os.environ, check=True)
    assert run.stderr == b""
    warned, written = run.stdout.decode().splitlines()
    assert warned == str([("ToolWarning", "tamarisk-refine: %s: a UTF-8 byte-order mark at the start, skipped"
                           % (tmp_path / "bom.txt"))])
    assert written.startswith("'synonym pairs: 1 lines, 1 distinct pairs kept") and "will move" in written
