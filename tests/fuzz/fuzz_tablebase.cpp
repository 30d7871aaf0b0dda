// A folder of Syzygy tables as a user's disk may hold it: each of a few test
// tables there or not, whole, cut short (at any size but a whole table's,
// 64n + 16 bytes), damaged inside at its own size (a few bytes after its
// magic overwritten), replaced by bytes that are no table, or a folder or a
// broken link in its place. Loading it never crashes or hangs; a table whose
// file is not there is never probed; and the positions of every table, probed
// and filtered at the root, come back with a result or none, never a crash.
// (A table cut at a table's size is left out here: the load's trial reads
// only part of such a file before the cut, and the library may crash on the
// rest at a position the trial did not try.)
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz_target.h"
#include "movegen/movegen.h"
#include "search/engine.h"
#include "search/tablebase.h"

namespace fuzz_tablebase {

const char *const TABLES[] = {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz",
                              "KPvK.rtbw", "KPvK.rtbz", "KRvKP.rtbw", "KRvKP.rtbz"};
const int TABLE_COUNT = sizeof TABLES / sizeof TABLES[0];

// Positions of each material, side to move and clock varied.
const char *const POSITIONS[] = {
    "8/8/8/8/8/2k5/8/K2Q4 b - - 0 1", "8/8/8/8/8/2k5/8/K2Q4 w - - 0 1",   "8/8/8/3k4/8/8/8/K6R b - - 0 1",
    "8/8/8/3k4/8/8/8/K6R w - - 60 1", "8/8/8/8/4k3/8/4P3/4K3 b - - 0 1", "8/8/8/8/4k3/8/4P3/4K3 w - - 0 1",
    "8/8/1k6/8/8/8/1p6/K2R4 w - - 0 1", "8/8/1k6/8/8/8/1p6/K2R4 b - - 0 1", "8/8/8/8/8/1k6/1p6/1K2R3 w - - 0 1",
};

struct Reader {
    const uint8_t *data;
    size_t size, at;
    unsigned byte() { return at < size ? data[at++] : 0; }
    unsigned word() { return byte() << 8 | byte(); }
};

std::string original(const char *name) {
    std::ifstream in(std::string(VANTREL_TESTDATA) + "/syzygy/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ChessEngine &engine() {
    static ChessEngine *instance = [] {
        ChessEngine *e = new ChessEngine();
        e->setHashSize(1);
        e->newGame();
        return e;
    }();
    return *instance;
}

// The folder the tables are written to, removed with them when the process ends.
struct ScratchFolder {
    std::string dir;
    ScratchFolder() {
        char pattern[] = "/tmp/vantrel-fuzz-tables-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
    }
    ~ScratchFolder() {
        for (const char *name : TABLES) {
            const std::string path = dir + "/" + name;
            unlink(path.c_str());
            rmdir(path.c_str());
        }
        rmdir(dir.c_str());
    }
};

// What the input puts in the folder in place of one table; the kinds of
// entry, as the input's byte for the table picks them.
enum Entry { ABSENT, WHOLE, CUT, REPLACED, FOLDER, BROKEN_LINK, DAMAGED, ENTRY_KINDS };

// The bytes of a damage inside: its offset after the magic and up to this many.
const size_t MAGIC_BYTES = 4;
const size_t MAX_DAMAGE_BYTES = 16;

}  // namespace fuzz_tablebase

FUZZ_TARGET(tablebase) {
    using namespace fuzz_tablebase;
    static const ScratchFolder folder;
    const std::string &dir = folder.dir;
    ChessEngine &e = engine();
    Reader in{data, size, 0};
    bool present[TABLE_COUNT];
    for (int t = 0; t < TABLE_COUNT; t++) {
        const std::string path = dir + "/" + TABLES[t];
        unlink(path.c_str());
        rmdir(path.c_str());
        std::string bytes = original(TABLES[t]);
        const Entry entry = (Entry)(in.byte() % ENTRY_KINDS);
        present[t] = entry != ABSENT && entry != FOLDER && entry != BROKEN_LINK;
        switch (entry) {
        case ABSENT: continue;
        case FOLDER: mkdir(path.c_str(), 0755); continue;
        case BROKEN_LINK:
            if (symlink((dir + "/nowhere").c_str(), path.c_str()) != 0) present[t] = false;
            continue;
        case CUT: {
            size_t length = in.word() % (bytes.size() + 1);
            // Not at a whole table's size, which only the content would tell from a table.
            if (length % 64 == 16 && length < bytes.size()) length++;
            bytes.resize(length);
            break;
        }
        case DAMAGED: {
            if (bytes.size() <= MAGIC_BYTES) break;
            const size_t at = MAGIC_BYTES + (in.word() << 8 | in.byte()) % (bytes.size() - MAGIC_BYTES);
            const size_t length = 1 + in.byte() % MAX_DAMAGE_BYTES;
            for (size_t i = at; i < at + length && i < bytes.size(); i++) bytes[i] = (char)in.byte();
            break;
        }
        case REPLACED: {
            const size_t length = in.word() % 4096;
            bytes.clear();
            for (size_t i = 0; i < length && in.at < in.size; i++) bytes += (char)in.byte();
            // No table's first byte: these bytes are not a table.
            if (!bytes.empty() && (bytes[0] == (char)0x71 || bytes[0] == (char)0xD7)) bytes[0] = 0;
            break;
        }
        default: break;
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }

    const TablebaseLoadReport report = e.loadTablebases(dir);
    FUZZ_CHECK(report.largest == e.tablebaseLargest());
    FUZZ_CHECK(report.largest == 0 || report.largest == 3 || report.largest == 4);
    int wdlPresent = 0;
    for (int t = 0; t < TABLE_COUNT; t += 2) wdlPresent += present[t];
    FUZZ_CHECK(report.tables <= wdlPresent);

    for (const char *fen : POSITIONS) {
        if (!e.setPosition(fen)) continue;
        ChessBoard board = e.currentGame().board;
        // The table of the material, by name: White's pieces first, as the files are named.
        std::string names[2];
        for (int colour : {WHITE, BLACK})
            for (int piece : {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
                names[colour].append(popCount(board.pieces[colour][piece]), " PNBRQK"[piece]);
        const std::string material = names[WHITE] + "v" + names[BLACK] + ".rtbw";
        bool tableThere = false;
        for (int t = 0; t < TABLE_COUNT; t += 2)
            if (material == TABLES[t]) tableThere = present[t];
        TablebaseResult result;
        const bool answered = gTablebases.probe(board, result);
        // KvK-like materials aside, a table that is not there gives no answer.
        if (answered) FUZZ_CHECK(tableThere);
        ChessRootMoves roots;
        roots.count = generateLegalMoves(board, roots.moves, board.inCheck());
        const int before = roots.count;
        const int kept = gTablebases.filterRootMoves(board, roots.moves, roots.count, (in.byte() & 1) != 0, result);
        FUZZ_CHECK(kept >= (before > 0 ? 1 : 0) && kept <= before);
    }
    return 0;
}
