"""Speed of the book builder beside Debian's `polyglot make-book` on the same
PGN file, and of book probes in both formats.

Usage: book_speed.py VANTREL PROBE_BENCH [REPETITIONS]

Two PGN files: 2,000 random legal games written ten times (20,000 games,
from random_games.py), and the real games of ../shared/testdata/pgn that
start from the standard position (polyglot ignores FEN tags) repeated to
20,000 games. The two builders run interleaved; the figures are medians."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'shared', 'testdata'))
MIN_GAMES = 20000


def standard_games():
    games = []
    folder = os.path.join(TESTDATA, 'pgn')
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for part in re.split(r'\n(?=\[Event )', '\n' + text):
            if part.strip() and '[FEN ' not in part:
                games.append(part.strip() + '\n\n')
    return games


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    vantrel = os.path.abspath(sys.argv[1])
    probe_bench = os.path.abspath(sys.argv[2])
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    polyglot = shutil.which('polyglot') or '/usr/games/polyglot'
    workdir = tempfile.mkdtemp(prefix='vantrel-bookbench-')
    try:
        games = standard_games()
        copies = -(-MIN_GAMES // len(games))
        real = os.path.join(workdir, 'real.pgn')
        with open(real, 'w', encoding='utf-8') as f:
            for _ in range(copies):
                f.writelines(games)
        generated = os.path.join(workdir, 'random.pgn')
        subprocess.run([sys.executable, os.path.join(HERE, 'random_games.py'), generated, '2000', '10'], check=True)
        for label, pgn, count in (('random games', generated, 20000), ('real games', real, copies * len(games))):
            own, theirs = [], []
            for _ in range(repetitions):
                own.append(timed([vantrel, '-buildbook', pgn, 'own.bin', '40', '1'], workdir))
                if os.access(polyglot, os.X_OK):
                    theirs.append(timed([polyglot, 'make-book', '-pgn', pgn, '-bin', 'pg.bin', '-max-ply', '80',
                                         '-min-game', '1'], workdir))
            print('book builder: %d %s, vantrel -buildbook %.0f games/s (median of %d)'
                  % (count, label, count / statistics.median(own), repetitions))
            if theirs:
                print('book builder: %d %s, polyglot make-book %.0f games/s (median of %d)'
                      % (count, label, count / statistics.median(theirs), repetitions))
            else:
                print('book builder: polyglot is not installed (Debian package polyglot)')
        books = [os.path.join(workdir, 'own.bin')]
        if os.path.exists(os.path.join(workdir, 'pg.bin')):
            books.append(os.path.join(workdir, 'pg.bin'))
        gnuchess = '/usr/share/games/gnuchess/book.bin'
        if os.path.exists(gnuchess):
            books.append(gnuchess)
        subprocess.run([probe_bench] + books, check=False)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
