// The playing strength of an Elo label below full strength.
#pragma once

#include <cstdint>

// Nodes one move may search at the given Elo (1000 up to, not including, 2700).
uint64_t strengthNodeBudget(int elo);

// The budget of a move given the allotted time (microseconds) by a clock or a
// move time: the label's budget up to a second, growing with the time above it.
uint64_t strengthBudgetForTime(uint64_t labelBudget, uint32_t allottedMicros);
