"""Personality files from outside: the shipped file of the designed weights
gives back the designed engine's search, and piece values change the move
where they decide a capture."""
import os
import re
import unittest

from vantrel_process import ROOT, EngineProcess, make_workdir, run_offline

DESIGN = os.path.join(ROOT, 'doc', 'design.ini')
# The one-thread benchmark signature of the weights as designed.
DESIGN_SIGNATURE = 19507425


def benchmark_nodes(out):
    match = re.search(r'^Nodes : (\d+)$', out, re.M)
    return int(match.group(1)) if match else None


class DesignWeightsTest(unittest.TestCase):
    def test_the_design_file_reproduces_the_designed_search(self):
        work = make_workdir(self)
        ini = 'UsePersonality=1\nPersonalityFile=%s\n' % DESIGN
        status, out = run_offline(['-benchmark', '64', '1', 'depth', '10'], cwd=work, ini=ini, timeout=300)
        self.assertEqual(status, 0, out)
        self.assertEqual(benchmark_nodes(out), DESIGN_SIGNATURE)

    def test_a_personality_that_is_not_in_use_leaves_the_benchmark_alone(self):
        # The same file named but switched off: the built-in weights search,
        # exactly as without any settings file.
        work = make_workdir(self)
        ini = 'UsePersonality=0\nPersonalityFile=%s\n' % DESIGN
        _, named = run_offline(['-benchmark', '16', '1', 'depth', '6'], cwd=work, ini=ini)
        _, plain = run_offline(['-benchmark', '16', '1', 'depth', '6'], cwd=make_workdir(self))
        self.assertIsNotNone(benchmark_nodes(plain))
        self.assertEqual(benchmark_nodes(named), benchmark_nodes(plain))


# White's rook can take a knight that a pawn defends: a lost exchange at the
# usual values, a gain when the knight is worth more than the rook.
ROOK_TAKES_KNIGHT = '6k1/pp3ppp/4p3/3n4/8/8/PP3PPP/3R2K1 w - - 0 1'


class PieceValuesTest(unittest.TestCase):
    def best_move(self, personality, position_first):
        files = {'dear.ini': personality} if personality else {}
        engine = EngineProcess('vantrel-personality-', 60, ini='Hash=16\n', files=files)
        try:
            engine.send('uci')
            engine.read_until('uciok')
            setup = ['position fen ' + ROOK_TAKES_KNIGHT]
            options = []
            if personality:
                options = ['setoption name PersonalityFile value dear.ini', 'setoption name UsePersonality value true']
            # The position set before the load counts its material with the new values too.
            engine.send(*((setup + options) if position_first else (options + setup)))
            engine.send('isready')
            engine.read_until('readyok')
            engine.send('go depth 6')
            return engine.read_until('bestmove')[-1].split()[1]
        finally:
            engine.send('quit')
            engine.proc.wait(timeout=30)

    def test_a_dear_knight_is_taken_and_a_cheap_one_is_not(self):
        self.assertNotEqual(self.best_move(None, False), 'd1d5')
        dear = 'KnightValue=650\nRookValue=450\n'
        for position_first in (False, True):
            with self.subTest(position_first=position_first):
                self.assertEqual(self.best_move(dear, position_first), 'd1d5')
        self.assertNotEqual(self.best_move('KnightValue=300\n', True), 'd1d5')


if __name__ == '__main__':
    unittest.main()
