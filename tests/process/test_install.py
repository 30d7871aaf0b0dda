"""The installed program as a user of a Debian system meets it: "make install"
into a staging folder (DESTDIR), the files where Debian's engines keep theirs,
the installed binary run from another folder in both protocols and as a job,
its settings found in the working directory, the user's configuration folder
and the system-wide file, its HTML log read in a browser, a real XBoard
playing it through the command of the installed plugin file, and "make
uninstall" taking everything away again."""
import html
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import vantrel_process
from vantrel_process import ROOT, EngineProcess
import test_xboard_gui

TIMEOUT = 30
CHROMIUM = shutil.which('chromium')
MAN = shutil.which('man')
# Files of an installation below PREFIX, for Debian's prefix and one of a user's own.
LAYOUTS = {
    '/usr': ['games/vantrel', 'share/man/man6/vantrel.6', 'share/vantrel/style.css', 'share/vantrel/logchess.js',
             'share/vantrel/design.ini', 'share/games/plugins/xboard/vantrel.eng',
             'share/games/plugins/logos/vantrel.png'],
    '/opt/vantrel': ['bin/vantrel', 'share/man/man6/vantrel.6', 'share/vantrel/style.css',
                     'share/vantrel/logchess.js', 'share/vantrel/design.ini', 'share/games/plugins/xboard/vantrel.eng',
                     'share/games/plugins/logos/vantrel.png'],
}
# The plugin's command: the program's full path.
PLUGIN_COMMANDS = {'/usr': '/usr/games/vantrel', '/opt/vantrel': '/opt/vantrel/bin/vantrel'}


