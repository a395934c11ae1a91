#pragma once
// The marker net of a code whose spots are too fine to be read: the white
// holes of the markers repeat on a square lattice, turned by atan(1/3)
// against the spot grid, whatever the data spots around them are. Seen on
// a page whose reading found no code, it tells that a code is there and how
// fine its spots are.
#include "matrixcode/ScanFrame.h"

struct MarkerLattice {
  double period = 0;     // pixels between neighbouring markers
  double degrees = 0;    // direction of one lattice axis, 0 to 90, clockwise as seen
  double spotPitch = 0;  // the spot pitch that period gives with markers of 4 spots (the largest it can be)
  double score = 0;      // lattice power over the noise of the region's spectrum
};

// Spot pitches below this cannot be read: a spot is less than a pixel and a
// half from the next.
constexpr double kMinReadablePitch = 1.5;

// Searches the frame's region of page for the marker lattice of a code
// whose grid is turned by at most 15 degrees: a square lattice of marker
// periods from 7 to 32 pixels (spot pitches of 0.55 to 2.5) whose cells
// hold a light hole in a dark ring at the same place each, and data of
// changing darkness everywhere else (a halftone screen's cells are all
// alike). False when there is none.
bool findMarkerLattice(const GreyRaster& page, const ScanFrame& frame, MarkerLattice& out);
