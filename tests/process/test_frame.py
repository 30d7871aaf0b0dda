"""The program frame as a front end sees it: banner, protocol choice, input
handling in both input modes, orderly end, configuration and log files."""
import os
import re
import resource
import subprocess
import time
import unittest

from vantrel_process import BINARY, MODES, ROOT, EngineProcess, banner

TIMEOUT = 20


class Engine(EngineProcess):
    """A running vantrel in its own working directory, fed raw text."""

    def __init__(self, ini=None, args=(), preexec_fn=None):
        super().__init__('vantrel-frame-', TIMEOUT, ini=ini, args=args, preexec_fn=preexec_fn)

    def send(self, text):
        self.send_bytes(text.encode('latin-1'))

    def close_input(self):
        self.proc.stdin.close()

    def wait(self, timeout=TIMEOUT):
        """Exit status, and every output line that was left."""
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError('engine did not end within %s s' % timeout)
        self.reader.join(timeout)
        rest = []
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                return status, rest
            rest.append(line)

    def alive_after(self, seconds):
        time.sleep(seconds)
        return self.proc.poll() is None

    def files(self):
        return sorted(os.listdir(self.dir))


def log_messages(text):
    """(level, message) of each line of a text log, summary excluded."""
    messages = []
    for line in text.split('\n'):
        if line == '':
            break
        match = re.match(r'^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} (\S+) +(.*)$', line)
        assert match, 'malformed log line %r' % line
        messages.append((match.group(1), match.group(2)))
    return messages


