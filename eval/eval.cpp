// Static evaluation: tapered middle-game / end-game sums (white minus black)
// blended by the game phase, with a lazy exit on material, endgame knowledge,
// cached pawn structure, piece activity and king safety.
#include "eval/eval.h"

#include "board/bitboard.h"
#include "eval/endgame.h"
#include "eval/evalcontext.h"
#include "eval/evaltables.h"
#include "eval/evaltrace.h"
#include "eval/scorepair.h"

namespace {

// ---------------------------------------------------------------------------
// Pawn geometry, built at compile time.

struct PawnGeometry {
    Bitboard ahead[2][64];    // squares ahead on the pawn's file
    Bitboard passage[2][64];  // squares ahead on the pawn's and the adjacent files
    Bitboard support[2][64];  // adjacent files, on the pawn's rank or behind it

    constexpr PawnGeometry() : ahead(), passage(), support() {
        for (int colour = 0; colour < 2; colour++)
            for (int sq = 0; sq < 64; sq++) {
                int file = sq & 7, rank = sq >> 3;
                for (int r = 0; r < 8; r++) {
                    bool isAhead = colour == WHITE ? r > rank : r < rank;
                    bool isLevelOrBehind = !isAhead;
                    for (int f = file - 1; f <= file + 1; f++) {
                        if (f < 0 || f > 7) continue;
                        Bitboard bit = 1ULL << (r * 8 + f);
                        if (isAhead) passage[colour][sq] |= bit;
                        if (isAhead && f == file) ahead[colour][sq] |= bit;
                        if (isLevelOrBehind && f != file) support[colour][sq] |= bit;
                    }
                }
            }
    }
};

constexpr PawnGeometry pawnGeometry;

// squareDistance of every pair of squares: the passed-pawn term reads two per
// passed pawn, a load each instead of the file and rank arithmetic.
struct SquareDistances {
    uint8_t between[64][64];

    constexpr SquareDistances() : between() {
        for (int a = 0; a < 64; a++)
            for (int b = 0; b < 64; b++) between[a][b] = (uint8_t)squareDistance(a, b);
    }
};

constexpr SquareDistances squareDistances;

const Bitboard FILE_A = 0x0101010101010101ULL;
const Bitboard FILE_H = 0x8080808080808080ULL;

template <int colour>
inline Bitboard pawnAttackSet(Bitboard pawns) {
    if (colour == WHITE) return ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9);
    return ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
}

template <int colour>
inline int relativeRank(int sq) {
    return colour == WHITE ? rankOf(sq) : 7 - rankOf(sq);
}

template <int colour>
inline int frontSquare(int sq) {
    return colour == WHITE ? sq + 8 : sq - 8;
}

inline int msb(Bitboard b) { return 63 - __builtin_clzll(b); }

inline bool has(Bitboard b, int sq) { return (b >> sq) & 1; }

// The search's evaluation records nothing: every call on it compiles away.
struct NoTrace {
    static constexpr bool on = false;
    void add(int, int, double, double) {}
    void both(int, int, double) {}
    void endConstant(double) {}
    void exact() {}
    void blend(int, int) {}
};

// The tuner's: how often each weight counted, per phase, White less Black.
struct WeightTrace {
    static constexpr bool on = true;
    EvalTrace &trace;
    void add(int index, int sign, double mid, double end) {
        trace.mid[index] += sign * mid;
        trace.end[index] += sign * end;
    }
    void both(int index, int sign, double count) { add(index, sign, count, count); }
    void endConstant(double value) { trace.endConstant += value; }
    void exact() { trace.exact = true; }
    void blend(int phase, int scale) { trace.phase = phase, trace.scale = scale; }
};

// Entry of a square term for a piece of this colour on sq: the tables are
// written from the owner's eighth rank down, which is black's board order.
template <int colour>
inline int squareEntry(int sq) {
    return colour == WHITE ? sq ^ 56 : sq;
}

template <int colour>
inline int signOf() {
    return colour == WHITE ? 1 : -1;
}

