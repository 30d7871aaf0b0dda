// The listener of the offline modes: one fixed-column line per reported
// principal variation, on standard output and in the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/listener.h"

class ChessEngine;
class ChessProtocol;
class ChessHost;

class ChessEngineListenerConsole : public ChessEngineListener {
public:
    ChessEngineListenerConsole() : engine(nullptr), silent(0), protocol(nullptr), app(nullptr) {}
    ~ChessEngineListenerConsole() override {
        protocol = nullptr;
        app = nullptr;
    }

    void onPV(uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes, uint32_t selDepth,
              int32_t bound, double elapsedMicros) override;
    void onMultiPV(uint32_t line, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count,
                   uint64_t nodes, uint32_t selDepth, double elapsedMicros, int32_t bound) override;

    // Texts of a search line, public so that they can be checked on their own.
    static void formatScore(char *out, size_t size, int32_t score);
    static int speed(uint64_t nodes, double elapsedMicros);
    static void formatVariation(char *out, size_t size, const ChessMove *moves, int32_t count);
    // The full line (depth, selective depth and bound first) or the short line of
    // a secondary MultiPV variation; no line end.
    static void formatLine(char *out, size_t size, bool full, uint32_t depth, int32_t score, const ChessMove *moves,
                           int32_t count, uint64_t nodes, uint32_t selDepth, int32_t bound, double elapsedMicros);

    ChessEngine *engine;
    uint8_t silent;  // set by the benchmark: nothing is printed
    ChessProtocol *protocol;
    ChessHost *app;

private:
    void print(bool full, uint32_t depth, int32_t score, const ChessMove *moves, int32_t count, uint64_t nodes,
               uint32_t selDepth, int32_t bound, double elapsedMicros);
};
