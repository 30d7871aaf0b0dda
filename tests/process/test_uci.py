"""The engine under a UCI front end: identification and options, positions,
searches and their info lines, stop / ponderhit / quit in both input modes,
commands that arrive during a search, every option, and bad input."""
import os
import re
import struct
import time
import unittest

from vantrel_process import CLOCK_SCALE, KIWIPETE, MODES, TESTDATA, EngineProcess, build_word

TIMEOUT = 30
START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
START_MOVES = {f + '2' + f + r for f in 'abcdefgh' for r in '34'} | {'b1a3', 'b1c3', 'g1f3', 'g1h3'}
BLACK_START_MOVES = {f + '7' + f + r for f in 'abcdefgh' for r in '65'} | {'b8a6', 'b8c6', 'g8f6', 'g8h6'}

MOVE = r'[a-h][1-8][a-h][1-8][nbrq]?'
PV_LINE = re.compile(r'^info (?:multipv (\d+) )?depth (\d+) seldepth (\d+) score (cp|mate) (-?\d+) '
                     r'(upperbound |lowerbound )?time (\d+) nodes (\d+) nps (\d+) pv (%s(?: %s)*)$' % (MOVE, MOVE))


class UCIEngine(EngineProcess):
    """vantrel in its own working directory, talked to as a GUI does."""

    def __init__(self, ini=None, files=None):
        super().__init__('vantrel-uci-', TIMEOUT, ini=ini, files=files)
        self.banner = self.read_line()

    def sync(self, timeout=TIMEOUT):
        """Sends isready; returns the lines that came before readyok."""
        self.send('isready')
        return self.read_until('readyok', timeout)[:-1]

    def start_uci(self, options=()):
        self.send('uci')
        lines = self.read_until('uciok')
        for name, value in options:
            self.send('setoption name %s value %s' % (name, value))
        self.sync()
        return lines

    def bestmove(self, timeout=TIMEOUT):
        """(lines before the best-move line, its words)."""
        lines = self.read_until('bestmove ', timeout)
        return lines[:-1], lines[-1].split()

    def fen(self):
        self.send('printFEN')
        return self.sync()[-1]


def position_command(start_fen, moves):
    head = 'position startpos' if start_fen is None else 'position fen ' + start_fen
    return head + (' moves ' + ' '.join(moves) if moves else '')


def move_is_legal(engine, start_fen, moves):
    """Plays the moves on a (referee) engine: true when none of them is refused."""
    engine.send(position_command(start_fen, moves), 'printFEN')
    lines = engine.sync()
    return not any(line.startswith('info string Illegal move') for line in lines), lines[-1]


def pv_lines(lines):
    return [PV_LINE.match(line) for line in lines if line.startswith('info') and ' pv ' in line]


class UCITestCase(unittest.TestCase):
    def engine(self, ini=None, files=None, options=(), start=True):
        engine = UCIEngine(ini, files)
        self.addCleanup(engine.cleanup)
        if start:
            engine.start_uci(options)
        return engine

    def assertLegalBestMove(self, engine, start_fen, moves, words):
        self.assertEqual(words[0], 'bestmove')
        legal, _ = move_is_legal(engine, start_fen, list(moves) + [words[1]])
        self.assertTrue(legal, '%s is not legal after %s' % (words[1], moves))


class IdentificationTest(UCITestCase):
    def expected_lines(self, hash_mb, book, book_file, personality, personality_file, null_move, lmr, threads,
                       strength, elo, draw):
        def check(value):
            return 'true' if value else 'false'
        return [
            'id name Vantrel 2.0 ' + build_word(),
            'id author Kestrivan',
            'option name Hash type spin default %d min 1 max 16384' % hash_mb,
            'option name Ponder type check default false',
            'option name OwnBook type check default ' + check(book),
            'option name Book File type string default ' + book_file,
            'option name Clear Hash type button',
            'option name UsePersonality type check default ' + check(personality),
            'option name PersonalityFile type string default ' + personality_file,
            'option name UCI_Chess960 type check default false',
            'option name MultiPV type spin default 1 min 1 max 32',
            'option name NullMovePruning type check default ' + check(null_move),
            'option name LateMoveReduction type check default ' + check(lmr),
            'option name Threads type spin default %d min 1 max 64' % threads,
            'option name UCI_LimitStrength type check default ' + check(strength),
            'option name UCI_Elo type spin default %d min 1000 max 2700' % elo,
            'option name DrawScore type spin default %d min -100 max 100' % draw,
            'option name SyzygyPath type string default <empty>',
            'option name SyzygyProbeDepth type spin default 1 min 1 max 100',
            'option name Syzygy50MoveRule type check default true',
            'option name SyzygyProbeLimit type spin default 7 min 0 max 7',
            'uciok',
        ]

    def test_uci_sends_identification_and_options_with_the_configured_defaults(self):
        configured = ('Hash=64\nBook=1\nBookFile=missing-book.bin\nUsePersonality=1\nPersonalityFile=calm.ini\n'
                      'UseNullMovePruning=0\nUseLMR=0\nMaxThreads=2\nUseStrength=1\nStrengthELO=2100\n'
                      'DrawScore=-20\nLogLevel=127\n')
        cases = [
            ('no configuration file', None,
             self.expected_lines(32, 0, 'vantrelbook-20.bin', 0, '', 1, 1, 1, 0, 2700, 0)),
            ('configuration file', configured,
             self.expected_lines(64, 1, 'missing-book.bin', 1, 'calm.ini', 0, 0, 2, 1, 2100, -20)),
        ]
        for name, ini, expected in cases:
            with self.subTest(case=name):
                engine = self.engine(ini, files={'calm.ini': 'QueenValue=1000\n'}, start=False)
                self.assertEqual(engine.banner, 'Vantrel 2.0 (%s) by Kestrivan' % build_word())
                engine.send('uci')
                self.assertEqual(engine.read_until('uciok'), expected)
                self.assertEqual(engine.sync(), [])
                if ini:
                    # The failed book open turns the book off: a repeated "uci" shows it.
                    engine.send('uci')
                    again = engine.read_until('uciok')
                    self.assertEqual(again[4], 'option name OwnBook type check default false')
                    self.assertEqual(engine.quit(), 1)
                    log = engine.file('logfile.txt')
                    for text in ('Init main hash table : 64 Mb', 'Using 2 threads', 'load personality calm.ini',
                                 'book file not found : missing-book.bin'):
                        self.assertIn(text, log)
                    # A personality in use keeps the full strength.
                    self.assertNotIn('using reduced strength', log)

    def test_configured_strength_applies_without_a_personality(self):
        engine = self.engine('UseStrength=1\nStrengthELO=2100\nLogLevel=127\n')
        self.assertEqual(engine.quit(), 1)
        self.assertIn('using reduced strength : 2100 ELO', engine.file('logfile.txt'))


