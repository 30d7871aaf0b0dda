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
#include <thread>
#include <unistd.h>

#include "log/logfile.h"
#include "search/tablebaseguard.h"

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

bool ChessTablebases::supported() {
#ifdef VANTREL_SYZYGY
    return true;
#else
    return false;
#endif
}

namespace {

const char STAGING_PREFIX[] = "vantrel-syzygy-";

// Removes a staging folder: its links, then the folder.
void removeFolderOfLinks(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

}  // namespace

void removeStaleStagingFolders(const std::string &root) {
    DIR *dir = opendir(root.c_str());
    if (!dir) return;
    const size_t prefixLength = sizeof(STAGING_PREFIX) - 1;
    std::vector<std::string> stale;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (strncmp(name, STAGING_PREFIX, prefixLength) != 0) continue;
        char *end = nullptr;
        const long pid = strtol(name + prefixLength, &end, 10);
        if (pid <= 0 || pid > INT_MAX || end == name + prefixLength || *end != '-') continue;
        // Another user's folder, or one of a program that still runs, stays.
        const std::string folder = root + "/" + name;
        struct stat status;
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        stale.push_back(folder);
    }
    closedir(dir);
    for (const std::string &folder : stale) {
        removeFolderOfLinks(folder);
        gLogFile.write(LOG_INFO, "removed %s, left by a program that ended without removing it", folder.c_str());
    }
}

void ChessTablebases::removeStagingFolder() {
    if (stagingFolder.empty()) return;
    removeFolderOfLinks(stagingFolder);
    stagingFolder.clear();
}

void ChessTablebases::unload() {
    // The library's own release leaves it unable to load again (its next
    // initialisation crashes): the tables stay open until the next load,
    // which replaces them, and no probe reaches them meanwhile.
    cancelTrial();
    largestPieces = 0;
    loadedTables = 0;
    loadedPath.clear();
    removeStagingFolder();
}

