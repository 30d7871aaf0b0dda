"""Perft counts, the perft suite, the FEN check and the help text from the command line."""
import os
import re
import unittest

from vantrel_process import KIWIPETE, TESTDATA, banner, make_workdir, read_file, run_offline, write_file

TIME = r'Time = \d\d:\d\d:\d\d\.\d\d\d'


def perft_lines(name):
    with open(os.path.join(TESTDATA, name)) as f:
        return [line.rstrip('\n') for line in f if ';' in line]


def expected_counts(line):
    return {int(d): int(c) for d, c in re.findall(r';D(\d+) (\d+)', line)}


class PerftCommandTest(unittest.TestCase):
    def test_perft_from_the_start_position(self):
        status, out = run_offline(['-perft', '4'])
        self.assertEqual(status, 1)
        self.assertRegex(out, r'^Depth 4\nNodes = 197281\n' + TIME + r'\nSpeed = \d+\n$')

    def test_perft_from_fen_positions_of_both_test_files(self):
        for name in ('perft-standard.epd', 'perft-chess960.epd'):
            for line in perft_lines(name)[:6]:
                fen = line.split(';')[0].strip()
                counts = expected_counts(line)
                status, out = run_offline(['-perft', '3', '-fen', fen])
                self.assertEqual(status, 1, fen)
                self.assertIn('\nNodes = %d\n' % counts[3], out, fen)

    def test_perftd_splits_the_leaves_by_kind(self):
        status, out = run_offline(['-perftd', '3', '-fen', KIWIPETE])
        self.assertEqual(status, 1)
        self.assertRegex(out, r'^Depth 3\nNodes = 97862\nNodes captures = 17102\nNodes e\.p = 45\n'
                              r'Nodes check = 993\nNodes mate = 1\nNodes promotion = 0\nNodes castle = 3162\n'
                         + TIME + r'\nSpeed = \d+\n$')

    def test_divide_lists_the_root_moves(self):
        status, out = run_offline(['-divide', '2'])
        self.assertEqual(status, 1)
        lines = out.split('\n')
        self.assertEqual(lines[0], '    Nb1-a3 : 20')
        self.assertEqual(lines[19], '     h2-h4 : 20')
        self.assertEqual(lines[20:23], ['', '     total : 400', ''])
        self.assertRegex(lines[23], '^' + TIME + '$')
        self.assertRegex(lines[24], r'^Speed = \d+$')

        status, out = run_offline(['-divide', '1', '-fen', KIWIPETE])
        self.assertEqual(status, 1)
        self.assertIn('       O-O : 1\n', out)
        self.assertIn('     O-O-O : 1\n', out)
        self.assertIn('\n     total : 48\n', out)

    def test_a_bad_fen_is_reported_and_ends_with_status_zero(self):
        for fen in ('garbage', '8/8/8/8/8/8/8/8 w - - 0 1', '4k3/8/8/8/8/8/8/4K3 x - - 0 1', ''):
            for option in ('-perft', '-perftd', '-divide'):
                status, out = run_offline([option, '3', '-fen', fen])
                self.assertEqual(status, 0, (option, fen))
                self.assertEqual(out, 'Bad FEN string !\n', (option, fen))

    def test_a_depth_below_one_is_refused(self):
        for depth in ('0', '-2', 'x'):
            status, out = run_offline(['-perft', depth])
            self.assertEqual(status, 1)
            self.assertEqual(out, 'Depth must be at least 1\n')

    def test_divide_below_depth_two_counts_one_per_root_move(self):
        for depth in ('0', '1'):
            status, out = run_offline(['-divide', depth, '-fen', KIWIPETE])
            self.assertEqual(status, 1)
            self.assertIn('       O-O : 1\n', out)
            self.assertIn('\n     total : 48\n', out)