class PositionTest(UCITestCase):
    def test_position_lines(self):
        after_e4_e5 = 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2'
        after_e4 = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1'
        promoted = '1Q2k3/8/8/8/8/8/8/4K3 b - - 0 1'
        kiwi_castled = 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R4RK1 b kq - 1 1'
        cases = [
            # (line, FEN afterwards, info lines)
            ('position startpos moves e2e4 e7e5', after_e4_e5, []),
            ('position startpos', START_FEN, []),
            ('position startpos moves', START_FEN, []),
            ('position startpos moves e2e4 e7e5 g1g3 b8c6', after_e4_e5, ['info string Illegal move: g1g3']),
            ('position startpos moves e2e4 e2e4', after_e4, ['info string Illegal move: e2e4']),
            ('position fen %s moves e1g1' % KIWIPETE, kiwi_castled, []),
            ('position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8q', promoted, []),
            ('position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8x', '4k3/1P6/8/8/8/8/8/4K3 w - - 0 1',
             ['info string Illegal move: b7b8x']),
            ('position fen ' + after_e4, after_e4, []),
        ]
        engine = self.engine()
        for line, fen, info in cases:
            with self.subTest(line=line):
                engine.send('position startpos moves d2d4', line, 'printFEN')
                lines = engine.sync()
                self.assertEqual(lines[:-1], info)
                self.assertEqual(lines[-1], fen)

    def test_refused_position_lines_leave_the_position_unchanged(self):
        after_d4 = 'rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1'
        long_fen = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1' + ' ' * 220
        cases = [
            ('position fen 8/8/8/8/8/8/8/8 w - - 0 1', ['info string Invalid FEN string, position unchanged']),
            ('position fen 4k3/8/8/8/8/8/8/8 w - - 0 1 moves e2e4',
             ['info string Invalid FEN string, position unchanged']),
            ('position fen %s moves e2e4' % long_fen,
             ['info string FEN string longer than 255 characters refused, position unchanged']),
            ('position fen %s' % long_fen,
             ['info string FEN string longer than 255 characters refused, position unchanged']),
            ('position somewhere', ['info string position needs startpos or fen, position unchanged']),
            ('position fen', ['info string position needs startpos or fen, position unchanged']),
            ('position', []),
        ]
        engine = self.engine()
        for line, info in cases:
            with self.subTest(line=line):
                engine.send('position startpos moves d2d4', line, 'printFEN')
                lines = engine.sync()
                self.assertEqual(lines, info + [after_d4])

    def test_startpos_with_words_it_cannot_read_sets_what_it_can_and_names_the_rest(self):
        after_e4 = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1'
        cases = [
            ('position startpos junk', START_FEN, ["info string position: 'junk' not read, start position set"]),
            ('position startpos nomoves e2e4', START_FEN,
             ["info string position: 'nomoves e2e4' not read, start position set"]),
            ('position startposition', START_FEN, ["info string position: 'ition' not read, start position set"]),
            ('position startpos junk  moves e2e4', after_e4,
             ["info string position: 'junk' not read, start position set"]),
            ('position startpos ' + 'x' * 500, START_FEN,
             ["info string position: '%s' not read, start position set" % ('x' * 80)]),
            ('position startpos moves e2e4', after_e4, []),
            ('position startpos  ', START_FEN, []),
        ]
        engine = self.engine()
        for line, fen, info in cases:
            with self.subTest(line=line):
                engine.send('position startpos moves d2d4', line, 'printFEN')
                self.assertEqual(engine.sync(), info + [fen])

    def test_fen_of_255_characters_is_still_read(self):
        engine = self.engine()
        # With the blank before "moves" the FEN text fills 255 characters.
        fen = START_FEN + ' ' * (254 - len(START_FEN))
        engine.send('position startpos moves e2e4', 'position fen %s moves d2d4' % fen, 'printFEN')
        self.assertEqual(engine.sync(), ['rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1'])


