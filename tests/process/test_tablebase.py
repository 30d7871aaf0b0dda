"""Syzygy tablebases from the front end's side: the four settings under UCI,
XBoard and in vantrel.ini, bad folders and files reported while the engine
plays on, tablebase scores and tbhits in the info lines, and the root moves of
a handful of endings checked against Debian's fathom on the same files."""
import os
import re
import shutil
import subprocess
import unittest

from vantrel_process import ROOT, TESTDATA, EngineProcess, make_workdir, run_job

TIMEOUT = 30
TABLES = os.path.join(TESTDATA, 'syzygy')
FATHOM = shutil.which('fathom') or ('/usr/games/fathom' if os.path.exists('/usr/games/fathom') else None)
LOADED = 'info string Syzygy tablebases: 45 tables of up to 4 pieces'
TRYING = 'info string Syzygy tablebases: trying 90 files, in use once tried'
# The end of a load: what its trial of the files left in use.
LOAD_ENDED = re.compile(r'^info string (Syzygy tablebases: \d+ tables of up to \d+ pieces|no Syzygy tablebases in use)$')
SCORE = re.compile(r' score (cp|mate) (-?\d+) ')
# Tablebase wins and losses show as cp scores in this band, below the mates.
TABLEBASE_BAND = range(30872, 31744)


class Engine(EngineProcess):
    def __init__(self, ini=None):
        super().__init__('vantrel-tb-', TIMEOUT, ini=ini)
        self.read_line()

    def start_uci(self):
        self.send('uci')
        lines = self.read_until('uciok')
        return lines + self.sync()

    def sync(self):
        self.send('isready')
        return self.read_until('readyok')[:-1]

    def setoption(self, name, value):
        self.send('setoption name %s value %s' % (name, value))
        return self.sync()

    def wait_for_tables(self):
        """The lines up to the end of the trial of a load's files."""
        lines = []
        while not lines or not LOAD_ENDED.match(lines[-1]):
            lines.append(self.read_line())
        return lines

    def set_tables(self, path):
        """Sets SyzygyPath and waits for the tables to be tried: the lines up to then."""
        lines = self.setoption('SyzygyPath', path)
        if not any(LOAD_ENDED.match(line) for line in lines):
            lines += self.wait_for_tables()
        return lines

    def go(self, fen, words):
        self.send('position fen ' + fen, 'go ' + words)
        lines = self.read_until('bestmove ')
        return lines[:-1], lines[-1].split()[1]

    def fen_after(self, fen, move):
        self.send('position fen %s moves %s' % (fen, move), 'printFEN')
        return self.sync()[-1]


def supported():
    engine = Engine()
    try:
        engine.start_uci()
        lines = engine.set_tables(TABLES)
        return LOADED in lines
    finally:
        engine.quit()
        engine.cleanup()


SUPPORTED = os.path.isdir(TABLES) and supported()
needs_tables = unittest.skipUnless(SUPPORTED, 'a build without libfathom, or no test tables')


