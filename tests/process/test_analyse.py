"""The -analyse job from the outside: its JSON lines, the same records from
every way of running it (again, resumed after kills, split into Slurm array
tasks, under mpirun), bad input named and skipped, and the annotated PGN
read back by pgn-extract and chess.js."""
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vantrel_process import BINARY, ROOT, TESTDATA, make_workdir, write_file

TIMEOUT = 120
# Scid's interpreter runs without a display.
ENV_NO_DISPLAY = {key: value for key, value in os.environ.items() if key != 'DISPLAY'}
PGN_DIR = os.path.join(TESTDATA, 'pgn')
# chess.js, installed by .ci/run into this folder of the build.
CHESSJS_DIR = os.path.join(ROOT, 'build', 'chessjs')
KEYS = ['id', 'fen', 'bestmove', 'san', 'score', 'white_score', 'depth', 'seldepth', 'nodes', 'time_ms', 'pv',
        'pv_san']

EPD = '\n'.join([
    'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id "start";',
    # White mates in one (Qg8), and Black, in check, is mated after his one move.
    'k7/8/1K6/8/8/8/8/6Q1 w - - 0 1 id "mate in one";',
    'k7/8/1K6/8/8/8/8/7Q b - - id "black to move";',
    # Black is checkmated: nothing to search.
    'k7/1Q6/1K6/8/8/8/8/8 b - - id "mated";',
    'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - id "kiwipete";',
]) + '\n'


def analyse(workdir, *args, env=None, timeout=TIMEOUT, command=None):
    proc = subprocess.run((command or [BINARY]) + ['-analyse'] + [str(a) for a in args], cwd=workdir,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          env=env)
    return proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace')


def records(path):
    with open(path, encoding='utf-8') as f:
        return [json.loads(line) for line in f]


def without_time(path):
    """The records with their time field left out: what two runs must agree on."""
    rows = records(path)
    for row in rows:
        row.pop('time_ms')
    return rows


def real_games(workdir, count):
    """The first count games of the test data's PGN files, in one file."""
    games = []
    for name in sorted(os.listdir(PGN_DIR)):
        with open(os.path.join(PGN_DIR, name), encoding='utf-8', errors='replace') as f:
            text = f.read()
        games += ['[Event' + part for part in re.split(r'^\[Event', text, flags=re.M)[1:]]
    return write_file(workdir, 'games.pgn', '\n'.join(game.strip() + '\n' for game in games[:count]))


def short_games(workdir):
    with open(os.path.join(PGN_DIR, 'xboard-games-1.pgn'), encoding='utf-8') as f:
        return write_file(workdir, 'short.pgn', f.read())


class RecordTest(unittest.TestCase):
    def test_every_field_of_every_record(self):
        workdir = make_workdir(self)
        write_file(workdir, 'suite.epd', EPD)
        status, out, err = analyse(workdir, 'suite.epd', 'out.jsonl', 'nodes', 20000)
        self.assertEqual(0, status, err)
        self.assertIn('Analysed 5 of 5 positions', out)
        rows = {row['id']: row for row in records(os.path.join(workdir, 'out.jsonl'))}
        self.assertEqual(['start', 'mate in one', 'black to move', 'mated', 'kiwipete'], list(rows))
        for row in rows.values():
            self.assertEqual(KEYS, list(row), row)
        start = rows['start']
        self.assertEqual('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1', start['fen'])
        self.assertEqual(start['bestmove'], start['pv'][0])
        self.assertEqual(start['san'], start['pv_san'][0])
        self.assertEqual(len(start['pv']), len(start['pv_san']))
        self.assertGreaterEqual(start['nodes'], 20000)
        self.assertGreaterEqual(start['seldepth'], start['depth'])
        self.assertEqual(start['score'], start['white_score'])
        self.assertEqual({'mate': 1}, rows['mate in one']['score'])
        self.assertEqual('Qg8#', rows['mate in one']['san'])
        # Black to move and mated: the score is Black's, White's the other way round.
        self.assertEqual({'mate': -1}, rows['black to move']['score'])
        self.assertEqual({'mate': 1}, rows['black to move']['white_score'])
        self.assertIsNone(rows['mated']['bestmove'])
        self.assertEqual({'mate': 0}, rows['mated']['score'])
        self.assertEqual([], rows['mated']['pv'])

    def test_two_runs_give_the_same_records(self):
        workdir = make_workdir(self)
        write_file(workdir, 'suite.epd', EPD)
        for out in ('a.jsonl', 'b.jsonl'):
            status, _, err = analyse(workdir, 'suite.epd', out, 'nodes', 30000, 'multipv', 2)
            self.assertEqual(0, status, err)
        self.assertEqual(without_time(os.path.join(workdir, 'a.jsonl')),
                         without_time(os.path.join(workdir, 'b.jsonl')))
        kiwipete = records(os.path.join(workdir, 'a.jsonl'))[4]
        self.assertEqual(2, len(kiwipete['multipv']))
        self.assertNotEqual(kiwipete['multipv'][0]['pv'][0], kiwipete['multipv'][1]['pv'][0])


