#!/usr/bin/env python3
"""Match runner: two chess engines, UCI or XBoard, play each opening of a
file twice, once with each colour, on a clock (base + increment) or at a
fixed number of nodes a move.

    tests/bench/match.py --a ./vantrel --b './vantrel-old' --nodes 5000 --games 40
    tests/bench/match.py --a ./vantrel --b ./base --tc 10+0.1 --concurrency 4 --sprt
    tests/bench/match.py --a ./vantrel --b /usr/games/fairymax --b-proto xboard \\
        --a-opt Hash=64 --tc 10+0.1 --games 20 --pgn games.pgn

Every game runs with its own two engine processes, each in a fresh working
directory, and Debian's Stockfish as the referee of the rules (legal moves,
check, mate, stalemate, threefold repetition, the fifty-move rule and
insufficient material; 400 plies are a draw). The runner keeps the clocks:
a side whose clock runs out loses on time. An illegal move, an engine that
ends or stops answering, or a flag fall loses the game and is counted apart.

Results are counted per opening pair (pentanomial: A scores 0 .. 2 points
in a pair); --sprt runs the sequential test with the bounds --elo0/--elo1
and stops when it decides (with --play-on it plays all --games and says
where it decided), --nonreg is --sprt with the bounds -5 and 0. A live line
on standard error follows the match; the summary ends it, also when SIGINT
or SIGTERM stops the run early.
"""
import argparse
import os
import queue
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sprt  # noqa: E402

STOCKFISH = '/usr/games/stockfish'
DEFAULT_OPENINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'openings.epd')
START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
PLY_CAP = 400
# Seconds an engine gets to start and answer "uciok"/"readyok" or its features.
START_TIMEOUT = 30.0
# Seconds past its clock an engine may take before it is counted as hanging;
# at a node limit, the seconds a move may take at most.
HANG_GRACE = 30.0
NODES_MOVE_TIMEOUT = 120.0

# Kinds of game end that are faults of one side, counted apart.
FAULTS = ('illegal move', 'crash', 'time forfeit')
FAULT_NAMES = {'illegal move': 'illegal moves', 'crash': 'crashes', 'time forfeit': 'time forfeits'}


class EngineFault(Exception):
    """An engine broke the game: kind is one of FAULTS."""

    def __init__(self, kind, text):
        super().__init__(text)
        self.kind = kind


class Abandoned(Exception):
    """The match ended while this game was being played."""


class Process:
    """A line-oriented child process; every read has a deadline."""

    def __init__(self, argv, cwd=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1, errors='replace')
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip('\r\n'))
        self.proc.stdout.close()
        self.lines.put(None)

    def send(self, *lines):
        try:
            for line in lines:
                self.proc.stdin.write(line + '\n')
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise EOFError('process ended')

    def read_until(self, predicate, timeout):
        """The lines up to the first one that satisfies the predicate;
        TimeoutError or EOFError when it does not come."""
        deadline = time.time() + timeout
        seen = []
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError('no answer in %.1f s' % timeout)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                raise TimeoutError('no answer in %.1f s' % timeout)
            if line is None:
                raise EOFError('process ended (exit status %s)' % self.proc.poll())
            seen.append(line)
            if predicate(line):
                return seen

    def close(self, quit_line='quit'):
        try:
            self.send(quit_line)
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        try:
            self.proc.stdin.close()
        except OSError:  # the pipe is broken already
            pass


class EngineSpec:
    """How to start one side: its command line, protocol, options (name,
    value pairs), an optional vantrel.ini text for its working directory and
    an optional node limit a move (UCI only; None plays on the clock)."""

    def __init__(self, command, name=None, proto='uci', options=(), ini=None, nodes=None):
        argv = shlex.split(command) if isinstance(command, str) else list(command)
        if not argv:
            raise ValueError('empty engine command')
        # The engine runs in its own directory: a relative program path must
        # still name the same file.
        if '/' in argv[0]:
            argv[0] = os.path.abspath(argv[0])
        self.argv = argv
        self.name = name or os.path.basename(argv[0])
        self.proto = proto
        self.options = list(options)
        self.ini = ini
        self.nodes = nodes
        if proto not in ('uci', 'xboard'):
            raise ValueError('unknown protocol %s' % proto)
        if nodes and proto != 'uci':
            raise ValueError('a node limit needs a UCI engine (%s speaks %s)' % (self.name, proto))

    def start(self, tc):
        return (UciPlayer if self.proto == 'uci' else XBoardPlayer)(self, tc)