// A piece-square value counted in both phases' tables of its piece.
template <int colour, class Trace>
inline void tracePieceSquare(Trace &t, EvalTermId midTerm, int sq) {
    const int entry = squareEntry<colour>(sq);
    t.add(weightIndex(midTerm, entry), signOf<colour>(), 1, 0);
    t.add(weightIndex((EvalTermId)(midTerm + 1), entry), signOf<colour>(), 0, 1);
}

// ---------------------------------------------------------------------------
// Pawn structure (cached): piece-square values, doubled, isolated and backward
// pawns, and the passed pawns that are not doubled.

template <int colour, class Trace>
ScorePair pawnStructure(const ChessBoard &board, Bitboard &passed, Trace &t) {
    const int enemy = colour ^ 1;
    const Bitboard own = board.pieces[colour][PAWN], theirs = board.pieces[enemy][PAWN];
    ScorePair score = 0;
    passed = 0;
    for (Bitboard b = own; b;) {
        int sq = popLsb(b);
        score += PieceSquareScore[colour][PAWN][sq];
        if (Trace::on) tracePieceSquare<colour>(t, TERM_PAWN_MID, sq);
        bool doubled = (own & pawnGeometry.ahead[colour][sq]) != 0;
        bool isolated = (own & bbFileAround[fileOf(sq)]) == 0;
        bool isPassed = (theirs & pawnGeometry.passage[colour][sq]) == 0;
        if (doubled) score -= PawnDoubledScore;
        if (isolated) score -= PawnIsolatedScore;
        if (Trace::on && doubled) t.add(weightIndex(TERM_PAWN_DOUBLED_MID), -signOf<colour>(), 1, 0), t.add(weightIndex(TERM_PAWN_DOUBLED_END), -signOf<colour>(), 0, 1);
        if (Trace::on && isolated) t.add(weightIndex(TERM_PAWN_ISOLATED_MID), -signOf<colour>(), 1, 0), t.add(weightIndex(TERM_PAWN_ISOLATED_END), -signOf<colour>(), 0, 1);
        if (isPassed) {
            if (!doubled) passed |= 1ULL << sq;
        } else if (!isolated) {
            bool backward = (own & pawnGeometry.support[colour][sq]) == 0 &&
                            (pawnAttacks(colour, frontSquare<colour>(sq)) & theirs) != 0;
            if (backward) score -= PawnBackwardScore;
            if (Trace::on && backward) t.add(weightIndex(TERM_PAWN_BACKWARD_MID), -signOf<colour>(), 1, 0), t.add(weightIndex(TERM_PAWN_BACKWARD_END), -signOf<colour>(), 0, 1);
        }
    }
    return score;
}

// The pawn shelter of a king on its first two ranks, for each king file: by
// the rank of the own pawn nearest the own first rank on the king's file and
// the files beside it.
template <int colour>
void kingShelters(Bitboard ownPawns, int16_t *byKingFile) {
    int byFile[8];
    for (int f = 0; f < 8; f++) {
        Bitboard filePawns = ownPawns & bbFile[f];
        int rank = 0;
        if (filePawns) rank = colour == WHITE ? rankOf(lsb(filePawns)) : 7 - rankOf(msb(filePawns));
        byFile[f] = KingShelter[rank];
    }
    for (int kingFile = 0; kingFile < 8; kingFile++) {
        int shelter = byFile[kingFile];
        if (kingFile > 0) shelter += byFile[kingFile - 1];
        if (kingFile < 7) shelter += byFile[kingFile + 1];
        byKingFile[kingFile] = (int16_t)shelter;
    }
}

template <class Trace>
void computePawnEntry(const ChessBoard &board, ChessPawnHashEntry &entry, Trace &t) {
    const ScorePair white = pawnStructure<WHITE>(board, entry.passed[WHITE], t);
    const ScorePair black = pawnStructure<BLACK>(board, entry.passed[BLACK], t);
    entry.key = board.pawnHashKey;
    entry.score = white - black;
    kingShelters<WHITE>(board.pieces[WHITE][PAWN], entry.shelter[WHITE]);
    kingShelters<BLACK>(board.pieces[BLACK][PAWN], entry.shelter[BLACK]);
}

