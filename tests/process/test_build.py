"""The make front door as a newcomer uses it: "make run" and "make -jN"."""
import os
import shutil
import subprocess
import unittest

from vantrel_process import ROOT


def make(args, stdin_text=None):
    # A make of its own: nothing of the make that may be running these tests.
    env = {k: v for k, v in os.environ.items() if k not in ('MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'JOBS')}
    return subprocess.run(['make', '-s', '-C', ROOT] + args, input=(stdin_text or '').encode(), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


@unittest.skipUnless(shutil.which('make') and shutil.which('cmake'), 'needs make and cmake')
@unittest.skipIf('VANTREL_BINARY' in os.environ, 'checks the build of ./vantrel, not another binary')
class MakeTest(unittest.TestCase):
    def test_run_ends_normally_after_quit(self):
        # The engine's status 1 after "quit" is its normal end, not a failed target.
        proc = make(['run'], 'quit\n')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn(b'Error', proc.stderr)
        self.assertIn(b'by Kestrivan', proc.stdout)

    def test_inner_build_takes_the_jobs_of_the_make_command(self):
        cases = [(['-j3'], '-j 3'), (['-j3', 'JOBS=2'], '-j 2')]
        for args, expected in cases:
            with self.subTest(args=args):
                proc = make(['-n'] + args + ['vantrel'])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                # Both builds of the optimised program: with counters, then with the counts.
                lines = [line for line in proc.stdout.decode().split('\n') if '--build build/release' in line]
                self.assertEqual([line.split()[2] for line in lines], ['build/release-count', 'build/release'],
                                 proc.stdout)
                for line in lines:
                    self.assertIn(' %s ' % expected, line)


if __name__ == '__main__':
    unittest.main()
