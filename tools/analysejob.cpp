// The -analyse job: every position of an EPD or PGN file searched to a limit,
// one JSON line each, resumable, split into shards across processes (Open MPI
// ranks or the tasks of a Slurm array), and for PGN input an annotated copy of
// the games. The engine is driven through its operations, as a protocol would.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "board/movetext.h"
#include "log/logfile.h"
#include "search/engine.h"
#include "shell/app.h"
#include "tools/analysecluster.h"
#include "tools/analyseinput.h"
#include "tools/analyseoptions.h"
#include "tools/analyserecord.h"
#include "tools/analyseshard.h"
#include "tools/annotatedpgn.h"
#include "tools/sanline.h"

namespace {

// Exit statuses of the job.
const int ANALYSE_COMPLETE = 0;
const int ANALYSE_SKIPPED = 1;  // some input could not be analysed (each named on standard error)
const int ANALYSE_FAILED = 2;   // the job could not run (arguments, files)

// Keeps the last report of each line of a search.
class LineRecorder : public ChessEngineListener {
public:
    // seen tells a line the engine reported from one still at its defaults, which a score or depth
    // of 0 could not.
    struct Report {
        bool seen = false;
        int depth = 0, seldepth = 0, score = 0;
        std::vector<ChessMove> moves;
    };
    // Index 0 is the best line; reset gives the number of entries.
    std::vector<Report> lines;

    void reset(int count) { lines.assign((size_t)count, Report()); }

    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t, uint32_t selDepth,
              int32_t, double) override {
        keep(0, depth, score, moves, count, selDepth);
    }
    void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t,
                   uint32_t selDepth, double, int32_t) override {
        if (line >= 1 && line <= lines.size()) keep(line - 1, depth, score, moves, count, selDepth);
    }

private:
    void keep(size_t index, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint32_t selDepth) {
        // Before the first reset lines is empty, and a report arriving then is dropped.
        if (index >= lines.size()) return;
        Report &report = lines[index];
        report.seen = true;
        report.depth = (int)depth;
        report.seldepth = (int)selDepth;
        report.score = score;
        // Each report replaces the one before, moves included, so what remains after a search is
        // its last word on that line.
        report.moves.assign(moves, moves + (count > 0 ? count : 0));
    }
};

// A mate score is turned into a number of moves and flagged as such; any other score passes
// through unchanged.
AnalyseScore engineScore(int score) {
    if (isMateScore(score)) return AnalyseScore{true, mateInMoves(score)};
    return AnalyseScore{false, score};
}

void say(const std::string &text) {
    fprintf(stderr, "analyse: %s\n", text.c_str());
    // The text goes in as an argument, not as the format, so a percent sign in a file name is
    // printed as it stands.
    gLogFile.write(LOG_WARNING, "analyse: %s", text.c_str());
}

// Compares device and inode rather than names, so a link or another spelling of the path is still
// recognised. A file that does not exist yet is the same as none.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Positions done of the total, the rate and the time left, on one line of a
// terminal; nothing when standard error goes elsewhere.
class Progress {
public:
    Progress(size_t total, size_t done) : total(total), resumed(done), done(done), shown(isatty(STDERR_FILENO) != 0) {}
    void step() {
        done++;
        if (!shown) return;
        const double seconds = timer.elapsed() * 0.000001;
        // The rate counts this run's positions only. With 100 in total, 40 resumed and 50 done
        // after 20 seconds, it is 0.5 a second, which leaves 100 seconds, shown as 0:01:40.
        const double rate = seconds > 0 ? (double)(done - resumed) / seconds : 0.0;
        const double left = rate > 0 ? (double)(total - done) / rate : 0.0;
        // The carriage return rewrites the line in place, and the blanks at its end cover what a
        // longer text left behind.
        fprintf(stderr, "\ranalyse: %zu / %zu positions, %.2f a second, %d:%02d:%02d left   ", done, total, rate,
                (int)(left / 3600), (int)(left / 60) % 60, (int)left % 60);
        if (done == total) fputc('\n', stderr);
        fflush(stderr);
    }
    double seconds() const { return timer.elapsed() * 0.000001; }
    size_t analysed() const { return done - resumed; }

private:
    ChessTimer timer;
    size_t total, resumed, done;
    bool shown;
};