namespace {

// A file that passed the checks: where it is, its name, what it holds and
// its size in bytes.
struct TableFile {
    std::string path, name;
    int pieces;
    bool distance;
    long long bytes;
};

#ifdef VANTREL_SYZYGY
// A legal position of a table's material with the given side to move, the
// name's first side White (Black when flipped), found by a fixed walk over
// placements; false when none was found.
bool samplePosition(const std::string &name, int side, bool flipped, ChessBoard &board, uint64_t &seed) {
    const std::string material = name.substr(0, name.size() - 5);
    for (int attempt = 0; attempt < 1000; attempt++) {
        ChessSquareArray squares = {};
        int colour = flipped ? BLACK : WHITE;
        bool placed = true;
        for (char letter : material) {
            if (letter == 'v') {
                colour = colour == WHITE ? BLACK : WHITE;
                continue;
            }
            const int piece = (int)(strchr(" PNBRQK", letter) - " PNBRQK");
            int square = -1;
            for (int tries = 0; tries < 64 && square < 0; tries++) {
                // The high bits of a 64-bit step: the low bits of a small
                // generator repeat soon and leave most placements untried.
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                const int sq = (int)(seed >> 58);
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
// table (of a table's size yet cut short or damaged inside) can crash it
// there. Each file is therefore read by a child process first: the child
// probes positions of each of its files in turn and reports every one it got
// through; a file it dies or hangs on is left out, and a new child goes on
// after it.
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

// The library's parts of a table are found through small index tables spread
// over the file (and decoded in blocks of their own), so a damage crashes it
// only at the positions whose part, index entry or block it hits. The trial
// probes enough positions of a file that each of them is likely read: one
// win-draw-loss probe for every TRIAL_WDL_BYTES bytes of a win-draw-loss
// table and one root probe (the distances of every move, about thirty
// distance-table reads) for every TRIAL_DTZ_BYTES bytes of a distance table,
// at least the minimum of each. On the 3- and 4-piece set (6.3 MB) that is
// about 2 s of processor time; a set of more than TRIAL_FULL_BYTES has its
// counts scaled down to what that many bytes would get, so that the trial
// ends in a few minutes whatever the set (and reads the larger sets thinner).
const long long TRIAL_FULL_BYTES = 1ll << 30;
const long long TRIAL_WDL_BYTES = 16;
const long long TRIAL_DTZ_BYTES = 256;
const long long TRIAL_MIN_WDL_POSITIONS = 256;
const long long TRIAL_MIN_DTZ_POSITIONS = 256;
// A distance table is read only for a position that is not drawn: placements
// tried for each one probed, before the file counts as tried.
const long long TRIAL_DTZ_PLACEMENTS = 8;
// Children trying files at once: the tables of one piece count and kind read
// only those of fewer pieces, and those of their own material of the other
// kind, which are tried before them.
const int TRIAL_CHILDREN = 2;
// A child that reports nothing for this long hangs; it reports after each
// file and every TRIAL_BEAT positions (long enough for a cold disk to deliver
// a table's first blocks).
const int TRIAL_TIMEOUT_MS = 10000;
const long long TRIAL_BEAT = 4096;
const uint32_t BEAT = 0xFFFFFFFFu;

// The positions probed in a file; scale is 1 up to TRIAL_FULL_BYTES in all.
long long trialPositions(const TableFile &file, double scale) {
    const long long bytes = (long long)((double)file.bytes * scale);
    return file.distance ? std::max(TRIAL_MIN_DTZ_POSITIONS, bytes / TRIAL_DTZ_BYTES)
                         : std::max(TRIAL_MIN_WDL_POSITIONS, bytes / TRIAL_WDL_BYTES);
}

void probeRoot(const ChessBoard &board) {
    unsigned results[TB_MAX_MOVES];
    (void)tb_probe_root(board.colourPieces[WHITE], board.colourPieces[BLACK],
                        board.pieces[WHITE][KING] | board.pieces[BLACK][KING],
                        board.pieces[WHITE][QUEEN] | board.pieces[BLACK][QUEEN],
                        board.pieces[WHITE][ROOK] | board.pieces[BLACK][ROOK],
                        board.pieces[WHITE][BISHOP] | board.pieces[BLACK][BISHOP],
                        board.pieces[WHITE][KNIGHT] | board.pieces[BLACK][KNIGHT],
                        board.pieces[WHITE][PAWN] | board.pieces[BLACK][PAWN], 0, 0, 0, board.side == WHITE, results);
}

bool tell(int channel, uint32_t word) { return write(channel, &word, sizeof word) == (ssize_t)sizeof word; }

// The child's work: the files of order[from..) in turn, each reported by its
// place in order when done.
[[noreturn]] void tryFiles(const std::string &folder, const std::vector<TableFile> &files,
                           const std::vector<size_t> &order, size_t from, double scale, int channel) {
    endTrialChildQuietlyOnFault();
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
    }
    guardTablebaseLibraryMemory();
    if (!tb_init(folder.c_str())) _exit(2);
    for (size_t at = from; at < order.size(); at++) {
        const TableFile &file = files[order[at]];
        const long long positions = trialPositions(file, scale);
        const long long placements = file.distance ? positions * TRIAL_DTZ_PLACEMENTS : positions;
        uint64_t seed = 12345;
        ChessBoard board;
        long long probed = 0;
        for (long long tried = 0; tried < placements && probed < positions; tried++) {
            // Both sides to move, for a table may keep one part for each, and
            // either side White: the library reads the table the same way for
            // the material with the colours swapped, but through other paths
            // (a damage some positions of one colouring crashed on was
            // missed by 50,000 of the other).
            if (!samplePosition(file.name, tried & 1 ? BLACK : WHITE, (tried & 2) != 0, board, seed)) break;
            if (tried % TRIAL_BEAT == TRIAL_BEAT - 1 && !tell(channel, BEAT)) _exit(3);
            const unsigned wdl = probeLibrary(board);
            // A table the library cannot use at all (one it needs is missing).
            if (wdl == TB_RESULT_FAILED) break;
            if (file.distance) {
                if (wdl == TB_DRAW) continue;
                probeRoot(board);
            }
            probed++;
        }
        if (!tell(channel, (uint32_t)at)) _exit(3);
    }
    _exit(0);
}

// The material of a table's name with its two sides in a fixed order:
// "KPvKN.rtbw" and "KNvKP.rtbz" are the same one.
std::string materialOf(const std::string &name) {
    const std::string material = name.substr(0, name.size() - 5);
    const size_t v = material.find('v');
    const std::string first = material.substr(0, v), second = material.substr(v + 1);
    return first < second ? first + "v" + second : second + "v" + first;
}

bool sameMaterial(const std::string &a, const std::string &b) { return materialOf(a) == materialOf(b); }

// One line of the trial: the files it tries in turn and its child.
struct TrialLine {
    std::vector<size_t> order;  // indexes into the files
    size_t next = 0;            // the first file of order not yet reported
    pid_t child = -1;
    int channel = -1;
    int quietMs = 0;  // since the child last reported
};

// Tries the files (indexes into files) with up to TRIAL_CHILDREN children at
// once; adds the files left out to failed.
void tryGroup(const std::string &folder, const std::vector<TableFile> &files, const std::vector<size_t> &group,
              double scale, const std::atomic<bool> &cancelled, std::vector<size_t> &failed) {
    const int POLL_MS = 100;  // how soon a cancel is seen
    std::vector<TrialLine> lines((size_t)std::min<size_t>(TRIAL_CHILDREN, group.size()));
    // The largest files first, each to the line with the least bytes so far.
    std::vector<size_t> bySize = group;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](size_t a, size_t b) { return files[a].bytes > files[b].bytes; });
    std::vector<long long> load(lines.size(), 0);
    for (size_t index : bySize) {
        const size_t line = (size_t)(std::min_element(load.begin(), load.end()) - load.begin());
        lines[line].order.push_back(index);
        load[line] += files[index].bytes;
    }
    for (;;) {
        bool running = false;
        for (TrialLine &line : lines) {
            if (line.child > 0 || line.next >= line.order.size()) continue;
            int channel[2];
            if (pipe(channel) != 0) {
                // Not tried, so not used.
                for (size_t at = line.next; at < line.order.size(); at++) failed.push_back(line.order[at]);
                line.next = line.order.size();
                continue;
            }
            // No stdio flush first: the input thread may hold standard input's
            // lock while it waits for a line, and the child ends with _exit,
            // which writes nothing the parent had buffered.
            const pid_t child = fork();
            if (child == 0) {
                close(channel[0]);
                tryFiles(folder, files, line.order, line.next, scale, channel[1]);
            }
            close(channel[1]);
            if (child < 0) {
                close(channel[0]);
                for (size_t at = line.next; at < line.order.size(); at++) failed.push_back(line.order[at]);
                line.next = line.order.size();
                continue;
            }
            line.child = child;
            line.channel = channel[0];
            line.quietMs = 0;
        }
        std::vector<struct pollfd> waiting;
        std::vector<TrialLine *> owners;
        for (TrialLine &line : lines)
            if (line.child > 0) {
                waiting.push_back({line.channel, POLLIN, 0});
                owners.push_back(&line);
                running = true;
            }
        if (!running) break;
        const int ready = poll(waiting.data(), (nfds_t)waiting.size(), POLL_MS);
        for (size_t w = 0; w < waiting.size(); w++) {
            TrialLine &line = *owners[w];
            bool ended = false;
            if (ready > 0 && waiting[w].revents) {
                uint32_t word;
                if (read(line.channel, &word, sizeof word) != (ssize_t)sizeof word)
                    ended = true;
                else {
                    line.quietMs = 0;
                    if (word != BEAT) line.next = (size_t)word + 1;
                }
            } else if ((line.quietMs += POLL_MS) >= TRIAL_TIMEOUT_MS || cancelled.load()) {
                kill(line.child, SIGKILL);
                ended = true;
            }
            if (!ended) continue;
            close(line.channel);
            int status = 0;
            while (waitpid(line.child, &status, 0) < 0 && errno == EINTR) {
            }
            line.child = -1;
            if (line.next >= line.order.size() || cancelled.load()) continue;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
                // The library would not start on the folder at all: nothing is read.
                for (size_t at = line.next; at < line.order.size(); at++) failed.push_back(line.order[at]);
                line.next = line.order.size();
                continue;
            }
            // The library reads one file of a material, whichever side it
            // names first, and the positions of either read it: a failure
            // leaves out both files of the material.
            const size_t culprit = line.order[line.next];
            for (size_t index : group)
                if (files[index].distance == files[culprit].distance &&
                    sameMaterial(files[index].name, files[culprit].name)) {
                    failed.push_back(index);
                    unlink((folder + "/" + files[index].name).c_str());
                }
            line.next++;
        }
    }
}

// Returns the indexes of the files left out, of files sorted by piece count
// and kind: each group of one piece count and kind is tried after those
// before it, whose tables its probes may read.
std::vector<size_t> filesTheLibraryFailsOn(const std::string &folder, const std::vector<TableFile> &files,
                                           const std::atomic<bool> &cancelled) {
    std::vector<size_t> failed;
    long long total = 0;
    for (const TableFile &file : files) total += file.bytes;
    const double scale = total > TRIAL_FULL_BYTES ? (double)TRIAL_FULL_BYTES / (double)total : 1.0;
    for (size_t first = 0; first < files.size() && !cancelled.load();) {
        std::vector<size_t> group;
        size_t end = first;
        while (end < files.size() && files[end].pieces == files[first].pieces &&
               files[end].distance == files[first].distance)
            group.push_back(end++);
        tryGroup(folder, files, group, scale, cancelled, failed);
        first = end;
    }
    std::sort(failed.begin(), failed.end());
    failed.erase(std::unique(failed.begin(), failed.end()), failed.end());
    return failed;
}
#endif

}  // namespace