class ConsoleCommandTest(UCITestCase):
    def test_perft_perftd_and_divide(self):
        engine = self.engine()
        engine.send('position fen ' + KIWIPETE, 'perft 3')
        lines = engine.sync()
        self.assertEqual(lines[:2], ['Depth 3', 'Nodes = 97862'])
        engine.send('perftd 2')
        lines = engine.sync()
        self.assertEqual(lines[:2], ['Depth 2', 'Nodes = 2039'])
        self.assertIn('Nodes castle = 91', lines)
        engine.send('position startpos', 'divide 2')
        lines = engine.sync()
        self.assertIn('     total : 400', lines)
        self.assertEqual(len([line for line in lines if line.endswith(' : 20')]), 20)
        # Without a blank there is no depth: nothing runs.
        engine.send('perft', 'divide', 'perft 0')
        self.assertEqual(engine.sync(), ['Depth must be at least 1'])

    def test_print_commands_and_eval(self):
        engine = self.engine()
        engine.send('position startpos moves g1f3 g8f6 b1c3 b8c6', 'printHashKey')
        first = engine.sync()
        engine.send('position startpos moves b1c3 b8c6 g1f3 g8f6', 'printHashKey')
        second = engine.sync()
        self.assertRegex(first[0], r'^[0-9a-f]{16}$')
        self.assertEqual(first, second)  # the same position by another move order
        engine.send('position startpos', 'printHashKey')
        self.assertNotEqual(engine.sync(), first)

        engine.send('printBoard')
        board = engine.sync()
        self.assertEqual(len(board), 18)
        self.assertEqual(board[1], '| r | n | b | q | k | b | n | r |')
        self.assertEqual(board[-1], 'White to play')

        engine.send('position fen 4k3/8/8/8/8/8/8/3QK3 w - - 0 1', 'eval', 'evaluation please')
        values = engine.sync()
        self.assertEqual(len(values), 2)
        for value in values:
            self.assertRegex(value, r'^eval = \d+\.\d\d$')
            self.assertGreater(float(value.split()[-1]), 5)


