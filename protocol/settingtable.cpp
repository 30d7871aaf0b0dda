/*
 * Holds one constant table that ties each engine setting to its configuration key, its option
 * names in the two protocols, its default and range, the host field that stores it and the
 * ChessSettings rule that applies it. A protocol turns an option name into a row with one of the
 * two find functions; ChessSettings::change then fetches the row by setting and follows its rule
 * and timing. The rules and the record of values in force pass numbers through withinRange, so the
 * limits stand in the table alone. Nothing here changes at run time, so pointers and references to
 * rows stay valid for the whole program.
 */
#include "protocol/settingtable.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

#include "board/types.h"
#include "protocol/host.h"
#include "protocol/settingchanges.h"
#include "search/engine.h"
#include "search/searchthread.h"

namespace {

using Kind = ChessSettingKind;
using Timing = ChessSettingTiming;
using Start = ChessSettingStart;
using S = ChessSettings;
using H = ChessHost;

// Bounds that shut out no int32_t value. The rows using them are of kind Check or Number, for
// which withinRange never reads the row's bounds.
const int32_t NO_MINIMUM = INT32_MIN, NO_MAXIMUM = INT32_MAX;

// A new setting is one more line here (and its rule in ChessSettings when an
// option changes it); the option lines list them in this order.
const ChessSettingDeclaration SETTINGS[] = {
    // setting, kind, vantrel.ini key, UCI name, XBoard name, default number, default text, minimum, maximum,
    // configured value, configured text, rule, timing, start of a session
    {SETTING_HASH, Kind::Spin, "Hash", "Hash", nullptr, 32, "", 1, 16384, &H::Hash, nullptr, &S::applyHash,
     Timing::AtOnce, Start::OwnStep},
    {SETTING_PONDER, Kind::Check, nullptr, "Ponder", nullptr, 0, "", 0, 1, nullptr, nullptr, &S::applyPonder,
     Timing::WhenIdle, Start::None},
    {SETTING_OWN_BOOK, Kind::Check, "Book", "OwnBook", "OwnBook", 0, "", NO_MINIMUM, NO_MAXIMUM, &H::Book, nullptr,
     &S::applyOwnBook, Timing::WhenIdle, Start::OwnStep},
    {SETTING_BOOK_FILE, Kind::File, "BookFile", "Book File", "Book File", 0, "vantrelbook-20.bin", 0, 0, nullptr,
     &H::BookFile, &S::applyBookFile, Timing::WhenIdle, Start::OwnStep},
    {SETTING_BOOK_SELECTIVITY, Kind::Spin, "BookSelectivity", nullptr, "BookSelectivity", 100, "", 1, 100,
     &H::BookSelectivity, nullptr, &S::applyBookSelectivity, Timing::WhenIdle, Start::ByRule},
    {SETTING_CLEAR_HASH, Kind::Button, nullptr, "Clear Hash", "Clear Hash", 0, "", 0, 0, nullptr, nullptr,
     &S::applyClearHash, Timing::WhenIdle, Start::None},
    {SETTING_USE_PERSONALITY, Kind::Check, "UsePersonality", "UsePersonality", "UsePersonality", 0, "", NO_MINIMUM,
     NO_MAXIMUM, &H::UsePersonality, nullptr, &S::applyUsePersonality, Timing::WhenIdle, Start::OwnStep},
    {SETTING_PERSONALITY_FILE, Kind::File, "PersonalityFile", "PersonalityFile", "PersonalityFile", 0, "", 0, 0,
     nullptr, &H::PersonalityFile, &S::applyPersonalityFile, Timing::WhenIdle, Start::OwnStep},
    {SETTING_CHESS960, Kind::Check, nullptr, "UCI_Chess960", nullptr, 0, "", 0, 1, nullptr, nullptr,
     &S::applyChess960, Timing::WhenIdle, Start::None},
    {SETTING_MULTI_PV, Kind::Spin, nullptr, "MultiPV", "MultiPV", 1, "", 1, MAX_PV_LINES, nullptr, nullptr,
     &S::applyMultiPV, Timing::WhenIdle, Start::None},
    {SETTING_NULL_MOVE, Kind::Check, "UseNullMovePruning", "NullMovePruning", "NullMovePruning", 1, "", NO_MINIMUM,
     NO_MAXIMUM, &H::UseNullMovePruning, nullptr, &S::applyNullMove, Timing::WhenIdle, Start::ByRule},
    {SETTING_LMR, Kind::Check, "UseLMR", "LateMoveReduction", "LateMoveReduction", 1, "", NO_MINIMUM, NO_MAXIMUM,
     &H::UseLMR, nullptr, &S::applyLateMoveReduction, Timing::WhenIdle, Start::ByRule},
    // The engine holds the thread count within its range itself.
    {SETTING_THREADS, Kind::Spin, "MaxThreads", "Threads", nullptr, 1, "", 1, MAX_THREADS, &H::MaxThreads, nullptr,
     &S::applyThreads, Timing::AtOnce, Start::ByRule},
    {SETTING_LIMIT_STRENGTH, Kind::Check, "UseStrength", "UCI_LimitStrength", "LimitStrength", 0, "", NO_MINIMUM,
     NO_MAXIMUM, &H::UseStrength, nullptr, &S::applyLimitStrength, Timing::WhenIdle, Start::OwnStep},
    {SETTING_ELO, Kind::Spin, "StrengthELO", "UCI_Elo", "Elo", ELO_MAX, "", ELO_MIN, ELO_MAX, &H::StrengthELO,
     nullptr, &S::applyElo, Timing::WhenIdle, Start::OwnStep},
    {SETTING_DRAW_SCORE, Kind::Spin, "DrawScore", "DrawScore", "DrawScore", 0, "", DRAW_SCORE_MIN, DRAW_SCORE_MAX,
     &H::DrawScore, nullptr, &S::applyDrawScore, Timing::WhenIdle, Start::ByRule},
    // Syzygy tablebases; XBoard gives their folders with its egtpath command.
    // "<empty>" is the UCI front ends' word for no path.
    {SETTING_SYZYGY_PATH, Kind::File, "SyzygyPath", "SyzygyPath", nullptr, 0, "<empty>", 0, 0, nullptr,
     &H::SyzygyPath, &S::applySyzygyPath, Timing::WhenIdle, Start::OwnStep},
    {SETTING_SYZYGY_PROBE_DEPTH, Kind::Spin, "SyzygyProbeDepth", "SyzygyProbeDepth", "SyzygyProbeDepth", 1, "",
     SYZYGY_PROBE_DEPTH_MIN, SYZYGY_PROBE_DEPTH_MAX, &H::SyzygyProbeDepth, nullptr, &S::applySyzygyProbeDepth,
     Timing::WhenIdle, Start::ByRule},
    {SETTING_SYZYGY_50_MOVE_RULE, Kind::Check, "Syzygy50MoveRule", "Syzygy50MoveRule", "Syzygy50MoveRule", 1, "",
     NO_MINIMUM, NO_MAXIMUM, &H::Syzygy50MoveRule, nullptr, &S::applySyzygy50MoveRule, Timing::WhenIdle, Start::ByRule},
    {SETTING_SYZYGY_PROBE_LIMIT, Kind::Spin, "SyzygyProbeLimit", "SyzygyProbeLimit", "SyzygyProbeLimit", 7, "",
     SYZYGY_PROBE_LIMIT_MIN, SYZYGY_PROBE_LIMIT_MAX, &H::SyzygyProbeLimit, nullptr, &S::applySyzygyProbeLimit,
     Timing::WhenIdle, Start::ByRule},
    // In plies; no search goes deeper than MAX_PLY, and the protocols scale it
    // to quarter plies, which a larger value would overflow.
    {SETTING_MIN_SPLIT_DEPTH, Kind::Spin, "MinSplitDepth", nullptr, nullptr, 4, "", 1, MAX_PLY, &H::MinSplitDepth,
     nullptr, &S::applyMinSplitDepth, Timing::AtOnce, Start::ByRule},
    {SETTING_LOG_LEVEL, Kind::Number, "LogLevel", nullptr, nullptr, 0, "", NO_MINIMUM, NO_MAXIMUM, &H::LogLevel,
     nullptr, nullptr, Timing::AtOnce, Start::None},
    {SETTING_LOG_FORMAT, Kind::Number, "LogFormat", nullptr, nullptr, 0, "", NO_MINIMUM, NO_MAXIMUM, &H::LogFormat,
     nullptr, nullptr, Timing::AtOnce, Start::None},
    {SETTING_LOG_PID, Kind::Number, "LogPID", nullptr, nullptr, 0, "", NO_MINIMUM, NO_MAXIMUM, &H::LogPID, nullptr,
     nullptr, Timing::AtOnce, Start::None},
    // The log's file, or a folder for it; empty: see defaultLogFolder.
    {SETTING_LOG_FILE, Kind::File, "LogFile", nullptr, nullptr, 0, "", 0, 0, nullptr, &H::LogFile, nullptr,
     Timing::AtOnce, Start::None},
    {SETTING_INPUT_THREAD, Kind::Check, "UseInputThread", nullptr, nullptr, 1, "", NO_MINIMUM, NO_MAXIMUM,
     &H::UseInputThread, nullptr, nullptr, Timing::AtOnce, Start::None},
};

const size_t SETTING_TOTAL = sizeof SETTINGS / sizeof SETTINGS[0];
// ChessSettings sizes its array of values in force by SETTING_COUNT and indexes it by setting, so
// a setting added without a row stops the build here. Only the count is compared; each row must
// still name a different setting, because declarationOf takes the first match.
static_assert(SETTING_TOTAL == SETTING_COUNT, "one declaration for each setting");

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const ChessSettingDeclaration *settingsBegin() { return SETTINGS; }
// One past the last row: an end mark for loops, not to be dereferenced.
const ChessSettingDeclaration *settingsEnd() { return SETTINGS + SETTING_TOTAL; }

// Searches by the setting field instead of indexing, because the rows stand in the order of the
// option lines. ChessSettings::change keeps the returned reference in work that may run only after
// a search ends, which relies on the rows being static.
const ChessSettingDeclaration &declarationOf(ChessSetting setting) {
    for (const ChessSettingDeclaration &declaration : SETTINGS)
        if (declaration.setting == setting) return declaration;
    // The function returns a reference and so needs some row; a value without a declaration gets
    // the first one, Hash.
    return SETTINGS[0];
}

// Takes 64 bits so that an oversized number is clamped before it is narrowed, not wrapped. For
// Hash, with range 1 to 16384, 20000 becomes 16384 and 0 becomes 1.
int32_t withinRange(const ChessSettingDeclaration &declaration, int64_t number) {
    // Other kinds are held only to what an int32_t can store; their minimum and maximum play no
    // part.
    if (declaration.kind != ChessSettingKind::Spin) return clampInt(number, INT32_MIN, INT32_MAX);
    return clampInt(number, declaration.minimum, declaration.maximum);
}

// Compares the whole name without regard to case, so the caller must have cut off any value first.
// Blanks must match exactly, unlike in findUCIOption. Rows with no XBoard name, such as Hash, are
// passed over and give null like an unknown name.
const ChessSettingDeclaration *findXBoardOption(const char *name) {
    for (const ChessSettingDeclaration &declaration : SETTINGS)
        if (declaration.xboardName && strcasecmp(name, declaration.xboardName) == 0) return &declaration;
    return nullptr;
}

// Matches a name at the very start of text, where a value may follow, and sets afterName to the
// first character behind it. For "clear   hash" the Clear Hash row matches; for "Hash 64"
// afterName points at the blank before 64. On null, afterName is left as it was.
const ChessSettingDeclaration *findUCIOption(const char *text, const char **afterName) {
    for (const ChessSettingDeclaration &declaration : SETTINGS) {
        if (!declaration.uciName) continue;
        const char *name = declaration.uciName;
        const char *p = text;
        // Each row starts again from the beginning of text. The end of text matches neither a
        // letter nor a blank of the name, so the loop stops there and never reads past it.
        while (*name) {
            if (*name == ' ') {
                // One blank in the declared name stands for a run of one or more spaces or tabs in
                // the input.
                if (!isBlank(*p)) break;
                while (isBlank(*p)) p++;
                name++;
            } else if (tolower((unsigned char)*name) == tolower((unsigned char)*p)) {
                name++;
                p++;
            } else {
                break;
            }
        }
        // The name must be used up and end at a word boundary, so "Hashes" does not match Hash.
        // The first matching row wins: a name that is the opening word of another, as "Book" would
        // be of "Book File", would have to stand after the longer one.
        if (*name == 0 && (*p == 0 || isBlank(*p))) {
            *afterName = p;
            return &declaration;
        }
    }
    return nullptr;
}