// Runs one analysis from reading the input to the last output file. An item is known throughout by
// its index in input.items: shards select by it, ranks send it along with their records, and line
// k of the complete output belongs to item k. The list therefore must not change once it has been
// read. The engine is borrowed, while the options are the job's own copy.
class AnalyseJob {
public:
    AnalyseJob(ChessEngine *engine, const AnalyseOptions &options) : engine(engine), options(options) {}

    int run();

private:
    void setUpEngine();
    AnalyseRecord analyse(const AnalyseItem &item);
    std::vector<std::string> idsOf(const std::vector<size_t> &items) const;
    std::vector<size_t> shardItems(const AnalyseShard &shard, size_t from) const;
    int runAlone(const std::string &path, const AnalyseShard &shard, bool part);
    int runRanks();
    bool writeAnnotatedPgn();
    // Problems in the input do not fail the job; they only change its exit status.
    int finalStatus() const { return input.problems.empty() ? ANALYSE_COMPLETE : ANALYSE_SKIPPED; }
    void summary(const Progress &progress, size_t total, const std::string &where) const;

    ChessEngine *engine;
    AnalyseOptions options;
    AnalyseInput input;
    AnalyseCluster cluster;
    LineRecorder recorder;
};

void AnalyseJob::setUpEngine() {
    engine->setHashSize(options.hashMb);
    if (options.threads != engine->threadCount()) engine->changeThreadCount(options.threads);
    // The engine's own judgement: no book move, no strength limit.
    engine->closeBook();
    engine->setStrength(2700);
    engine->setMultiPV(options.multiPV);
    // The recorder is a member of this job, so the engine must get another listener before the job
    // is destroyed; runAnalyse sees to that.
    engine->setListener(&recorder);
    engine->waitUntilMemoryBacked();
}

// Each position is searched from a new game, so that its result depends on
// the position alone (and on the moves that led to it), never on the positions
// searched before it in this process: any split into shards gives the same
// records.
AnalyseRecord AnalyseJob::analyse(const AnalyseItem &item) {
    AnalyseRecord record;
    record.id = item.id;
    // Null for an EPD item, whose game is -1; everything below that depends on a game tests this
    // pointer.
    const AnalyseGame *game = item.game >= 0 ? &input.games[(size_t)item.game] : nullptr;
    engine->newGame();
    switch (options.limit) {
    case ANALYSE_NODES:
        engine->setSearchLimit(LIMIT_NODES, options.limitValue);
        break;
    case ANALYSE_DEPTH:
        engine->setSearchLimit(LIMIT_DEPTH, options.limitValue);
        break;
    case ANALYSE_MOVETIME:
        // The move time is scaled on its way to the engine, 250 going in as 250000; nodes and
        // depth pass as they are.
        engine->setSearchLimit(LIMIT_MOVETIME, options.limitValue * 1000);
        break;
    }
    const bool chess960 = game && game->chess960;
    // Set for every item, off as well as on, because one PGN file can hold games of both kinds.
    engine->setChess960(chess960);
    if (game) {
        record.game = game->number;
        record.ply = item.ply;
        engine->setPosition(game->startFen.c_str());
        // Ply 3 plays moves 0 to 2. GameCollector makes no item beyond the game's last good move,
        // so the index stays in range.
        for (int p = 0; p < item.ply; p++) engine->playGameMove(game->moves[(size_t)p]);
    } else {
        engine->setPosition(item.fen.c_str());
    }
    char fen[256];
    engine->getFEN(fen);
    record.fen = fen;
    // A copy taken before the search; the SAN texts below are all worked out from it.
    const ChessBoard root = engine->position();
    record.whiteToMove = root.side == WHITE;

    // Nothing to search without a legal move: in check the score is mate in 0, otherwise a plain 0
    // for stalemate. The record goes back with no best move, time or node count.
    if (engine->legalMoveCount() == 0) {
        record.terminal = true;
        AnalyseLine line;
        line.score = AnalyseScore{root.inCheck(), 0};
        record.lines.push_back(line);
        return record;
    }
    // Clears the reports of the previous item, which would otherwise pass for lines of this one
    // wherever the new search reports fewer.
    recorder.reset(options.multiPV);
    ChessTimer timer;
    engine->think(0);
    record.timeMs = (int64_t)(timer.elapsed() / 1000.0);
    record.nodes = engine->searchedNodes();
    for (const LineRecorder::Report &report : recorder.lines) {
        // Lines are filled from the best one down, so the first unseen entry ends the list. A
        // position with fewer legal moves than multiPV can leave such entries.
        if (!report.seen) break;
        AnalyseLine line;
        line.score = engineScore(report.score);
        line.depth = report.depth;
        line.seldepth = report.seldepth;
        for (ChessMove move : report.moves) {
            char text[MOVE_TEXT_SIZE];
            moveToCoordinate(move, text, chess960 ? 1 : 0);
            line.pv.push_back(text);
        }
        line.pvSan = sanOfLine(root, report.moves.data(), (int)report.moves.size());
        // Cuts the coordinate moves to the length of the SAN line, so that the two lists pair up
        // move by move.
        line.pv.resize(line.pvSan.size());
        record.lines.push_back(line);
    }
    ChessMove best = engine->lastBestMove();
    // The first move of the best line takes precedence over the engine's own answer, so that
    // bestmove and the recorded line agree; the engine's answer serves when nothing was reported.
    if (!recorder.lines.empty() && recorder.lines[0].seen && !recorder.lines[0].moves.empty())
        best = recorder.lines[0].moves[0];
    // A record has at least one line, if only one of default values, even when the search reported
    // none.
    if (record.lines.empty()) record.lines.push_back(AnalyseLine());
    char text[MOVE_TEXT_SIZE];
    moveToCoordinate(best, text, chess960 ? 1 : 0);
    record.bestmove = text;
    record.san = sanOfMove(root, best);
    return record;
}

