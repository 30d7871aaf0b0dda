// "vantrel.ini" as a user may write it, and names that lead to no regular
// file. Every setting with a range ends inside it; each pair is a whole line
// of the file up to its first control character (however long the line, and
// with its UTF-8 bytes); the pairs written back as a file read back the same;
// and a name that is no regular file is passed over, at once, with its reason.
#include <cstring>

#include "config/config.h"
#include "fuzz_target.h"
#include "scratch_file.h"
#include "search/searchthread.h"
#include "shell/app.h"

namespace fuzz_config {

bool withoutControls(const std::string &text) {
    for (unsigned char c : text)
        if (c < 32) return false;
    return true;
}

// The pair stands at the start of a line of the input and ends where the
// line does or at a control character.
bool isLineOf(const std::string &input, const std::pair<std::string, std::string> &pair) {
    const std::string text = "\n" + input, line = "\n" + pair.first + "=" + pair.second;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const size_t end = at + line.size();
        if (end == text.size() || (unsigned char)text[end] < 32) return true;
    }
    return false;
}

}  // namespace fuzz_config

FUZZ_TARGET(config) {
    using namespace fuzz_config;
    static FuzzScratchFile file("vantrel.ini");
    const FuzzScratchFile::Kind kind = file.writeAny(data, size);
    const bool regular = kind == FuzzScratchFile::KIND_REGULAR || kind == FuzzScratchFile::KIND_LINK;

    char caller[4096];
    if (!getcwd(caller, sizeof caller) || chdir(file.dir.c_str()) != 0) abort();
    ChessApp app;
    const bool found = app.readConfiguration();
    if (chdir(caller) != 0) abort();

    FUZZ_CHECK(app.Hash >= 1 && app.Hash <= 16384);
    FUZZ_CHECK(app.MaxThreads >= 1 && app.MaxThreads <= 64);
    FUZZ_CHECK(app.BookSelectivity >= 1 && app.BookSelectivity <= 100);
    FUZZ_CHECK(app.StrengthELO >= ELO_MIN && app.StrengthELO <= ELO_MAX);
    FUZZ_CHECK(app.DrawScore >= DRAW_SCORE_MIN && app.DrawScore <= DRAW_SCORE_MAX);
    FUZZ_CHECK(app.MinSplitDepth >= 1 && app.MinSplitDepth <= MAX_PLY);
    FUZZ_CHECK(app.personalityOn == (app.UsePersonality == 1));
    if (!regular) {
        FUZZ_CHECK(app.settingsFile != "vantrel.ini");
        FUZZ_CHECK(!app.unreadableSettingsFiles.empty());
        FUZZ_CHECK(app.unreadableSettingsFiles[0] ==
                   std::make_pair(std::string("vantrel.ini"), std::string("not a regular file")));
        return 0;
    }
    FUZZ_CHECK(found && app.settingsFile == "vantrel.ini");

    const std::string input = kind == FuzzScratchFile::KIND_LINK
                                  ? std::string(reinterpret_cast<const char *>(data) + 2, size - 2)
                                  : std::string(reinterpret_cast<const char *>(data), size);
    std::string written;
    for (const auto &pair : app.config.pairs) {
        FUZZ_CHECK(withoutControls(pair.first) && withoutControls(pair.second));
        FUZZ_CHECK(pair.first.find('=') == std::string::npos);
        FUZZ_CHECK(isLineOf(input, pair));
        written += pair.first + "=" + pair.second + "\n";
    }
    ChessConfigFile again;
    FUZZ_CHECK(again.loadConfig(file.write(reinterpret_cast<const uint8_t *>(written.data()), written.size())));
    FUZZ_CHECK(again.pairs == app.config.pairs);
    return 0;
}
