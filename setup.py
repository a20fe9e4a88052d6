"""The build step of pyproject.toml: the CMake build of the project, copied
into the wheel as the package tamarisk (the module, its stubs and py.typed),
tamarisk/bin (the programs) and tamarisk/share/tamarisk (the bundled data,
found by the programs beside their bin/).

TAMARISK_BUILD_DIR names a configured and built CMake tree (relative to this
directory or absolute) whose files are packaged as they are, so that a
test run that built the project once does not build it again; without it
the project is configured and built in build/wheel (TAMARISK_BUILD_JOBS
parallel jobs, default: the processors)."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_FILES = ("__init__.py", "__init__.pyi", "_queries.py", "cli.py", "py.typed")
PROGRAMS = ("tamarisk", "tamarisk-convert", "tamarisk-eval", "tamarisk-explore", "tamarisk-lexicon",
            "tamarisk-neighbours", "tamarisk-plot", "tamarisk-prepare", "tamarisk-refine")


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(tamarisk VERSION ([0-9.]+)", f.read())
    if not m:
        sys.exit("setup.py: no project version in CMakeLists.txt")
    return m.group(1)


def cmake_tree():
    given = os.environ.get("TAMARISK_BUILD_DIR")
    if given:
        tree = os.path.join(HERE, given)
        if not os.path.isfile(os.path.join(tree, "CMakeCache.txt")):
            sys.exit("setup.py: TAMARISK_BUILD_DIR=%s is not a configured CMake build tree" % given)
        return tree
    tree = os.path.join(HERE, "build", "wheel")
    subprocess.check_call(["cmake", "-S", HERE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DTAMARISK_TESTS=OFF",
                           "-DTAMARISK_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable])
    jobs = os.environ.get("TAMARISK_BUILD_JOBS") or str(os.cpu_count() or 1)
    subprocess.check_call(["cmake", "--build", tree, "-j", jobs])
    return tree


class BuildPy(build_py):
    """The Python files of python/tamarisk, then the extension, the programs
    and the data from the CMake tree."""

    def run(self):
        # A file left from an earlier build (a program since removed) must
        # not reach the wheel.
        shutil.rmtree(os.path.join(self.build_lib, "tamarisk"), ignore_errors=True)
        super().run()
        tree = cmake_tree()
        module_dir = os.path.join(tree, "python", "tamarisk")
        extensions = [f for f in os.listdir(module_dir) if f.startswith("_tamarisk") and f.endswith(".so")] \
            if os.path.isdir(module_dir) else []
        if not extensions:
            sys.exit("setup.py: %s holds no built module _tamarisk (is the Python module built there?)" % module_dir)
        target = os.path.join(self.build_lib, "tamarisk")
        for f in extensions:
            self.copy_file(os.path.join(module_dir, f), os.path.join(target, f))
        os.makedirs(os.path.join(target, "bin"), exist_ok=True)
        for program in PROGRAMS:
            built = os.path.join(tree, program)
            if os.path.isfile(built):
                self.copy_file(built, os.path.join(target, "bin", program))
        data = os.path.join(target, "share", "tamarisk")
        if os.path.isdir(data):
            shutil.rmtree(data)
        shutil.copytree(os.path.join(HERE, "data"), data)


class BinaryDistribution(Distribution):
    """A wheel for this platform and interpreter: it holds compiled code."""

    def has_ext_modules(self):
        return True


setup(
    version=version(),
    distclass=BinaryDistribution,
    cmdclass={"build_py": BuildPy},
    # The setuptools files stay under build/, beside the CMake trees.
    options={"build": {"build_base": os.path.join("build", "setuptools")},
             "egg_info": {"egg_base": os.path.join("build")}},
)
