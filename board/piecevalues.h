// Piece values by piece code. The board keeps its running material and game
// phase with them; the evaluation sets the capture values from its personality.
#pragma once

extern int PieceCaptureValue[8];
extern int PieceCaptureSEEValue[8];
extern const int PieceGamePhaseValue[8];
// Material of one side in the start position, from the capture values in force.
extern int startMaterialValue;
