"""Whole games of the engine against itself through the XBoard protocol: two
processes driven as XBoard drives them (time and otim before every move), a
referee program deciding legality and the end of the game, on a real clock,
with pondering on; and a Chess960 game from a shuffled start."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_xboard import CLOCK_SCALE, ONE_THREAD, GameRecord, XBoardTestCase  # noqa: E402
from vantrel_process import MODES  # noqa: E402

PLY_CAP = 300
# A slower build (a sanitizer's) reads its clock less often: VANTREL_CLOCK_SCALE widens the margin.
POLL_MARGIN_MS = 500 * CLOCK_SCALE


def clock_allotment_ms(remaining_ms, increment_ms, moves_to_go, searches_before):
    """The time the engine gives itself for a search on the clock (its own formula)."""
    t = remaining_ms
    if moves_to_go == 0:
        allotted = t * 33.333336 + increment_ms * 1000 if increment_ms >= 1 else t * 25
    elif moves_to_go == 1:
        allotted = t * 500
    else:
        allotted = t * 1000 / moves_to_go
    if searches_before <= 9:
        allotted *= 2 - 0.1 * searches_before
    allotted = min(allotted, t * 900 - 30000)
    return max(allotted, 0) / 1000.0


def clock_hard_limit_ms(remaining_ms, increment_ms, moves_to_go, searches_before):
    """The longest the engine searches one move on the clock: three times its
    target, at most a quarter of the time left, nine tenths of it less 30 ms and,
    with moves to go, an even share; never below the target."""
    t = remaining_ms
    target = clock_allotment_ms(t, increment_ms, moves_to_go, searches_before)
    hard = min(3 * target, 0.25 * t, 0.9 * t - 30)
    if moves_to_go >= 1:
        hard = min(hard, t / moves_to_go)
    return max(target, hard)


class Player:
    """One engine of the game and what the front end knows of it."""

    def __init__(self, engine, clock_ms):
        self.engine = engine
        self.clock_ms = clock_ms
        self.searches = 0
        self.moves = 0
        self.hint = None


class XBoardGame:
    def __init__(self, test, players, referee, base_ms, increment_ms, moves_per_control=0):
        self.test = test
        self.players = players
        self.record = GameRecord(test, referee)
        self.base_ms = base_ms
        self.increment_ms = increment_ms
        self.moves_per_control = moves_per_control
        self.overshoots = []
        self.hits = self.misses = 0

    def play(self, ply_cap):
        white, black = self.players
        white.engine.send('time %d' % (white.clock_ms / 10), 'otim %d' % (black.clock_ms / 10), 'go')
        result = None
        side = 0
        fresh = True
        sent = time.time()
        while result is None and len(self.record.xboard_moves) < ply_cap:
            mover, other = self.players[side], self.players[1 - side]
            lines, answer = mover.engine.move(timeout=mover.clock_ms / 1000 + 10)
            used_ms = (time.time() - sent) * 1000
            self.test.assertFalse(any(line.startswith(('Illegal', 'Error')) for line in lines), lines)
            self.test.assertTrue(answer.startswith('move '), answer)
            if fresh:
                to_go = 0
                if self.moves_per_control:
                    to_go = self.moves_per_control - mover.moves % self.moves_per_control
                allotted = clock_hard_limit_ms(mover.clock_ms, self.increment_ms, to_go, mover.searches)
                self.overshoots.append(used_ms - allotted)
                self.test.assertLess(used_ms, allotted + POLL_MARGIN_MS,
                                     'move %d took %.0f ms of %.0f' % (len(self.record.xboard_moves), used_ms,
                                                                       allotted))
                mover.searches += 1
            mover.moves += 1
            mover.clock_ms -= used_ms
            self.test.assertGreater(mover.clock_ms, 0, 'the clock ran out')
            mover.clock_ms += self.increment_ms
            if self.moves_per_control and mover.moves % self.moves_per_control == 0:
                mover.clock_ms += self.base_ms
            move = answer[5:]
            result = self.record.play(move)
            mover.hint = None
            if result is None:
                # A pondering engine names the reply it expects and starts thinking on it.
                follow = mover.engine.quiet_for(0.05) if mover.engine.lines.empty() else []
                while not mover.engine.lines.empty():
                    follow.append(mover.engine.read_line())
                hints = [line[6:] for line in follow if line.startswith('Hint: ')]
                if hints:
                    mover.hint = hints[0]
                    mover.searches += 1
                # The other engine's expected reply decides whether its next move is a fresh search.
                fresh = other.hint is None or other.hint != move
                if other.hint is not None:
                    if fresh:
                        self.misses += 1
                    else:
                        self.hits += 1
                other.engine.send('time %d' % (other.clock_ms / 10), 'otim %d' % (mover.clock_ms / 10), move)
                sent = time.time()
            side = 1 - side
        return result or 'draw by the move cap of %d plies' % ply_cap

    def finish(self, result):
        for player in self.players:
            player.engine.send('result ' + self.record.result_text(result), 'force')
            self.test.assertFalse(any(line.startswith('move ') for line in player.engine.sync()))
            self.test.assertEqual(player.engine.quit(), 1)


class SelfPlayTest(XBoardTestCase):
    def new_player(self, ini, clock_ms, *settings):
        engine = self.engine(ini)
        engine.send('new', 'random', *settings)
        engine.sync()
        return Player(engine, clock_ms)

    def test_self_play_at_ten_seconds_and_a_tenth_with_pondering(self):
        # White reads its input on a thread, Black polls it during its searches.
        base_ms, increment_ms = int(10000 * CLOCK_SCALE), int(100 * CLOCK_SCALE)
        level = ('level 0 %d:%02d %g' % (base_ms // 60000, base_ms // 1000 % 60, increment_ms / 1000.0), 'post',
                 'hard')
        players = [self.new_player(ONE_THREAD + MODES['input thread'], base_ms, *level),
                   self.new_player(ONE_THREAD + MODES['main thread'], base_ms, *level)]
        game = XBoardGame(self, players, self.referee(), base_ms, increment_ms)
        result = game.play(PLY_CAP)
        sys.stderr.write('\n  XBoard self-play at 10 s + 0.1 s with pondering: %s after %d plies; %d ponder hits, '
                         '%d misses; largest overshoot of a fresh search %.1f ms; clocks left %.0f / %.0f ms\n'
                         % (result, len(game.record.xboard_moves), game.hits, game.misses, max(game.overshoots),
                            players[0].clock_ms, players[1].clock_ms))
        self.assertGreater(game.hits + game.misses, 0)
        game.finish(result)

    def test_forty_moves_in_a_minute(self):
        level = ('level 40 1 0', 'nopost', 'easy')
        players = [self.new_player(ONE_THREAD, 60000, *level), self.new_player(ONE_THREAD, 60000, *level)]
        game = XBoardGame(self, players, self.referee(), 60000, 0, moves_per_control=40)
        result = game.play(24)
        sys.stderr.write('\n  XBoard at 40 moves in 1 minute: %d plies, largest overshoot %.1f ms\n'
                         % (len(game.record.xboard_moves), max(game.overshoots)))
        game.finish(result or 'draw by the move cap')

    def test_chess960_game_from_a_shuffled_start(self):
        start = 'bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1'
        level = ('variant fischerandom', 'setboard ' + start, 'level 0 0:03 0.05', 'post', 'hard')
        players = [self.new_player(ONE_THREAD, 3000, *level), self.new_player(ONE_THREAD, 3000, *level)]
        game = XBoardGame(self, players, self.referee(start, chess960=True), 3000, 50)
        result = game.play(500)
        sys.stderr.write('\n  XBoard Chess960 self-play: %s after %d plies, %d castling moves\n'
                         % (result, len(game.record.xboard_moves), game.record.castlings))
        game.finish(result)


if __name__ == '__main__':
    unittest.main()