class Player:
    def __init__(self, spec, tc):
        self.spec = spec
        self.tc = tc
        self.dir = tempfile.mkdtemp(prefix='vantrel-match-')
        if spec.ini is not None:
            with open(os.path.join(self.dir, 'vantrel.ini'), 'w') as f:
                f.write(spec.ini)
        try:
            self.engine = Process(spec.argv, cwd=self.dir)
        except OSError as error:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise EngineFault('crash', 'cannot start %s: %s' % (' '.join(spec.argv), error))

    def timeout(self, clocks, side):
        if self.spec.nodes:
            return NODES_MOVE_TIMEOUT
        return clocks[side] / 1000.0 + HANG_GRACE

    def close(self):
        self.engine.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class UciPlayer(Player):
    def __init__(self, spec, tc):
        super().__init__(spec, tc)
        self.engine.send('uci')
        self.engine.read_until(lambda l: l == 'uciok', START_TIMEOUT)
        for name, value in spec.options:
            self.engine.send('setoption name %s value %s' % (name, value))
        self.engine.send('ucinewgame', 'isready')
        self.engine.read_until(lambda l: l == 'readyok', START_TIMEOUT * 2)

    def move(self, fen, moves, clocks, side):
        position = 'position startpos' if fen == START_FEN else 'position fen ' + fen
        if moves:
            position += ' moves ' + ' '.join(moves)
        if self.spec.nodes:
            go = 'go nodes %d' % self.spec.nodes
        else:
            inc = self.tc[1] * 1000.0
            go = 'go wtime %d btime %d winc %d binc %d' % (max(clocks['w'], 1), max(clocks['b'], 1), inc, inc)
        self.engine.send(position, go)
        line = self.engine.read_until(lambda l: l.startswith('bestmove'), self.timeout(clocks, side))[-1]
        words = line.split()
        return words[1] if len(words) > 1 else '(none)'


class XBoardPlayer(Player):
    """An engine spoken to in XBoard protocol 2. Each turn puts it in force
    mode, gives it the moves it has not seen, both clocks and "go"."""

    def __init__(self, spec, tc):
        super().__init__(spec, tc)
        self.features = {}
        self.engine.send('xboard', 'protover 2')
        try:
            lines = self.engine.read_until(lambda l: 'done=1' in l, START_TIMEOUT)
        except TimeoutError:  # an engine without features: protocol 1 commands only
            lines = []
        for line in lines:
            if line.startswith('feature '):
                self._read_features(line[8:])
        self.usermove = self.features.get('usermove') == '1'
        for name, value in spec.options:
            self.engine.send('option %s=%s' % (name, value))
        base, inc = tc
        minutes, seconds = divmod(int(round(base)), 60)
        self.engine.send('new', 'easy', 'post', 'level 0 %d:%02d %g' % (minutes, seconds, inc), 'force')
        self.fen = None
        self.known = 0
        self.sync()

    def _read_features(self, text):
        for word in shlex.split(text, posix=True):
            name, _, value = word.partition('=')
            self.features[name] = value
            if name == 'san':  # moves must come in coordinates
                self.engine.send('rejected san' if value == '1' else 'accepted san')
            elif name not in ('done', 'myname', 'variants', 'option'):
                self.engine.send('accepted ' + name)

    def sync(self):
        if self.features.get('ping') == '1':
            self.engine.send('ping 1')
            self.engine.read_until(lambda l: l == 'pong 1', START_TIMEOUT * 2)

    def set_position(self, fen):
        if self.features.get('setboard') == '1':
            self.engine.send('force', 'setboard ' + fen)
            return
        # Protocol 1's edit mode, which keeps the side to move: a black one
        # comes from a first white move that the edit then overwrites.
        prefix = 'usermove ' if self.usermove else ''
        self.engine.send('new', 'force')
        if fen.split()[1] == 'b':
            self.engine.send(prefix + 'a2a3')
        self.engine.send('edit', '#')
        board = board_of(fen)
        for colour in ('white', 'black'):
            if colour == 'black':
                self.engine.send('c')
            for square, piece in sorted(board.items()):
                if piece.isupper() == (colour == 'white'):
                    self.engine.send(piece.upper() + square)
        self.engine.send('.')

    def move(self, fen, moves, clocks, side):
        if self.fen != fen:
            if fen != START_FEN:
                self.set_position(fen)
            self.fen, self.known = fen, 0
        self.engine.send('force', *[('usermove ' if self.usermove else '') + m for m in moves[self.known:]])
        other = 'b' if side == 'w' else 'w'
        self.engine.send('time %d' % max(clocks[side] / 10, 1), 'otim %d' % max(clocks[other] / 10, 1), 'go')
        lines = self.engine.read_until(
            lambda l: l.startswith('move ') or l.startswith('Illegal move') or l == 'resign',
            self.timeout(clocks, side))
        last = lines[-1]
        if last.startswith('Illegal move'):
            raise EngineFault('crash', 'refused a legal move: %s' % last)
        self.known = len(moves) + 1
        return 'resign' if last == 'resign' else last.split()[1]


