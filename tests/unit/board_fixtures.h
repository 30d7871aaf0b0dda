// Shared helpers of the board, move-generation and perft tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/position.h"

// One line of a perft file: the FEN and its (depth, count) entries.
struct PerftLine {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;
};

// A file that cannot be opened gives an empty list rather than an error, because getline fails at
// once, so a test that loops over the result should first check that it is not empty. Lines
// without a semicolon, such as blank ones, are skipped.
inline std::vector<PerftLine> readPerftFile(const std::string &name) {
    std::vector<PerftLine> lines;
    std::ifstream in(std::string(VANTREL_TESTDATA) + "/" + name);
    std::string text;
    while (std::getline(in, text)) {
        size_t semicolon = text.find(';');
        if (semicolon == std::string::npos) continue;
        PerftLine line;
        line.fen = text.substr(0, semicolon);
        while (!line.fen.empty() && line.fen.back() == ' ') line.fen.pop_back();
        // Each semicolon is tried as the start of an entry: "FEN ;D1 20 ;D2 400" yields {1, 20}
        // and {2, 400}. Text after a semicolon that does not have this form is passed over, and
        // the line is kept even if it ends up with no counts.
        for (size_t at = semicolon; at != std::string::npos; at = text.find(';', at + 1)) {
            int depth = 0;
            unsigned long long count = 0;
            if (sscanf(text.c_str() + at, ";D%d %llu", &depth, &count) == 2) line.counts.push_back({depth, count});
        }
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<PerftLine> allPerftLines() {
    std::vector<PerftLine> lines = readPerftFile("perft-standard.epd");
    std::vector<PerftLine> more = readPerftFile("perft-chess960.epd");
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Sets the board from a FEN; fails the test when the text does not parse.
inline void setBoard(ChessBoard &board, const char *fen) {
    ChessSquareArray squares;
    int side, rights, ep, fullmove, halfmove, end;
    // ASSERT_TRUE returns from this helper only. The calling test runs on with its board untouched
    // unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(parseFen(fen, squares, side, rights, ep, fullmove, halfmove, end)) << fen;
    board.setFromArray(squares, side, rights, ep, halfmove);
}

// Every field that a move may change, and the castling set-up.
inline void expectSameBoard(const ChessBoard &a, const ChessBoard &b) {
    // EXPECT rather than ASSERT throughout, so one run reports every field that differs.
    EXPECT_EQ(a.hashKey, b.hashKey);
    EXPECT_EQ(a.pawnHashKey, b.pawnHashKey);
    EXPECT_EQ(a.occupied, b.occupied);
    for (int c = 0; c < 2; c++) {
        EXPECT_EQ(a.colourPieces[c], b.colourPieces[c]);
        for (int p = 0; p < 8; p++) EXPECT_EQ(a.pieces[c][p], b.pieces[c][p]) << "colour " << c << " piece " << p;
        EXPECT_EQ(a.material[c], b.material[c]);
        EXPECT_EQ(a.phase[c], b.phase[c]);
        EXPECT_EQ(a.kingSquare[c], b.kingSquare[c]);
        EXPECT_EQ(a.kingStartSquare[c], b.kingStartSquare[c]);
    }
    // Compared as raw bytes, so a failure tells that the mailboxes differ but not on which square.
    EXPECT_EQ(0, memcmp(a.mailbox, b.mailbox, sizeof a.mailbox));
    EXPECT_EQ(a.side, b.side);
    EXPECT_EQ(a.opponent, b.opponent);
    EXPECT_EQ(a.phaseTotal, b.phaseTotal);
    EXPECT_EQ(a.materialSignature, b.materialSignature);
    EXPECT_EQ(a.castling, b.castling);
    EXPECT_EQ(a.enPassant, b.enPassant);
    EXPECT_EQ(a.halfmoveClock, b.halfmoveClock);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a.castleEmptyMask[i], b.castleEmptyMask[i]);
        EXPECT_EQ(a.castleRookSquare[i], b.castleRookSquare[i]);
    }
}

// Builds a set from square numbers, which must lie in 0 to 63 because a wider shift is undefined.
// Duplicates are harmless and an empty list gives 0; {0, 9} gives 0x201.
inline Bitboard squares(std::initializer_list<int> list) {
    Bitboard b = 0;
    for (int sq : list) b |= 1ULL << sq;
    return b;
}

// The tables are filled before the first test of each suite using this fixture. A derived fixture
// with its own SetUpTestSuite hides this one and must call it.
class BoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initBitboards(); }
};
