// The engine's game: positions from FEN, moves from text, take-backs, the
// repetition keys, the FEN of the game and the file-driven perft and FEN checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_fixtures.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "engineinternals.h"
#include "test_support.h"

namespace {

// Drives a ChessEngine through its own calls and compares what it reports with values fixed in the
// tests: the FEN, the length of the history and the repetition keys. The fixture gives each test a
// fresh engine at the start position, with a listener that collects its messages so that refusals
// can be checked by their text. Repetition keys are tested against a second list rebuilt from the
// game history. Refusal tests take the FEN before the bad call and compare it afterwards. The
// suite tests write a temporary file, run it through the engine's jobs and compare the captured
// standard output.
class MessageListener : public ChessEngineListener {
public:
    std::vector<std::string> messages;
    void onMessage(const char *text) override { messages.push_back(text); }
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = new ChessEngine();
        engine->setHashSize(8);
        engine->newGame();
        // Attached last, so listener.messages starts without anything reported during the set-up
        // above.
        engine->setListener(&listener);
    }
    void TearDown() override {
        engine->shutdown();
        // The engine holds a pointer to the listener member, so it is deleted here, before the
        // fixture's members are destroyed.
        delete engine;
    }
    std::string fen() const {
        char text[128];
        engine->getFEN(text);
        return text;
    }
    // The keys a walk over the game history gives, as the invariant states it.
    std::vector<uint64_t> walkedKeys() const {
        std::vector<uint64_t> keys;
        for (const ChessUndo &record : engine->currentGame().history) {
            // The record's key belongs to the position before its move, so the current position's
            // key is not in the list.
            keys.push_back(record.hashKey);
            ChessMove m = record.move;
            // A pawn move, or one with a bit of the second mask set, drops the key just pushed as
            // well. After e2e4 e7e5 g1f3 only the position before g1f3 is left, one key.
            if ((m & 0x7000) == (PAWN << 12) || (m & (0x38000 | 0x200000))) keys.clear();
        }
        return keys;
    }
    std::vector<uint64_t> heldKeys() const {
        // Only the first repetitionCount entries of the array are in use; the copy stops there.
        return std::vector<uint64_t>(engine->currentGame().repetitionKeys, engine->currentGame().repetitionKeys + engine->currentGame().repetitionCount);
    }
    ChessEngine *engine;
    MessageListener listener;
    TempFiles temps;
};

TEST_F(GameTest, FenOfTheGameCountsFullMovesFromTheStart) {
    EXPECT_EQ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", fen());
    ASSERT_TRUE(engine->playMoves("e2e4"));
    EXPECT_EQ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", fen());
    ASSERT_TRUE(engine->playMoves("e7e5 g1f3"));
    // The full-move number rises after Black's e7e5, and the knight move takes the half-move clock
    // from 0 to 1 and clears the en-passant square.
    EXPECT_EQ("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", fen());

    ASSERT_TRUE(engine->setPosition("4k3/8/8/8/8/8/8/4K2R b K - 3 40"));
    EXPECT_EQ("4k3/8/8/8/8/8/8/4K2R b K - 3 40", fen());
    ASSERT_TRUE(engine->playMoves("e8d8"));
    // The counters go on from the FEN's own 3 and 40: Black's king move makes them 4 and 41.
    // White's castling then gives 5 but stays in move 41, and uses up the K right.
    EXPECT_EQ("3k4/8/8/8/8/8/8/4K2R w K - 4 41", fen());
    ASSERT_TRUE(engine->playMoves("e1g1"));
    EXPECT_EQ("3k4/8/8/8/8/8/8/5RK1 b - - 5 41", fen());
    ASSERT_TRUE(engine->undoMove());
    ASSERT_TRUE(engine->undoMove());
    // Two take-backs must restore the castling right and both counters, not just the pieces.
    EXPECT_EQ("4k3/8/8/8/8/8/8/4K2R b K - 3 40", fen());

    // A FEN without move numbers starts at move 1.
    ASSERT_TRUE(engine->setPosition("4k3/8/8/8/8/8/8/4K3 w"));
    EXPECT_EQ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", fen());
    engine->setStartPosition();
    EXPECT_EQ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", fen());
}