// ---------------------------------------------------------------------------
// Passed pawns: recomputed on every call since they depend on pieces and kings.

template <int colour, class Trace>
ScorePair passedPawns(const ChessBoard &board, Bitboard passed, Trace &t) {
    const int enemy = colour ^ 1;
    const uint8_t *const fromEnemyKing = squareDistances.between[board.kingSquare[enemy]];
    const uint8_t *const fromOwnKing = squareDistances.between[board.kingSquare[colour]];
    ScorePair score = 0;
    for (Bitboard b = passed; b;) {
        int sq = popLsb(b);
        int rank = relativeRank<colour>(sq);
        score += PassedPawnScore[rank];
        const bool blocked = has(board.colourPieces[enemy], frontSquare<colour>(sq));
        const bool defended = (pawnAttacks(enemy, sq) & board.pieces[colour][PAWN]) != 0;
        if (blocked) score -= PassedPawnHalfScore[rank];
        if (defended) score += PassedPawnHalfScore[rank];
        int kings = PassedPawnEnemyKing * fromEnemyKing[sq] + 1 - PassedPawnOwnKing * fromOwnKing[sq];
        score += makeScore(0, kings);
        if (Trace::on) {
            // The halves are shifts of the integer values: counted as halves.
            const double count = 1 + (defended ? 0.5 : 0) - (blocked ? 0.5 : 0);
            t.add(weightIndex(TERM_PASSED_PAWN_MID, rank), signOf<colour>(), count, 0);
            t.add(weightIndex(TERM_PASSED_PAWN_END, rank), signOf<colour>(), 0, count);
            t.add(weightIndex(TERM_PASSED_PAWN_ENEMY_KING), signOf<colour>(), 0, fromEnemyKing[sq]);
            t.add(weightIndex(TERM_PASSED_PAWN_OWN_KING), -signOf<colour>(), 0, fromOwnKing[sq]);
            t.endConstant(signOf<colour>());
        }
    }
    return score;
}

// ---------------------------------------------------------------------------
// Pieces: piece-square values, mobility, outposts, rook files and the seventh rank.

// A pair of terms (the Mid term, then its End term) counted once.
template <int colour, class Trace>
inline void tracePair(Trace &t, EvalTermId midTerm) {
    t.add(weightIndex(midTerm), signOf<colour>(), 1, 0);
    t.add(weightIndex((EvalTermId)(midTerm + 1)), signOf<colour>(), 0, 1);
}

template <int colour, class Trace>
inline void traceMobility(Trace &t, EvalTermId midTerm, int count) {
    t.add(weightIndex(midTerm, count), signOf<colour>(), 1, 0);
    t.add(weightIndex((EvalTermId)(midTerm + 1), count), signOf<colour>(), 0, 1);
}

struct PieceTerms {
    ScorePair score;
    ScorePair mobility;
    Bitboard knightAttacks, bishopAttacks, rookAttacks, queenAttacks;
};

