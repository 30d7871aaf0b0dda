// A middle-game and an end-game score in one word, so that one addition or
// subtraction adds both: the end-game part in the high half, the middle-game
// part in the low half (a negative middle-game part borrows from the end-game
// half, which endScore gives back). Exact while each part of every sum stays
// within -32767..32767, as the evaluation's terms do by far.
#pragma once

#include <cstdint>

typedef int32_t ScorePair;

constexpr ScorePair makeScore(int mid, int end) { return (ScorePair)(((uint32_t)end << 16) + (uint32_t)mid); }

inline int midScore(ScorePair score) { return (int16_t)(uint16_t)(uint32_t)score; }

inline int endScore(ScorePair score) { return (int16_t)(uint16_t)(((uint32_t)score + 0x8000u) >> 16); }
