// Setting up, exporting and checking a position; the piece letter tables.
#include "board/position.h"

#include <cstdio>
#include <cstring>

#include "board/piecevalues.h"

// Builds a position from a plain array of signed piece codes, writes it back in that form, prints
// it and recomputes its derived data. The same pieces are held as sets by colour and type and as a
// mailbox, beside running material, phase, signature and hash keys. Setting up places the pieces
// first, then settles the castling rights against them, and computes the keys last, because they
// include the rights that survived. The consistency check rebuilds the derived values from the
// piece sets and compares them with the running ones. The legality helpers make a move on the
// board itself and take it back.
const char whitePieceLetters[8] = " PNBRQK";
const char blackPieceLetters[8] = " pnbrqk";
// The pawn's slot is a blank because short algebraic notation gives pawns no letter.
const char sanPieceLetters[8] = "  NBRQK";

// One four-bit counter per piece type, indexed by colour * 8 + piece, so adding or subtracting an
// entry counts a piece in or out. A side's start set of 8 pawns, 2 knights, 2 bishops, 2 rooks and
// a queen sums to 0x12228 for Black, and to the same digits 32 bits higher for White. Kings add
// nothing. A count above 15 would carry into the next counter.
const uint64_t matCountMask[16] = {
    0, 0x1ULL, 0x10ULL, 0x100ULL, 0x1000ULL, 0x10000ULL, 0, 0,
    0, 0x100000000ULL, 0x1000000000ULL, 0x10000000000ULL, 0x100000000000ULL, 0x1000000000000ULL, 0, 0,
};

namespace {

// The squares whose keep mask is not the full set of rights.
Bitboard keepMaskSquares(const uint8_t keepMask[64]) {
    Bitboard squares = 0;
    for (int sq = 0; sq < 64; sq++)
        if (keepMask[sq] != 15) squares |= 1ULL << sq;
    return squares;
}

// Index 0 is a1 and the first row is White's back rank; positive codes are White's, negative ones
// Black's.
const int8_t startArray[64] = {
    4,  2,  3,  5,  6,  3,  2,  4,   //
    1,  1,  1,  1,  1,  1,  1,  1,   //
    0,  0,  0,  0,  0,  0,  0,  0,   //
    0,  0,  0,  0,  0,  0,  0,  0,   //
    0,  0,  0,  0,  0,  0,  0,  0,   //
    0,  0,  0,  0,  0,  0,  0,  0,   //
    -1, -1, -1, -1, -1, -1, -1, -1,  //
    -4, -2, -3, -5, -6, -3, -2, -4,
};

// In castleIndex order: Black king side, White king side, Black queen side, White queen side.
const int defaultRookSquare[4] = {H8, H1, A8, A1};

// Every square from a to b, both included, on one rank.
Bitboard rankSpan(int a, int b) {
    // The king or rook may travel either way: e1 to c1 arrives as 4 and 2, and without the swap
    // the loop would give an empty set.
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    Bitboard span = 0;
    for (int sq = a; sq <= b; sq++) span |= 1ULL << sq;
    return span;
}

}  // namespace

// clear() leaves chess960 and owner alone, so they get their first values here and keep them
// through later set-ups.
ChessBoard::ChessBoard() : chess960(0), owner(nullptr) { clear(); }

void ChessBoard::clear() {
    hashKey = pawnHashKey = 0;
    occupied = 0;
    colourPieces[BLACK] = colourPieces[WHITE] = 0;
    memset(pieces, 0, sizeof pieces);
    memset(mailbox, 0, sizeof mailbox);
    material[BLACK] = material[WHITE] = 0;
    side = WHITE;
    opponent = BLACK;
    phaseTotal = phase[BLACK] = phase[WHITE] = 0;
    materialSignature = 0;
    castling = 0;
    enPassant = 0;
    halfmoveClock = 0;
    // No king stands here yet; the home squares merely keep kingSquare a valid index.
    kingSquare[BLACK] = E8;
    kingSquare[WHITE] = E1;
    for (int i = 0; i < 4; i++) {
        castleEmptyMask[i] = 0;
        castleRookSquare[i] = defaultRookSquare[i];
    }
    kingStartSquare[BLACK] = E8;
    kingStartSquare[WHITE] = E1;
    memset(castleKeepMask, 15, sizeof castleKeepMask);
    castleSquares = 0;
}

