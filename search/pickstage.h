// The stages of the move picker. The search prunes and reduces moves by the
// stage they come from, so the stages are known beyond the picker.
#pragma once

// The stage a move comes from (quiet moves are PICK_QUIETS, losing captures
// PICK_BAD_CAPTURES: the search prunes and reduces by them).
enum ChessPickStage {
    PICK_DONE = 0,
    PICK_HASH = 1,
    PICK_GENERATE_CAPTURES = 2,
    PICK_GOOD_CAPTURES = 3,
    PICK_KILLER1 = 4,
    PICK_KILLER2 = 5,
    PICK_GENERATE_QUIETS = 6,
    PICK_QUIETS = 7,
    PICK_BAD_CAPTURES = 8,
    PICK_EVASION_HASH = 9,
    PICK_GENERATE_EVASIONS = 10,
    PICK_EVASIONS = 11
};
