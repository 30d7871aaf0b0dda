#!/usr/bin/env python3
"""Tables damaged inside, kept at their size: does the engine still crash or
hang on them?

    tests/bench/tablebase_damage.py ./vantrel --sets 200 --positions 300 --seed 1
    tests/bench/tablebase_damage.py ./vantrel --replay KEPT


Each of the sets is a copy of the 3- and 4-piece test tables with one table
damaged inside and its size kept: random bytes over a few bytes of it, a
zeroed block, or two blocks swapped. The engine loads the set (SyzygyPath in
vantrel.ini of a scratch folder) and runs its benchmark at a small depth on
random legal positions of the damaged table's material, which probes that
table at the root and in the search. Each set ends as one of

    refused   the load left the damaged table out
    crashed   the engine died (a signal, or no benchmark summary)
    hung      no end within the time limit
    fine      the benchmark ran through (a damage that crashes nothing)

and the counts of each, by the kind of damage and overall, are printed.
"""
import argparse
import collections
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tablebase_check import board_fen  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLES = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'testdata', 'syzygy'))
# Everything ahead of this is the magic and the table's header, which the
# load's own checks read; the damage goes after it.
HEADER = 8
KINDS = ('random bytes', 'zeroed block', 'swapped blocks')


def damage(data, rng, kind):
    """The bytes of a table with one damage of the kind, of the same length."""
    data = bytearray(data)
    size = len(data)
    if kind == 'random bytes':
        length = rng.randint(1, 16)
        at = rng.randrange(HEADER, size - length)
        data[at:at + length] = bytes(rng.randrange(256) for _ in range(length))
    elif kind == 'zeroed block':
        length = min(rng.choice((16, 64, 256, 1024)), size - HEADER)
        at = rng.randrange(HEADER, size - length + 1)
        data[at:at + length] = bytes(length)
    else:
        length = min(rng.choice((16, 64, 256, 1024)), (size - HEADER) // 2)
        a = rng.randrange(HEADER, size - 2 * length + 1)
        b = rng.randrange(a + length, size - length + 1)
        data[a:a + length], data[b:b + length] = data[b:b + length], data[a:a + length]
    return bytes(data)


def attacked_by_king(king, square):
    return king != square and abs(king // 8 - square // 8) <= 1 and abs(king % 8 - square % 8) <= 1


def random_position(rng, material):
    """A FEN of the material ('KQvKR': White first), side to move chosen at
    random, kings apart; the engine refuses the rare illegal one itself."""
    white, black = material.split('v')
    while True:
        board = {}
        kings = {}
        for colour, pieces in (('w', white), ('b', black)):
            for piece in pieces:
                while True:
                    square = rng.randrange(64)
                    if square in board or (piece == 'P' and square // 8 in (0, 7)):
                        continue
                    board[square] = piece if colour == 'w' else piece.lower()
                    if piece == 'K':
                        kings[colour] = square
                    break
        if not attacked_by_king(kings['w'], kings['b']):
            break
    return board_fen(board, rng.choice('wb'))


def run_set(binary, tables, rng, args, scratch, kept=None):
    """One damaged set: a new one, or with kept the set kept in that folder."""
    names = sorted(n for n in tables if n.endswith(('.rtbw', '.rtbz')) and os.path.getsize(
        os.path.join(TABLES, n)) > 2 * HEADER + 64)
    if kept:
        name = next(n for n in os.listdir(kept) if n.endswith(('.rtbw', '.rtbz')))
        kind = 'kept'
    else:
        name = rng.choice(names)
        kind = rng.choice(KINDS)
    folder = os.path.join(scratch, 'tables')
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for n in tables:
        shutil.copyfile(os.path.join(TABLES, n), os.path.join(folder, n))
    if kept:
        shutil.copyfile(os.path.join(kept, name), os.path.join(folder, name))
        shutil.copyfile(os.path.join(kept, 'positions.epd'), os.path.join(scratch, 'positions.epd'))
    else:
        with open(os.path.join(TABLES, name), 'rb') as f:
            original = f.read()
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(damage(original, rng, kind))
        material = name[:-5]
        with open(os.path.join(scratch, 'positions.epd'), 'w') as f:
            for _ in range(args.positions):
                f.write(random_position(rng, material) + '\n')
    with open(os.path.join(scratch, 'vantrel.ini'), 'w') as f:
        f.write('SyzygyPath=%s\n' % folder)
    started = time.time()
    try:
        run = subprocess.run([binary, '-benchmark', '16', '1', 'depth', str(args.depth), 'positions.epd'],
                             cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=args.timeout)
    except subprocess.TimeoutExpired:
        return name, kind, 'hung', time.time() - started
    elapsed = time.time() - started
    if '%s left out' % name in run.stderr:
        return name, kind, 'refused', elapsed
    if run.returncode < 0 or 'Nodes' not in run.stdout:
        return name, kind, 'crashed', elapsed
    return name, kind, 'fine', elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('binary')
    parser.add_argument('--sets', type=int, default=200)
    parser.add_argument('--positions', type=int, default=300, help='positions of the damaged material')
    parser.add_argument('--depth', type=int, default=2)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--timeout', type=float, default=120, help='seconds a set may take')
    parser.add_argument('--verbose', action='store_true', help='one line for each set')
    parser.add_argument('--replay', help='a --keep folder: runs its sets again instead of new ones')
    parser.add_argument('--keep', help='a folder to keep each crashing or hanging set in (its damaged table and positions)')
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    rng = random.Random(args.seed)
    tables = sorted(os.listdir(TABLES))
    counts = collections.defaultdict(collections.Counter)
    times = []
    scratch = tempfile.mkdtemp(prefix='vantrel-damage-')
    try:
        replayed = sorted(os.listdir(args.replay), key=lambda d: int(d.split('-')[-1])) if args.replay else []
        for i in range(len(replayed) if args.replay else args.sets):
            kept = os.path.join(args.replay, replayed[i]) if args.replay else None
            name, kind, outcome, elapsed = run_set(binary, tables, rng, args, scratch, kept)
            counts[kind][outcome] += 1
            counts['all'][outcome] += 1
            times.append(elapsed)
            if args.verbose or outcome in ('crashed', 'hung'):
                print('set %d: %s, %s: %s (%.2f s)' % (i + 1, name, kind, outcome, elapsed), flush=True)
            if args.keep and outcome in ('crashed', 'hung'):
                kept = os.path.join(args.keep, 'set-%d' % (i + 1))
                os.makedirs(kept, exist_ok=True)
                shutil.copyfile(os.path.join(scratch, 'tables', name), os.path.join(kept, name))
                shutil.copyfile(os.path.join(scratch, 'positions.epd'), os.path.join(kept, 'positions.epd'))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    outcomes = ('refused', 'crashed', 'hung', 'fine')
    print('%-16s %s' % ('damage', ' '.join('%8s' % o for o in outcomes)))
    for kind in (('kept',) if args.replay else KINDS) + ('all',):
        print('%-16s %s' % (kind, ' '.join('%8d' % counts[kind][o] for o in outcomes)))
    times.sort()
    print('%d sets, %d positions each at depth %d; seconds a set: median %.2f, longest %.2f' %
          (len(times), args.positions, args.depth, times[len(times) // 2], times[-1]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
