// Syzygy endgame tablebases, read through the system's fathom library: loading
// a set of folders (each file checked before the library sees it), the
// win-draw-loss probe of the search and the distance-to-zero probe of the root.
// The library keeps one set of tables for the whole process, and so does this
// module: gTablebases.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"

// A position's result for its side to move. A cursed win is won only if the
// fifty-move rule is ignored, a blessed loss lost only then.
enum class TablebaseResult { LOSS, BLESSED_LOSS, DRAW, CURSED_WIN, WIN };

// What a load found: the tables in use and every file or folder left out, each
// problem one line for the user.
struct TablebaseLoadReport {
    int tables = 0;           // win-draw-loss tables in use
    int distanceTables = 0;   // distance-to-zero tables in use
    int largest = 0;          // pieces of the largest table, 0 without tables
    int trying = 0;           // files whose trial goes on in the background
    std::vector<std::string> problems;
};

class ChessTablebases {
public:
    ChessTablebases() = default;
    ~ChessTablebases();
    ChessTablebases(const ChessTablebases &) = delete;
    ChessTablebases &operator=(const ChessTablebases &) = delete;

    // False in a build without the library (a path is then refused with a message).
    static bool supported();

    // Replaces the tables in use by those of the folders of path, separated
    // by ':'. An empty path or "<empty>" unloads them. Idle only: no search
    // may probe meanwhile. Returns when the files are checked and tried and
    // the tables in use.
    TablebaseLoadReport load(const std::string &path);

    // The same, but only the checks of the files are made before it returns
    // (report.trying counts the files left to try); their trial goes on in
    // the background, and finished is called on its thread with what the
    // trial found (its own problems, the tables and their pieces) when it
    // ends, unless a new load or cancelTrial came first. The tables come
    // into use with the first adoptTriedTables after that.
    TablebaseLoadReport loadInBackground(const std::string &path,
                                         std::function<void(const TablebaseLoadReport &)> finished);
    // Puts the tables of a trial that has ended into use; false while none
    // has. Where no search probes: the start of a search, a load.
    bool adoptTriedTables();
    // Ends a background trial and its children at once (the tables of that
    // load stay out of use); at the program's end.
    void cancelTrial();
    // A load whose tables are not in use yet (tried, or being tried).
    bool pending() const { return trialPending.load(std::memory_order_acquire); }

    // Pieces of the largest table in use; 0 without tables.
    int largest() const { return largestPieces.load(std::memory_order_acquire); }
    int tableCount() const { return loadedTables; }
    const std::string &path() const { return loadedPath; }

    // The result of a position whose last move was a capture or a pawn move
    // (halfmove clock 0), without castling rights, with at most largest()
    // pieces. False when the tables cannot tell. Thread-safe.
    bool probe(const ChessBoard &board, TablebaseResult &result) const;

    // Keeps of moves[0..count) only those whose result is the best the tables
    // give the side to move, with the fifty-move rule counted from the
    // position's halfmove clock when fiftyMoveRule is set (a win that the rule
    // would turn into a draw is then a draw, and of the wins only those are
    // kept that leave a few plies to spare under the rule, or the shortest). Returns the number kept, at the
    // front in their order; count when the tables cannot rank every move (the
    // list is then left as it was). result is the best result kept. Not
    // thread-safe: the root of one search at a time.
    int filterRootMoves(const ChessBoard &board, ChessMoveEntry *moves, int count, bool fiftyMoveRule,
                        TablebaseResult &result) const;

private:
    struct Trial;

    void unload();
    void removeStagingFolder();
    TablebaseLoadReport startLoad(const std::string &path,
                                  std::function<void(const TablebaseLoadReport &)> finished);

    // Written by a load or an adoption only (neither while a search probes),
    // read by the protocol meanwhile too.
    std::atomic<int> largestPieces{0};
    std::atomic<bool> trialPending{false};
    std::unique_ptr<Trial> trial;
    int loadedTables = 0;
    int loadedDistanceTables = 0;
    std::string loadedPath;
    // A private folder of links to the files that passed the checks, made
    // when a folder of the path holds files the library must not see.
    std::string stagingFolder;
};

extern ChessTablebases gTablebases;

// Checks one table file before the library reads it: "" when it may, else why
// not ("not a regular file", "cannot be read", "truncated", "not a Syzygy
// table"). distance tells the kind its name gives (.rtbz, else .rtbw).
std::string tablebaseFileProblem(const std::string &file, bool distance);

// Pieces a table's name stands for ("KQvKR.rtbw": 4), or 0 when the name is
// not a table's name (two kings and up to seven pieces in all, a ".rtbw" or
// ".rtbz" suffix). distance is set for ".rtbz".
int tablebaseNamePieces(const std::string &name, bool &distance);

// Removes the staging folders in root (the temporary folder) that this user's
// programs made and left behind when they were killed: those whose process
// has ended.
void removeStaleStagingFolders(const std::string &root);