// Summed in locals and returned at the end: stores through a reference could
// alias the board's words, which the compiler would then read again after each.
template <int colour, class Trace>
PieceTerms pieceTerms(const ChessBoard &board, const Bitboard *pawnAttacked, Trace &t) {
    const int enemy = colour ^ 1;
    const Bitboard ownPawns = board.pieces[colour][PAWN], enemyPawns = board.pieces[enemy][PAWN];
    const Bitboard occupied = board.occupied;
    const Bitboard counted = ~board.colourPieces[colour] & ~pawnAttacked[enemy];
    ScorePair score = 0, mobility = 0;
    Bitboard knightAttacks = 0, bishopAttacks = 0, rookAttacks = 0, queenAttacks = 0;

    for (Bitboard b = board.pieces[colour][KNIGHT]; b;) {
        int sq = popLsb(b);
        score += PieceSquareScore[colour][KNIGHT][sq];
        Bitboard attacks = bbKnightAttack[sq];
        knightAttacks |= attacks;
        mobility += MobilityKnightScore[popCount(attacks & counted)];
        if (KnightOutpost[colour][sq] && !has(pawnAttacked[enemy], sq) && has(pawnAttacked[colour], sq))
            score += KnightOutpostScore[colour][sq];
        if (Trace::on) {
            tracePieceSquare<colour>(t, TERM_KNIGHT_MID, sq);
            traceMobility<colour>(t, TERM_MOBILITY_KNIGHT_MID, popCount(attacks & counted));
            // An outpost square whose value is 0 is never asked about: the
            // tuner learns only the squares the evaluation looks at.
            if (KnightOutpost[colour][sq] && !has(pawnAttacked[enemy], sq) && has(pawnAttacked[colour], sq)) {
                const int entry = squareEntry<colour>(sq), file = entry & 7;
                t.both(weightIndex(TERM_KNIGHT_OUTPOST, (entry >> 3) * 4 + (file < 4 ? file : 7 - file)), signOf<colour>(), 1);
            }
        }
    }
    for (Bitboard b = board.pieces[colour][BISHOP]; b;) {
        int sq = popLsb(b);
        score += PieceSquareScore[colour][BISHOP][sq];
        Bitboard attacks = ::bishopAttacks(sq, occupied);
        bishopAttacks |= attacks;
        mobility += MobilityBishopScore[popCount(attacks & counted)];
        if (Trace::on) {
            tracePieceSquare<colour>(t, TERM_BISHOP_MID, sq);
            traceMobility<colour>(t, TERM_MOBILITY_BISHOP_MID, popCount(attacks & counted));
        }
    }
    for (Bitboard b = board.pieces[colour][ROOK]; b;) {
        int sq = popLsb(b);
        score += PieceSquareScore[colour][ROOK][sq];
        Bitboard attacks = ::rookAttacks(sq, occupied);
        rookAttacks |= attacks;
        mobility += MobilityRookScore[popCount(attacks & counted)];
        Bitboard file = bbFile[fileOf(sq)];
        if (!(ownPawns & file)) score += (enemyPawns & file) ? RookSemiOpenFileScore : RookOpenFileScore;
        const bool seventh = relativeRank<colour>(sq) == 6 && (relativeRank<colour>(board.kingSquare[enemy]) == 7 ||
                                                                (enemyPawns & bbRank[rankOf(sq)]));
        if (seventh) score += Rook7thRankScore;
        if (Trace::on) {
            tracePieceSquare<colour>(t, TERM_ROOK_MID, sq);
            traceMobility<colour>(t, TERM_MOBILITY_ROOK_MID, popCount(attacks & counted));
            if (!(ownPawns & file))
                tracePair<colour>(t, (enemyPawns & file) ? TERM_ROOK_SEMI_OPEN_FILE_MID : TERM_ROOK_OPEN_FILE_MID);
            if (seventh) tracePair<colour>(t, TERM_ROOK_7TH_RANK_MID);
        }
    }
    for (Bitboard b = board.pieces[colour][QUEEN]; b;) {
        int sq = popLsb(b);
        score += PieceSquareScore[colour][QUEEN][sq];
        Bitboard attacks = ::queenAttacks(sq, occupied);
        queenAttacks |= attacks;
        mobility += MobilityQueenScore[popCount(attacks & counted)];
        if (Trace::on) {
            tracePieceSquare<colour>(t, TERM_QUEEN_MID, sq);
            traceMobility<colour>(t, TERM_MOBILITY_QUEEN_MID, popCount(attacks & counted));
        }
    }
    return PieceTerms{score, mobility, knightAttacks, bishopAttacks, rookAttacks, queenAttacks};
}

// ---------------------------------------------------------------------------
// King safety (middle game): pawn shelter and attacks on the king zone, scaled
// by the attacker's remaining material.

const int KING_SAFETY_MATERIAL_CAP = 3;

