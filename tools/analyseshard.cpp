// Shards, resumable output files and the joining of part files.
#include "tools/analyseshard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/analyserecord.h"

namespace {

// An empty file is a success with empty text. Copying nothing sets the fail state of content, not
// of in, and only in is tested.
bool readWhole(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

// Null is accepted as "no number", so the result of getenv can be passed straight in. Signs are
// allowed and no range is checked; that is left to the callers.
bool parseCount(const char *text, long &value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    value = strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// Writes every byte, whatever short writes the kernel makes.
bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            // A signal came before any byte was written, so the same write is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

}  // namespace

// "3/8" gives index 3 of 8, and "8/8" is refused since indexes start at 0. The upper bound on
// count, with index below it, makes both fit an int. shard is set only when everything holds.
bool parseShard(const std::string &text, AnalyseShard &shard) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    long index = 0, count = 0;
    if (!parseCount(text.substr(0, slash).c_str(), index) || !parseCount(text.substr(slash + 1).c_str(), count))
        return false;
    if (count < 1 || count > 1000000 || index < 0 || index >= count) return false;
    shard.index = (int)index;
    shard.count = (int)count;
    return true;
}

bool shardFromSlurm(AnalyseShard &shard) {
    long id = 0, count = 0, first = 0;
    if (!parseCount(getenv("SLURM_ARRAY_TASK_ID"), id) || !parseCount(getenv("SLURM_ARRAY_TASK_COUNT"), count))
        return false;
    if (getenv("SLURM_ARRAY_TASK_MIN") && !parseCount(getenv("SLURM_ARRAY_TASK_MIN"), first)) return false;
    // Tasks numbered 1 to 8 give task 3 the shard "2/8". Going through parseShard applies the same
    // range check as for a shard given by hand.
    return parseShard(std::to_string(id - first) + "/" + std::to_string(count), shard);
}

// The names are a contract with mergeParts, which searches for this form and reads the count after
// "-of-".
std::string partFileName(const std::string &out, const AnalyseShard &shard) {
    return out + ".part-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
}

std::string partDoneFileName(const std::string &out, const AnalyseShard &shard) {
    return partFileName(out, shard) + ".done";
}

// For "a\nb\nc" the lines are a and b and wholeBytes is 4, the offset just after the last line
// end. An empty line counts as a line too.
OutputScan scanOutput(const std::string &text) {
    OutputScan scan;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        scan.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    scan.wholeBytes = start;
    return scan;
}

bool resumeOutput(const std::string &path, const std::vector<std::string> &expectedIds, size_t &done,
                  std::string &error) {
    done = 0;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        // A file that does not exist yet is a success with nothing done. It is not made here but
        // by RecordWriter::open.
        return true;
    }
    std::string text;
    if (!S_ISREG(info.st_mode) || !readWhole(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    const OutputScan scan = scanOutput(text);
    // Must come before the loop, which uses the line number as an index into expectedIds.
    if (scan.lines.size() > expectedIds.size()) {
        error = path + " holds more records than this input has positions: not this job's output";
        return false;
    }
    for (size_t i = 0; i < scan.lines.size(); i++) {
        std::string id;
        if (!recordId(scan.lines[i], id)) {
            error = path + " line " + std::to_string(i + 1) + " is no record of this job";
            return false;
        }
        // Records are compared by place, not just by presence, because done is a plain count: the
        // caller can go on at item number done only if the earlier ones are exactly the first of
        // the list.
        if (id != expectedIds[i]) {
            error = path + " line " + std::to_string(i + 1) + " is position '" + id + "' where this input has '" +
                    expectedIds[i] + "': not this job's output";
            return false;
        }
    }
    // Cuts the tail so that the next append starts on a fresh line instead of being glued to half
    // a record. It runs after all ids have matched, so a file of another job is refused without
    // being changed.
    if (scan.wholeBytes < text.size() && truncate(path.c_str(), (off_t)scan.wholeBytes) != 0) {
        error = "cannot cut the unfinished last line of " + path + ": " + strerror(errno);
        return false;
    }
    done = scan.lines.size();
    return true;
}

RecordWriter::~RecordWriter() { close(); }

bool RecordWriter::open(const std::string &path, std::string &error) {
    close();
    // O_APPEND puts each write at the current end of the file, behind the records resumeOutput
    // kept. There is no O_TRUNC, which would throw them away.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) error = "cannot write " + path + ": " + strerror(errno);
    return fd >= 0;
}

// One write of the whole line: an append is never interleaved with another
// and a killed run leaves either the whole line or a cut-off tail that the
// next run drops.
bool RecordWriter::append(const std::string &line) {
    if (fd < 0) return false;
    std::string whole = line;
    // The line end goes last in the same buffer, as it is what marks the record as complete for
    // scanOutput.
    whole += '\n';
    // True is returned only after fdatasync succeeds, so a record reported as written has been
    // handed on to the disk and not just to the kernel's cache.
    return writeAll(fd, whole.data(), whole.size()) && fdatasync(fd) == 0;
}

void RecordWriter::close() {
    if (fd >= 0) ::close(fd);
    // Marks the writer as closed, so a second close, as from the destructor, does nothing and
    // append returns false.
    fd = -1;
}

// First finds the shard count from the file names, then checks each part against its ".done" file,
// and writes only when all agree. All parts are held in memory at once.
bool mergeParts(const std::string &out, size_t &lines, std::string &error) {
    lines = 0;
    glob_t found;
    const std::string pattern = out + ".part-*-of-*";
    std::set<int> counts;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; i++) {
            const std::string name = found.gl_pathv[i];
            const size_t of = name.rfind("-of-");
            long count = 0;
            // The pattern also matches the ".done" files, but "4.done" is not a whole number, so
            // they add no count.
            if (of != std::string::npos && parseCount(name.c_str() + of + 4, count) && count > 0) counts.insert((int)count);
        }
    }
    globfree(&found);
    if (counts.empty()) {
        error = "no part files " + pattern;
        return false;
    }
    // Parts of 4 and parts of 8 divide the items differently, so the right set cannot be told from
    // the names.
    if (counts.size() > 1) {
        error = "part files of different shard counts: " + pattern;
        return false;
    }
    const int count = *counts.begin();
    std::vector<OutputScan> parts(count);
    // -1 means that no part has given its total yet; the first sets it and the later ones must
    // match it.
    long total = -1;
    for (int i = 0; i < count; i++) {
        const AnalyseShard shard{i, count};
        std::string text, doneText;
        if (!readWhole(partDoneFileName(out, shard), doneText)) {
            error = "part " + std::to_string(i) + " of " + std::to_string(count) + " is not finished (no " +
                    partDoneFileName(out, shard) + "): run its task again";
            return false;
        }
        long items = 0;
        while (!doneText.empty() && (doneText.back() == '\n' || doneText.back() == '\r')) doneText.pop_back();
        // The file reads "items N", where N counts the items of the whole job, not of this part.
        // The line end was stripped because parseCount wants nothing after the number.
        if (doneText.compare(0, 6, "items ") != 0 || !parseCount(doneText.c_str() + 6, items) || items < 0 ||
            (total >= 0 && items != total)) {
            error = partDoneFileName(out, shard) + " does not match the other parts";
            return false;
        }
        total = items;
        if (!readWhole(partFileName(out, shard), text)) {
            error = "cannot read " + partFileName(out, shard);
            return false;
        }
        parts[i] = scanOutput(text);
        // The first total % count parts get one item more: 10 items in 4 parts are 3, 3, 2 and 2.
        // An exact match here keeps the indexes in the joining loop in range.
        const size_t expected = (size_t)(total / count + (i < total % count ? 1 : 0));
        if (parts[i].lines.size() != expected || parts[i].wholeBytes != text.size()) {
            error = partFileName(out, shard) + " holds " + std::to_string(parts[i].lines.size()) + " records where " +
                    std::to_string(expected) + " are due";
            return false;
        }
    }
    // The joined text goes to a file beside OUT and takes its name only when complete, so a
    // failure midway leaves the old OUT in place.
    const std::string temporary = out + ".merging";
    std::ofstream merged(temporary, std::ios::binary | std::ios::trunc);
    for (long k = 0; k < total && merged; k++) merged << parts[k % count].lines[k / count] << '\n';
    // Closing flushes the last buffered bytes, and a failure there shows in the stream state, so
    // the test must follow it.
    merged.close();
    if (!merged || rename(temporary.c_str(), out.c_str()) != 0) {
        unlink(temporary.c_str());
        error = "cannot write " + out;
        return false;
    }
    lines = (size_t)total;
    return true;
}
