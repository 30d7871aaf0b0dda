#!/usr/bin/env python3
"""Self-play match of one engine binary against itself with different UCI
settings (by default Threads 4 against Threads 1) on a real clock.

Each opening of the list is played twice, once with each side's colours;
games run a few at a time, each with its own two engine processes and a
referee (Stockfish when installed, which lists the legal moves and tells
check). An illegal move or a flag fall loses the game and is counted apart.

    tests/bench/selfplay_match.py ./vantrel --games 100 --concurrency 2 \\
        --base 10 --inc 0.1 --a Threads=4 --b Threads=1 --log match.log

Prints one line per game and, at the end, the score of A with its 95 %
error margin in points and in Elo.
"""
import argparse
import math
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

STOCKFISH = '/usr/games/stockfish'
PLY_CAP = 400
PERFT_LINE = re.compile(r'^([a-h][1-8][a-h][1-8][qrbn]?): \d+$')

# Opening lines in coordinate notation, from the main families of both king's
# and queen's pawn openings and the flank openings.
OPENINGS = [
    'e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6',
    'e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6',
    'e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3 f8e7',
    'e2e4 e7e5 g1f3 b8c6 d2d4 e5d4 f3d4 g8f6',
    'e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4',
    'e2e4 e7e5 g1f3 b8c6 b1c3 g8f6 f1b5 f8b4',
    'e2e4 e7e5 f2f4 e5f4 g1f3 g7g5 h2h4 g5g4',
    'e2e4 e7e5 b1c3 g8f6 f2f4 d7d5 f4e5 f6e4',
    'e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6',
    'e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 g7g6',
    'e2e4 c7c5 g1f3 b8c6 d2d4 c5d4 f3d4 g8f6 b1c3 e7e5',
    'e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 b8c6 b1c3 d8c7',
    'e2e4 c7c5 c2c3 g8f6 e4e5 f6d5 d2d4 c5d4',
    'e2e4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7',
    'e2e4 e7e6 d2d4 d7d5 b1c3 f8b4 e4e5 c7c5',
    'e2e4 e7e6 d2d4 d7d5 e4e5 c7c5 c2c3 b8c6',
    'e2e4 e7e6 d2d4 d7d5 b1d2 g8f6 e4e5 f6d7',
    'e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5',
    'e2e4 c7c6 d2d4 d7d5 e4e5 c8f5 g1f3 e7e6',
    'e2e4 d7d6 d2d4 g8f6 b1c3 g7g6 f2f4 f8g7',
    'e2e4 g8f6 e4e5 f6d5 d2d4 d7d6 g1f3 c8g4',
    'e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 d2d4 g8f6',
    'e2e4 g7g6 d2d4 f8g7 b1c3 d7d6 c1e3 a7a6',
    'd2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7',
    'd2d4 d7d5 c2c4 d5c4 g1f3 g8f6 e2e3 e7e6',
    'd2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4',
    'd2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 e7e6 e2e3 b8d7',
    'd2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8',
    'd2d4 g8f6 c2c4 e7e6 g1f3 b7b6 g2g3 c8b7',
    'd2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6 g1f3 e8g8',
    'd2d4 g8f6 c2c4 g7g6 b1c3 d7d5 c4d5 f6d5 e2e4 d5c3 b2c3 f8g7',
    'd2d4 g8f6 c2c4 c7c5 d4d5 e7e6 b1c3 e6d5 c4d5 d7d6',
    'd2d4 g8f6 c2c4 c7c5 d4d5 b7b5 c4b5 a7a6',
    'd2d4 f7f5 g2g3 g8f6 f1g2 g7g6 g1f3 f8g7',
    'd2d4 d7d5 c1f4 g8f6 e2e3 c7c5 c2c3 b8c6',
    'd2d4 g8f6 c2c4 e7e6 g2g3 d7d5 f1g2 f8e7 g1f3 e8g8',
    'c2c4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7',
    'c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3 d7d5',
    'g1f3 d7d5 c2c4 e7e6 g2g3 g8f6 f1g2 f8e7',
    'g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1g1 e8g8 d2d3 d7d6',
    'f2f4 d7d5 g1f3 g8f6 e2e3 g7g6 f1e2 f8g7',
    'b2b3 e7e5 c1b2 b8c6 e2e3 g8f6 f1b5 d7d6',
    'd2d4 g8f6 c1g5 e7e6 e2e4 h7h6 g5f6 d8f6',
    'd2d4 g8f6 c2c4 e7e5 d4e5 f6g4 c1f4 b8c6',
    'e2e4 e7e5 g1f3 d7d6 d2d4 g8f6 b1c3 b8d7',
    'e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 b2b4 c5b4 c2c3 b4a5',
    'e2e4 c7c5 g1f3 b8c6 f1b5 g7g6 e1g1 f8g7',
    'e2e4 c7c6 d2d4 d7d5 e4d5 c6d5 c2c4 g8f6 b1c3 b8c6',
    'd2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c4d5 e6d5 c1g5 c7c6',
    'd2d4 g8f6 c2c4 e7e6 g1f3 d7d5 b1c3 f8b4',
    'e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 a7a6',
    'd2d4 g8f6 g1f3 g7g6 c1f4 f8g7 e2e3 e8g8',
]