// startMaterialValue must equal the sum of the capture values in force, or isConsistent() fails.
// With the built-in ones: 8 * 100 + 4 * 325 + 2 * 500 + 975 = 4075.
void ChessBoard::setStartPosition() {
    setFromArray(startArray, WHITE, 15, 0, 0);
    // The running material starts from the configured total, so that a
    // personality with other piece values stays consistent with it.
    material[BLACK] = material[WHITE] = startMaterialValue;
}

void ChessBoard::setFromArray(const ChessSquareArray squares, int sideToMove, int castlingRights, int enPassantFile,
                              int halfmove) {
    occupied = 0;
    colourPieces[BLACK] = colourPieces[WHITE] = 0;
    memset(pieces, 0, sizeof pieces);
    memset(mailbox, 0, sizeof mailbox);
    material[BLACK] = material[WHITE] = 0;
    phase[BLACK] = phase[WHITE] = 0;
    materialSignature = 0;
    kingSquare[BLACK] = E8;
    kingSquare[WHITE] = E1;

    for (int sq = 0; sq < 64; sq++) {
        int value = squares[sq];
        if (value == 0) continue;
        int colour = value > 0 ? WHITE : BLACK;
        int piece = value > 0 ? value : -value;
        if (piece > KING) continue;  // not a piece code
        Bitboard bit = 1ULL << sq;
        occupied |= bit;
        colourPieces[colour] |= bit;
        pieces[colour][piece] |= bit;
        mailbox[sq] = (uint8_t)piece;
        material[colour] += PieceCaptureValue[piece];
        phase[colour] += PieceGamePhaseValue[piece];
        materialSignature += matCountMask[colour * 8 + piece];
        // With several kings of one colour the highest square is kept.
        if (piece == KING) kingSquare[colour] = sq;
    }

    side = sideToMove == BLACK ? BLACK : WHITE;
    opponent = side ^ 1;
    // Only the low four bits are rights; the bits above can name castling rooks by file, so
    // initCastling() below gets the whole value.
    castling = (uint8_t)(castlingRights & 15);
    // Stored as file plus one, 1 for the a-file to 8 for the h-file, with 0 for none; anything
    // else counts as none.
    enPassant = (uint8_t)(enPassantFile >= 1 && enPassantFile <= 8 ? enPassantFile : 0);
    halfmoveClock = (uint16_t)(halfmove < 0 ? 0 : halfmove > HALFMOVE_CLOCK_CEILING ? HALFMOVE_CLOCK_CEILING : halfmove);
    phaseTotal = phase[BLACK] + phase[WHITE];

    initCastling(castlingRights);

    // Must follow initCastling(), which may drop rights that the key covers.
    hashKey = computeHashKey();
    pawnHashKey = computePawnHashKey();
}

void ChessBoard::initCastling(int rookFiles) {
    for (int colour = BLACK; colour <= WHITE; colour++) {
        int kingSide = castleRight(colour, false), queenSide = castleRight(colour, true);
        int backRank = colour == WHITE ? 0 : 7;
        bool hasKing = pieces[colour][KING] != 0;
        int king = kingSquare[colour];
        // The king test is needed on its own: without a king, kingSquare still holds the home
        // square and would pass the rank test.
        if (!hasKing || rankOf(king) != backRank) castling &= ~(kingSide | queenSide);

        bool anyRight = (castling & (kingSide | queenSide)) != 0;
        kingStartSquare[colour] = anyRight ? king : (colour == WHITE ? E1 : E8);
        // The back rank's rooks as eight bits, bit 0 for the a-file; Black's rank is shifted down
        // by 56.
        const unsigned rankRooks = (unsigned)(pieces[colour][ROOK] >> (8 * backRank)) & 0xFF;

        for (int queen = 0; queen < 2; queen++) {
            int index = castleIndex(colour, queen != 0);
            int right = queen ? queenSide : kingSide;
            castleRookSquare[index] = defaultRookSquare[index];
            castleEmptyMask[index] = 0;
            if (!(castling & right)) continue;

            // The rook the castling value names, if it stands on that side
            // of the king; else the one nearest the board edge.
            const int kingFile = fileOf(king);
            int file = castleRookFileOf(rookFiles, index);
            if (file < 0 || !(rankRooks & (1u << file)) || (queen ? file > kingFile : file < kingFile))
                file = outerCastlingRookFile(rankRooks, kingFile, queen != 0);
            if (file < 0) {
                // No rook on that side of the king, so the right cannot stand.
                castling &= ~right;
                continue;
            }
            int rook = makeSquare(file, backRank);
            castleRookSquare[index] = rook;
            int kingTarget = makeSquare(queen ? 2 : 6, backRank);
            int rookTarget = makeSquare(queen ? 3 : 5, backRank);
            // Squares that king and rook cross or land on, less their own two. King e1 with rook
            // h1 gives f1 and g1; with rook a1 it gives b1, c1 and d1, b1 coming from the rook's
            // path alone.
            Bitboard mask = rankSpan(king, kingTarget) | rankSpan(rook, rookTarget);
            castleEmptyMask[index] = mask & ~(1ULL << king) & ~(1ULL << rook);
        }
    }

    // Built in a second pass, once the rights and rook squares are final. Rights are ANDed with
    // the masks of a move's from and to squares: with both White rights, e1 clears both and h1
    // only the king side. Clearing a right not held changes nothing.
    memset(castleKeepMask, 15, sizeof castleKeepMask);
    for (int colour = BLACK; colour <= WHITE; colour++) {
        for (int queen = 0; queen < 2; queen++) {
            const int right = castleRight(colour, queen != 0);
            if (!(castling & right)) continue;
            castleKeepMask[kingStartSquare[colour]] &= (uint8_t)~(castleRight(colour, false) | castleRight(colour, true));
            castleKeepMask[castleRookSquare[castleIndex(colour, queen != 0)]] &= (uint8_t)~right;
        }
    }
    castleSquares = keepMaskSquares(castleKeepMask);
}

