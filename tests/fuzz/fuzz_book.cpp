// Fuzzing entry point of book loading and probing: any bytes are a book file
// (the own format when they begin with "BOOK", else PolyGlot), probed in a few
// positions.
//
// Built with clang's libFuzzer over an instrumented core library:
//   cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
//       -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DVANTREL_TESTS=OFF
//   cmake --build build/fuzz --target vantrel_core
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/fuzz_book.cpp \
//       build/fuzz/libvantrel_core.a -lpthread -o build/fuzz/fuzz_book
//   build/fuzz/fuzz_book -max_len=4096 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "board/bitboard.h"
#include "book/book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (initBitboards(), true);
    (void)ready;
    static const std::string path = "/tmp/vantrel-fuzz-book-" + std::to_string(getpid()) + ".bin";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    ChessBook book;
    if (!book.load(path.c_str())) return 0;
    ChessBoard board;
    board.setStartPosition();
    for (int selectivity : {100, 50, 1}) {
        ChessMove move = book.probe(board, selectivity);
        // A PolyGlot answer is always a legal move of the position.
        if (move && book.format() == BOOK_FORMAT_POLYGLOT && !board.isPseudoLegal(move)) __builtin_trap();
    }
    return 0;
}
