// The playing strength of an Elo label below full strength.
#pragma once

#include <cstdint>

// Nodes one move may search at the given Elo (1000 up to, not including, 2700).
uint64_t strengthNodeBudget(int elo);
