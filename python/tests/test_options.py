"""The keywords of tamarisk.train against the trainer's option definitions,
as its -h and --help-knowledge pages list them: the stub's keywords and
types, and the defaults the docstring gives."""
import ast
import re
import subprocess

import tamarisk
from conftest import SOURCE, program

STUB = SOURCE / "python" / "tamarisk" / "__init__.pyi"
TYPES = {"file": "_Path", "int": "int", "float": "float"}
# Plural spellings of the knowledge files.
ALIASES = {"synonyms": "synonym", "antonyms": "antonym", "triplets": "triplet"}


def definitions():
    """keyword -> (kind, default or None), from the trainer's two pages."""
    pages = "".join(subprocess.run([program("tamarisk"), flag], check=True, capture_output=True, text=True).stdout
                    for flag in ("-h", "--help-knowledge"))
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
