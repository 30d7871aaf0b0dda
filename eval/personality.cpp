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
int PieceSquare[2][2][8][64];
int KnightOutpost[2][64];
int MobilityKnight[2][9];
int MobilityBishop[2][14];
int MobilityRook[2][15];
int MobilityQueen[2][28];
int king_to_king[8];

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

// ---------------------------------------------------------------------------
// Built-in values.

const int builtinPieceValue[8] = {0, 100, 325, 325, 500, 975, 0, 0};
const int builtinPieceSEEValue[8] = {0, 100, 325, 325, 500, 975, 5000, 0};
const int builtinKingToKing[8] = {0, 0, 25, 20, 15, 10, 5, 0};

const int builtinBishopPair[2] = {50, 50};
const int builtinNoPawnsPenalty = 50;
const int builtinTempoBonus = 5;
const int builtinPawnDoubled[2] = {10, 20};
const int builtinPawnIsolated[2] = {10, 15};
const int builtinPawnBackward[2] = {15, 15};
const int builtinRookOpenFile[2] = {30, 10};
const int builtinRookSemiOpenFile[2] = {20, 10};
const int builtinRook7thRank[2] = {10, 30};
const int builtinPassedPawn[2][8] = {
    {0, 0, 0, 10, 21, 45, 95, 0},
    {0, 10, 10, 21, 43, 90, 191, 0},
};
const int builtinBlockedCentralPawn = 20;
const int builtinTrappedKnight = 100;
const int builtinTrappedBishop = 100;
const int builtinTrappedRook = 50;
const int builtinKingShelter[8] = {50, 0, 10, 20, 30, 30, 30, 50};
const int builtinKingAttack[32] = {
    0,   2,   4,   8,   11,  16,  23,  31,  41,  54,  69,  89,  113, 142, 176, 216,
    262, 314, 371, 431, 494, 556, 616, 673, 725, 771, 811, 845, 874, 898, 918, 933,
};

// Mobility weights W: entry k of a table is (W * k) / 8. Knight, bishop, rook, queen.
const int builtinMobilityWeight[2][4] = {{48, 48, 32, 16}, {40, 40, 40, 24}};

// Black's piece-square tables. Written from black's point of view (first row =
// black's eighth rank = squares a1..h1), so the array index is the square.
const int builtinPawnMid[64] = {
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0, 10, 10,  0,  0,  0,
    -4, -2, -2, 20, 20, -2, -2, -4,
    -2, -1, -1, 10, 10, -1, -1, -2,
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
};
const int builtinKnightMid[64] = {
    -40, -24, -20, -20, -20, -20, -24, -40,
    -24,  -8,   0,   0,   0,   0,  -8, -24,
    -20,   2,   2,   2,   2,   2,   2, -20,
    -20,   2,   4,   4,   4,   4,   2, -20,
    -20,   2,   8,   8,   8,   8,   2, -20,
    -20,   2,   8,   8,   8,   8,   2, -20,
    -24,  -8,   4,   4,   4,   4,  -8, -24,
    -40, -24, -20, -20, -20, -20, -24, -40,
};
const int builtinBishopMid[64] = {
    -40, -8, -8, -8, -8, -8, -8, -40,
     -8,  0,  0,  0,  0,  0,  0,  -8,
     -8,  2,  2,  2,  2,  2,  2,  -8,
     -8,  2,  4,  4,  4,  4,  2,  -8,
     -8,  2,  6,  8,  8,  6,  2,  -8,
     -8,  2,  6,  8,  8,  6,  2,  -8,
     -8,  8,  4,  4,  4,  4,  8,  -8,
    -40, -8, -8, -8, -8, -8, -8, -40,
};
const int builtinRookMidRow[8] = {-4, -2, -1, 0, 0, -1, -2, -4};
const int builtinKingMid[64] = {
    -32, -32, -32, -32, -32, -32, -32, -32,
    -32, -32, -32, -32, -32, -32, -32, -32,
    -32, -32, -32, -32, -32, -32, -32, -32,
    -32, -32, -32, -32, -32, -32, -32, -32,
    -32, -32, -32, -32, -32, -32, -32, -32,
    -32, -32, -32, -32, -32, -32, -32, -32,
    -16, -16, -16, -16, -16, -16, -16, -16,
     -8,  32,  32,  -8,   0,  -8,  32,  -8,
};
const int builtinMinorEnd[64] = {
    -40, -16, -8, -8, -8, -8, -16, -40,
    -16,   0,  2,  2,  2,  2,   0, -16,
     -8,   2,  2,  4,  4,  2,   2,  -8,
     -8,   2,  4,  8,  8,  4,   2,  -8,
     -8,   2,  4,  8,  8,  4,   2,  -8,
     -8,   2,  2,  4,  4,  2,   2,  -8,
    -16,   0,  2,  2,  2,  2,   0, -16,
    -40, -16, -8, -8, -8, -8, -16, -40,
};
const int builtinQueenEnd[64] = {
    -32, -16, -2, -2, -2, -2, -16, -32,
    -16,   0,  8,  8,  8,  8,   0, -16,
     -2,   8, 10, 12, 12, 10,   8,  -2,
     -2,   8, 12, 16, 16, 12,   8,  -2,
     -2,   8, 12, 16, 16, 12,   8,  -2,
     -2,   8, 10, 12, 12, 10,   8,  -2,
    -16,   0,  8,  8,  8,  8,   0, -16,
    -32, -16, -2, -2, -2, -2, -16, -32,
};
const int builtinKingEnd[64] = {
    -50, -30, -30, -30, -30, -30, -30, -50,
    -30,   0,   0,   0,   0,   0,   0, -30,
    -30,   0,  16,  16,  16,  16,   0, -30,
    -30,   0,  16,  32,  32,  16,   0, -30,
    -30,   0,  16,  32,  32,  16,   0, -30,
    -30,   0,  16,  16,  16,  16,   0, -30,
    -30,   0,   0,   0,   0,   0,   0, -30,
    -50, -30, -30, -30, -30, -30, -30, -50,
};
const int builtinKnightOutpost[64] = {
    0, 0,  0,  0,  0,  0, 0, 0,
    0, 0,  0,  0,  0,  0, 0, 0,
    0, 0, 16, 32, 32, 16, 0, 0,
    0, 8, 16, 32, 32, 16, 8, 0,
    0, 8, 16, 16, 16, 16, 8, 0,
    0, 0,  0,  0,  0,  0, 0, 0,
    0, 0,  0,  0,  0,  0, 0, 0,
    0, 0,  0,  0,  0,  0, 0, 0,
};

