"""Random protocol sessions against a build with a sanitizer: each session
starts the program, sends a random stream of UCI or XBoard commands at
random moments (searches of several threads, stops, the protocol's first word
again, thread and hash changes, pondering, pings) and ends it with "quit". The
sanitizer's reports go to files of the report folder; the script prints, per
protocol, the sessions run, those that left a report and those whose program
did not end as it should.

Usage: session_storm.py BINARY [--uci N] [--xboard N] [--seed S] [--reports DIR] [--jobs J]

Run it under the sanitizer's own options, for example
    TSAN_OPTIONS="halt_on_error=0" session_storm.py build/tsan/vantrel --uci 150 --xboard 20
(the script adds log_path for its report folder)."""
import argparse
import glob
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

OPENING = ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1b5', 'a7a6', 'b5a4', 'g8f6', 'e1g1', 'f8e7']
MATE_IN_TWO = '6k1/3r4/4R3/7B/p1p4P/2B3P1/PP4K1/8 w - - 0 1'


def uci_commands(rng):
    lines = ['uci', 'setoption name Threads value %d' % rng.randint(1, 4),
             'setoption name Hash value %d' % rng.choice([1, 2, 4, 8]), 'isready']
    for _ in range(rng.randint(15, 40)):
        plies = rng.randint(0, len(OPENING))
        position = 'position startpos' + (' moves ' + ' '.join(OPENING[:plies]) if plies else '')
        lines.append(rng.choice([
            position, position, 'position fen ' + MATE_IN_TWO,
            'go movetime %d' % rng.randint(10, 80), 'go depth %d' % rng.randint(1, 7),
            'go nodes %d' % rng.randint(100, 20000), 'go infinite', 'go ponder movetime 100',
            'go wtime %d btime %d winc 10 binc 10' % (rng.randint(100, 2000), rng.randint(100, 2000)),
            'stop', 'stop', 'ponderhit', 'isready', 'uci', 'uci', 'ucinewgame',
            'setoption name Threads value %d' % rng.randint(1, 4),
            'setoption name Hash value %d' % rng.choice([1, 2, 4]),
            'setoption name Ponder value %s' % rng.choice(['true', 'false']),
            'setoption name MultiPV value %d' % rng.randint(1, 3), 'setoption name Clear Hash',
        ]))
    return lines + ['stop', 'quit']


def xboard_commands(rng):
    lines = ['xboard', 'protover 2', 'cores %d' % rng.randint(1, 4), 'memory %d' % rng.choice([8, 16, 32]),
             'new', 'post']
    ping = 0
    ply = 0
    for _ in range(rng.randint(15, 40)):
        choice = rng.choice(['move', 'move', 'move', 'go', 'st', 'hard', 'easy', 'force', 'analyze', 'exit',
                             'ping', 'now', 'undo', 'remove', 'xboard', 'cores', 'new', 'setboard', 'clear'])
        if choice == 'move':
            lines.append(OPENING[ply % len(OPENING)])
            ply += 1
        elif choice == 'st':
            lines.append('st %s' % rng.choice(['0.05', '0.1', '0.3']))
        elif choice == 'ping':
            ping += 1
            lines.append('ping %d' % ping)
        elif choice == 'now':
            lines.append('?')
        elif choice == 'cores':
            lines.append('cores %d' % rng.randint(1, 4))
        elif choice == 'new':
            lines.append('new')
            ply = 0
        elif choice == 'setboard':
            lines.append('setboard ' + MATE_IN_TWO)
        elif choice == 'clear':
            lines.append('option Clear Hash')
        else:
            lines.append(choice)
    return lines + ['exit', 'force', 'quit']


def run_session(binary, protocol, seed, reports):
    rng = random.Random(seed)
    lines = uci_commands(rng) if protocol == 'uci' else xboard_commands(rng)
    work = tempfile.mkdtemp(prefix='vantrel-storm-')
    env = dict(os.environ)
    options = env.get('TSAN_OPTIONS', '') + ' log_path=%s/%s-%d' % (reports, protocol, seed)
    env['TSAN_OPTIONS'] = options.strip()
    env['XDG_CONFIG_HOME'] = '/nonexistent/vantrel-storm'
    env['VANTREL_SYSTEM_CONFIG'] = '/nonexistent/vantrel-storm/vantrel.ini'
    with open(os.path.join(work, 'vantrel.ini'), 'w') as f:
        f.write('UseInputThread=%d\n' % rng.randint(0, 1))
    proc = subprocess.Popen([binary], cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    # The output is read and dropped, so that the program never blocks on it.
    drain = threading.Thread(target=proc.stdout.read, daemon=True)
    drain.start()
    try:
        for line in lines:
            proc.stdin.write((line + '\n').encode())
            proc.stdin.flush()
            time.sleep(rng.choice([0, 0, 0.01, 0.05, 0.1, 0.3]))
        proc.stdin.close()
        status = proc.wait(timeout=120)
    except (BrokenPipeError, subprocess.TimeoutExpired):
        proc.kill()
        status = None
    drain.join(5)
    subprocess.run(['rm', '-rf', work])
    reported = bool(glob.glob('%s/%s-%d.*' % (reports, protocol, seed)))
    return protocol, seed, status, reported


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('binary')
    parser.add_argument('--uci', type=int, default=150)
    parser.add_argument('--xboard', type=int, default=20)
    parser.add_argument('--seed', type=int, default=37)
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--reports', default=None)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)  # each session runs in a folder of its own
    reports = os.path.abspath(args.reports or tempfile.mkdtemp(prefix='vantrel-storm-reports-'))
    os.makedirs(reports, exist_ok=True)
    sessions = [('uci', args.seed + i) for i in range(args.uci)] + \
               [('xboard', args.seed + 100000 + i) for i in range(args.xboard)]
    results = {'uci': [], 'xboard': []}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for protocol, seed, status, reported in pool.map(lambda s: run_session(binary, s[0], s[1], reports),
                                                          sessions):
            results[protocol].append((seed, status, reported))
    failed = False
    for protocol, runs in results.items():
        if not runs:
            continue
        reported = [seed for seed, _, r in runs if r]
        # "quit" ends the program with status 1.
        bad_end = [(seed, status) for seed, status, _ in runs if status != 1]
        print('%s: %d sessions, %d with a sanitizer report %s, %d not ended by quit %s'
              % (protocol, len(runs), len(reported), reported[:10], len(bad_end), bad_end[:10]))
        failed = failed or bool(reported) or bool(bad_end)
    print('reports in', reports)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
