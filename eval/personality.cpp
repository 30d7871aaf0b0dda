// Evaluation parameters: the built-in set, the personality file that changes
// some of them, and the tables derived from the parameters in force.
#include "eval/personality.h"

#include <cstring>

#include "board/bitboard.h"
#include "config/config.h"
#include "eval/endgame.h"
#include "eval/evaltables.h"
#include "log/logfile.h"

// ---------------------------------------------------------------------------
// Parameters in force. (The piece values and the start material live with the
// board, which counts material with them.)

int BishopPair[2];
int NoPawnsPenalty;
int TempoBonus;
int PawnDoubled[2];
int PawnIsolated[2];
int PawnBackward[2];
int RookOpenFile[2];
int RookSemiOpenFile[2];
int Rook7thRank[2];
int PassedPawn[2][8];
int BlockedCentralPawn;
int TrappedKnight;
int TrappedBishop;
int TrappedRook;
int KingShelter[8];
int KingAttack[32];
int KingAttackWeight[8];
int PassedPawnEnemyKing;
int PassedPawnOwnKing;
int PieceSquare[2][2][8][64];
int KnightOutpost[2][64];
int MobilityKnight[2][9];
int MobilityBishop[2][14];
int MobilityRook[2][15];
int MobilityQueen[2][28];
int king_to_king[8];

// Everything from here to MobilityQueenScore is a copy of an int table above and is written by
// packEvalTables alone. A later change to an int table does not reach its packed copy until
// deriveEvalTables runs again.
ScorePair BishopPairScore;
ScorePair PawnDoubledScore;
ScorePair PawnIsolatedScore;
ScorePair PawnBackwardScore;
ScorePair RookOpenFileScore;
ScorePair RookSemiOpenFileScore;
ScorePair Rook7thRankScore;
ScorePair PassedPawnScore[8];
ScorePair PassedPawnHalfScore[8];
ScorePair PieceSquareScore[2][8][64];
ScorePair KnightOutpostScore[2][64];
ScorePair MobilityKnightScore[9];
ScorePair MobilityBishopScore[14];
ScorePair MobilityRookScore[15];
ScorePair MobilityQueenScore[28];

// Symmetric both ways, so one table serves either colour without a flip: 80 in the corners,
// falling to 0 on the four centre squares. No personality key touches it.
const int king_to_border[64] = {
    80, 70, 60, 50, 50, 60, 70, 80,
    70, 60, 40, 30, 30, 40, 60, 70,
    60, 40, 20, 10, 10, 20, 40, 60,
    50, 30, 10,  0,  0, 10, 30, 50,
    50, 30, 10,  0,  0, 10, 30, 50,
    60, 40, 20, 10, 10, 20, 40, 60,
    70, 60, 40, 30, 30, 40, 60, 70,
    80, 70, 60, 50, 50, 60, 70, 80,
};