def make(*args):
    # A make of its own: nothing of the make that may be running these tests.
    env = {k: v for k, v in os.environ.items() if k not in ('MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'JOBS')}
    return subprocess.run(['make', '-s', '-C', ROOT] + list(args), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def files_below(top):
    found = []
    for directory, _, names in os.walk(top):
        found += [os.path.relpath(os.path.join(directory, name), top) for name in names]
    return sorted(found)


class Installed(EngineProcess):
    """The installed program, started in a folder of its own with the
    environment given (variables set to None are removed)."""

    def __init__(self, binary, environment, ini=None, files=None):
        self.binary, self.environment = binary, environment
        saved = vantrel_process.BINARY
        vantrel_process.BINARY = binary
        saved_environment = dict(os.environ)
        try:
            for name, value in environment.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
            super().__init__('vantrel-installed-', TIMEOUT, ini=ini, files=files)
        finally:
            vantrel_process.BINARY = saved
            os.environ.clear()
            os.environ.update(saved_environment)


@unittest.skipUnless(shutil.which('make') and shutil.which('cmake'), 'needs make and cmake')
@unittest.skipIf('VANTREL_BINARY' in os.environ, 'installs the build of ./vantrel, not another binary')
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.mkdtemp(prefix='vantrel-destdir-')
        cls.installs = {}
        for prefix in LAYOUTS:
            destdir = os.path.join(cls.stage, prefix.strip('/').replace('/', '-'))
            proc = make('install', 'DESTDIR=' + destdir, 'PREFIX=' + prefix)
            if proc.returncode != 0:
                raise AssertionError('make install failed:\n' + proc.stderr.decode('utf-8', 'replace'))
            cls.installs[prefix] = destdir + prefix
        cls.root = cls.installs['/usr']
        cls.binary = os.path.join(cls.root, 'games', 'vantrel')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.stage, ignore_errors=True)

    def workdir(self):
        path = tempfile.mkdtemp(prefix='vantrel-user-')
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def start(self, environment=None, ini=None, files=None):
        """The installed program in a folder of its own, none of the test's
        settings files reachable unless the environment names them."""
        base = {'XDG_CONFIG_HOME': vantrel_process.NO_SETTINGS,
                'VANTREL_SYSTEM_CONFIG': vantrel_process.NO_SETTINGS + '/vantrel.ini'}
        engine = Installed(self.binary, dict(base, **(environment or {})), ini=ini, files=files)
        self.addCleanup(engine.cleanup)
        return engine

    def test_files_land_where_debian_keeps_an_engines_files(self):
        for prefix, expected in LAYOUTS.items():
            with self.subTest(prefix=prefix):
                root = self.installs[prefix]
                self.assertEqual(files_below(os.path.dirname(root) if prefix == '/usr' else
                                             os.path.join(self.stage, 'opt-vantrel')),
                                 sorted(os.path.join(prefix.strip('/'), name) for name in expected))
                binary = os.path.join(root, expected[0])
                self.assertTrue(os.stat(binary).st_mode & stat.S_IXOTH)
                for name in expected[1:]:
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, name)).st_mode), 0o644, name)
                with open(os.path.join(root, 'share/games/plugins/xboard/vantrel.eng')) as f:
                    self.assertEqual(f.read(), 'plugin spec 0.0\n%s\nchess,fischerandom\n' % PLUGIN_COMMANDS[prefix])
                for name in ('style.css', 'logchess.js'):
                    with open(os.path.join(root, 'share/vantrel', name)) as installed, \
                            open(os.path.join(ROOT, 'html', name)) as source:
                        self.assertEqual(installed.read(), source.read())
                with open(os.path.join(root, 'share/vantrel/design.ini')) as installed, \
                        open(os.path.join(ROOT, 'doc/design.ini')) as source:
                    self.assertEqual(installed.read(), source.read())

    @unittest.skipUnless(MAN, 'man is not installed')
    def test_manual_page_reads_without_a_warning(self):
        page = os.path.join(self.root, 'share/man/man6/vantrel.6')
        proc = subprocess.run([MAN, '--warnings', '-l', page], env=dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8'),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr.decode(), '')
        text = proc.stdout.decode()
        for heading in ('SYNOPSIS', 'OPTIONS', 'FILES', 'ENVIRONMENT', 'EXIT STATUS'):
            self.assertRegex(text, r'\n%s\n' % heading)
        for job in ('-perft', '-perftd', '-divide', '-perftsuite', '-testsuite', '-benchmark', '-evalsuite',
                    '-checkfensuite', '-testsee', '-buildbook', '-help'):
            self.assertRegex(text, r'\n {7}%s\b' % job, job)

    def test_uci_session_from_another_folder(self):
        engine = self.start()
        engine.read_line()
        engine.send('uci')
        self.assertIn('id name Vantrel 2.0 64 bits', engine.read_until('uciok'))
        engine.send('isready', 'position startpos moves e2e4', 'go depth 6')
        self.assertEqual(engine.read_until('readyok')[-1], 'readyok')
        self.assertRegex(engine.read_until('bestmove')[-1], r'^bestmove [a-h][1-8][a-h][1-8]')
        self.assertEqual(engine.quit(), 1)

    def test_xboard_session_from_another_folder(self):
        engine = self.start()
        engine.read_line()
        engine.send('xboard', 'protover 2')
        self.assertEqual(engine.read_until('feature done=1')[-1], 'feature done=1')
        engine.send('new', 'sd 4', 'e2e4')
        self.assertRegex(engine.read_until('move ')[-1], r'^move [a-h][1-8][a-h][1-8]$')
        self.assertEqual(engine.quit(), 1)

    def test_perft_job_from_another_folder(self):
        proc = subprocess.run([self.binary, '-perft', '4'], cwd=self.workdir(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(proc.returncode, 1)
        self.assertIn('Nodes = 197281\n', proc.stdout.decode())

    def test_settings_come_from_the_first_file_found(self):
        top = self.workdir()
        xdg, home, system = (os.path.join(top, name) for name in ('xdg', 'home', 'etc/vantrel.ini'))
        user_file = os.path.join(xdg, 'vantrel', 'vantrel.ini')
        home_file = os.path.join(home, '.config', 'vantrel', 'vantrel.ini')
        for path, hash_mb in ((user_file, 22), (home_file, 44), (system, 33)):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write('Hash=%d\nLogLevel=1\n' % hash_mb)
        here = 'Hash=11\nLogLevel=1\n'
        cases = [
            # (vantrel.ini here, XDG_CONFIG_HOME, HOME, hash, file named in the log)
            (here, xdg, home, 11, 'vantrel.ini'),
            (None, xdg, home, 22, user_file),
            (None, None, home, 44, home_file),
            (None, 'relative', home, 44, home_file),
            (None, os.path.join(top, 'empty'), home, 33, system),
        ]
        for ini, xdg_value, home_value, hash_mb, named in cases:
            with self.subTest(xdg=xdg_value, ini=ini is not None):
                engine = self.start({'XDG_CONFIG_HOME': xdg_value, 'HOME': home_value,
                                     'VANTREL_SYSTEM_CONFIG': system}, ini=ini)
                engine.read_line()
                engine.send('uci')
                options = engine.read_until('uciok')
                self.assertIn('option name Hash type spin default %d min 1 max 16384' % hash_mb, options)
                self.assertEqual(engine.quit(), 1)
                self.assertRegex(engine.file('logfile.txt'), r'INFO +Settings read from %s\n' % re.escape(named))
        # None at all: the built-in settings, and the log is off.
        engine = self.start({'XDG_CONFIG_HOME': os.path.join(top, 'empty'), 'HOME': None,
                             'VANTREL_SYSTEM_CONFIG': os.path.join(top, 'none.ini')})
        engine.read_line()
        engine.send('uci')
        self.assertIn('option name Hash type spin default 32 min 1 max 16384', engine.read_until('uciok'))
        self.assertEqual(engine.quit(), 1)
        self.assertEqual(os.listdir(engine.dir), [])

    def html_log(self, with_html_folder):
        """The HTML log of a short session in a folder without an html/ folder,
        or beside a copy of the installed style files."""
        files = {}
        if with_html_folder:
            for name in ('style.css', 'logchess.js'):
                with open(os.path.join(self.root, 'share/vantrel', name)) as f:
                    files['html/' + name] = f.read()
        # The style files are there before the program starts: it looks for them
        # when it opens the log.
        engine = self.start(ini='LogLevel=127\nLogFormat=1\n', files=files)
        engine.read_line()
        engine.send('uci', 'isready')
        engine.read_until('readyok')
        self.assertEqual(engine.quit(), 1)
        return engine.dir, engine.file('logfile.html')

    def test_html_log_opens_with_its_style_and_script(self):
        for with_html_folder in (False, True):
            with self.subTest(html_folder=with_html_folder):
                folder, page = self.html_log(with_html_folder)
                links = re.findall(r'<link href="([^"]+)"|<script [^>]*src="([^"]+)"', page)
                if with_html_folder:
                    self.assertEqual(links, [('html/style.css', ''), ('', 'html/logchess.js')])
                else:
                    self.assertEqual(links, [])
                    self.assertIn('<style media="screen" type="text/css">', page)
                if CHROMIUM:
                    self.check_in_browser(folder, page)
                else:
                    # Without a browser: every link resolves beside the log, and
                    # a page without links carries the installed files' text.
                    for link in (a or b for a, b in links):
                        self.assertTrue(os.path.isfile(os.path.join(folder, link)), link)
                    for name in ('style.css', 'logchess.js'):
                        with open(os.path.join(self.root, 'share/vantrel', name)) as f:
                            self.assertEqual(f.read() in page, not with_html_folder, name)

    def check_in_browser(self, folder, page):
        """Headless Chromium opens a copy of the log with a probe at its end: the
        style sheet colours the page, and a click on the GUI count hides the
        front-end rows as the script does."""
        probe = ('<pre id="probe"></pre><script>(function () {'
                 'var rows = document.querySelectorAll("#tablelog tr.gui"), links = document.querySelectorAll("#logcount a");'
                 'for (var i = 0; i < links.length; i++) if (links[i].textContent === "GUI") links[i].click();'
                 'var hidden = 0; for (var j = 0; j < rows.length; j++) if (getComputedStyle(rows[j]).display === "none") hidden++;'
                 'document.getElementById("probe").textContent = JSON.stringify({'
                 'background: getComputedStyle(document.body).backgroundColor, showLevel: typeof showLevel,'
                 'rows: rows.length, hidden: hidden});'
                 '})();</script>\n')
        path = os.path.join(folder, 'probe.html')
        with open(path, 'w', encoding='latin-1') as f:
            f.write(page + probe)
        profile = tempfile.mkdtemp(prefix='vantrel-chromium-')
        self.addCleanup(shutil.rmtree, profile, True)
        command = [CHROMIUM, '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile]
        if os.geteuid() == 0:
            command.append('--no-sandbox')
        proc = subprocess.run(command + ['--dump-dom', 'file://' + path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        found = re.search(r'<pre id="probe">(.*?)</pre>', proc.stdout.decode('utf-8', 'replace'), re.S)
        self.assertIsNotNone(found, proc.stderr.decode('utf-8', 'replace')[-2000:])
        result = json.loads(html.unescape(found.group(1)))
        self.assertEqual(result['background'], 'rgb(250, 250, 250)')  # body of style.css
        self.assertEqual(result['showLevel'], 'function')
        self.assertGreaterEqual(result['rows'], 4)
        self.assertEqual(result['hidden'], result['rows'])

    @unittest.skipIf(test_xboard_gui.missing_tools(), test_xboard_gui.missing_tools())
    def test_xboard_plays_through_the_plugin_command(self):
        with open(os.path.join(self.root, 'share/games/plugins/xboard/vantrel.eng')) as f:
            command = f.read().split('\n')[1]
        # The command as installed, below the staging folder.
        self.assertTrue(command.startswith('/usr/'), command)
        command = os.path.dirname(self.root) + command
        match = test_xboard_gui.Match('plugin', command, [], first_engine=command, games=1)
        self.addCleanup(match.close)
        self.assertEqual(match.wait(), 0, 'xboard did not finish the game\n' + match.report())
        games = match.games()
        self.assertEqual(len(games), 1, match.report())
        result, comment, white, black = games[0]
        self.assertIn(result, ('1-0', '0-1', '1/2-1/2'), comment)
        self.assertIsNone(test_xboard_gui.BAD_ENDING.search(comment), comment)
        self.assertTrue(white.startswith('Vantrel') and black.startswith('Vantrel'), (white, black))
        self.assertEqual(match.engine_lines('(Illegal move|Error)'), [])
        self.assertGreater(len(match.engine_lines('move ')), 10)

    def test_uninstall_takes_every_file_away(self):
        stage = tempfile.mkdtemp(prefix='vantrel-destdir-')
        self.addCleanup(shutil.rmtree, stage, True)
        for prefix in LAYOUTS:
            with self.subTest(prefix=prefix):
                destdir = os.path.join(stage, prefix.strip('/').replace('/', '-'))
                self.assertEqual(make('install', 'DESTDIR=' + destdir, 'PREFIX=' + prefix).returncode, 0)
                # A file of another package in a shared folder stays.
                other = os.path.join(destdir + prefix, 'share/games/plugins/xboard/other.eng')
                with open(other, 'w') as f:
                    f.write('plugin spec 0.0\nother\nnormal\n')
                proc = make('uninstall', 'DESTDIR=' + destdir, 'PREFIX=' + prefix)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(files_below(destdir), [os.path.relpath(other, destdir)])
                self.assertFalse(os.path.exists(os.path.join(destdir + prefix, 'share/vantrel')))

    def test_blanks_in_destdir_and_prefix_touch_no_other_file(self):
        # Unquoted, "my stage" splits into "my", which uninstall deleted, and
        # "stage/...", which install created inside the source tree.
        stage = tempfile.mkdtemp(prefix='vantrel-destdir-')
        self.addCleanup(shutil.rmtree, stage, True)
        bystanders = ['my', 'stage', 'my stage/keep.txt']
        for name in bystanders:
            os.makedirs(os.path.dirname(os.path.join(stage, name)), exist_ok=True)
            with open(os.path.join(stage, name), 'w') as f:
                f.write('not vantrel\n')
        source_entries = sorted(os.listdir(ROOT))
        destdir, prefix = os.path.join(stage, 'my stage'), '/opt/my games'
        proc = make('install', 'DESTDIR=' + destdir, 'PREFIX=' + prefix)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        root = destdir + prefix
        self.assertEqual(files_below(root), sorted(LAYOUTS['/opt/vantrel']))
        with open(os.path.join(root, 'share/games/plugins/xboard/vantrel.eng')) as f:
            self.assertEqual(f.read().splitlines()[1], prefix + '/bin/vantrel')
        proc = make('uninstall', 'DESTDIR=' + destdir, 'PREFIX=' + prefix)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(files_below(root), [])
        for name in bystanders:
            self.assertTrue(os.path.isfile(os.path.join(stage, name)), name)
        self.assertEqual(sorted(os.listdir(ROOT)), source_entries)


if __name__ == '__main__':
    unittest.main()
