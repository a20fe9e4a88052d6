#!/usr/bin/env bash
# The cost of training from Python: the same run by the tamarisk program and
# by tamarisk.train() in a fresh interpreter, alternating, ROUNDS times each.
# Prints, per round and as medians, the wall time and the processor time
# (user + system, all threads) of the whole process, and for Python also of
# the train() call alone (the interpreter's start and the import of numpy
# are paid once per process). Processor time is the steadier figure on a
# loaded machine. At one thread the files are compared as well.
#
#   bash bench/python.sh BUILD_DIR [CORPUS] [THREADS] [ITER]
#
# BUILD_DIR is a build tree with the module (BUILD_DIR/python); CORPUS
# defaults to data/kjv.txt, THREADS to 1, ITER to 5; ROUNDS (default 5) and
# PYTHON (default /usr/bin/python3) from the environment.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "$1")
corpus=$(realpath "${2:-$here/data/kjv.txt}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
PYTHONPATH="$build/python" "${PYTHON:-/usr/bin/python3}" - "$build/tamarisk" "$corpus" "${3:-1}" "${4:-5}" \
  "${ROUNDS:-5}" <<'PY'
import filecmp, os, resource, statistics, subprocess, sys, time
program, corpus, threads, iterations, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
options = dict(threads=threads, iter=iterations, debug=0)
inner = """
import resource, sys, time, tamarisk
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
w, c = time.monotonic(), cpu()
tamarisk.train(sys.argv[1], output='py.vec', **%r)
print(time.monotonic() - w, cpu() - c)
""" % options

def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def measure(args):
    w, c = time.monotonic(), child_cpu()
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout
    return time.monotonic() - w, child_cpu() - c, out

rows = {"tamarisk": [], "python": [], "train()": []}
for r in range(rounds):
    wall, cpu, _ = measure([program, "-train", corpus, "-output", "cli.vec", "-threads", str(threads),
                            "-iter", str(iterations), "-debug", "0"])
    rows["tamarisk"].append((wall, cpu))
    wall, cpu, out = measure([sys.executable, "-c", inner, corpus])
    rows["python"].append((wall, cpu))
    rows["train()"].append(tuple(map(float, out.split()[-2:])))
    print("round %d: " % (r + 1) + ", ".join("%s %.3f s wall %.3f s cpu" % (k, *v[-1]) for k, v in rows.items()))
if threads == 1:
    same = all(filecmp.cmp(a, b, shallow=False) for a, b in [("cli.vec", "py.vec"), ("cli.vec.theta", "py.vec.theta")])
    print("files identical" if same else "FILES DIFFER")
base = [statistics.median(x[i] for x in rows["tamarisk"]) for i in (0, 1)]
for name, values in rows.items():
    med = [statistics.median(x[i] for x in values) for i in (0, 1)]
    print("median %-8s wall %.3f s (%+.2f %%), cpu %.3f s (%+.2f %%)" % (
        name, med[0], 100 * (med[0] / base[0] - 1), med[1], 100 * (med[1] / base[1] - 1)))
PY
