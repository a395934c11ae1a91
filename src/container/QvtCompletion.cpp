/*
 * Collects the packets read from the pages of a printed document and rebuilds the container bytes
 * once enough are there. Page data first goes through readPageHeader, which turns down counts and
 * lengths that do not fit together before a size is taken from them. addPage takes the first
 * page's header as the common one, sizes the packet table by it and files later pages that agree
 * with it under their page id. decode can be tried after each page, because it leaves the stored
 * packets alone.
 */
#include "container/QvtCompletion.h"

#include <algorithm>

#include "core/Trace.h"
#include "matrixcode/FecIfc.h"

namespace {

// The caller makes sure that four bytes are present at offset. The bytes 64 00 00 00 give 100, the
// FEC_MAGIC. Each byte is widened to unsigned before its shift, so a high top byte cannot run into
// an int's sign bit.
uint32_t readWord(const ByteVec& data, size_t offset) {
  return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
         static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

// The page id is left out because it differs from page to page; addPage compares the packet length
// on its own.
bool sameHeader(const QvtPageHeader& a, const QvtPageHeader& b) {
  return a.docSize == b.docSize && a.docID == b.docID && a.pagesNeeded == b.pagesNeeded && a.pagesTotal == b.pagesTotal;
}

}  // namespace

bool readPageHeader(const ByteVec& data, QvtPageHeader& header, int32_t& status) {
  TRACE_SCOPE("QvtCompletion::readPageHeader");
  header = QvtPageHeader();
  status = QvtCompletion::kNotPageData;
  if (traceIsOn()) {
    TRACE("siz=%d", static_cast<int>(data.size()));
    if (data.size() >= 16) TRACE_HEX(data.data(), 16);
  }
  header.magic = data.size() >= 4 ? readWord(data, 0) : 0;
  if (header.magic != FEC_MAGIC) {
    TRACE_ERROR("mag(%d/%#x)!=FEC_MAGIC  -->  return false", static_cast<int>(header.magic), header.magic);
    return false;
  }
  // The six words up to the page id need 24 bytes. Data of 24 to 27 bytes pass here, get length 0
  // and are refused by the length check below.
  if (data.size() < 24) {
    TRACE_ERROR("page data of %d bytes ends inside its header", static_cast<int>(data.size()));
    return false;
  }
  header.docSize = readWord(data, 4);
  header.docID = readWord(data, 8);
  header.pagesNeeded = readWord(data, 12);
  header.pagesTotal = readWord(data, 16);
  header.pageID = readWord(data, 20);
  // A stream that ends inside the length reads it as 0.
  header.length = data.size() >= QvtCompletion::kHeaderSize ? readWord(data, 24) : 0;
  TRACE("docSize=%d, docID=%d, pagesNeeded=%d, pagesTotal=%d, pageID=%d", static_cast<int>(header.docSize),
        static_cast<int>(header.docID), static_cast<int>(header.pagesNeeded), static_cast<int>(header.pagesTotal),
        static_cast<int>(header.pageID));
  // addPage sizes its table by pagesTotal, so the bound has to hold before a header is accepted.
  if (header.pagesTotal == 0 || header.pagesTotal > QvtCompletion::kMaxPagesTotal || header.pagesNeeded == 0 ||
      header.pagesNeeded > header.pagesTotal || header.pagesNeeded > static_cast<uint32_t>(FecIfc::kMaxDataPackets)) {
    TRACE_ERROR("page counts needed(%u) of total(%u) out of range", header.pagesNeeded, header.pagesTotal);
    return false;
  }
  const uint64_t present = data.size() - std::min(data.size(), QvtCompletion::kHeaderSize);
  if (header.length == 0 || header.length > present) {
    TRACE_ERROR("packet length %u, %u bytes present", header.length, static_cast<uint32_t>(present));
    return false;
  }
  // The product is formed in 64 bits so that it cannot wrap. With 3 packets needed of 500 bytes
  // each, docSize may be 1 to 1500.
  if (header.docSize == 0 || static_cast<uint64_t>(header.docSize) > static_cast<uint64_t>(header.pagesNeeded) * header.length) {
    TRACE_ERROR("docSize(%u) does not fit %u packets of %u bytes", header.docSize, header.pagesNeeded, header.length);
    return false;
  }
  if (header.pageID >= header.pagesTotal) {
    TRACE_ERROR("pageID(%u) out of range(0-%u)", header.pageID, header.pagesTotal - 1);
    status = QvtCompletion::kMismatch;
    return false;
  }
  status = QvtCompletion::kStored;
  return true;
}

bool QvtCompletion::addPage(const ByteVec& data, M01TupelInfo& tuple, int32_t& status) {
  TRACE_SCOPE("QvtCompletion::addPage");
  QvtPageHeader header;
  if (!readPageHeader(data, header, status)) return false;
  status = kStored;
  // An empty table means that no page has been accepted yet, so the first good page decides which
  // document is collected.
  if (packets_.empty()) {
    commonHeader_ = header;
    commonSize_ = header.length;
    packets_.resize(header.pagesTotal);
  } else if (!sameHeader(header, commonHeader_)) {
    TRACE_ERROR("!compareHeader (hd, commonHeader)");
    status = kMismatch;
    return false;
  } else if (header.length != commonSize_) {
    TRACE_ERROR("data.size() != commonSize");
    status = kMismatch;
    return false;
  }
  ByteVec& slot = packets_[header.pageID];
  // An empty slot can stand for a missing page because a packet of length 0 never gets past
  // readPageHeader. A page read twice replaces its packet without being counted again.
  if (!slot.empty()) {
    status = kReplaced;
  } else {
    ++stored_;
  }
  TRACE("adding Fec-Packet %d, total=%d, need=%d", static_cast<int>(header.pageID), static_cast<int>(header.pagesTotal),
        static_cast<int>(header.pagesNeeded));
  slot.assign(data.begin() + kHeaderSize, data.begin() + kHeaderSize + header.length);
  tuple.itemID = static_cast<int32_t>(header.docID);
  tuple.m01Card = static_cast<int32_t>(packets_.size());
  tuple.m01Nr = static_cast<int32_t>(header.pageID);
  return true;
}

bool QvtCompletion::extractM01TupelInfo(const ByteVec& data, M01TupelInfo& tuple, int32_t& status) {
  TRACE_SCOPE("QvtCompletion::extractM01TupelInfo");
  QvtPageHeader header;
  if (!readPageHeader(data, header, status)) return false;
  tuple.itemID = static_cast<int32_t>(header.docID);
  tuple.m01Card = static_cast<int32_t>(header.pagesTotal);
  tuple.m01Nr = static_cast<int32_t>(header.pageID);
  TRACE("itemID=%d, m01Card=%d, m01Nr=%d", tuple.itemID, tuple.m01Card, tuple.m01Nr);
  return true;
}

bool QvtCompletion::decode(ByteVec& bytes) const {
  TRACE_SCOPE("QvtCompletion::decode");
  bytes.clear();
  if (packets_.empty()) {
    TRACE_ERROR("no packets");
    return false;
  }
  const int k = static_cast<int>(commonHeader_.pagesNeeded);
  const int n = static_cast<int>(commonHeader_.pagesTotal);
  if (storedCount() < k) {
    TRACE_ERROR("Not enough pakets %d, need %d", storedCount(), k);
    TRACE("needed=%d, total=%d, ret=%s", k, n, "false");
    return false;
  }
  // The decoder rebuilds pieces in place: it works on a copy, so that a
  // failed try keeps the packets for the next page.
  std::vector<ByteVec> slots = packets_;
  const bool ok = FecIfc::decode(bytes, slots, k, n, static_cast<int>(commonSize_));
  TRACE("needed=%d, total=%d, ret=%s", k, n, ok ? "true" : "false");
  if (!ok) {
    TRACE("%s", traceGetError());
    bytes.clear();
    return false;
  }
  // Brings the result to the document's own length: 3 packets of 500 bytes carry 1500 bytes, while
  // docSize may be 1200.
  bytes.resize(commonHeader_.docSize);
  return true;
}

void QvtCompletion::getPageMap(std::vector<bool>& flags) const {
  flags.assign(packets_.size(), false);
  for (size_t i = 0; i < packets_.size(); ++i) flags[i] = !packets_[i].empty();
}

int32_t QvtCompletion::storedCount() const { return stored_; }