namespace {

const int builtinPieceSEEValue[8] = {0, 100, 325, 325, 500, 975, 5000, 0};

// The keys that are no evaluation weights, after the weights' first 18 keys in
// file order, with the value taken when a file lacks the key and the range a
// value is kept in. With these ranges and those of the weights every term and
// their sum stay far from the mate scores and every product inside an int:
// the percent weights at most double their terms, and the noise replaces at
// most the whole score.
struct BehaviourKey {
    const char *name;
    int fileDefault;
    // Both ends are allowed values.
    int low, high;
    // Pointer to member, so that one loop over the keys can default, read, clamp and store every
    // parameter.
    int ChessPersonality::*field;
};

const BehaviourKey behaviourKeys[6] = {
    {"KingSafetyOwn", 100, 0, 200, &ChessPersonality::kingSafetyOwn},
    {"KingSafetyOpp", 100, 0, 200, &ChessPersonality::kingSafetyOpp},
    {"MobilityOwn", 100, 0, 200, &ChessPersonality::mobilityOwn},
    {"MobilityOpp", 100, 0, 200, &ChessPersonality::mobilityOpp},
    {"Randomness", 0, 0, 100, &ChessPersonality::randomness},
    {"ReduceSpeed", 0, 0, 0x7FFFFFFF, &ChessPersonality::reduceSpeed},
};

// The keys of the weights read before the behaviour keys: the piece values,
// the bishop pair and the twelve pawn and rook pairs.
const int WEIGHTS_BEFORE_BEHAVIOUR = weightIndex(TERM_ROOK_7TH_RANK_END) + 1;

int clampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

int clampWeight(int index, int value) {
    const EvalTerm &term = evalTerms[termOfWeight(index)];
    return clampInt(value, term.low, term.high);
}

int fileDefault(int index) {
    const EvalTerm &term = evalTerms[termOfWeight(index)];
    return term.fileDefault == FILE_DEFAULT_IS_BUILTIN ? builtinEvalWeights[index] : term.fileDefault;
}

void copyPair(int *target, EvalTermId mid, EvalTermId end) {
    target[PHASE_MID] = evalWeights[weightIndex(mid)];
    target[PHASE_END] = evalWeights[weightIndex(end)];
}

// Black's table of a piece-square term: written from the owner's eighth rank
// down, which for black is the board from rank 1 up, so the entry is the square.
void copyBlackSquares(int *target, EvalTermId term) {
    for (int sq = 0; sq < 64; sq++) target[sq] = evalWeights[weightIndex(term, sq)];
}

void copyEntries(int *target, EvalTermId term) {
    for (int i = 0; i < evalTerms[term].entries; i++) target[i] = evalWeights[weightIndex(term, i)];
}

ScorePair packed(const int *pair) { return makeScore(pair[PHASE_MID], pair[PHASE_END]); }

// mid and end may be the same array, which gives a bonus that does not change with the phase.
void packTable(ScorePair *packedTable, const int *mid, const int *end, int count) {
    for (int i = 0; i < count; i++) packedTable[i] = makeScore(mid[i], end[i]);
}

// The packed twins of the pair tables, from the values in force.
void packEvalTables() {
    BishopPairScore = packed(BishopPair);
    PawnDoubledScore = packed(PawnDoubled);
    PawnIsolatedScore = packed(PawnIsolated);
    PawnBackwardScore = packed(PawnBackward);
    RookOpenFileScore = packed(RookOpenFile);
    RookSemiOpenFileScore = packed(RookSemiOpenFile);
    Rook7thRankScore = packed(Rook7thRank);
    for (int rank = 0; rank < 8; rank++) {
        PassedPawnScore[rank] = makeScore(PassedPawn[PHASE_MID][rank], PassedPawn[PHASE_END][rank]);
        // Each part is halved before packing, because shifting the packed word would carry bits
        // from one part into the other. Built-in rank index 4 holds 21 and 43, which become 10 and
        // 21.
        PassedPawnHalfScore[rank] = makeScore(PassedPawn[PHASE_MID][rank] >> 1, PassedPawn[PHASE_END][rank] >> 1);
    }
    for (int colour = 0; colour < 2; colour++) {
        for (int piece = 0; piece < 8; piece++)
            packTable(PieceSquareScore[colour][piece], PieceSquare[PHASE_MID][colour][piece],
                      PieceSquare[PHASE_END][colour][piece], 64);
        // Outposts have no phase dimension, so the one table is passed for both parts.
        packTable(KnightOutpostScore[colour], KnightOutpost[colour], KnightOutpost[colour], 64);
    }
    // The counts must equal the array sizes: one entry for each possible number of squares,
    // including zero.
    packTable(MobilityKnightScore, MobilityKnight[PHASE_MID], MobilityKnight[PHASE_END], 9);
    packTable(MobilityBishopScore, MobilityBishop[PHASE_MID], MobilityBishop[PHASE_END], 14);
    packTable(MobilityRookScore, MobilityRook[PHASE_MID], MobilityRook[PHASE_END], 15);
    packTable(MobilityQueenScore, MobilityQueen[PHASE_MID], MobilityQueen[PHASE_END], 28);
}

}  // namespace

// A fresh personality holds what a file without any key gives.
ChessPersonality::ChessPersonality() : loaded(false) {
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) weights[i] = fileDefault(i);
    for (const BehaviourKey &key : behaviourKeys) this->*key.field = key.fileDefault;
}

