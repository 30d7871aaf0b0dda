// Every setting of the program, declared once (settingtable.cpp): its key in
// vantrel.ini, its option names under UCI and XBoard, its kind, its default,
// its range, where the configured value is kept and the rule that applies a
// change to the engine. The option and feature lines, the option parsing of
// both protocols, the reading of vantrel.ini and the clamping all come from
// that table.
#pragma once

#include <cstdint>
#include <string>

class ChessHost;
class ChessSettings;

enum ChessSetting {
    SETTING_HASH,
    SETTING_PONDER,
    SETTING_OWN_BOOK,
    SETTING_BOOK_FILE,
    SETTING_CLEAR_HASH,
    SETTING_USE_PERSONALITY,
    SETTING_PERSONALITY_FILE,
    SETTING_CHESS960,
    SETTING_MULTI_PV,
    SETTING_NULL_MOVE,
    SETTING_LMR,
    SETTING_THREADS,
    SETTING_LIMIT_STRENGTH,
    SETTING_ELO,
    SETTING_DRAW_SCORE,
    SETTING_BOOK_SELECTIVITY,
    SETTING_MIN_SPLIT_DEPTH,
    SETTING_LOG_LEVEL,
    SETTING_LOG_FORMAT,
    SETTING_LOG_PID,
    SETTING_LOG_FILE,
    SETTING_INPUT_THREAD,
    SETTING_SYZYGY_PATH,
    SETTING_SYZYGY_PROBE_DEPTH,
    SETTING_SYZYGY_50_MOVE_RULE,
    SETTING_SYZYGY_PROBE_LIMIT,
    SETTING_COUNT
};

enum class ChessSettingKind {
    Spin,    // a number, held within its range
    Check,   // on or off; in vantrel.ini a number, on when not 0
    File,    // a file name
    Button,  // an action without a value
    Number,  // a number without a range (vantrel.ini only)
};

// A value as a protocol read it: the number and the check state it stands
// for, and its text (for the file names).
struct ChessSettingValue {
    int64_t number;
    bool check;
    std::string text;
};

// When a change applies: at once (the engine itself waits for a running
// search where it must), or once the engine is idle.
enum class ChessSettingTiming { AtOnce, WhenIdle };

// How the start of a protocol session (ChessSettings::applyConfiguration)
// sets it up: through its rule with the configured value, or in a step of its
// own (the table, the book, the personality, the strength and the tablebase
// path, whose order matters), or not at all (read at program start).
enum class ChessSettingStart { ByRule, OwnStep, None };

struct ChessSettingDeclaration {
    ChessSetting setting;
    ChessSettingKind kind;
    const char *iniKey;      // null: not read from vantrel.ini
    const char *uciName;     // null: no UCI option
    const char *xboardName;  // null: no XBoard option
    // Without a settings file, and for a key that the file leaves out.
    int32_t defaultNumber;
    const char *defaultText;
    // A spin's range, in vantrel.ini as in the options.
    int32_t minimum, maximum;
    // Where the configured value is kept (the options' defaults), or null.
    int32_t ChessHost::*number;
    std::string ChessHost::*text;
    // Applies a value to the engine; null for a setting read at program start only.
    void (ChessSettings::*apply)(const ChessSettingValue &value);
    ChessSettingTiming timing;
    ChessSettingStart start;
};

// The declarations in the order the option lines list them.
const ChessSettingDeclaration *settingsBegin();
const ChessSettingDeclaration *settingsEnd();
struct ChessSettingList {
    const ChessSettingDeclaration *begin() const { return settingsBegin(); }
    const ChessSettingDeclaration *end() const { return settingsEnd(); }
};
inline ChessSettingList allSettings() { return {}; }

const ChessSettingDeclaration &declarationOf(ChessSetting setting);

// A number held within the range of a spin (other kinds keep it as it is).
int32_t withinRange(const ChessSettingDeclaration &declaration, int64_t number);
inline int32_t withinRange(ChessSetting setting, int64_t number) {
    return withinRange(declarationOf(setting), number);
}

// The setting whose UCI or XBoard option name this is, compared without
// regard to case, or null.
const ChessSettingDeclaration *findXBoardOption(const char *name);
// For UCI the name is the start of text, followed by a blank or the end; a
// blank inside the name matches any run of blanks. afterName points behind it.
const ChessSettingDeclaration *findUCIOption(const char *text, const char **afterName);
