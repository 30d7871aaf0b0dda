"""An independent view of PGN games and opening books for the book tests:
games replayed by pgn-extract into coordinate moves, a small board that plays
them, the count of position-move pairs a book of them must hold, and the
PolyGlot position key and book format."""
import os
import shutil
import struct
import subprocess

from vantrel_process import TESTDATA

START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'
COUNTER_LIMIT = 0xFFFF


def find_tool(name):
    for folder in ('/usr/games', '/usr/bin', '/usr/local/bin'):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


def pgn_extract_games(path):
    """[(tags, coordinate moves)] of the games pgn-extract accepts in a file."""
    tool = find_tool('pgn-extract')
    out = subprocess.run([tool, '-s', '-Wuci', '-C', '-N', '-V', path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode('utf-8', 'replace')
    games, tags, moves, in_moves = [], {}, [], False
    for line in out.splitlines():
        if line.startswith('['):
            if in_moves:
                games.append((tags, moves))
                tags, moves, in_moves = {}, [], False
            name, _, rest = line[1:].partition(' ')
            tags[name] = rest[rest.find('"') + 1:rest.rfind('"')]
        elif line.strip():
            in_moves = True
            moves += [w.lower() for w in line.split() if w not in ('1-0', '0-1', '1/2-1/2', '*')]
    if tags or moves:
        games.append((tags, moves))
    return games


class Board:
    """Enough of the rules of standard chess to play moves known to be legal."""

    def __init__(self, fen=START_FEN):
        fields = fen.split()
        self.squares = {}
        for rank_index, row in enumerate(fields[0].split('/')):
            file = 0
            for c in row:
                if c.isdigit():
                    file += int(c)
                else:
                    self.squares[(file, 7 - rank_index)] = c
                    file += 1
        self.white = fields[1] == 'w'
        self.rights = set(c for c in (fields[2] if len(fields) > 2 else '-') if c in 'KQkq')
        ep = fields[3] if len(fields) > 3 else '-'
        self.ep_file = 'abcdefgh'.index(ep[0]) if ep != '-' else None
        self._keep_possible_rights()

    def _keep_possible_rights(self):
        """A right stays only with the king on its back rank and a rook on that side of it."""
        for colour, king, rook, rank in (('w', 'K', 'R', 0), ('b', 'k', 'r', 7)):
            files = [f for f in range(8) if self.squares.get((f, rank)) == king]
            if not files:
                self.rights -= {'K', 'Q'} if colour == 'w' else {'k', 'q'}
                continue
            kf = files[0]
            for right, side in ((king, range(kf + 1, 8)), ('Q' if colour == 'w' else 'q', range(0, kf))):
                if right in self.rights and not any(self.squares.get((f, rank)) == rook for f in side):
                    self.rights.discard(right)

    def identity(self):
        """What makes two positions the same for the book: pieces, side, rights, en-passant file."""
        return (tuple(sorted(self.squares.items())), self.white, frozenset(self.rights), self.ep_file)

    def play(self, move):
        frm = ('abcdefgh'.index(move[0]), int(move[1]) - 1)
        to = ('abcdefgh'.index(move[2]), int(move[3]) - 1)
        piece = self.squares.pop(frm)
        captured = self.squares.pop(to, None)
        self.ep_file = None
        if piece in 'Pp':
            if frm[0] != to[0] and captured is None:
                self.squares.pop((to[0], frm[1]), None)  # en passant
            if abs(to[1] - frm[1]) == 2:
                self.ep_file = to[0]
            if len(move) > 4:
                piece = move[4].upper() if piece == 'P' else move[4].lower()
        if piece in 'Kk' and abs(to[0] - frm[0]) == 2:
            rank = frm[1]
            rook_from, rook_to = ((7, rank), (5, rank)) if to[0] == 6 else ((0, rank), (3, rank))
            self.squares[rook_to] = self.squares.pop(rook_from)
        self.squares[to] = piece
        if piece == 'K':
            self.rights -= {'K', 'Q'}
        if piece == 'k':
            self.rights -= {'k', 'q'}
        for square, right in (((7, 0), 'K'), ((0, 0), 'Q'), ((7, 7), 'k'), ((0, 7), 'q')):
            if square in (frm, to):
                self.rights.discard(right)
        self.white = not self.white

    def pawn_can_take_en_passant(self):
        if self.ep_file is None:
            return False
        rank, pawn = (4, 'P') if self.white else (3, 'p')
        return any(self.squares.get((f, rank)) == pawn for f in (self.ep_file - 1, self.ep_file + 1))


def book_points(result, white_moved):
    if result == '1-0':
        return 2 if white_moved else 0
    if result == '0-1':
        return 0 if white_moved else 2
    return 1


def count_pairs(games, depth, min_games):
    """{(position identity, move): [games, weight]} of the pairs a book of these games keeps,
    and for each game the identities of its positions before each recorded move."""
    pairs = {}
    for tags, moves in games:
        board = Board(tags.get('FEN') or START_FEN)
        counter = 0
        for move in moves:
            if not board.white:
                counter += 1
            if counter < depth:
                entry = pairs.setdefault((board.identity(), move), [0, 0])
                entry[0] = min(COUNTER_LIMIT, entry[0] + 1)
                entry[1] = min(COUNTER_LIMIT, entry[1] + book_points(tags.get('Result', '*'), board.white))
            board.play(move)
    return {k: v for k, v in pairs.items() if v[0] >= min_games}


def best_moves(pairs):
    """{position identity: its single highest-weighted move}, for positions where one move leads."""
    by_position = {}
    for (identity, move), (_, weight) in pairs.items():
        by_position.setdefault(identity, []).append((weight, move))
    best = {}
    for identity, options in by_position.items():
        options.sort(reverse=True)
        if len(options) == 1 or options[0][0] > options[1][0]:
            best[identity] = options[0][1]
    return best


def read_own_book(path):
    """(magic, version, count, [(key, move, games, weight)]) of a book file of the engine's own format."""
    with open(path, 'rb') as f:
        data = f.read()
    magic, version, count = data[:4], struct.unpack('<I', data[4:8])[0], struct.unpack('<I', data[8:12])[0]
    entries = [struct.unpack_from('<QIHH', data, 12 + 16 * i) for i in range((len(data) - 12) // 16)]
    return magic, version, count, entries


# PolyGlot keys: 781 numbers, 64 per piece kind (black pawn 0, white pawn 1, ... white king 11),
# then the four castling rights, the eight en-passant files and the side to move.
def _random64():
    with open(os.path.join(TESTDATA, 'polyglot-random64.txt')) as f:
        return [int(line.strip(), 16) for line in f if line.strip()]


RANDOM64 = _random64()
KINDS = 'pPnNbBrRqQkK'


def polyglot_key(board):
    key = 0
    for (file, rank), piece in board.squares.items():
        key ^= RANDOM64[64 * KINDS.index(piece) + 8 * rank + file]
    for index, right in enumerate('KQkq'):
        if right in board.rights:
            key ^= RANDOM64[768 + index]
    if board.pawn_can_take_en_passant():
        key ^= RANDOM64[772 + board.ep_file]
    if board.white:
        key ^= RANDOM64[780]
    return key


def polyglot_move_text(word):
    """Coordinate text of a PolyGlot move word; castling stays king to rook (e1h1)."""
    to_file, to_rank = word & 7, (word >> 3) & 7
    from_file, from_rank = (word >> 6) & 7, (word >> 9) & 7
    promotion = (word >> 12) & 7
    text = 'abcdefgh'[from_file] + str(from_rank + 1) + 'abcdefgh'[to_file] + str(to_rank + 1)
    return text + ('', 'n', 'b', 'r', 'q')[promotion] if promotion <= 4 else text


def read_polyglot(path):
    """{key: [(weight, move text)]} of a PolyGlot book, each list as it stands in the file."""
    with open(path, 'rb') as f:
        data = f.read()
    book = {}
    for i in range(len(data) // 16):
        key, move, weight, _ = struct.unpack_from('>QHHI', data, 16 * i)
        book.setdefault(key, []).append((weight, polyglot_move_text(move)))
    return book


def uci_castling(board, text):
    """A king-to-rook castling text (e1h1) as UCI writes it in standard chess (e1g1)."""
    piece = board.squares.get(('abcdefgh'.index(text[0]), int(text[1]) - 1))
    castles = {'e1h1': 'e1g1', 'e1a1': 'e1c1', 'e8h8': 'e8g8', 'e8a8': 'e8c8'}
    return castles.get(text, text) if piece in ('K', 'k') else text
