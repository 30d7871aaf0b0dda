#!/usr/bin/env python3
"""Calibration of the strength limit against a rated reference.

For each label X it plays Vantrel limited to X against Debian's Stockfish
limited to the same X (UCI_LimitStrength and UCI_Elo, whose scale its authors
fitted to a rating list), or, with --selfplay, Vantrel at X + STEP against
Vantrel at X. One thread and no pondering for every engine; each opening is
played with both colours; Stockfish also referees every move (legal moves,
check) and the runner keeps the clocks. An illegal move or a flag fall loses
the game and is counted apart.

    tests/bench/strength_match.py ./vantrel --labels 1400 1600 1800 \\
        --games 60 --concurrency 5 --base 10 --inc 0.1 --log strength.log
    tests/bench/strength_match.py ./vantrel --selfplay 200 --labels 1400 1600 \\
        --games 40 --concurrency 5
    tests/bench/strength_match.py ./vantrel --protocol xboard --labels 2000

With --protocol xboard Vantrel is driven as an XBoard engine and takes its
strength from vantrel.ini (UseStrength=1, StrengthELO=X), or with
--xboard-options from its options LimitStrength and Elo, instead of the UCI
options. Games of all labels share one queue of --concurrency games at a
time. Prints a line per game and, per label, the score of the Vantrel side
(the X + STEP side in self-play) with its 95 % margin in points and in Elo.
"""
import argparse
import math
import os
import queue
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selfplay_match as match  # noqa: E402  (engine processes, referee, openings)

STOCKFISH = match.STOCKFISH


class UciPlayer:
    """An engine spoken to in UCI; options are (name, value) pairs."""

    def __init__(self, argv, options, ini=None, nodes=None):
        self.nodes = nodes
        self.dir = tempfile.mkdtemp(prefix='vantrel-strength-')
        with open(os.path.join(self.dir, 'vantrel.ini'), 'w') as f:
            f.write(ini or 'Hash=16\n')
        self.engine = match.Process(argv, cwd=self.dir)
        self.engine.send('uci')
        self.engine.read_until(lambda l: l == 'uciok', 30)
        for name, value in options:
            self.engine.send('setoption name %s value %s' % (name, value))
        self.engine.send('ucinewgame', 'isready')
        self.engine.read_until(lambda l: l == 'readyok', 60)

    def move(self, moves, clocks, inc, side):
        go = ('go nodes %d' % self.nodes if self.nodes else
              'go wtime %d btime %d winc %d binc %d' % (clocks['w'], clocks['b'], inc, inc))
        self.engine.send('position startpos moves ' + ' '.join(moves), go)
        lines = self.engine.read_until(lambda l: l.startswith('bestmove'), clocks[side] / 1000.0 + 30)
        return lines[-1].split()[1]

    def close(self):
        self.engine.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class XBoardPlayer:
    """Vantrel spoken to in XBoard protocol 2, its settings from vantrel.ini.

    Every turn puts it in force mode, gives it the moves it has not seen,
    its clock and the opponent's, and "go"."""

    def __init__(self, argv, ini, base, inc, options=()):
        self.dir = tempfile.mkdtemp(prefix='vantrel-strength-')
        with open(os.path.join(self.dir, 'vantrel.ini'), 'w') as f:
            f.write(ini)
        self.engine = match.Process(argv, cwd=self.dir)
        self.engine.send('xboard', 'protover 2')
        self.engine.read_until(lambda l: 'done=1' in l, 30)
        self.engine.send(*['option %s=%s' % option for option in options])
        minutes, seconds = divmod(int(round(base)), 60)
        self.engine.send('new', 'easy', 'level 0 %d:%02d %g' % (minutes, seconds, inc), 'force', 'ping 1')
        self.engine.read_until(lambda l: l == 'pong 1', 60)
        self.known = 0

    def move(self, moves, clocks, inc, side):
        other = 'b' if side == 'w' else 'w'
        self.engine.send('force', *moves[self.known:])
        self.engine.send('time %d' % (clocks[side] / 10), 'otim %d' % (clocks[other] / 10), 'go')
        lines = self.engine.read_until(lambda l: l.startswith('move ') or l.startswith('Illegal move'),
                                       clocks[side] / 1000.0 + 30)
        if lines[-1].startswith('Illegal move'):
            raise RuntimeError('refused %s' % lines[-1])
        self.known = len(moves) + 1
        return lines[-1].split()[1]

    def close(self):
        self.engine.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def vantrel_player(args, elo):
    binary = [os.path.abspath(args.binary)]
    if args.protocol == 'xboard':
        ini = 'Hash=16\nMaxThreads=1\nBook=0\n'
        if args.xboard_options:
            return XBoardPlayer(binary, ini, args.base, args.inc,
                                [('LimitStrength', int(elo < 2700)), ('Elo', min(elo, 2700))])
        ini += 'UseStrength=%d\nStrengthELO=%d\n' % (elo < 2700, min(elo, 2700))
        return XBoardPlayer(binary, ini, args.base, args.inc)
    options = [('Threads', '1'), ('Ponder', 'false'), ('OwnBook', 'false')]
    if elo < 2700:
        options += [('UCI_LimitStrength', 'true'), ('UCI_Elo', str(elo))]
    return UciPlayer(binary, options, nodes=args.nodes)


