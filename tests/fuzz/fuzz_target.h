// Frame of the fuzz targets. Each target is one function over the bytes of an
// input that checks invariants of what it drives. Built with libFuzzer it is
// the fuzzer's entry point; built into the unit tests (FUZZ_REPLAY) it is a
// named function that replays the kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef FUZZ_REPLAY
#define FUZZ_TARGET(name) int fuzzTarget_##name(const uint8_t *data, size_t size)
#else
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
#endif

// An invariant does not hold: the fuzzer stops with the input kept as a
// crash; the replay reports a test failure.
void fuzzFailed(const char *what, const char *file, int line);

#define FUZZ_CHECK(condition)                                                  \
    do {                                                                       \
        if (!(condition)) fuzzFailed(#condition, __FILE__, __LINE__);          \
    } while (0)

// The input as text: NUL bytes end C strings, so they become blanks.
inline std::string fuzzText(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        if (c == 0) c = ' ';
    return text;
}
