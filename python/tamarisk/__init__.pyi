import os
from typing import Callable, Iterable, Iterator, Literal, NamedTuple, Sequence, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike]
_Word = Union[str, bytes]
_Format = Literal["text", "text-exact", "binary", "npy", "safetensors", "tsv"]
_Sentence = Union[str, Sequence[str]]
_Terms = Union[_Word, numpy.typing.ArrayLike, Sequence[Union[_Word, numpy.typing.ArrayLike]]]

class Error(Exception): ...

class ToolWarning(UserWarning): ...

class Progress(NamedTuple):
    fraction: float
    words: int
    planned: int
    alpha: float
    seconds: float
    loss: float | None = None

class Vectors:
    def __init__(self, words: Iterable[_Word], matrix: numpy.typing.ArrayLike, *, name: str | None = None) -> None: ...
    # What reports and picture titles call the vectors: the name given, else
    # the file they were read from or saved to, or None.
    name: str | None
    @property
    def words(self) -> Sequence[str]: ...
    @property
    def matrix(self) -> numpy.ndarray: ...
    @property
    def dim(self) -> int: ...
    @property
    def path(self) -> str | None: ...
    @property
    def binary(self) -> bool: ...
    def __len__(self) -> int: ...
    def __contains__(self, word: object) -> bool: ...
    def __getitem__(self, word: _Word) -> numpy.ndarray: ...
    def index(self, word: _Word) -> int: ...
    def vector(self, word: _Word) -> numpy.ndarray: ...
    def similarity(self, a: _Word, b: _Word) -> float: ...
    def most_similar(
        self,
        positive: _Terms | None = None,
        negative: _Terms | int | None = None,
        topn: int | None = 10,
        restrict_vocab: int | None = None,
        *,
        n: int | None = None,
    ) -> list[tuple[str, float]] | numpy.ndarray: ...
    def most_similar_cosmul(
        self, positive: _Terms | None = None, negative: _Terms | None = None, topn: int | None = 10,
        restrict_vocab: int | None = None
    ) -> list[tuple[str, float]] | numpy.ndarray: ...
    def most_similar_many(
        self, queries: Iterable[_Word | numpy.typing.ArrayLike], topn: int = 10, restrict_vocab: int | None = None
    ) -> list[list[tuple[str, float]]]: ...
    def doesnt_match(self, words: Iterable[_Word]) -> str: ...
    def n_similarity(self, ws1: Iterable[_Word], ws2: Iterable[_Word]) -> float: ...
    def distance(self, a: _Word, b: _Word) -> float: ...
    def distances(self, word: _Word | numpy.typing.ArrayLike, others: Iterable[_Word] | None = None) -> numpy.ndarray: ...
    def rank(self, a: _Word, b: _Word) -> int: ...
    def get(self, word: object, default: object = None) -> numpy.ndarray | object: ...
    def keys(self) -> Sequence[str]: ...
    def __iter__(self) -> Iterator[str]: ...
    def __array__(self, dtype: object = None, copy: bool | None = None) -> numpy.ndarray: ...
    def fill_norms(self, force: bool = False) -> numpy.ndarray: ...
    @property
    def counts(self) -> numpy.ndarray | None: ...
    def count(self, word: _Word) -> int: ...
    def evaluate_word_pairs(self, pairs: _Path, restrict_vocab: int | None = 300000) -> WordPairs: ...
    def evaluate_word_analogies(
        self, analogies: _Path, restrict_vocab: int | None = 300000
    ) -> tuple[float, list[dict[str, object]]]: ...
    @staticmethod
    def load(path: _Path, *, vocab: _Path | None = None, format: _Format | None = None) -> Vectors: ...
    @property
    def groups(self) -> tuple[str, ...] | None: ...
    def analogy(self, a: _Word, b: _Word, c: _Word, n: int = 10) -> list[tuple[str, float]]: ...
    def save(
        self,
        path: _Path,
        binary: bool = False,
        format: _Format | None = None,
        *,
        pairs: _Path | Iterable[_Path] | Iterable[tuple[_Word, _Word]] | None = None,
    ) -> None: ...
    def explore(
        self,
        output: _Path,
        *,
        compare: Vectors | _Path | None = None,
        synonyms: _Path | None = None,
        antonyms: _Path | None = None,
        words: int = 10000,
        projection: Literal["pca", "tsne", "umap"] = "pca",
        title: str | None = None,
        neighbours_count: int = 10,
        max_values: int = 25000000,
        threads: int | None = None,
        seed: int = 1,
    ) -> dict[str, object]: ...

