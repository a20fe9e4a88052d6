"""Word vectors trained with lexical knowledge: the tamarisk trainer and its
tools inside Python.

    import tamarisk
    vectors = tamarisk.train("data/kjv.txt", size=100, threads=4, debug=0)
    vectors.most_similar("king", 5)

train() runs the trainer in this process with the command line's options as
keyword arguments (the same names, '-' spelled '_', and the same defaults);
load() reads word-vector files; Vectors gives the words, the matrix as a
NumPy array over the table's own memory, and similarity queries; refine(),
evaluate(), plot(), lexicon() and prepare() do what tamarisk-refine,
tamarisk-eval, tamarisk-plot, tamarisk-lexicon and tamarisk-prepare do, and
Vectors.explore() writes tamarisk-explore's page of the vectors.
Every failure raises tamarisk.Error with the message the programs print; the
tools' warnings are issued as tamarisk.ToolWarning through the warnings
module.
"""

import collections as _collections
import sys as _sys

import os as _os
import shutil as _shutil
import tempfile as _tempfile

from ._tamarisk import Error, ToolWarning, Vectors, __version__
from . import _tamarisk
from . import _queries

for _type in (Error, ToolWarning, Vectors):
    _type.__module__ = __name__

_queries.install(Vectors, _tamarisk)
Correlation = _queries.Correlation
WordPairs = _queries.WordPairs

__all__ = ["Correlation", "Error", "LexiconResult", "PrepareResult", "Progress", "ToolWarning", "Vectors", "WordPairs", "evaluate", "lexicon", "load",
           "load_model", "plot", "prepare", "refine", "train", "__version__"]


_FORMATS = tuple(_tamarisk._format_names().split(", "))
# Names that pick a form by themselves (all but the trainer's forms); any
# other name is the trainer's text (or binary=True), as save() always wrote.
_NAMED_FORMATS = tuple(f for f in _FORMATS if f not in ("text", "text-exact", "binary"))


def _format(path, format, what):
    if format is None:
        guessed = _tamarisk._format_for_path(_os.fspath(path) if not isinstance(path, bytes) else path.decode(
            "utf-8", "surrogateescape"))
        return guessed if guessed in _NAMED_FORMATS else None
    if format not in _FORMATS:
        raise ValueError("%s: format must be one of %s, not %r" % (what, ", ".join(_FORMATS), format))
    return format


def load(path, *, vocab=None, format=None):
    """Reads a word-vector file: the trainer's text or binary form, or headered
    or headerless text such as fastText's .vec; with format='npy' (X.npy and
    its word list X.words), 'safetensors' or 'tsv' (the projector's
    vectors.tsv and metadata.tsv) the shared forms, which a name ending in
    .npy, .safetensors or .tsv selects by itself. Counts and lexicon groups a
    shared file holds come with the vectors (Vectors.count, Vectors.groups).
    vocab names a vocabulary file ('word count' lines, as tamarisk
    -save-vocab writes) that gives the words' counts; it must hold every word
    of the vectors."""
    format = _format(path, format, "load")
    if format in _NAMED_FORMATS:
        vectors, counts, groups = _tamarisk._load_as(path, format)
        if counts is not None:
            _queries.set_counts(vectors, counts)
        if groups is not None:
            _queries._cache(vectors)["groups"] = tuple(groups)
    else:
        vectors = _tamarisk.load(path)
    if vocab is not None:
        _queries.read_counts(vectors, vocab)
    return vectors


def load_model(path):
    """Reads a model file (train(save_model=...), tamarisk -save-model): its
    input vectors as Vectors, with the words' counts (Vectors.count). A file
    that is not a model file, or a truncated or corrupt one, raises
    tamarisk.Error."""
    vectors, counts = _tamarisk._load_model(path)
    _queries.set_counts(vectors, counts)
    return vectors


def _pair_list(pairs):
    """(a, b) tuples from a list of them, a pair file or a list of pair files."""
    if isinstance(pairs, (str, bytes, _os.PathLike)):
        pairs = [pairs]
    out = []
    for p in pairs:
        if isinstance(p, (str, bytes, _os.PathLike)):
            with open(p, "rb") as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 2:
                        out.append(tuple(x.decode("utf-8", "surrogateescape") for x in fields[:2]))
        else:
            p = tuple(p)
            if len(p) != 2:
                raise ValueError("a pair is two words, not %r" % (p,))
            out.append(p)
    return out


_save_trainer_form = Vectors.save


