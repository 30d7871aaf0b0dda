// Static exchange evaluation: least valuable attackers, stopping, x-rays
// behind the mover and behind recapturing pieces, en passant and kings.
#include "eval/see.h"
#include "eval_fixture.h"

namespace {

class SeeTest : public ::testing::Test {
protected:
    void SetUp() override { initEvalTables(); }
};

struct SeeCase {
    const char *fen;
    int from, to, piece, captured;
    uint32_t flags;
    int expected;
    const char *what;
};

const SeeCase seeCases[] = {
    {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", E4, D5, PAWN, KNIGHT, 0, 325, "pawn takes an undefended knight"},
    {"4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", D2, D5, QUEEN, PAWN, 0, 100 - 975, "queen takes a pawn defended by a pawn"},
    // Rxd7 Qxd7 Rxd7: the queen's recapture would lose it, so black stops: +500.
    {"3q3k/3r4/8/8/8/8/3R4/3R3K w - - 0 1", D2, D7, ROOK, ROOK, 0, 500, "second rook behind the first answers the queen"},
    {"3q3k/3r4/8/8/8/8/3R4/7K w - - 0 1", D2, D7, ROOK, ROOK, 0, 0, "without the second rook: rook for rook"},
    {"4k3/8/8/8/4p3/8/8/4K1N1 w - - 0 1", G1, F3, KNIGHT, EMPTY, 0, -325, "quiet move onto a square a pawn attacks"},
    {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", G1, F3, KNIGHT, EMPTY, 0, 0, "quiet move onto a safe square"},
    {"3rk3/8/8/8/8/8/3p4/4K3 w - - 0 1", E1, D2, KING, PAWN, 0, 100 - 5000, "king takes a pawn defended by a rook"},
    {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", E1, D2, KING, PAWN, 0, 100, "king takes an undefended pawn"},
    // Qxd7 Rxd7 Rxd7: rook + rook for the queen, +25, because the rook behind the queen joins.
    {"3r3k/3r4/8/8/8/8/3Q4/3R3K w - - 0 1", D2, D7, QUEEN, ROOK, 0, 25, "rook x-ray behind the moving queen"},
    {"3r3k/3r4/8/8/8/8/3Q4/7K w - - 0 1", D2, D7, QUEEN, ROOK, 0, 500 - 975, "queen alone against rook and rook"},
    // exd5 Bxd5 Bxd5: the bishop behind the pawn wins the second exchange: +100.
    {"4k3/1b6/8/3p4/4P3/5B2/8/4K3 w - - 0 1", E4, D5, PAWN, PAWN, 0, 100, "bishop x-ray behind the capturing pawn"},
    {"4k3/1b6/8/3p4/4P3/8/8/4K3 w - - 0 1", E4, D5, PAWN, PAWN, 0, 0, "pawn for pawn without the bishop"},
    // exd5 cxd5 Nxd5 Bxd5: taking c6 out of the way lets the bishop on b7 join, so the
    // knight's capture loses it and the exchange is even.
    {"4k3/1b6/2p5/3p4/4PN2/8/8/4K3 w - - 0 1", E4, D5, PAWN, PAWN, 0, 0, "defender x-ray revealed by a recapture"},
    {"4k3/8/2p5/3p4/4PN2/8/8/4K3 w - - 0 1", E4, D5, PAWN, PAWN, 0, 100, "same without the bishop"},
    // En passant: the captured pawn leaves the file, so the rook on d2 now guards d6.
    {"4k3/8/8/3pP3/8/8/3r4/4K3 w - d6 0 1", E5, D6, PAWN, PAWN, MOVE_EN_PASSANT, 0, "en passant with a rook behind the captured pawn"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", E5, D6, PAWN, PAWN, MOVE_EN_PASSANT, 100, "en passant, nothing behind"},
    {"4k3/3R4/8/8/3Pp3/8/8/4K3 b - d3 0 1", E4, D3, PAWN, PAWN, MOVE_EN_PASSANT, 0, "black en passant with a white rook behind"},
    // Black to move: mirror of the queen case.
    {"4k3/3q4/8/8/3P4/2P5/8/4K3 b - - 0 1", D7, D4, QUEEN, PAWN, 0, 100 - 975, "black queen takes a pawn defended by a pawn"},
    // Nxe5 fxe5 Rxe5 Qxe5: the pawn recaptures first (taking with the queen first would
    // let the rook win it, +100 for white).
    {"7k/4q3/5p2/4p3/8/5N2/8/4R1K1 w - - 0 1", F3, E5, KNIGHT, PAWN, 0, 100 - 325, "least valuable defender first"},
    // A pawn push to a square guarded by a rook behind the pawn stays safe: the pusher's
    // own rook joins through the vacated square.
    {"4k3/8/4r3/8/8/8/4P3/4RK2 w - - 0 1", E2, E3, PAWN, EMPTY, 0, 0, "rook behind a pushed pawn defends it"},
    {"4k3/8/4r3/8/8/8/4P3/5K2 w - - 0 1", E2, E3, PAWN, EMPTY, 0, -100, "pushed pawn without support"},
};

TEST_F(SeeTest, ExchangeTable) {
    for (const SeeCase &c : seeCases) {
        ChessBoard board = boardFromFen(c.fen);
        ASSERT_EQ(c.piece, (int)board.mailbox[c.from]) << c.what;
        ChessMove move = makeMoveWord(c.from, c.to, c.piece, c.captured, EMPTY, c.flags);
        EXPECT_EQ(c.expected, staticExchange(board, move)) << c.what << " : " << c.fen;
    }
}

TEST_F(SeeTest, PersonalityPieceValuesDoNotChangeTheExchange) {
    ChessPersonality p;
    p.weight(TERM_QUEEN_VALUE) = 2000;
    p.weight(TERM_PAWN_VALUE) = 10;
    initPersonality(p, true);
    ChessBoard board = boardFromFen("4k3/8/2p5/3p4/8/8/3Q4/4K3 w - - 0 1");
    EXPECT_EQ(-875, staticExchange(board, makeMoveWord(D2, D5, QUEEN, PAWN)));
    initEvalTables();
}

}  // namespace
