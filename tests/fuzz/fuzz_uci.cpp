// UCI command lines, as a front end or a hostile one sends them, to the UCI
// protocol with a real engine. Each search is answered by exactly one
// well-formed "bestmove" line (unless "ucinewgame" or "quit" abandons one), the
// engine is idle afterwards, and its position is consistent and reads back
// from its own FEN.
#include "fuzz_target.h"
#include "protocol_session.h"
#include "../unit/engineinternals.h"

namespace fuzz_uci {

bool isGoLine(const std::string &line) { return fuzzStartsWith(line, "go ") || line == "go"; }

bool isBestMoveLine(const std::string &line) {
    if (!fuzzStartsWith(line, "bestmove ")) return false;
    const std::string rest = line.substr(9);
    const size_t ponder = rest.find(" ponder ");
    if (ponder == std::string::npos) return isMoveText(rest);
    return isMoveText(rest.substr(0, ponder)) && isMoveText(rest.substr(ponder + 8));
}

FuzzProtocolSession &session() {
    static FuzzProtocolSession instance("uci", "stop", "");
    return instance;
}

}  // namespace fuzz_uci

FUZZ_TARGET(uci) {
    using namespace fuzz_uci;
    if (size > 16384) return 0;
    FuzzProtocolSession &s = session();
    // Every input starts from the same settings and game.
    s.run("setoption name Ponder value false\nsetoption name MultiPV value 1\n"
          "setoption name UCI_Chess960 value false\nsetoption name UsePersonality value false\n"
          "setoption name Threads value 1\nucinewgame\nposition startpos\n");
    // Searches read the clock and the next lines often, so that timed searches
    // and the lines that end them take little of the fuzzer's time.
    internals(s.engine()).pollInterval = 256;

    std::string input;
    int gos = 0;
    bool mayAbandon = false;
    for (const std::string &raw : fuzzLines(fuzzText(data, size))) {
        const std::string line = fuzzBoundedLine(raw);
        // Every line is read whole, however long.
        gos += isGoLine(line);
        mayAbandon |= line == "ucinewgame" || line == "quit";
        input += line + "\n";
    }
    int answers = 0;
    for (const std::string &line : fuzzLines(s.run(input))) {
        if (!fuzzStartsWith(line, "bestmove")) continue;
        FUZZ_CHECK(isBestMoveLine(line));
        answers++;
    }
    if (mayAbandon)
        FUZZ_CHECK(answers <= gos);
    else
        FUZZ_CHECK(answers == gos);

    ChessEngine &e = s.engine();
    FUZZ_CHECK(!e.isSearching());
    FUZZ_CHECK(e.currentGame().board.isConsistent());
    char fen[256];
    e.getFEN(fen);
    FUZZ_CHECK(e.setPosition(fen));
    return 0;
}