int mobilityWeight[2][4];

// ---------------------------------------------------------------------------
// Personality keys in file order, with the value taken when a file lacks the
// key and the range a value is kept in. The ranges keep every evaluation term
// and their sum far from the mate scores and every product inside an int: at
// the upper ends (about twice the built-in values) a side with the start
// material counts at most 7800, the weights at most double their terms, and
// the noise replaces at most the whole score.

struct PersonalityKey {
    const char *name;
    int fileDefault;
    int low, high;
    int ChessPersonality::*field;
};

const PersonalityKey personalityKeys[24] = {
    {"PawnValue", 100, 0, 200, &ChessPersonality::pawnValue},
    {"KnightValue", 325, 0, 650, &ChessPersonality::knightValue},
    {"BishopValue", 325, 0, 650, &ChessPersonality::bishopValue},
    {"RookValue", 500, 0, 1000, &ChessPersonality::rookValue},
    {"QueenValue", 975, 0, 1600, &ChessPersonality::queenValue},
    {"BishopPair", 50, -100, 100, &ChessPersonality::bishopPair},
    {"PawnDoubledMid", 10, -100, 100, &ChessPersonality::pawnDoubledMid},
    {"PawnDoubledEnd", 10, -100, 100, &ChessPersonality::pawnDoubledEnd},
    {"PawnIsolatedMid", 20, -100, 100, &ChessPersonality::pawnIsolatedMid},
    {"PawnIsolatedEnd", 20, -100, 100, &ChessPersonality::pawnIsolatedEnd},
    {"PawnBackwardMid", 10, -100, 100, &ChessPersonality::pawnBackwardMid},
    {"PawnBackwardEnd", 10, -100, 100, &ChessPersonality::pawnBackwardEnd},
    {"RookOpenFileMid", 20, -100, 100, &ChessPersonality::rookOpenFileMid},
    {"RookOpenFileEnd", 20, -100, 100, &ChessPersonality::rookOpenFileEnd},
    {"RookSemiOpenFileMid", 10, -100, 100, &ChessPersonality::rookSemiOpenFileMid},
    {"RookSemiOpenFileEnd", 10, -100, 100, &ChessPersonality::rookSemiOpenFileEnd},
    {"Rook7thRankMid", 20, -100, 100, &ChessPersonality::rook7thRankMid},
    {"Rook7thRankEnd", 20, -100, 100, &ChessPersonality::rook7thRankEnd},
    {"KingSafetyOwn", 100, 0, 200, &ChessPersonality::kingSafetyOwn},
    {"KingSafetyOpp", 100, 0, 200, &ChessPersonality::kingSafetyOpp},
    {"MobilityOwn", 100, 0, 200, &ChessPersonality::mobilityOwn},
    {"MobilityOpp", 100, 0, 200, &ChessPersonality::mobilityOpp},
    {"Randomness", 0, 0, 100, &ChessPersonality::randomness},
    // Nodes per second; 0 is no limit.
    {"ReduceSpeed", 0, 0, 0x7FFFFFFF, &ChessPersonality::reduceSpeed},
};

