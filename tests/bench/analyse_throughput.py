#!/usr/bin/env python3
"""Throughput of the -analyse job: positions an hour through mpirun at several
rank counts (one thread a rank), and the time of a position in the job beside
the same search driven over UCI (ucinewgame, position fen, go nodes).

    tests/bench/analyse_throughput.py ./vantrel --ranks 1 2 4 8 14 --positions 280 --nodes 1000000

The positions are spread over the games of the test data's PGN files. Each
rank count's records must equal the one-rank run's (time aside), and the UCI
searches must end with the job's moves and node counts: the same search both
ways (a UCI line's nodes are its last iteration's, at most the job's). --cores pins every process to those processors (taskset), --repeat
interleaves several rounds of the one-rank job and the UCI run and takes the
medians. Nothing here belongs in make test: the figures need idle processors."""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PGN_DIR = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'testdata', 'pgn'))
ENV = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT='1', OMPI_ALLOW_RUN_AS_ROOT_CONFIRM='1',
           XDG_CONFIG_HOME='/nonexistent/vantrel-bench', VANTREL_SYSTEM_CONFIG='/nonexistent/vantrel-bench/ini')


def pinned(command, cores):
    return (['taskset', '-c', cores] if cores else []) + command


def positions(binary, workdir, count):
    """count positions spread evenly over every ply of the test data's games, as an EPD file."""
    games = os.path.join(workdir, 'games.pgn')
    with open(games, 'w') as out:
        for name in sorted(os.listdir(PGN_DIR)):
            with open(os.path.join(PGN_DIR, name), encoding='utf-8', errors='replace') as f:
                out.write(f.read() + '\n\n')
    listing = os.path.join(workdir, 'all.jsonl')
    subprocess.run([binary, '-analyse', games, listing, 'depth', '1', 'hash', '1'], env=ENV, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=workdir)
    rows = [json.loads(line) for line in open(listing)]
    rows = [row for row in rows if row['bestmove'] is not None]
    step = max(1, len(rows) // count)
    chosen = rows[::step][:count]
    path = os.path.join(workdir, 'positions.epd')
    with open(path, 'w') as out:
        for row in chosen:
            out.write('%s id "%s";\n' % (row['fen'], row['id']))
    return path, [row['fen'] for row in chosen]


def without_time(path):
    rows = [json.loads(line) for line in open(path)]
    for row in rows:
        row.pop('time_ms')
    return rows


def run_job(binary, epd, workdir, ranks, nodes, cores, mpirun):
    out = os.path.join(workdir, 'ranks%d-%d.jsonl' % (ranks, time.monotonic_ns()))
    command = [binary, '-analyse', epd, out, 'nodes', str(nodes)]
    if mpirun:
        command = [mpirun, '--oversubscribe', '--bind-to', 'none', '-np', str(ranks)] + command
    started = time.monotonic()
    proc = subprocess.run(pinned(command, cores), env=ENV, cwd=workdir, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    elapsed = time.monotonic() - started
    if proc.returncode != 0:
        sys.exit('the job failed: %s' % proc.stderr.decode(errors='replace'))
    return out, elapsed


def run_uci(binary, fens, nodes, cores):
    """Per position, the time from go to bestmove, with the move and the nodes of its last info line."""
    proc = subprocess.Popen(pinned([binary], cores), env=ENV, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, bufsize=1)

    def send(line):
        proc.stdin.write(line + '\n')
        proc.stdin.flush()

    def until(prefix):
        lines = []
        while True:
            line = proc.stdout.readline()
            if not line:
                sys.exit('the engine ended')
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines

    send('uci')
    until('uciok')
    send('setoption name Hash value 64')
    results = []
    for fen in fens:
        send('ucinewgame')
        send('position fen ' + fen)
        send('isready')
        until('readyok')
        started = time.monotonic()
        send('go nodes %d' % nodes)
        lines = until('bestmove')
        elapsed = time.monotonic() - started
        info = [line for line in lines if ' nodes ' in line]
        found = re.search(r' nodes (\d+)', info[-1]) if info else None
        results.append((elapsed, lines[-1].split()[1], int(found.group(1)) if found else 0))
    send('quit')
    proc.wait()
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--ranks', type=int, nargs='+', default=[1, 2, 4, 8, 14])
    parser.add_argument('--positions', type=int, default=280)
    parser.add_argument('--nodes', type=int, default=1000000)
    parser.add_argument('--cores', default='', help='taskset list for every process, e.g. 0-13')
    parser.add_argument('--repeat', type=int, default=1, help='rounds of the job beside UCI')
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    mpirun = shutil.which('mpirun')
    if not mpirun and any(r > 1 for r in args.ranks):
        sys.exit('mpirun is not installed (Debian package openmpi-bin)')
    workdir = tempfile.mkdtemp(prefix='vantrel-analyse-bench-')
    try:
        epd, fens = positions(binary, workdir, args.positions)
        print('%d positions at nodes %d, cores %s, load %s' % (len(fens), args.nodes, args.cores or 'any',
                                                               ' '.join('%.1f' % l for l in os.getloadavg())))
        reference = None
        base_rate = None
        for ranks in args.ranks:
            out, elapsed = run_job(binary, epd, workdir, ranks, args.nodes, args.cores, mpirun)
            rows = without_time(out)
            if reference is None:
                reference = rows
            elif rows != reference:
                sys.exit('%d ranks wrote other records than %d' % (ranks, args.ranks[0]))
            rate = len(fens) * 3600.0 / elapsed
            base_rate = base_rate or rate / ranks
            print('ranks %2d: %7.1f s, %9.0f positions an hour, %5.2fx one rank' %
                  (ranks, elapsed, rate, rate / base_rate))

        job_times, uci_times = [], []
        for _ in range(args.repeat):
            out, _ = run_job(binary, epd, workdir, 1, args.nodes, args.cores, None)
            records = [json.loads(line) for line in open(out)]
            job_times.append(statistics.mean(r['time_ms'] for r in records))
            uci = run_uci(binary, fens, args.nodes, args.cores)
            uci_times.append(statistics.mean(t for t, _, _ in uci) * 1000.0)
            # The last info line's nodes are those of the last iteration reported, not the search's end.
            same = sum(1 for r, (_, move, nodes) in zip(records, uci) if r['bestmove'] == move and r['nodes'] >= nodes)
            if same != len(records):
                print('warning: %d of %d UCI searches differ from the job\'s in their move' %
                      (len(records) - same, len(records)))
        job, uci = statistics.median(job_times), statistics.median(uci_times)
        print('a position: %.1f ms in the job, %.1f ms over UCI (go to bestmove), job / UCI %.3f' %
              (job, uci, job / uci))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == '__main__':
    main()