template <int colour, class Trace>
int kingSafety(const ChessBoard &board, const PieceTerms &enemyTerms, int enemyMaterialMid,
               const ChessPawnHashEntry &pawns, Trace &t) {
    const int kingSq = board.kingSquare[colour];
    const int shelter = relativeRank<colour>(kingSq) <= 1 ? pawns.shelter[colour][fileOf(kingSq)] : 0;
    const Bitboard zone = bbKingAttack[kingSq];
    int weight = KingAttackWeight[KNIGHT] * popCount(zone & enemyTerms.knightAttacks) +
                 KingAttackWeight[BISHOP] * popCount(zone & enemyTerms.bishopAttacks) +
                 KingAttackWeight[ROOK] * popCount(zone & enemyTerms.rookAttacks) +
                 KingAttackWeight[QUEEN] * popCount(zone & enemyTerms.queenAttacks);
    if (weight > 31) weight = 31;
    if (startMaterialValue == 0) return 0;
    // The attacker's material counts at most three times the start material:
    // the built-in values never reach that (nine queens give 2.7 times), but
    // a personality with cheap pieces and dear queens would multiply the term.
    const int cap = KING_SAFETY_MATERIAL_CAP * startMaterialValue;
    const int scaleMaterial = enemyMaterialMid < cap ? enemyMaterialMid : cap;
    if (Trace::on) {
        const double share = -(double)scaleMaterial / startMaterialValue;
        t.add(weightIndex(TERM_KING_ATTACK, weight), signOf<colour>(), share, 0);
        if (relativeRank<colour>(kingSq) <= 1)
            for (int f = fileOf(kingSq) - 1; f <= fileOf(kingSq) + 1; f++) {
                if (f < 0 || f > 7) continue;
                const Bitboard filePawns = board.pieces[colour][PAWN] & bbFile[f];
                int rank = 0;
                if (filePawns) rank = colour == WHITE ? rankOf(lsb(filePawns)) : 7 - rankOf(msb(filePawns));
                t.add(weightIndex(TERM_KING_SHELTER, rank), signOf<colour>(), share, 0);
            }
    }
    return ((-shelter - KingAttack[weight]) * scaleMaterial) / startMaterialValue;
}

inline bool pieceOn(const ChessBoard &board, int colour, int piece, int sq) {
    return has(board.pieces[colour][piece], sq);
}

