"""The evaluation run (-evalsuite) and the static-exchange run (-testsee)."""
import os
import re
import unittest

from vantrel_process import TESTDATA, make_workdir, read_file, run_offline, write_file

LOG_INI = 'LogLevel=127\nLogFormat=0\nHash=8\n'
START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
START_BLACK = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1'
# Backward c3 against isolated b5 and a defended passed d4: 154 with the
# built-in weights (end game only; 138 with the designed ones).
PAWNS = '4k3/8/8/1p6/3P4/2P5/8/4K3 w - - 0 1'
KPK_WIN_BLACK_TO_MOVE = '4k3/8/4K3/4P3/8/8/8/8 b - - 0 1'


class EvalSuiteTest(unittest.TestCase):
    def test_every_accepted_position_is_printed_with_its_score(self):
        work = make_workdir(self)
        text = '\n'.join([START, START_BLACK, 'not a position', PAWNS, 'x', KPK_WIN_BLACK_TO_MOVE]) + '\n'
        suite = write_file(work, 'eval.epd', text)
        status, out = run_offline(['-evalsuite', suite], cwd=work, ini=LOG_INI)
        self.assertEqual(status, 1)
        # The line end became a blank before the line was printed.
        # The job evaluates with the built-in weights (the start position's score is their tempo).
        expected = [START + '  ; eval -1', START_BLACK + '  ; eval -1', PAWNS + '  ; eval 154',
                    KPK_WIN_BLACK_TO_MOVE + '  ; eval -128']
        lines = out.split('\n')
        self.assertEqual(lines[:4], expected)
        self.assertNotIn('not a position', out)
        self.assertRegex(out, r'\n\nTime : \d\d:\d\d:\d\d\.\d\d\d\nSpeed : \d+ eval/s\n$')

    def test_perft_files_all_evaluate(self):
        for name in ('perft-standard.epd', 'perft-chess960.epd'):
            path = os.path.join(TESTDATA, name)
            with open(path) as f:
                count = sum(1 for line in f if len(line) >= 2)
            status, out = run_offline(['-evalsuite', path])
            self.assertEqual(status, 1)
            self.assertEqual(len(re.findall(r' ; eval -?\d+\n', out)), count, name)

    def test_missing_file_is_logged_and_prints_nothing(self):
        work = make_workdir(self)
        status, out = run_offline(['-evalsuite', 'missing.epd'], cwd=work, ini=LOG_INI)
        self.assertEqual(status, 1)
        self.assertNotIn('eval', out)
        self.assertNotIn('Speed', out)
        self.assertIn('ERROR      file not found : missing.epd', read_file(work, 'logfile.txt'))


class SeeTestTest(unittest.TestCase):
    def test_positions_with_bm_are_counted_with_their_legal_moves(self):
        work = make_workdir(self)
        text = (START + ' bm e4; id "start";\n'          # 20 legal moves
                + '4k3/8/8/8/8/8/8/4K3 w - - bm Kd1; id "kings";\n'  # 5 legal moves
                + PAWNS + '\n'                            # no bm: skipped
                + '8/8/8/9/8/8/8/8 w - - bm e4; id "broken";\n'
                + 'x\n')
        suite = write_file(work, 'see.epd', text)
        status, out = run_offline(['-testsee', suite], cwd=work, ini=LOG_INI)
        self.assertEqual(status, 1)
        self.assertRegex(out, r'^Count positions = 2\nCount SEE = 25\nTime = \d\d:\d\d:\d\d\.\d\d\d\n'
                              r'Speed : \d+ SEE/s\n$')

    def test_mate_file(self):
        status, out = run_offline(['-testsee', os.path.join(TESTDATA, 'mates.epd')])
        self.assertEqual(status, 1)
        self.assertIn('Count positions = 30\n', out)
        self.assertRegex(out, r'Count SEE = [1-9]\d*\n')

    def test_missing_file_is_logged_and_prints_nothing(self):
        work = make_workdir(self)
        status, out = run_offline(['-testsee', 'nowhere.epd'], cwd=work, ini=LOG_INI)
        self.assertEqual(status, 1)
        self.assertNotIn('Count', out)
        self.assertIn('ERROR      file not found : nowhere.epd', read_file(work, 'logfile.txt'))


if __name__ == '__main__':
    unittest.main()