int clampToKey(const PersonalityKey &key, int value) {
    return value < key.low ? key.low : value > key.high ? key.high : value;
}

void setPair(int *target, const int *source) {
    target[PHASE_MID] = source[PHASE_MID];
    target[PHASE_END] = source[PHASE_END];
}

void restoreBuiltins() {
    memcpy(PieceCaptureValue, builtinPieceValue, sizeof(PieceCaptureValue));
    memcpy(PieceCaptureSEEValue, builtinPieceSEEValue, sizeof(PieceCaptureSEEValue));
    memcpy(king_to_king, builtinKingToKing, sizeof(king_to_king));

    setPair(BishopPair, builtinBishopPair);
    NoPawnsPenalty = builtinNoPawnsPenalty;
    TempoBonus = builtinTempoBonus;
    setPair(PawnDoubled, builtinPawnDoubled);
    setPair(PawnIsolated, builtinPawnIsolated);
    setPair(PawnBackward, builtinPawnBackward);
    setPair(RookOpenFile, builtinRookOpenFile);
    setPair(RookSemiOpenFile, builtinRookSemiOpenFile);
    setPair(Rook7thRank, builtinRook7thRank);
    memcpy(PassedPawn, builtinPassedPawn, sizeof(PassedPawn));
    BlockedCentralPawn = builtinBlockedCentralPawn;
    TrappedKnight = builtinTrappedKnight;
    TrappedBishop = builtinTrappedBishop;
    TrappedRook = builtinTrappedRook;
    memcpy(KingShelter, builtinKingShelter, sizeof(KingShelter));
    memcpy(KingAttack, builtinKingAttack, sizeof(KingAttack));
    memcpy(mobilityWeight, builtinMobilityWeight, sizeof(mobilityWeight));

    // Black's tables; deriveEvalTables mirrors them for white.
    memset(PieceSquare, 0, sizeof(PieceSquare));
    memset(KnightOutpost, 0, sizeof(KnightOutpost));
    for (int sq = 0; sq < 64; sq++) {
        int(*mid)[64] = PieceSquare[PHASE_MID][BLACK];
        int(*end)[64] = PieceSquare[PHASE_END][BLACK];
        mid[PAWN][sq] = builtinPawnMid[sq];
        mid[KNIGHT][sq] = builtinKnightMid[sq];
        mid[BISHOP][sq] = builtinBishopMid[sq];
        mid[ROOK][sq] = builtinRookMidRow[fileOf(sq)];
        mid[KING][sq] = builtinKingMid[sq];
        end[KNIGHT][sq] = builtinMinorEnd[sq];
        end[BISHOP][sq] = builtinMinorEnd[sq];
        end[QUEEN][sq] = builtinQueenEnd[sq];
        end[KING][sq] = builtinKingEnd[sq];
        KnightOutpost[BLACK][sq] = builtinKnightOutpost[sq];
    }
}

void fillMobility(int *table, int count, int weight) {
    for (int k = 0; k < count; k++) table[k] = (weight * k) / 8;
}

ScorePair packed(const int *pair) { return makeScore(pair[PHASE_MID], pair[PHASE_END]); }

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
        PassedPawnHalfScore[rank] = makeScore(PassedPawn[PHASE_MID][rank] >> 1, PassedPawn[PHASE_END][rank] >> 1);
    }
    for (int colour = 0; colour < 2; colour++) {
        for (int piece = 0; piece < 8; piece++)
            packTable(PieceSquareScore[colour][piece], PieceSquare[PHASE_MID][colour][piece],
                      PieceSquare[PHASE_END][colour][piece], 64);
        packTable(KnightOutpostScore[colour], KnightOutpost[colour], KnightOutpost[colour], 64);
    }
    packTable(MobilityKnightScore, MobilityKnight[PHASE_MID], MobilityKnight[PHASE_END], 9);
    packTable(MobilityBishopScore, MobilityBishop[PHASE_MID], MobilityBishop[PHASE_END], 14);
    packTable(MobilityRookScore, MobilityRook[PHASE_MID], MobilityRook[PHASE_END], 15);
    packTable(MobilityQueenScore, MobilityQueen[PHASE_MID], MobilityQueen[PHASE_END], 28);
}

}  // namespace