class Referee:
    """Stockfish tells the position, whether the side to move is in check
    and its legal moves."""

    def __init__(self):
        self.engine = Process([STOCKFISH])
        self.engine.send('uci')
        self.engine.read_until(lambda l: l == 'uciok', START_TIMEOUT)

    def position(self, fen, moves):
        self.engine.send('position fen %s%s' % (fen, ' moves ' + ' '.join(moves) if moves else ''),
                         'd', 'go perft 1')
        lines = self.engine.read_until(lambda l: l.startswith('Nodes searched'), START_TIMEOUT)
        new_fen = next(l[5:] for l in lines if l.startswith('Fen: '))
        checkers = next(l[9:].strip() for l in lines if l.startswith('Checkers:'))
        legal = set()
        for line in lines:
            move, colon, count = line.partition(': ')
            if colon and count.isdigit() and 4 <= len(move) <= 5 and move[1] in '12345678':
                legal.add(move)
        return new_fen, bool(checkers), legal

    def close(self):
        self.engine.close()


def board_of(fen):
    """Square name -> piece letter of a FEN's placement field."""
    board = {}
    for rank_index, row in enumerate(fen.split()[0].split('/')):
        file_index = 0
        for c in row:
            if c.isdigit():
                file_index += int(c)
            else:
                board['abcdefgh'[file_index] + str(8 - rank_index)] = c
                file_index += 1
    return board


def san(fen, move, legal, gives_check, gives_mate):
    """Standard algebraic text of a legal coordinate move in the position."""
    board = board_of(fen)
    origin, target, promotion = move[:2], move[2:4], move[4:]
    piece = board[origin].upper()
    if piece == 'K' and abs(ord(origin[0]) - ord(target[0])) == 2:
        text = 'O-O' if target[0] > origin[0] else 'O-O-O'
    elif piece == 'P':
        capture = origin[0] != target[0]
        text = (origin[0] + 'x' if capture else '') + target + ('=' + promotion.upper() if promotion else '')
    else:
        rivals = [m[:2] for m in legal if m[2:4] == target and m[:2] != origin and board.get(m[:2]) == board[origin]]
        prefix = ''
        if rivals:
            if all(r[0] != origin[0] for r in rivals):
                prefix = origin[0]
            elif all(r[1] != origin[1] for r in rivals):
                prefix = origin[1]
            else:
                prefix = origin
        text = piece + prefix + ('x' if target in board else '') + target
    return text + ('#' if gives_mate else '+' if gives_check else '')


