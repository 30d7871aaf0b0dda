"""Measures the first move of a fresh engine after a large Hash is set.

Usage: python3 tests/bench/first_move.py [binary] [megabytes ...] [--runs N]
For each size (default 4096), a fresh engine in an empty directory gets
"uci", then "setoption name Hash value MB" and "isready"; the time to
"readyok" and then the time from "go movetime 50" on the start position to
"bestmove" are measured. Prints the medians over the runs (default 5).
"""
import argparse
import os
import shutil
import statistics
import tempfile
import time

from uci_pipe import UciPipe

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MOVETIME_MS = 50


def first_move(binary, megabytes):
    """(seconds to readyok, seconds to the first bestmove) of one fresh engine."""
    workdir = tempfile.mkdtemp(prefix='vantrel-first-move-')
    engine = UciPipe(binary, workdir)
    send, wait_for = engine.send, engine.wait_for

    try:
        send('uci')
        wait_for('uciok')
        start = time.time()
        send('setoption name Hash value %d' % megabytes)
        send('isready')
        wait_for('readyok')
        ready = time.time() - start
        send('position startpos')
        start = time.time()
        send('go movetime %d' % MOVETIME_MS)
        wait_for('bestmove')
        answered = time.time() - start
        send('quit')
        engine.process.wait(timeout=30)
        return ready, answered
    finally:
        if engine.process.poll() is None:
            engine.process.kill()
            engine.process.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('binary', nargs='?', default=os.path.join(ROOT, 'vantrel'))
    parser.add_argument('megabytes', nargs='*', type=int)
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for megabytes in args.megabytes or [4096]:
        runs = [first_move(binary, megabytes) for _ in range(args.runs)]
        print('first move after Hash %d: readyok after %.0f ms, go movetime %d answered after %.0f ms '
              '(medians of %d fresh engines)'
              % (megabytes, statistics.median(r[0] for r in runs) * 1000, MOVETIME_MS,
                 statistics.median(r[1] for r in runs) * 1000, args.runs))


if __name__ == '__main__':
    main()
