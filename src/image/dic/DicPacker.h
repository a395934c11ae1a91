#pragma once
// The value-stream packer of DIC files: lists of 32-bit integers through
// base-127 digits, the Burrows-Wheeler transform, move-to-front, zero runs,
// escapes and adaptive arithmetic coding; and the base-128 varints of the
// stream and file headers.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/DataStream.h"

using ValueList = std::vector<uint32_t>;

struct PackParams {
  int32_t escapeThreshold;
  int32_t mainLimit;
  int32_t escapeLimit;
};

// A stream decodes to at most this many digit bytes (and values); with the
// transform's tables a stream needs about 10 bytes of memory per digit.
constexpr size_t kMaxStreamBytes = size_t{1} << 25;

void writeVarint(ByteVec& out, uint32_t value);
void writeVarint(DataWriteStreamIfc& sink, uint32_t value);
// Throws DicException when the source ends inside the number or the number
// has more than five bytes.
uint32_t readVarint(DataReadStreamIfc& source);
// Exactly n bytes or DicException; memory grows only with what is there.
void readExact(DataReadStreamIfc& source, size_t n, ByteVec& out);

size_t intsToDigits(const ValueList& values, ByteVec& digits);
// Throws DicException for a number cut at the end of the list.
size_t digitsToInts(const ByteVec& digits, ValueList& values);

size_t packValues(const PackParams& params, DataWriteStreamIfc& sink, const ValueList& values);
size_t packValues(const PackParams& params, ByteVec& out, const ValueList& values);
// Answers the stored count; throws DicException for a stream that does not
// fit its data.
uint32_t unpackValues(DataReadStreamIfc& source, ValueList& values);
