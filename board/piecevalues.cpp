#include "board/piecevalues.h"

// The built-in values, so that positions set up before the evaluation sets its
// own already count material.
int PieceCaptureValue[8] = {0, 100, 325, 325, 500, 975, 0, 0};
int PieceCaptureSEEValue[8] = {0, 100, 325, 325, 500, 975, 5000, 0};
const int PieceGamePhaseValue[8] = {0, 0, 1, 1, 2, 4, 0, 0};
int startMaterialValue = 4075;
