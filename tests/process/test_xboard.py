"""The engine under an XBoard front end: the feature lines, a session as
XBoard 4.9 runs one, thinking lines, force mode, analysis, pondering in both
input modes, commands during a search, and bad input. Every move the engine
sends is checked on a referee that is another program (Debian's stockfish,
driven from outside); the helpers here serve the game tests too."""
import collections
import os
import re
import shutil
import subprocess
import time
import unittest

from vantrel_process import CLOCK_SCALE, MODES, EngineProcess, build_word

TIMEOUT = 30 * CLOCK_SCALE
STOCKFISH = shutil.which('stockfish') or '/usr/games/stockfish'
START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
THINKING_LINE = re.compile(r'^(\d+) (-?\d+) (\d+) (\d+) (.*)$')
FEN_LINE = re.compile(r'^[1-8pnbrqkPNBRQK/]+ [wb] \S+ \S+ \d+ \d+$')


def stockfish_missing():
    return not os.path.exists(STOCKFISH)


class XBoardEngine(EngineProcess):
    """vantrel in its own working directory, talked to as XBoard talks to it."""

    def __init__(self, ini=None, files=None, start=True):
        super().__init__('vantrel-xboard-', TIMEOUT, ini=ini, files=files)
        self.banner = self.read_line()
        self.pings = 0
        if start:
            self.send('xboard', 'protover 2')
            self.features = self.read_until('feature done=1')

    def sync(self, timeout=TIMEOUT):
        """Sends a ping; returns the lines that came before its pong."""
        self.pings += 1
        self.send('ping %d' % self.pings)
        return self.read_until('pong %d' % self.pings, timeout)[:-1]

    def move(self, timeout=TIMEOUT):
        """(lines before the engine's move or result line, that line)."""
        deadline = time.time() + timeout
        seen = []
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError('no move within %s s; last lines %r' % (timeout, seen[-5:]))
            line = self.read_line(left)
            if line.startswith('move ') or line.startswith(('1-0 {', '0-1 {', '1/2-1/2 {')):
                return seen, line
            seen.append(line)

    def fen(self):
        """The engine's game position (thinking lines of an analysis may come around it)."""
        self.send('printFEN')
        return [line for line in self.sync() if FEN_LINE.match(line)][-1]


def thinking_lines(lines):
    return [m for m in (THINKING_LINE.match(line) for line in lines) if m]


def fen_key(fen):
    """What decides a repetition: placement, side to move, castling, en passant."""
    return ' '.join(fen.split()[:4])


def board_key(fen):
    """Placement, side to move and castling: where two FEN writers agree."""
    return ' '.join(fen.split()[:3])


def square_piece(fen, square):
    """The FEN letter on a square such as 'e1', or ''."""
    rows = fen.split()[0].split('/')
    row = rows[8 - int(square[1])]
    expanded = ''.join('.' * int(c) if c.isdigit() else c for c in row)
    piece = expanded['abcdefgh'.index(square[0])]
    return '' if piece == '.' else piece


def insufficient_material(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in 'kK']
    return not pieces or (len(pieces) == 1 and pieces[0] in 'nNbB')


