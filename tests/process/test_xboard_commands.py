"""What an XBoard front end sets and sends around a game, through the real
stdin and stdout: the thread count, the memory and the option lines; mate
scores in the thinking lines; a ping or "force" while the engine thinks on its
own move; no thinking line of a search whose position the front end has left;
and the commands that wait behind a search without the input thread."""
import os
import re
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_xboard import ONE_THREAD, START_FEN, XBoardTestCase, board_key, thinking_lines  # noqa: E402
from vantrel_process import CLOCK_SCALE, MODES  # noqa: E402

LOGGED = ONE_THREAD + 'LogLevel=127\n'
GUI_LINE = re.compile(r'GUI\s+(<<|>>) (.*)$')
THINKING = re.compile(r'^(\d+) (-?\d+) (\d+) (\d+) (.*)$')
# Black mates in two moves (1...Qh3+ 2.Ke1 Re1#, or 2.Kg1 Qg2#); after
# 1...Qh3+ White is mated in one, whatever it plays.
MATE_IN_TWO = '6k1/1p4p1/4r3/2P4p/1P1Q2qP/3R2p1/1P6/5K2 b - - 0 1'


def conversation(log):
    """The lines the engine read ('<<') and wrote ('>>'), in the order of its log."""
    found = []
    for line in log.splitlines():
        m = GUI_LINE.search(line)
        if m:
            found.append((m.group(1), m.group(2)))
    return found


def thinking_after(log, command):
    """The thinking lines the engine wrote after it read the last line equal to command."""
    talk = conversation(log)
    read = max(i for i, (way, text) in enumerate(talk) if way == '<<' and text == command)
    return [text for way, text in talk[read + 1:] if way == '>>' and THINKING.match(text)]


class CommandsTestCase(XBoardTestCase):
    def last_nodes(self, engine, *commands):
        """The node count of the last thinking line of a search for the engine's move."""
        engine.send(*commands)
        lines, answer = engine.move()
        self.assertTrue(answer.startswith('move '), answer)
        return int(thinking_lines(lines)[-1].group(4))

    def wait_for_depth(self, engine, depth):
        """Reads thinking lines until one of the given depth or deeper."""
        deadline = time.time() + 30
        while time.time() < deadline:
            m = THINKING.match(engine.read_line())
            if m and int(m.group(1)) >= depth:
                return m
        raise AssertionError('no thinking line of depth %d' % depth)


