"""Long hostile sessions: two engines play fast games against each other while
"stop", "ponderhit", "isready", "setoption" and "position" lines arrive at
random moments. Every "go" gets exactly one legal "bestmove", every "isready"
one "readyok", no process dies and memory does not grow from game to game.

The run is seeded: VANTREL_SESSION_SEED replays a failure (the seed and game
are in the failure message), VANTREL_SESSION_GAMES changes the number of games."""
import os
import random
import re
import time
import unittest

from test_uci import UCIEngine, move_is_legal, position_command

GAMES = int(os.environ.get('VANTREL_SESSION_GAMES', '200'))
SEED = int(os.environ.get('VANTREL_SESSION_SEED', '2026'))
MAX_PLIES = 16
# A sanitizer's allocator holds freed memory back for a while: its process
# sizes say nothing about leaks (its leak check at exit does).
SANITIZED = 'ASAN_OPTIONS' in os.environ


def resident_kb(engine):
    with open('/proc/%d/status' % engine.proc.pid) as f:
        return int(re.search(r'VmRSS:\s+(\d+) kB', f.read()).group(1))


class Player:
    """One engine and what it has been asked since its last answer."""

    def __init__(self, test):
        self.engine = UCIEngine('Hash=2\n')
        test.addCleanup(self.engine.cleanup)
        self.engine.send('uci')
        self.engine.read_until('uciok')
        self.ponder = False

    def play(self, rng, moves):
        """Asks for a move in the position after moves, throwing lines in while
        it thinks; returns its answer and the lines before it."""
        e = self.engine
        if rng.random() < 0.2:
            self.ponder = rng.random() < 0.5
            e.send('setoption name Ponder value %s' % ('true' if self.ponder else 'false'))
        e.send(position_command(None, moves))
        clock = lambda: rng.randint(20, 400)
        go = rng.choice([
            'go depth %d' % rng.randint(1, 2),
            'go nodes %d' % rng.randint(50, 1500),
            'go movetime %d' % rng.randint(1, 10),
            'go wtime %d btime %d winc %d binc %d' % (clock(), clock(), rng.randint(0, 20), rng.randint(0, 20)),
            'go wtime %d btime %d movestogo %d' % (clock(), clock(), rng.randint(1, 5)),
            'go infinite',
            'go ponder depth %d' % rng.randint(1, 2),
            'go ponder wtime %d btime %d' % (clock(), clock()),
        ])
        e.send(go)
        held = 'infinite' in go or ('ponder' in go and self.ponder)
        readies = 0
        for _ in range(rng.randint(0, 4)):
            time.sleep(rng.random() * 0.004)
            line = rng.choice([
                'isready', 'stop', 'ponderhit',
                'setoption name MultiPV value %d' % rng.randint(1, 3),
                'setoption name Ponder value %s' % rng.choice(['true', 'false']),
                'setoption name UCI_LimitStrength value %s' % rng.choice(['true', 'false']),
                'setoption name UCI_Elo value %d' % rng.randint(1000, 2700),
                'setoption name Threads value %d' % rng.randint(1, 2),
                position_command(None, moves[:rng.randint(0, len(moves))]),
            ])
            e.send(line)
            readies += line == 'isready'
            if line.startswith('setoption name Ponder'):
                self.ponder = line.endswith('true')
        if held:
            time.sleep(rng.random() * 0.01)
            e.send('stop')
        e.send('isready')
        readies += 1
        lines = e.read_until('bestmove ', timeout=20)
        readies -= sum(line == 'readyok' for line in lines)
        after = []
        while readies > 0:
            after += e.read_until('readyok', timeout=20)
            readies -= 1
        return go, lines[-1].split(), lines[:-1] + after


class HostileSessionTest(unittest.TestCase):
    def test_fast_games_with_lines_at_random_moments(self):
        rng = random.Random(SEED)
        white, black, referee = Player(self), Player(self), Player(self)
        sizes = {white: [], black: []}
        for game in range(GAMES):
            where = 'seed %d, game %d' % (SEED, game)
            moves = []
            for player in (white, black):
                player.engine.send('ucinewgame')
            for ply in range(MAX_PLIES):
                player = (white, black)[ply % 2]
                go, words, around = player.play(rng, moves)
                context = '%s, ply %d, %s after %s' % (where, ply, go, moves)
                self.assertFalse([l for l in around if l.startswith('bestmove')], context)
                self.assertEqual(words[0], 'bestmove', context)
                self.assertIn(len(words), (2, 4), context)
                if words[1] == '0000':
                    # No move only where there is none: checkmate or stalemate.
                    referee.engine.send(position_command(None, moves), 'perft 1')
                    self.assertIn('Nodes = 0', referee.engine.sync(), context)
                    break
                legal, _ = move_is_legal(referee.engine, None, moves + [words[1]])
                self.assertTrue(legal, '%s is illegal: %s' % (words[1], context))
                moves.append(words[1])
            for player in (white, black):
                self.assertIsNone(player.engine.proc.poll(), where)
                sizes[player].append(resident_kb(player.engine))
        for player in (white, black):
            self.assertEqual(player.engine.quit(), 1)
        if SANITIZED or GAMES < 100:
            return
        for player, history in sizes.items():
            # Warmed up after a few dozen games; the last games need no more.
            settled, last = max(history[20:70]), max(history[-50:])
            self.assertLessEqual(last, settled + 2048, 'resident memory grew: %s' % history[::10])


if __name__ == '__main__':
    unittest.main()
