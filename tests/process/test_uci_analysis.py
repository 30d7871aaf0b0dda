"""What an analysing UCI front end sends and sees: searches limited to some
root moves or to a mate, position lines of any length, whole variations and
selective depths in the info lines, a proven mate that ends the deepening, and
a new table's memory backed before readyok (and XBoard's pong), in both input
modes where they differ."""
import os
import re
import time
import unittest

from vantrel_process import MODES, TESTDATA
from test_uci import START_MOVES, UCITestCase, move_is_legal, pv_lines
from test_xboard import XBoardEngine

# White wins the queen with Rxd5; every other move leaves it standing.
HANGING_QUEEN = '4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1'
# Ra8 mates; Black, to move in the second, is mated next move whatever it promotes to.
MATE_IN_ONE = '6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1'
MATED_IN_ONE = 'k7/2Q5/1K6/8/8/8/7p/8 b - - 0 1'


def mate_positions():
    """{moves to mate: first FEN of mates.epd with that distance}."""
    found = {}
    with open(os.path.join(TESTDATA, 'mates.epd')) as f:
        for line in f:
            distance = int(re.search(r'id "mate(\d)-', line).group(1))
            found.setdefault(distance, line.split(' bm ')[0] + ' 0 1')
    return found


def best_and_score(lines):
    """The bestmove's move and the score words of the last variation line."""
    last = pv_lines(lines)[-1]
    return last.group(4) + ' ' + last.group(5)


def resident_megabytes(pid):
    with open('/proc/%d/status' % pid) as f:
        return int(re.search(r'VmRSS:\s+(\d+) kB', f.read()).group(1)) // 1024


class SearchMovesTest(UCITestCase):
    def test_search_is_limited_to_the_legal_moves_named(self):
        cases = [
            # (go line, moves the answer and every variation may start with)
            ('go depth 4', {'d1d5'}),
            ('go depth 4 searchmoves e1e2 e1f2', {'e1e2', 'e1f2'}),
            # Unknown, illegal and doubled moves are left out; the limits may follow the moves.
            ('go searchmoves zz d1d9 d1d5x e1d2 e1f1 e1f1 e1e1 depth 4', {'e1f1'}),
            ('go searchmoves d1d2 infinite', {'d1d2'}),
            # No legal move named: every move is searched.
            ('go depth 4 searchmoves e2e4 d5d4', {'d1d5'}),
            ('go depth 4 searchmoves', {'d1d5'}),
        ]
        engine = self.engine()
        for go, allowed in cases:
            with self.subTest(go=go):
                engine.send('position fen ' + HANGING_QUEEN, go)
                early = []
                if 'infinite' in go:
                    early = engine.quiet_for(0.3)
                    engine.send('stop')
                lines, words = engine.bestmove()
                lines = early + lines
                self.assertIn(words[1], allowed)
                infos = pv_lines(lines)
                self.assertTrue(infos)
                for info in infos:
                    self.assertIn(info.group(10).split()[0], allowed)
        self.assertEqual(engine.quit(), 1)

    def test_search_moves_hold_for_their_go_line_only(self):
        engine = self.engine()
        engine.send('position startpos', 'go depth 3 searchmoves a2a3', 'position startpos moves a2a3 e7e5')
        self.assertEqual(engine.bestmove()[1][1], 'a2a3')
        # The next search has all its root moves, in its own position.
        engine.send('go depth 3')
        _, words = engine.bestmove()
        legal, _ = move_is_legal(engine, None, ['a2a3', 'e7e5', words[1]])
        self.assertTrue(legal)
        engine.send('position startpos', 'go depth 5')
        self.assertIn(engine.bestmove()[1][1], START_MOVES - {'a2a3'})


class MateSearchTest(UCITestCase):
    def test_mate_search_answers_once_it_finds_the_mate(self):
        engine = self.engine()
        for distance, fen in sorted(mate_positions().items()):
            for asked in (distance, distance + 3):
                with self.subTest(distance=distance, asked=asked):
                    engine.send('position fen ' + fen, 'go mate %d' % asked)
                    lines, words = engine.bestmove(timeout=10)
                    self.assertEqual(best_and_score(lines), 'mate %d' % distance)
                    # It ends with the iteration that found the mate.
                    self.assertLessEqual(int(pv_lines(lines)[-1].group(2)), 2 * distance - 1)
                    self.assertEqual(pv_lines(lines)[-1].group(10).split()[0], words[1])

    def test_mate_search_without_the_mate_runs_until_stop(self):
        positions = mate_positions()
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                # Only a mate in three exists: the search shows it, then waits for stop.
                engine.send('position fen ' + positions[3], 'go mate 2')
                waiting = engine.quiet_for(1.0)
                self.assertFalse([line for line in waiting if line.startswith('bestmove')])
                self.assertEqual(best_and_score(waiting), 'mate 3')
                engine.send('stop')
                lines, words = engine.bestmove(timeout=10)
                self.assertEqual(words[1], pv_lines(waiting)[-1].group(10).split()[0])
                # No mate at all: its other limit ends it.
                engine.send('position startpos', 'go mate 3 movetime 300')
                self.assertIn(engine.bestmove(timeout=10)[1][1], START_MOVES)
                self.assertEqual(engine.quit(), 1)