class PerftSuiteTest(unittest.TestCase):
    def test_suite_compares_the_count_of_the_requested_depth(self):
        work = make_workdir(self)
        lines = perft_lines('perft-standard.epd')[:4] + perft_lines('perft-chess960.epd')[:3]
        suite = write_file(work, 'suite.epd', '\n'.join(lines) + '\n')
        status, out = run_offline(['-perftsuite', suite, '3'], cwd=work)
        self.assertEqual(status, 1)
        self.assertEqual(out, 'score = 7 / 7\n')

        # A wrong figure costs its line only.
        broken = lines[0].replace(';D3 8902', ';D3 8903')
        suite = write_file(work, 'broken.epd', '\n'.join([broken] + lines[1:]) + '\n')
        status, out = run_offline(['-perftsuite', suite, '3'], cwd=work)
        self.assertEqual(out, 'score = 6 / 7\n')

    def test_suite_depth_defaults_to_five(self):
        work = make_workdir(self)
        suite = write_file(work, 'start.epd', perft_lines('perft-standard.epd')[0] + '\n')
        for args in (['-perftsuite', suite], ['-perftsuite', suite, '-1']):
            status, out = run_offline(args, cwd=work)
            self.assertEqual(status, 1)
            self.assertEqual(out, 'score = 1 / 1\n')

    def test_missing_suite_prints_nothing(self):
        status, out = run_offline(['-perftsuite', '/nonexistent/suite.epd', '2'])
        self.assertEqual(status, 1)
        self.assertEqual(out, '')


class CheckFenSuiteTest(unittest.TestCase):
    def test_three_valid_lines_and_one_broken(self):
        work = make_workdir(self)
        text = ('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n'
                'P3k3/8/8/8/8/8/8/4K3 w - - 0 1\n'
                + KIWIPETE + '\n'
                '4k3/8/8/8/8/8/8/4K3 b - - 0 70\n')
        path = write_file(work, 'fens.txt', text)
        status, out = run_offline(['-checkfensuite', path], cwd=work)
        self.assertEqual(status, 1)
        self.assertEqual(out, "Check FEN suite : '%s'\n"
                              "Invalid FEN String : 'P3k3/8/8/8/8/8/8/4K3 w - - 0 1'\n"
                              "Checked 3 / 4 valid FEN string\n" % path)


class HelpAndFallbackTest(unittest.TestCase):
    def test_help_text(self):
        status, out = run_offline(['-help'])
        self.assertEqual(status, 1)
        lines = out.split('\n')
        self.assertEqual(lines[0], 'Vantrel 2.0 (64 bits) by Kestrivan')
        self.assertRegex(lines[1], r'^Built on [A-Z][a-z]{2} [ \d]\d \d{4} at \d\d:\d\d:\d\d$')
        self.assertEqual(lines[2], 'Using hardware popcount')
        self.assertEqual(lines[3:], [
            '',
            'Vantrel -testsuite <htsize> <nbthreads> [depth|time] <value> <filename.epd>',
            'Vantrel -perftsuite <filename.epd> <depth>',
            'Vantrel -perft <depth>',
            'Vantrel -perft <depth> -fen "<fen-string>"',
            'Vantrel -perftd <depth>',
            'Vantrel -perftd <depth> -fen "<fen-string>"',
            'Vantrel -divide <depth>',
            'Vantrel -divide <depth> -fen "<fen-string>"',
            'Vantrel -buildbook <file.pgn> <file.bin> <depth> <count>',
            'Vantrel -benchmark <htsize> <nbthreads> [depth|time] <value> <filename.epd>',
            'Vantrel -analyse <in.pgn|in.epd> <out.jsonl> nodes|depth|movetime <value> [options]',
            'Vantrel -analyse-merge <out.jsonl>',
            '',
        ])

    def test_wrong_argument_counts_fall_back_to_protocol_mode(self):
        for args in (['-perft'], ['-perft', '3', '4'], ['-perft', '3', '-fem', KIWIPETE], ['-evalsuite'],
                     ['-checkfensuite'], ['-perftsuite'], ['-perftsuite', 'a', '1', '2'], ['-analyse-merge']):
            status, out = run_offline(args)
            self.assertEqual(out, banner() + '\n', args)

    def test_unknown_option_is_logged_and_falls_back(self):
        work = make_workdir(self)
        status, out = run_offline(['-foo'], cwd=work, ini='LogLevel=127\n')
        self.assertEqual(out, banner() + '\n')
        self.assertIn("Unknown command line parameter '-foo'", read_file(work, 'logfile.txt'))


if __name__ == '__main__':
    unittest.main()