class Process:
    """A line-oriented child process; every read has a deadline."""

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

    def read_until(self, predicate, timeout):
        deadline = time.time() + timeout
        seen = []
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError('no answer in %.1f s' % timeout)
            line = self.lines.get(timeout=left)
            if line is None:
                raise EOFError('process ended')
            seen.append(line)
            if predicate(line):
                return seen

    def close(self):
        try:
            self.send('quit')
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


class Referee:
    """Legal moves and check of a position, from Stockfish."""

    def __init__(self):
        self.engine = Process([STOCKFISH])
        self.engine.send('uci')
        self.engine.read_until(lambda l: l == 'uciok', 30)

    def position(self, moves):
        self.engine.send('position startpos moves ' + ' '.join(moves) if moves else 'position startpos',
                         'd', 'go perft 1')
        lines = self.engine.read_until(lambda l: l.startswith('Nodes searched'), 30)
        fen = next(l[5:] for l in lines if l.startswith('Fen: '))
        checkers = next(l[9:].strip() for l in lines if l.startswith('Checkers:'))
        legal = {m.group(1) for m in map(PERFT_LINE.match, lines) if m}
        return fen, bool(checkers), legal

    def close(self):
        self.engine.close()


class Player:
    def __init__(self, binary, options, hash_mb):
        self.dir = tempfile.mkdtemp(prefix='vantrel-match-')
        with open(os.path.join(self.dir, 'vantrel.ini'), 'w') as f:
            f.write('Hash=%d\n' % hash_mb)
        self.engine = Process([os.path.abspath(binary)], cwd=self.dir)
        self.engine.send('uci')
        self.engine.read_until(lambda l: l == 'uciok', 30)
        for name, value in options:
            self.engine.send('setoption name %s value %s' % (name, value))
        self.engine.send('ucinewgame', 'isready')
        self.engine.read_until(lambda l: l == 'readyok', 60)

    def close(self):
        self.engine.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def fen_key(fen):
    return ' '.join(fen.split()[:4])


def insufficient_material(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in 'kK']
    return not pieces or (len(pieces) == 1 and pieces[0] in 'nNbB')


def play_game(binary, opening, a_is_white, args):
    """Plays one game; returns (score of A, reason, plies)."""
    players = {}
    referee = Referee()
    try:
        a = Player(binary, args.a, args.hash)
        b = Player(binary, args.b, args.hash)
        players = {'w': a if a_is_white else b, 'b': b if a_is_white else a}
        moves = opening.split()
        fen, in_check, legal = referee.position(moves)
        seen = {fen_key(fen): 1}
        clocks = {'w': args.base * 1000.0, 'b': args.base * 1000.0}
        inc = args.inc * 1000.0
        while True:
            side = fen.split()[1]
            a_to_move = (side == 'w') == a_is_white
            if not legal:
                if in_check:
                    return (0.0 if a_to_move else 1.0), 'checkmate', len(moves)
                return 0.5, 'stalemate', len(moves)
            if seen[fen_key(fen)] >= 3:
                return 0.5, 'threefold repetition', len(moves)
            if int(fen.split()[4]) >= 100:
                return 0.5, 'fifty-move rule', len(moves)
            if insufficient_material(fen):
                return 0.5, 'insufficient material', len(moves)
            if len(moves) >= PLY_CAP:
                return 0.5, 'ply cap', len(moves)
            player = players[side]
            player.engine.send('position startpos moves ' + ' '.join(moves),
                               'go wtime %d btime %d winc %d binc %d' % (clocks['w'], clocks['b'], inc, inc))
            sent = time.time()
            lines = player.engine.read_until(lambda l: l.startswith('bestmove'), clocks[side] / 1000.0 + 30)
            used = (time.time() - sent) * 1000.0
            clocks[side] -= used
            who = 'A' if a_to_move else 'B'
            if clocks[side] < 0:
                return (0.0 if a_to_move else 1.0), 'time forfeit by %s' % who, len(moves)
            clocks[side] += inc
            move = lines[-1].split()[1]
            if move not in legal:
                return (0.0 if a_to_move else 1.0), 'illegal move %s by %s' % (move, who), len(moves)
            moves.append(move)
            fen, in_check, legal = referee.position(moves)
            seen[fen_key(fen)] = seen.get(fen_key(fen), 0) + 1
    finally:
        for p in players.values():
            p.close()
        referee.close()