class LongLineTest(UCITestCase):
    # 880 plies of knight moves back and forth, then 1. e4: a line of 4431 characters.
    SHUFFLE = ['g1f3', 'g8f6', 'f3g1', 'f6g8'] * 220
    AFTER = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 441'

    def test_position_line_of_a_long_game_is_read_whole(self):
        line = 'position startpos moves ' + ' '.join(self.SHUFFLE + ['e2e4'])
        self.assertGreater(len(line), 4094)
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('position startpos moves d2d4', line)
                self.assertEqual(engine.sync(), [])
                self.assertEqual(engine.fen(), self.AFTER)
                engine.send('go depth 3')
                _, words = engine.bestmove()
                legal, _ = move_is_legal(engine, None, self.SHUFFLE + ['e2e4', words[1]])
                self.assertTrue(legal, words)
                self.assertEqual(engine.quit(), 1)

    def test_long_lines_during_a_search_and_beyond_the_pipe(self):
        # A line larger than a pipe holds, and a long position line that comes
        # while a search runs (read by the search's input poll without the
        # input thread): both are read whole, nothing of them is taken for a
        # command of its own.
        line = 'position startpos moves ' + ' '.join(self.SHUFFLE + ['e2e4'])
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('x' * 200000 + ' isready')
                self.assertEqual(engine.sync(), [])
                engine.send('position startpos', 'go infinite')
                engine.quiet_for(0.3)
                engine.send(line)
                _, words = engine.bestmove()
                self.assertIn(words[1], START_MOVES)
                self.assertEqual(engine.fen(), self.AFTER)
                self.assertEqual(engine.quit(), 1)


class ReportedLineTest(UCITestCase):
    POSITIONS = [
        'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1',
        'rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4',
        '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1',
    ]

    def test_variations_run_to_the_depth_and_are_legal(self):
        engine = self.engine(options=[('MultiPV', 3)])
        referee = self.engine()
        lengths = []
        for fen in self.POSITIONS:
            engine.send('ucinewgame', 'position fen ' + fen, 'go depth 11')
            lines, _ = engine.bestmove(timeout=60)
            for info in pv_lines(lines):
                depth, moves = int(info.group(2)), info.group(10).split()
                legal, _ = move_is_legal(referee, fen, moves)
                self.assertTrue(legal, info.group(0))
                if depth >= 6:
                    lengths.append(len(moves) / depth)
        # Cut-offs by the table shortened many lines to a move or two; their
        # stored moves carry them on to about their depth.
        self.assertTrue(lengths)
        self.assertGreaterEqual(min(lengths), 0.5, lengths)

    def test_completed_variation_stops_at_a_repetition(self):
        # Locked pawns: the kings can only walk, and every line comes back to
        # where it was. A variation may end on a repetition, never go round.
        fens = ['8/8/3k4/1p1p1p2/1P1P1P2/3K4/8/8 w - - 0 1', '8/8/3k4/1p1p1p2/1P1P1P2/3K4/8/8 b - - 0 1']
        engine = self.engine()
        referee = self.engine()
        for fen in fens:
            with self.subTest(fen=fen):
                engine.send('ucinewgame', 'position fen ' + fen, 'go depth 14')
                lines, _ = engine.bestmove(timeout=60)
                for info in pv_lines(lines)[-3:]:
                    moves = info.group(10).split()
                    placements = []
                    for n in range(len(moves) + 1):
                        _, after = move_is_legal(referee, fen, moves[:n])
                        placements.append(' '.join(after.split()[:4]))
                    self.assertEqual(len(set(placements[:-1])), len(placements) - 1, info.group(0))

    def test_selective_depth_is_never_below_the_depth(self):
        cases = [
            # (options, position, go line)
            ((), 'position startpos', 'go depth 6'),
            ((), 'position fen ' + MATE_IN_ONE, 'go depth 3'),
            ((('MultiPV', 4),), 'position startpos moves e2e4', 'go depth 5'),
            # One legal reply: its root move is searched a ply deeper.
            ((), 'position fen 7k/8/8/8/8/8/1r6/K1r5 w - - 0 1', 'go depth 4'),
        ]
        for options, position, go in cases:
            with self.subTest(go=go, position=position, options=options):
                engine = self.engine(options=options)
                engine.send(position, go)
                infos = pv_lines(engine.bestmove()[0])
                self.assertTrue(infos)
                for info in infos:
                    self.assertGreaterEqual(int(info.group(3)), int(info.group(2)), info.group(0))