def save(self, path, binary=False, format=None, *, pairs=None):
    """Writes the vectors. Without format: the trainer's text form (six
    decimals) or, with binary=True, its binary form; a name ending in .npy,
    .safetensors or .tsv writes that form. format= is one of 'text',
    'text-exact' (every value in the fewest digits that read back exactly),
    'binary', 'npy' (X.npy, version 1.0, little-endian float32, and X.words,
    one word per line), 'safetensors' (one F32 tensor 'vectors', the words,
    counts and groups in the header's __metadata__) or 'tsv' (the projector's
    vectors.tsv and metadata.tsv: word, and count and group columns when
    known). pairs (a list of (a, b) tuples, a pair file or a list of pair
    files) gives each word the lexicon group it is joined to by pairs, for the
    tsv and safetensors forms. Every file appears only when complete."""
    format = _format(path, format, "save")
    if format is None and pairs is None:
        return _save_trainer_form(self, path, binary)
    if format is None:
        format = "binary" if binary else "text"
    counts = _queries.counts(self)
    groups_pairs = _pair_list(pairs) if pairs is not None else None
    _tamarisk._save_as(self, path, format, None if counts is None else [int(c) for c in counts], groups_pairs)


def _groups(self):
    """Each word's lexicon group (the word of the lowest row it is joined to by
    pairs, '' for a word in none), as loaded from a shared file, or None."""
    return _queries._cache(self).get("groups")


Vectors.load = staticmethod(load)
Vectors.save = save
Vectors.groups = property(_groups, doc=_groups.__doc__)

Progress = _collections.namedtuple("Progress", "fraction words planned alpha seconds loss", defaults=(None,))
Progress.__doc__ = """How far a training run is: words trained of those planned (all passes),
their share, the current learning rate, the seconds since the start and the
context objective's mean loss over the last finished pass (None before the
first pass ends)."""


def _bar(progress):
    # sys.stderr may be None (pythonw, a closed stream): then no bar.
    err = _sys.stderr
    if err is None:
        return
    width = 40
    done = int(progress.fraction * width)
    err.write("\r[%s%s] %5.1f%%  alpha %.6f  %.0f s" % (
        "#" * done, "." * (width - done), 100 * progress.fraction, progress.alpha, progress.seconds))
    if progress.fraction >= 1:
        err.write("\n")
    err.flush()


def _needs(function, what, library):
    if not hasattr(_tamarisk, function):
        raise Error("this build has no %s: it was built without %s" % (what, library))


def train(corpus, *, progress=None, on_pass=None, verbose=False, **options):
    """Trains word vectors on the corpus and returns them as Vectors.

    corpus is a file name (str, bytes or a pathlib.Path): a plain or
    compressed (gzip, xz, zstd, bzip2) file or a directory of such files,
    as -train takes it; or any iterable of sentences, each a str (a line of
    text) or a list or tuple of str tokens (joined by spaces; a token must
    hold no space, tab or line end). An iterable is read once and written
    to a temporary file (in spool_dir, default $TMPDIR or /tmp), which is
    trained as a corpus file and removed when train returns. train_also
    adds more files (a name or a list of names) after the corpus.

    The options are the trainer's, by the same names and with the same
    defaults: size=100, window=5, cbow=1 (True), negative=5, hs=0,
    sample=1e-3, threads=12, iter=5, min_count=5, alpha (0.05 with CBOW,
    0.025 with skip-gram), classes=0, debug=2, binary=0, synonym, antonym
    and triplet files (also spelled synonyms, antonyms, triplets),
    alpha_syn, alpha_ant, alpha_rel, belta_syn, belta_ant, belta_rel,
    read_vocab, save_vocab, save_relation_output, unique_pairs,
    knowledge_sample, knowledge_sg, init_vectors (a vector file whose
    rows start the input vectors of its words), save_model, read_model,
    resume, update_vocab, checkpoint (model files: see the guide's "Long
    runs"), seed (0 or above: the random draws follow from it), max_vocab,
    force (see the guide's "Vocabulary size and memory"), noise_power (the
    noise table's count exponent, default 0.75), init_scale (the initial
    input vectors' range as a multiple of the default, default 1), loss
    (1: each pass's mean loss on standard error at debug=2), train_also,
    spool_dir. output=path also writes
    the files the trainer writes, byte for byte the same; without it
    nothing is written. An option given as None keeps its default.

    Training is quiet: the lines the trainer prints on standard output
    (the settings, the statistics, the progress line, the summary) are
    printed only with verbose=True or debug=2 given, as the command line
    prints them at that debug level. Warnings go to standard error as the
    command line's do. The vectors carry their words' counts (count,
    counts). progress is
    called about ten times a second with a Progress; progress=True draws a
    bar on standard error. on_pass is called after each pass as
    on_pass(pass_number, losses, vectors): the pass number from 1, a dict of
    that pass's mean loss by objective ("context", and "synonym", "antonym",
    "relation" for those that ran) and a copy of the current vectors as
    Vectors. It returning False (or another false value but None) ends the
    run after that pass: the files are written and train returns as at the
    end of a run. An exception it raises ends the run and is raised by
    train; no file is written then. With progress or on_pass given the
    losses are tallied, which costs a few per cent of the training time. The
    GIL is released while training. Ctrl-C (in the main thread) stops the
    run within a second and raises KeyboardInterrupt, also while the corpus
    is still being counted; no file is written then (not even save_vocab).
    Each call is a run of its own: several threads may train at once, each
    getting what it would get alone (at threads=1). A child process forked
    while a run goes on may start a run of its own.
    """
    callback = None
    if progress is True:
        progress = _bar
    if progress:
        def callback(words, planned, alpha, seconds, loss):
            progress(Progress(words / planned if planned else 0.0, words, planned, alpha, seconds, loss))
    quiet = not (verbose or options.get("debug") == 2)
    vectors, counts = _tamarisk._train(corpus, callback, on_pass, quiet, **options)
    if vectors is not None and len(counts) == len(vectors):
        _queries.set_counts(vectors, counts)
    return vectors