def parse_option(text):
    name, _, value = text.partition('=')
    return name, value


def elo(score):
    score = min(max(score, 1e-6), 1 - 1e-6)
    return -400.0 * math.log10(1.0 / score - 1.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--games', type=int, default=100)
    parser.add_argument('--concurrency', type=int, default=2)
    parser.add_argument('--base', type=float, default=10.0, help='seconds on each clock')
    parser.add_argument('--inc', type=float, default=0.1, help='increment in seconds')
    parser.add_argument('--hash', type=int, default=64, help='MB of hash for each engine')
    parser.add_argument('--a', action='append', type=parse_option, default=None, help='UCI option of A, name=value')
    parser.add_argument('--b', action='append', type=parse_option, default=None, help='UCI option of B, name=value')
    parser.add_argument('--log', help='file that receives the game lines as well')
    args = parser.parse_args()
    args.a = args.a or [('Threads', '4')]
    args.b = args.b or [('Threads', '1')]
    if not os.path.exists(STOCKFISH):
        sys.exit('the referee %s is not installed (apt-get install stockfish)' % STOCKFISH)

    jobs = queue.Queue()
    for g in range(args.games):
        jobs.put((g, OPENINGS[(g // 2) % len(OPENINGS)], g % 2 == 0))
    results = []
    lock = threading.Lock()
    log = open(args.log, 'a') if args.log else None
    started = time.time()

    def report(text):
        with lock:
            print(text, flush=True)
            if log:
                log.write(text + '\n')
                log.flush()

    def worker():
        while True:
            try:
                g, opening, a_white = jobs.get_nowait()
            except queue.Empty:
                return
            try:
                score, reason, plies = play_game(args.binary, opening, a_white, args)
            except Exception as error:  # a hung or dead engine: the game is void
                report('game %3d: void (%s)' % (g + 1, error))
                continue
            with lock:
                results.append((score, reason))
                w = sum(1 for s, _ in results if s == 1.0)
                d = sum(1 for s, _ in results if s == 0.5)
                l = sum(1 for s, _ in results if s == 0.0)
            report('game %3d: A %s, %-5s %s after %d plies (+%d =%d -%d, load %.1f)'
                   % (g + 1, 'white' if a_white else 'black', {1.0: 'wins', 0.5: 'draws', 0.0: 'loses'}[score],
                      reason, plies, w, d, l, os.getloadavg()[0]))

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    n = len(results)
    if n == 0:
        sys.exit('no game was completed')
    w = sum(1 for s, _ in results if s == 1.0)
    d = sum(1 for s, _ in results if s == 0.5)
    l = n - w - d
    p = (w + 0.5 * d) / n
    deviation = math.sqrt(sum((s - p) ** 2 for s, _ in results) / n / n)
    low, high = p - 1.96 * deviation, p + 1.96 * deviation
    faults = [r for _, r in results if r.startswith('illegal') or r.startswith('time')]
    report('A %s against B %s, %d games at %g s + %g s: +%d =%d -%d, score %.1f / %d = %.1f %% +- %.1f %% '
           '(95 %%), Elo %+.0f [%+.0f, %+.0f]; illegal moves and time forfeits: %d; %.0f minutes'
           % (' '.join('%s=%s' % o for o in args.a), ' '.join('%s=%s' % o for o in args.b), n, args.base, args.inc,
              w, d, l, w + 0.5 * d, n, 100 * p, 196 * deviation, elo(p), elo(low), elo(high), len(faults),
              (time.time() - started) / 60))


if __name__ == '__main__':
    main()
