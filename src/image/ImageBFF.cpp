/*
 * Reads and writes multi-page bilevel files made of run-length coded lines. A page record is the
 * SOP mark and two big-endian pointers, to the previous and the next record, both relative to the
 * record's own start. Each line is the SOL mark, a two-byte count of code bytes and the codes; a
 * count of 0xFFFF ends the page. The chain closes with an open record that has no page yet, and
 * writing a page fills that record and adds a new open one. The methods share the position of one
 * store, so selectPage(), getPageSize() and readLine() have to be called in that order.
 */
#include "image/ImageBFF.h"

#include <algorithm>

#include "core/ByteOrder.h"
#include "core/Trace.h"
#include "image/ImagePalette.h"

namespace {
// Both marks have the top bit set, so putRun() writes them unchanged as two bytes and getRun()
// reads them back as one code. A run of 32766 or 32767 pixels has the same bytes; position tells
// them apart, as the codes of a line are read by count and not searched for marks.
constexpr int32_t kSop = 0xFFFE;
constexpr int32_t kSol = 0xFFFF;

// Decodes one run code from memory; false when it is cut off.
bool runAt(const uchar* p, size_t left, BffRun& run) {
  if (left < 1) return false;
  run.code[0] = p[0];
  // A clear top bit means a run of 0 to 127 in one byte. Otherwise 15 bits follow in two bytes:
  // 0x81 0x2C is 0x012C, a run of 300.
  if ((p[0] & 0x80) == 0) {
    run.codeLength = 1;
    run.value = p[0];
    return true;
  }
  if (left < 2) return false;
  run.code[1] = p[1];
  run.codeLength = 2;
  run.value = ((p[0] & 0x7F) << 8) | p[1];
  return true;
}

// Decodes the run codes of a line into row (rowSize bytes), or only checks
// that they fit when row is null. Traces and errors go to the caller's scope.
bool decodeRuns(const uchar* codes, int32_t encLL, uchar* row, size_t rowSize) {
  // The checking pass stays out of the trace, which would otherwise list the runs of a line twice.
  const bool tracing = row != nullptr && traceIsOn();
  BffRun run;
  // The first run of a line is white, and colours alternate from there. A line that begins with
  // black therefore starts with a run of 0.
  uchar colour = 0xFF;
  size_t position = 0;
  for (int32_t consumed = 0; consumed < encLL;) {
    if (!runAt(codes + consumed, static_cast<size_t>(encLL - consumed), run)) return traceSetError("Run cut off"), false;
    if (tracing) tracePrintf("run.codeLength=%d, .value=%d, color=%s", run.codeLength, run.value, colour ? "white" : "black");
    // Tested before the fill, so nothing is written past rowSize. Only too many pixels are an
    // error here; a line with fewer is accepted.
    if (position + static_cast<size_t>(run.value) > rowSize)
      return traceSetError("Overflow, pos=%d, encLL=%d, l=%d, run.value=%d", static_cast<int>(position), encLL,
                           static_cast<int>(rowSize), run.value),
             false;
    if (row != nullptr) std::fill(row + position, row + position + run.value, colour);
    position += static_cast<size_t>(run.value);
    colour = colour ? 0x00 : 0xFF;
    // A decoded code is 1 or 2 bytes long, so the loop moves on even for runs of 0 pixels.
    consumed += run.codeLength;
  }
  return true;
}
}  // namespace

// ---- BffReader ------------------------------------------------------------------------------

bool BffReader::getRun(BffRun& run) {
  TRACE_SCOPE("BffReader::getRun");
  uchar b[2];
  TRACE_LINE();
  // The second byte is read only when the first calls for it, which leaves the store right behind
  // the code.
  if (!store_->read(b, 1)) return false;
  run.code[0] = b[0];
  run.code[1] = 0;
  if ((b[0] & 0x80) == 0) {
    run.codeLength = 1;
    run.value = b[0];
    return true;
  }
  TRACE_LINE();
  if (!store_->read(b + 1, 1)) return false;
  run.code[1] = b[1];
  run.codeLength = 2;
  run.value = ((b[0] & 0x7F) << 8) | b[1];
  return true;
}

