"""The package as it is imported: its stubs and marker beside the module, and
for an installed wheel (TAMARISK_INSTALLED=1, as scripts/test.sh runs the
suite) the programs reachable through tamarisk.cli, finding their data."""
import os
import pathlib
import subprocess
import sys

import pytest

import tamarisk

from conftest import SOURCE

INSTALLED = os.environ.get("TAMARISK_INSTALLED") == "1"


def test_the_package_holds_its_stubs_and_marker():
    here = pathlib.Path(tamarisk.__file__).parent
    for name in ("__init__.pyi", "py.typed", "_queries.py", "cli.py"):
        assert (here / name).is_file(), name
    assert tamarisk.__version__


@pytest.mark.skipif(not INSTALLED, reason="the installed wheel is tested by scripts/test.sh")
def test_an_installed_wheel_is_not_the_source_tree_and_runs_its_programs(tmp_path):
    here = pathlib.Path(tamarisk.__file__).resolve().parent
    # Neither python/tamarisk nor a CMake tree's copy: an environment's own.
    assert (SOURCE / "python").resolve() not in here.parents and "site-packages" in here.parts, here
    run = subprocess.run([sys.executable, "-m", "tamarisk.cli", "tamarisk", "--version"], capture_output=True,
                         text=True)
    assert run.returncode == 0 and run.stdout.startswith("tamarisk " + tamarisk.__version__), run
    # The bundled similarity sets, found beside the programs' bin/.
    v = tamarisk.Vectors(["king", "queen", "man", "woman"], [[1, 0], [1, 0.1], [0, 1], [0.1, 1]])
    v.save(tmp_path / "v.txt", format="text-exact")
    run = subprocess.run([sys.executable, "-m", "tamarisk.cli", "eval", "-vectors", str(tmp_path / "v.txt"),
                          "-similarity", "bundled"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "EN-WS-353-ALL" in run.stdout
    bad = subprocess.run([sys.executable, "-m", "tamarisk.cli", "nosuch"], capture_output=True, text=True)
    assert bad.returncode == 1 and bad.stderr.count("\n") == 1