// The indices come out ascending and stay those of the whole input, so a shard's share of the
// items does not shift with from.
std::vector<size_t> AnalyseJob::shardItems(const AnalyseShard &shard, size_t from) const {
    std::vector<size_t> items;
    for (size_t k = from; k < input.items.size(); k++)
        if (shard.contains(k)) items.push_back(k);
    return items;
}

std::vector<std::string> AnalyseJob::idsOf(const std::vector<size_t> &items) const {
    std::vector<std::string> ids;
    for (size_t k : items) ids.push_back(input.items[k].id);
    return ids;
}

void AnalyseJob::summary(const Progress &progress, size_t total, const std::string &where) const {
    const double seconds = progress.seconds();
    // The rate covers only what this run analysed: 600 positions in 1800 seconds are 1200 an hour.
    // The skipped count is of problems, so a game cut short at a bad move counts once.
    printf("Analysed %zu of %zu positions in %.1f s (%.0f an hour), %zu skipped; records in %s\n",
           progress.analysed(), total, seconds, seconds > 0 ? (double)progress.analysed() * 3600.0 / seconds : 0.0,
           input.problems.size(), where.c_str());
    fflush(stdout);
}

// One process: every item of its shard into path, in input order.
int AnalyseJob::runAlone(const std::string &path, const AnalyseShard &shard, bool part) {
    const std::vector<size_t> items = shardItems(shard, 0);
    // Counts records of this shard, not of the input: with done at 5, work goes on at items[5],
    // whatever input index that holds.
    size_t done = 0;
    std::string error;
    if (!resumeOutput(path, idsOf(items), done, error)) {
        say(error);
        return ANALYSE_FAILED;
    }
    RecordWriter writer;
    if (!writer.open(path, error)) {
        say(error);
        return ANALYSE_FAILED;
    }
    Progress progress(items.size(), done);
    for (size_t i = done; i < items.size(); i++) {
        // Two steps of indexing: i is the place in the shard, items[i] the place in the input.
        if (!writer.append(recordToJson(analyse(input.items[items[i]])))) {
            say("cannot write " + path);
            return ANALYSE_FAILED;
        }
        progress.step();
    }
    writer.close();
    summary(progress, items.size(), path);
    // The marker is written only after the last record, and it holds the item count of the whole
    // input, not of the shard. A part holds only its own shard's positions, so no annotated copy
    // is made from it.
    if (part) {
        std::ofstream marker(partDoneFileName(options.output, shard), std::ios::trunc);
        marker << "items " << input.items.size() << "\n";
        if (!marker) {
            say("cannot write " + partDoneFileName(options.output, shard));
            return ANALYSE_FAILED;
        }
        return finalStatus();
    }
    return writeAnnotatedPgn() ? finalStatus() : ANALYSE_FAILED;
}