// Reads the eight bytes behind an SOP mark and so leaves the store at the first line of that page.
bool BffReader::getPrevAndNext(int32_t& prev, int32_t& next) {
  TRACE_SCOPE("BffReader::getPrevAndNext");
  uchar b[8];
  TRACE_LINE();
  if (!store_->read(b, 8)) return false;
  readBigEndian32(&prev, b);
  readBigEndian32(&next, b + 4);
  return true;
}

bool BffReader::getEncodedLineLength(int32_t& length) {
  TRACE_SCOPE("BffReader::getEncodedLineLength");
  uchar b[2];
  TRACE_LINE();
  if (!store_->read(b, 2)) return false;
  // The value 0xFFFF is passed on like any other; getPageSize() is where it is recognised as the
  // end of the page.
  length = (b[0] << 8) | b[1];
  return true;
}

// Turns the relative pointer into an absolute offset: a record at 500 with next=300 leads to 800.
// nextOffset is set only if the call succeeds with end false. Being below the int32_t file size,
// it can be cast back to int32_t by the callers without loss.
bool BffReader::followChain(int64_t p, int32_t next, int64_t& nextOffset, bool& end) {
  TRACE_SCOPE("BffReader::followChain");
  end = next == -1 || next == 0;  // 0: the open record a failed first write leaves
  if (end) return true;
  int32_t size = 0;
  TRACE_LINE();
  if (!store_->size(size)) return false;
  nextOffset = p + next;
  // Pages are only ever appended, so a chain runs forward; this also stops loops.
  if (next < 0 || nextOffset >= size) return TRACE_ERROR("Damaged page chain: next=%d at %lld", next, static_cast<long long>(p)), false;
  return true;
}

// Collects the start of each page's record. On failure the list keeps the pages found before the
// damage, which getNrOfPages() and ImageReaderBFF::read() make use of.
bool BffReader::pageOffsets(PageOffsetList& list) {
  TRACE_SCOPE("BffReader::pageOffsets");
  list.offsets.clear();
  int64_t p = 0;
  TRACE_LINE();
  if (!store_->setOffset(0)) return false;
  for (;;) {
    BffRun run;
    TRACE_LINE();
    if (!getRun(run)) return false;
    if (!run.isSop()) {
      // Only the first code may be something other than SOP; once a pointer has been followed, a
      // record must stand at its target.
      if (p == 0) return true;  // a single page without records
      return TRACE_ERROR("SOP-code expected, res=%d", static_cast<int>(list.offsets.size())), false;
    }
    list.chained = true;
    int32_t prev, next;
    TRACE_LINE();
    if (!getPrevAndNext(prev, next)) return false;
    TRACE("next=%#x, pos+next=%#llx", static_cast<unsigned>(next), static_cast<unsigned long long>(p + next));
    bool end;
    int64_t nextOffset = 0;
    TRACE_LINE();
    if (!followChain(p, next, nextOffset, end)) return false;
    // The record that ends the chain is the open record of the next page.
    if (end) return true;
    // Added only after the link proved good. A file of two pages has three records and gives two
    // offsets.
    list.offsets.push_back(static_cast<uint64_t>(p));
    p = nextOffset;
    TRACE_LINE();
    if (!store_->setOffset(static_cast<int32_t>(p))) return false;
  }
}

bool BffReader::getNrOfPages(int32_t& count) {
  TRACE_SCOPE("BffReader::getNrOfPages");
  PageOffsetList list;
  const bool walked = pageOffsets(list);
  // A file without page records is one page; a damaged chain counts the
  // pages before the damage.
  count = hasRecords(list) ? static_cast<int32_t>(list.offsets.size()) : (walked ? 1 : 0);
  return walked;
}

