"""The match runner: its move text and opening reader, the faults it charges
to the side that made them, and a real two-game match of the engine against
itself whose PGN pgn-extract replays; and the strength tool's reference scale."""
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

from vantrel_process import BINARY, ROOT

sys.path.insert(0, os.path.join(ROOT, 'tests', 'bench'))
import match  # noqa: E402
import strength_match  # noqa: E402

HAVE_REFEREE = os.path.exists(match.STOCKFISH)
PGN_EXTRACT = '/usr/games/pgn-extract'


class SanTest(unittest.TestCase):
    def test_moves_in_standard_algebraic_notation(self):
        # (FEN, move, legal moves that matter, check, mate, text)
        rooks = '4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1'
        knights = '4k3/8/8/1N3N2/8/1N3N2/8/4K3 w - - 0 1'
        cases = [
            (match.START_FEN, 'g1f3', {'g1f3', 'b1c3'}, False, False, 'Nf3'),
            (rooks, 'e1g1', {'e1g1', 'h1g1'}, False, False, 'O-O'),
            (rooks, 'e1c1', {'e1c1', 'a1c1'}, False, False, 'O-O-O'),
            (rooks, 'a1d1', {'a1d1', 'h1d1'}, False, False, 'Rad1'),
            ('4k3/8/8/8/8/R7/8/R3K3 w Q - 0 1', 'a1a2', {'a1a2', 'a3a2'}, False, False, 'R1a2'),
            (knights, 'b3d4', {'b3d4', 'f3d4', 'b5d4', 'f5d4'}, False, False, 'Nb3d4'),
            ('4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2', 'e5d6', {'e5d6', 'e5e6'}, False, False, 'exd6'),
            ('3rk3/2P5/8/8/8/8/8/4K3 w - - 0 1', 'c7d8q', {'c7d8q', 'c7c8q'}, True, False, 'cxd8=Q+'),
            ('6k1/5ppp/8/8/8/8/8/R3K3 w Q - 0 1', 'a1a8', {'a1a8'}, True, True, 'Ra8#'),
            ('4k3/8/8/8/8/8/3q4/4K3 b - - 0 1', 'd2e1', {'d2e1'}, False, False, 'Qxe1'),
        ]
        for fen, move, legal, check, mate, text in cases:
            with self.subTest(move=move, fen=fen):
                self.assertEqual(match.san(fen, move, legal, check, mate), text)


class OpeningsTest(unittest.TestCase):
    def write(self, text):
        fd, path = tempfile.mkstemp(suffix='.epd')
        with os.fdopen(fd, 'w') as f:
            f.write(textwrap.dedent(text))
        self.addCleanup(os.remove, path)
        return path

    def test_fen_and_epd_lines_give_full_fens(self):
        path = self.write('''\
            # a comment, then an empty line

            rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1
            r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - hmvc 2; fmvn 3; ce 12; id "x";
            4k3/8/8/8/8/8/8/4K3 w - - bm Kd2;
            ''')
        self.assertEqual(match.read_openings(path), [
            'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1',
            'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3',
            '4k3/8/8/8/8/8/8/4K3 w - - 0 1'])

    def test_bad_files_are_refused(self):
        for text in ('not a position\n', '# only a comment\n', '4k3/8/8/8/8/8/8/4K3 w - - hmvc x;\n'):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    match.read_openings(self.write(text))

    def test_the_shipped_openings_are_many_distinct_positions(self):
        fens = match.read_openings(match.DEFAULT_OPENINGS)
        self.assertGreaterEqual(len(fens), 2000)
        self.assertEqual(len({match.repetition_key(f) for f in fens}), len(fens))


# A stand-in UCI engine that breaks a game in one way when asked to move.
FAULTY_ENGINE = '''\
import sys, time
fault = sys.argv[1]
for line in sys.stdin:
    word = line.split()[0] if line.split() else ''
    if word == 'uci':
        print('id name faulty'); print('uciok')
    elif word == 'isready':
        print('readyok')
    elif word == 'go':
        if fault == 'illegal':
            print('bestmove e2e5')
        elif fault == 'crash':
            sys.exit(3)
        elif fault == 'slow':
            time.sleep(1.0)
            print('bestmove a2a3')
    elif word == 'quit':
        break
    sys.stdout.flush()
'''


