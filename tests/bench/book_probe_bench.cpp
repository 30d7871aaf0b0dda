// Speed of opening books and of probing them, for make bench.
//
// Usage: book_probe_bench [--repetitions N] [BOOK...]
//
// Two books of the size of Debian's gnuchess book (180,358 entries) hold the
// same content, one in the own format and one in PolyGlot's: four moves for
// each position of the sample up to seven plies deep, the rest random keys.
// They are measured side by side, then each BOOK given beside the own-format
// one. Each repetition loads and probes both books of a pair, in alternating
// order; the figures are medians over the repetitions.
//
// A probe is what the engine pays for its book on each move: the key (the
// board's own hash key, or the PolyGlot key worked out by the book), the
// search, the decoding, and the check of the answer against the root moves
// (which the search generates anyway, so they are made outside the timing).
// The positions come from random games of 20 plies from the start (the
// engine looks into its book up to ply 20), probed as an engine playing one
// side meets them: every second ply, one side's plies of a game after the
// other's.
//
// Under valgrind --tool=callgrind --collect-atstart=no each load and each
// probe round is collected alone and dumped as "load LABEL" or "probe LABEL",
// so that the dumps give instructions per load and per probe.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(label) ((void)(label))
#endif

#include "board/bitboard.h"
#include "book/book.h"
#include "book/polyglotkey.h"
#include "movegen/movegen.h"

namespace {

const int BOOK_ENTRIES = 180358;  // Debian's gnuchess book
const int GAMES = 270;
const int GAME_PLIES = 19;  // the engine probes its book up to ply 20
const int BOOK_PLIES = 7;   // the sample's positions up to this deep are in the made books
const int MOVES_PER_POSITION = 4;
const int LOADS_PER_REPETITION = 5;
const int ROUNDS_PER_REPETITION = 10;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One probe as the engine makes it: the position with its legal root moves.
struct Probe {
    ChessBoard board;
    int plies;
    int legalCount;
    const ChessMoveEntry *legal;  // in the sequence's list of moves
};

struct ProbeSequence {
    std::vector<Probe> probes;
    std::vector<ChessMoveEntry> moves;
};

// Random games from the start; each game's positions in the order an engine
// playing White, then one playing Black, would probe them.
ProbeSequence probeSequence() {
    std::mt19937 random(2024);
    ProbeSequence sequence;
    std::vector<size_t> offsets;
    for (int g = 0; g < GAMES; g++) {
        std::vector<Probe> game;
        std::vector<size_t> gameOffsets;
        ChessBoard board;
        board.setStartPosition();
        for (int ply = 0; ply <= GAME_PLIES; ply++) {
            ChessMoveList legal;
            ChessBoard scratch = board;
            const int n = generateLegalMoves(scratch, legal, scratch.inCheck());
            game.push_back({board, ply, n, nullptr});
            gameOffsets.push_back(sequence.moves.size());
            sequence.moves.insert(sequence.moves.end(), legal, legal + n);
            if (n == 0) break;
            ChessUndo undo;
            board.makeMove(legal[random() % n].move, undo);
        }
        for (size_t first = 0; first < 2; first++)
            for (size_t ply = first; ply < game.size(); ply += 2) {
                sequence.probes.push_back(game[ply]);
                offsets.push_back(gameOffsets[ply]);
            }
    }
    for (size_t i = 0; i < offsets.size(); i++) sequence.probes[i].legal = sequence.moves.data() + offsets[i];
    return sequence;
}

// The move word of a PolyGlot book: to square, from square, promotion piece.
uint16_t polyglotMoveWord(ChessMove move) {
    const int promotion = movePromotion(move) ? movePromotion(move) - PAWN : 0;
    return (uint16_t)(moveTo(move) | (moveFrom(move) << 6) | (promotion << 12));
}

struct MadeEntry {
    uint64_t ownKey, polyglotKey;
    ChessMove move;
    uint16_t weight;
};

// The same entries for both formats: the sample's positions up to BOOK_PLIES
// deep with their first legal moves, weights falling; random keys for the rest.
std::vector<MadeEntry> bookContent(const std::vector<Probe> &probes) {
    std::vector<MadeEntry> content;
    std::vector<uint64_t> seen;
    for (const Probe &probe : probes) {
        if (probe.plies > BOOK_PLIES) continue;
        if (std::find(seen.begin(), seen.end(), probe.board.hashKey) != seen.end()) continue;
        seen.push_back(probe.board.hashKey);
        const uint64_t polyglot = polyglotKey(probe.board);
        for (int i = 0; i < probe.legalCount && i < MOVES_PER_POSITION; i++)
            content.push_back({probe.board.hashKey, polyglot, probe.legal[i].move, (uint16_t)(1000 - i)});
    }
    std::mt19937_64 random(99);
    // Filler moves join two different squares, so that every entry is playable as in a real book.
    while ((int)content.size() < BOOK_ENTRIES) {
        const uint32_t from = random() % 64, to = (from + 1 + random() % 63) % 64;
        content.push_back({random(), random(), from | (to << 6), (uint16_t)(1 + random() % 999)});
    }
    return content;
}

std::string scratchPath(const char *name) { return "/tmp/vantrel-bench-" + std::to_string(getpid()) + "-" + name; }

std::string writeOwnBook(std::vector<MadeEntry> content) {
    std::sort(content.begin(), content.end(), [](const MadeEntry &a, const MadeEntry &b) {
        return a.ownKey != b.ownKey ? a.ownKey < b.ownKey : a.weight > b.weight;
    });
    const std::string path = scratchPath("own.bin");
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    const uint32_t header[2] = {BOOK_VERSION, (uint32_t)content.size()};
    fwrite(BOOK_MAGIC, 1, 4, f);
    fwrite(header, 4, 2, f);
    for (const MadeEntry &e : content) {
        const BookEntry entry = {e.ownKey, e.move, 1, e.weight};
        fwrite(&entry, sizeof entry, 1, f);
    }
    fclose(f);
    return path;
}

void putBigEndian(FILE *f, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) fputc((int)(value >> (8 * i)) & 0xFF, f);
}

