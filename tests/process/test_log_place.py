"""Where the log goes: the file or folder the LogFile key names, else the
working folder, else, when the working folder is no place for it (one the
user cannot write, or a system folder such as /usr/games where PyChess starts
its engines), the user's state folder. The log names the keys of the
settings file that no setting has."""
import os
import shutil
import subprocess
import tempfile
import unittest

from vantrel_process import BINARY, NO_SETTINGS

NOBODY = 65534


def make_folder(test):
    path = tempfile.mkdtemp(prefix='vantrel-logplace-')
    test.addCleanup(shutil.rmtree, path, True)
    return path


def run(cwd, environment=None, preexec_fn=None, binary=BINARY):
    """A short job in cwd with the settings of cwd's vantrel.ini; its exit status and standard error."""
    env = {k: v for k, v in os.environ.items() if k not in ('XDG_STATE_HOME', 'HOME')}
    env.update({'XDG_CONFIG_HOME': NO_SETTINGS, 'VANTREL_SYSTEM_CONFIG': NO_SETTINGS + '/vantrel.ini'})
    env.update(environment or {})
    proc = subprocess.run([binary, '-perft', '2'], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn, timeout=30)
    return proc.returncode, proc.stderr.decode('utf-8', 'replace')


def files_below(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


class LogFileKeyTest(unittest.TestCase):
    def test_the_log_goes_where_the_key_says(self):
        cases = [
            # (LogFile value, other keys, the log's name below the working folder)
            ('games/my.log', '', 'games/my.log'),
            ('my.log', 'LogPID=1\n', 'my_{pid}.log'),
            ('games/', '', 'games/logfile.txt'),
            ('games', 'LogFormat=1\n', 'games/logfile.html'),
            ('games', 'LogPID=1\n', 'games/logfile_{pid}.txt'),
        ]
        for value, keys, expected in cases:
            with self.subTest(value=value, keys=keys):
                work = make_folder(self)
                os.mkdir(os.path.join(work, 'games'))
                with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
                    f.write('LogLevel=1\nLogFile=%s\n%s' % (value, keys))
                status, err = run(work)
                self.assertEqual((status, err), (1, ''))
                logs = [name for name in files_below(work) if name != 'vantrel.ini']
                self.assertEqual(len(logs), 1, logs)
                pid = logs[0].rsplit('_', 1)[-1].split('.')[0] if '{pid}' in expected else ''
                self.assertEqual(logs[0], expected.format(pid=pid))
                self.assertTrue(pid.isdigit() or not pid, logs)
                with open(os.path.join(work, logs[0])) as f:
                    self.assertIn('Settings read from vantrel.ini', f.read())

    def test_an_absolute_name_and_one_that_cannot_be_written(self):
        work, elsewhere = make_folder(self), make_folder(self)
        target = os.path.join(elsewhere, 'vantrel.log')
        with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
            f.write('LogLevel=1\nLogFile=%s\n' % target)
        self.assertEqual(run(work), (1, ''))
        self.assertTrue(os.path.isfile(target))
        self.assertEqual(files_below(work), ['vantrel.ini'])
        with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
            f.write('LogLevel=1\nLogFile=no/such/folder/v.log\n')
        status, err = run(work)
        self.assertEqual(status, 1)
        self.assertRegex(err, r'^log file no/such/folder/v\.log cannot be written \(.+\): going on without a log\n$')

    def test_unknown_keys_are_named_at_info_level(self):
        work = make_folder(self)
        with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
            f.write('LogLevel=1\nLogFlie=x.log\nHash = 64\nHash=8\n; a comment\n')
        self.assertEqual(run(work), (1, ''))
        with open(os.path.join(work, 'logfile.txt')) as f:
            log = f.read()
        self.assertIn("INFO       Keys of vantrel.ini that no setting has: 'LogFlie', 'Hash '\n", log)
        with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
            f.write('LogLevel=1\nHash=8\n')
        run(work)
        with open(os.path.join(work, 'logfile.txt')) as f:
            self.assertNotIn('no setting has', f.read())


class DefaultLogPlaceTest(unittest.TestCase):
    """Without LogFile, in a folder that is no place for a log."""

    def settings(self, folder):
        # The settings come from the user's file: the working folder holds none.
        config = os.path.join(folder, 'config')
        os.makedirs(os.path.join(config, 'vantrel'))
        with open(os.path.join(config, 'vantrel', 'vantrel.ini'), 'w') as f:
            f.write('LogLevel=1\n')
        return config

    def test_a_folder_the_user_cannot_write(self):
        work, home = make_folder(self), make_folder(self)
        config = self.settings(home)
        if os.getuid() == 0:
            # Root writes anywhere: the program runs as nobody, who cannot write work.
            os.chown(home, NOBODY, NOBODY)
            for directory, folders, names in os.walk(home):
                for name in folders + names:
                    os.chown(os.path.join(directory, name), NOBODY, NOBODY)
            os.chmod(work, 0o755)
            drop = lambda: (os.setgid(NOBODY), os.setuid(NOBODY))
            # A copy that nobody may run, wherever the build stands.
            programs = make_folder(self)
            os.chmod(programs, 0o755)
            binary = os.path.join(programs, 'vantrel')
            shutil.copy(BINARY, binary)
        else:
            os.chmod(work, 0o555)
            self.addCleanup(os.chmod, work, 0o755)
            drop, binary = None, BINARY
        for state, expected in ((os.path.join(home, 'state'), 'state/vantrel/logfile.txt'),
                                (None, '.local/state/vantrel/logfile.txt'),
                                ('relative/state', '.local/state/vantrel/logfile.txt')):
            with self.subTest(XDG_STATE_HOME=state):
                environment = {'HOME': home, 'XDG_CONFIG_HOME': config}
                if state:
                    environment['XDG_STATE_HOME'] = state
                status, err = run(work, environment, drop, binary)
                self.assertEqual((status, err), (1, ''))
                self.assertIn(expected, files_below(home))
                self.assertEqual(files_below(work), [])
                os.remove(os.path.join(home, expected))

    @unittest.skipUnless(os.path.isdir('/usr/games'), 'no /usr/games here')
    def test_a_system_folder_such_as_usr_games(self):
        home = make_folder(self)
        config = self.settings(home)
        stray = '/usr/games/logfile.txt'
        was_there = os.path.exists(stray)
        if not was_there:
            self.addCleanup(lambda: os.path.exists(stray) and os.remove(stray))
        status, err = run('/usr/games', {'HOME': home, 'XDG_CONFIG_HOME': config,
                                         'XDG_STATE_HOME': os.path.join(home, 'state')})
        self.assertEqual((status, err), (1, ''))
        self.assertIn('state/vantrel/logfile.txt', files_below(home))
        self.assertEqual(os.path.exists(stray), was_there)


if __name__ == '__main__':
    unittest.main()
