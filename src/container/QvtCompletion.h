#pragma once
// The packets of a printed document read back from its pages. Each page's
// M01 code carries a little-endian header (magic, document size, document
// id, pages needed, pages total, page id, packet length) and one packet of
// the erasure code; any pagesNeeded pages rebuild the container bytes.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"

constexpr uint32_t FEC_MAGIC = 100;

// Ties a page to its document (itemID) and its place (m01Nr of m01Card).
struct M01TupelInfo {
  int32_t itemID = 0;
  int32_t m01Card = 0;
  int32_t m01Nr = 0;
};

// The fields of one page's header.
struct QvtPageHeader {
  uint32_t magic = 0;
  uint32_t docSize = 0;
  uint32_t docID = 0;
  uint32_t pagesNeeded = 0;
  uint32_t pagesTotal = 0;
  uint32_t pageID = 0;
  uint32_t length = 0;
};

class QvtCompletion : public RefCounted {
 public:
  // Status of addPage and extractM01TupelInfo.
  enum : int32_t { kStored = 0, kNotPageData = 2, kReplaced = 3, kMismatch = 4 };
  // Bytes of the header in front of the packet.
  static constexpr size_t kHeaderSize = 28;
  // The most pages a printed document has: the packets its header can
  // address for the erasure code.
  static constexpr uint32_t kMaxPagesTotal = 65536;

  // True when the packet was stored (status 0, or 3 when it replaced the
  // packet of the same page).
  bool addPage(const ByteVec& data, M01TupelInfo& tuple, int32_t& status);
  // The tuple of the page data without storing it.
  static bool extractM01TupelInfo(const ByteVec& data, M01TupelInfo& tuple, int32_t& status);
  // True when the stored packets rebuild the document; bytes receives it.
  bool decode(ByteVec& bytes) const;
  // One flag per slot, true where a packet is stored.
  void getPageMap(std::vector<bool>& flags) const;

  // Slots of the packet table (pages total of the first packet), 0 before.
  size_t slotCount() const { return packets_.size(); }
  int32_t storedCount() const;
  const QvtPageHeader& commonHeader() const { return commonHeader_; }

  // The page model of the printout, made by the reader on the first page.
  RefPtr<RefCounted> model;

 private:
  std::vector<ByteVec> packets_;
  QvtPageHeader commonHeader_;
  uint32_t commonSize_ = 0;
  int32_t stored_ = 0;  // slots that hold a packet
};

// Reads and checks the header of page data: the magic, every count against
// the erasure code's bounds, the page id against the page total and the
// packet length against the bytes present. The packet is the bytes after
// the header. False with the error recorded and status 2 (not page data) or
// 4 (a page id past the total).
bool readPageHeader(const ByteVec& data, QvtPageHeader& header, int32_t& status);