class SearchTest(UCITestCase):
    def test_go_depth_reports_every_iteration_then_one_bestmove(self):
        engine = self.engine()
        engine.send('position startpos', 'go depth 5')
        lines, words = engine.bestmove()
        self.assertEqual(len(words), 2)
        self.assertIn(words[1], START_MOVES)
        infos = pv_lines(lines)
        self.assertTrue(all(infos), lines)
        self.assertEqual([int(m.group(2)) for m in infos], [1, 2, 3, 4, 5])
        self.assertEqual(infos[-1].group(10).split()[0], words[1])
        for m in infos:
            nodes, time_ms, nps = int(m.group(8)), int(m.group(7)), int(m.group(9))
            if time_ms >= 20:
                self.assertAlmostEqual(nps, nodes * 1000 / time_ms, delta=nps * 0.1 + 1000)
        self.assertEqual(engine.quiet_for(0.3), [])

    def test_go_nodes_stops_at_the_count(self):
        # Small counts, where no pruned move is counted past the cap: no line
        # reports more nodes than asked for, two nodes end the first iteration
        # exactly there, and one node leaves it unfinished.
        engine = self.engine()
        for count in (1, 2, 3):
            with self.subTest(count=count):
                engine.send('setoption name Clear Hash', 'position startpos', 'go nodes %d' % count)
                lines, words = engine.bestmove()
                self.assertIn(words[1], START_MOVES)
                reported = [int(m.group(8)) for m in pv_lines(lines)]
                self.assertTrue(all(nodes <= count for nodes in reported), (count, reported))
                if count == 1:
                    self.assertEqual(reported, [])
                if count == 2:
                    self.assertEqual(reported, [2])

    def test_go_nodes_stops_at_exactly_the_count(self):
        # Counts whose search stops inside an iteration, after its first root
        # move: that iteration's line reports every node searched. Moves the
        # move loop drops count as nodes too, and the count stops at the cap
        # for them as for the others (before, these searches reported 419,
        # 1422, 2913 and 1270 nodes).
        sicilian = 'fen rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/2N5/PP2PPPP/R1B1KBNR w KQkq - 0 1'
        engine = self.engine()
        for position, count in (('startpos', 400), ('startpos', 1400), ('startpos', 3500), (sicilian, 1250)):
            with self.subTest(position=position, count=count):
                engine.send('ucinewgame', 'position ' + position, 'go nodes %d' % count)
                lines, _ = engine.bestmove()
                reported = [int(m.group(8)) for m in pv_lines(lines)]
                self.assertTrue(reported, lines)
                self.assertEqual(count, reported[-1], reported)
                self.assertTrue(all(nodes <= count for nodes in reported), reported)

    def test_long_search_reports_depth_and_current_move(self):
        # After two seconds of search each iteration and each root move are announced.
        engine = self.engine()
        engine.send('position fen ' + KIWIPETE, 'go infinite')
        lines = engine.read_until('info currmove ', timeout=20)
        self.assertRegex(lines[-1], r'^info currmove %s currmovenumber ([1-9]|[1-3]\d|4[0-8])$' % MOVE)
        self.assertTrue([l for l in lines if re.match(r'^info depth \d+$', l)], lines[-5:])
        engine.send('stop')
        _, words = engine.bestmove()
        self.assertLegalBestMove(engine, KIWIPETE, [], words)

    def test_go_parameters_each_start_a_search_that_answers_a_legal_move(self):
        cases = [
            'go depth 3',
            'go wtime 1000',
            'go wtime 3000 btime 3000 winc 20 binc 20',
            'go btime 2000 wtime 2000 movestogo 5',
            'go movetime 150',
            'go nodes 20000',
            'go depth 2 searchmoves e2e4 d2d4',
            'go depth',          # a keyword without its value ends the line
            'go movetime',
            'go depth x',        # atoi gives 0: one ply
            'go',
            'go  wtime  800   btime 800 ',
        ]
        engine = self.engine()
        for line in cases:
            with self.subTest(line=line):
                engine.send('position startpos moves e2e4', 'go depth 2')
                engine.bestmove()
                engine.send('position startpos moves e2e4', line)
                _, words = engine.bestmove(timeout=20)
                self.assertLegalBestMove(engine, None, ['e2e4'], words)

    def test_position_without_legal_moves_answers_0000(self):
        engine = self.engine(options=[('Ponder', 'true')])
        for fen in ('7k/6Q1/6K1/8/8/8/8/8 b - - 0 1', 'k7/8/1Q6/8/8/8/8/7K b - - 0 1'):
            with self.subTest(fen=fen):
                engine.send('position fen ' + fen, 'go wtime 1000 btime 1000')
                lines, words = engine.bestmove()
                self.assertEqual(words, ['bestmove', '0000'])
                self.assertEqual(lines, [])

    def test_go_without_a_position_searches_the_start_position(self):
        engine = self.engine()
        engine.send('go depth 3')
        _, words = engine.bestmove()
        self.assertIn(words[1], START_MOVES)

    def test_mate_scores(self):
        with open(os.path.join(TESTDATA, 'mates.epd')) as f:
            mates = [line.split(' bm ')[0] for line in f if '"mate2-' in line][:2]
        engine = self.engine()
        for fen in mates:
            with self.subTest(fen=fen):
                engine.send('position fen ' + fen, 'go depth 6')
                lines, words = engine.bestmove()
                last = pv_lines(lines)[-1]
                self.assertEqual((last.group(4), last.group(5)), ('mate', '2'))
                # The defender, after the mating line's first move, is mated in one... or sooner.
                engine.send('position fen %s moves %s' % (fen, words[1]), 'go depth 6')
                lines, _ = engine.bestmove()
                last = pv_lines(lines)[-1]
                self.assertEqual((last.group(4), last.group(5)), ('mate', '-1'))

    def test_multipv_lines_per_iteration(self):
        cases = [('3', 3), ('50', 32), ('0', 1), ('-4', 1), ('32', 32)]
        engine = self.engine()
        for value, count in cases:
            with self.subTest(value=value):
                engine.send('setoption name MultiPV value ' + value, 'position fen ' + KIWIPETE, 'go depth 2')
                lines, words = engine.bestmove()
                infos = pv_lines(lines)
                self.assertTrue(all(infos), lines)
                for depth in (1, 2):
                    at_depth = [m for m in infos if m.group(2) == str(depth)]
                    if count == 1:
                        self.assertEqual([m.group(1) for m in at_depth], [None])
                    else:
                        self.assertEqual([int(m.group(1)) for m in at_depth], list(range(1, count + 1)))
                        # Each line has its own first move.
                        self.assertEqual(len({m.group(10).split()[0] for m in at_depth}), count)
                self.assertEqual(infos[-1].group(10).split()[0] if count == 1 else
                                 [m for m in infos if m.group(1) == '1'][-1].group(10).split()[0], words[1])