void deriveEvalTables() {
    static const EvalTermId pieceValues[5] = {TERM_PAWN_VALUE, TERM_KNIGHT_VALUE, TERM_BISHOP_VALUE, TERM_ROOK_VALUE,
                                              TERM_QUEEN_VALUE};
    for (int piece = PAWN; piece <= QUEEN; piece++) PieceCaptureValue[piece] = evalWeights[weightIndex(pieceValues[piece - PAWN])];
    memcpy(PieceCaptureSEEValue, builtinPieceSEEValue, sizeof(PieceCaptureSEEValue));

    BishopPair[PHASE_MID] = BishopPair[PHASE_END] = evalWeights[weightIndex(TERM_BISHOP_PAIR)];
    copyPair(PawnDoubled, TERM_PAWN_DOUBLED_MID, TERM_PAWN_DOUBLED_END);
    copyPair(PawnIsolated, TERM_PAWN_ISOLATED_MID, TERM_PAWN_ISOLATED_END);
    copyPair(PawnBackward, TERM_PAWN_BACKWARD_MID, TERM_PAWN_BACKWARD_END);
    copyPair(RookOpenFile, TERM_ROOK_OPEN_FILE_MID, TERM_ROOK_OPEN_FILE_END);
    copyPair(RookSemiOpenFile, TERM_ROOK_SEMI_OPEN_FILE_MID, TERM_ROOK_SEMI_OPEN_FILE_END);
    copyPair(Rook7thRank, TERM_ROOK_7TH_RANK_MID, TERM_ROOK_7TH_RANK_END);
    NoPawnsPenalty = evalWeights[weightIndex(TERM_NO_PAWNS_PENALTY)];
    TempoBonus = evalWeights[weightIndex(TERM_TEMPO_BONUS)];
    copyEntries(PassedPawn[PHASE_MID], TERM_PASSED_PAWN_MID);
    copyEntries(PassedPawn[PHASE_END], TERM_PASSED_PAWN_END);
    PassedPawnEnemyKing = evalWeights[weightIndex(TERM_PASSED_PAWN_ENEMY_KING)];
    PassedPawnOwnKing = evalWeights[weightIndex(TERM_PASSED_PAWN_OWN_KING)];
    BlockedCentralPawn = evalWeights[weightIndex(TERM_BLOCKED_CENTRAL_PAWN)];
    TrappedKnight = evalWeights[weightIndex(TERM_TRAPPED_KNIGHT)];
    TrappedBishop = evalWeights[weightIndex(TERM_TRAPPED_BISHOP)];
    TrappedRook = evalWeights[weightIndex(TERM_TRAPPED_ROOK)];
    copyEntries(KingShelter, TERM_KING_SHELTER);
    copyEntries(KingAttack, TERM_KING_ATTACK);
    KingAttackWeight[KNIGHT] = evalWeights[weightIndex(TERM_KING_ATTACK_KNIGHT)];
    KingAttackWeight[BISHOP] = evalWeights[weightIndex(TERM_KING_ATTACK_BISHOP)];
    KingAttackWeight[ROOK] = evalWeights[weightIndex(TERM_KING_ATTACK_ROOK)];
    KingAttackWeight[QUEEN] = evalWeights[weightIndex(TERM_KING_ATTACK_QUEEN)];
    copyEntries(MobilityKnight[PHASE_MID], TERM_MOBILITY_KNIGHT_MID);
    copyEntries(MobilityKnight[PHASE_END], TERM_MOBILITY_KNIGHT_END);
    copyEntries(MobilityBishop[PHASE_MID], TERM_MOBILITY_BISHOP_MID);
    copyEntries(MobilityBishop[PHASE_END], TERM_MOBILITY_BISHOP_END);
    copyEntries(MobilityRook[PHASE_MID], TERM_MOBILITY_ROOK_MID);
    copyEntries(MobilityRook[PHASE_END], TERM_MOBILITY_ROOK_END);
    copyEntries(MobilityQueen[PHASE_MID], TERM_MOBILITY_QUEEN_MID);
    copyEntries(MobilityQueen[PHASE_END], TERM_MOBILITY_QUEEN_END);
    copyEntries(king_to_king, TERM_KING_TO_KING);

    memset(PieceSquare, 0, sizeof(PieceSquare));
    static const EvalTermId squareTerms[6][2] = {
        {TERM_PAWN_MID, TERM_PAWN_END},   {TERM_KNIGHT_MID, TERM_KNIGHT_END}, {TERM_BISHOP_MID, TERM_BISHOP_END},
        {TERM_ROOK_MID, TERM_ROOK_END},   {TERM_QUEEN_MID, TERM_QUEEN_END},   {TERM_KING_MID, TERM_KING_END},
    };
    for (int piece = PAWN; piece <= KING; piece++)
        for (int phase = 0; phase < 2; phase++) copyBlackSquares(PieceSquare[phase][BLACK][piece], squareTerms[piece - PAWN][phase]);
    // White's tables are the vertical mirror of black's.
    for (int phase = 0; phase < 2; phase++)
        for (int piece = 0; piece < 8; piece++)
            for (int sq = 0; sq < 64; sq++)
                PieceSquare[phase][WHITE][piece][sq] = PieceSquare[phase][BLACK][piece][flipSquare[sq]];

    // Outposts: files a to d as written, files h to e their mirror.
    for (int row = 0; row < 8; row++)
        for (int file = 0; file < 8; file++) {
            const int half = file < 4 ? file : 7 - file;
            KnightOutpost[BLACK][makeSquare(file, row)] = evalWeights[weightIndex(TERM_KNIGHT_OUTPOST, row * 4 + half)];
        }
    for (int sq = 0; sq < 64; sq++) KnightOutpost[WHITE][sq] = KnightOutpost[BLACK][flipSquare[sq]];

    startMaterialValue = PieceCaptureValue[QUEEN] + 8 * PieceCaptureValue[PAWN] +
                         2 * (PieceCaptureValue[KNIGHT] + PieceCaptureValue[BISHOP] + PieceCaptureValue[ROOK]);
    packEvalTables();
}