class FrameTest(unittest.TestCase):
    def start(self, ini=None, args=(), preexec_fn=None):
        engine = Engine(ini, args, preexec_fn)
        self.addCleanup(engine.cleanup)
        return engine

    def session(self, ini, text, close=True):
        """Reads the banner, sends text, ends the input; returns (status, rest, engine)."""
        engine = self.start(ini)
        self.assertEqual(engine.read_line(), banner())
        engine.send(text)
        if close:
            engine.close_input()
        status, rest = engine.wait()
        return status, rest, engine

    def test_banner_is_the_only_line_and_no_log_without_configuration(self):
        engine = self.start()
        self.assertEqual(engine.read_line(), banner())
        self.assertTrue(engine.alive_after(0.3), 'engine must wait for a command')
        engine.send('quit\n')
        status, rest = engine.wait()
        self.assertEqual(status, 1)
        self.assertEqual(rest, [])
        self.assertEqual(engine.files(), [])

    def test_quit_in_both_input_modes(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                status, rest, engine = self.session('LogLevel=127\n' + ini, 'quit\n', close=False)
                self.assertEqual(status, 1)
                self.assertEqual(rest, [])
                messages = log_messages(engine.file('logfile.txt'))
                word = banner().split('(')[1].split(')')[0]
                self.assertEqual(messages[0], ('INFO', 'Vantrel 2.0 ' + word))
                self.assertEqual(messages[1][0], 'INFO')
                self.assertRegex(messages[1][1], r'^Compiled on [A-Z][a-z]{2} [ \d]\d \d{4} at \d\d:\d\d:\d\d$')
                traffic = [m for m in messages if m[0] == 'GUI']
                # The input thread runs before the banner is sent, so a "quit" that is
                # already waiting may be logged first.
                self.assertCountEqual(traffic, [('GUI', '>> ' + banner()), ('GUI', '<< quit')])
                self.assertEqual(messages[-1], ('INFO', 'End.'))
                self.assertNotIn('Config file', engine.file('logfile.txt'))

    def test_protocol_choice_is_logged(self):
        for command, name in (('uci', 'UCI'), ('xboard', 'XBoard')):
            for mode, ini in MODES.items():
                with self.subTest(command=command, mode=mode):
                    status, _, engine = self.session('LogLevel=127\n' + ini, command + '\nquit\n')
                    self.assertEqual(status, 1)
                    messages = log_messages(engine.file('logfile.txt'))
                    self.assertIn(('GUI', '<< ' + command), messages)
                    chosen = messages.index(('INFO', 'using protocol ' + name))
                    self.assertEqual(messages[chosen - 1], ('GUI', '<< ' + command))
                    self.assertIn(('GUI', '<< quit'), messages[chosen:])
                    self.assertEqual(messages[-1], ('INFO', 'End.'))
                    self.assertNotIn('unknown protocol', engine.file('logfile.txt'))

    def test_end_of_input_ends_like_quit(self):
        cases = [('before any command', ''), ('after uci', 'uci\n'), ('after xboard', 'xboard\n'),
                 ('last line without line end', 'uci\nisready')]
        for mode, ini in MODES.items():
            for name, text in cases:
                with self.subTest(mode=mode, case=name):
                    start = time.time()
                    status, _, engine = self.session('LogLevel=127\n' + ini, text)
                    self.assertEqual(status, 1)
                    self.assertLess(time.time() - start, 10)
                    log = engine.file('logfile.txt')
                    messages = log_messages(log)
                    self.assertEqual(messages[-1], ('INFO', 'End.'))
                    self.assertIn('end of input', log)
                    if text.endswith('isready'):
                        self.assertIn(('GUI', '<< isready'), messages)

    def test_quit_as_last_line_without_line_end(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                status, _, engine = self.session('LogLevel=127\n' + ini, 'quit')
                self.assertEqual(status, 1)
                log = engine.file('logfile.txt')
                self.assertIn(('GUI', '<< quit'), log_messages(log))
                self.assertNotIn('end of input', log)

    def test_unknown_first_line_ends_the_program(self):
        for first in ('isready', 'protover 2', 'UCI', 'uci '):
            for mode, ini in MODES.items():
                with self.subTest(first=first, mode=mode):
                    status, rest, engine = self.session('LogLevel=127\n' + ini, first + '\n', close=False)
                    self.assertEqual(status, 1)
                    self.assertEqual(rest, [])
                    messages = log_messages(engine.file('logfile.txt'))
                    self.assertIn(('ERROR', "unknown protocol '%s'" % first), messages)
                    self.assertEqual(messages[-1], ('INFO', 'End.'))
                    self.assertNotIn('using protocol', engine.file('logfile.txt'))

    def test_empty_lines_and_setvalue_are_accepted_before_the_protocol(self):
        for mode, ini in MODES.items():
            with self.subTest(mode=mode):
                engine = self.start('LogLevel=127\n' + ini)
                self.assertEqual(engine.read_line(), banner())
                engine.send('\n\n\r\nsetvalue Hash 64\nsetvalue x\nsetvalue \n')
                self.assertTrue(engine.alive_after(0.5), 'empty lines and setvalue must not end the program')
                engine.send('uci\nquit\n')
                status, _ = engine.wait()
                self.assertEqual(status, 1)
                messages = log_messages(engine.file('logfile.txt'))
                self.assertEqual(messages.count(('GUI', '<< ')), 3)
                for line in ('setvalue Hash 64', 'setvalue x', 'setvalue '):
                    self.assertIn(('GUI', '<< ' + line), messages)
                self.assertIn(('INFO', 'using protocol UCI'), messages)
                self.assertNotIn('unknown protocol', engine.file('logfile.txt'))

    @unittest.skipUnless(os.path.exists('/proc/self/status'), 'needs /proc')
    def test_input_thread_that_cannot_start_falls_back_to_the_main_thread(self):
        # Address space of an idle engine that reads on its main thread...
        idle = self.start('UseInputThread=0\n')
        self.assertEqual(idle.read_line(), banner())
        with open('/proc/%d/status' % idle.proc.pid) as f:
            size_kb = int(re.search(r'VmSize:\s+(\d+) kB', f.read()).group(1))
        idle.send('quit\n')
        self.assertEqual(idle.wait()[0], 1)

        # ...plus less than the input thread's 4 MB stack: its creation fails. A
        # sanitizer's runtime maps memory as it goes, so an engine built with one
        # may need a tighter cap: the room is cut a megabyte at a time.
        sanitized = 'ASAN_OPTIONS' in os.environ
        for room_kb in (2048, 1024, 0, -1024, -2048, -3072) if sanitized else (2048,):
            limit = (size_kb + room_kb) * 1024

            def cap_address_space():
                # The sanitizer's leak check at the end needs room the cap does not leave.
                if sanitized:
                    os.environ['ASAN_OPTIONS'] += ':detect_leaks=0'
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            engine = self.start('LogLevel=127\n', preexec_fn=cap_address_space)
            self.assertEqual(engine.read_line(), banner())
            engine.send('\nsetvalue a b\n')
            self.assertTrue(engine.alive_after(0.3))
            engine.send('quit\n')
            status, rest = engine.wait()
            self.assertEqual(status, 1)
            self.assertEqual(rest, [])
            messages = log_messages(engine.file('logfile.txt'))
            levels = [level for level, text in messages if 'creation error' in text]
            if levels:
                break
        self.assertEqual(levels, ['ERROR'])
        self.assertIn('WARNING', [level for level, text in messages if 'main thread' in text])
        self.assertIn(('GUI', '<< setvalue a b'), messages)
        self.assertEqual(messages[-2:], [('GUI', '<< quit'), ('INFO', 'End.')])

    def test_crlf_input_lines_choose_the_protocol(self):
        status, _, engine = self.session('LogLevel=127\n', 'uci\r\nquit\r\n')
        self.assertEqual(status, 1)
        self.assertIn(('INFO', 'using protocol UCI'), log_messages(engine.file('logfile.txt')))

    def test_text_log_summary_counts_every_level(self):
        status, _, engine = self.session('LogLevel=127\r\nLogFormat=0\r\n', 'bogus\n')
        self.assertEqual(status, 1)
        log = engine.file('logfile.txt')
        body, summary = log.split('\n\n')
        messages = log_messages(body + '\n')
        counts = {}
        for level, _ in messages:
            counts[level] = counts.get(level, 0) + 1
        expected = ['%s = %d' % (level, counts.get(level, 0))
                    for level in ('INFO', 'DEBUG', 'TRACE', 'WARNING', 'ERROR', 'CRITICAL', 'GUI')]
        self.assertEqual(summary.rstrip('\n').split('\n'), expected)
        self.assertEqual(counts['ERROR'], 1)
        # Level names are padded to ten columns.
        self.assertRegex(log, r'\d{3} INFO       End\.\n\n')

    def test_log_level_mask_selects_front_end_traffic(self):
        status, _, engine = self.session('LogLevel=64\n', 'uci\nquit\n')
        self.assertEqual(status, 1)
        messages = log_messages(engine.file('logfile.txt'))
        self.assertTrue(all(level == 'GUI' for level, _ in messages), messages)
        self.assertEqual(messages[0], ('GUI', '>> ' + banner()))
        self.assertIn(('GUI', '<< uci'), messages)
        self.assertIn(('GUI', '<< quit'), messages)

    def test_html_log_has_header_escaped_rows_and_summary(self):
        status, _, engine = self.session('LogLevel=127\nLogFormat=1\n', '<b>&"x"\n')
        self.assertEqual(status, 1)
        self.assertEqual(engine.files(), ['logfile.html', 'vantrel.ini'])
        html = engine.file('logfile.html')
        # No html/ folder beside the log: the page carries the style and the script.
        with open(os.path.join(ROOT, 'html', 'style.css')) as f:
            style = f.read()
        with open(os.path.join(ROOT, 'html', 'logchess.js')) as f:
            script = f.read()
        self.assertTrue(html.startswith(
            '<!DOCTYPE HTML>\n<html>\n<head>\n<title>logfile.html</title>\n'
            '<style media="screen" type="text/css">\n' + style + '</style>\n'
            '<script type="text/javascript">\n' + script + '</script>\n'
            '</head>\n<body>\n<table id="tablelog">\n'), html[:400])
        self.assertRegex(html, r'<tr class="gui"><th>[\d/: .]+</th><td>GUI</td>'
                               r'<td>&lt;&lt; &lt;b&gt;&amp;&quot;x&quot;</td></tr>\n')
        self.assertIn("<td>ERROR</td><td>unknown protocol '&lt;b&gt;&amp;&quot;x&quot;'</td></tr>\n", html)
        self.assertNotIn('<b>', html)
        self.assertRegex(html, r'<td>INFO</td><td>End\.</td></tr>\n</table>\n<table id="logcount">\n')
        summary = html.split('<table id="logcount">\n')[1]
        rows = re.findall(r"<tr><th><a href=\"#\" onclick=\"return showLevel\('tablelog', '(\w+)'\)\">(\w+)</a>"
                          r"</th><td>(\d+)</td></tr>\n", summary)
        self.assertEqual([(css, name) for css, name, _ in rows],
                         [('info', 'INFO'), ('debug', 'DEBUG'), ('trace', 'TRACE'), ('warning', 'WARNING'),
                          ('error', 'ERROR'), ('critical', 'CRITICAL'), ('gui', 'GUI')])
        self.assertEqual(rows[4][2], '1')
        self.assertTrue(summary.endswith('</table>\n</body>\n</html>\n'))

    def test_log_pid_puts_the_process_id_into_the_name(self):
        engine = self.start('LogLevel=127\nLogPID=1\n')
        self.assertEqual(engine.read_line(), banner())
        pid = engine.proc.pid
        engine.send('quit\n')
        status, _ = engine.wait()
        self.assertEqual(status, 1)
        self.assertEqual(engine.files(), ['logfile_%d.txt' % pid, 'vantrel.ini'])
        self.assertIn('End.', engine.file('logfile_%d.txt' % pid))

    def test_two_engines_with_log_pid_write_separate_files(self):
        first = Engine('LogLevel=127\nLogPID=1\n')
        self.addCleanup(first.cleanup)
        second_dir_engine = subprocess.Popen([BINARY], cwd=first.dir, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(first.read_line(), banner())
            second_dir_engine.communicate(b'xboard\nquit\n', timeout=TIMEOUT)
            first.send('uci\nquit\n')
            self.assertEqual(first.wait()[0], 1)
        finally:
            if second_dir_engine.poll() is None:
                second_dir_engine.kill()
                second_dir_engine.communicate()
        self.assertEqual(second_dir_engine.returncode, 1)
        mine = first.file('logfile_%d.txt' % first.proc.pid)
        theirs = first.file('logfile_%d.txt' % second_dir_engine.pid)
        self.assertIn('using protocol UCI', mine)
        self.assertNotIn('using protocol XBoard', mine)
        self.assertIn('using protocol XBoard', theirs)

    def test_configuration_edge_cases_reach_the_log(self):
        cases = [
            ('first pair wins', 'LogLevel=127\nLogLevel=0\n', True),
            ('keys are case-sensitive', 'loglevel=127\n', False),
            ('no trimming', 'LogLevel =127\n', False),
            ('CR LF lines', 'LogLevel=127\r\n', True),
            ('comment', '; LogLevel=127\n', False),
            ('non-numeric value', 'LogLevel=abc\n', False),
        ]
        for name, ini, logged in cases:
            with self.subTest(case=name):
                status, _, engine = self.session(ini, 'quit\n')
                self.assertEqual(status, 1)
                self.assertEqual('logfile.txt' in engine.files(), logged)

    def test_offline_job_sends_no_banner_and_shuts_down(self):
        engine = self.start('LogLevel=127\n', args=['-help'])
        status, _ = engine.wait()
        self.assertEqual(status, 1)
        log = engine.file('logfile.txt')
        self.assertNotIn('>> ', log)  # the banner goes out only in protocol mode
        self.assertEqual(log_messages(log)[-1], ('INFO', 'End.'))

if __name__ == '__main__':
    unittest.main()
