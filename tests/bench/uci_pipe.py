"""A UCI engine on a pipe, for the benchmarks that time its answers."""
import subprocess


class UciPipe:
    """The engine started in cwd: send lines, wait for the first line that
    begins with a prefix."""

    def __init__(self, binary, cwd=None):
        self.process = subprocess.Popen([binary], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def send(self, line):
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit('the engine ended unexpectedly')
            if line.startswith(prefix):
                return line
