"""The keywords of tamarisk.train against the trainer's option definitions,
as its -h, --help-knowledge and --help-corpus pages list them: the stub's keywords and
types, and the defaults the docstring gives; and the keywords of the tool
functions against their programs' definitions (--list-options): names,
types and defaults in both directions, and every number keyword read by
the program's own reader."""
import ast
import inspect
import re
import subprocess

import pytest

import tamarisk
from conftest import SOURCE, program

STUB = SOURCE / "python" / "tamarisk" / "__init__.pyi"
TYPES = {"file": "_Path", "int": "int", "float": "float"}
# Plural spellings of the knowledge files.
ALIASES = {"synonyms": "synonym", "antonyms": "antonym", "triplets": "triplet"}


def definitions():
    """keyword -> (kind, default or None), from the trainer's three pages."""
    pages = "".join(subprocess.run([program("tamarisk"), flag], check=True, capture_output=True, text=True).stdout
                    for flag in ("-h", "--help-knowledge", "--help-corpus"))
    found = {}
    for name, kind, help_text in re.findall(r"^\t-([a-z-]+) <(file|int|float)>\n\t\t(.*(?:\n\t\t.*)*)", pages, re.M):
        default = re.search(r"default[a-z ]*? (?:is |= )?(-?[0-9][0-9.e-]*)", help_text)
        found[name.replace("-", "_")] = (kind, float(default.group(1)) if default else None)
    return found


def stub_keywords():
    """keyword -> annotation text of the stub's train()."""
    tree = ast.parse(STUB.read_text())
    train = next(node for node in tree.body if isinstance(node, ast.FunctionDef) and node.name == "train")
    return {arg.arg: ast.unparse(arg.annotation) for arg in train.args.kwonlyargs}


def test_stub_keywords_are_the_options_with_their_types():
    options = definitions()
    assert "size" in options and "alpha_syn" in options
    # The corpus is train()'s first argument.
    del options["train"]
    stub = stub_keywords()
    stub.pop("progress")
    stub.pop("on_pass")
    stub.pop("verbose")
    for alias, name in ALIASES.items():
        assert stub.pop(alias) == stub[name], alias
    assert sorted(stub) == sorted(options), "keywords of the stub and options of the trainer"
    for name, (kind, _) in options.items():
        annotation = stub[name].split(" | ")
        assert annotation[0] == TYPES[kind] and annotation[-1] == "None", (name, stub[name])


def test_docstring_defaults_are_the_definitions():
    options = definitions()
    # The paragraph that lists the options with their defaults.
    listing = tamarisk.train.__doc__.split("defaults:", 1)[1].split("\n\n", 1)[0]
    given = dict(re.findall(r"\b([a-z_]+)=([0-9][0-9.e-]*)", listing))
    assert len(given) >= 10
    for name, value in given.items():
        assert name in options, name
        assert float(value) == options[name][1], name


# The tool functions against their programs' definitions (--list-options):
# for each, the program, the keywords that name an option otherwise than by
# the '_' -> '-' rule, the keywords whose default is the function's own, and
# the options it has no keyword for.
TOOLS = {
    "evaluate": ("eval", {"triplets": "-triplet", "relations": "-relation-vectors",
                          "heldout_synonyms": "-heldout-synonym", "heldout_antonyms": "-heldout-antonym"},
                 {"vectors"}, {"-json"}),  # the report is returned
    "Vectors.explore": ("explore", {"self": "-vectors", "synonyms": "-synonym", "antonyms": "-antonym"},
                        {"self"}, set()),
    "refine": ("refine", {"synonyms": "-synonym", "antonyms": "-antonym"},
               {"vectors", "output", "quiet"}, set()),  # quiet=True: the statistics are not printed
    "plot": ("plot", {"synonyms": "-synonym", "antonyms": "-antonym"}, {"vectors", "output"}, set()),
    "lexicon": ("lexicon", {"synonyms": "-synonym", "antonyms": "-antonym", "triplets": "-triplet"},
                {"wordnet"}, set()),
    # The statistics come back as the result, with no progress line.
    "prepare": ("prepare", {}, {"output"}, {"-progress"}),
}