class InputModeTest(UCITestCase):
    """"stop", "ponderhit", "quit" and "isready" reach a running search with the
    input thread (at once) and without it (at the search's next input poll)."""

    def test_stop_ends_an_infinite_search(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('position startpos moves e2e4', 'go infinite')
                self.assertEqual([l for l in engine.quiet_for(0.6) if l.startswith('bestmove')], [])
                # isready is answered while the search goes on.
                engine.send('isready')
                early = engine.read_until('readyok', timeout=10)
                self.assertFalse([l for l in early if l.startswith('bestmove')])
                sent = time.time()
                engine.send('stop')
                _, words = engine.bestmove(timeout=10)
                self.assertLess(time.time() - sent, 5)
                self.assertLegalBestMove(engine, None, ['e2e4'], words)
                self.assertEqual(engine.quit(), 1)

    def test_ponderhit_turns_a_ponder_search_into_a_timed_search(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                engine.send('position startpos moves e2e4 e7e5', 'go ponder wtime 20000 btime 20000')
                self.assertFalse([l for l in engine.quiet_for(0.8) if l.startswith('bestmove')])
                engine.send('ponderhit')
                # 20000 ms, first search: 20000 * 25 * 2 us = 1 s, counted from the start of pondering.
                _, words = engine.bestmove(timeout=15)
                self.assertEqual(len(words), 4)
                self.assertEqual(words[2], 'ponder')
                self.assertLegalBestMove(engine, None, ['e2e4', 'e7e5'], words)
                legal, _ = move_is_legal(engine, None, ['e2e4', 'e7e5', words[1], words[3]])
                self.assertTrue(legal)
                self.assertEqual(engine.quit(), 1)

    def test_a_ponder_search_on_a_real_clock_keeps_deepening_until_stop(self):
        # The clock would give this search about 100 ms; pondering ignores the
        # clock, so new depths keep coming long after that. One iteration may
        # take seconds where many threads share a small machine: the late depth
        # is waited for, not timed.
        clock = int(2000 * CLOCK_SCALE)
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                engine.send('position startpos moves e2e4', 'go ponder wtime %d btime %d' % (clock, clock))
                early = engine.quiet_for(0.6 * CLOCK_SCALE)
                late = engine.read_until('info depth', timeout=60 * CLOCK_SCALE)
                self.assertFalse([line for line in early + late if line.startswith('bestmove')])
                engine.send('stop')
                lines, words = engine.bestmove(timeout=10 * CLOCK_SCALE)
                self.assertEqual(words[2], 'ponder')
                self.assertLegalBestMove(engine, None, ['e2e4'], words)
                self.assertEqual(engine.quit(), 1)

    def test_stop_ends_a_ponder_search_with_its_ponder_move(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                engine.send('position startpos moves d2d4', 'go ponder wtime 60000 btime 60000')
                self.assertFalse([l for l in engine.quiet_for(0.5) if l.startswith('bestmove')])
                engine.send('stop')
                _, words = engine.bestmove(timeout=10)
                self.assertEqual(words[2], 'ponder')
                self.assertLegalBestMove(engine, None, ['d2d4'], words)
                self.assertEqual(engine.quit(), 1)

    def test_stop_and_ponderhit_right_after_go_are_not_lost(self):
        # Sent in one write, the command can arrive before the search has started.
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                for follow in ('stop', 'ponderhit') * 10:
                    go = 'go infinite' if follow == 'stop' else 'go ponder wtime 1000 btime 1000'
                    engine.send('position startpos moves e2e4', go, follow)
                    _, words = engine.bestmove(timeout=10 * CLOCK_SCALE)
                    self.assertLegalBestMove(engine, None, ['e2e4'], words)

    def test_quit_during_a_search_ends_the_program(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini + 'LogLevel=127\n')
                engine.send('position startpos', 'go infinite')
                engine.quiet_for(0.5)
                sent = time.time()
                self.assertEqual(engine.quit(timeout=10), 1)
                self.assertLess(time.time() - sent, 5)
                log = engine.file('logfile.txt')
                self.assertIn('<< quit', log)
                self.assertIn('INFO       End.', log)


class HeldAnswerTest(UCITestCase):
    """A ponder or infinite search never answers before "ponderhit" or "stop",
    even when it finishes by itself."""

    def test_finished_ponder_search_answers_on_ponderhit_or_stop(self):
        for release in ('ponderhit', 'stop'):
            with self.subTest(release=release):
                engine = self.engine(options=[('Ponder', 'true')])
                engine.send('position startpos moves e2e4', 'go ponder depth 3')
                waited = engine.quiet_for(0.8)
                self.assertTrue(pv_lines(waited), 'the ponder search runs')
                self.assertFalse([l for l in waited if l.startswith('bestmove')])
                engine.send(release)
                _, words = engine.bestmove(timeout=5)
                self.assertEqual(words[2], 'ponder')
                self.assertLegalBestMove(engine, None, ['e2e4'], words)
                self.assertEqual(engine.quiet_for(0.3), [])

    def test_infinite_search_holds_its_move_until_stop(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                # Mate in one: the first iteration proves it, and the search ends by itself.
                engine.send('position fen 7k/5Q2/6K1/8/8/8/8/8 w - - 0 1', 'go infinite')
                waited = engine.read_until('info depth 1 ') + engine.quiet_for(0.5)
                self.assertFalse([l for l in waited if l.startswith('bestmove')])
                engine.send('stop')
                _, words = engine.bestmove(timeout=5)
                self.assertEqual(words, ['bestmove', 'f7g7'])

    def test_ponderhit_on_a_finished_infinite_ponder_search_still_waits_for_stop(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                engine.send('position fen 7k/5Q2/6K1/8/8/8/8/8 w - - 0 1', 'go ponder infinite')
                engine.read_until('info depth 1 ')
                # The search has ended by itself; "ponderhit" leaves it an infinite one.
                engine.send('ponderhit')
                self.assertFalse([l for l in engine.quiet_for(0.5) if l.startswith('bestmove')])
                engine.send('stop')
                _, words = engine.bestmove(timeout=5)
                self.assertEqual(words[:2], ['bestmove', 'f7g7'])
                self.assertEqual(engine.quiet_for(0.3), [])

    def test_go_after_a_finished_infinite_search_first_gets_the_held_answer(self):
        # A front end that skips the "stop" still gets one answer for each "go".
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('position fen 7k/5Q2/6K1/8/8/8/8/8 w - - 0 1', 'go infinite')
                engine.read_until('info depth 1 ')
                engine.send('go depth 2')
                _, first = engine.bestmove(timeout=5)
                _, second = engine.bestmove(timeout=5)
                self.assertEqual(first, ['bestmove', 'f7g7'])
                self.assertEqual(second, ['bestmove', 'f7g7'])
                self.assertEqual(engine.quiet_for(0.3), [])

    def test_stray_stop_and_ponderhit_send_nothing(self):
        engine = self.engine(options=[('Ponder', 'true')])
        engine.send('stop', 'ponderhit', 'position startpos', 'go depth 2')
        engine.bestmove()
        engine.send('stop', 'ponderhit')
        self.assertEqual(engine.sync(), [])


class CommandsDuringSearchTest(UCITestCase):
    def test_position_and_go_during_a_search_end_it_first(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('position startpos moves e2e4', 'go infinite')
                engine.quiet_for(0.3)
                engine.send('position startpos moves d2d4', 'go depth 3')
                _, first = engine.bestmove(timeout=10)
                _, second = engine.bestmove(timeout=10)
                self.assertEqual(engine.quiet_for(0.3), [])
                self.assertLegalBestMove(engine, None, ['e2e4'], first)
                self.assertLegalBestMove(engine, None, ['d2d4'], second)

    def test_uci_during_a_search_answers_the_search_first(self):
        engine = self.engine()
        engine.send('position startpos', 'go infinite')
        engine.quiet_for(0.3)
        engine.send('uci')
        lines = engine.read_until('uciok')
        answers = [i for i, line in enumerate(lines) if line.startswith('bestmove ')]
        ids = [i for i, line in enumerate(lines) if line.startswith('id name ')]
        self.assertEqual(len(answers), 1)
        self.assertLess(answers[0], ids[0])
        self.assertEqual(len(lines) - ids[0], 22)
        engine.send('go depth 2')
        self.assertIn(engine.bestmove()[1][1], START_MOVES)

    def test_ucinewgame_during_a_search_answers_it_once_then_starts_the_game(self):
        for mode, ini in MODES.items():
            for go in ('go wtime 100000 btime 100000', 'go infinite', 'go ponder wtime 100000 btime 100000'):
                with self.subTest(mode=mode, go=go):
                    engine = self.engine(ini)
                    engine.send('setoption name Ponder value true', 'position startpos moves e2e4', go)
                    engine.quiet_for(0.3)
                    engine.send('ucinewgame')
                    lines = engine.sync(timeout=10) + engine.quiet_for(0.5)
                    answers = [l.split() for l in lines if l.startswith('bestmove')]
                    self.assertEqual(1, len(answers), lines)
                    # The answer belongs to the search's position, not to the new game.
                    self.assertIn(answers[0][1], BLACK_START_MOVES)
                    self.assertEqual(engine.fen(), START_FEN)
                    engine.send('go depth 2')
                    _, words = engine.bestmove()
                    self.assertIn(words[1], START_MOVES)

    def test_options_and_console_commands_during_a_search(self):
        engine = self.engine('LogLevel=127\nHash=8\n')
        engine.send('position startpos', 'go infinite')
        engine.quiet_for(0.3)
        engine.send('setoption name Hash value 16', 'setoption name Threads value 2',
                    'setoption name OwnBook value true', 'perft 3', 'eval')
        during = engine.sync()
        self.assertIn('info string perft refused while searching', during)
        self.assertIn('info string eval refused while searching', during)
        self.assertNotIn('info string book file not found', during)
        engine.send('stop')
        # The book option waited for the end of the search, and took effect before its answer.
        self.assertEqual(engine.read_until('bestmove ')[-2:][0], 'info string book file not found')
        self.assertEqual(engine.sync(), [])
        self.assertEqual(engine.quit(), 1)
        log = engine.file('logfile.txt')
        for text in ('hash size change to 16 Mb deferred', 'thread count change to 2 deferred',
                     "'setoption name OwnBook value true' deferred", 'Init main hash table : 16 Mb'):
            self.assertIn(text, log)


class SearchEndTest(UCITestCase):
    """What the command thread does while a search ends or is about to start:
    make test-tsan runs these under ThreadSanitizer."""

    def test_console_command_right_after_ucinewgame_shows_the_new_game(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                for _ in range(4):
                    engine.send('position startpos moves e2e4 e7e5', 'go infinite')
                    engine.quiet_for(0.2)
                    # The search answers, then the console command shows the new game.
                    engine.send('ucinewgame', 'printFEN')
                    lines = engine.sync(timeout=10)
                    self.assertEqual(lines[-1:], [START_FEN])
                    self.assertEqual(1, len([l for l in lines if l.startswith('bestmove')]), lines)

    def test_settings_given_during_a_search_apply_from_the_next_one(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                engine.send('position startpos', 'go infinite')
                engine.quiet_for(0.2)
                engine.send('setoption name MultiPV value 3', 'setoption name UCI_Chess960 value true',
                            'setoption name DrawScore value 20', 'setoption name Ponder value true',
                            'setoption name NullMovePruning value false', 'setoption name UCI_Elo value 2000')
                engine.quiet_for(0.2)
                engine.send('stop')
                lines, words = engine.bestmove(timeout=10)
                # The running search kept its single line.
                self.assertFalse([l for l in lines if l.startswith('info multipv')])
                self.assertIn(words[1], START_MOVES)
                engine.send('position startpos', 'go depth 3')
                lines, words = engine.bestmove()
                self.assertEqual({l.split()[2] for l in lines if l.startswith('info multipv')}, {'1', '2', '3'})
                self.assertEqual(words[2], 'ponder')

    def test_go_right_after_a_stopped_infinite_search_has_its_own_limits(self):
        # The second go reaches the engine while the stopped search still ends:
        # it must search to its own depth and answer, not wait for a "stop".
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini)
                for _ in range(8):
                    engine.send('position startpos', 'go infinite')
                    engine.quiet_for(0.05)
                    engine.send('stop', 'position startpos moves e2e4', 'go depth 1')
                    _, first = engine.bestmove(timeout=10)
                    _, second = engine.bestmove(timeout=10)
                    self.assertIn(first[1], START_MOVES)
                    self.assertLegalBestMove(engine, None, ['e2e4'], second)

    def test_go_right_after_a_search_ended_by_itself(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ini, options=[('Ponder', 'true')])
                for depth in (1, 2, 1, 3):
                    engine.send('position startpos', 'go depth %d' % depth, 'position startpos moves d2d4',
                                'go depth 1')
                    _, first = engine.bestmove()
                    _, second = engine.bestmove()
                    self.assertIn(first[1], START_MOVES)
                    self.assertLegalBestMove(engine, None, ['d2d4'], second)


class OptionTest(UCITestCase):
    def node_count(self, engine, fen=KIWIPETE, depth=6):
        engine.send('position fen ' + fen, 'go depth %d' % depth)
        lines, _ = engine.bestmove()
        return int(pv_lines(lines)[-1].group(8))

    def test_search_switches_change_a_fixed_depth_search(self):
        engine = self.engine()
        engine.send('setoption name Clear Hash')
        base = self.node_count(engine)
        engine.send('setoption name Clear Hash')
        self.assertEqual(self.node_count(engine), base, 'a cleared table gives the same count again')
        self.assertNotEqual(self.node_count(engine), base, 'a filled table changes the count')
        for option in ('NullMovePruning', 'LateMoveReduction'):
            with self.subTest(option=option):
                engine.send('setoption name %s value false' % option, 'setoption name Clear Hash')
                self.assertNotEqual(self.node_count(engine), base)
                engine.send('setoption name %s value true' % option, 'setoption name Clear Hash')
                self.assertEqual(self.node_count(engine), base)

    def test_clear_hash_in_any_case_empties_the_table(self):
        engine = self.engine()
        engine.send('setoption name Clear Hash')
        base = self.node_count(engine)
        for name in ('clear hash', 'CLEAR HASH', 'cLeAr HaSh'):
            with self.subTest(name=name):
                self.assertNotEqual(self.node_count(engine), base, 'a filled table changes the count')
                engine.send('setoption name ' + name)
                self.assertEqual(self.node_count(engine), base)

    def test_draw_score_and_chess960_and_ponder(self):
        engine = self.engine()
        draw = '8/8/8/4k3/8/8/8/4K3 w - - 0 1'
        for value in ('50', '0', '-100', '400'):
            with self.subTest(draw=value):
                engine.send('setoption name DrawScore value ' + value, 'position fen ' + draw, 'go depth 2')
                lines, _ = engine.bestmove()
                score = int(pv_lines(lines)[-1].group(5))
                self.assertEqual(abs(score), abs(max(-100, min(int(value), 100))))
        engine.send('setoption name Ponder value true', 'position startpos', 'go depth 3')
        self.assertEqual(engine.bestmove()[1][2], 'ponder')
        engine.send('setoption name Ponder value false', 'position startpos', 'go depth 3')
        self.assertEqual(len(engine.bestmove()[1]), 2)

    def test_hash_threads_strength_and_personality_reach_the_engine(self):
        engine = self.engine('LogLevel=127\nHash=8\n', files={'strong-queen.ini': 'QueenValue=1500\n'})
        queen_up = '4k3/8/8/8/8/8/8/3QK3 w - - 0 1'
        engine.send('position fen ' + queen_up, 'eval')
        plain = engine.sync()
        engine.send('setoption name PersonalityFile value strong-queen.ini', 'eval')
        self.assertEqual(engine.sync(), plain, 'a personality not in use changes nothing')
        engine.send('setoption name UsePersonality value true', 'eval')
        personal = engine.sync()
        self.assertGreater(float(personal[0].split()[-1]), float(plain[0].split()[-1]) + 3)
        engine.send('setoption name UsePersonality value false', 'eval')
        self.assertEqual(engine.sync(), plain)
        # The position's material follows the piece values: a search after the change stays sound.
        engine.send('setoption name UsePersonality value true', 'go depth 4')
        engine.bestmove()

        engine.send('setoption name Hash value 1', 'setoption name Hash value 0', 'setoption name Hash value 3',
                    'setoption name Threads value 0', 'setoption name Threads value 3',
                    'setoption name UsePersonality value false',
                    'setoption name UCI_Elo value 1500', 'setoption name UCI_LimitStrength value true',
                    'setoption name UCI_Elo value 2150', 'setoption name UCI_LimitStrength value false',
                    'setoption name Hash', 'setoption name Bogus value 1')
        self.assertEqual(engine.sync(), [])
        engine.send('position startpos', 'go depth 4')
        engine.bestmove()
        self.assertEqual(engine.quit(), 1)
        log = engine.file('logfile.txt')
        self.assertEqual(re.findall(r'Init main hash table : (\d+) Mb', log), ['8', '1', '1', '3'])
        self.assertIn('Using 0 threads', log)
        self.assertIn('Using 3 threads', log)
        self.assertIn('load personality strong-queen.ini', log)
        # UCI_Elo limits the strength only while UCI_LimitStrength is on.
        self.assertEqual(re.findall(r'using reduced strength : (\d+) ELO', log), ['1500', '2150'])

    def test_book_options_open_and_close_the_book(self):
        engine = self.engine()
        engine.send('position startpos', 'printHashKey')
        key = int(engine.sync()[0], 16)
        # One entry: the start position answers b1a3 (knight from b1 = 1 to a3 = 16).
        move = 1 | (16 << 6) | (2 << 12)
        with open(os.path.join(engine.dir, 'one.bin'), 'wb') as f:
            f.write(b'BOOK' + struct.pack('<II', 0x00020000, 1) + struct.pack('<QIHH', key, move, 1, 2))
        cases = [
            # (option lines, replies, best move from the start position or None for "not from the book")
            (['setoption name OwnBook value true'], ['info string book file not found'], None),
            # The box stays checked: a book file named after it opens the book
            # (front ends send OwnBook before Book File, the order of the option lines).
            (['setoption name Book File value one.bin'], [], 'b1a3'),
            (['setoption name Book File value nowhere.bin'], ['info string book file not found'], None),
            (['setoption name Book File value one.bin'], [], 'b1a3'),
            (['setoption name OwnBook value false'], [], None),
            (['setoption name Book File value one.bin'], [], None),  # the box is unchecked
            (['setoption name OwnBook value true'], [], 'b1a3'),
            (['setoption name OwnBook value false'], [], None),
        ]
        for lines, replies, best in cases:
            with self.subTest(lines=lines):
                engine.send(*lines)
                self.assertEqual(engine.sync(), replies)
                engine.send('position startpos', 'go depth 4')
                infos, words = engine.bestmove()
                if best:
                    self.assertEqual((words[1], infos), (best, []))
                else:
                    self.assertNotEqual(words[1], 'b1a3')
                    self.assertTrue(pv_lines(infos))

    def test_option_names_and_values_ignore_case(self):
        engine = self.engine()
        engine.send('setoption name multipv value 2', 'setoption name PONDER value TRUE', 'position startpos',
                    'go depth 1')
        lines, words = engine.bestmove()
        self.assertEqual([m.group(1) for m in pv_lines(lines)], ['1', '2'])
        self.assertEqual(words[2], 'ponder')


class BadInputTest(UCITestCase):
    def test_bad_lines_are_harmless(self):
        cases = [
            # (input, replies)
            (b'hello engine', []),
            (b'GO depth 3', []),
            (b'uci now', []),
            (b'isready please', []),
            (b'\t \t', []),
            (b'position', []),
            (b'position ', ['info string position needs startpos or fen, position unchanged']),
            (b'position fen', ['info string position needs startpos or fen, position unchanged']),
            (b'position startpos moves e2e4 e2e4', ['info string Illegal move: e2e4']),
            (b'position startpos moves e2e4 zz', ['info string Illegal move: zz']),
            (b'position startpos moves e2e4 e7e5x', ['info string Illegal move: e7e5x']),
            (b'position startpos moves e2e4 \x80\x81', ['info string Illegal move: \x80\x81']),
            (b'position fen 8/8/8/8 w - - 0 1', ['info string Invalid FEN string, position unchanged']),
            (b'position fen ' + b'r' * 300 + b' moves e2e4',
             ['info string FEN string longer than 255 characters refused, position unchanged']),
            (b'setoption', []),
            (b'setoption name', []),
            (b'setoption value 3', []),
            (b'setoption name Bogus value 1', []),
            (b'setoption name Hash', []),
            (b'setoption name MultiPV value', []),
            (b'setoption name Threads value -5', []),
            (b'setoption name UCI_Chess960 value maybe', []),
            (b'debug maybe', []),
            (b'debug on', []),
            (b'debug off', []),
            (b'stop', []),
            (b'ponderhit', []),
            (b'perft', []),
            (b'perft -3', ['Depth must be at least 1']),
            (b'x' * 5000, []),
            (b'\x00go depth 1', []),
            (bytes(b for b in range(1, 256) if b not in (10, 13)), []),
            (bytes((b * 37 + 11) % 256 for b in range(3000) if (b * 37 + 11) % 256 not in (10,)), []),
            (b'\xff\xfe\xfd\xfc', []),
        ]
        engine = self.engine()
        engine.send('position startpos moves e2e4')
        expected_fen = engine.fen()
        for data, replies in cases:
            with self.subTest(data=data[:40]):
                engine.send_bytes(data + b'\n')
                self.assertEqual(engine.sync(), replies)
                self.assertEqual(engine.fen(), expected_fen)
        # Still a working engine: a search from the unchanged position.
        engine.send('go depth 4')
        _, words = engine.bestmove()
        self.assertLegalBestMove(engine, None, ['e2e4'], words)
        self.assertEqual(engine.quit(), 1)


if __name__ == '__main__':
    unittest.main()
