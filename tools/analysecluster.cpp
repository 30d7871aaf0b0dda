// Open MPI's C API for the analysis job; compiled without it when the build
// has no MPI.
#include "tools/analysecluster.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#ifdef VANTREL_MPI
// Only the C API: no C++ bindings.
#include <mpi.h>
#endif

namespace {

// Carries finished record lines from the ranks of an MPI job to rank 0, and reads the launcher's
// rank and size from the environment so that a build without MPI can still split the work. start
// has to succeed before the other MPI calls, and finish comes after the last of them. In between,
// send queues messages in Sends, and receive takes them one at a time. Without MPI, start,
// broadcast, send and receive just answer false.
long environmentNumber(const char *name) {
    const char *text = getenv(name);
    if (!text || !*text) return -1;
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    return *end == '\0' ? value : -1;
}

}  // namespace

bool AnalyseCluster::rankFromEnvironment(int &rank, int &size) {
    const long r = environmentNumber("OMPI_COMM_WORLD_RANK");
    const long s = environmentNumber("OMPI_COMM_WORLD_SIZE");
    // rank and size are written only when the pair fits, so a caller's defaults survive a false:
    // rank 3 of 4 is taken, rank 4 of 4 is not. An unset or malformed variable arrives here as -1.
    if (r < 0 || s < 1 || r >= s) return false;
    rank = (int)r;
    size = (int)s;
    return true;
}

bool AnalyseCluster::launched() {
    int rank = 0, size = 1;
    return rankFromEnvironment(rank, size) && size > 1;
}

#ifdef VANTREL_MPI

// Tag of a record message: the item's index (8 bytes, little end first), then the line.
const int RECORD_TAG = 1;

// Records on their way to rank 0, each kept until its send has completed.
struct AnalyseCluster::Sends {
    // The two queues stay in step: entry i of messages is the buffer being sent under entry i of
    // requests, and it must stay untouched until that request completes.
    std::deque<std::vector<char>> messages;
    std::deque<MPI_Request> requests;

    // Drops the sends that have completed, oldest first.
    void collect() {
        while (!requests.empty()) {
            int done = 0;
            MPI_Test(&requests.front(), &done, MPI_STATUS_IGNORE);
            // A send still under way ends the pass even when later ones are through, since only
            // the fronts are popped, as a pair.
            if (!done) return;
            requests.pop_front();
            messages.pop_front();
        }
    }
    void waitAll() {
        for (MPI_Request &request : requests) MPI_Wait(&request, MPI_STATUS_IGNORE);
        requests.clear();
        messages.clear();
    }
};

bool AnalyseCluster::available() { return true; }

bool AnalyseCluster::start() {
    int provided = 0;
    if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return false;
    started = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &rankValue);
    MPI_Comm_size(MPI_COMM_WORLD, &sizeValue);
    return true;
}

void AnalyseCluster::finish() {
    // Pending sends still need their buffers and a live MPI, so they are waited for before either
    // goes. Clearing both fields lets the destructor call this again without effect.
    if (sends) sends->waitAll();
    delete sends;
    sends = nullptr;
    if (started) MPI_Finalize();
    started = false;
}

bool AnalyseCluster::broadcast(size_t &value) {
    // The value travels as 64 bits whatever the width of size_t. The broadcast is collective:
    // every rank has to make this call.
    uint64_t wide = value;
    if (MPI_Bcast(&wide, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD) != MPI_SUCCESS) return false;
    value = (size_t)wide;
    return true;
}

bool AnalyseCluster::send(size_t item, const std::string &line) {
    if (!sends) sends = new Sends();
    sends->collect();
    sends->messages.emplace_back(8 + line.size());
    std::vector<char> &message = sends->messages.back();
    // Item 258 becomes the bytes 2, 1 and six zeros, whatever the machine's own byte order.
    for (int i = 0; i < 8; i++) message[i] = (char)((uint64_t)item >> (8 * i));
    memcpy(message.data() + 8, line.data(), line.size());
    sends->requests.emplace_back();
    return MPI_Isend(message.data(), (int)message.size(), MPI_CHAR, 0, RECORD_TAG, MPI_COMM_WORLD,
                     &sends->requests.back()) == MPI_SUCCESS;
}

bool AnalyseCluster::receive(size_t &item, std::string &line, bool wait) {
    MPI_Status status;
    if (!wait) {
        int arrived = 0;
        if (MPI_Iprobe(MPI_ANY_SOURCE, RECORD_TAG, MPI_COMM_WORLD, &arrived, &status) != MPI_SUCCESS || !arrived)
            return false;
    } else if (MPI_Probe(MPI_ANY_SOURCE, RECORD_TAG, MPI_COMM_WORLD, &status) != MPI_SUCCESS) {
        return false;
    }
    // The probe tells the length before the message is taken, so the buffer can be sized to fit;
    // receiving from the probed source then gets that same message.
    int length = 0;
    MPI_Get_count(&status, MPI_CHAR, &length);
    if (length < 8) return false;
    std::vector<char> message((size_t)length);
    if (MPI_Recv(message.data(), length, MPI_CHAR, status.MPI_SOURCE, RECORD_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE) != MPI_SUCCESS)
        return false;
    uint64_t index = 0;
    // Where char is signed, a byte of 128 or more would sign-extend without the unsigned step and
    // set the higher bits of the index.
    for (int i = 0; i < 8; i++) index |= (uint64_t)(unsigned char)message[i] << (8 * i);
    item = (size_t)index;
    line.assign(message.data() + 8, (size_t)length - 8);
    return true;
}

void AnalyseCluster::abortAll(int status) { MPI_Abort(MPI_COMM_WORLD, status); }

#else

struct AnalyseCluster::Sends {};

bool AnalyseCluster::available() { return false; }
bool AnalyseCluster::start() { return false; }
void AnalyseCluster::finish() {
    delete sends;
    sends = nullptr;
    started = false;
}
bool AnalyseCluster::broadcast(size_t &) { return false; }
bool AnalyseCluster::send(size_t, const std::string &) { return false; }
bool AnalyseCluster::receive(size_t &, std::string &, bool) { return false; }
void AnalyseCluster::abortAll(int status) { exit(status); }

#endif