// The inverse of setFromArray(): feeding these values back restores the pieces, side, rights, en
// passant file and clock.
void ChessBoard::toSquareArray(ChessSquareArray squares, int &sideToMove, int &castlingRights, int &enPassantFile,
                               int &halfmove) const {
    for (int sq = 0; sq < 64; sq++) {
        int piece = mailbox[sq];
        squares[sq] = (int8_t)(piece == EMPTY ? 0 : colourOn(sq) == WHITE ? piece : -piece);
    }
    sideToMove = (int)side;
    castlingRights = castling;
    // An inner castling rook is named, so that the position set up again castles with it.
    for (int colour = BLACK; colour <= WHITE; colour++) {
        const int backRank = colour == WHITE ? 0 : 7;
        const unsigned rankRooks = (unsigned)(pieces[colour][ROOK] >> (8 * backRank)) & 0xFF;
        for (int queen = 0; queen < 2; queen++) {
            const int index = castleIndex(colour, queen != 0);
            if (!(castling & castleRight(colour, queen != 0))) continue;
            const int file = fileOf(castleRookSquare[index]);
            // The outermost rook needs no name, since initCastling() falls back to it.
            if (file != outerCastlingRookFile(rankRooks, fileOf(kingStartSquare[colour]), queen != 0))
                castlingRights |= castleRookFileBits(index, file);
        }
    }
    enPassantFile = enPassant;
    halfmove = halfmoveClock;
}

void ChessBoard::printBoard() const {
    static const char separator[] = "|---|---|---|---|---|---|---|---|";
    char line[64];
    // Rank 8 is printed first, so White is at the bottom. A row takes 1 + 8 * 4 = 33 characters
    // and the terminator.
    for (int rank = 7; rank >= 0; rank--) {
        puts(separator);
        int length = 0;
        line[length++] = '|';
        for (int file = 0; file < 8; file++) {
            int sq = makeSquare(file, rank);
            int piece = mailbox[sq];
            char letter = piece == EMPTY ? ' ' : colourOn(sq) == WHITE ? whitePieceLetters[piece] : blackPieceLetters[piece];
            line[length++] = ' ';
            line[length++] = letter;
            line[length++] = ' ';
            line[length++] = '|';
        }
        line[length] = 0;
        puts(line);
    }
    puts(separator);
    puts(side == WHITE ? "White to play" : "Black to play");
    fflush(stdout);
}

// Computes from scratch the key that moves update in steps, so the terms must match those of the
// move code: the side key is present only with Black to move, and the en passant key is indexed by
// file from 0.
uint64_t ChessBoard::computeHashKey() const {
    uint64_t key = 0;
    for (int colour = BLACK; colour <= WHITE; colour++)
        for (int piece = PAWN; piece <= KING; piece++)
            for (Bitboard b = pieces[colour][piece]; b;) key ^= Zobrist::pieceKey(colour, piece, popLsb(b));
    key ^= Zobrist::hashkey_castling[castling & 15];
    if (enPassant) key ^= Zobrist::hashkey_enpassant[(enPassant - 1) & 7];
    if (side == BLACK) key ^= Zobrist::hashkey_side;
    return key;
}