// Walks the chain from the start and, on success, leaves the store at the first line of the page,
// where getPageSize() has to begin.
bool BffReader::selectPage(int32_t pageNr) {
  TRACE_SCOPE("BffReader::selectPage");
  if (pageNr < 1) return TRACE_ERROR("Invalid page-nr %d", pageNr), false;
  TRACE_LINE();
  if (!store_->setOffset(0)) return false;
  BffRun run;
  TRACE_LINE();
  if (!getRun(run)) return false;
  if (!run.isSop()) {
    if (pageNr == 1) {
      TRACE("No SOP-code");
      // getRun() has already consumed the first code, which here belongs to the first line, so the
      // store goes back to the start.
      return store_->setOffset(0);
    }
    return TRACE_ERROR("Tried to select page %d of single page document", pageNr), false;
  }
  int32_t pcnt = 1;
  int64_t p = 0;
  for (;;) {
    int32_t prev, next;
    TRACE_LINE();
    if (!getPrevAndNext(prev, next)) return false;
    TRACE("pcnt=%d, pnr=%d, prev=%#x, next=%#x", pcnt, pageNr, static_cast<unsigned>(prev), static_cast<unsigned>(next));
    if (pageNr == pcnt) return true;
    bool end;
    int64_t nextOffset = 0;
    TRACE_LINE();
    if (!followChain(p, next, nextOffset, end)) return false;
    if (end) return TRACE_ERROR("Tried to access page %d on %d page document", pageNr, pcnt), false;
    p = nextOffset;
    TRACE_LINE();
    if (!store_->setOffset(static_cast<int32_t>(p)) || !getRun(run)) return false;
    if (!run.isSop()) return TRACE_ERROR("Expected SOP-code"), false;
    ++pcnt;
  }
}

// Jumps straight to the record instead of reading all those before it, and ends at the same store
// position as the walk.
bool BffReader::selectPage(int32_t pageNr, const PageOffsetList& list) {
  TRACE_SCOPE("BffReader::selectPage");
  // A page the walk did not reach is looked for along the chain.
  if (pageNr < 1 || !hasRecords(list) || static_cast<size_t>(pageNr) > list.offsets.size()) return selectPage(pageNr);
  // The record was read when the list was made: its mark and pointers.
  BffRun run;
  int32_t prev, next;
  TRACE_LINE();
  if (!store_->setOffset(static_cast<int32_t>(list.offsets[static_cast<size_t>(pageNr - 1)])) || !getRun(run))
    return false;
  if (!run.isSop()) return TRACE_ERROR("Expected SOP-code"), false;
  // The pointers themselves are not used; reading them moves the store past the record to the
  // first line.
  return getPrevAndNext(prev, next);
}

// Goes over the page twice. The first line alone gives the width, then all lines are checked
// against it and counted, and the store returns to where it started so that readLine() can decode
// them.
bool BffReader::getPageSize(ImageSize& size) {
  TRACE_SCOPE("BffReader::getPageSize");
  int32_t p0 = 0;
  if (!store_->getOffset(p0)) return false;
  BffRun run;
  int32_t encLL = 0;
  TRACE_LINE();
  if (!getRun(run)) return false;
  if (!run.isSol()) return TRACE_ERROR("Expected SOL-code"), false;
  TRACE_LINE();
  if (!getEncodedLineLength(encLL)) return false;
  // The end mark directly after the record means a page with no line to take a width from.
  if (encLL == 0xFFFF) return TRACE_ERROR("Page without lines"), false;
  ByteBuffer codes;
  TRACE_LINE();
  if (!store_->read(codes, encLL)) return false;
  int64_t width = 0;
  for (int32_t used = 0; used < encLL;) {
    if (!runAt(codes.data() + used, static_cast<size_t>(encLL - used), run)) return TRACE_ERROR("Run cut off in the first line"), false;
    // The codes 0x00 0x05 0x03 stand for no white, 5 black and 3 white pixels, a width of 8.
    width += run.value;
    used += run.codeLength;
  }
  if (width < 1) return TRACE_ERROR("Invalid page width %lld", static_cast<long long>(width)), false;
  if (width > kMaxWidth)
    return TRACE_ERROR("Invalid page width %lld: lines beyond %d pixels", static_cast<long long>(width), kMaxWidth),
           false;
  TRACE_LINE();
  if (!store_->setOffset(p0)) return false;
  int32_t lines = 0;
  for (;;) {
    TRACE_LINE();
    if (!getRun(run)) return false;
    if (!run.isSol()) return TRACE_ERROR("Expected SOL-code, line=%d", lines), false;
    TRACE_LINE();
    if (!getEncodedLineLength(encLL)) return false;
    if (encLL == 0xFFFF) break;
    // Every line is checked before the page is shaped, so that the page
    // costs nothing for lines that do not decode.
    TRACE_LINE();
    if (!store_->read(codes, encLL)) return false;
    if (!decodeRuns(codes.data(), encLL, nullptr, static_cast<size_t>(width))) return false;
    ++lines;
    // Tested for each line, so an oversized page is refused as soon as it passes the limit. The
    // product is formed in 64 bits because two int32_t values could overflow.
    if (int64_t{lines} * width > kMaxPixels) return TRACE_ERROR("Page of more than %lld pixels", static_cast<long long>(kMaxPixels)), false;
  }
  size.width = static_cast<int32_t>(width);
  size.height = lines;
  return store_->setOffset(p0);
}

