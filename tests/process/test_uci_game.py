"""Whole games through the UCI front end: the engine against itself in two
processes with a third one as referee, on a real clock, in standard chess and
in Chess960."""
import collections
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_uci import UCITestCase, move_is_legal, position_command  # noqa: E402
from vantrel_process import CLOCK_SCALE  # noqa: E402

STOCKFISH = '/usr/games/stockfish'
PLY_CAP = 300
# A slowed-down build (make test-tsan) plays on a clock this many times longer.


def fen_key(fen):
    """What decides a repetition: placement, side to move, castling, en passant."""
    return ' '.join(fen.split()[:4])


def insufficient_material(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in 'kK']
    return not pieces or (len(pieces) == 1 and pieces[0] in 'nNbB')


def clock_allotment_ms(remaining_ms, increment_ms, searches_before):
    """The engine's time for one move under wtime/btime with winc/binc and no movestogo."""
    if increment_ms >= 1:
        allotted = remaining_ms * 33.333336 + increment_ms * 1000
    else:
        allotted = remaining_ms * 25
    if searches_before <= 9:
        allotted *= 2 - 0.1 * searches_before
    return allotted / 1000.0


def clock_hard_limit_ms(remaining_ms, increment_ms, searches_before):
    """The longest the engine searches one move on the clock: three times its
    target, at most a quarter of the time left and nine tenths of it less 30 ms,
    never below the target."""
    target = min(clock_allotment_ms(remaining_ms, increment_ms, searches_before), 0.9 * remaining_ms - 30)
    return max(target, min(3 * target, 0.25 * remaining_ms, 0.9 * remaining_ms - 30))


def square_piece(fen, square):
    """The FEN letter on a square such as 'e1', or ''."""
    rows = fen.split()[0].split('/')
    row = rows[8 - int(square[1])]
    expanded = ''.join('.' * int(c) if c.isdigit() else c for c in row)
    piece = expanded['abcdefgh'.index(square[0])]
    return '' if piece == '.' else piece


class Game:
    """The bookkeeping of a game between two UCI engines."""

    def __init__(self, test, players, referee, start_fen=None):
        self.test = test
        self.players = players
        self.referee = referee
        self.start_fen = start_fen
        self.moves = []
        self.seen = collections.Counter()
        _, fen = move_is_legal(referee, start_fen, [])
        self.fen = fen
        self.seen[fen_key(fen)] += 1
        self.castlings = 0

    def white_to_move(self):
        return self.fen.split()[1] == 'w'

    def play_move(self, words):
        """Checks and plays the engine's answer; returns the result text once the game is over."""
        self.test.assertEqual(words[0], 'bestmove')
        move = words[1]
        if move == '0000':
            # Only a position without a legal move is answered so.
            self.referee.send(position_command(self.start_fen, self.moves), 'divide 1')
            self.test.assertIn('     total : 0', self.referee.sync())
            return 'no legal move left (mate or stalemate)'
        if square_piece(self.fen, move[:2]).lower() == 'k' and \
                square_piece(self.fen, move[2:4]) == ('R' if self.white_to_move() else 'r'):
            self.castlings += 1
        legal, fen = move_is_legal(self.referee, self.start_fen, self.moves + [move])
        self.test.assertTrue(legal, 'illegal move %s after %s' % (move, ' '.join(self.moves)))
        self.test.assertNotEqual(fen, self.fen)
        self.moves.append(move)
        self.fen = fen
        key = fen_key(fen)
        self.seen[key] += 1
        if self.seen[key] >= 3:
            return 'draw by threefold repetition'
        if int(fen.split()[4]) >= 100:
            return 'draw by the fifty-move rule'
        if insufficient_material(fen):
            return 'draw by insufficient material'
        return None