// Sorted by key only, the weights of a position in the order made (as the
// format allows), so the probe has to look at every entry of the position.
std::string writePolyglotBook(std::vector<MadeEntry> content) {
    std::stable_sort(content.begin(), content.end(),
                     [](const MadeEntry &a, const MadeEntry &b) { return a.polyglotKey < b.polyglotKey; });
    const std::string path = scratchPath("polyglot.bin");
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    for (const MadeEntry &e : content) {
        putBigEndian(f, e.polyglotKey, 8);
        putBigEndian(f, polyglotMoveWord(e.move), 2);
        putBigEndian(f, e.weight, 2);
        putBigEndian(f, 0, 4);
    }
    fclose(f);
    return path;
}

struct Figures {
    std::string label, path;
    ChessBook book;
    std::vector<double> loadTimes, probeRates;
    int found = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool loadOnce(Figures &figures) {
    const std::string dump = "load " + figures.label;
    const double start = seconds();
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = figures.book.load(figures.path.c_str());
    CALLGRIND_TOGGLE_COLLECT;
    figures.loadTimes.push_back(seconds() - start);
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    return ok;
}

// One round over the probes; returns the number of book moves found.
__attribute__((noinline)) int probeRound(const ChessBook &book, const std::vector<Probe> &probes) {
    int found = 0;
    for (const Probe &probe : probes) {
        const ChessMove move = book.probe(probe.board, 100, probe.legal, probe.legalCount);
        if (move == MOVE_NONE) continue;
        // The engine plays a book move only when it is one of its root moves.
        for (int i = 0; i < probe.legalCount; i++)
            if (probe.legal[i].move == move) {
                found++;
                break;
            }
    }
    return found;
}

void probeRounds(Figures &figures, const std::vector<Probe> &probes, int rounds) {
    const std::string dump = "probe " + figures.label;
    int found = 0;
    const double start = seconds();
    CALLGRIND_TOGGLE_COLLECT;
    for (int r = 0; r < rounds; r++) found += probeRound(figures.book, probes);
    CALLGRIND_TOGGLE_COLLECT;
    const double elapsed = seconds() - start;
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    figures.probeRates.push_back((double)rounds * probes.size() / elapsed);
    figures.found = found / rounds;
}

// Loads and probes the two books in turn, the order swapped every repetition.
bool measurePair(Figures *pair[2], const std::vector<Probe> &probes, int repetitions) {
    for (int rep = 0; rep < repetitions; rep++)
        for (int k = 0; k < 2; k++) {
            Figures &figures = *pair[(rep + k) % 2];
            for (int i = 0; i < LOADS_PER_REPETITION; i++)
                if (!loadOnce(figures)) {
                    printf("book probes: %s cannot be loaded\n", figures.label.c_str());
                    return false;
                }
            probeRounds(figures, probes, ROUNDS_PER_REPETITION);
        }
    return true;
}

void report(const Figures &figures, size_t probeCount) {
    printf("book probes: %-20s (%-10s %6d entries): load %.3f ms, %.2f M probes/s, %.0f%% found\n",
           figures.label.c_str(), figures.book.format() == BOOK_FORMAT_OWN ? "own format," : "PolyGlot,",
           figures.book.entryCount(), median(figures.loadTimes) * 1000, median(figures.probeRates) / 1e6,
           100.0 * figures.found / probeCount);
}

}  // namespace

int main(int argc, char **argv) {
    int repetitions = 7;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--repetitions") == 0) {
        repetitions = std::max(1, atoi(argv[2]));
        first = 3;
    }
    initBitboards();
    const ProbeSequence sequence = probeSequence();
    const std::vector<Probe> &probes = sequence.probes;
    const std::vector<MadeEntry> content = bookContent(probes);
    Figures own, polyglot;
    own.label = "own";
    own.path = writeOwnBook(content);
    polyglot.label = "polyglot";
    polyglot.path = writePolyglotBook(content);
    printf("book probes: %zu probes a round, %d rounds and %d loads a repetition, medians of %d repetitions\n",
           probes.size(), ROUNDS_PER_REPETITION, LOADS_PER_REPETITION, repetitions);
    int status = 0;
    Figures *pair[2] = {&own, &polyglot};
    if (!own.path.empty() && !polyglot.path.empty() && measurePair(pair, probes, repetitions)) {
        report(own, probes.size());
        report(polyglot, probes.size());
    } else {
        status = 1;
    }
    for (int i = first; i < argc && status == 0; i++) {
        Figures other, yardstick;
        const char *name = strrchr(argv[i], '/');
        other.label = name ? name + 1 : argv[i];
        other.path = argv[i];
        yardstick.label = "own beside " + other.label;
        yardstick.path = own.path;
        Figures *next[2] = {&yardstick, &other};
        if (!measurePair(next, probes, repetitions)) {
            status = 1;
            break;
        }
        report(yardstick, probes.size());
        report(other, probes.size());
    }
    remove(own.path.c_str());
    remove(polyglot.path.c_str());
    return status;
}