def tool_definitions(name):
    """option -> (kind, default text), the options the program shows."""
    out = subprocess.run([program(name), "--list-options"], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        option, kind, default, _, _, shown, _, choices = line.split("\t")
        if shown == "shown":
            found[option] = (kind, default, choices.split(",") if choices else [])
    return found


def stub_function(qualified):
    tree = ast.parse(STUB.read_text())
    body = tree.body
    for part in qualified.split("."):
        node = next(n for n in body if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and n.name == part)
        body = node.body
    return node


def stub_parameters(function):
    """keyword -> (annotation text, default or None; NO_DEFAULT when it has none)."""
    args = function.args
    found = {}
    positional = args.posonlyargs + args.args
    defaults = [NO_DEFAULT] * (len(positional) - len(args.defaults)) + list(args.defaults)
    for arg, default in zip(positional + args.kwonlyargs, defaults + list(args.kw_defaults)):
        value = NO_DEFAULT if default is NO_DEFAULT or default is None else ast.literal_eval(default)
        found[arg.arg] = (ast.unparse(arg.annotation) if arg.annotation else "", value)
    assert args.kwarg is None, "%s takes **%s: its keywords go unchecked" % (function.name, args.kwarg.arg)
    return found


NO_DEFAULT = object()
# Vectors.explore(threads=0) has always meant one thread a core, the default.
TAKEN_AS_DEFAULT = {("Vectors.explore", "threads", 0)}
KIND_TYPES = {"int": "int", "real": "float"}


def defined_value(kind, text):
    if text == "":
        return None
    return int(text) if kind == "int" else float(text) if kind == "real" else text


@pytest.mark.parametrize("function", sorted(TOOLS))
def test_tool_stubs_are_the_programs_options_with_their_defaults(function):
    name, renamed, own, not_offered = TOOLS[function]
    options = tool_definitions(name)
    offered = set()
    for keyword, (annotation, default) in stub_parameters(stub_function(function)).items():
        option = renamed.get(keyword, "-" + keyword.replace("_", "-"))
        assert option in options, "%s(%s=): %s defines no %s" % (function, keyword, name, option)
        offered.add(option)
        kind, text, choices = options[option]
        if kind in KIND_TYPES:
            # A switch (0 or 1) may be a bool.
            assert annotation.split(" | ")[0] in (KIND_TYPES[kind], "bool"), (keyword, annotation)
        if kind == "choice":
            literal = re.fullmatch(r"Literal\[(.*)\]", annotation.split(" | ")[0])
            assert literal and ast.literal_eval("[%s]" % literal.group(1)) == choices, (keyword, annotation, choices)
        if keyword in own or default is NO_DEFAULT:
            continue
        expected = defined_value(kind, text)
        if default is None:
            assert expected is None, "%s(%s=None): the default is %r" % (function, keyword, expected)
        else:
            assert default == expected and type(default) in (type(expected), int), (keyword, default, expected)
    assert offered.isdisjoint(not_offered)
    assert sorted(set(options) - offered - not_offered) == [], "options %s(...) has no keyword for" % function


def test_evaluate_keeps_the_programs_defaults():
    """evaluate() itself: each default is None (the program's) or the stub's."""
    stub = stub_parameters(stub_function("evaluate"))
    for keyword, parameter in inspect.signature(tamarisk.evaluate).parameters.items():
        if parameter.default is not inspect.Parameter.empty and parameter.default is not None:
            assert parameter.default == stub[keyword][1], keyword


def calls(tmp_path):
    """Each tool function, called with a valid minimum and the keywords given."""
    v = tamarisk.Vectors(["a", "b"], [[1.0, 0.0], [0.0, 1.0]])
    return {
        "evaluate": lambda **k: tamarisk.evaluate(v, neighbours="a", **k),
        "Vectors.explore": lambda **k: v.explore(tmp_path / "p.html", **k),
        "refine": lambda **k: tamarisk.refine(v, synonyms=[("a", "b")], **k),
        "plot": lambda **k: tamarisk.plot(v, tmp_path / "p.svg", **k),
        "lexicon": lambda **k: tamarisk.lexicon(tmp_path / "none", **k),
        "prepare": lambda **k: tamarisk.prepare(tmp_path / "none", output=tmp_path / "out", **k),
    }


@pytest.mark.parametrize("function", sorted(TOOLS))
def test_every_number_keyword_is_read_by_the_programs_reader(function, tmp_path):
    """'5x', nan and a value below the bound are refused with the program's message naming the option."""
    name, renamed, own, _ = TOOLS[function]
    call = calls(tmp_path)[function]
    keywords = {option: keyword for keyword, option in
                ((k, renamed.get(k, "-" + k.replace("_", "-"))) for k in stub_parameters(stub_function(function)))}
    out = subprocess.run([program(name), "--list-options"], check=True, capture_output=True, text=True).stdout
    checked = 0
    for line in out.splitlines():
        option, kind, _, low, _, _, _, _ = line.split("\t")
        if kind not in KIND_TYPES or option not in keywords or keywords[option] in own:
            continue
        below = int(low) - 1 if kind == "int" else float(low) - 1
        for bad in ("5x", float("nan"), below):
            if (function, keywords[option], bad) in TAKEN_AS_DEFAULT:
                continue
            with pytest.raises(tamarisk.Error, match="^%s wants a (whole )?number" % re.escape(option)):
                call(**{keywords[option]: bad})
        checked += 1
    assert checked > 0
