"""The real XBoard runs the engine: Debian's xboard under a virtual X server in
match mode, ./vantrel started natively as an XBoard engine, against Fairy-Max
in standard chess and against a second ./vantrel in Chess960 (Fairy-Max has
no Chess960). Both two-game matches must end with real results in the PGN
file XBoard saves. A third match, from a position with a mate in two, sets
the cores, the memory and options from XBoard's command line: they reach the
engine, and XBoard reads its mate scores as mates."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from vantrel_process import BINARY

XBOARD = '/usr/games/xboard'
FAIRYMAX = '/usr/games/fairymax'
XVFB = shutil.which('Xvfb') or '/usr/bin/Xvfb'
MATCH_TIMEOUT = 600
OPPONENT_ATTEMPTS = 3
ENGINE_INI = 'Hash=16\nMaxThreads=1\n'
# White mates in two (1.Re8+ Kh7 2.Rh8#); the match alternates who has White.
MATE_IN_TWO = '6k1/3r4/4R3/7B/p1p4P/2B3P1/PP4K1/8 w - - 0 1'
# The settings match: XBoard's own options for the cores and the hash size,
# and two of the engine's option lines for the first engine.
SETTINGS_OPTIONS = ['-lpf', 'mate.fen', '-smpCores', '2', '-defaultHashSize', '64',
                    '-firstOptions', 'Elo=2200,LimitStrength=1', '-pgnExtendedInfo', 'true']
# A game that ended by the rules or by a resignation, not by a fault of an engine.
BAD_ENDING = re.compile(r'time|flag|forfeit|illegal|disconnect|crash|exit|abort|unfinished|stalled|error', re.I)


def missing_tools():
    absent = [path for path in (XBOARD, FAIRYMAX, XVFB) if not os.path.exists(path)]
    return 'not installed: ' + ', '.join(absent) if absent else None


class Match:
    """One xboard process running a two-game match on a virtual display of its own."""

    def __init__(self, name, second_engine, options, first_engine=BINARY, games=2, engine_ini=ENGINE_INI,
                 files=None):
        """first_engine and second_engine are XBoard's command lines of the two
        engines; files are written to the directory xboard runs in."""
        self.dir = tempfile.mkdtemp(prefix='vantrel-xboard-gui-%s-' % name)
        self.engine_ini = engine_ini
        for file_name, text in (files or {}).items():
            with open(os.path.join(self.dir, file_name), 'w') as f:
                f.write(text)
        if second_engine == FAIRYMAX:
            second_engine = self._fairymax_without_computer()
        self.pgn = os.path.join(self.dir, 'games.pgn')
        self.debug = os.path.join(self.dir, 'xboard.debug')
        first_dir = self.first_dir = self._engine_dir('first')
        second_dir = self._engine_dir('second')
        self.display = self._start_display()
        environment = dict(os.environ, DISPLAY=':%d' % self.display, HOME=self.dir)
        command = [XBOARD, '-fcp', first_engine, '-fd', first_dir, '-scp', second_engine, '-sd', second_dir,
                   '-mg', str(games), '-tc', '0:05', '-inc', '0.05', '-xexit', '-sgf', self.pgn,
                   '-saveSettingsOnExit', 'false', '-debug', '-nameOfDebugFile', self.debug] + options
        self.output = open(os.path.join(self.dir, 'xboard.out'), 'w')
        self.proc = subprocess.Popen(command, cwd=self.dir, env=environment, stdin=subprocess.DEVNULL,
                                     stdout=self.output, stderr=subprocess.STDOUT)

    def _fairymax_without_computer(self):
        """Fairy-Max often crashes on the "computer" line XBoard sends before an
        engine game; a filter in front of it drops that line (this engine runs
        without any)."""
        path = os.path.join(self.dir, 'fairymax-filtered')
        with open(path, 'w') as f:
            f.write('#!/bin/sh\ngrep --line-buffered -vx computer | %s\n' % FAIRYMAX)
        os.chmod(path, 0o755)
        return path

    def _engine_dir(self, name):
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        with open(os.path.join(path, 'vantrel.ini'), 'w') as f:
            f.write(self.engine_ini)
        return path

    def _start_display(self):
        for number in range(80 + os.getpid() % 400, 1000):
            if os.path.exists('/tmp/.X%d-lock' % number):
                continue
            self.xvfb = subprocess.Popen([XVFB, ':%d' % number, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline and self.xvfb.poll() is None:
                if os.path.exists('/tmp/.X11-unix/X%d' % number):
                    return number
                time.sleep(0.1)
            self.xvfb.kill()
            self.xvfb.wait()
        raise RuntimeError('no virtual display could be started')

    def wait(self):
        try:
            return self.proc.wait(timeout=MATCH_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def games(self):
        """(result, last comment) of every game in the saved PGN."""
        if not os.path.exists(self.pgn):
            return []
        with open(self.pgn, encoding='latin-1') as f:
            text = f.read()
        found = []
        for block in re.split(r'\n(?=\[Event )', text.strip()):
            tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]', block, re.M))
            comments = re.findall(r'\{([^}]*)\}', block)
            found.append((tags.get('Result'), comments[-1] if comments else '', tags.get('White', ''),
                          tags.get('Black', '')))
        return found

    def opponent_failed(self):
        """A match that Fairy-Max spoilt (it crashed, or lost on time on a busy
        machine) says nothing about this engine and is run again."""
        self.output.flush()
        with open(os.path.join(self.dir, 'xboard.out'), encoding='latin-1') as f:
            said = f.read()
        if 'second chess program' in said:
            return True
        # On a machine with few cores Fairy-Max can also lose on time.
        for result, comment, white, black in self.games():
            loser = black if result == '1-0' else white if result == '0-1' else ''
            if BAD_ENDING.search(comment) and loser.startswith('Fairy-Max'):
                return True
        return False

    def engine_lines(self, pattern):
        """Lines XBoard received from the engines that match pattern."""
        if not os.path.exists(self.debug):
            return []
        with open(self.debug, encoding='latin-1') as f:
            return [line for line in f if re.search(r'<(first|second) : ' + pattern, line)]

    def report(self):
        """What XBoard said and the end of its exchange with the engines, for a failure message."""
        self.output.flush()
        parts = []
        for path, count in ((os.path.join(self.dir, 'xboard.out'), 10), (self.debug, 40), (self.pgn, 20)):
            if os.path.exists(path):
                with open(path, encoding='latin-1') as f:
                    lines = [line for line in f if 'ALSA' not in line and 'aplay' not in line]
                parts.append('--- %s\n%s' % (os.path.basename(path), ''.join(lines[-count:])))
        return '\n'.join(parts)

    def close(self):
        self.output.close()
        for proc in (self.proc, self.xvfb):
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipIf(missing_tools(), missing_tools())
class RealXBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Both matches run at once, each on its own display, where the machine
        # has the cores for four engines; else one after the other.
        settings = {'fairymax': (FAIRYMAX, [], {}), 'chess960': (BINARY, ['-variant', 'fischerandom'], {}),
                    'settings': (BINARY, SETTINGS_OPTIONS,
                                 dict(engine_ini=ENGINE_INI + 'LogLevel=127\n', files={'mate.fen': MATE_IN_TWO + '\n'}))}
        cls.matches, cls.status = {}, {}
        together = (os.cpu_count() or 1) >= 8
        for name, (second, options, more) in settings.items():
            cls.matches[name] = Match(name, second, options, **more)
            if not together:
                cls.status[name] = cls.matches[name].wait()
        for name, match in cls.matches.items():
            if name not in cls.status:
                cls.status[name] = match.wait()
        for attempt in range(OPPONENT_ATTEMPTS - 1):
            if not cls.matches['fairymax'].opponent_failed():
                break
            sys.stderr.write('\n  Fairy-Max failed in its match; running the match again\n')
            cls.matches['fairymax'].close()
            cls.matches['fairymax'] = Match('fairymax', FAIRYMAX, [])
            cls.status['fairymax'] = cls.matches['fairymax'].wait()

    @classmethod
    def tearDownClass(cls):
        for match in cls.matches.values():
            match.close()

    def check_match(self, name):
        match = self.matches[name]
        self.assertEqual(self.status[name], 0, 'xboard did not finish the match\n' + match.report())
        games = match.games()
        self.assertEqual(len(games), 2, match.report())
        for result, comment, _, _ in games:
            self.assertIn(result, ('1-0', '0-1', '1/2-1/2'), comment)
            self.assertIsNone(BAD_ENDING.search(comment), comment)
        self.assertEqual(match.engine_lines('(Illegal move|Error)'), [])
        self.assertGreater(len(match.engine_lines('move ')), 10)
        return games

    def test_match_against_fairymax(self):
        self.check_match('fairymax')

    def test_chess960_match_against_itself(self):
        self.check_match('chess960')
        # Castling, if it came up, went through as XBoard writes it.
        castlings = self.matches['chess960'].engine_lines('move O-O')
        self.assertEqual([line for line in castlings if not re.search(r'move O-O(-O)?\s*$', line)], [])

    def test_settings_and_mate_scores(self):
        match = self.matches['settings']
        self.assertEqual(self.status['settings'], 0, 'xboard did not finish the match\n' + match.report())
        games = match.games()
        self.assertEqual([(result, comment) for result, comment, _, _ in games], [('1-0', 'White mates')] * 2,
                         match.report())
        with open(match.debug, encoding='latin-1') as f:
            debug = f.read()
        # What XBoard sent the first engine, and what reached its engine.
        memory = int(re.search(r'>first : memory (\d+)', debug).group(1))
        self.assertIn('>first : cores 2', debug)
        self.assertIn('>first : option Elo=2200', debug)
        self.assertIn('>first : option LimitStrength=1', debug)
        with open(os.path.join(match.first_dir, 'logfile.txt'), encoding='latin-1') as f:
            log = f.read()
        self.assertIn('Using 2 threads', log)
        # Each thread's 2 MB pawn table comes off the memory; the table takes
        # the largest power of two of the rest.
        table = 1
        while table * 2 <= memory - 2 * 2:
            table *= 2
        self.assertEqual(re.findall(r'Init main hash table : (\d+) Mb', log), ['16', str(table)])
        self.assertIn('using reduced strength : 2200 ELO', log)
        # The mate scores: the engine mating in two and in one, the engine mated in one.
        for engine, score in (('first', '100002'), ('first', '100001'), ('second', '-100001'),
                              ('second', '100002'), ('first', '-100001')):
            self.assertRegex(debug, r'<%s ?: \d+ %s ' % (engine, score))
        # XBoard keeps them with the moves in the PGN, a hundredth of the score.
        with open(match.pgn, encoding='latin-1') as f:
            moves = re.findall(r'1\. Re8\+ \{([^}]*)\} Kh7 \{([^}]*)\}', f.read())
        self.assertEqual(len(moves), 2, match.report())
        for white, black in moves:
            self.assertTrue(white.startswith('+1000.02/'), white)
            self.assertTrue(black.startswith('-1000.01/'), black)


if __name__ == '__main__':
    unittest.main()
