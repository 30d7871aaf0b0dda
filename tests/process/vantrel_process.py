"""Helpers for tests that run the real ./vantrel binary."""
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.path.join(ROOT, 'vantrel')
TESTDATA = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'testdata'))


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
