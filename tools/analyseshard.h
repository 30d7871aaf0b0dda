// Splitting an analysis into shards, resuming an output file, and joining the
// part files of a job that ran as many independent tasks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Shard index of count: item k (counted from 0 in input order) belongs to
// shard k mod count, so every item is in exactly one shard whatever count is.
struct AnalyseShard {
    int index = 0;
    int count = 1;
    bool contains(size_t item) const { return (int)(item % (size_t)count) == index; }
};

// "I/N" with 0 <= I < N; false for anything else.
bool parseShard(const std::string &text, AnalyseShard &shard);
// A task of a Slurm job array (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_COUNT and,
// when set, SLURM_ARRAY_TASK_MIN, which the index counts from): false outside one.
bool shardFromSlurm(AnalyseShard &shard);
// "OUT.part-I-of-N", and the file that says that part is finished.
std::string partFileName(const std::string &out, const AnalyseShard &shard);
std::string partDoneFileName(const std::string &out, const AnalyseShard &shard);

// What an output file already holds: its whole lines (each ended by a line
// end) and the bytes they take; a last line without its line end was cut off
// by a killed run and does not count.
struct OutputScan {
    std::vector<std::string> lines;
    size_t wholeBytes = 0;
};
OutputScan scanOutput(const std::string &text);

// Prepares OUT for appending the items whose ids are expected, in this order:
// a file that is not there is created; one whose whole lines are the first
// records of these items keeps them (done = their count) and loses a cut-off
// last line. False, with the reason, when the file cannot be read or written or
// holds something else (another input's records, a line that is no record).
bool resumeOutput(const std::string &path, const std::vector<std::string> &expectedIds, size_t &done,
                  std::string &error);

// Appends one whole line and flushes it to the file before returning.
class RecordWriter {
public:
    ~RecordWriter();
    bool open(const std::string &path, std::string &error);
    bool append(const std::string &line);
    void close();

private:
    int fd = -1;
};

// Joins OUT.part-I-of-N, I = 0..N-1, into OUT in input order (line j of
// part I is item j * N + I). Every part must be finished; false with the
// reason otherwise, and OUT is then left as it was.
bool mergeParts(const std::string &out, size_t &lines, std::string &error);
