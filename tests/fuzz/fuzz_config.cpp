// "vantrel.ini" as a user may write it. Every setting with a range ends inside
// it, the reader keeps only printable pairs, and the pairs written back as a
// file read back the same.
#include <cstring>

#include "config/config.h"
#include "fuzz_target.h"
#include "scratch_file.h"
#include "shell/app.h"

namespace fuzz_config {

bool printable(const std::string &text) {
    for (unsigned char c : text)
        if (c < 32 || c > 127) return false;
    return true;
}

}  // namespace fuzz_config

FUZZ_TARGET(config) {
    using namespace fuzz_config;
    static FuzzScratchFile file("vantrel.ini");
    file.write(data, size);

    char caller[4096];
    if (!getcwd(caller, sizeof caller) || chdir(file.dir.c_str()) != 0) abort();
    ChessApp app;
    FUZZ_CHECK(app.readConfiguration());
    if (chdir(caller) != 0) abort();

    FUZZ_CHECK(app.Hash >= 1 && app.Hash <= 16384);
    FUZZ_CHECK(app.MaxThreads >= 1 && app.MaxThreads <= 64);
    FUZZ_CHECK(app.BookSelectivity >= 1 && app.BookSelectivity <= 100);
    FUZZ_CHECK(app.StrengthELO >= ELO_MIN && app.StrengthELO <= ELO_MAX);
    FUZZ_CHECK(app.DrawScore >= DRAW_SCORE_MIN && app.DrawScore <= DRAW_SCORE_MAX);
    FUZZ_CHECK(app.MinSplitDepth >= 1);
    FUZZ_CHECK(app.personalityOn == (app.UsePersonality == 1));

    std::string written;
    for (const auto &pair : app.config.pairs) {
        FUZZ_CHECK(printable(pair.first) && printable(pair.second));
        FUZZ_CHECK(pair.first.find('=') == std::string::npos);
        written += pair.first + "=" + pair.second + "\n";
    }
    ChessConfigFile again;
    FUZZ_CHECK(again.loadConfig(file.write(reinterpret_cast<const uint8_t *>(written.data()), written.size())));
    FUZZ_CHECK(again.pairs == app.config.pairs);
    return 0;
}
