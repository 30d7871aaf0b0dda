#include "search/tablebase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/logfile.h"

#ifdef VANTREL_SYZYGY
#include <tbprobe.h>
#endif

ChessTablebases gTablebases;

namespace {

// Every table is padded to a multiple of 64 bytes and ends in a 16-byte
// checksum; the smallest real one is a few hundred bytes.
const long TABLE_ALIGNMENT = 64;
const long TABLE_TAIL = 16;
const long TABLE_MIN_SIZE = TABLE_ALIGNMENT + TABLE_TAIL;
const unsigned char WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
const unsigned char DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};
const int MAX_TABLE_PIECES = 7;
// The fifty-move rule in plies, and the plies a win kept at the root leaves
// to spare under it.
const int FIFTY_MOVE_PLIES = 100;
const int SPARE_PLIES = 4;

bool endsWith(const std::string &text, const char *suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::vector<std::string> splitPath(const std::string &path) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        const std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty()) folders.push_back(folder);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return folders;
}

#ifdef VANTREL_SYZYGY
// The result word of the library for the side to move.
TablebaseResult fromLibrary(unsigned wdl) {
    switch (wdl) {
    case TB_LOSS: return TablebaseResult::LOSS;
    case TB_BLESSED_LOSS: return TablebaseResult::BLESSED_LOSS;
    case TB_CURSED_WIN: return TablebaseResult::CURSED_WIN;
    case TB_WIN: return TablebaseResult::WIN;
    default: return TablebaseResult::DRAW;
    }
}

// The library's en-passant square: the square a pawn of the side to move captures on.
unsigned enPassantSquare(const ChessBoard &board) {
    if (!board.enPassant) return 0;
    return (unsigned)makeSquare(board.enPassant - 1, board.side == WHITE ? 5 : 2);
}

bool outsideTables(const ChessBoard &board, int largest) {
    // The library cannot rank a position with castling rights, and it asserts
    // on one whose side not to move stands in check.
    // Bare kings are no table's.
    const int pieces = popCount(board.occupied);
    return largest == 0 || board.castling != 0 || pieces > largest || pieces < 3 || board.moverInCheck();
}

unsigned probeLibrary(const ChessBoard &board) {
    return tb_probe_wdl(board.colourPieces[WHITE], board.colourPieces[BLACK],
                        board.pieces[WHITE][KING] | board.pieces[BLACK][KING],
                        board.pieces[WHITE][QUEEN] | board.pieces[BLACK][QUEEN],
                        board.pieces[WHITE][ROOK] | board.pieces[BLACK][ROOK],
                        board.pieces[WHITE][BISHOP] | board.pieces[BLACK][BISHOP],
                        board.pieces[WHITE][KNIGHT] | board.pieces[BLACK][KNIGHT],
                        board.pieces[WHITE][PAWN] | board.pieces[BLACK][PAWN], 0, 0, enPassantSquare(board),
                        board.side == WHITE);
}

// The piece code of the library's promotion code.
int promotionPiece(unsigned promotes) {
    switch (promotes) {
    case TB_PROMOTES_QUEEN: return QUEEN;
    case TB_PROMOTES_ROOK: return ROOK;
    case TB_PROMOTES_BISHOP: return BISHOP;
    case TB_PROMOTES_KNIGHT: return KNIGHT;
    default: return EMPTY;
    }
}

// Ranks a move's result for the side that plays it: 2 won, 1 drawn, 0 lost.
// Under the fifty-move rule a cursed win is a draw, and so is a blessed loss.
int resultRank(TablebaseResult result, bool fiftyMoveRule) {
    switch (result) {
    case TablebaseResult::WIN: return 2;
    case TablebaseResult::CURSED_WIN: return fiftyMoveRule ? 1 : 2;
    case TablebaseResult::DRAW: return 1;
    case TablebaseResult::BLESSED_LOSS: return fiftyMoveRule ? 1 : 0;
    default: return 0;
    }
}

TablebaseResult rankResult(int rank) {
    return rank == 2 ? TablebaseResult::WIN : rank == 1 ? TablebaseResult::DRAW : TablebaseResult::LOSS;
}

// The result for the side to move of a position one ply on, seen from the other side.
TablebaseResult reversed(TablebaseResult result) {
    switch (result) {
    case TablebaseResult::WIN: return TablebaseResult::LOSS;
    case TablebaseResult::CURSED_WIN: return TablebaseResult::BLESSED_LOSS;
    case TablebaseResult::BLESSED_LOSS: return TablebaseResult::CURSED_WIN;
    case TablebaseResult::LOSS: return TablebaseResult::WIN;
    default: return TablebaseResult::DRAW;
    }
}