TEST_F(GameTest, IllegalMoveEndsTheListAndKeepsTheMovesBeforeIt) {
    EXPECT_FALSE(engine->playMoves("e2e4 e7e5 g1f3 xx d7d6"));
    // d7d6 would be legal for Black here, so a count of 3 shows that the list stops at the bad
    // move and does not skip over it.
    EXPECT_EQ(3u, engine->currentGame().history.size());
    ASSERT_EQ(1u, listener.messages.size());
    EXPECT_EQ("Illegal move: xx", listener.messages[0]);

    // A move that leaves the own king attacked is refused and changes nothing.
    ASSERT_TRUE(engine->setPosition("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1"));
    std::string before = fen();
    // The knight on e2 shields the king on e1 from the rook on e7, so the move fits the piece but
    // not the position.
    EXPECT_FALSE(engine->playMove("e2c3"));
    EXPECT_EQ(before, fen());
    EXPECT_EQ(0u, engine->currentGame().history.size());
    EXPECT_EQ(0, engine->currentGame().repetitionCount);
    EXPECT_EQ("Illegal move: e2c3", listener.messages.back());

    // The king leaves the e-file, which frees the knight for e2c3 further down. The second move
    // fails because e7 holds a rook and e8 Black's own king.
    EXPECT_FALSE(engine->playMoves("e1d1 e7e8q"));
    EXPECT_EQ(1u, engine->currentGame().history.size());
    EXPECT_EQ("Illegal move: e7e8q", listener.messages.back());
    EXPECT_TRUE(engine->playMove("e7e6"));
    // A trailing newline is accepted as the end of the move text.
    EXPECT_TRUE(engine->playMove("e2c3\n"));
    EXPECT_EQ(3u, engine->currentGame().history.size());
}

