// Static exchange evaluation on the target square of a move, without making
// moves: both sides recapture with their least valuable attacker and either
// side may stop when going on would lose.
#include "eval/see.h"

#include "board/bitboard.h"
#include "board/piecevalues.h"

namespace {

const int SWAP_LIST_SIZE = 32;

inline bool movesDiagonally(int piece) { return piece == PAWN || piece == BISHOP || piece == QUEEN; }
inline bool movesStraight(int piece) { return piece == ROOK || piece == QUEEN; }

}  // namespace

int staticExchange(const ChessBoard &board, ChessMove move) {
    int gain[SWAP_LIST_SIZE];
    const int target = moveTo(move), from = moveFrom(move);
    const int mover = board.colourOn(from);

    gain[0] = PieceCaptureSEEValue[moveCaptured(move)];

    Bitboard occupancy = board.occupied ^ (1ULL << from);
    if (move & MOVE_EN_PASSANT) occupancy &= ~(1ULL << (mover == WHITE ? target - 8 : target + 8));

    // Sliders of both colours along diagonals and along lines.
    const Bitboard queens = board.pieces[WHITE][QUEEN] | board.pieces[BLACK][QUEEN];
    const Bitboard diagonalSliders = board.pieces[WHITE][BISHOP] | board.pieces[BLACK][BISHOP] | queens;
    const Bitboard straightSliders = board.pieces[WHITE][ROOK] | board.pieces[BLACK][ROOK] | queens;

    // Sliders on the lines the first capture opened (those the mover moves
    // along) are seen through its square; on the other lines the board's own
    // occupancy holds (a king leaving its square uncovers nothing yet).
    int onTarget = movePiece(move);
    const Bitboard diagonalView = movesDiagonally(onTarget) ? occupancy : board.occupied;
    const Bitboard straightView = onTarget == PAWN || movesStraight(onTarget) ? occupancy : board.occupied;
    Bitboard attackers = (pawnAttacks(BLACK, target) & board.pieces[WHITE][PAWN]) |
                         (pawnAttacks(WHITE, target) & board.pieces[BLACK][PAWN]) |
                         (bbKnightAttack[target] & (board.pieces[WHITE][KNIGHT] | board.pieces[BLACK][KNIGHT])) |
                         (bbKingAttack[target] & (board.pieces[WHITE][KING] | board.pieces[BLACK][KING])) |
                         (bishopAttacks(target, diagonalView) & diagonalSliders) |
                         (rookAttacks(target, straightView) & straightSliders);
    attackers &= occupancy;

    int side = mover ^ 1;
    int n = 1;
    while (n < SWAP_LIST_SIZE) {
        const Bitboard own = attackers & board.colourPieces[side];
        if (!own) break;
        // own holds only this side's pieces: the scan stops at the king at the latest.
        int piece = PAWN;
        while (!(own & board.pieces[side][piece])) piece++;

        occupancy ^= 1ULL << lsb(own & board.pieces[side][piece]);
        if (movesDiagonally(piece)) attackers |= bishopAttacks(target, occupancy) & diagonalSliders;
        if (movesStraight(piece)) attackers |= rookAttacks(target, occupancy) & straightSliders;
        gain[n] = PieceCaptureSEEValue[onTarget] - gain[n - 1];
        attackers &= occupancy;

        // A king that captured into a defended square is taken back: the 5000 in
        // this gain makes the backing-up refuse that capture.
        if (onTarget == KING || !attackers) {
            n++;
            break;
        }
        onTarget = piece;
        side ^= 1;
        n++;
    }

    while (--n > 0) gain[n - 1] = -(-gain[n - 1] > gain[n] ? -gain[n - 1] : gain[n]);
    return gain[0];
}