// Expects row to have the page width already. It does not recognise the end of the page, so the
// caller must read no more lines than getPageSize() reported.
bool BffReader::readLine(ByteVec& row) {
  TRACE_SCOPE("BffReader::readLine");
  BffRun run;
  int32_t encLL = 0;
  TRACE_LINE();
  if (!getRun(run)) return false;
  if (!run.isSol()) return TRACE_ERROR("Expected SOL-code"), false;
  TRACE_LINE();
  if (!getEncodedLineLength(encLL)) return false;
  ByteBuffer codes;
  TRACE_LINE();
  if (!store_->read(codes, encLL)) return false;
  TRACE_HEX(codes.data(), codes.size());
  return decodeRuns(codes.data(), encLL, row.data(), row.size());
}

// ---- BffWriter ------------------------------------------------------------------------------

bool BffWriter::putRun(int32_t value) {
  TRACE_SCOPE("BffWriter::putRun");
  // The limit is 0xFFFF and not the longest run, because the page marks are written through here
  // too.
  if (value < 0 || value > 0xFFFF) return TRACE_ERROR("Invalid run-length"), false;
  bool ok;
  if (value > 127) {
    uchar b[2];
    // A run of 300 becomes 0x812C, stored as 0x81 0x2C. The marks already have the top bit and
    // stay as they are.
    writeUInt16BE(value | 0x8000, b);
    ok = store_->write(b, 2);
  } else {
    ok = store_->putByte(static_cast<uchar>(value));
  }
  if (!ok) {
    int32_t at = 0;
    store_->getOffset(at);
    TRACE("failed to write at %d?", at);
  }
  return ok;
}

// Signed and relative, so the pointer to a previous record is negative; -1 stands for none.
bool BffWriter::putPointer(int32_t value) {
  TRACE_SCOPE("BffWriter::putPointer");
  uchar b[4];
  writeInt32BE(value, b);
  TRACE_LINE();
  return store_->write(b, 4);
}

// Takes one byte per pixel, where 0 is black and any other value white. The row 0, 0, 255, 255,
// 255 gives the codes 0, 2, 3: an empty white run, 2 black and 3 white.
bool BffWriter::writeLine(const uchar* row, size_t length) {
  TRACE_SCOPE("BffWriter::writeLine");
  if (length == 0) return TRACE_ERROR("linelen=%d too short", 0), false;
  // A run code holds 32767 pixels; wider rows would not read back.
  if (length > static_cast<size_t>(BffReader::kMaxWidth))
    return TRACE_ERROR("linelen=%d too long", static_cast<int>(std::min<size_t>(length, 0x7FFFFFFF))), false;
  // The codes go to memory first so that the byte count precedes them.
  ByteVec codes;
  auto put = [&](size_t run) {
    if (run > 127) {
      codes.push_back(static_cast<uchar>(0x80 | (run >> 8)));
      codes.push_back(static_cast<uchar>(run));
    } else {
      codes.push_back(static_cast<uchar>(run));
    }
  };
  bool black = row[0] == 0;
  if (black) put(0);
  size_t start = 0;
  // i runs up to length itself so that the last run is closed by the same branch; the row must not
  // be read at that index.
  for (size_t i = 1; i <= length; ++i) {
    if (i == length || (row[i] == 0) != black) {
      put(i - start);
      start = i;
      if (i < length) black = row[i] == 0;
    }
  }
  // A count of 0xFFFF would read as the end of the page.
  if (codes.size() >= 0xFFFF) return TRACE_ERROR("line of %zu code bytes too long", codes.size()), false;
  uchar head[4] = {0xFF, 0xFF, 0, 0};
  writeUInt16BE(static_cast<int32_t>(codes.size()), head + 2);
  TRACE_LINE();
  return store_->write(head, 4) && store_->write(codes.data(), static_cast<int32_t>(codes.size()));
}

