// XBoard command lines, as a front end or a hostile one sends them, to the
// XBoard protocol with a real engine. Every "ping" is answered by one "pong"
// with its number, in order; every move the engine sends is well-formed; the
// engine is idle afterwards and its position consistent and read back from
// its own FEN.
#include <cstdlib>

#include "fuzz_target.h"
#include "protocol_session.h"
#include "../unit/engineinternals.h"

namespace fuzz_xboard {

FuzzProtocolSession &session() {
    // The closing lines end searches ("?"), an analysis ("exit") and pondering ("force", "easy").
    static FuzzProtocolSession instance("xboard", "?", "exit\nforce\neasy\n");
    return instance;
}

// The number "ping" carries, read as the protocol reads numbers.
long pingNumber(const std::string &line) {
    const long long value = strtoll(line.c_str() + 5, nullptr, 10);
    return value > 2147483647LL ? 2147483647L : value < -2147483648LL ? -2147483647L - 1 : (long)value;
}

}  // namespace fuzz_xboard

FUZZ_TARGET(xboard) {
    using namespace fuzz_xboard;
    if (size > 16384) return 0;
    FuzzProtocolSession &s = session();
    s.run("new\nforce\nvariant normal\neasy\npost\nsd 64\n");
    internals(s.engine()).pollInterval = 256;

    std::string input;
    std::vector<long> pings;
    bool quits = false;
    for (const std::string &raw : fuzzLines(fuzzText(data, size))) {
        const std::string line = fuzzBoundedLine(raw);
        if (line.size() < 4000) {
            quits |= line == "quit";
            if (fuzzStartsWith(line, "ping ") && !quits) pings.push_back(pingNumber(line));
        }
        input += line + "\n";
    }
    std::vector<long> pongs;
    for (const std::string &line : fuzzLines(s.run(input))) {
        if (fuzzStartsWith(line, "pong ")) pongs.push_back(atol(line.c_str() + 5));
        if (fuzzStartsWith(line, "move ")) {
            const std::string move = line.substr(5);
            FUZZ_CHECK(isMoveText(move) || move == "O-O" || move == "O-O-O");
        }
    }
    FUZZ_CHECK(pongs == pings);

    ChessEngine &e = s.engine();
    FUZZ_CHECK(!e.isSearching());
    FUZZ_CHECK(e.currentGame().board.isConsistent());
    char fen[256];
    e.getFEN(fen);
    FUZZ_CHECK(e.setPosition(fen));
    return 0;
}
