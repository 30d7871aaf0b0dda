"""Speed figures of the engine, each with its ratio to a recorded baseline.

Usage: python3 tests/bench/speed.py [--binary PATH] [--against PATH]
                                    [--repeat N] [--only NAME,...]

Figures: the search benchmark (nodes per second), perft 6 from the start and
perft 5 of Kiwipete (leaves per second), and the start-up time to "uciok" and
to the end of "-perft 1" (milliseconds). Runs are interleaved (every figure
once, then again) and each figure is the median of its runs, since the
machine may be busy with other work. Each line gives the ratio to the
figure recorded in tests/bench/baseline.txt (above 1 is better); with
--against a second binary is run side by side and its ratio is printed too.
When Debian's stockfish is installed, its "go perft" speed on the same two
positions is measured in the same rounds and the perft ratios to it printed.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BASELINE = os.path.join(ROOT, 'tests', 'bench', 'baseline.txt')
KIWIPETE = 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'
START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'

# name: (unit, whether a higher figure is better)
FIGURES = {
    'benchmark': ('nodes/s', True),
    'perft6': ('leaves/s', True),
    'kiwipete5': ('leaves/s', True),
    'uciok': ('ms', False),
    'perft1': ('ms', False),
}
STARTUP_RUNS = 20


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, cwd=ROOT).stdout


# The node count of the last benchmark run: the search's signature, which a
# change not meant to change the search keeps exactly.
signature = None


def benchmark(binary):
    global signature
    out = run([binary, '-benchmark', '64', '1', 'depth', '10'])
    signature = int(re.search(r'^Nodes : (\d+)', out, re.M).group(1))
    return float(re.search(r'Average speed : (\d+)', out).group(1))


def perft(binary, depth, fen=None):
    args = [binary, '-perft', str(depth)] + (['-fen', fen] if fen else [])
    start = time.perf_counter()
    out = run(args)
    elapsed = time.perf_counter() - start
    nodes = int(re.search(r'Nodes = (\d+)', out).group(1))
    return nodes / elapsed


def startup(args, stdin=None):
    times = []
    for _ in range(STARTUP_RUNS):
        start = time.perf_counter()
        run(args, stdin)
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def measure(binary, name):
    if name == 'benchmark':
        return benchmark(binary)
    if name == 'perft6':
        return perft(binary, 6)
    if name == 'kiwipete5':
        return perft(binary, 5, KIWIPETE)
    if name == 'uciok':
        return startup([binary], 'uci\nquit\n')
    return startup([binary, '-perft', '1'])


def stockfish_perft(binary, depth, fen):
    start = time.perf_counter()
    out = run([binary], 'position fen %s\ngo perft %d\nquit\n' % (fen, depth))
    elapsed = time.perf_counter() - start
    return int(re.search(r'Nodes searched: (\d+)', out).group(1)) / elapsed


def read_baseline():
    figures = {}
    if os.path.exists(BASELINE):
        for line in open(BASELINE):
            parts = line.split('#')[0].split()
            if len(parts) == 2:
                figures[parts[0]] = float(parts[1])
    return figures


def ratio(value, reference, higher_better):
    if not reference:
        return float('nan')
    return value / reference if higher_better else reference / value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', default=os.path.join(ROOT, 'vantrel'))
    parser.add_argument('--against', help='a second build to measure side by side')
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--only', help='comma-separated figure names')
    parser.add_argument('--label', help='prefix of the figure names in the baseline file (m32, say)')
    parser.add_argument('--record', action='store_true',
                        help='write the medians measured into the baseline file as the new reference')
    options = parser.parse_args()
    names = options.only.split(',') if options.only else list(FIGURES)
    stockfish = shutil.which('stockfish') or ('/usr/games/stockfish' if os.path.exists('/usr/games/stockfish') else None)

    results = {name: [] for name in names}
    own_signature = None
    against = {name: [] for name in names}
    referee = {'perft6': [], 'kiwipete5': []}
    for _ in range(options.repeat):
        for name in names:
            results[name].append(measure(options.binary, name))
            if name == 'benchmark':
                own_signature = signature
            if options.against:
                against[name].append(measure(options.against, name))
            if stockfish and name in referee:
                depth, fen = (6, START) if name == 'perft6' else (5, KIWIPETE)
                referee[name].append(stockfish_perft(stockfish, depth, fen))

    baseline = read_baseline()
    for name in names:
        unit, higher = FIGURES[name]
        key = options.label + '.' + name if options.label else name
        value = statistics.median(results[name])
        line = '%-14s %14.1f %-8s x%.2f of the recorded baseline' % (
            key, value, unit, ratio(value, baseline.get(key), higher))
        if options.against:
            line += ', x%.2f of %s' % (ratio(value, statistics.median(against[name]), higher), options.against)
        if referee.get(name):
            line += ', %.2f of stockfish' % (value / statistics.median(referee[name]))
        print(line, flush=True)
        baseline[key] = value
    if own_signature is not None:
        key = options.label + '.signature' if options.label else 'signature'
        recorded = baseline.get(key)
        print('%-14s %14d nodes    %s' % (key, own_signature, 'as recorded' if recorded == own_signature else
                                           'recorded: %s' % ('none' if recorded is None else '%d' % recorded)))
        baseline[key] = own_signature
    if options.record:
        with open(BASELINE, 'w') as f:
            f.write('# Reference speed figures for tests/bench/speed.py (medians; see its help).\n')
            for key in sorted(baseline):
                value = baseline[key]
                f.write(('%s %d\n' if key.endswith('signature') else '%s %.1f\n') % (key, value))


if __name__ == '__main__':
    main()