// Runs a call of the library with its messages on standard error (it writes
// some while it unmaps tables it has read) taken into the log instead.
template <typename Call> auto quietly(Call call) {
    fflush(stderr);
    FILE *capture = tmpfile();
    const int saved = capture ? dup(STDERR_FILENO) : -1;
    if (saved >= 0) dup2(fileno(capture), STDERR_FILENO);
    auto value = call();
    if (saved >= 0) {
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        rewind(capture);
        char line[256];
        while (fgets(line, sizeof line, capture)) {
            line[strcspn(line, "\n")] = 0;
            gLogFile.write(LOG_DEBUG, "tablebase library: %s", line);
        }
    }
    if (capture) fclose(capture);
    return value;
}
#endif

}  // namespace

int tablebaseNamePieces(const std::string &name, bool &distance) {
    distance = endsWith(name, ".rtbz");
    if (!distance && !endsWith(name, ".rtbw")) return 0;
    const std::string material = name.substr(0, name.size() - 5);
    const size_t v = material.find('v');
    if (v == std::string::npos) return 0;
    int pieces = 0;
    for (const std::string &side : {material.substr(0, v), material.substr(v + 1)}) {
        if (side.empty() || side[0] != 'K') return 0;
        for (size_t i = 1; i < side.size(); i++)
            if (!strchr("QRBNP", side[i])) return 0;
        pieces += (int)side.size();
    }
    return pieces <= MAX_TABLE_PIECES ? pieces : 0;
}

std::string tablebaseFileProblem(const std::string &file, bool distance) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return errno == ENOENT ? "not found (a broken link)" : "cannot be read";
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return "cannot be read";
    unsigned char magic[4] = {};
    const ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    if (got < 0) return "cannot be read";
    if (got < (ssize_t)sizeof magic || memcmp(magic, distance ? DTZ_MAGIC : WDL_MAGIC, sizeof magic) != 0)
        return "not a Syzygy table";
    if (status.st_size < TABLE_MIN_SIZE || status.st_size % TABLE_ALIGNMENT != TABLE_TAIL) return "truncated";
    return "";
}

// At the program's end the tables' memory goes with the process.
ChessTablebases::~ChessTablebases() { removeStagingFolder(); }

bool ChessTablebases::supported() {
#ifdef VANTREL_SYZYGY
    return true;
#else
    return false;
#endif
}

