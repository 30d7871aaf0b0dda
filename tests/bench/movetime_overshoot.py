"""Measures how far `go movetime` searches overshoot their time under UCI.

Usage: python3 tests/bench/movetime_overshoot.py [binary] [milliseconds]
Searches the first twelve positions of the shared standard perft file and
prints the worst and the mean overshoot from "go" to "bestmove".
"""
import os
import sys
import time

from uci_pipe import UciPipe

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
POSITIONS = os.path.join(ROOT, '..', 'shared', 'testdata', 'perft-standard.epd')


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'vantrel')
    movetime = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    with open(POSITIONS) as f:
        fens = [line.split(';')[0].strip() for line in f if line.strip()][:12]
    engine = UciPipe(binary)
    send, wait_for = engine.send, engine.wait_for

    send('uci')
    wait_for('uciok')
    overshoots = []
    for fen in fens:
        send('position fen ' + fen)
        send('isready')
        wait_for('readyok')
        start = time.time()
        send('go movetime %d' % movetime)
        wait_for('bestmove')
        overshoots.append((time.time() - start) * 1000 - movetime)
    send('quit')
    engine.process.wait(timeout=10)
    print('go movetime %d: worst overshoot %.1f ms, mean %.1f ms over %d searches'
          % (movetime, max(overshoots), sum(overshoots) / len(overshoots), len(overshoots)))


if __name__ == '__main__':
    main()