// A load whose files are being tried: the files linked in the staging folder
// (smallest first), the trial's thread and what it found.
struct ChessTablebases::Trial {
    std::string path;
    std::vector<TableFile> files;
    std::vector<bool> usable;
    TablebaseLoadReport found;  // the trial's own problems, the tables and their pieces
    std::function<void(const TablebaseLoadReport &)> finished;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};
    std::thread thread;
};

// At the program's end the tables' memory goes with the process.
ChessTablebases::~ChessTablebases() {
    cancelTrial();
    removeStagingFolder();
}

TablebaseLoadReport ChessTablebases::load(const std::string &path) {
    TablebaseLoadReport report = startLoad(path, nullptr);
    if (!trial) return report;
    trial->thread.join();
    const TablebaseLoadReport found = trial->found;
    report.problems.insert(report.problems.end(), found.problems.begin(), found.problems.end());
    adoptTriedTables();
    if (found.tables + found.distanceTables > 0 && largest() == 0)
        report.problems.push_back("the Syzygy tables of " + path + " could not be opened");
    report.trying = 0;
    report.tables = largest() > 0 ? loadedTables : 0;
    report.distanceTables = largest() > 0 ? loadedDistanceTables : 0;
    report.largest = largest();
    return report;
}

TablebaseLoadReport ChessTablebases::loadInBackground(const std::string &path,
                                                      std::function<void(const TablebaseLoadReport &)> finished) {
    return startLoad(path, std::move(finished));
}

