"""Random legal games in PGN, for speed figures of PGN readers.

Usage: random_games.py OUT.pgn DISTINCT COPIES [SEED]

Writes DISTINCT different random games (20 to 100 plies, random results),
each COPIES times, in SAN with check marks and over-full disambiguation
where two pieces of a kind could reach the same square."""
import random
import sys

KNIGHT = ((1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2))
KING = ((1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1))
ROOK = ((1, 0), (0, 1), (-1, 0), (0, -1))
BISHOP = ((1, 1), (-1, 1), (-1, -1), (1, -1))
FILES = 'abcdefgh'


def square_name(sq):
    return FILES[sq % 8] + str(sq // 8 + 1)


class Position:
    def __init__(self):
        self.board = list('RNBQKBNR' + 'P' * 8 + '.' * 32 + 'p' * 8 + 'rnbqkbnr')
        self.white = True
        self.rights = set('KQkq')
        self.ep = None  # square a pawn may take en passant

    def own(self, piece):
        return piece != '.' and piece.isupper() == self.white

    def attacked(self, sq, by_white):
        """True when a piece of that colour attacks the square."""
        b = self.board
        f, r = sq % 8, sq // 8
        pawn_rank = r - 1 if by_white else r + 1
        if 0 <= pawn_rank < 8:
            for df in (-1, 1):
                if 0 <= f + df < 8 and b[pawn_rank * 8 + f + df] == ('P' if by_white else 'p'):
                    return True
        for steps, pieces, slide in ((KNIGHT, 'N', False), (KING, 'K', False), (ROOK, 'RQ', True),
                                     (BISHOP, 'BQ', True)):
            pieces = pieces if by_white else pieces.lower()
            for df, dr in steps:
                nf, nr = f + df, r + dr
                while 0 <= nf < 8 and 0 <= nr < 8:
                    piece = b[nr * 8 + nf]
                    if piece != '.':
                        if piece in pieces:
                            return True
                        break
                    if not slide:
                        break
                    nf, nr = nf + df, nr + dr
        return False

    def king_square(self, white):
        return self.board.index('K' if white else 'k')

    def pseudo_moves(self):
        """(from, to, promotion letter or '') of the side to move."""
        b, moves = self.board, []
        forward = 8 if self.white else -8
        for sq in range(64):
            piece = b[sq]
            if not self.own(piece):
                continue
            kind, f, r = piece.upper(), sq % 8, sq // 8
            if kind == 'P':
                last = (r + 1 == 7) if self.white else (r - 1 == 0)
                promotions = 'QRBN' if last else ('',)
                one = sq + forward
                if b[one] == '.':
                    for p in promotions:
                        moves.append((sq, one, p))
                    start = 1 if self.white else 6
                    if r == start and b[one + forward] == '.':
                        moves.append((sq, one + forward, ''))
                for df in (-1, 1):
                    if 0 <= f + df < 8:
                        to = one + df
                        if (b[to] != '.' and not self.own(b[to])) or to == self.ep:
                            for p in promotions:
                                moves.append((sq, to, p))
                continue
            steps = {'N': KNIGHT, 'K': KING, 'R': ROOK, 'B': BISHOP, 'Q': ROOK + BISHOP}[kind]
            slide = kind in 'RBQ'
            for df, dr in steps:
                nf, nr = f + df, r + dr
                while 0 <= nf < 8 and 0 <= nr < 8:
                    target = b[nr * 8 + nf]
                    if target != '.' and self.own(target):
                        break
                    moves.append((sq, nr * 8 + nf, ''))
                    if target != '.' or not slide:
                        break
                    nf, nr = nf + df, nr + dr
        # Castling: rights, empty squares, and no attacked square on the king's path.
        home = 0 if self.white else 56
        if b[home + 4] == ('K' if self.white else 'k'):
            for right, rook, empty, path in (('K', 7, (5, 6), (4, 5, 6)), ('Q', 0, (1, 2, 3), (4, 3, 2))):
                right = right if self.white else right.lower()
                if right in self.rights and b[home + rook] == ('R' if self.white else 'r') and \
                        all(b[home + e] == '.' for e in empty) and \
                        not any(self.attacked(home + p, not self.white) for p in path):
                    moves.append((home + 4, home + (6 if rook == 7 else 2), ''))
        return moves

    def play(self, move):
        """Plays a pseudo-legal move; returns the undo record."""
        frm, to, promotion = move
        b = self.board
        undo = (list(b), self.white, set(self.rights), self.ep)
        piece = b[frm]
        b[frm] = '.'
        if piece in 'Pp' and to == self.ep:
            b[to - (8 if self.white else -8)] = '.'
        self.ep = None
        if piece in 'Pp' and abs(to - frm) == 16:
            self.ep = (frm + to) // 2
        if piece in 'Kk' and abs(to - frm) == 2:
            rook_from, rook_to = (frm + 3, frm + 1) if to > frm else (frm - 4, frm - 1)
            b[rook_to], b[rook_from] = b[rook_from], '.'
        b[to] = (promotion if self.white else promotion.lower()) if promotion else piece
        for sq, right in ((4, 'KQ'), (60, 'kq'), (0, 'Q'), (7, 'K'), (56, 'q'), (63, 'k')):
            if sq in (frm, to):
                self.rights -= set(right)
        self.white = not self.white
        return undo

    def undo(self, record):
        self.board, self.white, self.rights, self.ep = list(record[0]), record[1], set(record[2]), record[3]

    def san(self, move, pseudo):
        frm, to, promotion = move
        piece = self.board[frm].upper()
        capture = self.board[to] != '.' or (piece == 'P' and to == self.ep)
        if piece == 'K' and abs(to - frm) == 2:
            text = 'O-O' if to > frm else 'O-O-O'
        elif piece == 'P':
            text = (FILES[frm % 8] + 'x' if capture else '') + square_name(to) + ('=' + promotion if promotion else '')
        else:
            rivals = [m for m in pseudo if m[1] == to and m[0] != frm and self.board[m[0]].upper() == piece]
            text = piece + (square_name(frm) if rivals else '') + ('x' if capture else '') + square_name(to)
        return text


def random_game(rng):
    position = Position()
    words, length = [], rng.randint(20, 100)
    for ply in range(length):
        pseudo = position.pseudo_moves()
        rng.shuffle(pseudo)
        chosen = None
        for move in pseudo:
            record = position.play(move)
            legal = not position.attacked(position.king_square(not position.white), position.white)
            position.undo(record)
            if legal:
                chosen = move
                break
        if chosen is None:
            break
        text = position.san(chosen, pseudo)
        position.play(chosen)
        if position.attacked(position.king_square(position.white), not position.white):
            text += '+'
        if ply % 2 == 0:
            words.append('%d.' % (ply // 2 + 1))
        words.append(text)
    return words


def main():
    out, distinct, copies = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    games = []
    for number in range(distinct):
        result = rng.choice(('1-0', '0-1', '1/2-1/2'))
        words = random_game(rng)
        lines, line = [], ''
        for word in words + [result]:
            if len(line) + len(word) + 1 > 79:
                lines.append(line)
                line = word
            else:
                line = (line + ' ' + word).strip()
        lines.append(line)
        games.append('[Event "random %d"]\n[Site "?"]\n[Date "????.??.??"]\n[Round "%d"]\n[White "?"]\n'
                     '[Black "?"]\n[Result "%s"]\n\n%s\n\n' % (number, number, result, '\n'.join(lines)))
    with open(out, 'w') as f:
        for _ in range(copies):
            f.writelines(games)


if __name__ == '__main__':
    main()