// Under mpirun: rank r takes shard r of the ranks; rank 0 gathers every
// record and writes OUT in input order, as one process would have.
int AnalyseJob::runRanks() {
    const bool first = cluster.rank() == 0;
    // The largest size_t stands for failure in the broadcast, as no count of items reaches it.
    const size_t failed = ~(size_t)0;
    size_t done = 0;
    std::string error;
    RecordWriter writer;
    if (first) {
        std::vector<size_t> all;
        for (size_t k = 0; k < input.items.size(); k++) all.push_back(k);
        // Rank 0 resumes against the ids of the whole input, since its file holds the records of
        // all ranks.
        if (!resumeOutput(options.output, idsOf(all), done, error) || !writer.open(options.output, error)) {
            say(error);
            done = failed;
        }
    }
    // Rank 0 comes here after a failure too: if it returned earlier, the other ranks would be left
    // waiting in the broadcast.
    if (!cluster.broadcast(done) || done == failed) return ANALYSE_FAILED;
    const std::vector<size_t> mine = shardItems(AnalyseShard{cluster.rank(), cluster.size()}, done);
    if (!first) {
        for (size_t k : mine)
            if (!cluster.send(k, recordToJson(analyse(input.items[k])))) return ANALYSE_FAILED;
        return finalStatus();
    }
    // Records that came before the ones ahead of them in input order wait here.
    std::map<size_t, std::string> waiting;
    // Every item below next is in the file already; the file grows only by the record of next
    // itself.
    size_t next = done;
    Progress progress(input.items.size(), done);
    auto writeReady = [&]() {
        // With next at 5 and records 6 and 7 waiting, nothing is written; once 5 arrives, all
        // three go out and next becomes 8.
        for (auto at = waiting.find(next); at != waiting.end(); at = waiting.find(next)) {
            if (!writer.append(at->second)) return false;
            waiting.erase(at);
            next++;
            progress.step();
        }
        return true;
    };
    auto collect = [&](bool wait) {
        size_t item = 0;
        std::string line;
        while (cluster.receive(item, line, wait)) {
            waiting[item] = line;
            // When waiting, one record is enough: another round could block for a message that
            // never comes, with the last record still unwritten. Without waiting, the loop takes
            // everything that has arrived.
            if (wait) break;
        }
    };
    for (size_t k : mine) {
        waiting[k] = recordToJson(analyse(input.items[k]));
        // Between its own searches rank 0 takes in what the others have sent, so that records
        // reach the file while the job is still running.
        collect(false);
        if (!writeReady()) {
            say("cannot write " + options.output);
            // Returning alone would not stop the other ranks, which would go on searching for a
            // file that can no longer be written.
            cluster.abortAll(ANALYSE_FAILED);
        }
    }
    // Rank 0 is through with its own share here, so from now on it may block until the others
    // deliver.
    while (next < input.items.size()) {
        collect(true);
        if (!writeReady()) {
            say("cannot write " + options.output);
            cluster.abortAll(ANALYSE_FAILED);
        }
    }
    writer.close();
    summary(progress, input.items.size(), options.output);
    return writeAnnotatedPgn() ? finalStatus() : ANALYSE_FAILED;
}

