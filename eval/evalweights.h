// Every weight of the evaluation, declared once: its personality key, the
// number of entries, how those entries are named, its range and whether the
// tuner fits it. The built-in values (eval/builtinweights.inc) and the values
// in force are flat arrays in the order of this table; the evaluation's
// tables (eval/evaltables.h), the personality file and the tuner all read it.
#pragma once

// Which suffix tells the entries of a term apart in their keys.
enum WeightNaming {
    NAMED_ALONE,     // one value: the key is the term's name
    NAMED_BY_RANK,   // relative ranks 1..8: PassedPawnMid4
    NAMED_BY_INDEX,  // 0, 1, 2 ...: KingAttack12, MobilityRookEnd7
    NAMED_BY_SQUARE, // squares from the owner's side, its eighth rank first: KnightMidE4
    NAMED_BY_HALF,   // files a to d of such a board, mirrored onto h to e: KnightOutpostC6
};

// The value a personality file without the key gives: the built-in one for
// the keys that were added with the weight table.
const int FILE_DEFAULT_IS_BUILTIN = -0x7FFFFFFF;

struct EvalTerm {
    const char *name;
    int entries;
    WeightNaming naming;
    int low, high;  // range of every entry, in centipawns (counts for the attack weights)
    int fileDefault;
    bool tuned;     // fitted by the tuner; the others are rules more than scores
};

// The terms, in the order of the flat arrays.
enum EvalTermId {
    TERM_PAWN_VALUE, TERM_KNIGHT_VALUE, TERM_BISHOP_VALUE, TERM_ROOK_VALUE, TERM_QUEEN_VALUE,
    TERM_BISHOP_PAIR,
    TERM_PAWN_DOUBLED_MID, TERM_PAWN_DOUBLED_END,
    TERM_PAWN_ISOLATED_MID, TERM_PAWN_ISOLATED_END,
    TERM_PAWN_BACKWARD_MID, TERM_PAWN_BACKWARD_END,
    TERM_ROOK_OPEN_FILE_MID, TERM_ROOK_OPEN_FILE_END,
    TERM_ROOK_SEMI_OPEN_FILE_MID, TERM_ROOK_SEMI_OPEN_FILE_END,
    TERM_ROOK_7TH_RANK_MID, TERM_ROOK_7TH_RANK_END,
    TERM_NO_PAWNS_PENALTY,
    TERM_TEMPO_BONUS,
    TERM_PASSED_PAWN_MID, TERM_PASSED_PAWN_END,
    TERM_PASSED_PAWN_ENEMY_KING, TERM_PASSED_PAWN_OWN_KING,
    TERM_BLOCKED_CENTRAL_PAWN,
    TERM_TRAPPED_KNIGHT, TERM_TRAPPED_BISHOP, TERM_TRAPPED_ROOK,
    TERM_KING_SHELTER,
    TERM_KING_ATTACK,
    TERM_KING_ATTACK_KNIGHT, TERM_KING_ATTACK_BISHOP, TERM_KING_ATTACK_ROOK, TERM_KING_ATTACK_QUEEN,
    TERM_MOBILITY_KNIGHT_MID, TERM_MOBILITY_KNIGHT_END,
    TERM_MOBILITY_BISHOP_MID, TERM_MOBILITY_BISHOP_END,
    TERM_MOBILITY_ROOK_MID, TERM_MOBILITY_ROOK_END,
    TERM_MOBILITY_QUEEN_MID, TERM_MOBILITY_QUEEN_END,
    TERM_PAWN_MID, TERM_PAWN_END,
    TERM_KNIGHT_MID, TERM_KNIGHT_END,
    TERM_BISHOP_MID, TERM_BISHOP_END,
    TERM_ROOK_MID, TERM_ROOK_END,
    TERM_QUEEN_MID, TERM_QUEEN_END,
    TERM_KING_MID, TERM_KING_END,
    TERM_KNIGHT_OUTPOST,
    TERM_KING_TO_KING,
    TERM_COUNT
};

extern const EvalTerm evalTerms[TERM_COUNT];

// First entry of each term in the flat arrays.
struct EvalTermOffsets {
    int first[TERM_COUNT + 1];
    constexpr EvalTermOffsets(const int (&entries)[TERM_COUNT]) : first() {
        for (int t = 0; t < TERM_COUNT; t++) first[t + 1] = first[t] + entries[t];
    }
};

// Entries of each term, in the order of EvalTermId (the table in
// eval/evalweights.cpp says the same, which a unit test checks).
constexpr int evalTermEntries[TERM_COUNT] = {
    1, 1, 1, 1, 1,  // piece values
    1,              // bishop pair
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1,              // no pawns
    1,              // tempo
    8, 8,           // passed pawns by rank
    1, 1,           // passed pawns' king distances
    1, 1, 1, 1,     // patterns
    8,              // king shelter
    32,             // king attack
    1, 1, 1, 1,     // attack weights
    9, 9, 14, 14, 15, 15, 28, 28,  // mobility by counted squares
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,  // piece-square tables
    32,             // knight outposts, files a to d
    8,              // mating bonus by king distance
};

constexpr EvalTermOffsets evalTermOffsets(evalTermEntries);
constexpr int EVAL_WEIGHT_COUNT = evalTermOffsets.first[TERM_COUNT];

inline constexpr int weightIndex(EvalTermId term, int entry = 0) { return evalTermOffsets.first[term] + entry; }

// The built-in values and the values in force (the latter written only while
// no search runs, by initPersonality).
extern const int builtinEvalWeights[EVAL_WEIGHT_COUNT];
extern int evalWeights[EVAL_WEIGHT_COUNT];

// The term an entry of the flat arrays belongs to.
EvalTermId termOfWeight(int index);
// The personality key of an entry: the term's name with its suffix.
void weightKey(int index, char *key, int size);
