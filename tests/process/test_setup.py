"""./setup, the step that make test, make run and CI take first: on a machine
without the build tools it installs them as root with apt-get, and otherwise
names them in one line and fails."""
import os
import shutil
import subprocess
import tempfile
import unittest

from vantrel_process import ROOT

SETUP = os.path.join(ROOT, 'setup')
BASH = shutil.which('bash')


class SetupTest(unittest.TestCase):
    def run_setup(self, uid, apt_status=0, groups=('build',)):
        """Runs ./setup with a PATH that holds only a stub id (printing uid) and
        a stub apt-get (recording its arguments; an install ends with apt_status), so
        that cmake and g++ are missing. Returns (process, apt-get calls)."""
        stubs = tempfile.mkdtemp(prefix='vantrel-setup-')
        self.addCleanup(shutil.rmtree, stubs, True)
        calls = os.path.join(stubs, 'calls')
        scripts = {'id': 'echo %d' % uid,
                   'apt-get': 'echo "$*" >> %s\n[ "$1" != install ] || exit %d' % (calls, apt_status)}
        for name, body in scripts.items():
            path = os.path.join(stubs, name)
            with open(path, 'w') as f:
                f.write('#!%s\n%s\n' % (BASH, body))
            os.chmod(path, 0o755)
        proc = subprocess.run([BASH, SETUP] + list(groups), env={'PATH': stubs}, capture_output=True,
                              text=True, timeout=60)
        recorded = []
        if os.path.exists(calls):
            with open(calls) as f:
                recorded = f.read().splitlines()
        return proc, recorded

    def test_root_installs_what_is_missing_and_says_what_for(self):
        proc, calls = self.run_setup(uid=0)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(calls, ['update', 'install -y cmake g++'])
        self.assertIn('setup: installing cmake (drives the build)', proc.stdout)
        self.assertIn('setup: installing g++ (the C++17 compiler)', proc.stdout)

    def test_a_failed_install_of_a_required_package_fails(self):
        proc, calls = self.run_setup(uid=0, apt_status=100)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(calls, ['update', 'install -y cmake g++'])
        self.assertIn('setup: could not install cmake g++', proc.stderr)

    def test_without_root_it_names_the_packages_in_one_line_and_fails(self):
        proc, calls = self.run_setup(uid=1000)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(calls, [])
        lines = proc.stderr.splitlines()
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertIn('cmake (drives the build)', lines[0])
        self.assertIn('apt-get install cmake g++', lines[0])

    def test_an_unknown_group_is_refused(self):
        proc, calls = self.run_setup(uid=0, groups=('tests',))
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(calls, [])
        self.assertIn("unknown group 'tests'", proc.stderr)


if __name__ == '__main__':
    unittest.main()
