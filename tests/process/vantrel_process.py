"""Helpers for tests that run the real vantrel binary: ./vantrel at the project
root, or the program named by the VANTREL_BINARY environment variable."""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get('VANTREL_BINARY', os.path.join(ROOT, 'vantrel'))
TESTDATA = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'testdata'))
# Slower builds (the sanitizers') stretch clocks, margins and waits by this factor.
CLOCK_SCALE = float(os.environ.get('VANTREL_CLOCK_SCALE', '1'))

# No settings file of the user's or of the machine's reaches the engine under
# test: the per-user and system-wide places of its settings search point where
# nothing is. Tests of that search give their own.
NO_SETTINGS = '/nonexistent/vantrel-process-tests'
os.environ['XDG_CONFIG_HOME'] = NO_SETTINGS
os.environ['VANTREL_SYSTEM_CONFIG'] = NO_SETTINGS + '/vantrel.ini'

KIWIPETE = 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'
# The ini line for each input mode, for tests that must hold in both.
MODES = {'input thread': 'UseInputThread=1\n', 'main thread': 'UseInputThread=0\n'}


def build_word():
    # The build word follows the binary, not the machine running the tests.
    with open(BINARY, 'rb') as f:
        header = f.read(5)
    return '64 bits' if header[4] == 2 else '32 bits'


def banner():
    """The first line the program sends in protocol mode."""
    return 'Vantrel 2.0 (%s) by Kestrivan' % build_word()


def run_offline(args, cwd=None, timeout=120, ini=None):
    """Runs one command-line job; returns (exit status, stdout text)."""
    workdir = cwd or tempfile.mkdtemp(prefix='vantrel-')
    try:
        if ini is not None:
            with open(os.path.join(workdir, 'vantrel.ini'), 'w') as f:
                f.write(ini)
        proc = subprocess.run([BINARY] + list(args), cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return proc.returncode, proc.stdout.decode('utf-8', 'replace')
    finally:
        if cwd is None:
            shutil.rmtree(workdir, ignore_errors=True)


def run_job(args, cwd, timeout=120, ini=None):
    """Runs one command-line job in cwd; returns (exit status, stdout text, stderr text)."""
    if ini is not None:
        with open(os.path.join(cwd, 'vantrel.ini'), 'w') as f:
            f.write(ini)
    proc = subprocess.run([BINARY] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace')


def make_workdir(test):
    """A temporary working directory removed when the test ends."""
    workdir = tempfile.mkdtemp(prefix='vantrel-')
    test.addCleanup(shutil.rmtree, workdir, True)
    return workdir


def write_file(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, 'w') as f:
        f.write(text)
    return path


def read_file(directory, name):
    """The text of a file the program wrote (a log, say), read byte for character."""
    with open(os.path.join(directory, name), encoding='latin-1') as f:
        return f.read()


class EngineProcess:
    """The program running in a temporary working directory of its own. Its
    output lines are gathered by a thread, so that every read has a timeout and
    a hang fails the test instead of blocking it."""

    def __init__(self, prefix, timeout, ini=None, files=None, args=(), preexec_fn=None):
        self.timeout = timeout
        self.dir = tempfile.mkdtemp(prefix=prefix)
        if ini is not None:
            self.write('vantrel.ini', ini)
        for name, text in (files or {}).items():
            self.write(name, text)
        self.proc = subprocess.Popen([BINARY] + list(args), cwd=self.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=preexec_fn)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def write(self, name, text):
        """A file in the working directory, written as given (no line-end translation)."""
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', newline='') as f:
            f.write(text)

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode('latin-1').rstrip('\n'))
        self.lines.put(None)

    def read_line(self, timeout=None):
        timeout = self.timeout if timeout is None else timeout
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError('no output within %s s' % timeout)
        if line is None:
            raise AssertionError('output ended')
        return line

    def send_bytes(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, *lines):
        self.send_bytes(''.join(line + '\n' for line in lines).encode('latin-1'))

    def read_until(self, prefix, timeout=None):
        """Lines up to and including the first one that begins with prefix."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.time() + timeout
        seen = []
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError('no line beginning with %r within %s s; last lines %r'
                                     % (prefix, timeout, seen[-5:]))
            line = self.read_line(left)
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def quit(self, timeout=None):
        """Sends "quit" and returns the exit status."""
        timeout = self.timeout if timeout is None else timeout
        if self.proc.poll() is None:
            try:
                self.send('quit')
            except (BrokenPipeError, OSError):
                pass
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError('engine did not end within %s s' % timeout)

    def quiet_for(self, seconds):
        """Every line that arrives within the given time."""
        deadline = time.time() + seconds
        seen = []
        while True:
            left = deadline - time.time()
            if left <= 0:
                return seen
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return seen
            if line is None:
                raise AssertionError('output ended')
            seen.append(line)

    def file(self, name):
        return read_file(self.dir, name)

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except (OSError, ValueError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)
