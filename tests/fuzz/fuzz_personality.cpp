// Personality files as a user may write them, and names that lead to no
// regular file. Whatever the values, the tables in force are the loaded
// (clamped) ones, and the evaluation of positions where terms pile up stays
// within its limit (eight queens with every weight at the top of its range
// reach it); a name that is no regular file is refused at once with its
// reason, and the built-in values return.
#include <cstdlib>

#include "board/bitboard.h"
#include "eval/eval.h"
#include "fuzz_target.h"
#include "scratch_file.h"

namespace fuzz_personality {

const char *const heavyPositions[] = {
    "QQQQQQQQ/Q7/8/8/8/8/8/4K2k w - - 0 1",
    "QQQQk3/QQQQ4/8/8/8/8/8/RRBBNNK1 b - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "4k3/8/P1P1P1P1/P1P1P1P1/P1P1P1P1/P1P1P1P1/8/4K3 w - - 0 1",
    "6k1/5Q2/5Q2/8/8/8/8/R3K3 b - - 0 1",
};

}  // namespace fuzz_personality

FUZZ_TARGET(personality) {
    using namespace fuzz_personality;
    static FuzzScratchFile file("personality.ini");
    static bool tablesBuilt = (initBitboards(), true);
    (void)tablesBuilt;

    ChessEval eval;
    const FuzzScratchFile::Kind kind = file.writeAny(data, size);
    std::string problem;
    const bool loaded = loadPersonality(eval.personality, file.path.c_str(), &problem);
    if (kind != FuzzScratchFile::KIND_REGULAR && kind != FuzzScratchFile::KIND_LINK) {
        FUZZ_CHECK(!loaded && !eval.personality.loaded && problem == "not a regular file");
        for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) FUZZ_CHECK(evalWeights[i] == builtinEvalWeights[i]);
        return 0;
    }
    FUZZ_CHECK(loaded && problem.empty());
    const ChessPersonality &p = eval.personality;
    FUZZ_CHECK(p.loaded);
    const int pawn = p.weight(TERM_PAWN_VALUE), queen = p.weight(TERM_QUEEN_VALUE);
    FUZZ_CHECK(PieceCaptureValue[PAWN] == pawn && PieceCaptureValue[QUEEN] == queen);
    FUZZ_CHECK(startMaterialValue == queen + 8 * pawn +
                                         2 * (p.weight(TERM_KNIGHT_VALUE) + p.weight(TERM_BISHOP_VALUE) +
                                              p.weight(TERM_ROOK_VALUE)));
    for (int i = 0; i < EVAL_WEIGHT_COUNT; i++) {
        const EvalTerm &term = evalTerms[termOfWeight(i)];
        FUZZ_CHECK(p.weights[i] >= term.low && p.weights[i] <= term.high && evalWeights[i] == p.weights[i]);
    }
    FUZZ_CHECK(p.randomness >= 0 && p.randomness <= 100 && p.reduceSpeed >= 0);

    for (const char *fen : heavyPositions) {
        ChessSquareArray squares;
        int side, rights, enPassant, fullmove, halfmove, end;
        FUZZ_CHECK(parseFen(fen, squares, side, rights, enPassant, fullmove, halfmove, end));
        ChessBoard board;
        board.setFromArray(squares, side, rights, enPassant, halfmove);
        board.owner = nullptr;
        for (int engineSide : {WHITE, BLACK}) {
            eval.engineSide = engineSide;
            const int score = eval.evaluate(board, -MATE_VALUE, MATE_VALUE);
            FUZZ_CHECK(std::abs(score) <= EVAL_SCORE_LIMIT);
        }
    }
    return 0;
}
