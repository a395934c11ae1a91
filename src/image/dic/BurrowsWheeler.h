#pragma once
// The Burrows-Wheeler stage of the DIC packer and its suffix sorter
// (divsufsort).
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"

// x holds the n bytes (values 0 to 255, others throw DicException); sa
// receives n + 1 entries, sa[0] = n (the end mark alone sorts first).
void suffixSort(std::vector<int32_t>& x, std::vector<int32_t>& sa, int32_t n);

// Replaces the bytes by the transform and answers the index (0 for an
// empty list).
int32_t bwtForward(ByteVec& bytes);
// Restores the bytes; throws DicException for an index outside the list.
void bwtInverse(ByteVec& bytes, int32_t index);
