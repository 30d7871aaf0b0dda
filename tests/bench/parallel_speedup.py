#!/usr/bin/env python3
"""Time-to-depth speed-up of the parallel search: the benchmark positions
searched to a fixed depth at 1 thread and at more, the runs interleaved
(1, 2, 4, 8, 1, 2, ...) so that a change of the machine's load hits every
count alike.

    tests/bench/parallel_speedup.py ./vantrel --depth 12 --repeat 3 --threads 1 2 4 8
        [--min-split-depth N] [--against OTHER_BINARY]
    tests/bench/parallel_speedup.py ./vantrel --machine
        (the thread counts this machine can measure: 1, 2, 4, 8, 14 up to its
        core count, the core count itself, and 64 to show oversubscription)

For each thread count it prints the median time of the whole benchmark and
its speed-up over one thread, the median over the positions of each
position's own speed-up (each position's time is the median of its runs;
the positions are told apart by the benchmark's "position i / n" lines,
read as they come), the nodes and the nodes-per-second scaling. The load
average is printed before and after: the figures mean little on a busy
machine. With --against, a second binary runs the same counts in the same
rounds and gets lines of its own, and the median over the rounds of the
ratio of its time to this one's closes the report.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def run(binary, threads, depth, hash_mb, workdir):
    """Total seconds, nodes and the seconds of each position of one benchmark run."""
    process = subprocess.Popen([binary, '-benchmark', str(hash_mb), str(threads), 'depth', str(depth)], cwd=workdir,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    marks, lines = [], []
    for line in process.stdout:
        now = time.monotonic()
        lines.append(line)
        # The start of each position, and the end of the last one.
        if line.startswith('position ') or line.startswith('Time :'):
            marks.append(now)
    process.wait()
    out = ''.join(lines)
    seconds = float(re.search(r'^Time : ([\d.]+) s', out, re.M).group(1))
    nodes = int(re.search(r'^Nodes : (\d+)', out, re.M).group(1))
    positions = [b - a for a, b in zip(marks, marks[1:])]
    return seconds, nodes, positions


def machine_counts():
    cores = os.cpu_count() or 1
    counts = sorted({t for t in (1, 2, 4, 8, 14) if t <= cores} | {cores})
    if cores > 1 and 64 not in counts:
        counts.append(64)
    return counts


def load():
    return '%.1f %.1f %.1f' % os.getloadavg()


def report(label, threads, totals, nodes, positions):
    base = threads[0]
    base_time = statistics.median(totals[base])
    base_nps = statistics.median(n / s for n, s in zip(nodes[base], totals[base]))
    base_positions = [statistics.median(p) for p in zip(*positions[base])]
    for t in threads:
        med = statistics.median(totals[t])
        nps = statistics.median(n / s for n, s in zip(nodes[t], totals[t]))
        per_position = [statistics.median(p) for p in zip(*positions[t])]
        ratios = [b / p for b, p in zip(base_positions, per_position) if p > 0]
        position_speedup = statistics.median(ratios) if ratios else 0.0
        print('  %s%2d threads: %7.2f s  time-to-depth speed-up %.2f (median of positions %.2f)  '
              'nodes %11d  nps %9.0f  nps scaling %.2f'
              % (label, t, med, base_time / med, position_speedup, int(statistics.median(nodes[t])), nps,
                 nps / base_nps))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--depth', type=int, default=12)
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--hash', type=int, default=64)
    parser.add_argument('--threads', type=int, nargs='+', default=[1, 2, 4, 8])
    parser.add_argument('--machine', action='store_true', help='the thread counts this machine can measure')
    parser.add_argument('--min-split-depth', type=int, help='MinSplitDepth written to the run\'s vantrel.ini')
    parser.add_argument('--against', help='a second binary measured in the same rounds')
    args = parser.parse_args()
    threads = machine_counts() if args.machine else args.threads

    binaries = [('', os.path.abspath(args.binary))]
    if args.against:
        binaries.append(('other ', os.path.abspath(args.against)))
    workdir = tempfile.mkdtemp(prefix='vantrel-speedup-')
    load_before = load()
    try:
        if args.min_split_depth is not None:
            with open(os.path.join(workdir, 'vantrel.ini'), 'w') as f:
                f.write('MinSplitDepth=%d\n' % args.min_split_depth)
        results = {label: ({t: [] for t in threads}, {t: [] for t in threads}, {t: [] for t in threads})
                   for label, _ in binaries}
        for _ in range(args.repeat):
            for t in threads:
                for label, binary in binaries:
                    s, n, p = run(binary, t, args.depth, args.hash, workdir)
                    totals, nodes, positions = results[label]
                    totals[t].append(s)
                    nodes[t].append(n)
                    positions[t].append(p)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    split_text = '' if args.min_split_depth is None else ', MinSplitDepth %d' % args.min_split_depth
    print('Parallel speed-up, benchmark to depth %d, median of %d interleaved runs%s, %d cores, '
          'load before %s, after %s' % (args.depth, args.repeat, split_text, os.cpu_count() or 1, load_before, load()))
    for label, _ in binaries:
        report(label, threads, *results[label])
    if args.against:
        # Each round ran both binaries one after the other: the ratio of the
        # two times of a round is less at the mercy of the load than either.
        mine, other = results[''][0], results['other '][0]
        print('  time of the other binary over this one, median of the rounds: ' +
              '  '.join('%d threads %.2f' % (t, statistics.median(o / m for o, m in zip(other[t], mine[t])))
                        for t in threads))


if __name__ == '__main__':
    main()