def evaluate(vectors, *, similarity=None, heldout_synonym=None, heldout_antonym=None, analogy=None,
             neighbours=None, triplets=None, relations=None, relation_output=None, analogy_top=None,
             seed=None, neighbours_count=None, threads=None, heldout_synonyms=None, heldout_antonyms=None):
    """Judges word vectors as tamarisk-eval does and returns its JSON report as a dict.

    vectors is a Vectors or a vector file. similarity is a word-similarity
    file or directory, or a list of them; heldout_synonym(s) and
    heldout_antonym(s) are pair files kept out of training; analogy a file
    of questions; neighbours words (a list or a comma-separated string);
    triplets a "head relation tail" file, with relations (the run's
    relation.vec) and optionally relation_output; analogy_top,
    seed, neighbours_count and threads are tamarisk-eval's options, with its
    defaults (None keeps the default) and bounds. The flow is
    tamarisk-eval's own; what it would warn about comes as ToolWarning.
    """
    _needs("_evaluate", "evaluation", "Eigen")
    if heldout_synonyms is not None:
        heldout_synonym = heldout_synonyms
    if heldout_antonyms is not None:
        heldout_antonym = heldout_antonyms
    return _tamarisk._evaluate(vectors, similarity, heldout_synonym, heldout_antonym, analogy, neighbours,
                               triplets, relations, relation_output, analogy_top, seed, neighbours_count,
                               threads)


def refine(vectors, *, synonyms=None, antonyms=None, output=None, quiet=True, **options):
    """Refines vectors with synonym and antonym pair files: tamarisk-refine, run in this process.

    vectors is a Vectors or a vector file; synonyms and antonyms are pair
    files or lists of (word, word) tuples. The other options are
    tamarisk-refine's, '_' for '-', with its defaults: retrofit, iter,
    batch, attract_margin, repel_margin, rate, l2, seed, propagate,
    propagate_hidden, ..., avoid_words, binary (also synonym and antonym
    for the pair files). Returns new Vectors (the refined values as
    computed; a text file rounds them to six decimals); the input is not
    changed. output=path also writes the file tamarisk-refine writes.
    quiet=False writes its progress lines to sys.stderr when it is done;
    warnings come as ToolWarning. Ctrl-C takes effect once it returns.
    """
    _needs("_refine", "refinement", "Eigen")
    with _PairFiles(synonyms=synonyms, antonyms=antonyms, synonym=options.pop("synonym", None),
                    antonym=options.pop("antonym", None)) as pairs:
        return _tamarisk._refine(vectors, output, quiet=bool(quiet), **pairs, **options)


def plot(vectors, output, *, words=None, synonyms=None, antonyms=None, **options):
    """Draws words as tamarisk-plot does: an SVG file of their vectors on the plane of the two
    principal components, with synonym and antonym pairs as lines.

    vectors is a Vectors or a vector file; words a list or a comma-separated
    string (without it, the most frequent words that have pairs among them);
    synonyms and antonyms pair files or lists of (word, word) tuples; the other options are tamarisk-plot's
    with '_' for '-' (title, width, height, max_words, ...).
    """
    _needs("_plot", "picture", "Eigen")
    with _PairFiles(synonyms=synonyms, antonyms=antonyms, synonym=options.pop("synonym", None),
                    antonym=options.pop("antonym", None)) as pairs:
        _tamarisk._plot(vectors, output, words=words, **pairs, **options)


def lexicon(wordnet=None, *, vocab=None, **options):
    """Writes knowledge files from a WordNet database as tamarisk-lexicon does.

    wordnet is the database directory (default /usr/share/wordnet); vocab
    a vocabulary file or Vectors whose words are kept; the other options
    are tamarisk-lexicon's with '_' for '-': synonym, antonym and triplet
    output files (also spelled synonyms, antonyms, triplets), relations (a
    list or comma-separated names), indirect_antonyms, max_senses,
    multiword, lower, holdout, seed, heldout_synonym, heldout_antonym.
    Returns the statistics tamarisk-lexicon prints as a LexiconResult: the
    text itself (a str, as before) with the figures read from it as
    attributes (synsets, synonym_pairs, antonym_pairs, triplets, relations);
    warnings come as ToolWarning.
    """
    return LexiconResult(_tamarisk._lexicon(wordnet, vocab, **options))


