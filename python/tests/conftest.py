import os
import pathlib
import shutil

import pytest

SOURCE = pathlib.Path(os.environ.get("TAMARISK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CORPUS = SOURCE / "data" / "kjv.txt"


def program(name):
    """A program of the build under test (its path comes from ctest), or skip."""
    variable = "TAMARISK_BINARY" if name == "tamarisk" else "TAMARISK_%s_BINARY" % name.upper()
    path = os.environ.get(variable) or shutil.which("tamarisk" if name == "tamarisk" else "tamarisk-" + name)
    if not path:
        pytest.skip("the %s program is not known (run the tests through ctest)" % name)
    return path


@pytest.fixture(scope="session")
def corpus():
    return str(CORPUS)


@pytest.fixture(scope="session")
def pair_files(tmp_path_factory):
    """Small synonym and antonym files over frequent words of the corpus."""
    d = tmp_path_factory.mktemp("pairs")
    synonyms = d / "syn.txt"
    antonyms = d / "ant.txt"
    synonyms.write_text("lord god\ngod lord\nking prince\nprince king\nsaid spake\nspake said\nnosuchword lord\n")
    antonyms.write_text("good evil\nevil good\nlight darkness\ndarkness light\n")
    return str(synonyms), str(antonyms)