def castling_move(text, fen):
    """A castling move some XBoard engines send as O-O or O-O-O, in coordinates."""
    rank = '1' if fen.split()[1] == 'w' else '8'
    return {'O-O': 'e%sg%s', 'O-O-O': 'e%sc%s'}[text.replace('0', 'O')] % (rank, rank)


def repetition_key(fen):
    return ' '.join(fen.split()[:4])


def insufficient_material(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in 'kK']
    return not pieces or (len(pieces) == 1 and pieces[0] in 'nNbB')


class Game:
    """One finished game: white's score (1, 0.5, 0), why it ended, its moves."""

    def __init__(self, fen, white, black):
        self.fen, self.white, self.black = fen, white, black
        self.moves, self.sans = [], []
        self.white_score, self.reason, self.fault, self.faulty = None, None, None, None

    def end(self, white_score, reason, fault=None, faulty=None):
        self.white_score, self.reason, self.fault, self.faulty = white_score, reason, fault, faulty
        return self

    @property
    def result(self):
        return {1.0: '1-0', 0.5: '1/2-1/2', 0.0: '0-1'}[self.white_score]


def play_game(white_spec, black_spec, fen, tc, stop=None):
    """Plays one game from the FEN; a fault of one side loses it for that side."""
    game = Game(fen, white_spec, black_spec)
    referee = Referee()
    players = {}
    try:
        for side, spec in (('w', white_spec), ('b', black_spec)):
            try:
                players[side] = spec.start(tc)
            except (EOFError, TimeoutError) as error:
                return game.end(0.0 if side == 'w' else 1.0, '%s did not start: %s' % (spec.name, error),
                                'crash', spec)
            except EngineFault as fault:
                return game.end(0.0 if side == 'w' else 1.0, str(fault), fault.kind, spec)
        position, in_check, legal = referee.position(fen, [])
        seen = {repetition_key(position): 1}
        clocks = {'w': tc[0] * 1000.0, 'b': tc[0] * 1000.0}
        while True:
            side = position.split()[1]
            loss = 0.0 if side == 'w' else 1.0
            if not legal:
                return game.end(loss, 'checkmate') if in_check else game.end(0.5, 'stalemate')
            if seen[repetition_key(position)] >= 3:
                return game.end(0.5, 'threefold repetition')
            if int(position.split()[4]) >= 100:
                return game.end(0.5, 'fifty-move rule')
            if insufficient_material(position):
                return game.end(0.5, 'insufficient material')
            if len(game.moves) >= PLY_CAP:
                return game.end(0.5, 'ply cap')
            if stop is not None and stop.is_set():
                raise Abandoned()
            player = players[side]
            spec = player.spec
            sent = time.time()
            try:
                move = player.move(fen, game.moves, clocks, side)
            except TimeoutError as error:
                kind = 'crash' if spec.nodes else 'time forfeit'
                return game.end(loss, '%s hung: %s' % (spec.name, error), kind, spec)
            except EOFError as error:
                return game.end(loss, '%s crashed: %s' % (spec.name, error), 'crash', spec)
            except EngineFault as fault:
                return game.end(loss, '%s: %s' % (spec.name, fault), fault.kind, spec)
            if not spec.nodes:
                clocks[side] -= (time.time() - sent) * 1000.0
                if clocks[side] < 0:
                    return game.end(loss, '%s lost on time' % spec.name, 'time forfeit', spec)
                clocks[side] += tc[1] * 1000.0
            if move == 'resign':
                return game.end(loss, '%s resigned' % spec.name)
            if move.replace('0', 'O') in ('O-O', 'O-O-O'):
                move = castling_move(move, position)
            if move not in legal:
                return game.end(loss, '%s played the illegal move %s' % (spec.name, move), 'illegal move', spec)
            game.moves.append(move)
            next_position, in_check, next_legal = referee.position(fen, game.moves)
            game.sans.append(san(position, move, legal, in_check, in_check and not next_legal))
            position, legal = next_position, next_legal
            seen[repetition_key(position)] = seen.get(repetition_key(position), 0) + 1
    finally:
        for p in players.values():
            p.close()
        referee.close()