// Fixed patterns of the middle game: blocked centre pawns, trapped minor pieces and rooks.
template <class Trace>
int patterns(const ChessBoard &board, Trace &t) {
    int mid = 0;
    const Bitboard occupied = board.occupied;
    if (pieceOn(board, WHITE, PAWN, D2) && has(occupied, D3)) mid -= BlockedCentralPawn, t.add(weightIndex(TERM_BLOCKED_CENTRAL_PAWN), -1, 1, 0);
    if (pieceOn(board, WHITE, PAWN, E2) && has(occupied, E3)) mid -= BlockedCentralPawn, t.add(weightIndex(TERM_BLOCKED_CENTRAL_PAWN), -1, 1, 0);
    if (pieceOn(board, BLACK, PAWN, D7) && has(occupied, D6)) mid += BlockedCentralPawn, t.add(weightIndex(TERM_BLOCKED_CENTRAL_PAWN), 1, 1, 0);
    if (pieceOn(board, BLACK, PAWN, E7) && has(occupied, E6)) mid += BlockedCentralPawn, t.add(weightIndex(TERM_BLOCKED_CENTRAL_PAWN), 1, 1, 0);

    if (pieceOn(board, WHITE, KNIGHT, A7) && pieceOn(board, BLACK, PAWN, B7) && pieceOn(board, BLACK, PAWN, A6))
        mid -= TrappedKnight, t.add(weightIndex(TERM_TRAPPED_KNIGHT), -1, 1, 0);
    if (pieceOn(board, WHITE, KNIGHT, H7) && pieceOn(board, BLACK, PAWN, G7) && pieceOn(board, BLACK, PAWN, H6))
        mid -= TrappedKnight, t.add(weightIndex(TERM_TRAPPED_KNIGHT), -1, 1, 0);
    if (pieceOn(board, BLACK, KNIGHT, A2) && pieceOn(board, WHITE, PAWN, A3) && pieceOn(board, WHITE, PAWN, B2))
        mid += TrappedKnight, t.add(weightIndex(TERM_TRAPPED_KNIGHT), 1, 1, 0);
    if (pieceOn(board, BLACK, KNIGHT, H2) && pieceOn(board, WHITE, PAWN, H3) && pieceOn(board, WHITE, PAWN, G2))
        mid += TrappedKnight, t.add(weightIndex(TERM_TRAPPED_KNIGHT), 1, 1, 0);

    if (pieceOn(board, WHITE, BISHOP, A7) && pieceOn(board, BLACK, PAWN, B6)) mid -= TrappedBishop, t.add(weightIndex(TERM_TRAPPED_BISHOP), -1, 1, 0);
    if (pieceOn(board, WHITE, BISHOP, H7) && pieceOn(board, BLACK, PAWN, G6)) mid -= TrappedBishop, t.add(weightIndex(TERM_TRAPPED_BISHOP), -1, 1, 0);
    if (pieceOn(board, BLACK, BISHOP, A2) && pieceOn(board, WHITE, PAWN, B3)) mid += TrappedBishop, t.add(weightIndex(TERM_TRAPPED_BISHOP), 1, 1, 0);
    if (pieceOn(board, BLACK, BISHOP, H2) && pieceOn(board, WHITE, PAWN, G3)) mid += TrappedBishop, t.add(weightIndex(TERM_TRAPPED_BISHOP), 1, 1, 0);

    const int whiteKing = board.kingSquare[WHITE], blackKing = board.kingSquare[BLACK];
    const Bitboard whiteRooks = board.pieces[WHITE][ROOK], blackRooks = board.pieces[BLACK][ROOK];
    if ((whiteKing <= C1 && (whiteRooks & (1ULL << A1 | 1ULL << B1))) ||
        (whiteKing >= F1 && whiteKing <= H1 && (whiteRooks & (1ULL << G1 | 1ULL << H1))))
        mid -= TrappedRook, t.add(weightIndex(TERM_TRAPPED_ROOK), -1, 1, 0);
    if ((blackKing >= A8 && blackKing <= C8 && (blackRooks & (1ULL << A8 | 1ULL << B8))) ||
        (blackKing >= F8 && (blackRooks & (1ULL << G8 | 1ULL << H8))))
        mid += TrappedRook, t.add(weightIndex(TERM_TRAPPED_ROOK), 1, 1, 0);
    return mid;
}

// Score blurred toward the position's own noise: weight percent of the score is kept.
inline int blend(int score, int weight, uint64_t hashKey) {
    int noise = (int)(hashKey % 200) - 100;
    return (weight * score + (100 - weight) * noise) / 100;
}

}  // namespace

ChessEval::ChessEval() : eloStrength(2700), reducedStrength(false), engineSide(WHITE) {}

// 1. The lazy exit on the material balance has been taken in evaluate (eval.h).
// The pawn terms come from the owner thread's pawn hash when there is one; a
// position without pawns scores no pawn structure and never touches the table.
int ChessEval::fullEvaluation(const ChessBoard &board) {
    ChessEvalContext *const owner = board.owner;
    if (board.pawnHashKey && owner && owner->pawnHashReady) {
        // The entry is needed at step 5: start loading it now.
        ChessPawnHashEntry *const entry = owner->pawnHash.entryFor(board.pawnHashKey);
        __builtin_prefetch(entry);
        NoTrace none;
        return evaluateWith(board, *entry, none);
    }
    return evaluateUnhashed(board);
}

// Without a table the pawn terms are worked out into an entry of this frame:
// kept out of the common path, whose frame then needs no 64-byte alignment.
__attribute__((noinline)) int ChessEval::evaluateUnhashed(const ChessBoard &board) {
    ChessPawnHashEntry local;
    local.key = ~board.pawnHashKey;  // no match: computed when needed
    NoTrace none;
    return evaluateWith(board, local, none);
}

