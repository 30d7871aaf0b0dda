// What a change of a setting does to the engine, shared by both protocols:
// each protocol reads its own option names and value forms into the settings
// of protocol/settingtable.h, and the rule of each is written here once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/settingtable.h"

class ChessEngine;
class ChessHost;

// The transposition table for a memory budget in MB shared with the pawn
// tables of the given number of threads: the largest power of two that fits,
// between 1 and the largest table the Hash option takes.
int tableMegabytesWithin(int64_t memoryMb, int threads);

class ChessSettings {
public:
    // tellUser sends a line the user is to see, in the protocol's form.
    ChessSettings(ChessEngine *engine, ChessHost *app, std::function<void(const char *)> tellUser)
        : engine(engine), app(app), tellUser(std::move(tellUser)), ownBookChecked(false) {}

    // Changes one setting by its rule. Given during a search it takes effect
    // when the search ends, before its answer: a search never sees a setting
    // change. False when it waits for the search (the table size and the
    // thread count, which the engine itself holds back, return true).
    bool change(ChessSetting setting, const ChessSettingValue &value);

    // The engine as vantrel.ini sets it up, for the start of a protocol
    // session: the table, the personality and the book first, then every
    // setting the table marks ChessSettingStart::ByRule through its rule,
    // then the tablebases and the strength. The game itself is the protocol's
    // to reset (afterwards, so that the position is counted with the
    // personality's piece values). Idle only.
    void applyConfiguration();

    // The value in force: the configured one since applyConfiguration, then
    // the last change that took effect (spins within their range, checks 0 or 1).
    int32_t numberInForce(ChessSetting setting) const { return inForce[setting].number; }
    const std::string &textInForce(ChessSetting setting) const { return inForce[setting].text; }

    // The rules of the settings, one for each that an option changes, named
    // by the declarations; each takes the value as the protocol read it.
    void applyHash(const ChessSettingValue &value);
    void applyThreads(const ChessSettingValue &value);
    void applyPonder(const ChessSettingValue &value);
    void applyOwnBook(const ChessSettingValue &value);
    void applyBookFile(const ChessSettingValue &value);
    void applyBookSelectivity(const ChessSettingValue &value);
    void applyMultiPV(const ChessSettingValue &value);
    void applyLimitStrength(const ChessSettingValue &value);
    void applyElo(const ChessSettingValue &value);
    void applyNullMove(const ChessSettingValue &value);
    void applyLateMoveReduction(const ChessSettingValue &value);
    void applyDrawScore(const ChessSettingValue &value);
    void applyChess960(const ChessSettingValue &value);
    void applyUsePersonality(const ChessSettingValue &value);
    void applyPersonalityFile(const ChessSettingValue &value);
    void applyClearHash(const ChessSettingValue &value);
    void applySyzygyPath(const ChessSettingValue &value);
    void applySyzygyProbeDepth(const ChessSettingValue &value);
    void applySyzygy50MoveRule(const ChessSettingValue &value);
    void applySyzygyProbeLimit(const ChessSettingValue &value);
    void applyMinSplitDepth(const ChessSettingValue &value);

private:
    // Notes a value that takes effect as the value in force.
    void record(const ChessSettingDeclaration &declaration, const ChessSettingValue &value);
    // Opens the book file in use; on failure tells the user and turns the book off.
    void openBookFile();
    // Loads the personality in use (or the built-in one) and recounts the position.
    void loadPersonalityFile();
    void applyStrength();
    // Loads the tables of the Syzygy path in use, unless they are loaded or
    // being tried already, and tells the user what was left out at once and,
    // when the trial of the files ends in the background, what it left out
    // and what is in use.
    void loadTablebases();

    ChessEngine *engine;
    ChessHost *app;
    std::function<void(const char *)> tellUser;
    // The OwnBook box as the front end set it. A book file that could not be
    // opened turns the book off but leaves the box checked, so that a book
    // file given after the box (the order front ends send them in) still
    // opens the book.
    bool ownBookChecked;
    struct InForce {
        int32_t number = 0;
        std::string text;
    };
    InForce inForce[SETTING_COUNT];
};