TEST_F(GameTest, RepetitionKeysHoldThePositionsSinceTheLastIrreversibleMove) {
    ASSERT_TRUE(engine->playMoves("e2e4 e7e5 g1f3"));
    EXPECT_EQ(1, engine->currentGame().repetitionCount);
    ASSERT_TRUE(engine->undoMove());
    // The take-back leaves e7e5 as the last move, a pawn move, so no earlier position can recur.
    EXPECT_EQ(0, engine->currentGame().repetitionCount);
    // The first key still carries the en-passant file of e7-e5; the knights'
    // round trip brings back the position without it.
    uint64_t withFile = engine->currentGame().board.hashKey;
    ASSERT_TRUE(engine->playMoves("g1f3 g8f6 f3g1 f6g8"));
    EXPECT_EQ(4, engine->currentGame().repetitionCount);
    EXPECT_EQ(withFile, engine->currentGame().repetitionKeys[0]);
    EXPECT_NE(withFile, engine->currentGame().board.hashKey);
    uint64_t withoutFile = engine->currentGame().board.hashKey;
    ASSERT_TRUE(engine->playMoves("g1f3 g8f6 f3g1 f6g8"));
    EXPECT_EQ(8, engine->currentGame().repetitionCount);
    // Index 4 is the position after the first round trip, which the second one reaches again.
    // Index 0 is the same placement with the en-passant file in its key, so it does not count as a
    // repeat.
    EXPECT_EQ(withoutFile, engine->currentGame().repetitionKeys[4]);
    EXPECT_EQ(withoutFile, engine->currentGame().board.hashKey);
    EXPECT_EQ(walkedKeys(), heldKeys());

    // Castling is irreversible too.
    ASSERT_TRUE(engine->setPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"));
    ASSERT_TRUE(engine->playMoves("a1b1 a8b8 e1g1"));
    EXPECT_EQ(0, engine->currentGame().repetitionCount);
    ASSERT_TRUE(engine->playMoves("b8a8"));
    EXPECT_EQ(1, engine->currentGame().repetitionCount);
    EXPECT_EQ(walkedKeys(), heldKeys());
    EXPECT_FALSE(engine->setPosition("garbage"));
    // The refused text leaves the whole game in place: a1b1, a8b8, e1g1 and b8a8.
    EXPECT_EQ(4u, engine->currentGame().history.size());
}

TEST_F(GameTest, LongReversibleStretchesKeepTheNewestKeys) {
    ASSERT_TRUE(engine->setPosition("4k3/8/8/8/8/8/8/N3K2n w - - 0 1"));
    const char *cycle[] = {"a1b3", "h1g3", "b3a1", "g3h1"};
    std::vector<uint64_t> positions;
    for (int ply = 0; ply < 600; ply++) {
        // Taken before the move, so positions.back() must equal the newest held key once the move
        // is played.
        positions.push_back(engine->currentGame().board.hashKey);
        ASSERT_TRUE(engine->playMove(cycle[ply % 4])) << ply;
        ASSERT_LE(engine->currentGame().repetitionCount, REPETITION_KEYS);
        // Up to 100 plies no key may be missing; after that old keys may be dropped to stay within
        // REPETITION_KEYS, but the latest 100 must remain.
        ASSERT_GE(engine->currentGame().repetitionCount, std::min(ply + 1, 100));
        // The newest keys are those of the latest positions, in order.
        for (int back = 1; back <= std::min(engine->currentGame().repetitionCount, 100); back++)
            ASSERT_EQ(positions[positions.size() - back], engine->currentGame().repetitionKeys[engine->currentGame().repetitionCount - back]);
    }
    std::vector<uint64_t> incremental = heldKeys();
    ASSERT_TRUE(engine->undoMove());
    ASSERT_TRUE(engine->playMove(cycle[599 % 4]));
    // 599 % 4 is 3, so this replays g3h1, the move just taken back. The held keys must come out
    // the same, in number and order, as after uninterrupted play.
    EXPECT_EQ(incremental, heldKeys());
}

TEST_F(GameTest, UndoOnAnEmptyGameChangesNothing) {
    EXPECT_FALSE(engine->undoMove());
    EXPECT_EQ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", fen());
}

TEST_F(GameTest, PositionsTheRulesCannotPlayAreRefused) {
    const char *refused[] = {
        "8/8/8/8/8/8/8/8 w - - 0 1",                  // no kings
        "4k3/8/8/8/8/8/8/8 w - - 0 1",                // no white king
        "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",             // two white kings
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",             // pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 b - - 0 1",             // pawn on the first rank
        "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",            // Black in check with White to move
        "QQQQk3/QQQQQQQQ/8/8/8/8/8/4K3 w - - 0 1",    // more queens than promotions allow
        "4k3/8/8/8/8/8/PPPPPPPP/4KNNN w - - 0 1",     // a third knight with eight pawns
        "garbage",
        "",
    };
    // With one move played, a refusal that reset the board or emptied the history would show up in
    // the checks below.
    ASSERT_TRUE(engine->playMoves("e2e4"));
    const std::string before = fen();
    for (const char *text : refused) {
        EXPECT_FALSE(engine->setPosition(text)) << text;
        EXPECT_EQ(before, fen()) << text;
        EXPECT_EQ(1u, engine->currentGame().history.size()) << text;
    }
    EXPECT_FALSE(engine->setPosition(nullptr));
    EXPECT_TRUE(engine->setPosition("4k3/8/8/8/Q7/8/8/4K3 b - - 0 1"));  // the side to move may be in check
}

// Broken FENs, truncated texts, overlong lines and binary junk: nothing may
// crash, hang or change the game when the engine refuses them.
TEST_F(GameTest, BadInputNeverHurtsTheGame) {
    std::vector<std::string> inputs = {
        "", " ", "\n", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "kkkkkkkk/kkkkkkkk/8/8/8/8/KKKKKKKK/KKKKKKKK w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w KQkq z9 0 1", "e2e4 e7e5 xx",
        "O-O-O-O", "e2e4\xff", "\x01\x02\x03", std::string(5000, 'x'), std::string(5000, ' ') + "e7e5",
        std::string(5000, '/') + " w", "4k3/8/8/8/8/8/8/4K3 w - - " + std::string(4000, '9'),
    };
    std::string junk;
    // Starts at 1 because the text is passed as a C string, which a zero byte would end.
    for (int i = 1; i < 256; i++) junk += (char)i;
    inputs.push_back(junk);
    const std::string full = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    // Prefixes grow by three characters, from the empty text on, so the cuts fall inside the board
    // field as well as in the fields after it.
    for (size_t n = 0; n < full.size(); n += 3) inputs.push_back(full.substr(0, n));

    for (const std::string &input : inputs) {
        engine->setStartPosition();
        ASSERT_TRUE(engine->playMoves("d2d4 d7d5"));
        const std::string before = fen();
        if (engine->setPosition(input.c_str())) {
            // An accepted text gives a board whose every field agrees with a recount.
            EXPECT_TRUE(engine->currentGame().board.isConsistent()) << input;
            // The count itself is dropped; the call is there to run move generation on the
            // accepted position.
            countLegalMoves(internals(*engine).game.board);
            // An accepted position has replaced the game, so the two-move game is rebuilt before
            // the comparison with before.
            engine->setStartPosition();
            ASSERT_TRUE(engine->playMoves("d2d4 d7d5"));
        }
        EXPECT_EQ(before, fen()) << input;
        EXPECT_EQ(2u, engine->currentGame().history.size());

        // As moves: whatever was legal up to the first bad move is played, nothing else.
        engine->playMoves(input.c_str());
        while (engine->currentGame().history.size() > 2) engine->undoMove();
        // For example "e2e4 e7e5 xx" plays two moves and brings the history to 4; the loop takes
        // both back.
        EXPECT_EQ(before, fen()) << input;
        // Undo only after success: after a refused move it would remove d7d5 and spoil the
        // comparison.
        if (engine->playMove(input.c_str())) engine->undoMove();
        EXPECT_EQ(before, fen()) << input;
        EXPECT_EQ(walkedKeys(), heldKeys());
    }
    // The list above holds one playable move list and no playable single move.
    engine->setStartPosition();
    EXPECT_FALSE(engine->playMoves("e2e4 e7e5 xx"));
    EXPECT_EQ(2u, engine->currentGame().history.size());
    EXPECT_FALSE(engine->playMove("e2e4 e7e5"));
    EXPECT_EQ(2u, engine->currentGame().history.size());
}

TEST_F(GameTest, PerftSuiteComparesTheCountOfTheRequestedDepth) {
    std::string file = temps.write(
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ;D1 20 ;D2 400 ;D3 8902\n"
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 ;D1 48 ;D2 2039\n"
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1 ;D1 14 ;D2 190\n"
        "nrkbqrbn/pppppppp/8/8/8/8/PPPPPPPP/NRKBQRBN w FBfb - 0 1 ;D1 18\n"
        "not a fen ;D1 20\n"
        "\n");
    testing::internal::CaptureStdout();
    // The true result means the suite ran, not that all counts matched. At depth 2 the first two
    // lines match, the third gives 190 where the count is 191, and the fourth has no D2 figure.
    // The line that is not a FEN and the blank one are left out of the total, hence 2 / 4.
    EXPECT_TRUE(engine->jobs().runPerftSuite(file.c_str(), 2));
    EXPECT_EQ("score = 2 / 4\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(engine->jobs().runPerftSuite(file.c_str(), 1));
    EXPECT_EQ("score = 4 / 4\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    // A file that cannot be opened returns false and prints no score line.
    EXPECT_FALSE(engine->jobs().runPerftSuite("/nonexistent/suite.epd", 1));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(GameTest, FenCheckSuiteListsTheInvalidLines) {
    std::string file = temps.write(
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"
        "4k3/8/8/8/8/8/8/K3K3 w - - 0 1\n"
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 5 20\n"
        "\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(engine->jobs().checkFenSuite(file.c_str()));
    // The third line has two white kings, so it is echoed as invalid yet still counted in the
    // total of 4; the blank line is not. The call returns true even so.
    EXPECT_EQ("Check FEN suite : '" + file +
                  "'\n"
                  "Invalid FEN String : '4k3/8/8/8/8/8/8/K3K3 w - - 0 1'\n"
                  "Checked 3 / 4 valid FEN string\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(GameTest, HashKeysPrintAsSixteenHexDigits) {
    char text[32];
    // The two leading zeros must be kept and the digits be lower case; the text takes 17
    // characters with its terminator.
    formatHashKey(0x00ABCDEF01234567ULL, text);
    EXPECT_STREQ("00abcdef01234567", text);
    formatHashKey(~0ULL, text);
    EXPECT_STREQ("ffffffffffffffff", text);
}

}  // namespace
