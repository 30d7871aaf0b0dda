// The processes of an analysis started by Open MPI's mpirun: each rank takes
// its shard, the others send their records to rank 0, which writes them.
// A build without MPI sees no cluster (every call below says so), and under
// mpirun its processes run as the tasks of an array instead (their rank and
// size read from Open MPI's environment).
#pragma once

#include <cstddef>
#include <string>

class AnalyseCluster {
public:
    AnalyseCluster() = default;
    AnalyseCluster(const AnalyseCluster &) = delete;
    AnalyseCluster &operator=(const AnalyseCluster &) = delete;
    ~AnalyseCluster() { finish(); }

    // True when this process was started by mpirun with more than one process.
    static bool launched();
    // True when this build can talk MPI.
    static bool available();
    // The rank and size Open MPI's launcher put into the environment, for a
    // build without MPI; false outside mpirun.
    static bool rankFromEnvironment(int &rank, int &size);

    // Joins the MPI job; false when it cannot.
    bool start();
    void finish();
    int rank() const { return rankValue; }
    int size() const { return sizeValue; }

    // Rank 0's value reaches every rank.
    bool broadcast(size_t &value);
    // A record (its item's index in the input) from a rank to rank 0. The
    // send does not wait for rank 0, which takes records only between its own
    // searches; finish waits until every record has gone.
    bool send(size_t item, const std::string &line);
    // On rank 0: the next record another rank sent; when wait is false, false
    // at once if none has arrived.
    bool receive(size_t &item, std::string &line, bool wait);
    // Ends every rank of the job (a rank that cannot go on).
    void abortAll(int status);

private:
    struct Sends;
    Sends *sends = nullptr;
    bool started = false;
    int rankValue = 0;
    int sizeValue = 1;
};