void ChessTablebases::cancelTrial() {
    if (!trial) return;
    trial->cancelled.store(true);
    if (trial->thread.joinable()) trial->thread.join();
    trial.reset();
    trialPending.store(false, std::memory_order_release);
}

TablebaseLoadReport ChessTablebases::startLoad(const std::string &path,
                                               [[maybe_unused]] std::function<void(const TablebaseLoadReport &)> finished) {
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
            struct stat table;
            names.insert(name);
            files.push_back({file, name, pieces, distance, stat(file.c_str(), &table) == 0 ? (long long)table.st_size : 0});
        }
    }
    if (files.empty()) {
        report.problems.push_back("no Syzygy tables found in " + path);
        return report;
    }
#ifdef VANTREL_SYZYGY
    // The library is given a folder of its own, with links to the files that
    // passed, so that it never opens one that did not.
    // Its name holds the process number, so that a later load can tell
    // the folders of programs that were killed before they removed theirs.
    const char *tmp = getenv("TMPDIR");
    const std::string root = tmp && *tmp == '/' ? tmp : "/tmp";
    removeStaleStagingFolders(root);
    std::string pattern = root + "/" + STAGING_PREFIX + std::to_string((long)getpid()) + "-XXXXXX";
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
    trial.reset(new Trial);
    trial->path = path;
    trial->finished = std::move(finished);
    for (const TableFile &file : files) {
        char *absolute = realpath(file.path.c_str(), nullptr);
        const std::string target = absolute ? absolute : file.path;
        free(absolute);
        if (symlink(target.c_str(), (stagingFolder + "/" + file.name).c_str()) != 0)
            report.problems.push_back("Syzygy file " + file.path + " left out: " + strerror(errno));
        else
            trial->files.push_back(file);
    }
    if (trial->files.empty()) {
        trial.reset();
        removeStagingFolder();
        report.problems.push_back("no Syzygy tables found in " + path);
        return report;
    }
    loadedPath = path;
    report.trying = (int)trial->files.size();
    trialPending.store(true, std::memory_order_release);
    Trial *running = trial.get();
    const std::string folder = stagingFolder;
    running->thread = std::thread([running, folder] {
        Trial &t = *running;
        t.usable.assign(t.files.size(), true);
        for (size_t failed : filesTheLibraryFailsOn(folder, t.files, t.cancelled)) {
            t.usable[failed] = false;
            t.found.problems.push_back("Syzygy file " + t.files[failed].path +
                                       " left out: damaged (the library fails on it)");
        }
        for (size_t i = 0; i < t.files.size(); i++)
            if (t.usable[i]) {
                (t.files[i].distance ? t.found.distanceTables : t.found.tables)++;
                if (!t.files[i].distance && t.files[i].pieces > t.found.largest) t.found.largest = t.files[i].pieces;
            }
        if (t.found.tables + t.found.distanceTables == 0) t.found.problems.push_back("no Syzygy tables found in " + t.path);
        for (const std::string &problem : t.found.problems) gLogFile.write(LOG_WARNING, "%s", problem.c_str());
        gLogFile.write(LOG_INFO, "Syzygy tablebases: the trial of %d files of %s ended", (int)t.files.size(),
                       t.path.c_str());
        t.ended.store(true, std::memory_order_release);
        if (!t.cancelled.load() && t.finished) t.finished(t.found);
    });