class SelfPlayTest(UCITestCase):
    def new_player(self, options=()):
        # Two engines of one thread each share the machine with the referee.
        engine = self.engine('Hash=16\nMaxThreads=1\n', options=options)
        engine.send('ucinewgame')
        engine.sync()
        return engine

    def test_self_play_game_on_a_ten_second_clock_with_increment(self):
        base_ms, increment_ms = 10000.0 * CLOCK_SCALE, int(100 * CLOCK_SCALE)
        players = [self.new_player(), self.new_player()]
        game = Game(self, players, self.engine())
        clocks = {'w': base_ms, 'b': base_ms}
        searches = [0, 0]
        overshoots = []
        result = None
        while result is None and len(game.moves) < PLY_CAP:
            side = 'w' if game.white_to_move() else 'b'
            index = 0 if side == 'w' else 1
            player = players[index]
            player.send(position_command(None, game.moves),
                        'go wtime %d btime %d winc %d binc %d' % (clocks['w'], clocks['b'], increment_ms,
                                                                  increment_ms))
            sent = time.time()
            allotted = clock_hard_limit_ms(int(clocks[side]), increment_ms, searches[index])
            _, words = player.bestmove(timeout=clocks[side] / 1000 + 10)
            used = (time.time() - sent) * 1000
            searches[index] += 1
            overshoots.append(used - allotted)
            self.assertLess(used, allotted + 500 * CLOCK_SCALE,
                            'move %d took %.0f ms of %.0f' % (len(game.moves), used, allotted))
            clocks[side] -= used
            self.assertGreater(clocks[side], 0, 'the clock of %s ran out' % side)
            clocks[side] += increment_ms
            result = game.play_move(words)
        result = result or 'draw by the move cap of %d plies' % PLY_CAP
        sys.stderr.write('\n  self-play at 10 s + 0.1 s: %s after %d plies; largest overshoot %.1f ms; '
                         'clocks left %.0f / %.0f ms\n' % (result, len(game.moves), max(overshoots),
                                                           clocks['w'], clocks['b']))
        for player in players:
            self.assertEqual(player.quit(), 1)
        if os.path.exists(STOCKFISH):
            self.check_with_stockfish(None, game)

    def test_limited_strength_keeps_its_time(self):
        # Just below full strength a move's node budget is millions of nodes:
        # on a short clock the time runs out first and ends the search as at
        # full strength. Answers within the time given plus the margin below
        # (a searching engine on a loaded machine answers some 150 ms late).
        margin = 300
        limited = [('UCI_LimitStrength', 'true'), ('UCI_Elo', '2699')]
        engine = self.new_player(limited)
        for position, go, allotted in [
            ('position startpos', 'go movetime 100', 100),
            # wtime 153 with winc 100: a 30th plus the increment, doubled, cut to 0.9 x 153 - 30 ms.
            ('position fen 6K1/R3P3/8/4P3/8/2k5/pp6/8 w - - 0 81', 'go wtime 153 btime 944 winc 100 binc 100',
             107.7)]:
            engine.send('ucinewgame', position)
            engine.sync()
            engine.send(go)
            sent = time.time()
            engine.bestmove()
            used = (time.time() - sent) * 1000
            # The margin is the normal build's: a sanitizer build's start of a
            # search alone can take longer. Its games still must not lose on time.
            if CLOCK_SCALE == 1:
                self.assertLess(used, allotted + margin, '%s took %.0f ms' % (go, used))

        # A game of limited players on a short clock: no move overdraws its time, no clock runs out.
        base_ms, increment_ms = 3000.0 * CLOCK_SCALE, int(100 * CLOCK_SCALE)
        players = [self.new_player(limited), self.new_player(limited)]
        game = Game(self, players, self.engine())
        clocks = {'w': base_ms, 'b': base_ms}
        searches = [0, 0]
        result = None
        while result is None and len(game.moves) < 60:
            side = 'w' if game.white_to_move() else 'b'
            index = 0 if side == 'w' else 1
            players[index].send(position_command(None, game.moves),
                                'go wtime %d btime %d winc %d binc %d' % (clocks['w'], clocks['b'], increment_ms,
                                                                          increment_ms))
            sent = time.time()
            allotted = clock_hard_limit_ms(int(clocks[side]), increment_ms, searches[index])
            _, words = players[index].bestmove(timeout=clocks[side] / 1000 + 10)
            used = (time.time() - sent) * 1000
            searches[index] += 1
            if CLOCK_SCALE == 1:
                self.assertLess(used, max(allotted, 0) + margin,
                                'move %d took %.0f ms of %.0f' % (len(game.moves), used, allotted))
            clocks[side] -= used
            self.assertGreater(clocks[side], 0, 'the clock of %s ran out' % side)
            clocks[side] += increment_ms
            result = game.play_move(words)
        for player in players + [engine]:
            self.assertEqual(player.quit(), 1)

    def test_pondering_session_as_a_front_end_runs_it(self):
        # The pondering engine thinks on the move it expects; the front end sends
        # "ponderhit" when the opponent plays it and "stop" otherwise.
        ponderer = self.new_player([('Ponder', 'true')])
        opponent = self.new_player()
        game = Game(self, [ponderer, opponent], self.engine())
        clocks = {'w': 5000.0, 'b': 5000.0}
        hits = misses = 0
        expected = None
        result = None

        def go(player, extra=''):
            return 'go %swtime %d btime %d winc 50 binc 50' % (extra, clocks['w'], clocks['b'])

        ponderer.send(position_command(None, []), go(ponderer))
        while result is None and len(game.moves) < 40:
            if game.white_to_move():
                sent = time.time()
                _, words = ponderer.bestmove(timeout=20)
                clocks['w'] -= (time.time() - sent) * 1000 - 50
                self.assertGreater(clocks['w'], 50)
                result = game.play_move(words)
                if result is None and len(words) == 4:
                    self.assertEqual(words[2], 'ponder')
                    expected = words[3]
                    ponderer.send(position_command(None, game.moves + [expected]), go(ponderer, 'ponder '))
                else:
                    expected = None
            else:
                opponent.send(position_command(None, game.moves), go(opponent))
                sent = time.time()
                _, words = opponent.bestmove(timeout=20)
                clocks['b'] -= (time.time() - sent) * 1000 - 50
                if expected is not None and words[1] == expected:
                    hits += 1
                    ponderer.send('ponderhit')
                elif expected is not None:
                    misses += 1
                    ponderer.send('stop')
                    # The answer to a stopped ponder search is read and thrown away.
                    _, stopped = ponderer.bestmove(timeout=10)
                    self.assertEqual(stopped[0], 'bestmove')
                result = game.play_move(words)
                if result is None and (expected is None or words[1] != expected):
                    ponderer.send(position_command(None, game.moves), go(ponderer))
        sys.stderr.write('\n  pondering session: %d plies, %d ponder hits, %d misses\n'
                         % (len(game.moves), hits, misses))
        self.assertGreater(hits + misses, 0)
        if expected is not None and game.white_to_move() is False:
            # Still pondering when the session ends: "stop" gets its answer.
            ponderer.send('stop')
            self.assertEqual(ponderer.bestmove(timeout=10)[1][0], 'bestmove')
        for player in (ponderer, opponent):
            self.assertEqual(player.quit(), 1)

    def test_chess960_game_from_a_shuffled_start(self):
        start = 'bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1'
        players = [self.new_player([('UCI_Chess960', 'true')]) for _ in range(2)]
        game = Game(self, players, self.engine(options=[('UCI_Chess960', 'true')]), start)
        result = None
        while result is None and len(game.moves) < 80:
            player = players[0 if game.white_to_move() else 1]
            player.send(position_command(start, game.moves), 'go movetime 40')
            _, words = player.bestmove(timeout=10)
            result = game.play_move(words)
        sys.stderr.write('\n  Chess960 self-play: %s after %d plies, %d castling moves\n'
                         % (result or 'stopped at 80 plies', len(game.moves), game.castlings))
        if os.path.exists(STOCKFISH):
            self.check_with_stockfish(start, game, chess960=True)

    def check_with_stockfish(self, start_fen, game, chess960=False):
        """An independent referee where one is installed: the same moves give the same position."""
        commands = ['uci']
        if chess960:
            commands.append('setoption name UCI_Chess960 value true')
        commands += [position_command(start_fen, game.moves), 'd', 'quit']
        out = subprocess.run([STOCKFISH], input='\n'.join(commands) + '\n', capture_output=True, text=True,
                             timeout=30).stdout
        fens = [line[5:] for line in out.splitlines() if line.startswith('Fen: ')]
        self.assertEqual(len(fens), 1)
        self.assertEqual(fens[0].split()[:2], game.fen.split()[:2])


