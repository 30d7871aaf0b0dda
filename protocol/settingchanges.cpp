#include "protocol/settingchanges.h"

#include <cstdio>

#include "eval/personality.h"
#include "log/logfile.h"
#include "search/engine.h"
#include "protocol/host.h"

namespace {
// Full strength: the Elo the engine plays at without a limit.
const int FULL_STRENGTH_ELO = 2700;
}  // namespace

int tableMegabytesWithin(int64_t memoryMb, int threads) {
    const int64_t left = memoryMb - (int64_t)(threads < 1 ? 1 : threads) * PAWN_HASH_KB / 1024;
    const int largest = declarationOf(SETTING_HASH).maximum;
    int mb = 1;
    while (mb < largest && (int64_t)mb * 2 <= left) mb *= 2;
    return mb;
}

bool ChessSettings::change(ChessSetting setting, const ChessSettingValue &value) {
    const ChessSettingDeclaration &declaration = declarationOf(setting);
    if (!declaration.apply) return true;
    if (declaration.timing == ChessSettingTiming::AtOnce) {
        record(declaration, value);
        (this->*declaration.apply)(value);
        return true;
    }
    return engine->whenIdle([this, &declaration, value] {
        record(declaration, value);
        (this->*declaration.apply)(value);
    });
}

void ChessSettings::record(const ChessSettingDeclaration &declaration, const ChessSettingValue &value) {
    InForce &slot = inForce[declaration.setting];
    switch (declaration.kind) {
    case ChessSettingKind::Check:
        slot.number = value.check ? 1 : 0;
        break;
    case ChessSettingKind::File:
        slot.text = value.text;
        break;
    default:
        slot.number = withinRange(declaration, value.number);
        break;
    }
}

void ChessSettings::applyHash(const ChessSettingValue &value) {
    // The engine itself waits for a running search to resize the table.
    engine->changeHashSize(withinRange(SETTING_HASH, value.number));
}

void ChessSettings::applyThreads(const ChessSettingValue &value) {
    // The engine holds the count within its range and waits for a running search.
    const int threads = clampInt(value.number, -0x7FFFFFFF, 0x7FFFFFFF);
    gLogFile.write(LOG_INFO, "Using %d threads", threads);
    engine->changeThreadCount(threads);
}

void ChessSettings::applyPonder(const ChessSettingValue &value) {
    engine->setPonder(value.check);
    app->ponderOption = value.check ? 1 : 0;
}

void ChessSettings::applyOwnBook(const ChessSettingValue &value) {
    ownBookChecked = value.check;
    if (value.check) {
        app->Book = 1;
        openBookFile();
    } else {
        app->Book = 0;
        engine->closeBook();
    }
}

void ChessSettings::applyBookFile(const ChessSettingValue &value) {
    app->BookFile = value.text;
    if (ownBookChecked) {
        app->Book = 1;
        inForce[SETTING_OWN_BOOK].number = 1;
        openBookFile();
    }
}

void ChessSettings::applyBookSelectivity(const ChessSettingValue &value) {
    engine->setBookSelectivity(withinRange(SETTING_BOOK_SELECTIVITY, value.number));
}

void ChessSettings::applyMultiPV(const ChessSettingValue &value) {
    engine->setMultiPV(withinRange(SETTING_MULTI_PV, value.number));
}

void ChessSettings::applyElo(const ChessSettingValue &value) {
    // Kept in range: it is the default the protocol announces next time.
    app->StrengthELO = withinRange(SETTING_ELO, value.number);
    applyStrength();
}

void ChessSettings::applyLimitStrength(const ChessSettingValue &value) {
    app->UseStrength = value.check ? 1 : 0;
    applyStrength();
}

void ChessSettings::applyNullMove(const ChessSettingValue &value) { engine->setNullMovePruning(value.check); }

void ChessSettings::applyLateMoveReduction(const ChessSettingValue &value) {
    engine->setLateMoveReduction(value.check);
}

void ChessSettings::applyDrawScore(const ChessSettingValue &value) {
    engine->setDrawScore(withinRange(SETTING_DRAW_SCORE, value.number));
}

void ChessSettings::applyChess960(const ChessSettingValue &value) { engine->setChess960(value.check); }

void ChessSettings::applyUsePersonality(const ChessSettingValue &value) {
    app->personalityOn = value.check;
    app->UsePersonality = value.check ? 1 : 0;
    loadPersonalityFile();
}

void ChessSettings::applyPersonalityFile(const ChessSettingValue &value) {
    app->PersonalityFile = value.text;
    loadPersonalityFile();
}

void ChessSettings::applyClearHash(const ChessSettingValue &) { engine->clearHash(); }

void ChessSettings::applySyzygyPath(const ChessSettingValue &value) {
    app->SyzygyPath = value.text;
    loadTablebases();
}

void ChessSettings::applySyzygyProbeDepth(const ChessSettingValue &value) {
    engine->setTablebaseProbeDepth(withinRange(SETTING_SYZYGY_PROBE_DEPTH, value.number));
}

