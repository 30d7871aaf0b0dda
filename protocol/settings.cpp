#include "protocol/settings.h"

#include "eval/personality.h"
#include "log/logfile.h"
#include "search/engine.h"
#include "protocol/host.h"

namespace {
// Full strength: the Elo the engine plays at without a limit.
const int FULL_STRENGTH_ELO = 2700;
const int HASH_MAX_MB = 16384;
}  // namespace

int tableMegabytesWithin(int64_t memoryMb, int threads) {
    const int64_t left = memoryMb - (int64_t)(threads < 1 ? 1 : threads) * PAWN_HASH_KB / 1024;
    int mb = 1;
    while (mb < HASH_MAX_MB && (int64_t)mb * 2 <= left) mb *= 2;
    return mb;
}

bool ChessSettings::change(ChessSetting setting, const ChessSettingValue &value) {
    switch (setting) {
    case SETTING_HASH:
        // The engine itself waits for a running search to resize the table.
        engine->changeHashSize(clampInt(value.number, 1, HASH_MAX_MB));
        return true;
    case SETTING_THREADS: {
        // The engine holds the count within its range and waits for a running search.
        const int threads = clampInt(value.number, -0x7FFFFFFF, 0x7FFFFFFF);
        gLogFile.write(LOG_INFO, "Using %d threads", threads);
        engine->changeThreadCount(threads);
        return true;
    }
    default:
        break;
    }
    return engine->whenIdle([this, setting, value] { applyNow(setting, value); });
}

void ChessSettings::applyNow(ChessSetting setting, const ChessSettingValue &value) {
    const int64_t number = value.number;
    const bool check = value.check;
    switch (setting) {
    case SETTING_PONDER:
        engine->setPonder(check);
        app->ponderOption = check ? 1 : 0;
        break;
    case SETTING_OWN_BOOK:
        ownBookChecked = check;
        if (check) {
            app->Book = 1;
            openBookFile();
        } else {
            app->Book = 0;
            engine->closeBook();
        }
        break;
    case SETTING_BOOK_FILE:
        app->BookFile = value.text;
        if (ownBookChecked) {
            app->Book = 1;
            openBookFile();
        }
        break;
    case SETTING_BOOK_SELECTIVITY:
        engine->bookSelectivity = clampInt(number, 1, 100);
        break;
    case SETTING_MULTI_PV:
        engine->setMultiPV(clampInt(number, 1, MAX_PV_LINES));
        break;
    case SETTING_ELO:
        // Kept in range: it is the default the protocol announces next time.
        app->StrengthELO = clampInt(number, ELO_MIN, ELO_MAX);
        applyStrength();
        break;
    case SETTING_LIMIT_STRENGTH:
        app->UseStrength = check ? 1 : 0;
        applyStrength();
        break;
    case SETTING_NULL_MOVE:
        engine->setNullMovePruning(check);
        break;
    case SETTING_LMR:
        engine->setLateMoveReduction(check);
        break;
    case SETTING_DRAW_SCORE:
        engine->setDrawScore(clampInt(number, DRAW_SCORE_MIN, DRAW_SCORE_MAX));
        break;
    case SETTING_CHESS960:
        engine->setChess960(check);
        break;
    case SETTING_USE_PERSONALITY:
        app->personalityOn = check;
        app->UsePersonality = check ? 1 : 0;
        loadPersonalityFile();
        break;
    case SETTING_PERSONALITY_FILE:
        app->PersonalityFile = value.text;
        loadPersonalityFile();
        break;
    case SETTING_CLEAR_HASH:
        engine->clearHash();
        break;
    case SETTING_HASH:
    case SETTING_THREADS:
        break;
    }
}

void ChessSettings::applyConfiguration() {
    engine->setHashSize(app->Hash);
    // A loaded personality's ReduceSpeed becomes the node rate with applyStrength below.
    app->personalityOn = app->UsePersonality != 0;
    for (const std::string &notice : app->settingsNotices) tellUser(notice.c_str());
    std::string problem;
    if (app->personalityOn) loadPersonality(engine->eval.personality, app->PersonalityFile.c_str(), &problem);
    if (!problem.empty()) tellUser(("personality file " + app->PersonalityFile + " not read: " + problem).c_str());
    ownBookChecked = app->Book == 1;
    if (app->Book == 1 && !engine->openBook(app->BookFile.c_str())) app->Book = 0;
    engine->bookSelectivity = app->BookSelectivity;
    gLogFile.write(LOG_INFO, "Using %d threads", (int)app->MaxThreads);
    engine->changeThreadCount(app->MaxThreads);
    MIN_SPLIT_DEPTH = app->MinSplitDepth * ONE_PLY;
    engine->setNullMovePruning(app->UseNullMovePruning != 0);
    engine->setLateMoveReduction(app->UseLMR != 0);
    engine->setDrawScore(clampInt(app->DrawScore, DRAW_SCORE_MIN, DRAW_SCORE_MAX));
    applyStrength();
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
}

void ChessSettings::loadPersonalityFile() {
    // A failed load (also of the empty name) restores the built-in personality.
    std::string problem;
    loadPersonality(engine->eval.personality, app->personalityOn ? app->PersonalityFile.c_str() : "", &problem);
    if (!problem.empty()) tellUser(("personality file " + app->PersonalityFile + " not read: " + problem).c_str());
    // The position's running material follows the piece values.
    engine->board.recountMaterial();
    applyStrength();
}

// The Elo limits the strength only while the limit is on and no personality
// is in use; at full strength the node rate is the personality's ReduceSpeed
// (0, no limit, for the built-in personality).
void ChessSettings::applyStrength() {
    const bool limited = app->UseStrength != 0 && !app->personalityOn;
    engine->setStrength(limited ? app->StrengthELO : FULL_STRENGTH_ELO);
    if (!limited) {
        const int reduceSpeed = engine->eval.personality.reduceSpeed;
        engine->setNodeRateLimit((uint64_t)(reduceSpeed > 0 ? reduceSpeed : 0));
    }
}
