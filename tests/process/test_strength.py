"""The limited strength under both front ends: a move on a long clock comes as
soon as the label's node budget is spent, while an analysis and a ponder
search run on past it until "stop", "ponderhit" (the answer then comes at
once) or "quit", in both input modes."""
import time
import unittest

from test_uci import UCIEngine, move_is_legal
from test_xboard import XBoardEngine
from vantrel_process import CLOCK_SCALE, MODES

# A clock of ten minutes allots some 30 s to a first move: an answer within
# this many seconds comes from the budget, not from the clock.
AT_ONCE = 5 * CLOCK_SCALE
LIMITED = 'UseStrength=1\nStrengthELO=%d\nMaxThreads=1\n'


class UCILimitedStrengthTest(unittest.TestCase):
    def engine(self, ini, options=()):
        engine = UCIEngine(ini)
        self.addCleanup(engine.cleanup)
        engine.start_uci(options)
        return engine

    def assertNoBestMove(self, engine, seconds):
        self.assertFalse([l for l in engine.quiet_for(seconds) if l.startswith('bestmove')])

    def assertAnswersAtOnce(self, engine, moves, *lines):
        sent = time.time()
        engine.send(*lines)
        _, words = engine.bestmove(timeout=AT_ONCE * 4)
        self.assertLess(time.time() - sent, AT_ONCE, ' '.join(lines))
        legal, _ = move_is_legal(engine, None, moves + [words[1]])
        self.assertTrue(legal, words)
        return words

    def test_a_move_on_a_long_clock_ends_with_the_budget(self):
        for elo in (1400, 2000):
            with self.subTest(elo=elo):
                engine = self.engine(LIMITED % elo)
                engine.send('position startpos moves e2e4')
                self.assertAnswersAtOnce(engine, ['e2e4'], 'go wtime 600000 btime 600000')
                self.assertEqual(engine.quit(), 1)

    def test_stop_ponderhit_and_quit_end_searches_past_the_budget(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(LIMITED % 1400 + ini, options=[('Ponder', 'true')])
                # An analysis goes on past the budget until it is stopped.
                engine.send('position startpos moves e2e4', 'go infinite')
                self.assertNoBestMove(engine, 1)
                self.assertAnswersAtOnce(engine, ['e2e4'], 'stop')
                # So does a ponder search; after the ponderhit its budget is spent already.
                engine.send('position startpos moves e2e4 e7e5', 'go ponder wtime 600000 btime 600000')
                self.assertNoBestMove(engine, 1)
                words = self.assertAnswersAtOnce(engine, ['e2e4', 'e7e5'], 'ponderhit')
                self.assertEqual(words[2], 'ponder')
                engine.send('position startpos moves d2d4 d7d5', 'go ponder wtime 600000 btime 600000')
                self.assertNoBestMove(engine, 1)
                sent = time.time()
                self.assertEqual(engine.quit(timeout=AT_ONCE * 4), 1)
                self.assertLess(time.time() - sent, AT_ONCE)

    def test_the_top_labels_budget_never_holds_back_stop_ponderhit_or_quit(self):
        # 2699 has the largest budget, grown further by a long clock's share:
        # millions of nodes, seconds of search on any machine. Each command
        # must end such a search at once rather than wait for the budget.
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(LIMITED % 2699 + ini, options=[('Ponder', 'true')])
                engine.send('position startpos moves e2e4', 'go wtime 600000 btime 600000')
                self.assertNoBestMove(engine, 1)
                self.assertAnswersAtOnce(engine, ['e2e4'], 'stop')
                # After ponderhit a short clock rules, whatever budget is left.
                engine.send('position startpos moves e2e4 e7e5', 'go ponder wtime 2000 btime 2000')
                self.assertNoBestMove(engine, 1)
                self.assertAnswersAtOnce(engine, ['e2e4', 'e7e5'], 'ponderhit')
                engine.send('position startpos moves d2d4', 'go wtime 600000 btime 600000')
                self.assertNoBestMove(engine, 1)
                sent = time.time()
                self.assertEqual(engine.quit(timeout=AT_ONCE * 4), 1)
                self.assertLess(time.time() - sent, AT_ONCE)


class NodeRateTest(unittest.TestCase):
    """A personality's ReduceSpeed is a rate in nodes per second that the
    search keeps, however low, and a stop ends its waits at once."""

    def engine(self, rate, ini=''):
        engine = UCIEngine('UsePersonality=1\nPersonalityFile=slow.ini\nMaxThreads=1\n' + ini,
                           files={'slow.ini': 'ReduceSpeed=%d\n' % rate})
        self.addCleanup(engine.cleanup)
        engine.start_uci()
        return engine

    def test_the_search_keeps_the_rate(self):
        for rate in (1, 200):
            with self.subTest(rate=rate):
                engine = self.engine(rate)
                engine.send('position startpos', 'go movetime 1500')
                lines, _ = engine.bestmove(timeout=30 * CLOCK_SCALE)
                last = [l.split() for l in lines if l.startswith('info') and ' nodes ' in l][-1]
                nodes, millis = int(last[last.index('nodes') + 1]), int(last[last.index('time') + 1])
                # The rate over the time the search took, give or take the
                # nodes between two checks (one fiftieth of a second's worth).
                self.assertLessEqual(nodes, rate * millis / 1000 + rate // 50 + 2, last)
                self.assertGreater(nodes, 0)

    def test_stop_ends_a_wait_at_once(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(1, ini)
                engine.send('position startpos', 'go infinite')
                time.sleep(0.5)
                sent = time.time()
                engine.send('stop')
                engine.bestmove(timeout=AT_ONCE * 4)
                self.assertLess(time.time() - sent, 1.0 * CLOCK_SCALE)


class XBoardLimitedStrengthTest(unittest.TestCase):
    def engine(self, ini):
        engine = XBoardEngine(ini)
        self.addCleanup(engine.cleanup)
        return engine

    def test_moves_analysis_and_pondering_at_a_limited_strength(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(LIMITED % 1400 + ini)
                # Ten minutes for the game: the move comes with the budget.
                engine.send('new', 'hard', 'level 0 10 0', 'time 60000', 'otim 60000')
                sent = time.time()
                engine.send('e2e4')
                _, answer = engine.move(timeout=AT_ONCE * 4)
                self.assertLess(time.time() - sent, AT_ONCE)
                self.assertTrue(answer.startswith('move '), answer)
                # The ponder search on the expected reply runs past the budget;
                # that reply makes it the real search, whose budget is spent.
                hint = engine.read_line()
                self.assertTrue(hint.startswith('Hint: '), hint)
                self.assertFalse([l for l in engine.quiet_for(1) if l.startswith('move ')])
                sent = time.time()
                engine.send('time 60000', hint[6:])
                _, answer = engine.move(timeout=AT_ONCE * 4)
                self.assertLess(time.time() - sent, AT_ONCE)
                self.assertTrue(answer.startswith('move '), answer)
                # An analysis never moves; "exit" ends it and "quit" the program.
                engine.send('force', 'analyze')
                self.assertFalse([l for l in engine.quiet_for(1) if l.startswith('move ')])
                engine.send('exit')
                engine.sync()
                engine.send('analyze')
                engine.quiet_for(0.5)
                sent = time.time()
                self.assertEqual(engine.quit(timeout=AT_ONCE * 4), 1)
                self.assertLess(time.time() - sent, AT_ONCE)


if __name__ == '__main__':
    unittest.main()