def read_openings(path):
    """The positions of an EPD or FEN file, as full FEN texts (move counters
    0 1 where the line has none). Lines that are empty or start with # are skipped."""
    fens = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith('#'):
                continue
            if len(fields) < 4 or fields[1] not in ('w', 'b'):
                raise ValueError('%s: not a FEN or EPD line: %s' % (path, line.strip()))
            if len(fields) >= 6 and fields[4].isdigit() and fields[5].isdigit():
                counters = fields[4:6]
            else:  # EPD: the counters, when given, are the operations hmvc and fmvn
                operations = dict(op.split(None, 1) for op in ' '.join(fields[4:]).split(';') if len(op.split()) > 1)
                counters = [operations.get('hmvc', '0').strip(), operations.get('fmvn', '1').strip()]
                if not all(c.isdigit() for c in counters):
                    raise ValueError('%s: bad move counters: %s' % (path, line.strip()))
            fens.append(' '.join(fields[:4] + counters))
    if not fens:
        raise ValueError('%s holds no position' % path)
    return fens


def pgn_text(game, event, round_text, tc, date):
    white, black = game.white, game.black
    tags = [('Event', event), ('Site', 'match.py'), ('Date', date), ('Round', round_text),
            ('White', white.name), ('Black', black.name), ('Result', game.result)]
    if game.fen != START_FEN:
        tags += [('FEN', game.fen), ('SetUp', '1')]
    if white.nodes or black.nodes:
        tags.append(('TimeControl', '-'))
    else:
        tags.append(('TimeControl', '%g+%g' % tc))
    tags.append(('Termination', {'time forfeit': 'time forfeit', 'illegal move': 'rules infraction',
                                 'crash': 'abandoned'}.get(game.fault, 'normal')))
    tags.append(('PlyCount', str(len(game.sans))))
    out = ['[%s "%s"]' % (name, str(value).replace('\\', '\\\\').replace('"', '\\"')) for name, value in tags]
    out.append('')
    fields = game.fen.split()
    number, black_first = int(fields[5]), fields[1] == 'b'
    words = []
    for i, text in enumerate(game.sans):
        white_move = (i % 2 == 0) != black_first
        if white_move:
            words.append('%d.' % number)
        elif i == 0:
            words.append('%d...' % number)
        words.append(text)
        if not white_move:
            number += 1
    words.append('{%s}' % game.reason.replace('}', ')'))
    words.append(game.result)
    line = ''
    for word in words:
        if line and len(line) + 1 + len(word) > 79:
            out.append(line)
            line = word
        else:
            line = line + ' ' + word if line else word
    out.append(line)
    return '\n'.join(out) + '\n\n'


class Tally:
    """Results of A: games, pairs in pentanomial cells, and the faults of each side."""

    def __init__(self):
        self.wins = self.draws = self.losses = 0
        self.pentanomial = [0] * 5
        self.faults = {(side, kind): 0 for side in 'AB' for kind in FAULTS}

    @property
    def games(self):
        return self.wins + self.draws + self.losses

    def add_game(self, a_score, fault=None, fault_side=None):
        if a_score == 1.0:
            self.wins += 1
        elif a_score == 0.5:
            self.draws += 1
        else:
            self.losses += 1
        if fault:
            self.faults[(fault_side, fault)] += 1

    def add_pair(self, a_points):
        self.pentanomial[int(round(a_points * 2))] += 1

    def fault_text(self):
        return '; '.join('%s A %d B %d' % (FAULT_NAMES[kind], self.faults[('A', kind)], self.faults[('B', kind)])
                         for kind in FAULTS)

    def line(self, test=None, interval=False):
        text = 'Games %d: W-D-L %d-%d-%d, Ptnml(0-2) [%s]' % (self.games, self.wins, self.draws, self.losses,
                                                              ', '.join(map(str, self.pentanomial)))
        elo = sprt.elo_with_margin(self.pentanomial)
        if elo:
            text += ', Elo %+.1f +- %.1f' % (elo[0], (elo[2] - elo[1]) / 2)
            if interval:  # far from an even score the margin is lopsided
                text += ' [%+.1f, %+.1f]' % elo[1:]
        if self.games:
            text += ', score %.1f %%' % (100.0 * (self.wins + 0.5 * self.draws) / self.games)
        if test:
            text += ', LLR %.2f [%.2f, %.2f]' % (test.llr(self.pentanomial), test.lower, test.upper)
        return text