class ResumeTest(unittest.TestCase):
    def test_a_run_killed_five_times_and_resumed_equals_an_unbroken_one(self):
        workdir = make_workdir(self)
        pgn = short_games(workdir)
        limit = ['nodes', 50000, 'plies', '0-40', 'hash', 16]
        started = time.monotonic()
        status, _, err = analyse(workdir, pgn, 'whole.jsonl', *limit)
        whole = time.monotonic() - started
        self.assertEqual(0, status, err)
        command = [BINARY, '-analyse', pgn, 'resumed.jsonl'] + [str(a) for a in limit]
        randomness = random.Random(34)
        kills = 0
        while kills < 5:
            proc = subprocess.Popen(command, cwd=workdir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            # Each run does a fraction of the job before its kill, whatever this machine's speed.
            time.sleep(randomness.uniform(0.02, 0.15) * whole)
            if proc.poll() is not None:
                break
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            kills += 1
        self.assertEqual(5, kills, 'the run ended before it could be killed five times: give it more to do')
        # A line cut off as by a kill during its write.
        with open(os.path.join(workdir, 'resumed.jsonl'), 'a') as f:
            f.write('{"id":"1:')
        status, out, err = analyse(workdir, pgn, 'resumed.jsonl', *limit)
        self.assertEqual(0, status, err)
        self.assertEqual(without_time(os.path.join(workdir, 'whole.jsonl')),
                         without_time(os.path.join(workdir, 'resumed.jsonl')))
        with open(os.path.join(workdir, 'whole.annotated.pgn')) as a, \
                open(os.path.join(workdir, 'resumed.annotated.pgn')) as b:
            self.assertEqual(a.read(), b.read())

    def test_another_jobs_output_is_refused_and_left_as_it_was(self):
        workdir = make_workdir(self)
        write_file(workdir, 'suite.epd', EPD)
        other = write_file(workdir, 'out.jsonl', '{"id":"elsewhere","fen":"x"}\n')
        status, _, err = analyse(workdir, 'suite.epd', 'out.jsonl', 'depth', 2)
        self.assertEqual(2, status)
        self.assertIn("out.jsonl line 1 is position 'elsewhere' where this input has 'start'", err)
        with open(other) as f:
            self.assertEqual('{"id":"elsewhere","fen":"x"}\n', f.read())


class BadInputTest(unittest.TestCase):
    def test_each_kind_of_bad_input_is_named_and_skipped(self):
        workdir = make_workdir(self)
        write_file(workdir, 'bad.epd', 'k7/8/1K6/8/8/8/8/6Q1 w - - id "good";\n'
                                       '8/8/8/8/8/8/8/8 w - - id "no kings";\n'
                                       'k7/8/1K6/8/8/8/8/6Q1 w - - id "good too";\n')
        write_file(workdir, 'bad.pgn', '[Event "a"]\n\n1. e4 f5 2. Qh5+ Kf7 *\n\n'
                                       '[Event "b"]\n\n1. e4 e5 2. Nf3 Nc6 3. Nf3 *\n\n'
                                       '[Event "c"]\n[FEN "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1"]\n\n1. e4 *\n\n'
                                       '[Event "d"]\n\n1. d4 *\n')
        cases = [
            ('bad.epd', 1, ["line 2: bad FEN '8/8/8/8/8/8/8/8 w - -', skipped"], ['good', 'good too']),
            ('bad.pgn', 1, ["game 1 ply 4, line 3: illegal move 'Kf7', the rest of the game skipped",
                            "game 2 ply 5, line 7: bad move 'Nf3', the rest of the game skipped",
                            "game 3, line 10: bad FEN tag"],
             ['1:0', '1:1', '1:2', '1:3', '2:0', '2:1', '2:2', '2:3', '2:4', '4:0', '4:1']),
            ('missing.pgn', 2, ['cannot read missing.pgn'], None),
        ]
        for name, expected_status, messages, ids in cases:
            with self.subTest(name=name):
                out = name + '.jsonl'
                status, _, err = analyse(workdir, name, out, 'depth', 1)
                self.assertEqual(expected_status, status, err)
                for message in messages:
                    self.assertIn('analyse: ' + message, err)
                if ids is None:
                    self.assertFalse(os.path.exists(os.path.join(workdir, out)))
                else:
                    self.assertEqual(ids, [row['id'] for row in records(os.path.join(workdir, out))])

    def test_bad_arguments_say_why(self):
        workdir = make_workdir(self)
        for args, message in [(['x.epd', 'o'], 'missing arguments'), (['x.epd', 'o', 'nodes', '-3'], 'bad limit'),
                              (['x.epd', 'o', 'depth', '3', 'shard', '2/2'], "bad value '2/2' for option 'shard'")]:
            status, _, err = analyse(workdir, *args)
            self.assertEqual(2, status)
            self.assertIn(message, err)


class ShardTest(unittest.TestCase):
    def test_slurm_array_tasks_joined_equal_one_process(self):
        workdir = make_workdir(self)
        pgn = short_games(workdir)
        limit = ['nodes', 5000, 'plies', '10-30']
        status, _, err = analyse(workdir, pgn, 'one.jsonl', *limit)
        self.assertEqual(0, status, err)
        for task in (1, 2, 3):
            env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(task), SLURM_ARRAY_TASK_COUNT='3',
                       SLURM_ARRAY_TASK_MIN='1')
            status, _, err = analyse(workdir, pgn, 'tasks.jsonl', *limit, env=env)
            self.assertEqual(0, status, err)
            if task == 2:
                merge = subprocess.run([BINARY, '-analyse-merge', 'tasks.jsonl'], cwd=workdir,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(2, merge.returncode)
                self.assertIn(b'part 2 of 3 is not finished', merge.stderr)
        self.assertTrue(os.path.exists(os.path.join(workdir, 'tasks.jsonl.part-2-of-3')))
        merge = subprocess.run([BINARY, '-analyse-merge', 'tasks.jsonl'], cwd=workdir, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(0, merge.returncode, merge.stderr)
        self.assertEqual(without_time(os.path.join(workdir, 'one.jsonl')),
                         without_time(os.path.join(workdir, 'tasks.jsonl')))

    def test_mpirun_ranks_write_what_one_process_writes(self):
        mpirun = shutil.which('mpirun')
        if not mpirun:
            self.skipTest('mpirun is not installed (Debian package openmpi-bin)')
        workdir = make_workdir(self)
        pgn = short_games(workdir)
        limit = ['nodes', 5000, 'plies', '0-30']
        status, _, err = analyse(workdir, pgn, 'one.jsonl', *limit)
        self.assertEqual(0, status, err)
        env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT='1', OMPI_ALLOW_RUN_AS_ROOT_CONFIRM='1',
                   OMPI_MCA_rmaps_base_oversubscribe='1')
        for ranks in (2, 4):
            with self.subTest(ranks=ranks):
                out = 'ranks%d.jsonl' % ranks
                status, text, err = analyse(workdir, pgn, out, *limit, env=env,
                                            command=[mpirun, '--oversubscribe', '-np', str(ranks), BINARY])
                if 'this build has no MPI' in err:
                    self.skipTest('the program was built without MPI')
                self.assertEqual(0, status, err)
                self.assertEqual(1, text.count('Analysed '), 'rank 0 alone reports')
                self.assertEqual(without_time(os.path.join(workdir, 'one.jsonl')),
                                 without_time(os.path.join(workdir, out)))
                with open(os.path.join(workdir, 'one.annotated.pgn')) as a, \
                        open(os.path.join(workdir, 'ranks%d.annotated.pgn' % ranks)) as b:
                    self.assertEqual(a.read(), b.read())


CHESSJS_READER = r'''
const { Chess } = require(process.argv[2]);
const text = require('fs').readFileSync(process.argv[3], 'utf8');
const games = text.split(/\n\n(?=\[Event )/);
const out = [];
for (const pgn of games) {
  const chess = new Chess();
  chess.loadPgn(pgn);
  const evals = chess.getComments().map(c => c.comment).filter(c => /^\[%eval (#-?\d+|-?\d+\.\d\d)\]$/.test(c));
  out.push({ moves: chess.history().length, evals: evals.length, comments: chess.getComments().length });
}
console.log(JSON.stringify(out));
'''


# Scid's Tcl interpreter: imports the annotated PGN into a new database and
# prints, per game it took, its moves and the evaluations of its main line.
SCID_READER = r'''
set db [sc_base create [lindex $argv 0]]
set result [sc_base import $db [lindex $argv 1]]
puts "warnings [string map {"\n" " "} [lindex $result 1]]"
for {set g 1} {$g <= [sc_base numGames $db]} {incr g} {
    sc_game load $g
    set moves 0
    set evals 0
    sc_move start
    while {![sc_pos isAt end]} {
        sc_move forward
        incr moves
        if {[regexp {^\[%eval (#-?[0-9]+|-?[0-9]+\.[0-9][0-9])\]$} [sc_pos getComment]]} { incr evals }
    }
    puts "game $moves $evals"
}
exit 0
'''


class AnnotatedPgnTest(unittest.TestCase):
    """Fifty real games at a small node count, read back by other programs."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = make_workdir(cls)
        pgn = real_games(cls.workdir, 50)
        status, out, err = analyse(cls.workdir, pgn, 'games.jsonl', 'nodes', 300)
        assert status == 0, err
        cls.rows = records(os.path.join(cls.workdir, 'games.jsonl'))
        cls.annotated = os.path.join(cls.workdir, 'games.annotated.pgn')
        with open(cls.annotated) as f:
            cls.text = f.read()

    @classmethod
    def addCleanup(cls, function, *args):
        cls.cleanups = getattr(cls, 'cleanups', []) + [(function, args)]

    @classmethod
    def tearDownClass(cls):
        for function, args in getattr(cls, 'cleanups', []):
            function(*args)

    def expected_per_game(self):
        """Moves and evaluations of each game's main line: every move but one into a position without moves has one."""
        games = {}
        for row in self.rows:
            moves, evals = games.get(row['game'], (0, 0))
            if row['ply'] > 0:
                games[row['game']] = (moves + 1, evals + (0 if row['bestmove'] is None else 1))
            else:
                games[row['game']] = (moves, evals)
        return [games[number] for number in sorted(games)]

    def test_the_games_hold_every_evaluation(self):
        expected = self.expected_per_game()
        self.assertEqual(50, len(expected))
        main_line = re.sub(r'\([^()]*\)', '', self.text)
        self.assertEqual(sum(evals for _, evals in expected), len(re.findall(r'\{\[%eval [^]]+\]\}', main_line)))
        # Each variation is the engine's better line after a marked move.
        moves = ' '.join(line for line in self.text.splitlines() if not line.startswith('['))
        self.assertEqual(len(re.findall(r'\$[246] \{\[%eval [^]]+\]\} \(', moves)), moves.count('('))

    def test_pgn_extract_reads_every_game(self):
        tool = shutil.which('pgn-extract') or '/usr/games/pgn-extract'
        if not os.path.exists(tool):
            self.skipTest('pgn-extract is not installed')

        def read(path):
            proc = subprocess.run([tool, '-s', '-Wlalg', path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
            self.assertEqual(0, proc.returncode, proc.stderr)
            complaints = sorted(line for line in proc.stderr.decode('utf-8', 'replace').splitlines()
                                if re.match(r'(Warning|Error|Illegal|Unknown|Missing|Failed)', line))
            return proc.stdout.decode('utf-8', 'replace'), complaints

        games, complaints = read(self.annotated)
        self.assertEqual(50, games.count('[Event '))
        # Only what it says of the games as they were read (puzzles marked "*" that end in mate).
        self.assertEqual(read(os.path.join(self.workdir, 'games.pgn'))[1], complaints)
        self.assertEqual(len(re.findall(r'\{\[%eval [^]]+\]\}', self.text)), len(re.findall(r'\[%eval\s', games)))

    def test_scid_reads_every_move_and_evaluation(self):
        tkscid = shutil.which('tkscid') or '/usr/games/tkscid'
        if not os.path.exists(tkscid):
            self.skipTest('Scid is not installed')
        script = write_file(self.workdir, 'read.tcl', SCID_READER)
        proc = subprocess.run([tkscid, script, os.path.join(self.workdir, 'scid'), self.annotated],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, env=ENV_NO_DISPLAY)
        self.assertEqual(0, proc.returncode, proc.stderr)
        lines = proc.stdout.decode('utf-8', 'replace').splitlines()
        read = [tuple(int(n) for n in line.split()[1:]) for line in lines if line.startswith('game ')]
        # Scid leaves out games it takes for Chess960 (one here has a castling
        # right with its king off e1, as its source file had), and says so.
        ignored = re.search(r'Ignored (\d+) chess960', lines[0])
        self.assertEqual(50 - (int(ignored.group(1)) if ignored else 0), len(read), lines[0])
        expected = iter(self.expected_per_game())
        self.assertTrue(all(game in expected for game in read), 'each game Scid took, in order, with its evaluations')

    def test_chess_js_reads_every_move_and_evaluation(self):
        module = os.path.join(CHESSJS_DIR, 'node_modules', 'chess.js')
        if not shutil.which('node') or not os.path.isdir(module):
            self.skipTest('node and chess.js (in build/chessjs, installed by .ci/run) are needed')
        script = write_file(self.workdir, 'read.js', CHESSJS_READER)
        proc = subprocess.run(['node', script, module, self.annotated], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(0, proc.returncode, proc.stderr)
        read = json.loads(proc.stdout)
        self.assertEqual([{'moves': moves, 'evals': evals} for moves, evals in self.expected_per_game()],
                         [{'moves': game['moves'], 'evals': game['evals']} for game in read])


if __name__ == '__main__':
    unittest.main()
