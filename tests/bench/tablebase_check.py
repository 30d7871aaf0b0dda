#!/usr/bin/env python3
"""The engine with Syzygy tables, measured against Debian's fathom (which
probes the same files) and Stockfish.

    tests/bench/tablebase_check.py root ./vantrel --positions 300 --depth 1
    tests/bench/tablebase_check.py root ./vantrel --positions 300 --depth 1 --without-tables
    tests/bench/tablebase_check.py endings ./vantrel --games 40 --movetime 200

root: random legal positions of 3 and 4 pieces; the engine's move of a
search of the given depth must keep fathom's result (a win stays a win, a
draw a draw, the fifty-move rule counted as fathom counts it). Prints each
position whose result the move lost and the count.

endings: won positions (KQvKR, KRvKP, KBNvK, KPvK and a few others, the side
to move winning by fathom) played out, the engine with the tables against
Stockfish without them, each side a fixed time a move; Stockfish referees the
moves. A game is won at mate, drawn by the fifty-move rule, a threefold
repetition, bare kings or stalemate. Prints each game and the share won.
"""
import argparse
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLES = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'testdata', 'syzygy'))
FATHOM = '/usr/games/fathom'
STOCKFISH = '/usr/games/stockfish'
PERFT_LINE = re.compile(r'^([a-h][1-8][a-h][1-8][qrbn]?): \d+$')
# A result for the side to move, ranked under the fifty-move rule.
RANK = {'Win': 2, 'CursedWin': 1, 'Draw': 1, 'BlessedLoss': 1, 'Loss': 0}


TABLES_READY = re.compile(r'^info string (Syzygy tablebases: \d+ tables of up to \d+ pieces|no Syzygy tablebases in use)$')


class Process:
    def __init__(self, argv, cwd=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip('\n'))
        self.lines.put(None)

    def send(self, *lines):
        for line in lines:
            self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def read_until(self, prefix, timeout=60):
        deadline = time.time() + timeout
        seen = []
        while True:
            line = self.lines.get(timeout=max(0.01, deadline - time.time()))
            if line is None:
                raise EOFError('process ended')
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def close(self):
        try:
            self.send('quit')
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


class Uci(Process):
    def __init__(self, binary, options=()):
        super().__init__([os.path.abspath(binary)])
        self.send('uci')
        self.read_until('uciok')
        for name, value in options:
            self.send('setoption name %s value %s' % (name, value))
        self.send('isready')
        seen = self.read_until('readyok')
        if any(name == 'SyzygyPath' and value for name, value in options):
            # The tables are tried in the background: the searches of the
            # check wait until they are in use.
            while not any(TABLES_READY.match(line) for line in seen):
                seen = self.read_until('info string ')

    def best(self, fen, moves, go):
        self.send('position fen %s%s' % (fen, ' moves ' + ' '.join(moves) if moves else ''), 'go ' + go)
        return self.read_until('bestmove ')[-1].split()[1]


class Referee(Uci):
    """Stockfish: the position after moves, its legal moves and whether it is in check."""

    def __init__(self):
        super().__init__(STOCKFISH)

    def position(self, fen, moves):
        self.send('position fen %s%s' % (fen, ' moves ' + ' '.join(moves) if moves else ''), 'd', 'go perft 1')
        lines = self.read_until('Nodes searched')
        after = next(l[5:] for l in lines if l.startswith('Fen: '))
        checkers = next(l[9:].strip() for l in lines if l.startswith('Checkers:'))
        legal = {m.group(1) for m in map(PERFT_LINE.match, lines) if m}
        return after, bool(checkers), legal


def fathom(fen):
    """fathom's result for the side to move, or None for a position it cannot
    probe (bare kings, an illegal position) or without a move (fathom's
    result for a mate is no help there: the referee tells mate from stalemate)."""
    out = subprocess.run([FATHOM, '--path=' + TABLES, fen], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=60).stdout
    wdl = re.search(r'\[WDL "(\w+)"\]', out)
    moves = re.findall(r'\[(?:Winning|Drawing|Losing)Moves "([^"]*)"\]', out)
    return wdl.group(1) if wdl and any(moves) else None


def rank_after(fen, in_check, legal):
    """The rank, for the side that moved, of the position after its move."""
    if not legal:
        return 2 if in_check else 1
    result = fathom(fen)
    # Only bare kings are beyond the tables here: a draw.
    return 1 if result is None else 2 - RANK[result]


def board_fen(board, side):
    """The FEN of a board held as {square: letter}, a1 = 0, with side to move."""
    rows = []
    for rank in range(7, -1, -1):
        row, empty = '', 0
        for file in range(8):
            piece = board.get(rank * 8 + file)
            if piece:
                row += (str(empty) if empty else '') + piece
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ''))
    return '/'.join(rows) + ' %s - - 0 1' % side