bool BffWriter::endOfPage() {
  TRACE_SCOPE("BffWriter::endOfPage");
  TRACE_LINE();
  // The second mark stands where a line would have its count, and that is how a reader tells the
  // end of the page from another line.
  return putRun(kSol) && putRun(kSol);
}

// ---- registry codec -------------------------------------------------------------------------

bool ImageReaderBFF::read(const char* path) {
  TRACE_SCOPE("ImageReaderBFF::read");
  RefPtr<SharedFileHandle> handle(new SharedFileHandle());
  TRACE_LINE();
  if (!handle->open(UniString(path != nullptr ? path : ""), FS_READ)) return false;
  FILERandomAccessStore store;
  store.setFileHandle(handle.get());
  // A file read page by page walks its page chain once.
  if (image->nrOfPages != -1) {
    // The list saves selectPage() the walk along the chain. It is not fetched when only the page
    // count is wanted, since readStore() then walks the chain itself.
    pages_ = cachedPageOffsets("bff", path != nullptr ? path : "", [&] {
      auto list = std::make_shared<PageOffsetList>();
      // A damaged chain leaves the list short; the pages past it are looked
      // for along the chain and fail with the reason.
      BffReader(&store).pageOffsets(*list);
      return PageOffsets(list);
    });
  }
  TRACE_LINE();
  bool ok = readStore(store);
  // The list serves this one read; dropping it keeps a later readStore() from using the offsets of
  // another file.
  pages_.reset();
  store.close();
  return ok;
}

bool ImageReaderBFF::readStore(RandomAccessStore& store) {
  TRACE_SCOPE("ImageReaderBFF::readStore");
  BffReader reader(&store);
  // A page count of -1 is the request to count: the number replaces it and no pixels are
  // delivered.
  if (image->nrOfPages == -1) {
    TRACE_LINE();
    return reader.getNrOfPages(image->nrOfPages);
  }
  TRACE("pageNr=%d", image->pageNr);
  ImageSize size;
  TRACE_LINE();
  if (!(pages_ ? reader.selectPage(image->pageNr, *pages_) : reader.selectPage(image->pageNr)) ||
      !reader.getPageSize(size))
    return false;
  TRACE("width=%d, height=%d", size.width, size.height);
  TRACE_LINE();
  // Comes after the whole page has been checked and before any line is delivered. If a callback
  // fails without setting an error, one is set here so that the failure has a reason.
  if (!initFunc(size, standardPalette(3))) {
    if (traceNoError()) TRACE_ERROR("initFunc failed");
    return false;
  }
  ByteVec row(static_cast<size_t>(size.width), 0xFF);
  for (int32_t y = 0; y < size.height; ++y) {
    TRACE_LINE();
    if (!reader.readLine(row)) {
      TRACE("Failed to read line %d", y);
      return false;
    }
    TRACE_LINE();
    if (!lineFunc(row.data(), row.size(), y, kLayoutGrey)) {
      if (traceNoError()) TRACE_ERROR("lineFunc failed");
      return false;
    }
  }
  return true;
}

bool ImageWriterBFF::write(const char* path) {
  TRACE_SCOPE("ImageWriterBFF::write");
  std::string name = path != nullptr ? path : "";
  FILERandomAccessStore store;
  TRACE_LINE();
  // The second way of opening is tried only when the first fails, and the first error is cleared
  // so that it does not outlive a successful write.
  if (!store.open(name, true)) {
    traceClearError();
    TRACE_LINE();
    if (!store.open(name, false)) return false;
  }
  TRACE_LINE();
  bool ok = writeStore(store);
  TRACE_LINE();
  // close() stands first in the expression so that it runs even after a failed write; its own
  // failure makes the whole write fail.
  ok = store.close() && ok;
  return ok;
}