class SettingsTest(CommandsTestCase):
    def test_cores_sets_the_thread_count(self):
        engine = self.engine(LOGGED)
        search = ('new', 'post', 'sd 11', 'force', 'e2e4', 'go')
        one = self.last_nodes(engine, *search)
        # One thread searches the same tree every time; two do not, once the
        # search is deep enough for its split points to change the order in
        # which results arrive (a small tree may split with the same result).
        self.assertEqual(self.last_nodes(engine, 'cores 1', *search), one)
        self.assertNotEqual(self.last_nodes(engine, 'cores 2', *search), one)
        self.assertEqual(self.last_nodes(engine, 'cores 1', *search), one)
        engine.quit()
        self.assertEqual(re.findall(r'Using (\d+) threads', engine.file('logfile.txt')), ['1', '1', '2', '1'])

    def test_cores_waits_for_the_engines_move_and_restarts_a_ponder_search(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(LOGGED + ini)
                referee = self.referee()
                engine.send('new', 'post', 'hard', 'st 1', 'e2e4', 'cores 2')
                referee.play('e2e4')
                _, answer = engine.move()
                referee.play(self.assertLegal(referee, answer[5:]))
                hint = engine.read_until('Hint: ')[-1][6:]
                self.wait_for_depth(engine, 4)
                referee.play(self.assertLegal(referee, hint))
                # The ponder search on the hint starts again at once with the new count.
                engine.send('cores 3')
                restart = None
                while restart is None:
                    m = THINKING.match(engine.read_line())
                    restart = m if m and m.group(1) == '1' else None
                self.assertLegal(referee, restart.group(5).split()[0])
                # It still goes on as the real search when the hint is played.
                engine.send(hint)
                _, answer = engine.move()
                self.assertLegal(referee, answer[5:])
                engine.send('force')
                engine.quit()
                log = engine.file('logfile.txt')
                self.assertIn('thread count change to 2 deferred until the search ends', log)
                self.assertEqual(re.findall(r'Using (\d+) threads', log), ['1', '2', '3'])

    def test_memory_sizes_the_table_within_the_limit(self):
        engine = self.engine(LOGGED)
        # The threads' pawn tables (2 MB each) come out of the memory; the
        # table takes the largest power of two of the rest.
        engine.send('memory 64', 'cores 2', 'memory 64', 'new', 'memory 70', 'cores 4', 'cores 1', 'memory 1',
                    'new', 'sd 3', 'go')
        engine.move()
        engine.quit()
        sizes = re.findall(r'Init main hash table : (\d+) Mb', engine.file('logfile.txt'))
        # 16 from vantrel.ini, then 32 (64 - 2), kept for 64 - 4 and again for
        # 64; 64 (70 - 4); 32 (70 - 8); 64 (70 - 2); 1.
        self.assertEqual(sizes, ['16', '32', '64', '32', '64', '1'])

    def test_a_table_cut_to_the_machine_is_told_as_telluser(self):
        half = os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') // 2 >> 20
        cap = 1
        while cap * 2 <= half:
            cap *= 2
        engine = self.engine()
        # A bare line would be a command to XBoard. The second size stops the
        # backing of the first at once.
        engine.send('memory 99999999999999999999', 'memory 1')
        lines = engine.sync()
        self.assertEqual([line for line in lines if line.startswith('Hash cut')], [])
        if cap < 16384:
            self.assertIn('telluser Hash cut to %d MB' % cap, lines)

    def test_option_lines_reach_the_engine(self):
        engine = self.engine(LOGGED)
        engine.write('strong-queen.ini', 'QueenValue=1500\n')
        # Null move and late move reductions shape the tree.
        search = ('new', 'post', 'sd 8', 'force', 'd2d4', 'go')
        plain = self.last_nodes(engine, *search)
        for option in ('NullMovePruning', 'LateMoveReduction'):
            with self.subTest(option=option):
                self.assertNotEqual(self.last_nodes(engine, 'option %s=0' % option, *search), plain)
                self.assertEqual(self.last_nodes(engine, 'option %s=1' % option, *search), plain)
        # The draw score is the score of a dead draw.
        for value, shown in (('40', 40), ('-300', -100)):
            with self.subTest(draw=value):
                engine.send('option DrawScore=' + value)
                engine.send('new', 'post', 'sd 2', 'force', 'setboard 8/8/8/4k3/8/8/8/4K3 w - - 0 1', 'go')
                lines, _ = engine.move()
                self.assertEqual(abs(int(thinking_lines(lines)[-1].group(2))), abs(shown))
        engine.send('option DrawScore=0')
        # The personality's piece values reach the evaluation.
        engine.send('setboard 4k3/8/8/8/8/8/8/3QK3 w - - 0 1', 'eval')
        before = engine.sync()
        engine.send('option PersonalityFile=strong-queen.ini', 'option UsePersonality=1', 'eval')
        self.assertGreater(float(engine.sync()[0].split()[-1]), float(before[0].split()[-1]) + 3)
        engine.send('option UsePersonality=0', 'eval')
        self.assertEqual(engine.sync(), before)
        # The Elo limits the strength only while the limit is on.
        engine.send('option Elo=1500', 'option LimitStrength=1', 'option Elo=2150', 'option LimitStrength=0')
        # Pondering: a hint after the move, and none once it is off again.
        engine.send('new', 'nopost', 'sd 3', 'hard', 'e2e4')
        engine.move()
        hint = engine.read_line()
        self.assertTrue(hint.startswith('Hint: '), hint)
        engine.send('easy', hint[6:])
        engine.move()
        self.assertEqual(engine.sync(), [])
        engine.quit()
        log = engine.file('logfile.txt')
        self.assertIn('load personality strong-queen.ini', log)
        self.assertEqual(re.findall(r'using reduced strength : (\d+) ELO', log), ['1500', '2150'])

    def test_multipv_shows_several_variations_in_an_analysis_only(self):
        engine = self.engine()
        engine.send('new', 'post', 'option MultiPV=3', 'sd 4', 'force', 'go')
        lines, _ = engine.move()
        depths = [m.group(1) for m in thinking_lines(lines)]
        self.assertEqual(len(depths), len(set(depths)), 'one line a depth in a game')
        engine.send('force', 'new', 'analyze')
        seen = {}
        deadline = time.time() + 20
        while time.time() < deadline and not any(len(firsts) >= 3 for firsts in seen.values()):
            m = THINKING.match(engine.read_line())
            if m:
                seen.setdefault(m.group(1), set()).add(m.group(5).split()[0])
        self.assertTrue(any(len(firsts) >= 3 for firsts in seen.values()), seen)
        engine.send('exit')
        engine.quit()

    def test_book_options_open_the_book(self):
        engine = self.engine()
        engine.send('new', 'printHashKey')
        key = int(engine.sync()[0], 16)
        # One entry: the start position answers b1a3 (knight from b1 = 1 to a3 = 16).
        move = 1 | (16 << 6) | (2 << 12)
        with open(os.path.join(engine.dir, 'one.bin'), 'wb') as f:
            f.write(b'BOOK' + struct.pack('<II', 0x00020000, 1) + struct.pack('<QIHH', key, move, 1, 2))
        cases = [
            # (option lines, replies, the move from the book or None)
            (['option OwnBook=1'], ['telluser book file not found'], None),
            (['option Book File=one.bin'], [], 'move b1a3'),
            (['option Book File=nowhere.bin'], ['telluser book file not found'], None),
            (['option Book File=one.bin', 'option BookSelectivity=1'], [], 'move b1a3'),
            (['option OwnBook=0'], [], None),
        ]
        for options, replies, book_move in cases:
            with self.subTest(options=options):
                engine.send(*options)
                self.assertEqual(engine.sync(), replies)
                engine.send('new', 'post', 'sd 3', 'force', 'go')
                lines, answer = engine.move()
                if book_move:
                    self.assertEqual((answer, lines), (book_move, []))
                else:
                    self.assertTrue(thinking_lines(lines))
        engine.quit()


class MateScoreTest(CommandsTestCase):
    def test_mate_scores_are_sent_as_a_front_end_reads_them(self):
        engine = self.engine()
        # Mate in 2 moves for the engine: 100002.
        engine.send('new', 'post', 'sd 6', 'force', 'setboard ' + MATE_IN_TWO, 'go')
        lines, _ = engine.move()
        self.assertEqual(int(thinking_lines(lines)[-1].group(2)), 100002)
        # Mated in 1 move: -100001.
        engine.send('go')
        lines, _ = engine.move()
        self.assertEqual(int(thinking_lines(lines)[-1].group(2)), -100001)
        engine.quit()


class PingAndForceTest(CommandsTestCase):
    def test_a_ping_while_the_engine_thinks_on_its_move_is_answered_after_the_move(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                engine.send('new', 'nopost', 'hard', 'st 1', 'e2e4', 'ping 5')
                lines = engine.read_until('pong 5')
                self.assertTrue(lines[0].startswith('move '), lines)
                # While the engine ponders or analyses it answers at once.
                engine.send('ping 6')
                self.assertEqual(engine.read_until('pong 6', timeout=0.5 * CLOCK_SCALE)[-1], 'pong 6')
                engine.send('force', 'analyze', 'ping 7')
                self.assertEqual(engine.read_until('pong 7', timeout=0.5 * CLOCK_SCALE), ['pong 7'])
                engine.send('exit')
                engine.quit()

    def test_a_ping_after_the_predicted_reply_to_a_finished_ponder_search_follows_the_move(self):
        # White mates in two (1.Re8+ Kh7 2.Rh8#): the ponder search on 1...Kh7
        # proves the mate in one and ends before the reply comes. The predicted
        # reply then starts the real search, and the ping that came with it is
        # owed until that search's move. (A reply that meets a ponder search
        # ended in the engine but not yet in the protocol cannot be timed from
        # here: the unit test XBoardPonderEnd holds that end in place.)
        mate_in_two = '6k1/3r4/4R3/7B/p1p4P/2B3P1/PP4K1/8 w - - 0 1'
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                engine.send('new', 'force', 'setboard ' + mate_in_two, 'nopost', 'hard', 'st 5', 'go')
                lines, line = engine.move()
                self.assertEqual(line, 'move e6e8')
                self.assertIn('Hint: g8h7', engine.read_until('Hint: '))
                engine.quiet_for(0.3 * CLOCK_SCALE)
                engine.send('g8h7', 'ping 9')
                lines = engine.read_until('pong 9')
                moves = [l for l in lines if l.startswith('move ')]
                self.assertEqual(moves, ['move e8h8'], lines)
                self.assertLess(lines.index('move e8h8'), lines.index('pong 9'), lines)
                engine.quit()

    def test_force_ends_the_engines_own_search_without_a_move(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                referee = self.referee()
                engine.send('new', 'post', 'st 60', 'e2e4')
                self.wait_for_depth(engine, 3)
                engine.send('force')
                lines = engine.sync() + engine.quiet_for(0.3)
                self.assertFalse([line for line in lines if line.startswith('move ')], lines)
                referee.play('e2e4')
                self.assertEqual(board_key(engine.fen()), board_key(referee.fen))
                # The game goes on: "go" makes the engine move for Black.
                engine.send('st 1', 'go')
                referee.play(self.assertLegal(referee, engine.move()[1][5:]))
                # A ponder search that went on as the real one after the hint
                # was played ends the same way, with the hint on the board.
                referee = self.referee()
                engine.send('force', 'new', 'hard', 'st 60', 'd2d4')
                referee.play('d2d4')
                self.wait_for_depth(engine, 2)
                engine.send('?')
                _, answer = engine.move()
                referee.play(self.assertLegal(referee, answer[5:]))
                hint = engine.read_until('Hint: ')[-1][6:]
                referee.play(self.assertLegal(referee, hint))
                engine.send(hint)
                time.sleep(0.3)
                engine.send('force')
                lines = engine.sync() + engine.quiet_for(0.3)
                self.assertFalse([line for line in lines if line.startswith('move ')], lines)
                self.assertEqual(board_key(engine.fen()), board_key(referee.fen))
                engine.quit()


class LeftPositionTest(CommandsTestCase):
    """Once the engine has read a command that leaves the position its search
    is on, no thinking line of that search follows. The log has what the
    engine read and wrote in their order (without the input thread exactly;
    with it, a line is logged just after it is written, so a line read here
    before the command was sent may be logged after it and is left out). The
    command goes when the lines come tens of milliseconds apart."""

    def run_case(self, ini, setup, command, new_fen):
        engine = self.engine(LOGGED + ini)
        engine.send('new', 'post', *setup)
        seen = engine.read_until('Hint: ') if 'hard' in setup else []
        while True:
            seen.append(engine.read_line())
            m = THINKING.match(seen[-1])
            if m and int(m.group(3)) >= 10:
                break
        engine.send(command)
        engine.sync()
        engine.quiet_for(0.2)
        engine.quit()
        after = [line for line in thinking_after(engine.file('logfile.txt'), command) if line not in seen]
        if new_fen is None:
            self.assertEqual(after, [])
        else:
            referee = self.referee(new_fen)
            for line in after:
                self.assertLegal(referee, THINKING.match(line).group(5).split()[0])

    def test_no_thinking_line_of_a_position_the_front_end_has_left(self):
        after_e4 = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1'
        after_d4 = 'rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1'
        endgame = '8/8/8/4k3/8/3K4/8/R7 w - - 0 1'
        cases = [
            # (what runs, the command, the position after it or None: nothing at all)
            (['force', 'analyze'], 'e2e4', after_e4),
            (['force', 'd2d4', 'e7e5', 'analyze'], 'undo', after_d4),
            (['force', 'analyze'], 'setboard ' + endgame, endgame),
            (['force', 'e2e4', 'analyze'], 'new', START_FEN),
            (['force', 'analyze'], 'exit', None),
            # The engine ponders on its hint; the front end takes back two moves.
            (['hard', 'st 1', 'e2e4'], 'remove', None),
            # The engine thinks on its own move: the undo waits for the move
            # and takes it back, and the search says nothing more meanwhile.
            (['st 2', 'e2e4'], 'undo', None),
        ]
        for mode, ini in MODES.items():
            for setup, command, new_fen in cases:
                with self.subTest(mode=mode, command=command):
                    self.run_case(ini, setup, command, new_fen)


class QueuedCommandsTest(CommandsTestCase):
    def test_commands_that_wait_for_a_search_run_in_their_order(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.engine(ONE_THREAD + ini)
                engine.send('new', 'post', 'st 1', 'e2e4', 'analyze', 'ping 3', 'exit', 'ping 4')
                lines = engine.read_until('pong 4', timeout=10 * CLOCK_SCALE)
                answers = [line for line in lines if not THINKING.match(line)]
                self.assertEqual(len(answers), 3, answers)
                self.assertTrue(answers[0].startswith('move '), answers)
                self.assertEqual(answers[1:], ['pong 3', 'pong 4'])
                # The analysis is over and the engine answers.
                self.assertEqual(engine.sync(timeout=2 * CLOCK_SCALE), [])
                self.assertEqual(engine.quiet_for(0.3), [])
                engine.send('force', 'new', 'sd 3', 'go')
                self.assertTrue(engine.move(timeout=10 * CLOCK_SCALE)[1].startswith('move '))
                engine.quit()


if __name__ == '__main__':
    unittest.main()