def prepare(*inputs, output=None, **options):
    """Turns raw text into a training corpus as tamarisk-prepare does, in this process.

    inputs are files or directories (compressed ones too, when the build
    reads their format); output is the corpus file. The options are
    tamarisk-prepare's with '_' for '-' and its defaults: threads, case,
    accents, punct, joiners, digits, unit, max_line, phrases,
    phrase_threshold, phrase_discount, ... Returns the statistics it
    prints (no progress line) as a PrepareResult: the text itself (a str,
    as before) with the figures read from it as attributes (files, lines,
    tokens, distinct_tokens, replaced). Without output the prepared corpus
    comes back as text too, as the result's corpus attribute. Raises Error when this build has no
    corpus preparer (it needs libutf8proc).
    """
    _needs("_prepare", "corpus preparer", "libutf8proc")
    if output is not None:
        return PrepareResult(_tamarisk._prepare(*inputs, output=output, **options))
    # No file asked for: the corpus comes back as text (result.corpus).
    spare = _tempfile.mkdtemp(prefix="tamarisk-prepare-")
    try:
        path = _os.path.join(spare, "corpus.txt")
        result = PrepareResult(_tamarisk._prepare(*inputs, output=path, **options))
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            result.corpus = f.read()
        return result
    finally:
        _shutil.rmtree(spare, ignore_errors=True)


class _PairFiles:
    """Pair arguments as the tools take them: a file stays a file; a list of
    (word, word) tuples is written to a temporary pair file for the call."""

    def __init__(self, **given):
        self._given = given
        self._dir = None

    def __enter__(self):
        out = {}
        for key, value in self._given.items():
            if value is None:
                continue
            if isinstance(value, (str, bytes, _os.PathLike)):
                out[key] = value
                continue
            lines = []
            for pair in value:
                pair = tuple(pair)
                if len(pair) != 2:
                    raise ValueError("%s: a pair is two words, not %r" % (key, pair))
                for w in pair:
                    if not isinstance(w, str) or not w or any(c in w for c in " \t\n\r\v\f\0"):
                        raise ValueError("%s: a word is a non-empty str without blanks, not %r" % (key, w))
                lines.append("%s %s\n" % pair)
            if self._dir is None:
                self._dir = _tempfile.mkdtemp(prefix="tamarisk-pairs-")
            path = _os.path.join(self._dir, key + ".txt")
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.writelines(lines)
            out[key] = path
        return out

    def __exit__(self, *exc):
        if self._dir is not None:
            _shutil.rmtree(self._dir, ignore_errors=True)
        return False


def _figure(pattern, text, default=None):
    import re
    m = re.search(pattern, text, re.M)
    return int(m.group(1)) if m else default


class LexiconResult(str):
    """tamarisk-lexicon's statistics: the text (this str) and its figures.
    A figure the run did not produce (no antonym file asked for) is None."""

    @property
    def text(self):
        return str(self)

    @property
    def synsets(self):
        return _figure(r"^synsets: (\d+)", self)

    @property
    def synonym_pairs(self):
        return _figure(r"^synonym: (\d+) pairs", self)

    @property
    def antonym_pairs(self):
        return _figure(r"^antonym: (\d+) pairs", self)

    @property
    def triplets(self):
        return _figure(r"^triplet: (\d+) triplets", self)

    @property
    def relations(self):
        """Triplets per relation, {name: count}, in the order printed."""
        import re
        block = re.search(r"^triplet: .*\n((?:  \w+: \d+\n?)*)", self, re.M)
        return {} if not block else {m.group(1): int(m.group(2)) for m in
                                     re.finditer(r"^  (\w+): (\d+)", block.group(1), re.M)}


class PrepareResult(str):
    """tamarisk-prepare's statistics: the text (this str) and its figures."""

    @property
    def text(self):
        return str(self)

    @property
    def files(self):
        return _figure(r"^input: (\d+) files?", self)

    @property
    def replaced(self):
        """Invalid UTF-8 bytes replaced."""
        return _figure(r"(\d+) invalid UTF-8 bytes? replaced", self)

    @property
    def lines(self):
        return _figure(r"^output: (\d+) lines", self)

    @property
    def tokens(self):
        return _figure(r"^output: \d+ lines, (\d+) tokens", self)

    @property
    def distinct_tokens(self):
        return _figure(r"^output: .*?(\d+) distinct tokens", self)
