#pragma once
// Conversions between TIFF files and DIC images.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/dic/DicImage.h"

// Resets the image and adds every page of the TIFF bytes; pages receives
// the 1-based numbers of the pages that loaded with a TIFF warning. False
// when the TIFF cannot be read (the image keeps the pages so far).
// EscapeException and DicException reach the caller.
bool tiff2dic(const ByteVec& tiff, DicImage& image, std::vector<int32_t>& pages);

// Renders every page into a G4-coded bit-normalised TIFF held in memory.
// False when a writing step fails (output untouched); DicException of a
// damaged page reaches the caller.
bool dic2ntif(DicImage& image, ByteVec& output);
