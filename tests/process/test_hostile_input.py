"""Input a hostile user or a newcomer gives the program: files that are not
there, settings outside their ranges, personalities with absurd values and
bytes that do not belong in a log."""
import os
import re
import subprocess
import time
import unittest

from test_uci import UCITestCase
from vantrel_process import BINARY, MODES, make_workdir, read_file, run_job


def run_session(work, lines, timeout=20):
    """The program in work fed the lines; (exit status, output lines), or a
    failure when it does not end in time (a hang)."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, 'no-config'),
               VANTREL_SYSTEM_CONFIG=os.path.join(work, 'no-system.ini'))
    try:
        proc = subprocess.run([BINARY], cwd=work, input=''.join(l + '\n' for l in lines).encode('utf-8'),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        raise AssertionError('the program hung on %r' % (lines,))
    return proc.returncode, proc.stdout.decode('utf-8', 'replace').splitlines()


class HostileSettingsFileTest(unittest.TestCase):
    """vantrel.ini and personality files that never end, or that a careless
    user wrote: nothing hangs, the user hears why, the settings mean what
    they say."""

    KINDS = ('link to /dev/zero', 'named pipe', 'folder')

    def make(self, path, kind):
        if kind == 'link to /dev/zero':
            os.symlink('/dev/zero', path)
        elif kind == 'named pipe':
            os.mkfifo(path)
        else:
            os.mkdir(path)

    def test_a_settings_file_that_is_no_file_is_passed_over_and_said_so(self):
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                work = make_workdir(self)
                self.make(os.path.join(work, 'vantrel.ini'), kind)
                notice = 'settings file vantrel.ini passed over: not a regular file'
                status, out = run_session(work, ['uci', 'isready', 'quit'])
                self.assertEqual(1, status)
                self.assertIn('info string ' + notice, out)
                self.assertIn('option name Hash type spin default 32 min 1 max 16384', out)
                self.assertEqual(['uciok', 'readyok'], out[-2:])
                status, out = run_session(work, ['xboard', 'protover 2', 'ping 1', 'quit'])
                self.assertIn('telluser ' + notice, out)
                self.assertEqual('pong 1', out[-1])

    def test_a_personality_that_is_no_file_is_refused_and_said_so(self):
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                work = make_workdir(self)
                path = os.path.join(work, 'personality.ini')
                self.make(path, kind)
                with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
                    f.write('UsePersonality=1\nPersonalityFile=%s\n' % path)
                said = 'personality file %s not read: not a regular file' % path
                status, out = run_session(work, ['uci', 'isready', 'setoption name PersonalityFile value ' + path,
                                                 'isready', 'quit'])
                self.assertEqual(1, status)
                self.assertEqual(2, out.count('info string ' + said), out)
                self.assertEqual(['readyok', 'info string ' + said, 'readyok'], out[-3:])
                status, out = run_session(work, ['xboard', 'protover 2', 'ping 1', 'quit'])
                self.assertIn('telluser ' + said, out)
                self.assertEqual('pong 1', out[-1])

    def test_long_lines_and_utf8_mean_what_they_say(self):
        work = make_workdir(self)
        with open(os.path.join(work, 'vantrel.ini'), 'wb') as f:
            f.write(b'# ' + b'x' * 1021 + b'Hash=77\n' + b'BookFile=b\xc3\xb6k.bin\n' +
                    b'PersonalityFile=' + b'p' * 3000 + b'.ini\nMaxThreads=3\n')
        status, out = run_session(work, ['uci', 'quit'])
        # Hash=77 ends a comment line: the key is missing and keeps its value without a file.
        self.assertIn('option name Hash type spin default 32 min 1 max 16384', out)
        self.assertIn('option name Book File type string default b\u00f6k.bin', out)
        self.assertIn('option name PersonalityFile type string default ' + 'p' * 3000 + '.ini', out)
        self.assertIn('option name Threads type spin default 3 min 1 max 64', out)


class UnwritableLogTest(unittest.TestCase):
    """A log that cannot be written is reported once on standard error, and
    the program goes on without it."""

    def make_log(self, work, kind):
        path = os.path.join(work, 'logfile.txt')
        if kind == 'directory':
            os.mkdir(path)
        elif kind == 'dangling link':
            os.symlink(os.path.join(work, 'no', 'such', 'folder'), path)
        elif kind == 'full disk':
            os.symlink('/dev/full', path)
        elif kind == 'pipe nobody reads':
            os.mkfifo(path)

    def test_the_program_says_so_once_and_goes_on(self):
        for kind in ('directory', 'dangling link', 'full disk', 'pipe nobody reads'):
            with self.subTest(kind=kind):
                work = make_workdir(self)
                self.make_log(work, kind)
                try:
                    status, out, err = run_job(['-perft', '3'], work, timeout=20, ini='LogLevel=127\n')
                except subprocess.TimeoutExpired:
                    self.fail('the program hung on its log')
                self.assertEqual(1, status)
                self.assertIn('8902', out)
                lines = err.splitlines()
                self.assertEqual(1, len(lines), err)
                self.assertRegex(lines[0], r'^log file logfile\.txt cannot be written \(.+\): going on without a log$')

    def test_a_session_on_a_full_disk_plays_and_says_so_once(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                work = make_workdir(self)
                self.make_log(work, 'full disk')
                with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
                    f.write('LogLevel=127\n' + ini)
                proc = subprocess.Popen([BINARY], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                proc.stdin.write(b'uci\nisready\nposition startpos\ngo depth 4\n')
                proc.stdin.flush()
                seen = []
                for raw in proc.stdout:
                    seen.append(raw.decode().strip())
                    if seen[-1].startswith('bestmove'):
                        break
                out, err = proc.communicate(b'quit\n', timeout=20)
                self.assertIn('readyok', seen)
                self.assertTrue(seen[-1].startswith('bestmove '), seen[-3:])
                self.assertEqual(1, proc.returncode)
                self.assertEqual(1, len(err.decode().splitlines()), err)


class MissingFileTest(unittest.TestCase):
    def test_every_file_job_says_so_on_standard_error(self):
        # (arguments, missing file, exit status): the statuses are those of the jobs themselves.
        cases = [
            (['-testsuite', '16', '1', 'depth', '2', 'suite.epd'], 'suite.epd', 0),
            (['-perftsuite', 'perft.epd', '2'], 'perft.epd', 1),
            (['-evalsuite', 'eval.epd'], 'eval.epd', 1),
            (['-checkfensuite', 'fens.txt'], 'fens.txt', 1),
            (['-testsee', 'see.epd'], 'see.epd', 1),
            # The benchmark goes on with its own positions after saying it.
            (['-benchmark', '1', '1', 'depth', '1', 'bench.epd'], 'bench.epd', 0),
        ]
        work = make_workdir(self)
        for args, name, expected_status in cases:
            with self.subTest(job=args[0]):
                status, out, err = run_job(args, work, ini='LogLevel=127\n')
                self.assertEqual(status, expected_status)
                self.assertEqual(err, 'file not found : %s\n' % name)
                self.assertIn('ERROR      file not found : ' + name, read_file(work, 'logfile.txt'))
                if args[0] == '-benchmark':
                    self.assertIn('position 24 / 24\n', out)
                else:
                    self.assertNotIn('file not found', out)


class PerftDepthTest(UCITestCase):
    def test_a_depth_beyond_the_limit_is_refused_with_the_limit(self):
        work = make_workdir(self)
        for option in ('-perft', '-perftd', '-divide'):
            status, out, _ = run_job([option, '100000'], work)
            self.assertEqual((status, out), (1, 'Depth must be at most 128\n'))
        engine = self.engine()
        engine.send('perft 2000', 'divide 500')
        self.assertEqual(engine.sync(), ['Depth must be at most 128'] * 2)
        self.assertEqual(engine.quit(), 1)

    def test_stop_and_quit_end_a_count(self):
        for mode, ini in MODES.items():
            for command in ('perft 9', 'perftd 9', 'divide 9'):
                with self.subTest(mode=mode, command=command):
                    engine = self.engine(ini)
                    # A line sent during the count runs after it.
                    engine.send(command, 'isready')
                    self.assertEqual(engine.quiet_for(0.3), [])
                    sent = time.time()
                    engine.send('stop')
                    self.assertEqual(engine.read_until('readyok', timeout=10), ['Count stopped', 'readyok'])
                    self.assertLess(time.time() - sent, 5)
                    engine.send('position startpos moves e2e4', 'printFEN')
                    self.assertEqual(engine.sync()[-1],
                                     'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1')
                    engine.send(command)
                    engine.quiet_for(0.2)
                    sent = time.time()
                    self.assertEqual(engine.quit(timeout=10), 1)
                    self.assertLess(time.time() - sent, 5)


    def test_move_now_and_quit_end_an_xboard_count(self):
        engine = self.engine(start=False)
        engine.send('xboard', 'perft 9')
        self.assertEqual(engine.quiet_for(0.3), [])
        engine.send('?', 'ping 7')
        self.assertEqual(engine.read_until('pong 7', timeout=10), ['Count stopped', 'pong 7'])
        engine.send('divide 9')
        engine.quiet_for(0.2)
        sent = time.time()
        self.assertEqual(engine.quit(timeout=10), 1)
        self.assertLess(time.time() - sent, 5)


class OptionDefaultTest(UCITestCase):
    def test_configured_values_outside_their_range_are_announced_clamped(self):
        engine = self.engine('StrengthELO=500\nDrawScore=500\n', start=False)
        engine.send('uci')
        lines = engine.read_until('uciok')
        self.assertIn('option name UCI_Elo type spin default 1000 min 1000 max 2700', lines)
        self.assertIn('option name DrawScore type spin default 100 min -100 max 100', lines)

    def test_an_elo_set_outside_its_range_is_announced_clamped(self):
        engine = self.engine(options=[('UCI_Elo', '500'), ('UCI_LimitStrength', 'true')])
        engine.send('uci')
        self.assertIn('option name UCI_Elo type spin default 1000 min 1000 max 2700', engine.read_until('uciok'))


# An engine asked to play with every personality value absurd: each is clamped
# and logged, and the search behaves as with sane values.
ABSURD = {
    'BishopValue=40000\n': 'BishopValue=40000 outside 0..650, clamped to 650',
    'Randomness=100000\n': 'Randomness=100000 outside 0..100, clamped to 100',
    'PawnValue=2147483647\nMobilityOwn=2147483647\nKingSafetyOpp=2147483647\n':
        'MobilityOwn=2147483647 outside 0..200, clamped to 200',
}


class AbsurdPersonalityTest(UCITestCase):
    def test_search_ends_without_claiming_a_mate(self):
        for text, logged in ABSURD.items():
            with self.subTest(personality=text):
                engine = self.engine('UsePersonality=1\nPersonalityFile=odd.ini\nLogLevel=127\nLogFormat=0\n',
                                     files={'odd.ini': text})
                engine.send('position startpos', 'go depth 5')
                lines, words = engine.bestmove()
                self.assertLegalBestMove(engine, None, [], words)
                scores = [line for line in lines if ' score ' in line]
                # One line per iteration (and an aspiration re-search or two), no mate.
                self.assertLess(len(scores), 20, scores[-3:])
                self.assertFalse([line for line in scores if ' score mate ' in line], scores[-3:])
                self.assertEqual(engine.quit(), 1)
                self.assertIn('WARNING    personality ' + logged, engine.file('logfile.txt'))


class LogBytesTest(UCITestCase):
    def test_control_bytes_and_invalid_utf8_are_escaped_in_both_log_forms(self):
        hostile = b'position fen <i>\xff\xfe\x01\x1b[31m'
        for log_format, name, shown in ((0, 'logfile.txt', '<< position fen <i>\\xff\\xfe\\x01\\x1b[31m'),
                                        (1, 'logfile.html', '&lt;&lt; position fen &lt;i&gt;\\xff\\xfe\\x01\\x1b[31m')):
            with self.subTest(log=name):
                engine = self.engine('LogLevel=127\nLogFormat=%d\n' % log_format)
                engine.send_bytes(hostile + b'\n')
                engine.sync()
                self.assertEqual(engine.quit(), 1)
                with open(engine.dir + '/' + name, 'rb') as f:
                    raw = f.read()
                self.assertIsNone(re.search(rb'[\x00-\x09\x0b-\x1f\x7f]', raw))
                text = raw.decode('utf-8')  # valid UTF-8 throughout
                self.assertIn(shown, text)


if __name__ == '__main__':
    unittest.main()
