#!/usr/bin/env python3
"""Writes the match openings: positions a few plies into a game that a deep
Stockfish search finds balanced.

    tests/bench/make_openings.py --out tests/bench/openings.epd --count 2400 --processes 4

Candidates come from two sources: the positions 6 to 10 plies into the games
of the PGN files that start from the initial position (their moves read back
as coordinates by pgn-extract), and lines of 6 to 10 plies played from the
initial position where each ply is a random choice among the moves a shallow
Stockfish search scores within --window centipawns of its best. Duplicates
(same placement, side, castling and en-passant square) are dropped; a
candidate is kept when the search at --depth scores it within --margin
centipawns. Every candidate draws its line from its own seeded generator and
Stockfish runs with one thread and a cleared hash for each position, so one
seed gives one file whatever the number of processes.
"""
import argparse
import glob
import multiprocessing
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402  (referee process, FEN helpers)

HERE = os.path.dirname(os.path.abspath(__file__))
PGN_DIR = '/work/shared/testdata/pgn'
PGN_EXTRACT = '/usr/games/pgn-extract'


class Searcher:
    """A Stockfish process that lists moves and scores positions."""

    def __init__(self):
        self.engine = match.Process([match.STOCKFISH])
        self.engine.send('uci', 'setoption name Threads value 1', 'setoption name Hash value 16')
        self.engine.read_until(lambda l: l == 'uciok', 30)

    def scores(self, fen, depth, multipv):
        """{move: centipawns for the side to move} of the MultiPV lines of a
        search to the depth from a cleared hash; mates count as +-100000."""
        self.engine.send('ucinewgame', 'setoption name MultiPV value %d' % multipv, 'position fen ' + fen,
                         'go depth %d' % depth)
        lines = self.engine.read_until(lambda l: l.startswith('bestmove'), 600)
        found = {}
        for line in lines:
            words = line.split()
            if not line.startswith('info depth %d ' % depth) or 'pv' not in words or 'score' not in words:
                continue
            kind, value = words[words.index('score') + 1:words.index('score') + 3]
            if 'lowerbound' in words or 'upperbound' in words:
                continue
            move = words[words.index('pv') + 1]
            found[move] = int(value) if kind == 'cp' else (100000 if int(value) > 0 else -100000)
        return found

    def fen_after(self, fen, moves):
        self.engine.send('position fen %s moves %s' % (fen, ' '.join(moves)), 'd', 'isready')
        lines = self.engine.read_until(lambda l: l == 'readyok', 30)
        return next(l[5:] for l in lines if l.startswith('Fen: '))


SEARCHER = None
SETTINGS = None


def start_worker(settings):
    global SEARCHER, SETTINGS
    SEARCHER, SETTINGS = Searcher(), settings


def random_line(index):
    """The moves of random candidate index: each a random pick among the
    moves near the shallow search's best."""
    s = SETTINGS
    rng = random.Random('%d/%d' % (s['seed'], index))
    plies = rng.randint(s['min_ply'], s['max_ply'])
    moves = []
    for _ in range(plies):
        fen = SEARCHER.fen_after(match.START_FEN, moves) if moves else match.START_FEN
        scores = SEARCHER.scores(fen, s['shallow_depth'], 256)
        if not scores:
            return None
        best = max(scores.values())
        near = sorted(m for m, v in scores.items() if v >= best - s['window'])
        moves.append(rng.choice(near))
    return moves


def evaluate(candidate):
    """(index, FEN, score) of a candidate, score None when it has no legal move."""
    index, moves = candidate
    if moves is None:
        moves = random_line(index)
        if moves is None:
            return index, None, None
    fen = SEARCHER.fen_after(match.START_FEN, moves)
    scores = SEARCHER.scores(fen, SETTINGS['depth'], 1)
    return index, fen, (next(iter(scores.values())) if scores else None)


def game_lines(paths):
    """Coordinate moves of the games of the PGN files that start from the initial position."""
    lines = []
    for path in paths:
        text = subprocess.run([PGN_EXTRACT, '-s', '-Wuci', '--nocomments', '--novars', '--nonags', path],
                              capture_output=True, text=True).stdout
        for game in text.split('\n\n[Event ')[0:]:
            if '[FEN ' in game or '[Variant' in game:
                continue
            body = [l for l in game.split('\n') if l and not l.startswith('[') and not l.startswith('Event ')]
            moves = [w for w in ' '.join(body).split() if w[:1] in 'abcdefgh' and len(w) in (4, 5)]
            if moves:
                lines.append(moves)
    return lines


def epd_line(fen, score, source):
    fields = fen.split()
    return '%s hmvc %s; fmvn %s; ce %d; id "%s";' % (' '.join(fields[:4]), fields[4], fields[5], score, source)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--out', default=os.path.join(HERE, 'openings.epd'))
    parser.add_argument('--count', type=int, default=2400, help='positions to write')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--depth', type=int, default=16, help='depth of the balance check')
    parser.add_argument('--margin', type=int, default=50, help='centipawns from zero a kept position may score')
    parser.add_argument('--shallow-depth', type=int, default=6, help='depth that picks the random plies')
    parser.add_argument('--window', type=int, default=60, help='centipawns below the best a random ply may be')
    parser.add_argument('--min-ply', type=int, default=6)
    parser.add_argument('--max-ply', type=int, default=10)
    parser.add_argument('--pgn', nargs='*', default=sorted(glob.glob(os.path.join(PGN_DIR, '*.pgn'))))
    parser.add_argument('--processes', type=int, default=4)
    args = parser.parse_args()
    settings = dict(seed=args.seed, depth=args.depth, shallow_depth=args.shallow_depth, window=args.window,
                    min_ply=args.min_ply, max_ply=args.max_ply)

    candidates = []
    for number, moves in enumerate(game_lines(args.pgn)):
        for plies in range(args.min_ply, min(args.max_ply, len(moves)) + 1):
            candidates.append(('game-%d-ply-%d' % (number + 1, plies), moves[:plies]))

    def batch(start, size):
        return [(i, candidates[i][1] if i < len(candidates) else None) for i in range(start, start + size)]

    kept, seen, tried = [], set(), 0
    with multiprocessing.Pool(args.processes, initializer=start_worker, initargs=(settings,)) as pool:
        while len(kept) < args.count:
            # Whole batches in index order: the kept positions do not depend
            # on which process finished first.
            for index, fen, score in pool.map(evaluate, batch(tried, 64 * args.processes), chunksize=4):
                tried += 1
                if fen is None or score is None or abs(score) > args.margin:
                    continue
                key = match.repetition_key(fen)
                if key in seen or len(kept) >= args.count:
                    continue
                seen.add(key)
                source = candidates[index][0] if index < len(candidates) else 'random-%d' % index
                kept.append(epd_line(fen, score, source))
            print('%d kept of %d tried' % (len(kept), tried), file=sys.stderr, flush=True)
    with open(args.out, 'w') as f:
        f.write('# Balanced openings: tests/bench/make_openings.py --seed %d --depth %d --margin %d '
                '--count %d (%d candidates tried)\n' % (args.seed, args.depth, args.margin, args.count, tried))
        for line in kept:
            f.write(line + '\n')
    print('%d positions of %d candidates written to %s' % (len(kept), tried, args.out))


if __name__ == '__main__':
    main()
