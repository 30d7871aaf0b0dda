#!/usr/bin/env python3
"""Calibration of the strength limit against a rated reference.

For each label X it plays Vantrel limited to X against Debian's Stockfish
limited to the same X (UCI_LimitStrength and UCI_Elo, whose scale its authors
fitted to a rating list), or, with --selfplay, Vantrel at X + STEP against
Vantrel at X. One thread and no pondering for every engine; each opening is
played with both colours; tests/bench/match.py plays the games (Stockfish
referees every move, the runner keeps the clocks; an illegal move, a crash
or a flag fall loses the game and is counted apart).

The labels are Elo on today's scale, to which newer Stockfish releases
refitted their UCI_Elo; Debian's Stockfish 15.1 keeps an older one. With
--scale today (the default) label X plays Stockfish 15.1 at UCI_Elo E15(X),
the same skill level on its scale (see stockfish_elo); with --scale
stockfish15 it plays it at UCI_Elo X, as the fits of the README did.

    tests/bench/strength_match.py ./vantrel --labels 1400 1600 1800 \\
        --games 60 --concurrency 5 --base 10 --inc 0.1 --log strength.log
    tests/bench/strength_match.py ./vantrel --selfplay 200 --labels 1400 1600 \\
        --games 40 --concurrency 5
    tests/bench/strength_match.py ./vantrel --protocol xboard --labels 2000

With --protocol xboard Vantrel is driven as an XBoard engine and takes its
strength from vantrel.ini (UseStrength=1, StrengthELO=X), or with
--xboard-options from its options LimitStrength and Elo, instead of the UCI
options. Games of all labels share one queue of --concurrency games at a
time. Prints a line per game and, per label, the result of the Vantrel side
(the X + STEP side in self-play): W-D-L, the pentanomial counts of the
opening pairs and the Elo difference with its 95 % margin.
"""
import argparse
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import match  # noqa: E402

STOCKFISH = match.STOCKFISH
FULL_STRENGTH = 2700


def stockfish_elo(label):
    """Stockfish 15.1's UCI_Elo for a label on today's scale: the label gives
    a skill level L (a cubic in the label, clamped to Stockfish's levels 0 to
    19), and 1346.6 + 143.4 * L^0.806 is the UCI_Elo at which Stockfish 15.1
    plays that level."""
    e = (label - 1320) / 1870.0
    level = ((37.2473 * e - 40.8525) * e + 22.2943) * e - 0.311438
    level = min(max(level, 0.0), 19.0)
    return 1346.6 + 143.4 * math.pow(level, 0.806)


def reference_elo(label, scale):
    """The UCI_Elo Stockfish plays at for a label on the scale."""
    return int(round(stockfish_elo(label))) if scale == 'today' else label


def vantrel_spec(args, elo, name):
    binary = [os.path.abspath(args.binary)]
    if args.protocol == 'xboard':
        ini = 'Hash=16\nMaxThreads=1\nBook=0\n'
        if args.xboard_options:
            return match.EngineSpec(binary, name, 'xboard', [('LimitStrength', int(elo < FULL_STRENGTH)),
                                                             ('Elo', min(elo, FULL_STRENGTH))], ini)
        ini += 'UseStrength=%d\nStrengthELO=%d\n' % (elo < FULL_STRENGTH, min(elo, FULL_STRENGTH))
        return match.EngineSpec(binary, name, 'xboard', ini=ini)
    options = [('Threads', '1'), ('Ponder', 'false'), ('OwnBook', 'false')]
    if elo < FULL_STRENGTH:
        options += [('UCI_LimitStrength', 'true'), ('UCI_Elo', str(elo))]
    return match.EngineSpec(binary, name, 'uci', options, 'Hash=16\n', nodes=args.nodes)


def stockfish_spec(elo):
    return match.EngineSpec([STOCKFISH], 'Stockfish %d' % elo, 'uci',
                            [('Threads', '1'), ('Hash', '16'), ('Ponder', 'false'),
                             ('UCI_LimitStrength', 'true'), ('UCI_Elo', str(elo))])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binary')
    parser.add_argument('--labels', type=int, nargs='+', default=[1400, 1600, 1800, 2000, 2200, 2400, 2600, 2700])
    parser.add_argument('--games', type=int, default=60, help='games per label')
    parser.add_argument('--concurrency', type=int, default=5)
    parser.add_argument('--base', type=float, default=10.0, help='seconds on each clock')
    parser.add_argument('--inc', type=float, default=0.1, help='increment in seconds')
    parser.add_argument('--protocol', choices=['uci', 'xboard'], default='uci', help="Vantrel's protocol")
    parser.add_argument('--xboard-options', action='store_true',
                        help='with --protocol xboard, set the strength with the engine options LimitStrength '
                             'and Elo rather than in vantrel.ini')
    parser.add_argument('--selfplay', type=int, metavar='STEP',
                        help='play Vantrel at X + STEP against Vantrel at X instead of Stockfish at X')
    parser.add_argument('--scale', choices=['today', 'stockfish15'], default='today',
                        help="today: Stockfish plays label X at UCI_Elo E15(X); stockfish15: at UCI_Elo X")
    parser.add_argument('--nodes', type=int,
                        help='Vantrel (UCI) searches this many nodes a move instead of its clock: for fitting '
                             'a node budget; --elo then sets its strength apart from the label')
    parser.add_argument('--elo', type=int, help="Vantrel's UCI_Elo when it is not the label")
    parser.add_argument('--openings', default=match.DEFAULT_OPENINGS, help='EPD or FEN file (default %(default)s)')
    parser.add_argument('--first-opening', type=int, default=0, help='index of the first opening used')
    parser.add_argument('--pgn', help='file that receives every game (appended)')
    parser.add_argument('--log', help='file that receives the lines as well')
    args = parser.parse_args()
    if not os.path.exists(STOCKFISH):
        sys.exit('the reference and referee %s is not installed (apt-get install stockfish)' % STOCKFISH)
    if args.nodes and args.protocol == 'xboard':
        sys.exit('--nodes needs --protocol uci')
    openings = match.read_openings(args.openings)
    first = args.first_opening % len(openings)
    openings = openings[first:] + openings[:first]

    tag = ' (xboard)' if args.protocol == 'xboard' else ''
    log = open(args.log, 'a') if args.log else None
    pgn = open(args.pgn, 'a') if args.pgn else None
    output = match.Output(verbose=True)
    matches = []
    for label in args.labels:
        if args.selfplay:
            a = vantrel_spec(args, label + args.selfplay, 'Vantrel %d%s' % (label + args.selfplay, tag))
            b = vantrel_spec(args, label, 'Vantrel %d%s' % (label, tag))
        else:
            elo = args.elo or label
            a = vantrel_spec(args, elo, 'Vantrel %d%s%s' % (elo, tag, ' at %d nodes' % args.nodes if args.nodes else ''))
            b = stockfish_spec(reference_elo(label, args.scale))
        name = '%s - %s' % (a.name, b.name)
        if not args.selfplay:
            name += ' (label %d, scale %s)' % (label, args.scale)
        matches.append(match.Match(a, b, openings, args.games, (args.base, args.inc), name=name, pgn=pgn,
                                   log=log, output=output))
    started = time.time()
    match.run(matches, args.concurrency)
    output.say('%d games per label at %g s + %g s, %.0f minutes:' % (args.games, args.base, args.inc,
                                                                    (time.time() - started) / 60), log)
    for m in matches:
        output.say(m.summary(), log)


if __name__ == '__main__':
    main()