def random_position(rng, material):
    """A FEN of the material ('KQvKR': White first) with a random side to move; None when illegal."""
    board = {}
    white, black = material.split('v')
    for colour, pieces in (('w', white), ('b', black)):
        for piece in pieces:
            while True:
                square = rng.randrange(64)
                if square in board or (piece == 'P' and square // 8 in (0, 7)):
                    continue
                board[square] = piece if colour == 'w' else piece.lower()
                break
    return board_fen(board, rng.choice('wb'))


def random_material(rng):
    extra = [rng.choice('QRBNP') + rng.choice('wb') for _ in range(rng.choice((1, 2)))]
    white = 'K' + ''.join(sorted((p for p, c in extra if c == 'w'), key='QRBNP'.index))
    black = 'K' + ''.join(sorted((p for p, c in extra if c == 'b'), key='QRBNP'.index))
    return white + 'v' + black


def check_root(args):
    rng = random.Random(args.seed)
    options = [] if args.without_tables else [('SyzygyPath', TABLES)]
    engine = Uci(args.binary, options + [('Hash', '16')])
    referee = Referee()
    tried = lost = 0
    while tried < args.positions:
        fen = random_position(rng, random_material(rng))
        before = fathom(fen)
        if before is None:
            continue  # illegal, or no table
        _, _, legal = referee.position(fen, [])
        if not legal:
            continue  # the game is over
        engine.send('ucinewgame')
        move = engine.best(fen, [], 'depth %d' % args.depth)
        after, in_check, legal_after = referee.position(fen, [move])
        tried += 1
        if rank_after(after, in_check, legal_after) != RANK[before]:
            lost += 1
            print('lost: %s  %s (%s before, %s after)' % (fen, move, before, fathom(after)), flush=True)
    engine.close()
    referee.close()
    print('%d positions, depth %d, %s: %d moves lost the result (%.1f %%)' %
          (tried, args.depth, 'without tables' if args.without_tables else 'with tables', lost,
           100.0 * lost / max(tried, 1)))


ENDINGS = ['KQvKR'] * 10 + ['KRvKP'] * 10 + ['KBNvK'] * 8 + ['KPvK'] * 8 + ['KRvK', 'KQvKN', 'KQvKP', 'KPPvK']


def won_position(rng, material):
    while True:
        fen = random_position(rng, material)
        # The stronger side (White in the name) to move and winning.
        fen = fen[:-9] + 'w - - 0 1'
        if fathom(fen) != 'Win':
            continue
        return fen


def insufficient(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in 'kK']
    return not pieces or (len(pieces) == 1 and pieces[0] in 'nNbB')


def play(binary, fen, movetime):
    vantrel = Uci(binary, [('SyzygyPath', TABLES), ('Hash', '16')])
    stockfish = Uci(STOCKFISH, [('Hash', '16'), ('Threads', '1')])
    referee = Referee()
    try:
        moves = []
        position, in_check, legal = referee.position(fen, moves)
        seen = {}
        while True:
            key = ' '.join(position.split()[:4])
            seen[key] = seen.get(key, 0) + 1
            if not legal:
                return ('won' if in_check else 'stalemate'), len(moves)
            if seen[key] >= 3:
                return 'repetition', len(moves)
            if int(position.split()[4]) >= 100:
                return 'fifty-move rule', len(moves)
            if insufficient(position):
                return 'bare kings', len(moves)
            player = vantrel if len(moves) % 2 == 0 else stockfish
            move = player.best(fen, moves, 'movetime %d' % movetime)
            if move not in legal:
                return 'illegal move %s' % move, len(moves)
            moves.append(move)
            position, in_check, legal = referee.position(fen, moves)
    finally:
        for p in (vantrel, stockfish, referee):
            p.close()


def check_endings(args):
    rng = random.Random(args.seed)
    endings = [(m, won_position(rng, m)) for m in (ENDINGS * ((args.games + len(ENDINGS) - 1) // len(ENDINGS)))[:args.games]]
    results = queue.Queue()
    work = queue.Queue()
    for item in enumerate(endings):
        work.put(item)

    def worker():
        while True:
            try:
                index, (material, fen) = work.get_nowait()
            except queue.Empty:
                return
            results.put((index, material, fen) + play(args.binary, fen, args.movetime))

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    won = 0
    for _ in endings:
        index, material, fen, outcome, plies = results.get()
        won += outcome == 'won'
        print('%2d %-7s %-40s %s after %d plies' % (index + 1, material, fen, outcome, plies), flush=True)
    for t in threads:
        t.join()
    print('%d of %d won endings won (%.1f %%), %d ms a move' % (won, len(endings), 100.0 * won / len(endings),
                                                              args.movetime))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('check', choices=('root', 'endings'))
    parser.add_argument('binary')
    parser.add_argument('--positions', type=int, default=300)
    parser.add_argument('--depth', type=int, default=1)
    parser.add_argument('--without-tables', action='store_true')
    parser.add_argument('--games', type=int, default=40)
    parser.add_argument('--movetime', type=int, default=200)
    parser.add_argument('--concurrency', type=int, default=2)
    parser.add_argument('--seed', type=int, default=1)
    args = parser.parse_args()
    for tool in (FATHOM, STOCKFISH):
        if not os.path.exists(tool):
            sys.exit('%s is needed (Debian packages fathom and stockfish)' % tool)
    (check_root if args.check == 'root' else check_endings)(args)


if __name__ == '__main__':
    main()
