// Endgame knowledge by material signature: known draws, king and pawn against
// king from the bitbase, king and rook or queen against king, and scale
// factors for constellations that are hard to win.
#include "eval/endgame.h"

#include "board/bitboard.h"
#include "board/piecevalues.h"
#include "eval/evaltables.h"

namespace {

// Signature of white's and black's pieces (pawns, knights, bishops, rooks, queens).
constexpr uint64_t side(int p, int n, int b, int r, int q) {
    return (uint64_t)p | (uint64_t)n << 4 | (uint64_t)b << 8 | (uint64_t)r << 12 | (uint64_t)q << 16;
}
constexpr uint64_t sig(uint64_t white, uint64_t black) { return white << 32 | black; }

constexpr uint64_t BARE = 0;
constexpr uint64_t P = side(1, 0, 0, 0, 0);
constexpr uint64_t N = side(0, 1, 0, 0, 0);
constexpr uint64_t B = side(0, 0, 1, 0, 0);
constexpr uint64_t R = side(0, 0, 0, 1, 0);
constexpr uint64_t Q = side(0, 0, 0, 0, 1);
constexpr uint64_t NN = side(0, 2, 0, 0, 0);
constexpr uint64_t NB = side(0, 1, 1, 0, 0);
constexpr uint64_t BB = side(0, 0, 2, 0, 0);

// Exact score of king and pawn against king, for the side that has the pawn.
int kingPawnKing(const ChessBoard &board, int strong) {
    int weak = strong ^ 1;
    int pawn = lsb(board.pieces[strong][PAWN]);
    int strongKing = board.kingSquare[strong], weakKing = board.kingSquare[weak];
    if (strong == BLACK) {
        pawn ^= 56;
        strongKing ^= 56;
        weakKing ^= 56;
    }
    int strongToMove = board.side == (uint32_t)strong;
    if (!probeKPK(strongToMove, strongKing, weakKing, pawn)) return 0;
    // pawn is now seen from its owner's side: rank index 0 = relative rank 1.
    int value = PieceCaptureValue[PAWN] + 8 * rankOf(pawn);
    return strongToMove ? value : -value;
}

// Exact score of king and rook or queen against the bare king: drive it to the edge.
int mateWithHeavyPiece(const ChessBoard &board, int strong, int piece) {
    int weakKing = board.kingSquare[strong ^ 1];
    int value = PieceCaptureValue[piece] + king_to_border[weakKing] +
                king_to_king[squareDistance(weakKing, board.kingSquare[strong])];
    return board.side == (uint32_t)strong ? value : -value;
}

}  // namespace

bool endgameKnowledge(const ChessBoard &board, int &score, int &scale) {
    scale = SCALE_NORMAL;
    uint64_t signature = board.materialSignature;
    if ((signature & SIGNATURE_PAWNS) == 0 && board.material[WHITE] + board.material[BLACK] <= PieceCaptureValue[BISHOP]) {
        score = 0;
        return true;
    }
    switch (signature) {
    case sig(P, BARE): score = kingPawnKing(board, WHITE); return true;
    case sig(BARE, P): score = kingPawnKing(board, BLACK); return true;

    case sig(NN, BARE): case sig(BARE, NN):
    case sig(N, N):
    case sig(N, B): case sig(B, N):
    case sig(B, B):
        score = 0;
        return true;

    case sig(R, BARE): score = mateWithHeavyPiece(board, WHITE, ROOK); return true;
    case sig(Q, BARE): score = mateWithHeavyPiece(board, WHITE, QUEEN); return true;
    case sig(BARE, R): score = mateWithHeavyPiece(board, BLACK, ROOK); return true;
    case sig(BARE, Q): score = mateWithHeavyPiece(board, BLACK, QUEEN); return true;

    case sig(P, N): case sig(N, P):
    case sig(P, B): case sig(B, P):
    case sig(N, R): case sig(R, N):
    case sig(B, R): case sig(R, B):
        scale = 8;
        return false;

    case sig(N, NN): case sig(NN, N):
    case sig(N, NB): case sig(NB, N):
    case sig(NN, NN):
    case sig(NN, B): case sig(B, NN):
    case sig(B, NB): case sig(NB, B):
        scale = 2;
        return false;

    case sig(N, BB): case sig(BB, N):
    case sig(B, BB): case sig(BB, B):
        scale = 4;
        return false;

    default:
        return false;
    }
}
