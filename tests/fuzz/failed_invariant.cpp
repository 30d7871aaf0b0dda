// The fuzzer's end of a failed invariant: a report and an abort, which
// libFuzzer turns into a kept crash input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"

void fuzzFailed(const char *what, const char *file, int line) {
    fprintf(stderr, "invariant failed at %s:%d: %s\n", file, line, what);
    abort();
}