void ChessTablebases::removeStagingFolder() {
    if (stagingFolder.empty()) return;
    if (DIR *dir = opendir(stagingFolder.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            unlink((stagingFolder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(stagingFolder.c_str());
    stagingFolder.clear();
}

void ChessTablebases::unload() {
    // The library's own release leaves it unable to load again (its next
    // initialisation crashes): the tables stay open until the next load,
    // which replaces them, and no probe reaches them meanwhile.
    largestPieces = 0;
    loadedTables = 0;
    loadedPath.clear();
    removeStagingFolder();
}

namespace {

// A file that passed the checks: where it is, its name and what it holds.
struct TableFile {
    std::string path, name;
    int pieces;
    bool distance;
};

#ifdef VANTREL_SYZYGY
// A legal position of a table's material (the name's first side White) with
// the given side to move, found by a fixed walk over placements; false when
// none was found.
bool samplePosition(const std::string &name, int side, ChessBoard &board, uint32_t &seed) {
    const std::string material = name.substr(0, name.size() - 5);
    for (int attempt = 0; attempt < 1000; attempt++) {
        ChessSquareArray squares = {};
        int colour = WHITE;
        bool placed = true;
        for (char letter : material) {
            if (letter == 'v') {
                colour = BLACK;
                continue;
            }
            const int piece = (int)(strchr(" PNBRQK", letter) - " PNBRQK");
            int square = -1;
            for (int tries = 0; tries < 64 && square < 0; tries++) {
                seed = seed * 1103515245u + 12345u;
                const int sq = (int)((seed >> 16) % 64);
                if (squares[sq] || (piece == PAWN && (rankOf(sq) == 0 || rankOf(sq) == 7))) continue;
                square = sq;
            }
            if (square < 0) {
                placed = false;
                break;
            }
            squares[square] = (int8_t)(colour == WHITE ? piece : -piece);
        }
        if (!placed) continue;
        board.setFromArray(squares, side, 0, 0, 0);
        if (!board.moverInCheck()) return true;
    }
    return false;
}

// The library reads a table only when a probe first needs it, and a damaged
// table (cut short, say, yet of a table's size) can crash it there. Each file
// is therefore read once by a child process first, smallest tables first: the
// child probes a position of each in turn and reports every one it got
// through; a file it dies or hangs on is left out, and a new child goes on
// after it. Returns the indexes of the files left out.
// In the trial child a fault is the expected answer to a damaged table: the
// child ends at once with its own status, on a stack of its own (a table can
// make the library recurse until the stack is gone), so that neither a core
// dump nor a sanitizer's report is made of it.
void exitQuietlyOnFault(int) { _exit(4); }

void endTrialChildQuietlyOnFault() {
    static char faultStack[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = faultStack;
    alternate.ss_size = sizeof faultStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction quiet = {};
    quiet.sa_handler = exitQuietlyOnFault;
    quiet.sa_flags = SA_ONSTACK;
    sigemptyset(&quiet.sa_mask);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(fault, &quiet, nullptr);
}

std::vector<size_t> filesTheLibraryFailsOn(const std::string &folder, const std::vector<TableFile> &files) {
    // Long enough for a cold disk to deliver a table's first blocks.
    const int TRIAL_TIMEOUT_MS = 10000;
    // Positions probed in a win-draw-loss table (both sides to move, the
    // pawns of a pawn table on several files), and placements tried for one
    // that is not drawn, which the distance table is read for.
    const int TRIAL_WDL_POSITIONS = 64;
    const int TRIAL_POSITIONS = 256;
    std::vector<size_t> failed;
    size_t next = 0;
    while (next < files.size()) {
        int channel[2];
        if (pipe(channel) != 0) break;
        fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            close(channel[0]);
            close(channel[1]);
            break;
        }
        if (child == 0) {
            close(channel[0]);
            endTrialChildQuietlyOnFault();
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            if (!tb_init(folder.c_str())) _exit(2);
            for (size_t i = next; i < files.size(); i++) {
                // A few positions of the win-draw-loss table; the distance
                // table is read for a position that is not drawn only.
                uint32_t seed = 12345;
                ChessBoard board;
                for (int sample = 0;
                     sample < TRIAL_POSITIONS && samplePosition(files[i].name, sample & 1 ? BLACK : WHITE, board, seed);
                     sample++) {
                    const unsigned wdl = probeLibrary(board);
                    if (!files[i].distance || wdl == TB_RESULT_FAILED) {
                        if (sample + 1 >= TRIAL_WDL_POSITIONS || wdl == TB_RESULT_FAILED) break;
                        continue;
                    }
                    if (wdl == TB_DRAW) continue;
                    unsigned results[TB_MAX_MOVES];
                    (void)tb_probe_root(board.colourPieces[WHITE], board.colourPieces[BLACK],
                                        board.pieces[WHITE][KING] | board.pieces[BLACK][KING],
                                        board.pieces[WHITE][QUEEN] | board.pieces[BLACK][QUEEN],
                                        board.pieces[WHITE][ROOK] | board.pieces[BLACK][ROOK],
                                        board.pieces[WHITE][BISHOP] | board.pieces[BLACK][BISHOP],
                                        board.pieces[WHITE][KNIGHT] | board.pieces[BLACK][KNIGHT],
                                        board.pieces[WHITE][PAWN] | board.pieces[BLACK][PAWN], 0, 0, 0,
                                        board.side == WHITE, results);
                    break;
                }
                const uint32_t done = (uint32_t)i;
                if (write(channel[1], &done, sizeof done) != (ssize_t)sizeof done) _exit(3);
            }
            _exit(0);
        }
        close(channel[1]);
        size_t reached = next;  // the first file not reported
        for (;;) {
            struct pollfd waiting = {channel[0], POLLIN, 0};
            if (poll(&waiting, 1, TRIAL_TIMEOUT_MS) <= 0) {
                kill(child, SIGKILL);
                break;
            }
            uint32_t done;
            if (read(channel[0], &done, sizeof done) != (ssize_t)sizeof done) break;
            reached = (size_t)done + 1;
        }
        close(channel[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (reached >= files.size()) break;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
            // The library would not start on the folder at all: nothing is read.
            for (size_t i = reached; i < files.size(); i++) failed.push_back(i);
            break;
        }
        failed.push_back(reached);
        unlink((folder + "/" + files[reached].name).c_str());
        next = reached + 1;
    }
    return failed;
}
#endif

}  // namespace

TablebaseLoadReport ChessTablebases::load(const std::string &path) {
    TablebaseLoadReport report;
    unload();
    if (path.empty() || path == "<empty>") return report;
    if (!supported()) {
        report.problems.push_back("this build of Vantrel reads no Syzygy tablebases (built without libfathom)");
        return report;
    }
    // The files that pass the checks, first folder first: the library, too,
    // takes a table from the first folder that has it.
    std::vector<TableFile> files;
    std::set<std::string> names;
    for (const std::string &folder : splitPath(path)) {
        struct stat status;
        if (stat(folder.c_str(), &status) != 0) {
            report.problems.push_back("Syzygy folder " + folder + " not found");
            continue;
        }
        DIR *dir = S_ISDIR(status.st_mode) ? opendir(folder.c_str()) : nullptr;
        if (!dir) {
            report.problems.push_back("Syzygy folder " + folder +
                                      (S_ISDIR(status.st_mode) ? " cannot be read" : " is not a folder"));
            continue;
        }
        std::vector<std::string> entries;
        while (struct dirent *entry = readdir(dir)) entries.push_back(entry->d_name);
        closedir(dir);
        std::sort(entries.begin(), entries.end());
        for (const std::string &name : entries) {
            bool distance = false;
            const int pieces = tablebaseNamePieces(name, distance);
            if (pieces == 0 || names.count(name)) continue;
            const std::string file = folder + "/" + name;
            const std::string problem = tablebaseFileProblem(file, distance);
            if (!problem.empty()) {
                report.problems.push_back("Syzygy file " + file + " left out: " + problem);
                continue;
            }
            names.insert(name);
            files.push_back({file, name, pieces, distance});
        }
    }
    if (files.empty()) {
        report.problems.push_back("no Syzygy tables found in " + path);
        return report;
    }
#ifdef VANTREL_SYZYGY
    // The library is given a folder of its own, with links to the files that
    // passed, so that it never opens one that did not.
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vantrel-syzygy-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
        report.problems.push_back("no folder for the checked Syzygy files: " + std::string(strerror(errno)));
        return report;
    }
    stagingFolder = buffer.data();
    // Smaller tables first: a probe of a larger one may read them too.
    std::stable_sort(files.begin(), files.end(), [](const TableFile &a, const TableFile &b) {
        return a.pieces != b.pieces ? a.pieces < b.pieces : a.distance < b.distance;
    });
    std::vector<TableFile> linked;
    for (const TableFile &file : files) {
        char *absolute = realpath(file.path.c_str(), nullptr);
        const std::string target = absolute ? absolute : file.path;
        free(absolute);
        if (symlink(target.c_str(), (stagingFolder + "/" + file.name).c_str()) != 0)
            report.problems.push_back("Syzygy file " + file.path + " left out: " + strerror(errno));
        else
            linked.push_back(file);
    }
    std::vector<bool> usable(linked.size(), true);
    for (size_t failed : filesTheLibraryFailsOn(stagingFolder, linked)) {
        usable[failed] = false;
        report.problems.push_back("Syzygy file " + linked[failed].path + " left out: damaged (the library fails on it)");
    }
    for (size_t i = 0; i < linked.size(); i++)
        if (usable[i]) (linked[i].distance ? report.distanceTables : report.tables)++;
    if (report.tables + report.distanceTables == 0) {
        removeStagingFolder();
        report.problems.push_back("no Syzygy tables found in " + path);
        return report;
    }
    if (!quietly([this] { return tb_init(stagingFolder.c_str()); })) {
        report.problems.push_back("the Syzygy tables of " + path + " could not be opened");
        unload();
        report.tables = report.distanceTables = 0;
        return report;
    }
    loadedPath = path;
    // The library's own count can be left over from the tables it had before
    // (it keeps the larger), and it must never be asked about a position
    // larger than the tables it has now.
    int largestTable = 0;
    for (size_t i = 0; i < linked.size(); i++)
        if (usable[i] && !linked[i].distance && linked[i].pieces > largestTable) largestTable = linked[i].pieces;
    largestPieces = largestTable < (int)TB_LARGEST ? largestTable : (int)TB_LARGEST;
    loadedTables = report.tables;
    report.largest = largestPieces;
    gLogFile.write(LOG_INFO, "Syzygy tablebases: %d tables of up to %d pieces from %s", loadedTables, largestPieces,
                   path.c_str());
#endif
    return report;
}

bool ChessTablebases::probe(const ChessBoard &board, TablebaseResult &result) const {
#ifdef VANTREL_SYZYGY
    if (outsideTables(board, largestPieces) || board.halfmoveClock != 0) return false;
    const unsigned wdl = probeLibrary(board);
    if (wdl == TB_RESULT_FAILED) return false;
    result = fromLibrary(wdl);
    return true;
#else
    (void)board, (void)result;
    return false;
#endif
}

int ChessTablebases::filterRootMoves(const ChessBoard &board, ChessMoveEntry *moves, int count, bool fiftyMoveRule,
                                     TablebaseResult &result) const {
#ifdef VANTREL_SYZYGY
    if (count <= 0 || outsideTables(board, largestPieces)) return count;
    int ranks[MAX_MOVES];
    int distances[MAX_MOVES];  // plies to the next capture or pawn move after each, -1 unknown
    unsigned results[TB_MAX_MOVES];
    const unsigned root =
        tb_probe_root(board.colourPieces[WHITE], board.colourPieces[BLACK],
                      board.pieces[WHITE][KING] | board.pieces[BLACK][KING],
                      board.pieces[WHITE][QUEEN] | board.pieces[BLACK][QUEEN],
                      board.pieces[WHITE][ROOK] | board.pieces[BLACK][ROOK],
                      board.pieces[WHITE][BISHOP] | board.pieces[BLACK][BISHOP],
                      board.pieces[WHITE][KNIGHT] | board.pieces[BLACK][KNIGHT],
                      board.pieces[WHITE][PAWN] | board.pieces[BLACK][PAWN], board.halfmoveClock, 0,
                      enPassantSquare(board), board.side == WHITE, results);
    if (root != TB_RESULT_FAILED) {
        // Each move's result, for the side that plays it, with the clock
        // after it counted against the distance to zero.
        for (int i = 0; i < count; i++) {
            const ChessMove move = moves[i].move;
            ranks[i] = -1;
            for (int r = 0; results[r] != TB_RESULT_FAILED && r < TB_MAX_MOVES - 1; r++)
                if ((int)TB_GET_FROM(results[r]) == moveFrom(move) && (int)TB_GET_TO(results[r]) == moveTo(move) &&
                    promotionPiece(TB_GET_PROMOTES(results[r])) == movePromotion(move)) {
                    ranks[i] = resultRank(fromLibrary(TB_GET_WDL(results[r])), fiftyMoveRule);
                    distances[i] = (int)TB_GET_DTZ(results[r]);
                    break;
                }
            if (ranks[i] < 0) return count;
        }
    } else {
        // Without the distance tables: each move by the win-draw-loss tables
        // of the position after it, which cannot count the clock.
        for (int i = 0; i < count; i++) {
            distances[i] = -1;
            ChessBoard after = board;
            ChessUndo undo;
            after.makeMove(moves[i].move, undo);
            TablebaseResult replyResult;
            if (outsideTables(after, largestPieces)) return count;
            const unsigned wdl = probeLibrary(after);
            if (wdl == TB_RESULT_FAILED) return count;
            replyResult = fromLibrary(wdl);
            ranks[i] = resultRank(reversed(replyResult), fiftyMoveRule);
        }
    }
    int best = 0;
    for (int i = 0; i < count; i++)
        if (ranks[i] > best) best = ranks[i];
    // Under the fifty-move rule a win must also be converted in time. The
    // tables' distances may be a ply short (a win at the rule's last ply is
    // then lost to it), so the wins kept leave a few plies to spare; once no
    // move does, only the shortest wins are kept.
    int longest = INT_MAX;
    if (best == 2 && fiftyMoveRule && root != TB_RESULT_FAILED) {
        int shortest = INT_MAX;
        for (int i = 0; i < count; i++)
            if (ranks[i] == 2 && distances[i] >= 0 && distances[i] < shortest) shortest = distances[i];
        longest = FIFTY_MOVE_PLIES - board.halfmoveClock - SPARE_PLIES;
        if (longest < shortest) longest = shortest;
    }
    int kept = 0;
    for (int i = 0; i < count; i++)
        if (ranks[i] == best && (best != 2 || distances[i] < 0 || distances[i] <= longest)) moves[kept++] = moves[i];
    result = rankResult(best);
    return kept;
#else
    (void)board, (void)moves, (void)fiftyMoveRule, (void)result;
    return count;
#endif
}