class Correlation(NamedTuple):
    statistic: float
    pvalue: float

class WordPairs(NamedTuple):
    pearson: Correlation
    spearman: Correlation
    oov_ratio: float

__version__: str

def load(path: _Path, *, vocab: _Path | None = None, format: _Format | None = None) -> Vectors: ...

def load_model(path: _Path) -> Vectors: ...

def train(
    corpus: _Path | Iterable[_Sentence],
    *,
    progress: Callable[[Progress], object] | bool | None = None,
    on_pass: Callable[[int, dict[str, float], Vectors], object] | None = None,
    verbose: bool = False,
    output: _Path | None = None,
    size: int | None = None,
    window: int | None = None,
    sample: float | None = None,
    hs: int | bool | None = None,
    negative: int | None = None,
    threads: int | None = None,
    iter: int | None = None,
    min_count: int | None = None,
    alpha: float | None = None,
    classes: int | None = None,
    debug: int | None = None,
    binary: int | bool | None = None,
    cbow: int | bool | None = None,
    synonym: _Path | None = None,
    antonym: _Path | None = None,
    triplet: _Path | None = None,
    synonyms: _Path | None = None,
    antonyms: _Path | None = None,
    triplets: _Path | None = None,
    alpha_syn: float | None = None,
    alpha_ant: float | None = None,
    alpha_rel: float | None = None,
    belta_syn: float | None = None,
    belta_ant: float | None = None,
    belta_rel: float | None = None,
    save_vocab: _Path | None = None,
    read_vocab: _Path | None = None,
    save_relation_output: _Path | None = None,
    unique_pairs: int | bool | None = None,
    knowledge_sample: int | None = None,
    knowledge_sg: int | bool | None = None,
    init_vectors: _Path | None = None,
    save_model: _Path | None = None,
    read_model: _Path | None = None,
    resume: int | bool | None = None,
    update_vocab: int | bool | None = None,
    checkpoint: int | None = None,
    seed: int | None = None,
    max_vocab: int | None = None,
    force: int | bool | None = None,
    noise_power: float | None = None,
    init_scale: float | None = None,
    loss: int | bool | None = None,
    train_also: _Path | Sequence[_Path] | None = None,
    spool_dir: _Path | None = None,
) -> Vectors: ...

def evaluate(
    vectors: Vectors | _Path,
    *,
    similarity: _Path | Sequence[_Path] | None = None,
    heldout_synonym: _Path | None = None,
    heldout_antonym: _Path | None = None,
    analogy: _Path | None = None,
    neighbours: str | Sequence[_Word] | None = None,
    triplets: _Path | None = None,
    relations: _Path | None = None,
    relation_output: _Path | None = None,
    analogy_top: int = 30000,
    seed: int = 1,
    neighbours_count: int = 8,
    threads: int | None = None,
    heldout_synonyms: _Path | None = None,
    heldout_antonyms: _Path | None = None,
) -> dict: ...