def stockfish_player(elo):
    return UciPlayer([STOCKFISH], [('Threads', '1'), ('Hash', '16'), ('Ponder', 'false'),
                                   ('UCI_LimitStrength', 'true'), ('UCI_Elo', str(elo))])


def play_game(make_a, make_b, opening, a_is_white, args):
    """Plays one game from the opening; returns (score of A, reason, plies)."""
    referee = match.Referee()
    players = {}
    try:
        a, b = make_a(), make_b()
        players = {'w': a if a_is_white else b, 'b': b if a_is_white else a}
        moves = opening.split()
        fen, in_check, legal = referee.position(moves)
        seen = {match.fen_key(fen): 1}
        clocks = {'w': args.base * 1000.0, 'b': args.base * 1000.0}
        inc = args.inc * 1000.0
        while True:
            side = fen.split()[1]
            a_to_move = (side == 'w') == a_is_white
            if not legal:
                if in_check:
                    return (0.0 if a_to_move else 1.0), 'checkmate', len(moves)
                return 0.5, 'stalemate', len(moves)
            if seen[match.fen_key(fen)] >= 3:
                return 0.5, 'threefold repetition', len(moves)
            if int(fen.split()[4]) >= 100:
                return 0.5, 'fifty-move rule', len(moves)
            if match.insufficient_material(fen):
                return 0.5, 'insufficient material', len(moves)
            if len(moves) >= match.PLY_CAP:
                return 0.5, 'ply cap', len(moves)
            sent = time.time()
            move = players[side].move(moves, clocks, inc, side)
            clocks[side] -= (time.time() - sent) * 1000.0
            who = 'A' if a_to_move else 'B'
            if clocks[side] < 0:
                return (0.0 if a_to_move else 1.0), 'time forfeit by %s' % who, len(moves)
            clocks[side] += inc
            if move not in legal:
                return (0.0 if a_to_move else 1.0), 'illegal move %s by %s' % (move, who), len(moves)
            moves.append(move)
            fen, in_check, legal = referee.position(moves)
            seen[match.fen_key(fen)] = seen.get(match.fen_key(fen), 0) + 1
    finally:
        for p in players.values():
            p.close()
        referee.close()


