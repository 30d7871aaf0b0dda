// The settings a front end changes, shared by both protocols: each protocol
// maps its own option names and value forms onto these, and the rule of what
// a setting does to the engine is written here once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ChessEngine;
class ChessHost;

enum ChessSetting {
    SETTING_HASH,
    SETTING_THREADS,
    SETTING_PONDER,
    SETTING_OWN_BOOK,
    SETTING_BOOK_FILE,
    SETTING_BOOK_SELECTIVITY,
    SETTING_MULTI_PV,
    SETTING_LIMIT_STRENGTH,
    SETTING_ELO,
    SETTING_NULL_MOVE,
    SETTING_LMR,
    SETTING_DRAW_SCORE,
    SETTING_CHESS960,
    SETTING_USE_PERSONALITY,
    SETTING_PERSONALITY_FILE,
    SETTING_CLEAR_HASH,
    SETTING_SYZYGY_PATH,
    SETTING_SYZYGY_PROBE_DEPTH,
    SETTING_SYZYGY_50_MOVE_RULE,
    SETTING_SYZYGY_PROBE_LIMIT
};

// A value as the protocol read it: the number and the check state it stands
// for, and its text (for the file names).
struct ChessSettingValue {
    int64_t number;
    bool check;
    std::string text;
};

// The transposition table for a memory budget in MB shared with the pawn
// tables of the given number of threads: the largest power of two that fits,
// between 1 and the largest table the Hash option takes.
int tableMegabytesWithin(int64_t memoryMb, int threads);

class ChessSettings {
public:
    // tellUser sends a line the user is to see, in the protocol's form.
    ChessSettings(ChessEngine *engine, ChessHost *app, std::function<void(const char *)> tellUser)
        : engine(engine), app(app), tellUser(std::move(tellUser)), ownBookChecked(false) {}

    // Changes one setting. Given during a search it takes effect when the
    // search ends, before its answer: a search never sees a setting change.
    // False when it waits for the search (the table size and the thread count
    // log that themselves and return true).
    bool change(ChessSetting setting, const ChessSettingValue &value);

    // The engine as vantrel.ini sets it up, for the start of a protocol
    // session: table, personality, book, threads, pruning, draw score and
    // strength. The game itself is the protocol's to reset (afterwards, so that
    // the position is counted with the personality's piece values). Idle only.
    void applyConfiguration();

private:
    void applyNow(ChessSetting setting, const ChessSettingValue &value);
    // Opens the book file in use; on failure tells the user and turns the book off.
    void openBookFile();
    // Loads the personality in use (or the built-in one) and recounts the position.
    void loadPersonalityFile();
    void applyStrength();
    // Loads the tables of the Syzygy path in use, unless they are loaded
    // already, and tells the user what was found and what was left out.
    void loadTablebases();

    ChessEngine *engine;
    ChessHost *app;
    std::function<void(const char *)> tellUser;
    // The OwnBook box as the front end set it. A book file that could not be
    // opened turns the book off but leaves the box checked, so that a book
    // file given after the box (the order front ends send them in) still
    // opens the book.
    bool ownBookChecked;
};
