// Speed of opening books and of probing them, for make bench.
//
// Usage: book_probe_bench BOOK...
// For each book file: the time to load it (median of 21 loads) and probes
// per second over positions a few random moves from the start, each found
// move checked against the legal moves, as the engine does with its root moves. An own-format book
// of the size of Debian's gnuchess book (180,358 entries: the sample's
// positions up to two moves deep, the rest random keys) is made and measured
// first, as the yardstick for PolyGlot books.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "book/book.h"
#include "movegen/movegen.h"

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    ChessBoard board;
    int plies;
};

std::vector<Sample> samplePositions(int count) {
    std::mt19937 random(2024);
    std::vector<Sample> positions;
    while ((int)positions.size() < count) {
        ChessBoard board;
        board.setStartPosition();
        int plies = (int)(random() % 9);
        for (int p = 0; p < plies; p++) {
            ChessMoveList legal;
            int n = generateLegalMoves(board, legal, board.inCheck());
            if (n == 0) break;
            ChessUndo undo;
            board.makeMove(legal[random() % n].move, undo);
        }
        positions.push_back({board, plies});
    }
    return positions;
}

// Random keys, and the positions of the sample up to one ply deep with their first legal move.
std::string makeOwnBook(int entries, const std::vector<Sample> &positions) {
    std::mt19937_64 random(99);
    std::vector<BookEntry> table((size_t)entries);
    for (BookEntry &e : table) e = {random() | 1, (uint32_t)random(), 1, (uint16_t)(random() & 0xFF)};
    size_t at = 0;
    for (const Sample &sample : positions) {
        if (sample.plies > 1 || at >= table.size()) continue;
        ChessBoard board = sample.board;
        ChessMoveList legal;
        if (generateLegalMoves(board, legal, board.inCheck()) == 0) continue;
        table[at++] = {board.hashKey, legal[0].move, 1, 0xFFFF};
    }
    std::sort(table.begin(), table.end(), [](const BookEntry &a, const BookEntry &b) {
        return a.key != b.key ? a.key < b.key : a.weight > b.weight;
    });
    std::string path = "/tmp/vantrel-bench-own-" + std::to_string(getpid()) + ".bin";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    uint32_t header[2] = {BOOK_VERSION, (uint32_t)entries};
    fwrite(BOOK_MAGIC, 1, 4, f);
    fwrite(header, 4, 2, f);
    fwrite(table.data(), sizeof(BookEntry), table.size(), f);
    fclose(f);
    return path;
}

void measure(const char *label, const char *path, const std::vector<Sample> &positions) {
    std::vector<double> loads;
    ChessBook book;
    for (int i = 0; i < 21; i++) {
        double start = seconds();
        bool ok = book.load(path);
        loads.push_back(seconds() - start);
        if (!ok) {
            printf("book probes: %s: cannot be loaded\n", label);
            return;
        }
    }
    std::sort(loads.begin(), loads.end());
    const int rounds = 20;
    int hits = 0;
    // What the engine pays: the probe, given the legal moves the search has
    // generated anyway, then the answer found among them.
    std::vector<int> counts;
    std::vector<ChessMoveEntry> lists;
    for (const Sample &sample : positions) {
        ChessBoard board = sample.board;
        ChessMoveList legal;
        counts.push_back(generateLegalMoves(board, legal, board.inCheck()));
        lists.insert(lists.end(), legal, legal + MAX_MOVES);
    }
    double start = seconds();
    for (int r = 0; r < rounds; r++)
        for (size_t p = 0; p < positions.size(); p++) {
            const ChessMoveEntry *legal = &lists[p * MAX_MOVES];
            ChessMove move = book.probe(positions[p].board, 100, legal, counts[p]);
            if (move == MOVE_NONE) continue;
            for (int i = 0; i < counts[p]; i++) hits += legal[i].move == move;
        }
    double elapsed = seconds() - start;
    const double probes = (double)rounds * positions.size();
    printf("book probes: %s (%s, %d entries): load %.2f ms, %.0f probes/s, %.0f%% found\n", label,
           book.format() == BOOK_FORMAT_OWN ? "own format" : "PolyGlot", book.entryCount(), loads[loads.size() / 2] * 1000,
           probes / elapsed, 100.0 * hits / probes);
}

}  // namespace

int main(int argc, char **argv) {
    initBitboards();
    std::vector<Sample> positions = samplePositions(5000);
    std::string own = makeOwnBook(180358, positions);
    if (!own.empty()) {
        measure("random keys", own.c_str(), positions);
        remove(own.c_str());
    }
    for (int i = 1; i < argc; i++) {
        const char *name = strrchr(argv[i], '/');
        measure(name ? name + 1 : argv[i], argv[i], positions);
    }
    return 0;
}