// The annotated copy of a PGN input, from the complete OUT.
bool AnalyseJob::writeAnnotatedPgn() {
    // An EPD input has no games to annotate, which counts as success.
    if (!input.pgn) return true;
    const std::string path = options.annotatedPgn.empty() ? defaultAnnotatedName(options.output) : options.annotatedPgn;
    if (sameFile(path, options.input)) {
        say("the annotated PGN " + path + " would replace the input: not written");
        return false;
    }
    // Read back from the file rather than kept in memory, because the records of an earlier,
    // resumed run exist only there.
    std::ifstream in(options.output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const OutputScan scan = scanOutput(text.str());
    // Line k is matched to item k by position alone, so a differing count would tie records to the
    // wrong plies.
    if (scan.lines.size() != input.items.size()) {
        say(options.output + " does not hold every position: no annotated PGN");
        return false;
    }
    // Sized once and never grown, since byGame keeps pointers into it.
    std::vector<AnalyseRecord> records(scan.lines.size());
    std::vector<std::vector<const AnalyseRecord *>> byGame(input.games.size());
    for (size_t k = 0; k < scan.lines.size(); k++) {
        std::string error;
        if (!recordFromJson(scan.lines[k], records[k], error)) {
            say(options.output + " line " + std::to_string(k + 1) + ": " + error);
            return false;
        }
        const AnalyseItem &item = input.items[k];
        std::vector<const AnalyseRecord *> &plies = byGame[(size_t)item.game];
        // Plies that were not analysed stay null: with analysis from ply 10, the entries 0 to 9
        // are null. A game without any items keeps an empty list.
        if (plies.size() <= (size_t)item.ply) plies.resize((size_t)item.ply + 1, nullptr);
        plies[(size_t)item.ply] = &records[k];
    }
    AnnotationMargins margins;
    // A margin of 50 gives the steps 50, 100 and 200.
    margins.inaccuracy = options.marginCp;
    margins.mistake = 2 * options.marginCp;
    margins.blunder = 4 * options.marginCp;
    // Written beside the target and renamed over it at the end, so that path never holds a
    // half-written copy; a failed attempt leaves an existing file as it was.
    const std::string temporary = path + ".writing";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (size_t g = 0; g < input.games.size() && out; g++) out << annotateGame(input.games[g], byGame[g], margins);
    // Closed before the check, so that an error in writing out the last buffered bytes is caught
    // as well.
    out.close();
    if (!out || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        say("cannot write " + path);
        return false;
    }
    printf("Annotated games in %s\n", path.c_str());
    fflush(stdout);
    return true;
}

int AnalyseJob::run() {
    // Launched by mpirun in a build without MPI, the job is not run as ranks but falls through to
    // the separate parts below.
    const bool ranks = AnalyseCluster::launched() && AnalyseCluster::available();
    if (ranks && !cluster.start()) {
        say("cannot join the MPI job");
        return ANALYSE_FAILED;
    }
    // Each rank reads the same input and meets the same problems, so only rank 0 reports them.
    const bool report = !ranks || cluster.rank() == 0;
    setUpEngine();
    // Every rank reads the input for itself. The indices sent with the records mean the same item
    // everywhere only because all ranks build the same list.
    if (!readAnalyseInput(options.input, options.plies, input)) {
        if (report)
            for (const std::string &problem : input.problems) say(problem);
        cluster.finish();
        return ANALYSE_FAILED;
    }
    if (report)
        for (const std::string &problem : input.problems) say(problem);
    if (ranks) {
        // The status is kept until finish has delivered the pending records.
        const int status = runRanks();
        cluster.finish();
        return status;
    }
    // The tasks of an array: an explicit shard, mpirun's ranks in a build
    // without MPI, or a Slurm array task.
    AnalyseShard shard = options.shard;
    bool part = options.shardGiven;
    int rank = 0, size = 1;
    // An explicit shard goes first, then mpirun's environment, then Slurm's. When none applies,
    // part stays false and the records go straight into the output file.
    if (!part && AnalyseCluster::launched() && AnalyseCluster::rankFromEnvironment(rank, size)) {
        if (rank == 0) say("this build has no MPI: each rank writes its own part; join them with -analyse-merge");
        shard = AnalyseShard{rank, size};
        part = true;
    } else if (!part && shardFromSlurm(shard)) {
        part = true;
    }
    return runAlone(part ? partFileName(options.output, shard) : options.output, shard, part);
}

}  // namespace

int ChessApp::runAnalyse(int argc, char **argv) {
    AnalyseOptions options;
    std::string error;
    if (!parseAnalyseOptions(argc, argv, options, error)) {
        say(error);
        return ANALYSE_FAILED;
    }
    // Kept so that the engine can be given back its listener after the job.
    ChessEngineListener *protocolListener = engine->currentListener();
    // The configured split depth holds for the analysis as for the protocols.
    engine->setMinSplitDepth(MinSplitDepth);
    AnalyseJob job(engine, options);
    const int status = job.run();
    // Has to happen before job goes out of scope, as the engine still points to the recorder
    // inside it.
    engine->setListener(protocolListener);
    engine->shutdown();
    return status;
}

// Needs neither the engine nor the input: it works on the parts alone, and lines comes back as the
// number of records joined.
int ChessApp::runAnalyseMerge(const char *output) {
    size_t lines = 0;
    std::string error;
    if (!mergeParts(output, lines, error)) {
        say(error);
        return ANALYSE_FAILED;
    }
    printf("Joined %zu records into %s\n", lines, output);
    fflush(stdout);
    return ANALYSE_COMPLETE;
}