class Match:
    """A against B over pairs of games from the openings; with a test, it
    ends as soon as the test decides, unless it plays on."""

    def __init__(self, a, b, openings, games, tc, test=None, name=None, pgn=None, log=None, output=None,
                 play_on=False):
        self.a, self.b, self.openings, self.tc, self.test = a, b, openings, tc, test
        # With play_on the match keeps to its number of games after the test
        # decides, and remembers the line at which it decided.
        self.play_on = play_on
        self.decided = None
        self.pairs = (games + 1) // 2
        self.name = name or '%s vs %s' % (a.name, b.name)
        self.pgn, self.log = pgn, log
        self.output = output or Output()
        self.tally = Tally()
        self.verdict = None
        self.stop = threading.Event()
        self.open_pairs = {}
        self.lock = threading.Lock()
        self.date = time.strftime('%Y.%m.%d')

    def jobs(self):
        """(pair, game in pair) of every game, in playing order."""
        for pair in range(self.pairs):
            yield pair, 0
            yield pair, 1

    def play(self, pair, colour):
        """Plays game colour (0: A white, 1: A black) of the pair."""
        if self.stop.is_set():
            return
        fen = self.openings[pair % len(self.openings)]
        white, black = (self.a, self.b) if colour == 0 else (self.b, self.a)
        try:
            game = play_game(white, black, fen, self.tc, self.stop)
        except Abandoned:
            return
        except Exception as error:  # the referee itself failed: the game is void
            self.output.say('%s, game %d: void (%s)' % (self.name, 2 * pair + colour + 1, error), self.log)
            return
        a_score = game.white_score if colour == 0 else 1.0 - game.white_score
        number = 2 * pair + colour + 1
        with self.lock:
            if self.stop.is_set():
                return
            fault_side = None if game.faulty is None else ('A' if game.faulty is self.a else 'B')
            self.tally.add_game(a_score, game.fault, fault_side)
            if self.pgn:
                self.pgn.write(pgn_text(game, self.name, '%d.%d' % (pair + 1, colour + 1), self.tc, self.date))
                self.pgn.flush()
            text = '%s, game %d (opening %d): %s - %s %s, %s after %d plies' % (
                self.name, number, pair % len(self.openings) + 1, game.white.name, game.black.name, game.result,
                game.reason, len(game.moves))
            if game.fault:
                self.output.say('%s: %s' % (game.fault.upper(), text), self.log)
            else:
                self.output.record(text, self.log)
            self.open_pairs[pair] = self.open_pairs.get(pair, 0.0) + a_score
            self.open_pairs.setdefault(('count', pair), 0)
            self.open_pairs[('count', pair)] += 1
            if self.open_pairs[('count', pair)] == 2:
                self.tally.add_pair(self.open_pairs.pop(pair))
                del self.open_pairs[('count', pair)]
                self.output.live(self.name, self.tally.line(self.test), self.log)
                if self.test and not self.verdict:
                    self.verdict = self.test.verdict(self.tally.pentanomial)
                    if self.verdict and self.play_on:
                        self.decided = self.tally.line(self.test, interval=True)
                        self.output.say('%s: SPRT decided (%s) at %s; playing on' % (self.name, self.verdict,
                                                                                   self.decided), self.log)
                    elif self.verdict:
                        self.stop.set()

    def summary(self):
        speed = ('%d nodes a move' % self.a.nodes if self.a.nodes and self.a.nodes == self.b.nodes
                 else '%g s + %g s' % self.tc)
        text = '%s at %s: %s' % (self.name, speed, self.tally.line(self.test, interval=True))
        if self.test:
            text += '; SPRT (%s): %s' % (self.test.describe(), {
                'H1': 'H1 accepted', 'H0': 'H0 accepted', None: 'no decision'}[self.verdict])
            if self.decided:
                text += ' at %s' % self.decided
        return text + '; ' + self.tally.fault_text()