// The tuner's evaluation: no lazy exit, no pawn hash, the weights recorded.
int ChessEval::traceEvaluation(const ChessBoard &board, EvalTrace &trace) {
    trace.clear();
    ChessPawnHashEntry local;
    local.key = ~board.pawnHashKey;
    local.score = 0;
    WeightTrace recorder{trace};
    return evaluateWith(board, local, recorder);
}

void EvalTrace::clear() {
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) mid[i] = end[i] = 0;
    endConstant = 0;
    phase = 0;
    scale = SCALE_NORMAL;
    exact = false;
}

double EvalTrace::linearScore(const double *weights) const {
    double midSum = 0, endSum = endConstant;
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        midSum += weights[i] * mid[i];
        endSum += weights[i] * end[i];
    }
    return (phase * midSum + (24 - phase) * endSum) / 24 * scale / SCALE_NORMAL;
}

template <class Trace>
int ChessEval::evaluateWith(const ChessBoard &board, ChessPawnHashEntry &pawns, Trace &t) {
    const bool whiteToMove = board.side == WHITE;

    // 2. Endgame knowledge.
    int scale = SCALE_NORMAL;
    if (board.phaseTotal < 9) {
        int exact;
        if (endgameKnowledge(board, exact, scale)) {
            t.exact();
            return withinEvalLimit(exact);
        }
    }
    if (Trace::on) {
        t.blend(board.phaseTotal, scale);
        static const EvalTermId values[5] = {TERM_PAWN_VALUE, TERM_KNIGHT_VALUE, TERM_BISHOP_VALUE, TERM_ROOK_VALUE,
                                             TERM_QUEEN_VALUE};
        for (int piece = PAWN; piece <= QUEEN; piece++)
            t.both(weightIndex(values[piece - PAWN]), 1,
                   popCount(board.pieces[WHITE][piece]) - popCount(board.pieces[BLACK][piece]));
        for (int colour = BLACK; colour <= WHITE; colour++) {
            const int sign = colour == WHITE ? 1 : -1;
            if (((board.materialSignature >> (colour * 32 + 8)) & 0xF) >= 2) t.both(weightIndex(TERM_BISHOP_PAIR), sign, 1);
            if (!board.pieces[colour][PAWN]) t.both(weightIndex(TERM_NO_PAWNS_PENALTY), -sign, 1);
        }
        t.both(weightIndex(TERM_TEMPO_BONUS), whiteToMove ? 1 : -1, 1);
        tracePieceSquare<WHITE>(t, TERM_KING_MID, board.kingSquare[WHITE]);
        tracePieceSquare<BLACK>(t, TERM_KING_MID, board.kingSquare[BLACK]);
    }

    // 3. Material, bishop pair, no pawns, tempo. The material (the same in
    // both parts) is added to the middle-game and end-game sums at the end;
    // the terms that differ by phase are summed packed.
    int materialMid[2];
    ScorePair score = 0;
    for (int colour = BLACK; colour <= WHITE; colour++) {
        const int sign = colour == WHITE ? 1 : -1;
        materialMid[colour] = board.material[colour];
        if (((board.materialSignature >> (colour * 32 + 8)) & 0xF) >= 2) {
            materialMid[colour] += BishopPair[PHASE_MID];
            score += sign * BishopPairScore;
        }
        if (!board.pieces[colour][PAWN]) materialMid[colour] -= NoPawnsPenalty;
    }
    // Material, no pawns, tempo and every middle-game-only term.
    int common = board.material[WHITE] - board.material[BLACK];
    if (!board.pieces[WHITE][PAWN]) common -= NoPawnsPenalty;
    if (!board.pieces[BLACK][PAWN]) common += NoPawnsPenalty;
    common += whiteToMove ? TempoBonus : -TempoBonus;

    // 4. Patterns.
    int midOnly = patterns(board, t);

    // 7. Pieces and mobility (weighted per side on the unpacked parts), ahead
    // of steps 5 and 6: they need nothing from the pawn entry, whose load the
    // prefetch above then has this long to bring in.
    // Squares attacked by each side's pawns, for mobility and knight outposts.
    Bitboard pawnAttacked[2];
    pawnAttacked[WHITE] = pawnAttackSet<WHITE>(board.pieces[WHITE][PAWN]);
    pawnAttacked[BLACK] = pawnAttackSet<BLACK>(board.pieces[BLACK][PAWN]);
    const PieceTerms white = pieceTerms<WHITE>(board, pawnAttacked, t), black = pieceTerms<BLACK>(board, pawnAttacked, t);
    score += white.score - black.score;
    const bool personal = personality.loaded;
    // A personality's percent weights scale each side's mobility and king
    // safety; at 100 percent each the plain sums give the same score, cheaper.
    const bool weighsSides = personal && (personality.mobilityOwn != 100 || personality.mobilityOpp != 100 ||
                                          personality.kingSafetyOwn != 100 || personality.kingSafetyOpp != 100);
    int mobilityMid = 0, mobilityEnd = 0;
    if (!weighsSides) {
        score += white.mobility - black.mobility;
    } else {
        int whiteWeight = engineSide == WHITE ? personality.mobilityOwn : personality.mobilityOpp;
        int blackWeight = engineSide == BLACK ? personality.mobilityOwn : personality.mobilityOpp;
        mobilityMid = (whiteWeight * midScore(white.mobility) - blackWeight * midScore(black.mobility)) / 100;
        mobilityEnd = (whiteWeight * endScore(white.mobility) - blackWeight * endScore(black.mobility)) / 100;
    }

    // 5. Pawn structure and king shelters: the entry's, worked out again when
    // it holds another structure. Only an entry outside the table can be asked
    // for a position without pawns, which keeps its shelters alone.
    if (pawns.key != board.pawnHashKey) {
        computePawnEntry(board, pawns, t);
        if (!board.pawnHashKey) pawns.score = 0, pawns.passed[BLACK] = pawns.passed[WHITE] = 0;
    }
    score += pawns.score;

    // 6. Passed pawns.
    score += passedPawns<WHITE>(board, pawns.passed[WHITE], t) - passedPawns<BLACK>(board, pawns.passed[BLACK], t);

    // 8. King safety.
    int whiteSafety = kingSafety<WHITE>(board, black, materialMid[BLACK], pawns, t);
    int blackSafety = kingSafety<BLACK>(board, white, materialMid[WHITE], pawns, t);
    if (weighsSides) {
        whiteSafety = ((engineSide == WHITE ? personality.kingSafetyOwn : personality.kingSafetyOpp) * whiteSafety) / 100;
        blackSafety = ((engineSide == BLACK ? personality.kingSafetyOwn : personality.kingSafetyOpp) * blackSafety) / 100;
    }
    midOnly += whiteSafety - blackSafety;

    // 9. Kings' piece-square values and the blend by game phase (not clamped).
    score += PieceSquareScore[WHITE][KING][board.kingSquare[WHITE]] -
             PieceSquareScore[BLACK][KING][board.kingSquare[BLACK]];
    const int mid = common + midOnly + mobilityMid + midScore(score);
    const int end = common + mobilityEnd + endScore(score);
    const int phase = board.phaseTotal;
    int blended = (phase * mid + (24 - phase) * end) / 24;

    // 10. Scale of hard-to-win endgames.
    if (scale != SCALE_NORMAL) blended = (blended * scale) / SCALE_NORMAL;

    // 11. Strength limit and randomness.
    if (personal) {
        if (personality.randomness != 0) blended = blend(blended, 100 - personality.randomness, board.hashKey);
    } else if (reducedStrength && eloStrength < 2000) {
        blended = blend(blended, (eloStrength * 100) / 2000, board.hashKey);
    }

    // 12. Side to move's point of view.
    return withinEvalLimit(whiteToMove ? blended : -blended);
}