void setEvalWeights(const int *weights) {
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) evalWeights[i] = clampWeight(i, weights[i]);
    deriveEvalTables();
}

void initPersonality(ChessPersonality &personality, bool apply) {
    if (!apply) {
        setEvalWeights(builtinEvalWeights);
        return;
    }
    // Values set without a file are kept in their ranges too (the load has logged its own).
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) personality.weights[i] = clampWeight(i, personality.weights[i]);
    for (const BehaviourKey &key : behaviourKeys)
        personality.*key.field = clampInt(personality.*key.field, key.low, key.high);
    gLogFile.write(LOG_INFO, "init personality");
    setEvalWeights(personality.weights);
}

namespace {

// Reads one key into its place, kept in its range; a value outside it is logged.
void readKey(const ChessConfigFile &file, const char *name, int defaultValue, int low, int high, int &target) {
    const int value = file.getInt(name, defaultValue);
    target = clampInt(value, low, high);
    if (target != value)
        gLogFile.write(LOG_WARNING, "personality %s=%d outside %d..%d, clamped to %d", name, value, low, high, target);
}

void readWeight(const ChessConfigFile &file, int index, ChessPersonality &personality) {
    char key[64];
    weightKey(index, key, sizeof key);
    const EvalTerm &term = evalTerms[termOfWeight(index)];
    readKey(file, key, fileDefault(index), term.low, term.high, personality.weights[index]);
}

}  // namespace

bool loadPersonality(ChessPersonality &personality, const char *fileName, std::string *problem) {
    ChessConfigFile file;
    if (problem) problem->clear();
    if (!fileName || !*fileName || !file.loadConfig(fileName)) {
        if (!file.problem().empty()) {
            gLogFile.write(LOG_ERROR, "personality file %s not read: %s", fileName, file.problem().c_str());
            if (problem) *problem = file.problem();
        }
        initPersonality(personality, false);
        personality.loaded = false;
        return false;
    }
    gLogFile.write(LOG_INFO, "load personality %s", fileName);
    // The keys in file order: the first weights, the behaviour keys, the other weights.
    for (int i = 0; i < WEIGHTS_BEFORE_BEHAVIOUR; i++) readWeight(file, i, personality);
    for (const BehaviourKey &key : behaviourKeys)
        readKey(file, key.name, key.fileDefault, key.low, key.high, personality.*key.field);
    for (int i = WEIGHTS_BEFORE_BEHAVIOUR; i < EVAL_WEIGHT_COUNT; i++) readWeight(file, i, personality);
    initPersonality(personality, true);
    personality.loaded = true;
    return true;
}