class Referee:
    """Stockfish, told the moves of a game, says which moves are legal and what
    the position is. It never searches."""

    def __init__(self, start_fen=None, chess960=False):
        self.proc = subprocess.Popen([STOCKFISH], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.chess960 = chess960
        self.start_fen = start_fen or START_FEN
        self.moves = []
        self._send('uci')
        self._until('uciok')
        if chess960:
            self._send('setoption name UCI_Chess960 value true')
        self._send('isready')
        self._until('readyok')
        self._refresh()

    def _send(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def _until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError('the referee ended')
            line = line.rstrip('\n')
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def _refresh(self):
        moves = ' moves ' + ' '.join(self.moves) if self.moves else ''
        self._send('position fen %s%s' % (self.start_fen, moves))
        self._send('d')
        shown = self._until('Checkers:')
        self.fen = [line[5:] for line in shown if line.startswith('Fen: ')][-1]
        self.in_check = shown[-1].strip() != 'Checkers:'
        self._send('go perft 1')
        listed = self._until('Nodes searched')
        self.legal = {line.split(':')[0] for line in listed if re.match(r'^[a-h][1-8][a-h][1-8][nbrq]?: 1$', line)}

    def white_to_move(self):
        return self.fen.split()[1] == 'w'

    def to_referee(self, text):
        """The referee's form of an XBoard move text, or None when no legal move has that text."""
        if text in ('O-O', 'O-O-O'):
            king = [sq for sq in self._squares() if square_piece(self.fen, sq) == ('K' if self.white_to_move() else 'k')]
            rook = 'R' if self.white_to_move() else 'r'
            for move in self.legal:
                if move[:2] == king[0] and square_piece(self.fen, move[2:4]) == rook:
                    short = move[2] > move[0]
                    if short == (text == 'O-O'):
                        return move
            return None
        if not self.chess960 and text in self.legal:
            return text
        if self.chess960 and text in self.legal and not self._is_castling(text):
            return text
        return None

    def _is_castling(self, move):
        own_rook = 'R' if self.white_to_move() else 'r'
        return square_piece(self.fen, move[:2]).lower() == 'k' and square_piece(self.fen, move[2:4]) == own_rook

    @staticmethod
    def _squares():
        return [f + r for f in 'abcdefgh' for r in '12345678']

    def to_xboard(self, move):
        """The XBoard text of a referee move (castling as O-O in Chess960)."""
        if self.chess960 and self._is_castling(move):
            return 'O-O' if move[2] > move[0] else 'O-O-O'
        return move

    def play(self, move):
        self.moves.append(move)
        self._refresh()

    def close(self):
        try:
            self._send('quit')
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except OSError:
                pass


class GameRecord:
    """Moves of one game checked on the referee; says when the rules end it."""

    def __init__(self, test, referee):
        self.test = test
        self.referee = referee
        self.seen = collections.Counter([fen_key(referee.fen)])
        self.xboard_moves = []
        self.castlings = 0

    def play(self, text):
        """Checks and plays an XBoard move text; returns the result once the game is over."""
        move = self.referee.to_referee(text)
        self.test.assertIsNotNone(move, 'illegal move %r after %s (legal: %s)'
                                  % (text, ' '.join(self.xboard_moves), ' '.join(sorted(self.referee.legal))))
        king_move = square_piece(self.referee.fen, move[:2]).lower() == 'k'
        if self.referee._is_castling(move) if self.referee.chess960 else king_move and \
                abs(ord(move[0]) - ord(move[2])) == 2:
            self.castlings += 1
        self.referee.play(move)
        self.xboard_moves.append(text)
        fen = self.referee.fen
        self.seen[fen_key(fen)] += 1
        if not self.referee.legal:
            return 'checkmate' if self.referee.in_check else 'stalemate'
        if self.seen[fen_key(fen)] >= 3:
            return 'draw by threefold repetition'
        if int(fen.split()[4]) >= 100:
            return 'draw by the fifty-move rule'
        if insufficient_material(fen):
            return 'draw by insufficient material'
        return None

    def result_text(self, result):
        """The PGN result XBoard sends for the way the game ended."""
        if result == 'checkmate':
            return '0-1 {Black mates}' if self.referee.white_to_move() else '1-0 {White mates}'
        return '1/2-1/2 {%s}' % result


FEATURES = [
    'feature myname="Vantrel 2.0 %s"',
    'feature setboard=1', 'feature analyze=1', 'feature ping=1', 'feature draw=0', 'feature sigint=0',
    'feature sigterm=0', 'feature colors=0', 'feature smp=1', 'feature memory=1',
    'feature variants="normal,fischerandom"',
    # The option lines with the values of ONE_THREAD's configuration.
    'feature option="OwnBook -check 0"', 'feature option="Book File -file vantrelbook-20.bin"',
    'feature option="BookSelectivity -spin 100 1 100"', 'feature option="Clear Hash -button"',
    'feature option="UsePersonality -check 0"', 'feature option="PersonalityFile -file "',
    'feature option="MultiPV -spin 1 1 32"', 'feature option="NullMovePruning -check 1"',
    'feature option="LateMoveReduction -check 1"', 'feature option="LimitStrength -check 0"',
    'feature option="Elo -spin 2700 1000 2700"', 'feature option="DrawScore -spin 0 -100 100"',
    'feature option="SyzygyProbeDepth -spin 1 1 100"', 'feature option="Syzygy50MoveRule -check 1"',
    'feature option="SyzygyProbeLimit -spin 7 0 7"', 'feature egt="syzygy"', 'feature done=1',
]
ONE_THREAD = 'Hash=16\nMaxThreads=1\n'


@unittest.skipIf(stockfish_missing(), 'stockfish (the legality referee) is not installed')
class XBoardTestCase(unittest.TestCase):
    def engine(self, ini=ONE_THREAD, start=True):
        engine = XBoardEngine(ini, start=start)
        self.addCleanup(engine.cleanup)
        return engine

    def referee(self, start_fen=None, chess960=False):
        referee = Referee(start_fen, chess960)
        self.addCleanup(referee.close)
        return referee

    def assertLegal(self, referee, text):
        move = referee.to_referee(text)
        self.assertIsNotNone(move, '%r is not legal in %s' % (text, referee.fen))
        return move

    def assertThinkingLinesLegal(self, referee, lines):
        """Every thinking line has the five fields and a variation that starts with a legal move."""
        matched = thinking_lines(lines)
        for m in matched:
            self.assertLegal(referee, m.group(5).split()[0])
        return matched


class FeatureTest(XBoardTestCase):
    def test_protover_answers_the_feature_lines_and_xboard_sends_nothing(self):
        engine = self.engine(start=False)
        engine.send('xboard')
        self.assertEqual(engine.quiet_for(0.5), [])
        engine.send('protover 2')
        expected = [FEATURES[0] % build_word()] + FEATURES[1:]
        self.assertEqual([engine.read_line() for _ in expected], expected)
        engine.send('accepted setboard', 'accepted done', 'refused sigint', 'ping 9', 'ping', 'ping 10')
        self.assertEqual(engine.read_until('pong 10'), ['pong 9', 'pong 10'])
        self.assertEqual(engine.quit(), 1)


class SessionTest(XBoardTestCase):
    def start_game(self, engine, *settings):
        engine.send('new', 'random', *settings)
        engine.sync()

    def test_a_game_as_xboard_runs_it(self):
        # The order of XBoard 4.9: new, random, level, post, hard/easy, then
        # time and otim before every move of the opponent.
        engine = self.engine()
        referee = self.referee()
        self.start_game(engine, 'level 40 0:30 0', 'post', 'hard', 'easy')
        clocks = [3000, 3000]
        for opening in ['e2e4', 'g1f3', 'd2d4']:
            move = self.assertLegal(referee, opening)
            referee.play(move)
            engine.send('time %d' % clocks[0], 'otim %d' % clocks[1], opening)
            lines, answer = engine.move()
            self.assertTrue(answer.startswith('move '), answer)
            matched = self.assertThinkingLinesLegal(referee, lines)
            self.assertGreater(len(matched), 0)
            self.assertEqual([int(m.group(1)) for m in matched][0], 1)
            referee.play(self.assertLegal(referee, answer[5:]))
            # Easy: no hint, no pondering.
            self.assertFalse(any(line.startswith('Hint:') for line in lines + engine.quiet_for(0.2)))
            # The engine's own game has both moves.
            self.assertEqual(board_key(engine.fen()), board_key(referee.fen))
        engine.send('result 1/2-1/2 {Draw agreed}', 'force')
        self.assertEqual(engine.sync(), [])
        self.assertEqual(engine.quit(), 1)

    def test_move_now_ends_a_long_search_with_a_legal_move(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                self.start_game(engine, 'st 60', 'post')
                referee.play('e2e4')
                engine.send('e2e4')
                engine.read_until('3 ')
                sent = time.time()
                engine.send('?')
                _, answer = engine.move(timeout=10)
                self.assertLess(time.time() - sent, 10)
                self.assertLegal(referee, answer[5:])

    def test_a_stopped_search_given_up_before_it_answers_leaves_no_unsent_move(self):
        # "?" stops the search, "result" right behind it gives the game up:
        # either the move goes out and stays on the board, or neither happens.
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                for _ in range(8):
                    self.start_game(engine, 'st 60', 'post')
                    engine.send('e2e4')
                    engine.read_until('2 ')
                    engine.send('?', 'result 1-0 {given up}')
                    sent = [l for l in engine.sync() if l.startswith('move ')]
                    side = engine.fen().split()[1]
                    self.assertEqual(side, 'w' if sent else 'b', sent)
                self.assertEqual(engine.quit(), 1)

    def test_posting_off_sends_the_move_and_the_hint_but_no_thinking(self):
        engine = self.engine()
        referee = self.referee()
        self.start_game(engine, 'sd 5', 'nopost', 'hard')
        referee.play('d2d4')
        engine.send('d2d4')
        lines, answer = engine.move()
        self.assertEqual(lines, [])
        referee.play(self.assertLegal(referee, answer[5:]))
        hint = engine.read_line()
        self.assertTrue(hint.startswith('Hint: '), hint)
        self.assertLegal(referee, hint[6:])
        # Nor does the ponder search that follows send any.
        self.assertEqual(thinking_lines(engine.quiet_for(0.3) + engine.sync()), [])
        engine.send('force')
        self.assertEqual(engine.quit(), 1)

    def test_illegal_moves_are_refused_in_the_xboard_form(self):
        engine = self.engine()
        self.start_game(engine, 'force')
        engine.send('e2e5', 'e7e5', 'O-O', 'a7a8q', 'e2e4xx')
        self.assertEqual(engine.sync(), ['Illegal move: e2e5', 'Illegal move: e7e5', 'Illegal move: O-O',
                                         'Illegal move: a7a8q', 'Illegal move: e2e4x'])
        self.assertEqual(engine.fen(), START_FEN)

    def test_force_mode_setboard_and_go(self):
        engine = self.engine()
        fen = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3'
        referee = self.referee(fen)
        self.start_game(engine, 'level 0 1 0', 'post', 'force', 'setboard ' + fen, 'f1b5', 'a7a6')
        for move in ('f1b5', 'a7a6'):
            referee.play(move)
        self.assertEqual(engine.sync(), [])
        engine.send('time 6000', 'otim 6000', 'go')
        _, answer = engine.move()
        referee.play(self.assertLegal(referee, answer[5:]))
        # The engine plays White from now on: a black move gets an answer.
        black = sorted(referee.legal)[0]
        referee.play(black)
        engine.send('time 5000', 'otim 6000', black)
        _, answer = engine.move()
        self.assertLegal(referee, answer[5:])

    def test_a_move_that_ends_the_game_gets_no_answer_and_go_gets_the_result(self):
        engine = self.engine()
        self.start_game(engine, 'sd 3', 'force', 'f2f3', 'e7e5', 'g2g4')
        engine.send('go')
        _, answer = engine.move()
        self.assertEqual(answer, 'move d8h4')
        engine.send('go')
        self.assertEqual(engine.move()[1], '0-1 {Black mates}')
        engine.send('setboard 7k/5Q2/6K1/8/8/8/8/8 w - - 0 1', 'f7f8')
        self.assertEqual(engine.sync(), [])
        engine.send('force', 'setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', 'go')
        self.assertEqual(engine.move()[1], '1/2-1/2 {Stalemate}')

    def test_console_commands(self):
        engine = self.engine()
        self.start_game(engine, 'force', 'e2e4')
        engine.send('printFEN', 'printHashKey', 'eval', 'perft 2', 'divide 1', 'perftd 1', 'printBoard')
        lines = engine.sync()
        self.assertEqual(lines[0], 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1')
        self.assertRegex(lines[1], r'^[0-9a-f]{16}$')
        self.assertRegex(lines[2], r'^eval = -?\d+\.\d\d$')
        self.assertIn('Nodes = 600', lines)
        self.assertIn('Nodes = 20', lines)

    def test_new_during_a_search_sends_no_move_and_resets_the_game_once(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                self.start_game(engine, 'st 60', 'post')
                engine.send('e2e4')
                engine.read_until('2 ')
                engine.send('new', 'force', 'd2d4')
                lines = engine.sync()
                self.assertFalse(any(line.startswith('move ') for line in lines), lines)
                self.assertEqual(engine.fen(), 'rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1')
                self.assertEqual(engine.quit(), 1)

    def test_undo_and_remove_during_searches_never_change_the_board_under_them(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                self.start_game(engine, 'st 1', 'hard', 'nopost')
                engine.send('e2e4', 'undo')
                # The search for the engine's move goes on; the undo waits for it
                # and takes the engine's move back.
                _, answer = engine.move()
                self.assertTrue(answer.startswith('move '))
                self.assertEqual(engine.fen().split()[0], 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR')
                # Now the engine has moved again and ponders: "remove" stops the
                # ponder search and takes back its move and the opponent's.
                engine.send('force', 'go')
                _, answer = engine.move()
                engine.read_until('Hint: ')
                engine.send('remove')
                self.assertEqual(engine.fen().split()[0], 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR')
                engine.send('force', 'setboard 8/8/8/8/8/8/k7/4K3 w - - 0 1', 'go')
                _, answer = engine.move()
                engine.read_until('Hint: ')
                engine.send('setboard 8/8/8/8/8/8/k7/5K2 w - - 0 1')
                self.assertEqual(engine.fen(), '8/8/8/8/8/8/k7/5K2 w - - 0 1')
                self.assertEqual(engine.quiet_for(1.5), [])
                self.assertEqual(engine.quit(), 1)

    def test_option_clear_hash_during_a_search(self):
        engine = self.engine()
        self.start_game(engine, 'st 1', 'nopost')
        engine.send('e2e4', 'option Clear Hash', 'option Other Thing')
        _, answer = engine.move()
        self.assertEqual(engine.sync(), [])


class AnalysisTest(XBoardTestCase):
    def assertAnalysisRestarted(self, referee, lines):
        """The analysis started again at depth 1 and its lines are about the new position."""
        matched = thinking_lines(lines)
        depths = [int(m.group(1)) for m in matched]
        self.assertIn(1, depths, lines)
        restart = len(depths) - 1 - depths[::-1].index(1)
        for m in matched[restart:]:
            self.assertLegal(referee, m.group(5).split()[0])

    def test_analysis_follows_moves_undo_and_setboard_and_never_moves(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                engine.send('new', 'post', 'force', 'analyze')
                self.assertThinkingLinesLegal(referee, engine.read_until('4 '))
                history = []
                for step in ['e2e4', 'e7e5', 'g1f3', 'undo', 'undo', 'c7c5', '.', 'g1f3']:
                    if step == 'undo':
                        history.pop()
                    elif step != '.':
                        history.append(step)
                    engine.send(step)
                    lines = engine.sync() + engine.quiet_for(0.3)
                    referee = self.referee()
                    for move in history:
                        referee.play(move)
                    self.assertFalse(any(line.startswith(('move', 'Illegal')) for line in lines), step)
                    if step != '.':  # the status request changes nothing
                        self.assertAnalysisRestarted(referee, lines)
                    self.assertEqual(board_key(engine.fen()), board_key(referee.fen))
                engine.send('setboard 8/8/8/8/8/5k2/8/4K2R w K - 0 1')
                self.assertAnalysisRestarted(self.referee('8/8/8/8/8/5k2/8/4K2R w K - 0 1'),
                                             engine.sync() + engine.quiet_for(0.3))
                # "new" keeps the analysis, on the start position.
                engine.send('new')
                self.assertAnalysisRestarted(self.referee(), engine.sync() + engine.quiet_for(0.3))
                self.assertEqual(engine.fen(), START_FEN)
                engine.send('exit')
                engine.sync()
                self.assertEqual(engine.quiet_for(0.5), [])
                self.assertEqual(engine.quit(), 1)


class PonderTest(XBoardTestCase):
    """After its move the engine sends the hint, plays it on its board and
    thinks; the opponent's move either matches it or not."""

    def ponder_position(self, engine, referee):
        engine.send('new', 'random', 'st 1', 'post', 'hard')
        referee.play('e2e4')
        engine.send('e2e4')
        lines, answer = engine.move()
        referee.play(self.assertLegal(referee, answer[5:]))
        hint = engine.read_line()
        self.assertTrue(hint.startswith('Hint: '), hint)
        return hint[6:]

    def hit_after_pondering(self, engine, referee):
        """The hint played after 1.5 s of pondering on it: the lines up to the
        engine's move, the move line, and the seconds from the hint to it."""
        hint = self.ponder_position(engine, referee)
        # The ponder search runs on the position after the hint.
        time.sleep(1.5)
        engine.sync()
        referee.play(self.assertLegal(referee, hint))
        sent = time.time()
        engine.send(hint)
        lines, answer = engine.move()
        return lines, answer, time.time() - sent

    def test_a_matching_move_continues_the_ponder_search_as_the_real_one(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                lines, answer, elapsed = self.hit_after_pondering(engine, referee)
                self.assertLegal(referee, answer[5:])
                # The search did not start again: no thinking line of depth 1
                # after the move, and the move comes before a fresh second.
                depths = [int(m.group(1)) for m in thinking_lines(lines)]
                self.assertNotIn(1, depths)
                if CLOCK_SCALE == 1:
                    self.assertLess(elapsed, 0.9)
                self.assertEqual(engine.quit(), 1)

    def test_after_a_ponder_hit_only_the_time_since_the_hint_is_charged(self):
        # The engine's clock estimate, which the next ponder search plans with,
        # loses what the search used after the opponent's move, not the time
        # spent pondering before it. The log shows the clock each search starts
        # from; the test's own measure of the time after the move bounds it.
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + 'LogLevel=127\nLogFormat=0\n' + ini)
                referee = self.referee()
                _, _, elapsed = self.hit_after_pondering(engine, referee)
                elapsed_centis = elapsed * 100
                engine.sync()
                self.assertEqual(engine.quit(), 1)
                clocks = [int(c) for c in re.findall(r'clocks: engine (-?\d+) cs', engine.file('logfile.txt'))]
                # The first search, the ponder search, then the one after the hit.
                self.assertGreaterEqual(len(clocks), 3, clocks)
                charged = clocks[1] - clocks[2]
                self.assertGreaterEqual(charged, 0, clocks)
                self.assertLessEqual(charged, elapsed_centis + 1, clocks)

    def test_another_move_stops_the_ponder_search_and_starts_the_real_one(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                hint = self.ponder_position(engine, referee)
                engine.read_until('3 ')
                other = sorted(move for move in referee.legal if referee.to_xboard(move) != hint)[0]
                referee.play(other)
                engine.send(referee.to_xboard(other))
                lines, answer = engine.move()
                self.assertLegal(referee, answer[5:])
                matched = thinking_lines(lines)
                # The real search starts from depth 1 on the position after the move
                # (a last line of the ponder search may come first).
                depths = [int(m.group(1)) for m in matched]
                self.assertIn(1, depths)
                real = len(depths) - 1 - depths[::-1].index(1)
                for m in matched[real:]:
                    self.assertLegal(referee, m.group(5).split()[0])
                self.assertFalse(any(line.startswith('Illegal') for line in lines))
                self.assertEqual(engine.quit(), 1)

    def test_a_ponder_search_that_completed_waits_for_the_move(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                engine.send('new', 'sd 3', 'nopost', 'hard', 'd2d4')
                referee.play('d2d4')
                _, answer = engine.move()
                referee.play(self.assertLegal(referee, answer[5:]))
                hint = engine.read_line()[6:]
                self.assertEqual(engine.sync(), [])  # the depth-3 ponder search is over
                referee.play(self.assertLegal(referee, hint))
                engine.send(hint)
                _, answer = engine.move()
                self.assertLegal(referee, answer[5:])
                self.assertEqual(engine.quit(), 1)


class BadInputTest(XBoardTestCase):
    BAD_LINES = [
        b'e2e4e5e6e7e8e9e0a1a2a3a4a5a6a7a8b1b2b3',  # longer than any move
        b'e2', b'e2e', b'e9e4', b'z2z4', b'O-O-O-O', b'0-0-', b'e2-e4',
        b'level', b'level ', b'level 40', b'level x 5 0', b'level -40 5 0', b'level 40 5:xx 0',
        b'level 99999999999999 99999999999 99999999999', b'level 40 5 nan', b'level 40 5 -3',
        b'time', b'time junk', b'time -500', b'time 999999999999999999999', b'otim 1e99',
        b'setboard', b'setboard ', b'setboard junk', b'setboard 8/8/8/8/8/8/8/8 w - - 0 1',
        b'setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ' + b'x' * 500,
        b'setboard ' + b'/' * 1000,
        b'setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqK - 0 1',
        b'setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ABCDEFGH - 0 1',  # letters that name no rook
        b'st 0', b'st -5', b'sd -1', b'sd 99999999999', b'ping', b'pingx', b'ping  ',
        b'variant', b'variant ', b'variant suicide', b'option', b'option Clear', b'result',
        b'protoverx', b'x' * 5000, b'\x00\x01\x02\xff\xfe', b'\xc3\xa9\xe2\x82\xac', b' ', b'\t\t',
        b'undo', b'remove', b'remove', b'exit', b'.', b'?', b'easy', b'hint', b'bk', b'draw', b'name \xff',
    ]

    def test_a_table_of_bad_lines_leaves_the_engine_answering(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                engine.send('new', 'force')
                engine.send_bytes(b''.join(line + b'\n' for line in self.BAD_LINES))
                engine.send('ping 9')
                lines = engine.read_until('pong 9', timeout=60)
                for line in lines[:-1]:
                    self.assertTrue(line.startswith(('Illegal move: ', 'tellusererror Illegal position', 'pong 0',
                                                     'Error (unsupported variant): ', 'input line too long')),
                                    line)
                self.assertEqual(engine.fen(), START_FEN)
                engine.send('new', 'st 1', 'e2e4')
                referee = self.referee()
                referee.play('e2e4')
                _, answer = engine.move()
                self.assertLegal(referee, answer[5:])
                self.assertEqual(engine.quit(), 1)


if __name__ == '__main__':
    unittest.main()
