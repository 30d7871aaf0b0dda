// The UCI command interpreter and its listener.
#pragma once

#include <cstdint>

#include "protocol/protocol.h"

class ChessEngineListenerUCI : public ChessEngineListener {
public:
    ChessEngineListenerUCI() : engine(nullptr), silent(0), protocol(nullptr), app(nullptr) {}

    // Without an input thread the search reads pending input through here.
    int64_t pollInput() override;

    ChessEngine *engine;
    uint8_t silent;
    ChessProtocol *protocol;
    ChessApp *app;
};

class ChessProtocolUCI : public ChessProtocol {
public:
    ChessProtocolUCI(ChessEngine *engine, ChessApp *app) : ChessProtocol(engine, app), debug(0) {}
    void install() override { installListener(listener); }
    int processCommand(const char *line) override;

    ChessEngineListenerUCI listener;
    uint8_t debug;
};