class Output:
    """Lines of a run: game lines to the log (and standard output when
    verbose), the live line on standard error, everything else to standard output."""

    def __init__(self, verbose=False, out=None, live_out=None):
        self.verbose = verbose
        self.out = out or sys.stdout
        self.live_out = live_out or sys.stderr
        self.lock = threading.Lock()
        self.tty = self.live_out.isatty()
        self.live_shown = False

    def _log(self, text, log):
        if log:
            log.write(text + '\n')
            log.flush()

    def _clear(self):
        if self.live_shown:
            self.live_out.write('\r\033[K')
            self.live_shown = False

    def say(self, text, log=None):
        with self.lock:
            self._clear()
            self.out.write(text + '\n')
            self.out.flush()
            self._log(text, log)

    def record(self, text, log=None):
        if self.verbose:
            self.say(text, log)
        else:
            with self.lock:
                self._log(text, log)

    def live(self, name, text, log=None):
        with self.lock:
            if self.tty:
                self.live_out.write('\r\033[K%s: %s' % (name, text))
                self.live_shown = True
            else:
                self.live_out.write('%s: %s\n' % (name, text))
            self.live_out.flush()
            self._log(text, log)

    def finish(self):
        with self.lock:
            self._clear()


def run(matches, concurrency):
    """Plays the matches' games, concurrency at a time, from one queue that
    takes the matches' pairs in turn."""
    jobs = queue.Queue()
    sources = [m.jobs() for m in matches]
    while sources:
        for m, source in list(zip(matches, sources)):
            try:
                jobs.put((m,) + next(source))
                jobs.put((m,) + next(source))
            except StopIteration:
                sources.remove(source)

    def worker():
        while True:
            try:
                m, pair, colour = jobs.get_nowait()
            except queue.Empty:
                return
            m.play(pair, colour)

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(max(concurrency, 1))]
    for t in threads:
        t.start()
    try:
        while any(t.is_alive() for t in threads):
            threads[0].join(0.2) if threads[0].is_alive() else threads.pop(0)
    except KeyboardInterrupt:
        # Interrupted: the games in play end at their next move, uncounted,
        # and the summary tells what was played before.
        for m in matches:
            m.stop.set()
            m.output.say('%s: interrupted' % m.name, m.log)
        for t in threads:
            t.join()
    for m in matches:
        m.output.finish()


def stop_on_signal(number, frame):
    raise KeyboardInterrupt


def parse_tc(text):
    base, _, inc = text.partition('+')
    return float(base), float(inc or 0)