def refine(
    vectors: Vectors | _Path,
    *,
    synonyms: _Path | Iterable[tuple[str, str]] | None = None,
    antonyms: _Path | Iterable[tuple[str, str]] | None = None,
    output: _Path | None = None,
    quiet: bool = True,
    binary: int | bool | None = None,
    iter: int | None = None,
    batch: int = 50,
    attract_margin: float = 0.6,
    repel_margin: float = 0,
    rate: float = 0.05,
    l2: float = 0.5,
    seed: int = 1,
    retrofit: int | bool = 0,
    propagate: Literal["none", "linear", "mlp"] = "linear",
    propagate_hidden: int = 256,
    propagate_layers: int = 1,
    propagate_epochs: int = 10,
    propagate_margin: float = 0.5,
    propagate_negatives: int = 5,
    propagate_dev: float = 0.1,
    attract: _Path | None = None,
    avoid_words: _Path | None = None,
    synonym: _Path | Iterable[tuple[str, str]] | None = None,
    antonym: _Path | Iterable[tuple[str, str]] | None = None,
) -> Vectors: ...

def plot(
    vectors: Vectors | _Path,
    output: _Path,
    *,
    words: str | Sequence[_Word] | None = None,
    synonyms: _Path | Iterable[tuple[str, str]] | None = None,
    antonyms: _Path | Iterable[tuple[str, str]] | None = None,
    words_file: _Path | None = None,
    title: str | None = None,
    width: int = 960,
    height: int = 720,
    max_words: int = 40,
    synonym: _Path | Iterable[tuple[str, str]] | None = None,
    antonym: _Path | Iterable[tuple[str, str]] | None = None,
) -> None: ...

class LexiconResult(str):
    """tamarisk-lexicon's statistics: the text (this str) and its figures;
    a figure the run did not produce is None."""
    @property
    def text(self) -> str: ...
    @property
    def synsets(self) -> int | None: ...
    @property
    def synonym_pairs(self) -> int | None: ...
    @property
    def antonym_pairs(self) -> int | None: ...
    @property
    def triplets(self) -> int | None: ...
    @property
    def relations(self) -> dict[str, int]: ...

class PrepareResult(str):
    """tamarisk-prepare's statistics: the text (this str) and its figures."""
    corpus: str  # the prepared corpus, when prepare() was given no output
    @property
    def text(self) -> str: ...
    @property
    def files(self) -> int | None: ...
    @property
    def replaced(self) -> int | None: ...
    @property
    def lines(self) -> int | None: ...
    @property
    def tokens(self) -> int | None: ...
    @property
    def distinct_tokens(self) -> int | None: ...

def lexicon(
    wordnet: _Path | None = None,
    *,
    vocab: Vectors | _Path | None = None,
    synonym: _Path | None = None,
    antonym: _Path | None = None,
    triplet: _Path | None = None,
    synonyms: _Path | None = None,
    antonyms: _Path | None = None,
    triplets: _Path | None = None,
    relations: str | Sequence[str] | None = None,
    indirect_antonyms: int | bool = 1,
    max_senses: int = 0,
    multiword: int | bool = 0,
    lower: int | bool = 1,
    holdout: float = 0,
    seed: int = 1,
    heldout_synonym: _Path | None = None,
    heldout_antonym: _Path | None = None,
    hypernym_pairs: _Path | None = None,
    similar_pairs: _Path | None = None,
    analogies: _Path | None = None,
    analogy_size: int = 1000,
) -> LexiconResult: ...

def prepare(
    *inputs: _Path,
    output: _Path | None = None,
    threads: int | None = None,
    case: Literal["keep", "lower", "fold"] = "lower",
    accents: Literal["keep", "strip"] = "keep",
    punct: Literal["drop", "split", "keep"] = "drop",
    joiners: str = "-'",
    digits: Literal["keep", "drop", "fold"] = "keep",
    unit: Literal["line", "paragraph", "sentence"] = "line",
    max_line: int = 1000,
    phrases: int = 0,
    phrase_threshold: float = 100,
    phrase_discount: float = 5,
    phrase_memory: int = 1024,
    save_phrases: _Path | None = None,
    skip_unreadable: int | bool = 0,
    wordnet: _Path | None = None,
) -> PrepareResult: ...