// A fresh personality holds what a file without any key gives.
ChessPersonality::ChessPersonality() : loaded(false) {
    for (const PersonalityKey &key : personalityKeys) this->*key.field = key.fileDefault;
}

void deriveEvalTables() {
    for (int phase = 0; phase < 2; phase++)
        for (int piece = 0; piece < 8; piece++)
            for (int sq = 0; sq < 64; sq++)
                PieceSquare[phase][WHITE][piece][sq] = PieceSquare[phase][BLACK][piece][flipSquare[sq]];

    for (int rank = 0; rank < 8; rank++)
        for (int file = 0; file < 4; file++)
            KnightOutpost[BLACK][makeSquare(7 - file, rank)] = KnightOutpost[BLACK][makeSquare(file, rank)];
    for (int sq = 0; sq < 64; sq++) KnightOutpost[WHITE][sq] = KnightOutpost[BLACK][flipSquare[sq]];

    startMaterialValue = PieceCaptureValue[QUEEN] + 8 * PieceCaptureValue[PAWN] +
                         2 * (PieceCaptureValue[KNIGHT] + PieceCaptureValue[BISHOP] + PieceCaptureValue[ROOK]);

    for (int phase = 0; phase < 2; phase++) {
        fillMobility(MobilityKnight[phase], 9, mobilityWeight[phase][0]);
        fillMobility(MobilityBishop[phase], 14, mobilityWeight[phase][1]);
        fillMobility(MobilityRook[phase], 15, mobilityWeight[phase][2]);
        fillMobility(MobilityQueen[phase], 28, mobilityWeight[phase][3]);
    }
    packEvalTables();
}

void initPersonality(ChessPersonality &personality, bool apply) {
    restoreBuiltins();
    if (apply) {
        // Values set without a file are kept in their ranges too (the load has logged its own).
        for (const PersonalityKey &key : personalityKeys)
            personality.*key.field = clampToKey(key, personality.*key.field);
        gLogFile.write(LOG_INFO, "init personality");
        PieceCaptureValue[PAWN] = personality.pawnValue;
        PieceCaptureValue[KNIGHT] = personality.knightValue;
        PieceCaptureValue[BISHOP] = personality.bishopValue;
        PieceCaptureValue[ROOK] = personality.rookValue;
        PieceCaptureValue[QUEEN] = personality.queenValue;
        BishopPair[PHASE_MID] = BishopPair[PHASE_END] = personality.bishopPair;
        PawnDoubled[PHASE_MID] = personality.pawnDoubledMid;
        PawnDoubled[PHASE_END] = personality.pawnDoubledEnd;
        PawnIsolated[PHASE_MID] = personality.pawnIsolatedMid;
        PawnIsolated[PHASE_END] = personality.pawnIsolatedEnd;
        PawnBackward[PHASE_MID] = personality.pawnBackwardMid;
        PawnBackward[PHASE_END] = personality.pawnBackwardEnd;
        RookOpenFile[PHASE_MID] = personality.rookOpenFileMid;
        RookOpenFile[PHASE_END] = personality.rookOpenFileEnd;
        RookSemiOpenFile[PHASE_MID] = personality.rookSemiOpenFileMid;
        RookSemiOpenFile[PHASE_END] = personality.rookSemiOpenFileEnd;
        Rook7thRank[PHASE_MID] = personality.rook7thRankMid;
        Rook7thRank[PHASE_END] = personality.rook7thRankEnd;
    }
    deriveEvalTables();
}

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
    for (const PersonalityKey &key : personalityKeys) {
        const int value = file.getInt(key.name, key.fileDefault);
        personality.*key.field = clampToKey(key, value);
        if (personality.*key.field != value)
            gLogFile.write(LOG_WARNING, "personality %s=%d outside %d..%d, clamped to %d", key.name, value, key.low,
                           key.high, personality.*key.field);
    }
    initPersonality(personality, true);
    personality.loaded = true;
    return true;
}