#endif
    return report;
}

bool ChessTablebases::adoptTriedTables() {
#ifdef VANTREL_SYZYGY
    if (!trial || !trial->ended.load(std::memory_order_acquire)) return false;
    if (trial->thread.joinable()) trial->thread.join();
    const TablebaseLoadReport found = trial->found;
    trial.reset();
    trialPending.store(false, std::memory_order_release);
    // Without tables the path stays what it was, for the protocol to compare
    // with the next one; the staging folder goes with the next load.
    if (found.tables + found.distanceTables == 0) return true;
    if (!quietly([this] { return tb_init(stagingFolder.c_str()); })) {
        gLogFile.write(LOG_ERROR, "the Syzygy tables of %s could not be opened", loadedPath.c_str());
        return true;
    }
    // The library's own count can be left over from the tables it had before
    // (it keeps the larger), and it must never be asked about a position
    // larger than the tables it has now.
    loadedTables = found.tables;
    loadedDistanceTables = found.distanceTables;
    largestPieces.store(found.largest < (int)TB_LARGEST ? found.largest : (int)TB_LARGEST,
                        std::memory_order_release);
    gLogFile.write(LOG_INFO, "Syzygy tablebases: %d tables of up to %d pieces from %s in use", loadedTables,
                   largest(), loadedPath.c_str());
    return true;
#else
    return false;
#endif
}

bool ChessTablebases::probe(const ChessBoard &board, TablebaseResult &result) const {
#ifdef VANTREL_SYZYGY
    if (outsideTables(board, largestPieces.load(std::memory_order_relaxed)) || board.halfmoveClock != 0) return false;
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
    const int largestTable = largest();
    if (count <= 0 || outsideTables(board, largestTable)) return count;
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
            if (outsideTables(after, largestTable)) return count;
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
