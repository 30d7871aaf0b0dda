"""The opening book from the outside: -buildbook on real and damaged PGN files,
the book it writes checked against an independent count of the games, and
the engine playing from it under UCI and XBoard."""
import collections
import functools
import os
import pty
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import book_referee
from book_referee import Board, START_FEN, count_pairs, best_moves, find_tool, pgn_extract_games, read_own_book
from test_uci import UCITestCase
from vantrel_process import BINARY, TESTDATA, EngineProcess, banner, make_workdir, write_file

PGN_DIR = os.path.join(TESTDATA, 'pgn')
PGN_FILES = sorted(os.path.join(PGN_DIR, name) for name in os.listdir(PGN_DIR) if name.endswith('.pgn'))
TIMEOUT = 60


def build_book(workdir, pgn, book, depth, count, stderr=subprocess.PIPE):
    proc = subprocess.run([BINARY, '-buildbook', pgn, book, str(depth), str(count)], cwd=workdir,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode('latin-1'), (proc.stderr or b'').decode('latin-1')


def all_games_pgn(workdir):
    """Every real PGN file of the test data in one file."""
    path = os.path.join(workdir, 'all.pgn')
    with open(path, 'wb') as out:
        for name in PGN_FILES:
            with open(name, 'rb') as f:
                out.write(f.read() + b'\n\n')
    return path


def game_text(result, moves):
    return '[Event "t"]\n[Result "%s"]\n\n%s %s\n\n' % (result, moves, result)


def book_positions(games, pairs, depth, limit):
    """(start FEN or None, moves, expected move) for positions of the games where one book move leads."""
    best = best_moves(pairs)
    found, seen = [], set()
    for tags, moves in games:
        start = tags.get('FEN')
        board = Board(start or START_FEN)
        for i, move in enumerate(moves[:depth]):
            identity = board.identity()
            if identity in best and identity not in seen:
                seen.add(identity)
                found.append((start, moves[:i], best[identity]))
            board.play(move)
        if len(found) >= limit:
            break
    return found


def uci_position(fen, moves):
    head = 'position fen %s' % fen if fen else 'position startpos'
    return head + (' moves ' + ' '.join(moves) if moves else '')


def is_sound_book(path):
    """A book file that is absent, or whose header, size and order hold."""
    if not os.path.exists(path):
        return True
    magic, version, count, entries = read_own_book(path)
    if magic != b'BOOK' or version != 0x00020000 or os.path.getsize(path) != 12 + 16 * count:
        return False
    return all((a[0], -a[3]) <= (b[0], -b[3]) for a, b in zip(entries, entries[1:]))


class BuildBookJobTest(unittest.TestCase):
    def test_wrong_argument_counts_fall_back_to_protocol_mode(self):
        for args in (['-buildbook'], ['-buildbook', 'a.pgn', 'b.bin', '10'],
                     ['-buildbook', 'a.pgn', 'b.bin', '10', '1', 'extra']):
            proc = subprocess.run([BINARY] + args, cwd=make_workdir(self), input=b'quit\n',
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
            self.assertEqual(banner(), proc.stdout.decode().splitlines()[0], args)
            self.assertEqual(1, proc.returncode, args)

    def test_help_names_the_job(self):
        proc = subprocess.run([BINARY, '-help'], stdout=subprocess.PIPE, timeout=TIMEOUT)
        self.assertIn('Vantrel -buildbook <file.pgn> <file.bin> <depth> <count>', proc.stdout.decode().splitlines())

    def test_missing_pgn_is_reported_and_writes_nothing(self):
        workdir = make_workdir(self)
        status, out, err = build_book(workdir, 'missing.pgn', 'book.bin', 10, 1)
        self.assertEqual(1, status)
        self.assertIn('Chess PGN : File not found "missing.pgn"', err)
        self.assertFalse(os.path.exists(os.path.join(workdir, 'book.bin')))

    def test_a_book_that_is_the_pgn_file_is_refused_and_both_stay(self):
        workdir = make_workdir(self)
        games = game_text('1-0', '1. e4 e5 2. Nf3')
        pgn = write_file(workdir, 'games.pgn', games)
        os.symlink('games.pgn', os.path.join(workdir, 'soft.bin'))
        os.link(pgn, os.path.join(workdir, 'hard.bin'))
        for book in ('games.pgn', './games.pgn', pgn, 'soft.bin', 'hard.bin'):
            status, out, err = build_book(workdir, 'games.pgn', book, 10, 1)
            self.assertEqual(1, status, book)
            self.assertEqual('', out, book)
            self.assertIn('the book file %s is the PGN file, nothing written' % book, err)
            with open(pgn) as f:
                self.assertEqual(games, f.read(), book)
            self.assertTrue(os.path.islink(os.path.join(workdir, 'soft.bin')), book)
        self.assertEqual(['games.pgn', 'hard.bin', 'soft.bin'], sorted(os.listdir(workdir)))
        # Through a link the PGN is read as usual, into a book of its own.
        status, out, err = build_book(workdir, 'soft.bin', 'book.bin', 10, 1)
        self.assertEqual('Book file book.bin: 3 entries from 1 games (0 with errors)\n', out)

    def test_progress_only_on_a_terminal(self):
        workdir = make_workdir(self)
        pgn = write_file(workdir, 'many.pgn', game_text('1-0', '1. e4 e5 2. Nf3') * 3000)
        # Not a terminal: the summary line on standard output and nothing on standard error.
        status, out, err = build_book(workdir, pgn, 'book.bin', 10, 1)
        self.assertEqual(1, status)
        self.assertEqual('', err)
        self.assertEqual(['Book file book.bin: 3 entries from 3000 games (0 with errors)'], out.splitlines())
        # A terminal sees the games counted as they are read.
        master, slave = pty.openpty()
        try:
            status, _, _ = build_book(workdir, pgn, 'book2.bin', 10, 1, stderr=slave)
            os.close(slave)
            slave = None
            shown = b''
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(1, status)
        self.assertIn(b'2048 games read', shown)
        self.assertIn(b'3000 games read', shown)

    def test_a_comment_or_variation_never_closed_is_an_error_of_its_game(self):
        workdir = make_workdir(self)
        second = '\n\n' + game_text('0-1', '1. d4 d5')
        cases = [
            ('comment', '[Event "a"]\n\n1. e4 {' + 'x' * 5000000 + second,
             "Unterminated comment '{' in game 1 at line 3"),
            ('variation', '1. e4 ' + '(' * 100000 + ' e5 *\n', "Unterminated variation '(' in game 1 at line 1"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name):
                write_file(workdir, 'open.pgn', text)
                status, out, err = build_book(workdir, 'open.pgn', 'open.bin', 10, 1)
                self.assertEqual(1, status)
                self.assertEqual('Book file open.bin: 1 entries from 1 games (1 with errors)\n', out)
                self.assertIn('Chess PGN : ' + message, err)

    def test_damaged_pgn_files_give_a_sound_book_or_none(self):
        good = game_text('1-0', '1. e4 e5 2. Nf3 Nc6')
        junk = bytes((i * 7919 + 13) % 256 for i in range(50000))
        cases = {
            'overlong tag': b'[Event "' + b'x' * 100000 + b'"]\n1. e4 *\n' + good.encode(),
            'overlong comment': b'[Event "c"]\n1. e4 {' + b'c' * 100000 + b'} e5 *\n' + good.encode(),
            'overlong token': b'[Event "t"]\n1. ' + b'N' * 100000 + b' *\n' + good.encode(),
            'unterminated comment': good.encode() + b'[Event "u"]\n1. e4 {never closed',
            'unterminated quote': b'[Event "never closed]\n1. e4 *\n' + good.encode(),
            'unbalanced parentheses': b'[Event "p"]\n1. e4 ) ( ( e5 *\n' + good.encode(),
            'binary junk': junk + b'\n' + good.encode(),
            'nul bytes': good.replace(' ', '\0').encode(),
            'crlf': good.replace('\n', '\r\n').encode(),
            'cr': good.replace('\n', '\r').encode(),
            'invalid fen': b'[FEN "8/8/9/8 w"]\n1. e4 *\n' + good.encode(),
            'impossible fen': b'[FEN "4k3/8/8/8/8/8/8/K3K3 w - - 0 1"]\n1. Kb2 *\n' + good.encode(),
            'no moves': b'[Event "n"]\n[Result "0-1"]\n\n*\n\n' + good.encode(),
            'empty lines': b'\n' * 10000,
            'empty': b'',
        }
        workdir = make_workdir(self)
        for name, data in cases.items():
            pgn = os.path.join(workdir, 'bad.pgn')
            with open(pgn, 'wb') as f:
                f.write(data)
            book = os.path.join(workdir, 'bad.bin')
            if os.path.exists(book):
                os.remove(book)
            status, out, err = build_book(workdir, pgn, book, 10, 1)
            self.assertEqual(1, status, name)
            self.assertTrue(is_sound_book(book), name)
            self.assertTrue(out.startswith('Book file '), name)
        # The good game after each damage is still counted where the damage ends before it.
        for name in ('overlong tag', 'overlong comment', 'crlf', 'cr', 'nul bytes', 'no moves', 'impossible fen'):
            with open(os.path.join(workdir, 'bad.pgn'), 'wb') as f:
                f.write(cases[name])
            build_book(workdir, 'bad.pgn', 'bad.bin', 10, 1)
            _, _, count, entries = read_own_book(os.path.join(workdir, 'bad.bin'))
            self.assertGreaterEqual(count, 4, name)
            # "no moves" must not lend its 0-1 to the next game: 1. e4 keeps White's two points.
            if name == 'no moves':
                self.assertIn(2, [e[3] for e in entries])


@unittest.skipUnless(find_tool('pgn-extract'), 'pgn-extract is not installed (Debian package pgn-extract)')
class BookFromRealGamesTest(UCITestCase):
    """A book of the real PGN files against the test's own count of their games."""

    DEPTH = 12

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix='vantrel-book-')
        cls.pgn = all_games_pgn(cls.workdir)
        cls.games = pgn_extract_games(cls.pgn)

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def build(self, count):
        book = os.path.join(self.workdir, 'book%d.bin' % count)
        status, out, err = build_book(self.workdir, self.pgn, book, self.DEPTH, count)
        self.assertEqual(1, status)
        self.assertEqual('', err)
        return book, out

    def test_header_order_and_entries_match_an_independent_count(self):
        self.assertGreater(len(self.games), 200)
        for count in (1, 2, 3):
            book, out = self.build(count)
            expected = count_pairs(self.games, self.DEPTH, count)
            magic, version, entries_count, entries = read_own_book(book)
            self.assertEqual(b'BOOK', magic)
            self.assertEqual(0x00020000, version)
            self.assertEqual(len(expected), entries_count, 'count %d' % count)
            self.assertEqual(12 + 16 * entries_count, os.path.getsize(book))
            for a, b in zip(entries, entries[1:]):
                self.assertTrue(a[0] < b[0] or (a[0] == b[0] and a[3] >= b[3]), 'order')
            self.assertEqual(sorted(tuple(v) for v in expected.values()), sorted((e[2], e[3]) for e in entries))
            self.assertIn('%d entries from %d games' % (entries_count, len(self.games)), out)

    def test_uci_plays_the_highest_weighted_move_without_searching(self):
        book, _ = self.build(1)
        pairs = count_pairs(self.games, self.DEPTH, 1)
        positions = [(uci_position(fen, moves), best) for fen, moves, best in
                     book_positions(self.games, pairs, self.DEPTH, 40)]
        self.assertGreaterEqual(len(positions), 20)
        # The file first: OwnBook turns itself off again when the file it names is missing.
        engine = self.engine(options=[('Book File', book), ('OwnBook', 'true')])
        for command, expected in positions:
            engine.send(command, 'go wtime 60000 btime 60000')
            lines, words = engine.bestmove()
            self.assertEqual(expected, words[1], command)
            self.assertFalse([l for l in lines if l.startswith('info depth')], command)
        # Outside the book the engine searches as usual.
        engine.send('position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', 'go depth 3')
        lines, words = engine.bestmove()
        self.assertTrue([l for l in lines if l.startswith('info depth 3')])
        # With OwnBook off the book position is searched.
        engine.send('setoption name OwnBook value false', positions[0][0], 'go depth 2')
        lines, words = engine.bestmove()
        self.assertTrue([l for l in lines if l.startswith('info depth 2')])


class BookChoiceTest(UCITestCase):
    def make_book(self, workdir):
        # Start position: e4 16 points, d4 8, c4 4, Nf3 2 - the order of the book.
        pgn = (game_text('1-0', '1. e4') * 8 + game_text('1-0', '1. d4') * 4 + game_text('1-0', '1. c4') * 2 +
               game_text('1-0', '1. Nf3'))
        write_file(workdir, 'choice.pgn', pgn)
        status, _, _ = build_book(workdir, 'choice.pgn', 'choice.bin', 4, 1)
        self.assertEqual(1, status)

    def test_selectivity_fifty_follows_the_probabilities(self):
        engine = self.engine(ini='Book=1\nBookFile=choice.bin\nBookSelectivity=50\n', start=False)
        self.make_book(engine.dir)
        engine.start_uci()
        draws = 400
        seen = collections.Counter()
        for _ in range(draws):
            engine.send('position startpos', 'go wtime 60000 btime 60000')
            lines, words = engine.bestmove()
            self.assertFalse([l for l in lines if l.startswith('info depth')])
            seen[words[1]] += 1
        # Each move in turn with one half; the last also takes the rest: 1/2, 1/4, 1/8, 1/8.
        expected = {'e2e4': 0.5, 'd2d4': 0.25, 'c2c4': 0.125, 'g1f3': 0.125}
        self.assertEqual(set(expected), set(seen))
        for move, p in expected.items():
            # Four standard deviations of the share over 400 draws at most.
            tolerance = 4 * (p * (1 - p) / draws) ** 0.5
            self.assertAlmostEqual(p, seen[move] / draws, delta=tolerance, msg='%s %r' % (move, seen))

    def test_damaged_book_files_leave_the_engine_searching(self):
        workdir = make_workdir(self)
        self.make_book(workdir)
        with open(os.path.join(workdir, 'choice.bin'), 'rb') as f:
            good = f.read()
        cases = {
            'empty.bin': b'',
            'short.bin': good[:-3],
            'long.bin': good + b'\0' * 16,
            'huge.bin': good[:8] + b'\x00\x28\x6b\xee' + good[12:],
            'magic.bin': b'KOOB' + good[4:],
            'version.bin': good[:4] + b'\x00\x00\x01\x00' + good[8:],
            'unsorted.bin': good[:12] + good[-16:] + good[28:-16] + good[12:28],
        }
        for name, data in cases.items():
            write_file(workdir, name, '')
            with open(os.path.join(workdir, name), 'wb') as f:
                f.write(data)
        os.mkdir(os.path.join(workdir, 'folder.bin'))
        engine = self.engine()
        # A path that runs through a regular file (ENOTDIR) leads to no file either.
        missing = ['missing.bin', 'short.bin/book.bin']
        for name in list(cases) + ['folder.bin'] + missing:
            path = os.path.join(workdir, name)
            engine.send('setoption name Book File value ' + path, 'setoption name OwnBook value true')
            # Only a file that is not there is "not found"; the others say they are no book.
            said = 'info string book file not found' if name in missing else \
                'info string not a valid book file: ' + path
            self.assertIn(said, engine.sync(), name)
            engine.send('position startpos', 'go depth 2')
            lines, words = engine.bestmove()
            self.assertTrue([l for l in lines if l.startswith('info depth 2')], name)
        # The good book still plays afterwards.
        engine.send('setoption name Book File value ' + os.path.join(workdir, 'choice.bin'),
                    'setoption name OwnBook value true', 'position startpos', 'go wtime 1000 btime 1000')
        lines, words = engine.bestmove()
        self.assertEqual('e2e4', words[1])


GNUCHESS_BOOK = '/usr/share/games/gnuchess/book.bin'


def polyglot_top(book, board):
    """The single highest-weighted move of a PolyGlot book in a position (UCI text), or None."""
    options = sorted(book.get(book_referee.polyglot_key(board), []), reverse=True)
    if not options or options[0][0] == 0 or (len(options) > 1 and options[1][0] == options[0][0]):
        return None
    return book_referee.uci_castling(board, options[0][1])


class PolyglotBookTest(UCITestCase):
    """PolyGlot books read beside the own format, checked by the test's own reading of the file."""

    def check_positions(self, engine, positions):
        for command, expected in positions:
            engine.send(command, 'go wtime 60000 btime 60000')
            lines, words = engine.bestmove()
            self.assertEqual(expected, words[1], command)
            self.assertFalse([l for l in lines if l.startswith('info depth')], command)

    @unittest.skipUnless(os.path.exists(GNUCHESS_BOOK), 'gnuchess-book is not installed (Debian package gnuchess-book)')
    def test_gnuchess_book_plays_its_main_lines(self):
        book = book_referee.read_polyglot(GNUCHESS_BOOK)
        positions, frontier = [], [[]]
        for _ in range(4):
            following = []
            for moves in frontier:
                board = Board()
                for move in moves:
                    board.play(move)
                top = polyglot_top(book, board)
                if top is None:
                    continue
                positions.append(('position startpos' + (' moves ' + ' '.join(moves) if moves else ''), top))
                # The main line and the second choice of each position.
                options = sorted(book[book_referee.polyglot_key(board)], reverse=True)
                for _, move in options[:2]:
                    following.append(moves + [book_referee.uci_castling(board, move)])
            frontier = following
        self.assertGreaterEqual(len(positions), 10)
        engine = self.engine(options=[('Book File', GNUCHESS_BOOK), ('OwnBook', 'true')])
        self.check_positions(engine, positions)
        # Out of the book the engine searches.
        engine.send('position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', 'go depth 3')
        lines, _ = engine.bestmove()
        self.assertTrue([l for l in lines if l.startswith('info depth 3')])

    @unittest.skipUnless(find_tool('polyglot') and find_tool('pgn-extract'),
                         'polyglot or pgn-extract is not installed (Debian packages polyglot, pgn-extract)')
    def test_book_made_by_polyglot_gives_the_counted_moves(self):
        workdir = make_workdir(self)
        pgn = os.path.join(PGN_DIR, 'xboard-games-1.pgn')
        made = os.path.join(workdir, 'made.bin')
        subprocess.run([find_tool('polyglot'), 'make-book', '-pgn', pgn, '-bin', made, '-min-game', '1'],
                       cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        book = book_referee.read_polyglot(made)
        games = pgn_extract_games(pgn)
        counted = count_pairs(games, 100, 1)
        positions = []
        for tags, moves in games:
            board = Board()
            for i, move in enumerate(moves[:18]):
                top = polyglot_top(book, board)
                if top is not None:
                    # The book's move is one the games played there.
                    self.assertIn((board.identity(), top), counted)
                    positions.append(('position startpos' + (' moves ' + ' '.join(moves[:i]) if i else ''), top))
                board.play(move)
        self.assertGreaterEqual(len(positions), 10)
        engine = self.engine(options=[('Book File', made), ('OwnBook', 'true')])
        self.check_positions(engine, positions)


@functools.lru_cache(maxsize=None)
def xboard_ready():
    """True when the engine answers "protover 2" with feature lines."""
    proc = EngineProcess('vantrel-xb-probe-', 5)
    try:
        proc.read_line()  # banner
        proc.send_bytes(b'xboard\nprotover 2\n')
        while True:
            try:
                line = proc.read_line(3)
            except AssertionError:
                return False
            if line.startswith('feature '):
                return True
    finally:
        proc.cleanup()


class XBoardBookTest(unittest.TestCase):
    def setUp(self):
        if not xboard_ready():
            self.skipTest('the XBoard protocol does not answer "protover 2" with feature lines yet')

    def engine(self, book_name):
        engine = EngineProcess('vantrel-xb-', TIMEOUT, ini='Book=1\nBookFile=%s\n' % book_name)
        self.addCleanup(engine.cleanup)
        engine.read_line()
        return engine

    def read_move(self, engine):
        seen = []
        while True:
            line = engine.read_line()
            seen.append(line)
            if line.startswith('move '):
                return seen[:-1], line.split()[1]

    @unittest.skipUnless(os.path.exists(GNUCHESS_BOOK), 'gnuchess-book is not installed (Debian package gnuchess-book)')
    def test_polyglot_book_under_xboard(self):
        book = book_referee.read_polyglot(GNUCHESS_BOOK)
        engine = self.engine(GNUCHESS_BOOK)
        engine.send_bytes(b'xboard\nprotover 2\nnew\ngo\n')
        _, move = self.read_move(engine)
        self.assertEqual(polyglot_top(book, Board()), move)
        board = Board()
        board.play('e2e4')
        engine.send_bytes(b'new\nforce\ne2e4\ngo\n')
        _, move = self.read_move(engine)
        self.assertEqual(polyglot_top(book, board), move)

    @unittest.skipUnless(find_tool('pgn-extract'), 'pgn-extract is not installed (Debian package pgn-extract)')
    def test_book_of_real_games_under_xboard(self):
        workdir = make_workdir(self)
        pgn = all_games_pgn(workdir)
        depth = BookFromRealGamesTest.DEPTH
        status, _, _ = build_book(workdir, pgn, 'real.bin', depth, 1)
        self.assertEqual(1, status)
        games = pgn_extract_games(pgn)
        positions = book_positions(games, count_pairs(games, depth, 1), depth, 25)
        self.assertGreaterEqual(len(positions), 20)
        engine = self.engine(os.path.join(workdir, 'real.bin'))
        engine.send_bytes(b'xboard\nprotover 2\n')
        for fen, moves, expected in positions:
            text = 'new\nforce\npost\n' + ('setboard %s\n' % fen if fen else '')
            text += ''.join(move + '\n' for move in moves) + 'go\n'
            engine.send_bytes(text.encode())
            lines, move = self.read_move(engine)
            self.assertEqual(expected, move, (fen, moves))
            self.assertFalse([l for l in lines if l[:1].isdigit()], (fen, moves, lines))

    def test_book_moves_under_xboard(self):
        workdir = make_workdir(self)
        write_file(workdir, 'x.pgn', game_text('1-0', '1. e4 c5') * 3 + game_text('0-1', '1. e4 e5') * 2 +
                   game_text('1/2-1/2', '1. d4'))
        build_book(workdir, 'x.pgn', 'x.bin', 4, 1)
        engine = self.engine(os.path.join(workdir, 'x.bin'))
        engine.send_bytes(b'xboard\nprotover 2\nnew\ngo\n')
        _, move = self.read_move(engine)
        self.assertEqual('e2e4', move)
        # Black after 1. e4: e5 won two games (4 points), c5 lost three (0).
        engine.send_bytes(b'new\nforce\ne2e4\ngo\n')
        _, move = self.read_move(engine)
        self.assertEqual('e7e5', move)
        # Out of the book the engine thinks (and shows it) before it moves.
        engine.send_bytes(b'new\nforce\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\npost\nsd 3\ngo\n')
        lines, move = self.read_move(engine)
        self.assertTrue([l for l in lines if l.startswith('3 ')], lines)
        self.assertTrue(move.startswith('e1') or move.startswith('e2'), move)
        # Book moves come without thinking output.
        engine.send_bytes(b'new\npost\ngo\n')
        lines, move = self.read_move(engine)
        self.assertEqual('e2e4', move)
        self.assertFalse([l for l in lines if l[:1].isdigit()], lines)


if __name__ == '__main__':
    unittest.main()