def summary(results):
    """(games, wins, draws, losses, score, margin, elo, elo low, elo high, faults) of a list of results."""
    n = len(results)
    w = sum(1 for s, _ in results if s == 1.0)
    d = sum(1 for s, _ in results if s == 0.5)
    p = (w + 0.5 * d) / n
    deviation = math.sqrt(sum((s - p) ** 2 for s, _ in results) / n / n)
    faults = sum(1 for _, r in results if r.startswith('illegal') or r.startswith('time'))
    return (n, w, d, n - w - d, p, 1.96 * deviation, match.elo(p), match.elo(p - 1.96 * deviation),
            match.elo(p + 1.96 * deviation), faults)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--labels', type=int, nargs='+', default=[1400, 1600, 1800, 2000, 2200, 2400, 2600, 2700])
    parser.add_argument('--games', type=int, default=60, help='games per label')
    parser.add_argument('--concurrency', type=int, default=5)
    parser.add_argument('--base', type=float, default=10.0, help='seconds on each clock')
    parser.add_argument('--inc', type=float, default=0.1, help='increment in seconds')
    parser.add_argument('--protocol', choices=['uci', 'xboard'], default='uci', help="Vantrel's protocol")
    parser.add_argument('--xboard-options', action='store_true',
                        help='with --protocol xboard, set the strength with the engine options LimitStrength '
                             'and Elo rather than in vantrel.ini')
    parser.add_argument('--selfplay', type=int, metavar='STEP',
                        help='play Vantrel at X + STEP against Vantrel at X instead of Stockfish at X')
    parser.add_argument('--nodes', type=int,
                        help='Vantrel (UCI) searches this many nodes a move instead of its clock: for fitting '
                             'a node budget; --elo then sets its strength apart from the label')
    parser.add_argument('--elo', type=int, help="Vantrel's UCI_Elo when it is not the label")
    parser.add_argument('--first-opening', type=int, default=0, help='index of the first opening used')
    parser.add_argument('--log', help='file that receives the lines as well')
    args = parser.parse_args()
    if not os.path.exists(STOCKFISH):
        sys.exit('the reference and referee %s is not installed (apt-get install stockfish)' % STOCKFISH)

    jobs = queue.Queue()
    for g in range(args.games):
        for label in args.labels:
            opening = match.OPENINGS[(args.first_opening + g // 2) % len(match.OPENINGS)]
            jobs.put((label, g, opening, g % 2 == 0))
    results = {label: [] for label in args.labels}
    lock = threading.Lock()
    log = open(args.log, 'a') if args.log else None
    started = time.time()
    tag = ' (xboard)' if args.protocol == 'xboard' else ''
    if args.selfplay:
        names = lambda x: ('Vantrel %d%s' % (x + args.selfplay, tag), 'Vantrel %d%s' % (x, tag))
    else:
        names = lambda x: ('Vantrel %d%s%s' % (args.elo or x, tag,
                                               ' at %d nodes' % args.nodes if args.nodes else ''),
                           'Stockfish %d' % x)

    def report(text):
        with lock:
            print(text, flush=True)
            if log:
                log.write(text + '\n')
                log.flush()

    def worker():
        while True:
            try:
                label, g, opening, a_white = jobs.get_nowait()
            except queue.Empty:
                return
            make_a = lambda: vantrel_player(args, args.elo or label + (args.selfplay or 0))
            make_b = (lambda: vantrel_player(args, label)) if args.selfplay else (lambda: stockfish_player(label))
            try:
                score, reason, plies = play_game(make_a, make_b, opening, a_white, args)
            except Exception as error:  # a hung or dead engine: the game is void
                report('%s - %s game %d: void (%s)' % (names(label) + (g + 1, error)))
                continue
            with lock:
                results[label].append((score, reason))
                n, w, d, l = summary(results[label])[:4]
            report('%s - %s game %2d: A %s, %-5s %s after %d plies (+%d =%d -%d)'
                   % (names(label) + (g + 1, 'white' if a_white else 'black',
                                      {1.0: 'wins', 0.5: 'draws', 0.0: 'loses'}[score], reason, plies, w, d, l)))

    threads = [threading.Thread(target=worker) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    report('%d games per label at %g s + %g s, %.0f minutes:' % (args.games, args.base, args.inc,
                                                                   (time.time() - started) / 60))
    for label in args.labels:
        if not results[label]:
            report('%s - %s: no game completed' % names(label))
            continue
        n, w, d, l, p, margin, e, low, high, faults = summary(results[label])
        report('%s - %s: +%d =%d -%d, %.1f / %d = %.1f %% +- %.1f %%, Elo %+.0f [%+.0f, %+.0f]; '
               'illegal moves and time forfeits: %d'
               % (names(label) + (w, d, l, w + 0.5 * d, n, 100 * p, 100 * margin, e, low, high, faults)))


if __name__ == '__main__':
    main()
