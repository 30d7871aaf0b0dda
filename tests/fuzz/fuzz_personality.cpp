// Personality files as a user may write them, and names that lead to no
// regular file. Whatever the values, the tables in force are the loaded
// (clamped) ones, and the evaluation of positions where terms pile up stays
// inside its limit before the limit is applied; a name that is no regular
// file is refused at once with its reason, and the built-in values return.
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
        FUZZ_CHECK(PieceCaptureValue[QUEEN] == 975 && startMaterialValue == 4075);
        return 0;
    }
    FUZZ_CHECK(loaded && problem.empty());
    const ChessPersonality &p = eval.personality;
    FUZZ_CHECK(p.loaded);
    FUZZ_CHECK(PieceCaptureValue[PAWN] == p.pawnValue && PieceCaptureValue[QUEEN] == p.queenValue);
    FUZZ_CHECK(startMaterialValue == p.queenValue + 8 * p.pawnValue + 2 * (p.knightValue + p.bishopValue + p.rookValue));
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
            FUZZ_CHECK(std::abs(score) < EVAL_SCORE_LIMIT);
        }
    }
    return 0;
}
