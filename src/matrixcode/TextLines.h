#pragma once
// Lines of text in a region: blank rows between bands of ink of one
// height, and no blank column across them (or the same turned a quarter).
// A code's spot lattice is alike along both axes: its gap rows, where they
// are blank, come with blank gap columns, and blurred it shows neither.
#include "matrixcode/ScanFrame.h"

bool linesOfText(const GreyRaster& grey, const ScanFrame& region);