def parse_option(text):
    name, equals, value = text.partition('=')
    if not equals or not name:
        raise argparse.ArgumentTypeError('an option is NAME=VALUE: %s' % text)
    return name, value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for side in ('a', 'b'):
        parser.add_argument('--%s' % side, required=True, metavar='CMD', help='command line of engine %s' % side.upper())
        parser.add_argument('--%s-name' % side, metavar='NAME')
        parser.add_argument('--%s-proto' % side, choices=['uci', 'xboard'], default='uci')
        parser.add_argument('--%s-opt' % side, action='append', type=parse_option, default=[], metavar='NAME=VALUE',
                            help='UCI setoption or XBoard option of %s (repeatable)' % side.upper())
    limit = parser.add_mutually_exclusive_group(required=True)
    limit.add_argument('--tc', type=parse_tc, metavar='BASE+INC', help='clock of each side, seconds + seconds a move')
    limit.add_argument('--nodes', type=int, metavar='N', help='UCI "go nodes N" for every move')
    parser.add_argument('--openings', default=DEFAULT_OPENINGS, help='EPD or FEN file (default %(default)s)')
    parser.add_argument('--first-opening', type=int, default=0, metavar='K', help='index of the first opening used')
    parser.add_argument('--games', type=int, help='games to play (rounded up to pairs); '
                        'the most games with --sprt (default 100, with a test 20000)')
    parser.add_argument('--concurrency', type=int, default=1, help='games played at once')
    test = parser.add_mutually_exclusive_group()
    test.add_argument('--sprt', action='store_true', help='stop when the sequential test decides')
    test.add_argument('--nonreg', action='store_true', help='--sprt with --elo0 -5 --elo1 0')
    parser.add_argument('--play-on', action='store_true',
                        help='with a test, play all --games and report where the test decided')
    parser.add_argument('--elo0', type=float, help='Elo of H0 (default 0; -5 with --nonreg)')
    parser.add_argument('--elo1', type=float, help='Elo of H1 (default 5; 0 with --nonreg)')
    parser.add_argument('--alpha', type=float, default=0.05)
    parser.add_argument('--beta', type=float, default=0.05)
    parser.add_argument('--pgn', metavar='OUT.pgn', help='file that receives every game (appended)')
    parser.add_argument('--log', metavar='FILE', help='file that receives every line (appended)')
    parser.add_argument('--seed', type=int, help='shuffle the openings with this seed (default: file order)')
    parser.add_argument('--verbose', action='store_true', help='print a line for every game')
    args = parser.parse_args(argv)

    if not os.path.exists(STOCKFISH):
        parser.error('the referee %s is not installed (apt-get install stockfish)' % STOCKFISH)
    try:
        openings = read_openings(args.openings)
        a = EngineSpec(args.a, args.a_name, args.a_proto, args.a_opt, nodes=args.nodes)
        b = EngineSpec(args.b, args.b_name, args.b_proto, args.b_opt, nodes=args.nodes)
    except (OSError, ValueError) as error:
        parser.error(str(error))
    if a.name == b.name:
        a.name, b.name = a.name + ' A', b.name + ' B'
    if args.seed is not None:
        random.Random(args.seed).shuffle(openings)
    openings = openings[args.first_opening % len(openings):] + openings[:args.first_opening % len(openings)]
    test = None
    if args.sprt or args.nonreg:
        elo0 = args.elo0 if args.elo0 is not None else (-5.0 if args.nonreg else 0.0)
        elo1 = args.elo1 if args.elo1 is not None else (0.0 if args.nonreg else 5.0)
        if not elo0 < elo1:
            parser.error('--elo0 must be below --elo1')
        test = sprt.Sprt(elo0, elo1, args.alpha, args.beta)
    elif args.elo0 is not None or args.elo1 is not None:
        parser.error('--elo0 and --elo1 need --sprt')
    if args.play_on and not (test and args.games):
        parser.error('--play-on needs --sprt (or --nonreg) and --games')
    games = args.games or (20000 if test else 100)
    tc = args.tc or (0.0, 0.0)

    pgn = open(args.pgn, 'a') if args.pgn else None
    log = open(args.log, 'a') if args.log else None
    output = Output(args.verbose)
    m = Match(a, b, openings, games, tc, test, pgn=pgn, log=log, output=output, play_on=args.play_on)
    # A run started in the background of a shell ignores SIGINT, and one
    # ended by kill gets SIGTERM: both stop the match with its summary.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, stop_on_signal)
    started = time.time()
    output.say('%s: %s (%s) against %s (%s), %d games at most, %d at once, openings %s'
               % (m.name, ' '.join(a.argv), a.proto, ' '.join(b.argv), b.proto, 2 * m.pairs, args.concurrency,
                  args.openings), log)
    run([m], args.concurrency)
    output.say('%s; %.1f minutes' % (m.summary(), (time.time() - started) / 60), log)
    return 0 if m.tally.games else 1


if __name__ == '__main__':
    sys.exit(main())
