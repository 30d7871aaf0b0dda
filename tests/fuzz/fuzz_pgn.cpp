// Fuzzing entry point of the PGN reader: any bytes are read as a PGN file
// and every game replayed.
//
// Built with clang's libFuzzer over an instrumented core library:
//   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
//       -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DVANTREL_TESTS=OFF
//   cmake --build build/fuzz --target vantrel_core
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/fuzz_pgn.cpp \
//       build/fuzz/libvantrel_core.a -lpthread -o build/fuzz/fuzz_pgn
//   build/fuzz/fuzz_pgn -max_len=20000 CORPUS_DIR
#include <cstddef>
#include <cstdint>

#include "board/bitboard.h"
#include "pgn/pgnreader.h"

namespace {

// Touches everything a listener may read, so that a bad value shows.
class CheckingListener : public ChessPGNListener {
public:
    unsigned long sum = 0;
    void onMove(ChessPGNReader &reader, const PGNMoveEntry &entry, const ChessMove *move, const char *comment) override {
        sum += *move + reader.getBoard().hashKey + (unsigned)reader.moveCounter() + entry.text[0];
        if (comment) sum += (unsigned char)comment[0];
        if (reader.getBoard().hashKey != reader.getBoard().computeHashKey()) __builtin_trap();
    }
    void onTag(ChessPGNReader &, const char *name, const char *value) override { sum += name[0] + value[0]; }
    void onComment(ChessPGNReader &, const char *text) override { sum += (unsigned char)text[0]; }
    void onError(ChessPGNReader &reader, unsigned code, const char *text) override {
        sum += code + (unsigned char)text[0] + (unsigned)reader.elementLine();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (initBitboards(), true);
    (void)ready;
    CheckingListener listener;
    ChessPGNReader reader;
    reader.readText((const char *)data, size, &listener, 0);
    return 0;
}
