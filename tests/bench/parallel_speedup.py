#!/usr/bin/env python3
"""Time-to-depth speed-up of the parallel search: the benchmark positions
searched to a fixed depth at 1 thread and at more, the runs interleaved
(1, 2, 4, 8, 1, 2, ...) so that a change of the machine's load hits every
count alike; the medians are compared.

    tests/bench/parallel_speedup.py ./vantrel --depth 12 --repeat 3 --threads 1 2 4 8
        [--min-split-depth N]

Prints, for each thread count, the median time, its speed-up over one thread
(time to depth), the nodes searched and the nodes-per-second scaling.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile


def run(binary, threads, depth, hash_mb, workdir):
    out = subprocess.run([binary, '-benchmark', str(hash_mb), str(threads), 'depth', str(depth)], cwd=workdir,
                         capture_output=True, text=True, check=False).stdout
    seconds = float(re.search(r'^Time : ([\d.]+) s', out, re.M).group(1))
    nodes = int(re.search(r'^Nodes : (\d+)', out, re.M).group(1))
    return seconds, nodes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--depth', type=int, default=12)
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--hash', type=int, default=64)
    parser.add_argument('--threads', type=int, nargs='+', default=[1, 2, 4, 8])
    parser.add_argument('--min-split-depth', type=int, help='MinSplitDepth written to the run\'s vantrel.ini')
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    workdir = tempfile.mkdtemp(prefix='vantrel-speedup-')
    try:
        if args.min_split_depth is not None:
            with open(os.path.join(workdir, 'vantrel.ini'), 'w') as f:
                f.write('MinSplitDepth=%d\n' % args.min_split_depth)
        times = {t: [] for t in args.threads}
        nodes = {t: [] for t in args.threads}
        for _ in range(args.repeat):
            for t in args.threads:
                s, n = run(binary, t, args.depth, args.hash, workdir)
                times[t].append(s)
                nodes[t].append(n)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    base = args.threads[0]
    base_time = statistics.median(times[base])
    base_nps = statistics.median(n / s for n, s in zip(nodes[base], times[base]))
    split_text = '' if args.min_split_depth is None else ', MinSplitDepth %d' % args.min_split_depth
    print('Parallel speed-up, benchmark to depth %d, median of %d interleaved runs%s, load %.1f'
          % (args.depth, args.repeat, split_text, os.getloadavg()[0]))
    for t in args.threads:
        med = statistics.median(times[t])
        nps = statistics.median(n / s for n, s in zip(nodes[t], times[t]))
        print('  %2d threads: %7.2f s  time-to-depth speed-up %.2f  nodes %11d  nps %9.0f  nps scaling %.2f'
              % (t, med, base_time / med, int(statistics.median(nodes[t])), nps, nps / base_nps))


if __name__ == '__main__':
    main()
