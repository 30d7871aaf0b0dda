"""The EPD test suite and the benchmark, run from the command line."""
import os
import re
import time
import unittest

from vantrel_process import TESTDATA, make_workdir, read_file, run_offline, write_file


def mate_lines(count):
    with open(os.path.join(TESTDATA, 'mates.epd')) as f:
        return [line for line in f if line.strip()][:count]


class TestSuiteTest(unittest.TestCase):
    def test_mates_are_solved_and_summarised(self):
        work = make_workdir(self)
        lines = mate_lines(4)
        suite = write_file(work, 'mates.epd', ''.join(lines))
        status, out = run_offline(['-testsuite', '16', '1', 'depth', '6', suite], cwd=work)
        self.assertEqual(status, 0)
        self.assertIn('Vantrel version 2.0\n\nTest suite : %s\n\n' % suite, out)
        self.assertEqual(out.count('-' * 79 + '\n'), 4)
        self.assertEqual(out.count(' : ok\n'), 4)
        self.assertIn('\nScore = 4 / 4\n', out)
        self.assertRegex(out, r'\nDepth min = 6, max = 6, average = 6\n')
        self.assertRegex(out, r'\nTotal nodes = \d+, Speed \d+\n')
        # Every principal variation is reported on the console while the suite runs.
        self.assertRegex(out, r'\n ?\d/\d+ +\d\d:\d\d:\d\d\.\d\d\d \d+ +\d+ +\+M\d ')

    def test_bad_fen_and_avoid_moves_are_listed_and_the_run_goes_on(self):
        work = make_workdir(self)
        first = mate_lines(1)[0]
        fen = first.split(' bm ')[0]
        best = first.split(' bm ')[1].split(';')[0]
        text = ('8/8/8/9/8/8/8/8 w - - bm e4; id "broken";\n'
                + fen + ' am ' + best + '; id "avoid";\n'
                + 'no operation here\n'
                + first)
        suite = write_file(work, 'mixed.epd', text)
        status, out = run_offline(['-testsuite', '16', '1', 'depth', '4', suite], cwd=work)
        self.assertEqual(status, 0)
        self.assertIn('ERROR : bad FEN !\n', out)
        self.assertIn(" : bad\n", out)
        self.assertIn('\nScore = 1 / 4\n', out)
        bad = out.split('\nBad results : \n\n')[1]
        self.assertIn('id "broken"', bad)
        self.assertIn('id "avoid"', bad)

    def test_missing_file_is_logged(self):
        work = make_workdir(self)
        status, out = run_offline(['-testsuite', '16', '1', 'depth', '4', 'nowhere.epd'], cwd=work,
                                  ini='LogLevel=127\n')
        self.assertEqual(status, 0)
        self.assertNotIn('Test suite', out)
        self.assertIn('file not found : nowhere.epd', read_file(work, 'logfile.txt'))

    def test_time_mode_keeps_to_its_time(self):
        work = make_workdir(self)
        # Two rich middle-game positions, searched one second each.
        with open(os.path.join(TESTDATA, 'perft-standard.epd')) as f:
            fens = [line.split(';')[0].strip() for line in f][1:3]
        suite = write_file(work, 'two.epd', ''.join('%s bm e4; id "t%d";\n' % (fen, i) for i, fen in enumerate(fens)))
        start = time.time()
        status, out = run_offline(['-testsuite', '16', '1', 'time', '1', suite], cwd=work)
        spent = time.time() - start
        self.assertEqual(status, 0)
        self.assertIn('Score = ', out)
        self.assertEqual(out.count('result => '), 2)
        # Checked generously: the real overshoot is measured in a benchmark.
        self.assertGreater(spent, 1.8)
        self.assertLess(spent, 8.0)


class BenchmarkTest(unittest.TestCase):
    def test_depth_mode_on_the_built_in_positions(self):
        status, out = run_offline(['-benchmark', '8', '1', 'depth', '3'])
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith('Hash table size : 8 Mb\nSearch depth : 3\nNumber of threads : 1\n'))
        for i in range(1, 25):
            self.assertIn('position %d / 24\n' % i, out)
        self.assertRegex(out, r'Time : \d+\.\d\d s \(\d\d:\d\d:\d\d\.\d\d\d\)\n')
        self.assertRegex(out, r'Nodes : \d+\nAverage speed : \d+ nodes/s\n$')
        self.assertNotIn('Average depth', out)
        # The console listener is silent during the benchmark.
        self.assertNotRegex(out, r'\d\d:\d\d:\d\d\.\d\d\d \d+ ')

    def test_time_mode_with_a_file_and_clamped_arguments(self):
        work = make_workdir(self)
        positions = write_file(work, 'bench.epd', ''.join(mate_lines(2)))
        status, out = run_offline(['-benchmark', '0', '0', 'time', '0', positions], cwd=work)
        self.assertEqual(status, 0)
        self.assertIn('Hash table size : 1 Mb\nSearch time : 1 s\nNumber of threads : 1\n', out)
        self.assertIn('position 2 / 2\n', out)
        self.assertRegex(out, r'Average depth = \d+, min = \d+, max = \d+$')

    def test_same_node_count_every_run(self):
        _, first = run_offline(['-benchmark', '8', '1', 'depth', '5'])
        _, second = run_offline(['-benchmark', '8', '1', 'depth', '5'])
        nodes = lambda out: re.search(r'Nodes : (\d+)', out).group(1)
        self.assertEqual(nodes(first), nodes(second))


if __name__ == '__main__':
    unittest.main()