@unittest.skipUnless(HAVE_REFEREE, 'the referee %s is not installed' % match.STOCKFISH)
class MatchTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='vantrel-match-test-')
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_a_fault_loses_the_game_and_is_counted_for_its_side(self):
        script = os.path.join(self.dir, 'faulty.py')
        with open(script, 'w') as f:
            f.write(FAULTY_ENGINE)
        # Vantrel plays at a node count: only the stand-in's clock runs.
        vantrel = match.EngineSpec([BINARY], 'Vantrel', nodes=200)
        # (fault, clock in seconds, kind counted)
        for fault, tc, kind in (('illegal', (5, 0), 'illegal move'), ('crash', (5, 0), 'crash'),
                                ('slow', (0.5, 0), 'time forfeit')):
            with self.subTest(fault=fault):
                faulty = match.EngineSpec([sys.executable, script, fault], 'Faulty')
                lines = io.StringIO()
                m = match.Match(faulty, vantrel, [match.START_FEN], 2, tc, output=match.Output(False, lines, lines))
                match.run([m], 2)
                self.assertEqual(lines.getvalue().count(kind.upper() + ': '), 2, lines.getvalue())
                # Faulty is white in the first game and moves first; in the
                # second it answers Vantrel's first move.
                self.assertEqual((m.tally.wins, m.tally.draws, m.tally.losses), (0, 0, 2))
                self.assertEqual(m.tally.faults[('A', kind)], 2)
                self.assertEqual(sum(m.tally.faults.values()), 2)
                self.assertEqual(m.tally.pentanomial, [1, 0, 0, 0, 0])

    def test_a_decided_test_ends_the_match_unless_it_plays_on(self):
        script = os.path.join(self.dir, 'faulty.py')
        with open(script, 'w') as f:
            f.write(FAULTY_ENGINE)
        vantrel = match.EngineSpec([BINARY], 'Vantrel', nodes=200)
        faulty = match.EngineSpec([sys.executable, script, 'illegal'], 'Faulty')
        # Bounds this wide take H0 at the second lost pair (LLR -4.6).
        for play_on, games in ((False, 4), (True, 8)):
            with self.subTest(play_on=play_on):
                lines = io.StringIO()
                m = match.Match(faulty, vantrel, [match.START_FEN], 8, (5, 0), test=match.sprt.Sprt(-400, 400),
                                output=match.Output(False, lines, lines), play_on=play_on)
                match.run([m], 1)
                self.assertEqual(m.verdict, 'H0')
                self.assertEqual(m.tally.games, games)
                summary = m.summary()
                self.assertIn('H0 accepted', summary)
                self.assertEqual('H0 accepted at Games 4:' in summary, play_on, summary)

    def test_a_run_stopped_by_a_signal_prints_its_summary(self):
        # SIGINT to a run started as a shell's background job starts it (with
        # SIGINT ignored), and the SIGTERM of kill.
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                run = subprocess.Popen(
                    [sys.executable, os.path.join(ROOT, 'tests', 'bench', 'match.py'), '--a', BINARY, '--b', BINARY,
                     '--nodes', '300', '--games', '400', '--concurrency', '2'],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir,
                    preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
                self.addCleanup(run.kill)
                self.assertIn('Games 2:', run.stderr.readline())  # the first pair is in
                run.send_signal(number)
                out, _ = run.communicate(timeout=60)
                self.assertIn('interrupted', out)
                self.assertRegex(out.strip().splitlines()[-1], r'Games \d+: W-D-L .*time forfeits A 0 B 0')

    def test_two_games_against_itself_write_a_pgn_that_replays(self):
        pgn = os.path.join(self.dir, 'games.pgn')
        openings = os.path.join(self.dir, 'openings.epd')
        with open(openings, 'w') as f:
            # Black to move: the move text starts with "2..." and counts on from there.
            f.write('rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - hmvc 1; fmvn 2;\n')
        result = subprocess.run(
            [sys.executable, os.path.join(ROOT, 'tests', 'bench', 'match.py'), '--a', BINARY, '--b', BINARY,
             '--a-name', 'One', '--b-name', 'Two', '--a-opt', 'Hash=8', '--b-opt', 'Hash=8', '--nodes', '300',
             '--games', '2', '--concurrency', '2', '--openings', openings, '--pgn', pgn, '--sprt'],
            capture_output=True, text=True, timeout=120, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        summary = result.stdout.strip().splitlines()[-1]
        self.assertIn('Games 2: W-D-L', summary)
        self.assertIn('LLR', summary)
        self.assertIn('illegal moves A 0 B 0; crashes A 0 B 0; time forfeits A 0 B 0', summary)
        self.assertIn('Games 2: W-D-L', result.stderr)  # the live line
        with open(pgn) as f:
            text = f.read()
        self.assertEqual(text.count('[FEN "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"]'), 2)
        self.assertEqual(text.count('\n2... '), 2)
        self.assertEqual(text.count('[SetUp "1"]'), 2)
        results = [l for l in text.splitlines() if l.startswith('[Result ')]
        self.assertEqual(len(results), 2)
        if os.path.exists(PGN_EXTRACT):
            # pgn-extract replays every move from the FEN and keeps both games.
            replay = subprocess.run([PGN_EXTRACT, '-s', '-Wuci', pgn], capture_output=True, text=True)
            self.assertEqual(replay.returncode, 0)
            self.assertEqual(replay.stdout.count('[Result '), 2, replay.stderr)
            self.assertNotIn('illegal', replay.stderr.lower())
            self.assertEqual([l for l in replay.stdout.splitlines() if l.startswith('[Result ')], results)


class ReferenceScaleTest(unittest.TestCase):
    def test_stockfish_elo_of_labels_on_todays_scale(self):
        for label, expected in ((1400, 1438), (2000, 1801), (2700, 2179)):
            with self.subTest(label=label):
                self.assertAlmostEqual(strength_match.stockfish_elo(label), expected, delta=1.0)
        # The skill level stays within Stockfish's 0 .. 19.
        self.assertAlmostEqual(strength_match.stockfish_elo(1000), 1346.6, places=6)
        self.assertAlmostEqual(strength_match.stockfish_elo(4000), 1346.6 + 143.4 * 19 ** 0.806, places=6)

    def test_the_scale_chooses_the_reference_rating(self):
        self.assertEqual(strength_match.reference_elo(2000, 'today'), 1801)
        self.assertEqual(strength_match.reference_elo(2000, 'stockfish15'), 2000)


if __name__ == '__main__':
    unittest.main()