void ChessSettings::applySyzygy50MoveRule(const ChessSettingValue &value) {
    engine->setTablebase50MoveRule(value.check);
}

void ChessSettings::applySyzygyProbeLimit(const ChessSettingValue &value) {
    engine->setTablebaseProbeLimit(withinRange(SETTING_SYZYGY_PROBE_LIMIT, value.number));
}

void ChessSettings::applyMinSplitDepth(const ChessSettingValue &value) {
    engine->setMinSplitDepth(withinRange(SETTING_MIN_SPLIT_DEPTH, value.number));
}

void ChessSettings::loadTablebases() {
    // Front ends send the path again before each game: the tables it loaded stay.
    const std::string &path = app->SyzygyPath;
    const bool none = path.empty() || path == "<empty>";
    if ((engine->tablebaseLargest() > 0 || engine->tablebasesPending()) && engine->tablebasePath() == path) return;
    if (none && engine->tablebasePath().empty() && !engine->tablebasesPending()) return;
    // The trial's report comes on its own thread; the trial ends before the
    // protocol does (the engine's shutdown cancels it).
    const std::function<void(const char *)> tell = tellUser;
    auto tellFound = [tell](const TablebaseLoadReport &found) {
        for (const std::string &problem : found.problems) tell(problem.c_str());
        if (found.largest > 0) {
            char text[160];
            snprintf(text, sizeof text, "Syzygy tablebases: %d tables of up to %d pieces", found.tables,
                     found.largest);
            tell(text);
        } else {
            tell("no Syzygy tablebases in use");
        }
    };
    const TablebaseLoadReport report = engine->loadTablebasesInBackground(path, tellFound);
    for (const std::string &problem : report.problems) {
        gLogFile.write(LOG_WARNING, "%s", problem.c_str());
        tellUser(problem.c_str());
    }
    if (report.trying > 0) {
        char text[160];
        snprintf(text, sizeof text, "Syzygy tablebases: trying %d files, in use once tried", report.trying);
        tellUser(text);
    } else if (!none) {
        tellUser("no Syzygy tablebases in use");
    }
}

void ChessSettings::applyConfiguration() {
    engine->setHashSize(app->Hash);
    // A loaded personality's ReduceSpeed becomes the node rate with applyStrength below.
    app->personalityOn = app->UsePersonality != 0;
    for (const std::string &notice : app->settingsNotices) tellUser(notice.c_str());
    std::string problem;
    if (app->personalityOn) engine->loadPersonality(app->PersonalityFile.c_str(), &problem);
    if (!problem.empty()) tellUser(("personality file " + app->PersonalityFile + " not read: " + problem).c_str());
    ownBookChecked = app->Book == 1;
    if (app->Book == 1 && !engine->openBook(app->BookFile.c_str())) app->Book = 0;
    for (const ChessSettingDeclaration &declaration : allSettings()) {
        if (declaration.start != ChessSettingStart::ByRule) continue;
        const int32_t number = app->*declaration.number;
        (this->*declaration.apply)({number, number != 0, std::string()});
    }
    loadTablebases();
    applyStrength();
    // What is in force now: the configured values, the declared defaults of
    // the others, and the book as it opened.
    for (const ChessSettingDeclaration &declaration : allSettings()) {
        const int32_t number = declaration.number ? app->*declaration.number : declaration.defaultNumber;
        const std::string text = declaration.text ? app->*declaration.text : declaration.defaultText;
        record(declaration, {number, number != 0, text});
    }
    inForce[SETTING_OWN_BOOK].number = app->Book == 1 ? 1 : 0;
}

void ChessSettings::openBookFile() {
    if (engine->openBook(app->BookFile.c_str())) return;
    // A file that is there but no book is not reported as missing.
    switch (engine->bookLoadResult()) {
    case BOOK_MISSING:
        tellUser("book file not found");
        break;
    case BOOK_UNREADABLE:
        tellUser(("book file cannot be read: " + app->BookFile).c_str());
        break;
    default:
        tellUser(("not a valid book file: " + app->BookFile).c_str());
        break;
    }
    app->Book = 0;
    inForce[SETTING_OWN_BOOK].number = 0;
}

void ChessSettings::loadPersonalityFile() {
    // A failed load (also of the empty name) restores the built-in personality.
    std::string problem;
    engine->loadPersonality(app->personalityOn ? app->PersonalityFile.c_str() : "", &problem);
    if (!problem.empty()) tellUser(("personality file " + app->PersonalityFile + " not read: " + problem).c_str());
    applyStrength();
}

// The Elo limits the strength only while the limit is on and no personality
// is in use; at full strength the node rate is the personality's ReduceSpeed
// (0, no limit, for the built-in personality).
void ChessSettings::applyStrength() {
    const bool limited = app->UseStrength != 0 && !app->personalityOn;
    engine->setStrength(limited ? app->StrengthELO : FULL_STRENGTH_ELO);
    if (!limited) {
        const int reduceSpeed = engine->personality().reduceSpeed;
        engine->setNodeRateLimit((uint64_t)(reduceSpeed > 0 ? reduceSpeed : 0));
    }
}