class UCISettingsTest(unittest.TestCase):
    def engine(self, ini=None):
        engine = Engine(ini)
        self.addCleanup(engine.cleanup)
        return engine

    def test_options_are_announced_with_their_defaults_and_the_ini_keys_set_them(self):
        engine = self.engine()
        lines = engine.start_uci()
        for option in ('option name SyzygyPath type string default <empty>',
                       'option name SyzygyProbeDepth type spin default 1 min 1 max 100',
                       'option name Syzygy50MoveRule type check default true',
                       'option name SyzygyProbeLimit type spin default 7 min 0 max 7'):
            self.assertIn(option, lines)
        engine.quit()

        engine = self.engine('SyzygyPath=%s\nSyzygyProbeDepth=500\nSyzygy50MoveRule=0\nSyzygyProbeLimit=-3\n' % TABLES)
        lines = engine.start_uci()
        for option in ('option name SyzygyPath type string default ' + TABLES,
                       'option name SyzygyProbeDepth type spin default 100 min 1 max 100',
                       'option name Syzygy50MoveRule type check default false',
                       'option name SyzygyProbeLimit type spin default 0 min 0 max 7'):
            self.assertIn(option, lines)
        if SUPPORTED:
            # The engine answers at once; the tables come into use when tried.
            self.assertIn(TRYING, lines)
            self.assertNotIn(LOADED, lines)
            self.assertEqual([LOADED], engine.wait_for_tables())
        engine.quit()

    @needs_tables
    def test_a_folder_that_is_not_there_is_named_and_the_engine_plays_on(self):
        engine = self.engine()
        engine.start_uci()
        lines = engine.set_tables('/nonexistent/syzygy')
        self.assertIn('info string Syzygy folder /nonexistent/syzygy not found', lines)
        self.assertIn('info string no Syzygy tablebases in use', lines)
        info, move = engine.go('8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'depth 4')
        self.assertEqual('d2d1', move)
        self.assertFalse([l for l in info if ' tbhits ' in l])
        # The same path twice loads once; <empty> unloads.
        self.assertIn(LOADED, engine.set_tables(TABLES))
        self.assertEqual([], engine.setoption('SyzygyPath', TABLES))
        self.assertEqual([], engine.setoption('SyzygyPath', '<empty>'))
        info, _ = engine.go('8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'depth 4')
        self.assertFalse([l for l in info if ' tbhits ' in l])
        engine.quit()

    @needs_tables
    def test_bad_files_are_named_and_the_good_ones_used(self):
        folder = make_workdir(self)
        shutil.copy(os.path.join(TABLES, 'KRvK.rtbw'), folder)
        with open(os.path.join(TABLES, 'KQvK.rtbw'), 'rb') as f:
            data = f.read()
        with open(os.path.join(folder, 'KQvK.rtbw'), 'wb') as f:
            f.write(data[:len(data) // 2])
        with open(os.path.join(folder, 'KQvK.rtbz'), 'wb') as f:
            f.write(b'\0' * 5392)
        engine = self.engine()
        engine.start_uci()
        lines = engine.set_tables(folder)
        self.assertIn('info string Syzygy file %s/KQvK.rtbw left out: truncated' % folder, lines)
        self.assertIn('info string Syzygy file %s/KQvK.rtbz left out: not a Syzygy table' % folder, lines)
        self.assertIn('info string Syzygy tablebases: 1 tables of up to 3 pieces', lines)
        # KRvK after the capture comes from the one good table; KQvK is searched.
        info, move = engine.go('8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'depth 6')
        self.assertEqual('d2d1', move)
        _, move = engine.go('8/8/8/8/8/2K5/3R4/k2q4 b - - 0 1', 'depth 6')
        self.assertNotEqual('d1d2', move)
        engine.quit()

    @needs_tables
    def test_tablebase_scores_show_in_their_band_with_tbhits(self):
        engine = self.engine()
        engine.start_uci()
        engine.set_tables(TABLES)
        info, move = engine.go('8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'depth 6')
        self.assertEqual('d2d1', move)
        last = [l for l in info if ' pv ' in l][-1]
        kind, value = SCORE.search(last).groups()
        self.assertEqual('cp', kind)
        self.assertIn(int(value), TABLEBASE_BAND)
        hits = int(re.search(r' tbhits (\d+) ', last).group(1))
        self.assertGreater(hits, 0)
        # Probed from no depth the search reaches, only the root's probe counts.
        engine.setoption('SyzygyProbeDepth', '100')
        engine.setoption('Clear Hash', '')
        info, _ = engine.go('8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'depth 6')
        last = [l for l in info if ' pv ' in l][-1]
        self.assertIn(' tbhits 1 ', last)
        self.assertNotIn(int(SCORE.search(last).group(2)), TABLEBASE_BAND)
        engine.quit()

    @needs_tables
    def test_the_fifty_move_switch_decides_a_win_the_clock_runs_out_on(self):
        # KQvK won in 11 plies, at the earliest by a1a2 (and four queen moves):
        # with 89 on the clock only these win in time, under the rule the others draw.
        fen = '8/8/8/8/8/2k5/8/K2Q4 w - - 89 1'
        slower = ['d1h1', 'd1d8', 'd1c1', 'd1e1', 'd1f1', 'd1f3']
        engine = self.engine()
        engine.start_uci()
        engine.set_tables(TABLES)
        for move in slower:
            _, best = engine.go(fen, 'depth 1 searchmoves %s a1a2' % move)
            self.assertEqual('a1a2', best, move)
        # Without the rule they all win, and the search chooses among them
        # (each from an empty table, which the searches above have filled).
        engine.setoption('Syzygy50MoveRule', 'false')
        answers = set()
        for move in slower:
            engine.setoption('Clear Hash', '')
            answers.add(engine.go(fen, 'depth 1 searchmoves %s a1a2' % move)[1])
        self.assertNotEqual({'a1a2'}, answers)
        # At 90 nothing wins in time: a move that gives the queen away is no worse, the rule counted...
        engine.setoption('Syzygy50MoveRule', 'true')
        self.assertEqual('d1c2', engine.go('8/8/8/8/8/2k5/8/K2Q4 w - - 90 1', 'depth 1 searchmoves d1c2')[1])
        # ...and without it the win is kept.
        engine.setoption('Syzygy50MoveRule', 'false')
        self.assertEqual('a1b1', engine.go('8/8/8/8/8/2k5/8/K2Q4 w - - 90 1', 'depth 1 searchmoves d1c2 a1b1')[1])
        engine.quit()


@needs_tables
class OfflineJobTest(unittest.TestCase):
    def test_the_benchmark_reads_the_tables_of_the_settings_file(self):
        endings = os.path.join(ROOT, 'tests', 'bench', 'tablebase_endings.epd')
        workdir = make_workdir(self)
        _, out, err = run_job(['-benchmark', '16', '1', 'depth', '6', endings], workdir,
                              ini='SyzygyPath=/nonexistent/syzygy:%s\n' % TABLES)
        self.assertIn('Syzygy folder /nonexistent/syzygy not found', err)
        self.assertIn('Syzygy tablebases : 45 tables of up to 4 pieces', out)
        self.assertGreater(int(re.search(r'^Tablebase hits : (\d+)$', out, re.M).group(1)), 0)
        # Without a path nothing is read, and nothing about tables is printed.
        _, out, err = run_job(['-benchmark', '16', '1', 'depth', '6', endings], workdir, ini='Hash=16\n')
        self.assertNotIn('Syzygy', out + err)
        self.assertNotIn('Tablebase hits', out)


@needs_tables
class XBoardSettingsTest(unittest.TestCase):
    def test_egtpath_and_the_options(self):
        engine = Engine()
        self.addCleanup(engine.cleanup)
        engine.send('xboard', 'protover 2')
        features = engine.read_until('feature done=1')
        for feature in ('feature egt="syzygy"', 'feature option="SyzygyProbeDepth -spin 1 1 100"',
                        'feature option="Syzygy50MoveRule -check 1"', 'feature option="SyzygyProbeLimit -spin 7 0 7"'):
            self.assertIn(feature, features)
        engine.send('egtpath syzygy /nonexistent/syzygy', 'ping 1')
        lines = engine.read_until('pong 1')
        self.assertIn('telluser Syzygy folder /nonexistent/syzygy not found', lines)
        engine.send('egtpath nalimov ' + TABLES, 'ping 2')
        self.assertEqual(['pong 2'], engine.read_until('pong 2'))
        engine.send('egtpath syzygy ' + TABLES, 'ping 3')
        self.assertIn('telluser Syzygy tablebases: trying 90 files, in use once tried', engine.read_until('pong 3'))
        engine.read_until('telluser Syzygy tablebases: 45 tables of up to 4 pieces')
        # Sent again before the next game, the same path keeps its tables quietly.
        engine.send('new', 'egtpath syzygy ' + TABLES, 'ping 4')
        self.assertEqual(['pong 4'], engine.read_until('pong 4'))
        engine.send('option SyzygyProbeLimit=0', 'post', 'setboard 8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'sd 6', 'go')
        lines = engine.read_until('move ')
        self.assertEqual('move d2d1', lines[-1])
        thinking = [l for l in lines if re.match(r'^\d+ -?\d+ ', l)]
        self.assertNotIn(int(thinking[-1].split()[1]), TABLEBASE_BAND)
        engine.send('option SyzygyProbeLimit=7', 'new', 'force', 'setboard 8/8/8/8/8/2k5/3r4/K2Q4 b - - 0 1', 'sd 6',
                    'go')
        lines = engine.read_until('move ')
        thinking = [l for l in lines if re.match(r'^\d+ -?\d+ ', l)]
        self.assertIn(int(thinking[-1].split()[1]), TABLEBASE_BAND)
        engine.quit()


STOCKFISH = shutil.which('stockfish') or ('/usr/games/stockfish' if os.path.exists('/usr/games/stockfish') else None)


def fathom_result(fen):
    """fathom's result for the side to move (Win, CursedWin, Draw, BlessedLoss
    or Loss), None for bare kings and for a position without a move."""
    out = subprocess.run([FATHOM, '--path=' + TABLES, fen], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=TIMEOUT).stdout.decode()
    found = re.search(r'\[WDL "(\w+)"\]', out)
    moves = re.findall(r'\[(?:Winning|Drawing|Losing)Moves "([^"]*)"\]', out)
    return found.group(1) if found and any(moves) else None


def mated(fen):
    """Stockfish's word on a position without a move: mate (True) or stalemate."""
    out = subprocess.run([STOCKFISH], input='position fen %s\nd\nquit\n' % fen, stdout=subprocess.PIPE,
                         text=True, timeout=TIMEOUT).stdout
    return bool(re.search(r'^Checkers: *\S', out, re.M))


# Ranks of a result for the side to move under the fifty-move rule.
RANK = {'Win': 2, 'CursedWin': 1, 'Draw': 1, 'BlessedLoss': 1, 'Loss': 0}


@needs_tables
@unittest.skipUnless(FATHOM and STOCKFISH, 'fathom and stockfish (Debian packages) referee this test')
class RootMoveTest(unittest.TestCase):
    """A search of one ply keeps fathom's result in endings where, without the
    tables, its move loses it (found by tests/bench/tablebase_check.py)."""

    POSITIONS = [
        '8/8/1k2b3/8/7R/3K4/8/8 w - - 0 1',      # KRvKB won: h4a4 draws
        '8/6P1/7k/2R5/8/8/8/3K4 w - - 0 1',      # won: g8q stalemates
        '8/8/8/8/8/6q1/8/1k5K b - - 0 1',        # KQvK won: b1c1 stalemates
        '4K3/6p1/1k6/8/8/8/2P5/8 w - - 0 1',     # KPvKP drawn: e8f7 loses
        '2N2k2/8/K7/8/8/8/6r1/8 w - - 0 1',      # KNvKR drawn: c8d6 loses the knight
        '8/8/7k/5P2/B7/8/8/4K3 w - - 0 1',       # KBPvK won: f5f6 draws
        '8/8/2R5/4K3/8/4n3/k7/8 w - - 0 1',      # KRvKN won: c6c1 draws
    ]

    def test_the_move_of_a_one_ply_search_keeps_the_tables_result(self):
        engine = Engine()
        self.addCleanup(engine.cleanup)
        engine.start_uci()
        engine.set_tables(TABLES)
        for fen in self.POSITIONS:
            before = fathom_result(fen)
            self.assertIsNotNone(before, fen)
            _, move = engine.go(fen, 'depth 1')
            after_fen = engine.fen_after(fen, move)
            after = fathom_result(after_fen)
            if after is not None:
                kept = 2 - RANK[after]
            elif len(re.findall('[a-zA-Z]', after_fen.split()[0])) == 2:
                kept = 1  # bare kings
            else:
                kept = 2 if mated(after_fen) else 1
            self.assertEqual(RANK[before], kept, '%s: %s (%s after it)' % (fen, move, after))
        engine.quit()


if __name__ == '__main__':
    unittest.main()
