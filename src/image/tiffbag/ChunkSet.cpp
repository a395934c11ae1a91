/*
 * Keeps a sorted list of byte ranges inside a file of known length and derives the unused
 * stretches between them. A new range is placed between its two neighbours, refused if it overlaps
 * them and merged if it touches them. The TiffCXCommon functions translate the TIFF header, an IFD
 * and a value stored outside its entry into such ranges, so two structures that claim the same
 * bytes make the recording fail.
 */
#include "image/tiffbag/ChunkSet.h"

#include "core/Trace.h"

ChunkSet::ChunkSet(int64_t totalLength) : totalLength_(totalLength) {
  // The zero-length sentinels give an insertion a neighbour on both sides and make the space
  // before the first and after the last chunk show up as gaps.
  chunks_.emplace_back(0, 0);
  chunks_.emplace_back(totalLength, 0);
}

bool ChunkSet::addChunk(int64_t a, int64_t n, const char* caller) {
  TRACE_SCOPE("ChunkSet::addChunk");
  TRACE("add (%lld,%lld)-%lld from %s", static_cast<long long>(a), static_cast<long long>(n),
        static_cast<long long>(a + n - 1), caller);
  size_t i = 0;
  bool found = false;
  // Stops at the first pair that encloses a. A negative offset or one past the total length finds
  // no pair.
  for (; i + 1 < chunks_.size(); ++i)
    if (chunks_[i].first <= a && a <= chunks_[i + 1].first) {
      found = true;
      break;
    }
  if (!found || n < 0) {
    for (size_t k = 0; k < chunks_.size(); ++k)
      TRACE("chunk[%d]=(%lld,%lld)", static_cast<int>(k), static_cast<long long>(chunks_[k].first),
            static_cast<long long>(chunks_[k].second));
    return TRACE_ERROR("Assertion, could not add chunk (%lld,%lld), totalLength=%lld", static_cast<long long>(a),
                       static_cast<long long>(n), static_cast<long long>(totalLength_)),
           false;
  }
  if (a + n > totalLength_)
    return TRACE_ERROR("Chunk (%lld,%lld) out-of-range, totalLength=%lld", static_cast<long long>(a),
                       static_cast<long long>(n), static_cast<long long>(totalLength_)),
           false;
  Chunk& left = chunks_[i];
  Chunk& right = chunks_[i + 1];
  // A left chunk (0,8) covers bytes 0 to 7, so a = 7 overlaps while a = 8 touches.
  if (left.first + left.second - 1 >= a && left.second > 0)
    return TRACE_ERROR("Overlapping chunks, (%lld,%lld) and (%lld,%lld)", static_cast<long long>(left.first),
                       static_cast<long long>(left.second), static_cast<long long>(a), static_cast<long long>(n)),
           false;
  if (n > 0 && a + n - 1 >= right.first)
    return TRACE_ERROR("Overlapping chunks, (%lld,%lld) and (%lld,%lld)", static_cast<long long>(a),
                       static_cast<long long>(n), static_cast<long long>(right.first),
                       static_cast<long long>(right.second)),
           false;
  Chunk fresh(a, n);
  // Sentinels merge like other chunks: adding (0,8) turns the left sentinel (0,0) into (0,8).
  const bool withLeft = left.first + left.second == a;
  if (withLeft) fresh = Chunk(left.first, left.second + n);
  // Tested on the range already joined with the left side, so a chunk that closes a gap gathers
  // both neighbours.
  const bool withRight = fresh.first + fresh.second == right.first;
  if (withRight) fresh.second += right.second;
  if (withLeft && withRight) {
    // Written before the erase, which invalidates the reference to the right chunk.
    left = fresh;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  } else if (withLeft) {
    left = fresh;
  } else if (withRight) {
    right = fresh;
  } else {
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, fresh);
  }
  return true;
}

bool ChunkSet::getGaps(ChunkSet& gaps) const {
  gaps.chunks_.clear();
  gaps.totalLength_ = totalLength_;
  for (size_t i = 0; i + 1 < chunks_.size(); ++i) {
    // Chunks (0,8), (20,10), (100,0) give the gaps (8,12) and (30,70).
    const int64_t end = chunks_[i].first + chunks_[i].second;
    gaps.chunks_.emplace_back(end, chunks_[i + 1].first - end);
  }
  return true;
}

std::string TiffCXCommon::getVersionName(int32_t version) { return version == 0 ? "ResOpt" : ""; }

bool TiffCXCommon::noteHeader(ChunkSet& chunks) { return chunks.addChunk(0, 8, "TiffCXCommon::noteHeader"); }

bool TiffCXCommon::noteIFD(int64_t offset, int64_t entryCount, ChunkSet& chunks) {
  // An IFD has a 2-byte count, 12 bytes per entry and a 4-byte link to the next IFD, so 3 entries
  // take 42 bytes.
  return chunks.addChunk(offset, 12 * entryCount + 6, "TiffCXCommon::noteIFD");
}

bool TiffCXCommon::noteIFDEntry(bool littleEndian, const TiffHandler::IFDEntry& entry, ChunkSet& chunks) {
  TRACE_SCOPE("TiffCXCommon::noteIFDEntry");
  uint32_t size = 0;
  if (!TiffHandler::getItemSize(entry.type, size)) return false;
  const int64_t dataSize = int64_t{entry.count} * size;
  // Values of up to 4 bytes sit inside the entry, whose bytes noteIFD() already covers.
  if (dataSize <= 4) return true;
  uint32_t offset = 0;
  TiffHandler::getLongFromBytes(littleEndian, offset, entry.value);
  if (!chunks.addChunk(offset, dataSize, "TiffCXCommon::noteIFDEntry")) {
    TRACE("tag=%d, offs=%u, dataSize=%lld", entry.tag, offset, static_cast<long long>(dataSize));
    return false;
  }
  return true;
}
