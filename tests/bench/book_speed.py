"""Speed of the book builder beside Debian's `polyglot make-book` on the same
PGN file, and of book probes in both formats.

Usage: book_speed.py VANTREL PROBE_BENCH [REPETITIONS] [--probes-only] [--callgrind]

--probes-only leaves out the builders; --callgrind runs the probe benchmark
once more under valgrind and prints instructions per load and per probe of
each book (the benchmark dumps each load and probe round on its own).

Two PGN files: 2,000 random legal games written ten times (20,000 games,
from random_games.py), and the real games of ../shared/testdata/pgn that
start from the standard position (polyglot ignores FEN tags) repeated to
20,000 games. The two builders run interleaved; the figures are medians."""
import collections
import glob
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


def callgrind_figures(probe_bench, books, workdir):
    """Instructions per load and per probe of each book, from the benchmark's dumps."""
    if not shutil.which('valgrind'):
        print('book probes: valgrind is not installed (Debian package valgrind), no instruction counts')
        return
    out = os.path.join(workdir, 'callgrind')
    os.mkdir(out)
    run = subprocess.run(['valgrind', '--tool=callgrind', '--collect-atstart=no',
                          '--callgrind-out-file=' + os.path.join(out, 'cg.%p'), probe_bench, '--repetitions', '1']
                         + books, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False)
    shape = re.search(r'(\d+) probes a round, (\d+) rounds and (\d+) loads', run.stdout)
    if not shape:
        print('book probes: the benchmark under callgrind printed no figures')
        return
    probes = int(shape.group(1)) * int(shape.group(2))
    counts = collections.defaultdict(list)
    for name in glob.glob(os.path.join(out, 'cg.*')):
        with open(name, encoding='utf-8', errors='replace') as f:
            text = f.read()
        label = re.search(r'^desc: Trigger: Client Request: (.*)$', text, re.M)
        total = re.search(r'^totals: (\d+)', text, re.M)
        if label and total:
            counts[label.group(1)].append(int(total.group(1)))
    for label in sorted(k[len('probe '):] for k in counts if k.startswith('probe ')):
        loads = counts.get('load ' + label, [0])
        print('book probes (callgrind): %-20s load %.2f M instructions, %.0f instructions a probe'
              % (label, statistics.median(loads) / 1e6, sum(counts['probe ' + label]) / probes))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    vantrel = os.path.abspath(args[0])
    probe_bench = os.path.abspath(args[1])
    repetitions = int(args[2]) if len(args) > 2 else 5
    polyglot = shutil.which('polyglot') or '/usr/games/polyglot'
    workdir = tempfile.mkdtemp(prefix='vantrel-bookbench-')
    try:
        if '--probes-only' in sys.argv:
            probe_books(probe_bench, repetitions, [], workdir)
            return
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
        books = [os.path.join(workdir, name) for name in ('own.bin', 'pg.bin')
                 if os.path.exists(os.path.join(workdir, name))]
        probe_books(probe_bench, repetitions, books, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def probe_books(probe_bench, repetitions, books, workdir):
    """The probe benchmark on its own two books, the books given and Debian's gnuchess book."""
    gnuchess = '/usr/share/games/gnuchess/book.bin'
    if os.path.exists(gnuchess):
        books = books + [gnuchess]
    subprocess.run([probe_bench, '--repetitions', str(repetitions)] + books, check=False)
    if '--callgrind' in sys.argv:
        callgrind_figures(probe_bench, books, workdir)


if __name__ == '__main__':
    main()
