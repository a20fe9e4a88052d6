"""The programs of an installed wheel (or, for cmake --install, those on PATH): python -m tamarisk.cli PROGRAM [ARGS...]
(PROGRAM is tamarisk, convert, eval, explore, lexicon, neighbours, plot,
prepare or refine, with or without 'tamarisk-'), and the console scripts
tamarisk, tamarisk-eval, ... that pip puts on PATH. Each runs the program
the wheel holds in place of this process, so its exit status, standard
streams and signals are the program's own."""

import os
import shutil
import sys

PROGRAMS = ("tamarisk", "tamarisk-convert", "tamarisk-eval", "tamarisk-explore", "tamarisk-lexicon",
            "tamarisk-neighbours", "tamarisk-plot", "tamarisk-prepare", "tamarisk-refine")
# Beside share/tamarisk, where the programs look for their bundled data.
BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")


def path(program):
    """The file of a program of this package, or None where the wheel was
    built without it (a build without Eigen has no tamarisk-eval)."""
    name = program if program.startswith("tamarisk") else "tamarisk-" + program
    if name not in PROGRAMS:
        return None
    file = os.path.join(BIN, name)
    if os.access(file, os.X_OK):
        return file
    # A package installed by cmake --install: the programs are in the
    # prefix's bin/, on PATH.
    return shutil.which(name)


def run(program, args):
    file = path(program)
    if file is None:
        if program.replace("tamarisk-", "") not in [p.replace("tamarisk-", "") for p in PROGRAMS]:
            sys.stderr.write("tamarisk.cli: unknown program %r (programs: %s)\n" % (program, ", ".join(PROGRAMS)))
        else:
            sys.stderr.write("tamarisk.cli: this package was built without %s\n" % program)
        return 1
    sys.stdout.flush()
    os.execv(file, [os.path.basename(file)] + list(args))


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] in ("-h", "--help"):
        sys.stdout.write("usage: python -m tamarisk.cli PROGRAM [ARGS...]\n  programs: %s\n" % ", ".join(PROGRAMS))
        return 0 if argv else 1
    return run(argv[0], argv[1:])


def _script(name):
    return lambda: sys.exit(run(name, sys.argv[1:]))


tamarisk = _script("tamarisk")
convert = _script("tamarisk-convert")
eval = _script("tamarisk-eval")
explore = _script("tamarisk-explore")
lexicon = _script("tamarisk-lexicon")
neighbours = _script("tamarisk-neighbours")
plot = _script("tamarisk-plot")
prepare = _script("tamarisk-prepare")
refine = _script("tamarisk-refine")

if __name__ == "__main__":
    sys.exit(main())
