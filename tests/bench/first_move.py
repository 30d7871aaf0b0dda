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
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MOVETIME_MS = 50


def first_move(binary, megabytes):
    """(seconds to readyok, seconds to the first bestmove) of one fresh engine."""
    workdir = tempfile.mkdtemp(prefix='vantrel-first-move-')
    engine = subprocess.Popen([binary], cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              bufsize=1)

    def send(line):
        engine.stdin.write(line + '\n')
        engine.stdin.flush()

    def wait_for(prefix):
        while True:
            line = engine.stdout.readline()
            if not line:
                raise SystemExit('the engine ended unexpectedly')
            if line.startswith(prefix):
                return line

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
        engine.wait(timeout=30)
        return ready, answered
    finally:
        if engine.poll() is None:
            engine.kill()
            engine.wait()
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
