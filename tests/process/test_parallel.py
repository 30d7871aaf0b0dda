"""The engine searching with several threads, as a front end sees it: stop,
ponderhit and quit in both input modes at eight threads, the thread count
the "Threads" option gives, and the benchmark at several thread counts."""
import os
import re
import subprocess
import unittest

import test_uci
from test_uci import UCITestCase, move_is_legal
from test_xboard import XBoardEngine
from vantrel_process import BINARY


def thread_count(pid):
    """Threads of a running process, from /proc (a sanitizer may add its own)."""
    return len(os.listdir('/proc/%d/task' % pid))


class EightThreadInputModeTest(test_uci.InputModeTest):
    """The input-mode tests with eight search threads: a stop reaches the
    helpers too, and the main thread polls input while it waits for them."""

    def engine(self, ini=None, files=None, options=(), start=True):
        return super().engine(ini, files, [('Threads', '8')] + list(options), start)


class ThreadsOptionTest(UCITestCase):
    def test_threads_option_is_clamped_to_one_and_sixty_four(self):
        # No input thread, so that the count is the search threads alone.
        engine = self.engine('UseInputThread=0\nLogLevel=127\n')
        # Two search threads and whatever else the build runs once it has
        # started a thread (a sanitizer's own, say).
        engine.send('setoption name Threads value 2', 'isready')
        engine.read_until('readyok')
        others = thread_count(engine.proc.pid) - 2
        for value, searchers in (('100', 64), ('0', 1), ('4', 4), ('-3', 1), ('64', 64)):
            with self.subTest(value=value):
                engine.send('setoption name Threads value ' + value, 'isready')
                engine.read_until('readyok')
                self.assertEqual(thread_count(engine.proc.pid) - others, searchers)
                engine.send('position startpos moves e2e4', 'go depth 6')
                _, words = engine.bestmove()
                self.assertLegalBestMove(engine, None, ['e2e4'], words)
        self.assertEqual(engine.quit(), 1)
        log = engine.file('logfile.txt')
        self.assertIn('Using 100 threads', log)
        self.assertIn('Using 0 threads', log)

    def test_threads_change_during_a_search_waits_for_its_end(self):
        engine = self.engine('UseInputThread=1\nLogLevel=127\n', options=[('Threads', '2')])
        before = thread_count(engine.proc.pid)
        engine.send('position startpos', 'go infinite')
        engine.quiet_for(0.3)
        engine.send('setoption name Threads value 6', 'isready')
        engine.read_until('readyok')
        # Still the main thread, the input thread and one helper.
        self.assertEqual(thread_count(engine.proc.pid), before)
        engine.send('stop')
        _, words = engine.bestmove()
        self.assertLegalBestMove(engine, None, [], words)
        engine.send('isready')
        engine.read_until('readyok')
        self.assertEqual(thread_count(engine.proc.pid), before + 4)
        engine.send('position startpos moves d2d4', 'go depth 7')
        _, words = engine.bestmove()
        self.assertLegalBestMove(engine, None, ['d2d4'], words)
        self.assertEqual(engine.quit(), 1)
        self.assertIn('thread count change to 6 deferred', engine.file('logfile.txt'))

    def test_mate_is_announced_with_its_distance_at_four_threads(self):
        engine = self.engine(options=[('Threads', '4')])
        # Back-rank mate in one.
        fen = '6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1'
        engine.send('position fen ' + fen, 'go depth 6')
        lines, words = engine.bestmove()
        self.assertEqual(words[1], 'd1d8')
        self.assertIn('score mate 1', [l for l in lines if ' pv ' in l][-1])
        self.assertTrue(move_is_legal(engine, fen, ['d1d8'])[0])
        self.assertEqual(engine.quit(), 1)


class ReinitialisationTest(unittest.TestCase):
    """The protocol's first word sent again right after a search of several
    threads sets the engine up anew, while helpers may still be spinning from
    that search: they are parked before the pool is touched (ThreadSanitizer
    saw the pool's fields written under them)."""

    ROUNDS = 30

    def test_uci_after_each_search(self):
        engine = test_uci.UCIEngine('MaxThreads=3\nHash=2\n')
        self.addCleanup(engine.cleanup)
        engine.start_uci()
        for _ in range(self.ROUNDS):
            engine.send('position startpos', 'go movetime 50')
            _, words = engine.bestmove()
            self.assertEqual(words[0], 'bestmove')
            engine.send('uci')
            engine.read_until('uciok')
        self.assertEqual(engine.sync(), [])
        self.assertEqual(engine.quit(), 1)

    def test_xboard_after_each_search(self):
        engine = XBoardEngine('MaxThreads=3\nHash=2\n')
        self.addCleanup(engine.cleanup)
        for _ in range(self.ROUNDS):
            engine.send('new', 'st 0.05', 'go')
            _, line = engine.move()
            self.assertTrue(line.startswith('move '), line)
            engine.send('xboard')
        self.assertEqual([l for l in engine.sync() if not l.startswith('#')], [])
        self.assertEqual(engine.quit(), 1)


class BenchmarkThreadsTest(unittest.TestCase):
    def test_benchmark_runs_at_several_thread_counts(self):
        # 64 is more threads than most machines have processors.
        for threads in ('2', '8', '64'):
            with self.subTest(threads=threads):
                out = subprocess.run([BINARY, '-benchmark', '8', threads, 'depth', '6'], capture_output=True,
                                     text=True, timeout=120).stdout
                self.assertIn('Number of threads : %s\n' % threads, out)
                self.assertIn('position 24 / 24\n', out)
                self.assertRegex(out, re.compile(r'^Nodes : [1-9]\d*$', re.M))


if __name__ == '__main__':
    unittest.main()
