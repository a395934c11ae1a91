#pragma once
// Reading an M01 code from one page of an image file, and turning a page
// upright by quarter turns.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "image/ImagePalette.h"
#include "matrixcode/MatrixImage.h"

// What a read reports beside the payload; the caller owns it.
struct M01ReadInfo {
  PixRect area;            // extent of the spot matrix (fuzzy decoder only)
  float spotPitch = 0;     // mean horizontal spot distance in pixels (fuzzy only)
  int32_t rotation = 0;    // degrees the page was turned before the code was read
  uint8_t nonvis = 0;      // the TIFF reader warned while loading the page
};

// Result codes of readMatrixCode.
enum M01ReadResult : int32_t {
  kM01Decoded = 0,
  kM01NotFound = 1,
  kM01Incomplete = 2,
  kM01TooManyBitErrors = 3,
  kM01OtherFailure = 100,
};

// Chooses the exact or the fuzzy decoder for a prepared grey page and
// decodes it: 0, or -1 with the error text and tags set. The decoders of
// a page of one bit a pixel read its own pixels, which are back on the page
// as they were when the call returns (an empty page after running out of
// memory while turning them back).
int matrixcode2fileWMM(MatrixImage& image, bool forceFuzzy, ByteVec& payload, int& posnr, PixRect& area,
                       float& spotPitch, bool& bilevel, ProgressInfo* progress, const std::string& diagDir,
                       const std::string& orgDataFile);

// Loads page pageNr (1 for the first) of fileName as fileType and decodes its
// code. retry: in, whether a fuzzy second try is allowed after the exact
// decoder failed; out, whether such a try was made and succeeded.
bool readMatrixCode(const char* fileName, const char* fileType, int32_t pageNr, ByteBuffer& payload,
                    M01ReadInfo& info, bool& bilevel, bool& retry, int32_t& resultCode, ProgressInfo* progress);

// Turns page pageNr (from 1) of inFile by angle degrees (a multiple of 90,
// at most 360) and saves it as outFile in outType.
bool rotate2Zero(int32_t angle, const char* inFile, const char* inType, const char* outFile, const char* outType,
                 int32_t pageNr = 1);