class ProvenMateTest(UCITestCase):
    def test_proven_mate_ends_the_deepening(self):
        positions = mate_positions()
        cases = [
            # (position, go line, the deepest iteration reported, score)
            (MATE_IN_ONE, 'go depth 60', 1, 'mate 1'),
            (MATE_IN_ONE, 'go movetime 5000', 1, 'mate 1'),
            (MATED_IN_ONE, 'go depth 60', 2, 'mate -1'),
            (positions[3], 'go nodes 50000000', 5, 'mate 3'),
        ]
        engine = self.engine()
        for fen, go, depth, score in cases:
            with self.subTest(fen=fen, go=go):
                engine.send('position fen ' + fen)
                sent = time.time()
                engine.send(go)
                lines, words = engine.bestmove(timeout=10)
                self.assertLess(time.time() - sent, 2)
                infos = pv_lines(lines)
                self.assertEqual(max(int(info.group(2)) for info in infos), depth)
                self.assertLessEqual(len(infos), depth + 2)
                self.assertEqual(best_and_score(lines), score)
                self.assertEqual(infos[-1].group(10).split()[0], words[1])

    def test_infinite_and_ponder_searches_wait_silently_after_a_proven_mate(self):
        for mode, ini in MODES.items():
            for go, end in (('go infinite', 'stop'), ('go ponder wtime 10000 btime 10000', 'ponderhit')):
                with self.subTest(mode=mode, go=go):
                    engine = self.engine(ini, options=[('Ponder', 'true')])
                    engine.send('position fen ' + MATE_IN_ONE, go)
                    waiting = engine.quiet_for(1.0)
                    self.assertEqual([line for line in waiting if line.startswith('bestmove')], [])
                    self.assertEqual(len(pv_lines(waiting)), 1, waiting)
                    engine.send(end)
                    lines, words = engine.bestmove(timeout=5)
                    self.assertEqual(words[1], 'a1a8')
                    self.assertEqual(engine.quiet_for(0.3), [])
                    self.assertEqual(engine.quit(), 1)


class HashMemoryTest(UCITestCase):
    def test_table_is_backed_before_readyok(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                # From a table of 1 MB, so that the new one's memory shows.
                engine = self.engine(ini + 'Hash=1\n')
                before = resident_megabytes(engine.proc.pid)
                engine.send('setoption name Hash value 256')
                engine.sync()
                self.assertGreaterEqual(resident_megabytes(engine.proc.pid) - before, 240)
                engine.send('position startpos', 'go movetime 50')
                self.assertIn(engine.bestmove()[1][1], START_MOVES)
                # A new game keeps the memory backed.
                engine.send('ucinewgame')
                engine.sync()
                self.assertGreaterEqual(resident_megabytes(engine.proc.pid) - before, 240)
                self.assertEqual(engine.quit(), 1)

    def test_xboard_pong_waits_for_the_memory_too(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = XBoardEngine(ini + 'Hash=1\n')
                self.addCleanup(engine.cleanup)
                before = resident_megabytes(engine.proc.pid)
                # 300 MB for everything: a table of 256 MB.
                engine.send('memory 300')
                engine.sync()
                self.assertGreaterEqual(resident_megabytes(engine.proc.pid) - before, 240)
                self.assertEqual(engine.quit(), 1)

    def test_size_set_again_at_once_stops_backing_the_first_table(self):
        half = os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') // 2 >> 20
        cap = 1
        while cap * 2 <= half:
            cap *= 2
        engine = self.engine()
        before = resident_megabytes(engine.proc.pid)
        # The table the machine cannot back is cut; replaced at once, its
        # backing stops and readyok does not wait for it.
        engine.send('setoption name Hash value 16384', 'setoption name Hash value 1')
        sent = time.time()
        lines = engine.sync(timeout=20)
        self.assertLess(time.time() - sent, 10)
        if cap < 16384:
            self.assertIn('info string Hash cut to %d MB' % cap, lines)
        else:
            self.assertEqual([line for line in lines if 'Hash cut' in line], [])
        self.assertLess(resident_megabytes(engine.proc.pid) - before, 128)
        engine.send('position startpos', 'go depth 3')
        self.assertIn(engine.bestmove()[1][1], START_MOVES)


if __name__ == '__main__':
    unittest.main()
