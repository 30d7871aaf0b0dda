// The XBoard (protocol version 2) command interpreter and its listener.
#pragma once

#include <cstdint>

#include "protocol/protocol.h"

class ChessEngineListenerXBoard : public ChessEngineListener {
public:
    ChessEngineListenerXBoard() : engine(nullptr), silent(0), protocol(nullptr), app(nullptr) {}

    // Without an input thread the search reads pending input through here.
    int64_t pollInput() override;

    ChessEngine *engine;
    uint8_t silent;
    ChessProtocol *protocol;
    ChessApp *app;
};

class ChessProtocolXBoard : public ChessProtocol {
public:
    ChessProtocolXBoard(ChessEngine *engine, ChessApp *app) : ChessProtocol(engine, app) {}
    void install() override { installListener(listener); }
    int processCommand(const char *line) override;

    ChessEngineListenerXBoard listener;
};
