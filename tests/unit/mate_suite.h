// The forced mates of the test data: position, the only mating move (SAN,
// without check signs), the id and the mate distance in moves.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct MateLine {
    std::string fen, bestMove, id;
    int distance;
};

inline std::vector<MateLine> readMates() {
    std::vector<MateLine> lines;
    std::ifstream in(VANTREL_TESTDATA "/mates.epd");
    std::string line;
    while (std::getline(in, line)) {
        size_t bm = line.find(" bm ");
        size_t semi = line.find(';', bm);
        size_t id = line.find("id \"", semi);
        if (bm == std::string::npos || semi == std::string::npos || id == std::string::npos) continue;
        MateLine m;
        m.fen = line.substr(0, bm);
        m.bestMove = line.substr(bm + 4, semi - bm - 4);
        while (!m.bestMove.empty() && (m.bestMove.back() == '+' || m.bestMove.back() == '#')) m.bestMove.pop_back();
        m.id = line.substr(id + 4, line.find('"', id + 4) - id - 4);
        m.distance = m.id[4] - '0';
        lines.push_back(m);
    }
    return lines;
}
