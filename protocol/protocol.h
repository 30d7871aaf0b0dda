// Command interpreters. The application holds exactly one current protocol and
// hands it every non-empty input line; each protocol embeds the listener that
// reports the engine's searches in its own form.
#pragma once

#include "movegen/perft.h"
#include "protocol/console.h"

class ChessEngine;
class ChessHost;

class ChessProtocol {
public:
    ChessProtocol(ChessEngine *engine, ChessHost *app) : engine(engine), app(app) {}
    virtual ~ChessProtocol() {
        engine = nullptr;
        app = nullptr;
    }
    // Points the engine at the embedded listener and wires the listener back.
    virtual void install() {}
    // One input line without its line end, never empty. 0 ends the program.
    virtual int processCommand(const char *line) {
        (void)line;
        return 1;
    }

    ChessEngine *engine;
    ChessHost *app;

protected:
    // The wiring every protocol's install does for its listener.
    template <class Listener>
    void installListener(Listener &listener);
    // Runs perft, perftd or divide on the engine's game; stopWord or "quit"
    // read meanwhile ends the count early. False when "quit" came (the caller
    // then ends the program as on "quit").
    bool runConsoleCount(void (ChessPerft::*count)(int), int depth, const char *stopWord);
};

// The protocol in force until the front end names UCI or XBoard; its console
// listener prints the searches of the offline modes.
class ChessProtocolInitial : public ChessProtocol {
public:
    ChessProtocolInitial(ChessEngine *engine, ChessHost *app) : ChessProtocol(engine, app) {}
    void install() override { installListener(listener); }
    int processCommand(const char *line) override;

    ChessEngineListenerConsole listener;
};

#include "search/engine.h"

template <class Listener>
void ChessProtocol::installListener(Listener &listener) {
    engine->setListener(&listener);
    listener.engine = engine;
    listener.protocol = this;
    listener.app = app;
}