uint64_t ChessBoard::computePawnHashKey() const {
    uint64_t key = 0;
    for (int colour = BLACK; colour <= WHITE; colour++)
        for (Bitboard b = pieces[colour][PAWN]; b;) key ^= Zobrist::pieceKey(colour, PAWN, popLsb(b));
    return key;
}

// Needed when the capture values change under a standing position. Phase and signature do not
// depend on them and stay as they are.
void ChessBoard::recountMaterial() {
    for (int colour = BLACK; colour <= WHITE; colour++) {
        material[colour] = 0;
        for (int piece = PAWN; piece <= KING; piece++)
            material[colour] += popCount(pieces[colour][piece]) * PieceCaptureValue[piece];
    }
}

// Returns at the first mismatch. The sets are checked first, because the later counts and the
// mailbox comparison rely on them being disjoint.
bool ChessBoard::isConsistent() const {
    if (side > 1 || opponent != (side ^ 1)) return false;
    if (castling > 15 || enPassant > 8) return false;
    if (colourPieces[BLACK] & colourPieces[WHITE]) return false;
    if (occupied != (colourPieces[BLACK] | colourPieces[WHITE])) return false;

    int32_t countedMaterial[2] = {0, 0}, countedPhase[2] = {0, 0};
    uint64_t signature = 0;
    for (int colour = BLACK; colour <= WHITE; colour++) {
        if (pieces[colour][EMPTY] || pieces[colour][7]) return false;
        Bitboard all = 0;
        for (int piece = PAWN; piece <= KING; piece++) {
            Bitboard b = pieces[colour][piece];
            if (all & b) return false;  // one square, two pieces
            all |= b;
            int count = popCount(b);
            countedMaterial[colour] += count * PieceCaptureValue[piece];
            countedPhase[colour] += count * PieceGamePhaseValue[piece];
            signature += (uint64_t)count * matCountMask[colour * 8 + piece];
        }
        if (all != colourPieces[colour]) return false;
        // The king square is compared only when there is exactly one king; boards with none or
        // several pass this step.
        if (pieces[colour][KING] && !moreThanOne(pieces[colour][KING]) &&
            lsb(pieces[colour][KING]) != kingSquare[colour])
            return false;
    }
    for (int sq = 0; sq < 64; sq++) {
        int piece = mailbox[sq];
        if (piece > KING) return false;
        // Checked both ways: an empty entry must be unoccupied, and a filled one must be in the
        // matching piece set.
        if (piece == EMPTY) {
            if (occupied & (1ULL << sq)) return false;
        } else if (!(pieces[colourOn(sq)][piece] & (1ULL << sq))) {
            return false;
        }
    }
    if (countedMaterial[BLACK] != material[BLACK] || countedMaterial[WHITE] != material[WHITE]) return false;
    if (countedPhase[BLACK] != phase[BLACK] || countedPhase[WHITE] != phase[WHITE]) return false;
    if (phaseTotal != phase[BLACK] + phase[WHITE]) return false;
    if (signature != materialSignature) return false;
    // Each castling right has its king and rook on their squares, and a move
    // from or to either square drops it: make relies on both.
    for (int colour = BLACK; colour <= WHITE; colour++) {
        for (int queen = 0; queen < 2; queen++) {
            const int right = castleRight(colour, queen != 0);
            if (!(castling & right)) continue;
            const int king = kingStartSquare[colour], rook = castleRookSquare[castleIndex(colour, queen != 0)];
            if (!(pieces[colour][KING] & (1ULL << king)) || !(pieces[colour][ROOK] & (1ULL << rook))) return false;
            if ((castleKeepMask[king] & right) || (castleKeepMask[rook] & right)) return false;
        }
    }
    if (castleSquares != keepMaskSquares(castleKeepMask)) return false;
    return hashKey == computeHashKey() && pawnHashKey == computePawnHashKey();
}

// On true the move stays made and the caller must unmake it with the same undo; on false the board
// is already restored and must not be unmade again. The move must be pseudo-legal, as only the
// king's safety is tested.
bool ChessBoard::makeIfLegal(ChessMove move, ChessUndo &undo) {
    makeMove(move, undo);
    if (!moverInCheck()) return true;
    unmakeMove(move, undo);
    return false;
}

// Not const, because the move is really made; the board is back as it was on either result.
bool ChessBoard::isLegal(ChessMove move) {
    ChessUndo undo;
    if (!makeIfLegal(move, undo)) return false;
    unmakeMove(move, undo);
    return true;
}