// Appends one page. The chain is followed to its open record, the lines and the end mark go behind
// it, then a new open record, and the old record is linked to the new one last. Until that link is
// written, readers still see the chain end at the old record.
bool ImageWriterBFF::writeStore(RandomAccessStore& store) {
  TRACE_SCOPE("ImageWriterBFF::writeStore");
  BffReader reader(&store);
  BffWriter writer(&store);
  // Checked before the file is touched, so that a refused image changes nothing.
  if (palette.size() != 256) return TRACE_ERROR("Grayscalimage expected"), false;
  if (palette[0] != 0) return TRACE_ERROR("MinIsBlack needed"), false;
  if (width < 1) return TRACE_ERROR("linelen=%d too short", width), false;
  int32_t fileSize = 0;
  TRACE_LINE();
  if (!store.size(fileSize)) return false;
  TRACE("fsiz=%d", fileSize);
  int32_t f = 0;  // offset of the open record's next field
  if (fileSize > 0) {
    int64_t p = 0;
    if (!store.setOffset(0)) return false;
    for (;;) {
      BffRun run;
      int32_t prev, next;
      TRACE_LINE();
      if (!reader.getRun(run)) return false;
      if (!run.isSop()) return TRACE_ERROR("SOP-code expected"), false;
      TRACE_LINE();
      if (!reader.getPrevAndNext(prev, next)) return false;
      if (next == -1 || next == 0) break;
      int64_t q = p + next;
      if (next < 0 || q >= fileSize) return TRACE_ERROR("Damaged page chain: next=%d at %lld", next, static_cast<long long>(p)), false;
      p = q;
      if (!store.setOffset(static_cast<int32_t>(p))) return false;
    }
    // The store is now just behind the open record, so stepping back 4 bytes gives the offset of
    // its next field. Reading the offset does not move the store, and the lines are written from
    // this position, over anything a failed write left there.
    if (!store.getOffset(f)) return false;
    f -= 4;
    TRACE("nextFpos=%d", f);
  } else {
    TRACE_LINE();
    // An empty file gets its first record: mark at 0, no previous page, and the next field at
    // offset 6. The 0 in it counts as the end of the chain until the page is complete.
    if (!writer.putRun(kSop) || !writer.putPointer(-1) || !store.getOffset(f) || !writer.putPointer(0)) return false;
  }
  TRACE("writing lines");
  ByteVec row(static_cast<size_t>(width > 0 ? width : 0));
  for (int32_t y = 0; y < height; ++y) {
    TRACE_LINE();
    if (!lineFunc(row.data(), row.size(), y, kLayoutGrey)) return false;
    // Grey values are made bilevel: below 128 black.
    for (uchar& b : row) b = b < 128 ? 0 : 0xFF;
    TRACE_LINE();
    if (!writer.writeLine(row.data(), row.size())) {
      TRACE("failed at line %d", y);
      return false;
    }
  }
  int32_t s = 0;
  TRACE_LINE();
  if (!writer.endOfPage() || !store.getOffset(s)) return false;
  // The mark takes 2 bytes and the previous pointer 4, so the record starts 6 bytes before its
  // next field.
  const int32_t record = f - 6;
  TRACE_LINE();
  // With the old record at 0 and the page ending at s=500, the new record at 500 gets -500 as its
  // previous pointer and -1 as its next.
  if (!writer.putRun(kSop) || !writer.putPointer(record - s) || !writer.putPointer(-1)) return false;
  TRACE_LINE();
  // In the same example the old record's next field, at offset 6, receives 500. Written any
  // earlier, it could point to a record that does not exist yet.
  if (!store.setOffset(f) || !writer.putPointer(s - record)) return false;
  if (traceIsOn()) {
    int32_t total = 0;
    store.size(total);
    TRACE("closing with size %d", total);
  }
  return true;
}