class Chess960CastlingTest(UCITestCase):
    # King on b1, rook on h1, castling right by the rook's file: castling puts
    # the king on g1 and the rook on f1.
    FEN = '4k3/8/8/8/8/8/8/1K5R w H - 0 1'
    CASTLED = '4k3/8/8/8/8/8/8/5RK1 b - - 1 1'

    def test_castling_is_read_and_written_king_to_rook_only_in_chess960(self):
        cases = [
            # (UCI_Chess960, castling text written, move text refused)
            ('true', 'b1h1', 'b1g1'),
            ('false', 'b1g1', None),
        ]
        for chess960, written, refused in cases:
            with self.subTest(chess960=chess960):
                engine = self.engine(options=[('UCI_Chess960', chess960), ('MultiPV', '32')])
                engine.send('position fen ' + self.FEN, 'go depth 1')
                lines, _ = engine.bestmove()
                first_moves = [line.split(' pv ')[1].split()[0] for line in lines if ' pv ' in line]
                self.assertIn(written, first_moves)
                self.assertNotIn({'b1h1': 'b1g1', 'b1g1': 'b1h1'}[written], first_moves)
                legal, fen = move_is_legal(engine, self.FEN, [written])
                self.assertEqual((legal, fen), (True, self.CASTLED))
                if refused:
                    legal, fen = move_is_legal(engine, self.FEN, [refused])
                    self.assertFalse(legal)

    def test_shredder_castling_letters_of_a_chess960_start(self):
        # King f1 with rooks on c1 and g1 (castling "GC"): short castling only swaps king and rook.
        fen = 'bn1rqkrb/pppppp2/6p1/n6p/P5P1/NPP5/3PPP1P/B1RNQKRB w GCg - 3 6'
        engine = self.engine(options=[('UCI_Chess960', 'true')])
        legal, after = move_is_legal(engine, fen, ['f1g1'])
        self.assertTrue(legal)
        self.assertEqual(after.split()[0], 'bn1rqkrb/pppppp2/6p1/n6p/P5P1/NPP5/3PPP1P/B1RNQRKB')
        engine.send('position fen ' + fen, 'perft 3')
        self.assertEqual(engine.sync()[1], 'Nodes = 26969')


if __name__ == '__main__':
    unittest.main()
