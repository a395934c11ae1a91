/*
 * Opens a PDF file, builds the table of its objects from the cross-reference sections and loads
 * single objects on demand. open finds startxref, follows the chain of tables and streams from the
 * newest to the oldest, and can fall back on scanning the text for objects. Sections fill entries
 * still unset, so the newest definition wins. computeLengths then gives each object its extent, on
 * which getObjByNr relies. Loading can recurse, because an object may lie in a stream that is
 * itself an object; a shared depth counter bounds this. The stream position is mirrored in
 * position_, which seek, getc and readWord keep in step.
 */
#include "pdf/PdfDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <limits>
#include <unordered_set>

#include "core/ErrorInfo.h"
#include "core/Trace.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecoverer.h"

namespace {

bool isBlank(int c) { return pdflex::isWhite(c); }

// The offset of the first character that is no hex digit in a /Contents
// hex string of an object's text; -1 when there is none.
int64_t illegalContentsCharacter(std::string_view text) {
  // Looks at each occurrence in turn. A value that is a reference, an array, a literal string or a
  // dictionary opened by "<<" is passed over; blanks inside the hex string are allowed.
  constexpr std::string_view kKey = "/Contents";
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    size_t p = at + kKey.size();
    while (p < text.size() && isBlank(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || text[p] != '<' || (p + 1 < text.size() && text[p + 1] == '<')) continue;
    for (++p; p < text.size() && text[p] != '>'; ++p)
      if (!isBlank(static_cast<unsigned char>(text[p])) && !std::isxdigit(static_cast<unsigned char>(text[p])))
        return static_cast<int64_t>(p);
  }
  return -1;
}

// Bytes 01 F4 give 500, and a width of 0 gives 0. The top bit is masked off, so eight bytes cannot
// make a negative number. The caller keeps width at 8 or less.
int64_t readBigEndian(const uchar* p, int32_t width) {
  uint64_t v = 0;
  for (int32_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull);
}

// A loaded text's zero byte.
const char* textEnd(const std::string& buffer) { return buffer.data() + buffer.size() - 1; }

// Counts one load for as long as it lives, so every return path of a loader lowers the counter
// again.
class LoadDepth {
 public:
  explicit LoadDepth(int& depth) : depth_(depth) { ++depth_; }
  ~LoadDepth() { --depth_; }
  LoadDepth(const LoadDepth&) = delete;
  LoadDepth& operator=(const LoadDepth&) = delete;

 private:
  int& depth_;
};

}  // namespace

PdfDocument::PdfDocument() = default;

// Reports through rc: 0 when open succeeded, -1 otherwise. The object exists in either case.
PdfDocument::PdfDocument(const std::string& name, int& rc) {
  TRACE_SCOPE("PdfDocument::PdfDocument");
  rc = open(name, 0) ? 0 : -1;
}

// The recoverer is released first, while the file is still open.
PdfDocument::~PdfDocument() {
  recoverer.reset();
  if (iPdfFile.is_open()) iPdfFile.close();
}

bool PdfDocument::isFormatError() { return pdfIsFormatError(); }

// Clears the stream state first, so an earlier read past the end does not block later ones. The
// end of the file itself is a valid position. On failure position_ keeps its old value.
bool PdfDocument::seek(int64_t position) {
  iPdfFile.clear();
  if (position < 0 || position > fileSize) return false;
  if (iPdfFile.rdbuf()->pubseekpos(static_cast<std::streamoff>(position), std::ios::in) != std::streampos(position))
    return false;
  position_ = position;
  return true;
}

// At the end of the file position_ stays where it is, so it never runs past the last byte.
int PdfDocument::getc() {
  int c = iPdfFile.rdbuf()->sbumpc();
  if (c != std::char_traits<char>::eof()) ++position_;
  return c;
}

// Skips blanks and collects up to the next blank, which is left unread. False means either that
// the file ended before a word began or that the word exceeded maxLength; in the second case the
// position is left inside the word.
bool PdfDocument::readWord(std::string& word, size_t maxLength) {
  word.clear();
  std::streambuf* sb = iPdfFile.rdbuf();
  int c = sb->sgetc();
  while (c != std::char_traits<char>::eof() && isBlank(c)) {
    sb->sbumpc();
    ++position_;
    c = sb->sgetc();
  }
  while (c != std::char_traits<char>::eof() && !isBlank(c)) {
    if (word.size() >= maxLength) return false;
    word += static_cast<char>(c);
    sb->sbumpc();
    ++position_;
    c = sb->sgetc();
  }
  return !word.empty();
}

// Splits dictionary brackets off words written without blanks. From "<</Size" it returns "<<" and
// moves back to "/Size"; from "5>>" it returns "5" and leaves ">>" for the next call. One pair is
// split per call, and position_ must stand right behind the word for the arithmetic to hold.
bool PdfDocument::nextToken(std::string& word) {
  if (!readWord(word)) return false;
  if (word.size() > 2 && word.compare(0, 2, "<<") == 0) {
    seek(position_ - static_cast<int64_t>(word.size()) + 2);
    word.resize(2);
  } else if (word.size() > 2 && (word.compare(word.size() - 2, 2, ">>") == 0 || word.compare(word.size() - 2, 2, "<<") == 0)) {
    seek(position_ - 2);
    word.resize(word.size() - 2);
  }
  return true;
}

// Binary mode matters: offsets in the table count raw bytes, which a text-mode translation of line
// ends would shift.
bool PdfDocument::openFile() {
  TRACE_SCOPE("PdfDocument::openFile");
  iPdfFile.open(fileName, std::ios::in | std::ios::binary);
  if (!iPdfFile.is_open()) {
    TRACE_ERROR("fopen(%s,rb) failed", fileName.c_str());
    FileError::raise(0, fileName);
    PdfDocumentError::raise(true, PdfDocumentError::File);
    return false;
  }
  return true;
}

// Finding nothing is no failure: startxref stays 0 and open decides what to do. False is reserved
// for read errors.
bool PdfDocument::findStartxref() {
  TRACE_SCOPE("PdfDocument::findStartxref");
  // The last 1024 bytes; a file that begins with %PDF is searched whole
  // when they hold none (backwards in blocks, not read into one buffer).
  int64_t n = std::min<int64_t>(fileSize, 1024);
  int64_t at = -1;
  if (!findLast("startxref", fileSize - n, at)) return false;
  // Nine is the length of the keyword, so reading starts right behind it.
  if (at >= 0) startxref = numberAt(at + 9);
  // A keyword without a usable number also leaves 0 and leads to the search of the whole file.
  if (startxref == 0 && n < fileSize && headIsPdf_) {
    // Whether the file holds an object at all comes with the same reading.
    bool object = false;
    if (!findLast("startxref", 0, at, "obj", &object)) return false;
    if (at >= 0) startxref = numberAt(at + 9);
    // Spares the rebuild a second pass through a file already known to hold no object.
    noObject_ = at < 0 && !object;
  }
  return true;
}

// Sets two different flags. pdfHeader_ accepts %PDF anywhere in the first 1024 bytes, with other
// data before it, whereas headIsPdf_ demands that the first word begins with it. wordEnd is the
// offset just behind the first word.
void PdfDocument::readHead(std::string& word, int64_t& wordEnd) {
  constexpr size_t kWindow = 1024;
  constexpr size_t kMaxWord = 4096;
  // The extra length beyond the window lets a word that starts near its end still be read up to
  // its own limit.
  std::string head(kWindow + kMaxWord, '\0');
  iPdfFile.clear();
  std::streamsize got = iPdfFile.rdbuf()->pubseekpos(0, std::ios::in) == std::streampos(0)
                            ? iPdfFile.rdbuf()->sgetn(head.data(), static_cast<std::streamsize>(head.size()))
                            : 0;
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // A failed find yields the largest size_t, so the comparison is false in that case too.
  pdfHeader_ = head.find("%PDF") < kWindow;
  size_t at = 0;
  while (at < head.size() && isBlank(static_cast<unsigned char>(head[at]))) ++at;
  // A longer run of blanks leaves no word.
  if (at >= kWindow) at = head.size();
  size_t end = at;
  while (end < head.size() && end - at < kMaxWord && !isBlank(static_cast<unsigned char>(head[end]))) ++end;
  word = head.substr(at, end - at);
  headIsPdf_ = word.compare(0, 4, "%PDF") == 0;
  wordEnd = static_cast<int64_t>(end);
}

// Searches backwards from the end of the file down to from and stores the offset of the last
// occurrence, or -1. The return value tells only whether reading worked, so callers must look at
// found. alsoSeen covers just the blocks read before the word was hit.
bool PdfDocument::findLast(const char* word, int64_t from, int64_t& found, const char* also, bool* alsoSeen) {
  TRACE_SCOPE("PdfDocument::findLast");
  constexpr int64_t kBlock = int64_t{1} << 20;
  const auto length = static_cast<int64_t>(std::strlen(word));
  const size_t alsoLength = also != nullptr ? std::strlen(also) : 0;
  found = -1;
  std::string block;
  for (int64_t end = fileSize; end - from >= length;) {
    int64_t start = std::max(from, end - kBlock);
    auto size = static_cast<std::streamsize>(end - start);
    block.resize(static_cast<size_t>(size));
    if (!seek(start)) return TRACE_ERROR("Failed to seek eof"), false;
    if (iPdfFile.rdbuf()->sgetn(block.data(), size) != size)
      return TRACE_ERROR("Failed to read %d bytes", static_cast<int>(size)), false;
    // The blocks overlap by the word's length less one: as long a word as it
    // is met across their boundary too.
    if (alsoSeen != nullptr && !*alsoSeen && alsoLength > 0 && alsoLength <= static_cast<size_t>(length))
      *alsoSeen = memmem(block.data(), block.size(), also, alsoLength) != nullptr;
    // The last start of the word in the block: its first byte, then the rest.
    for (size_t limit = block.size() - static_cast<size_t>(length) + 1; limit > 0;) {
      // limit counts the positions where the word may start and still fit, so the comparison below
      // cannot run past the block.
      const void* hit = memrchr(block.data(), word[0], limit);
      if (hit == nullptr) break;
      size_t i = static_cast<size_t>(static_cast<const char*>(hit) - block.data());
      if (std::memcmp(block.data() + i, word, static_cast<size_t>(length)) == 0) {
        found = start + static_cast<int64_t>(i);
        return true;
      }
      // Excludes this candidate, and the search goes on to the left of it.
      limit = i;
    }
    if (start == from) break;
    // The next block ends where a word across the boundary ends.
    end = start + length - 1;
  }
  return true;
}

// Gives 0 both for a real zero and when no digit follows. Callers treat 0 as not found.
int64_t PdfDocument::numberAt(int64_t offset) {
  if (!seek(offset)) return 0;
  int c = getc();
  while (c != std::char_traits<char>::eof() && c != 0 && isBlank(c)) c = getc();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = getc();
  }
  int64_t v = 0;
  // Stops before overflow: a value below 2^56 times ten, plus nine, still fits into 64 bits.
  while (c >= '0' && c <= '9' && v < (int64_t{1} << 56)) {
    v = v * 10 + (c - '0');
    c = getc();
  }
  return negative ? -v : v;
}

// Resets the table and the root and info numbers first. A nonzero givenStartxref is used in place
// of the search. True promises a root number within the table, except for an FDF file, which
// returns early without a table.
bool PdfDocument::open(const std::string& name, int64_t givenStartxref) {
  TRACE_SCOPE("PdfDocument::open");
  TRACE("fileName=%s", name.c_str());
  info_obj = -1;
  root_obj = -1;
  pdfObjects.clear();
  objStreams_.clear();
  sectionOffsets.clear();
  fileName = name;
  if (!openFile()) return false;
  std::string word;
  int64_t headerEnd = 0;
  readHead(word, headerEnd);
  isFDF = word.compare(0, 4, "%FDF") == 0;
  iPdfFile.clear();
  auto endPos = iPdfFile.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
  if (endPos == std::streampos(-1)) {
    TRACE_ERROR("fseek(%s,0,SEEK_END) failed", fileName.c_str());
    FileError::raise(1, fileName);
    PdfDocumentError::raise(true, PdfDocumentError::File);
    return false;
  }
  fileSize = static_cast<int64_t>(endPos);
  position_ = fileSize;
  // An FDF file is not parsed here; everything behind its first word is kept as raw bytes.
  if (isFDF) {
    int64_t n = fileSize - headerEnd;
    fdfData.resize(static_cast<size_t>(n));
    if (!seek(headerEnd) || iPdfFile.rdbuf()->sgetn(reinterpret_cast<char*>(fdfData.data()), n) != n) {
      fdfData.clear();
      return TRACE_ERROR("failed to read %d bytes at %d, lastOffs=%d", static_cast<int>(n), static_cast<int>(headerEnd),
                         static_cast<int>(fileSize)),
             false;
    }
    return true;
  }
  startxref = givenStartxref;
  if (startxref == 0 && !findStartxref()) return false;
  // With a recoverer set, the offset comes from its scan of the text instead, and exactly one
  // table must have been found, as there is no rule for choosing among several.
  if (recoverer) {
    if (!recoverer->getObjects() || !recoverer->getXRefs()) return false;
    if (recoverer->xrefs.size() != 1)
      return TRACE_ERROR("recoverer->xrefs.size=%d", static_cast<int>(recoverer->xrefs.size())), false;
    startxref = recoverer->xrefs[0];
  }
  // RebuildTable skips the reading altogether, so that a table which reads well but points wrongly
  // is not used.
  bool tableRead = (options & RebuildTable) == 0 && startxref != 0 && readCrossRefTab(startxref);
  if (!tableRead && !recoverer && (options & (RebuildDamagedTable | RebuildTable)) != 0) {
    // A damaged table (an offset off, an entry broken): rebuilt from the
    // objects and tables the file's text holds, where it can be.
    if (!rebuildCrossReferences()) {
      if (startxref == 0) {
        TRACE_ERROR("startxref not found");
        traceAddErrorTag("ErrFileCorrupt");
        PdfXRefError::raise(false, PdfXRefError::CantLocateStartxref);
      }
      return false;
    }
    tableRead = true;
  }
  if (!tableRead) {
    if (startxref == 0) {
      TRACE_ERROR("startxref not found");
      traceAddErrorTag("ErrFileCorrupt");
      PdfXRefError::raise(false, PdfXRefError::CantLocateStartxref);
    }
    return false;
  }
  if (recoverer) {
    for (size_t i = 1; i < pdfObjects.size(); ++i) {
      PdfObjectEntry& e = pdfObjects[i];
      // Free entries and objects inside object streams keep their values, since for the latter
      // startaddr is an index and not an offset in the file.
      if (e.startaddr < 0 || e.free || e.objStreamNr >= 1) continue;
      e.startaddr = i < recoverer->objs.size() ? recoverer->objs[i].first : -1;
    }
  }
  // Must come after the last change to a start address, because each length depends on where the
  // other objects begin.
  computeLengths();
  int32_t size = nrOfObjects();
  if (info_obj >= size) {
    TRACE_ERROR("info_obj(%d)>=nrOfObjects(%d)", info_obj, size);
    traceAddErrorTag("ErrUnsupportedFormat");
    return false;
  }
  // A catalog is required, whereas info_obj may stay -1 for a document without one.
  if (root_obj < 0 || root_obj >= size) {
    TRACE_ERROR("root_obj(%d)>=nrOfObjects(%d)", root_obj, size);
    traceAddErrorTag("ErrUnsupportedFormat");
    return false;
  }
  TRACE("ok nrOfObjects=%d, root=%d, info=%d", size, root_obj, info_obj);
  return true;
}

// Fills the table from a scan of the text for objects and from the tables that still read. On
// success it sets rebuilt and drops the errors of the first attempt; on failure the caller
// reports. It uses pdfHeader_ and noObject_, so readHead and findStartxref have to run before it.
bool PdfDocument::rebuildCrossReferences() {
  TRACE_SCOPE("PdfDocument::rebuildCrossReferences");
  // The first attempt's findings stay in the trace; its error records go.
  std::string firstError = traceGetError();
  // An encrypted document stays refused, however its table reads.
  if (encrypted_) return false;
  // The half-read table of the first attempt is no guide.
  pdfObjects.clear();
  objStreams_.clear();
  // Nothing to build from: no header in the first bytes, or no object in
  // the whole file (found without reading it into memory).
  int64_t object = -1;
  // The tests are ordered by cost: two flags first, then a backward search that stops at the first
  // hit.
  if (!pdfHeader_ || noObject_ || !findLast("obj", 0, object) || object < 0) {
    TRACE("no rebuild: %s", firstError.c_str());
    return false;
  }
  RefPtr<PdfRecoverer> scan(new PdfRecoverer(this, PdfParser::TolerantLength | PdfParser::TolerantEndobj));
  // One object that cannot be read should not end the scan, as damage is the expected case here.
  scan->skipUnreadable = true;
  if (!scan->getObjects() || !scan->getXRefs() || scan->objs.empty()) {
    TRACE("no rebuild: %s", firstError.c_str());
    return false;
  }
  sectionOffsets.clear();
  root_obj = -1;
  info_obj = -1;
  // Section numbers start afresh, because the hybrid rule in readCrossRefStream compares them with
  // those of the entries.
  currentSection_ = 0;
  // The tables the text holds, newest first, each as far as it reads: their
  // trailers name the catalog and the information dictionary.
  for (auto it = scan->xrefs.rbegin(); it != scan->xrefs.rend(); ++it) {
    int64_t ignoredPrev = 0;
    // Going from the newest table to the oldest lets the newest set the entries and the root. The
    // /Prev value is ignored, since the scan lists the tables itself, and a table that fails keeps
    // what it delivered up to then.
    sectionOffsets.push_back(*it);
    ++currentSection_;
    if (!readCrossRefSection(*it, ignoredPrev)) TRACE("table at %lld not read", static_cast<long long>(*it));
  }
  if (encrypted_ || scan->namesEncrypt) {
    // The refusal is reported here only if no table reported it already.
    if (!encrypted_) {
      TRACE_ERROR("Encrypted document refused");
      PdfUnsupportedError::raise(false, PdfUnsupportedError::EncryptionDictionary);
    }
    encrypted_ = true;
    return false;
  }
  if (!growTable(static_cast<int64_t>(scan->objs.size()))) return false;
  // Every object stands where the scan found it (its last definition).
  for (size_t nr = 1; nr < scan->objs.size(); ++nr) {
    PdfObjectEntry& e = pdfObjects[nr];
    if (scan->objs[nr].first < 0) {
      // The scan saw no such object in the text. An entry that places it in an object stream may
      // still be right, but a file offset is dropped.
      if (e.objStreamNr < 1) e.startaddr = -1;
      continue;
    }
    // An object held in a stream is kept there, even though the text also has a definition with
    // its number.
    if (e.objStreamNr >= 1 && !e.free) continue;
    e.startaddr = scan->objs[nr].first;
    e.free = false;
    e.objStreamNr = -1;
  }
  for (size_t nr = scan->objs.size(); nr < pdfObjects.size(); ++nr)
    if (pdfObjects[nr].objStreamNr < 1) pdfObjects[nr].startaddr = -1;
  // If the trailers name no root, or one that the table cannot locate, the catalog found by the
  // scan takes its place.
  if (root_obj < 0 || root_obj >= nrOfObjects() || pdfObjects[static_cast<size_t>(root_obj)].startaddr < 0)
    root_obj = scan->catalogNr;
  if (info_obj >= nrOfObjects()) info_obj = -1;
  if (root_obj < 0) {
    TRACE("no catalog found: %s", firstError.c_str());
    return false;
  }
  // What was rebuilt is read, not extended by a signature.
  isSignAble = false;
  // Callers read this flag to learn that another rebuild would bring nothing new.
  rebuilt = true;
  traceClearErrorInfo();
  traceClearError();
  TRACE("rebuilt %d objects from the text (%d tables); first attempt: %s", nrOfObjects(),
        static_cast<int>(scan->xrefs.size()), firstError.c_str());
  return true;
}

// With objects at 15, 80 and 200 in a file of 500 bytes the lengths are 65, 120 and 300. A length
// may include text that follows the object, such as a table, which the parser leaves behind
// endobj.
void PdfDocument::computeLengths() {
  // Each object runs up to the next object start in the file: one sort.
  std::vector<int64_t> starts;
  starts.reserve(pdfObjects.size());
  for (const PdfObjectEntry& e : pdfObjects)
    if (e.startaddr >= 0 && !e.free && e.objStreamNr == -1) starts.push_back(e.startaddr);
  std::sort(starts.begin(), starts.end());
  for (PdfObjectEntry& e : pdfObjects) {
    if (e.startaddr < 0) {
      e.length = 0;
      continue;
    }
    // Searches for a start strictly greater, so two entries with the same offset get the same
    // length instead of 0.
    auto next = std::upper_bound(starts.begin(), starts.end(), e.startaddr);
    int64_t end = next != starts.end() ? *next : fileSize;
    e.length = std::max<int64_t>(0, std::min(end, fileSize) - e.startaddr);
  }
}

// Refuses sizes that the file could not hold, before memory is taken for them: a file of 1000
// bytes allows at most 1001 entries. The table never shrinks here, and growing it may move the
// entries, so references to them must be taken afterwards.
bool PdfDocument::growTable(int64_t size) {
  TRACE_SCOPE("PdfDocument::growTable");
  int64_t limit = std::min<int64_t>(kMaxObjects, fileSize + 1);
  if (size > limit) return TRACE_ERROR("%lld objects announced, at most %lld possible", static_cast<long long>(size), static_cast<long long>(limit)), false;
  if (size > nrOfObjects()) pdfObjects.resize(static_cast<size_t>(size));
  return true;
}

// Follows /Prev until it is 0. Root and info are reset because a section sets them only while they
// are -1, which makes the newest trailer decide.
bool PdfDocument::readCrossRefTab(int64_t offset) {
  TRACE_SCOPE("readCrossRefTab");
  root_obj = -1;
  info_obj = -1;
  // Every section offset is kept, so any loop in the /Prev chain is found.
  std::unordered_set<int64_t> seen;
  int64_t next = offset;
  while (next != 0) {
    if (!seen.insert(next).second) return TRACE_ERROR("Cyclic crossreftab"), false;
    sectionOffsets.push_back(next);
    ++currentSection_;
    int64_t prev = 0;
    if (!readCrossRefSection(next, prev)) return false;
    next = prev;
  }
  return true;
}

// Reads one section of either kind and returns the offset of the older one in prev, 0 for none.
bool PdfDocument::readCrossRefSection(int64_t offset, int64_t& prev) {
  TRACE_SCOPE("readCrossRefSection");
  TRACE("offset=%lld", static_cast<long long>(offset));
  std::string word;
  if (!seek(offset) || !readWord(word, 64)) {
    TRACE_ERROR("%s", "CantLocateXref");
    PdfXRefError::raise(false, PdfXRefError::CantLocateXref);
    return false;
  }
  // A digit begins an object header such as "12 0 obj", so the section is a cross-reference
  // stream.
  if (word[0] >= '0' && word[0] <= '9') return readCrossRefStream(offset, prev, false);
  if (word != "xref") {
    TRACE_ERROR("%s", "CantLocateXref");
    PdfXRefError::raise(false, PdfXRefError::CantLocateXref);
    return false;
  }
  int64_t position = position_;
  for (;;) {
    int64_t nextPosition = 0;
    if (!readCrossRefSubSection(position, nextPosition)) return false;
    if (nextPosition == 0) break;
    // Each subsection must move forward, which guarantees that the loop ends.
    if (nextPosition <= position) return TRACE_ERROR("Invalid subsection"), false;
    position = nextPosition;
  }
  return readTrailer(position, prev);
}

// Reads one header such as "0 6" and its entries. next receives the offset behind them, or 0 once
// the trailer keyword is met.
bool PdfDocument::readCrossRefSubSection(int64_t position, int64_t& next) {
  TRACE_SCOPE("readCrossRefSubSection");
  std::string word;
  if (!seek(position) || !readWord(word, 64)) {
    TRACE_ERROR("%s", "CantLocateTrailer");
    PdfXRefError::raise(false, PdfXRefError::CantLocateTrailer);
    return false;
  }
  // Compares the prefix only, because "trailer<<" is read as one word. readTrailer starts again at
  // the same position and splits it.
  if (word.compare(0, 7, "trailer") == 0) {
    next = 0;
    return true;
  }
  auto readInt = [&](int64_t& v) {
    std::string w;
    if (!readWord(w, 32)) return false;
    size_t i = 0;
    bool negative = false;
    if (w[0] == '-' || w[0] == '+') negative = w[i++] == '-';
    if (i >= w.size()) return false;
    v = 0;
    for (; i < w.size(); ++i) {
      if (w[i] < '0' || w[i] > '9') return false;
      // Digits beyond this bound are checked but no longer added, so a very long number cannot
      // overflow and is left to the range checks.
      if (v < (int64_t{1} << 56)) v = v * 10 + (w[i] - '0');
    }
    if (negative) v = -v;
    return true;
  };
  int64_t first = 0;
  int64_t count = 0;
  {
    // The first word was read already.
    const std::string& w = word;
    size_t i = 0;
    bool negative = w[0] == '-';
    if (w[0] == '-' || w[0] == '+') ++i;
    if (i >= w.size()) return TRACE_ERROR("Invalid subsection"), false;
    for (; i < w.size(); ++i) {
      if (w[i] < '0' || w[i] > '9') return TRACE_ERROR("Invalid subsection"), false;
      if (first < (int64_t{1} << 56)) first = first * 10 + (w[i] - '0');
    }
    if (negative) first = -first;
  }
  if (!readInt(count) || first < 0 || count < 0) return TRACE_ERROR("Invalid subsection"), false;
  // Every entry takes at least 18 bytes of the file.
  if (count > (fileSize - position) / 18 + 1) return TRACE_ERROR("Invalid subsection"), false;
  // Needed before the loop, which indexes the table without a further check.
  if (!growTable(first + count)) return false;
  int64_t previousPosition = -1;
  for (int64_t k = 0; k < count; ++k) {
    int64_t offset = 0;
    int64_t gen = 0;
    std::string type;
    if (!readInt(offset)) return TRACE_ERROR("Invalid subsection"), false;
    int64_t afterOffset = position_;
    if (!readInt(gen) || !readWord(type, 8)) return TRACE_ERROR("Invalid subsection"), false;
    // Measures from the end of one offset field to the next. Ten digits, blank, five digits,
    // blank, type letter and a two-byte line end make 20. The first entry has nothing to be
    // compared with.
    if (previousPosition >= 0 && afterOffset - previousPosition != 20) {
      if ((options & TolerantXRefEntries) != 0) {
        // The irregular table is good enough for reading, but the document is then no longer
        // offered for signing.
        isSignAble = false;
      } else {
        TRACE_ERROR("%s", "InvalidEntrySize");
        PdfXRefError::raise(false, PdfXRefError::InvalidEntrySize);
        return false;
      }
    }
    previousPosition = afterOffset;
    PdfObjectEntry& e = pdfObjects[static_cast<size_t>(first + k)];
    // An entry that is already set comes from a newer section and stays.
    if (e.startaddr < 0) {
      e.startaddr = offset;
      // An entry marked as in use but with offset 0 counts as free, since no object can start
      // there.
      e.free = type == "f" || offset < 1;
      e.section = currentSection_;
    }
  }
  next = position_;
  return true;
}

// Collects the trailer dictionary as text, word by word, and parses that copy. Root and info are
// taken if still unset; an /Encrypt key ends the reading; /XRefStm is read at once and /Prev is
// handed back.
bool PdfDocument::readTrailer(int64_t position, int64_t& prev) {
  TRACE_SCOPE("readTrailer");
  constexpr size_t kMaxTrailerText = 1 << 20;
  std::string word;
  if (!seek(position) || !nextToken(word) || word != "trailer") {
    TRACE_ERROR("%s", "CantLocateTrailer");
    PdfXRefError::raise(false, PdfXRefError::CantLocateTrailer);
    return false;
  }
  if (!nextToken(word) || word != "<<") {
    TRACE_ERROR("%s", "CantLocateTrailerDictionary");
    PdfXRefError::raise(false, PdfXRefError::CantLocateTrailerDictionary);
    return false;
  }
  std::string text = "<<";
  for (;;) {
    if (!nextToken(word) || text.size() > kMaxTrailerText) {
      TRACE_ERROR("%s", "TrailerDictionaryNotTerminated");
      PdfXRefError::raise(false, PdfXRefError::TrailerDictionaryNotTerminated);
      return false;
    }
    // The blank keeps words apart that a blank or a split had separated in the file.
    text += ' ';
    text += word;
    if (word == ">>") break;
  }
  traceClearErrorInfo();
  PdfParser parser;
  RefPtr<PdfAVPair> first;
  int error = 0;
  if (parser.dictionary(text.c_str(), text.c_str() + text.size(), first, error) == nullptr) {
    PdfXRefError::raise(true, PdfXRefError::CantParseTrailerDictionary);
    return false;
  }
  RefPtr<PdfValue> v;
  int64_t pos = 0;
  if (root_obj == -1 && lookupAVList(first.get(), "Root", v, pos)) {
    if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("Invalid /Root-reference in trailer dictionary"), false;
    root_obj = v->data.num;
  }
  v.reset();
  if (info_obj == -1 && lookupAVList(first.get(), "Info", v, pos)) {
    if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("Invalid /Info-reference in trailer dictionary"), false;
    info_obj = v->data.num;
  }
  v.reset();
  if (lookupAVList(first.get(), "Encrypt", v, pos)) {
    // The flag outlasts this failure and stops rebuildCrossReferences from opening the document
    // another way.
    encrypted_ = true;
    TRACE_ERROR("Encrypted document refused");
    PdfUnsupportedError::raise(false, PdfUnsupportedError::EncryptionDictionary);
    return false;
  }
  // A hybrid file: the stream holds the entries the table leaves out.
  v.reset();
  // Read before /Prev is followed, so its entries take precedence over those of older sections.
  // The stream's own /Prev is ignored, because the chain goes on with the trailer's.
  if (lookupAVList(first.get(), "XRefStm", v, pos) && v->tag == PdfValue::Number && v->data.wide > 0) {
    int64_t ignored = 0;
    if (!readCrossRefStream(v->data.wide, ignored, true)) return false;
  }
  v.reset();
  prev = 0;
  if (lookupAVList(first.get(), "Prev", v, pos)) {
    if (v->tag != PdfValue::Number) return TRACE_ERROR("Invalid /Prev-value in trailer dictionary"), false;
    prev = v->data.wide;
  }
  return true;
}

// Reads entries of three big-endian fields with widths taken from /W. hybrid is true when a
// trailer points here through /XRefStm and permits replacing that table's free entries.
bool PdfDocument::readCrossRefStream(int64_t offset, int64_t& prev, bool hybrid) {
  TRACE_SCOPE("PdfDocument::readCrossRefStream");
  RefPtr<PdfObject> xref;
  // No length is known yet, as lengths are computed once all sections have been read.
  if (!getObjOfUnknownLength(offset, xref)) return false;
  std::string type;
  if (!xref->getType(type)) return false;
  if (type != "XRef") return TRACE_ERROR("Bad type %s for crossref-stream", type.c_str()), false;
  const PdfValue& dict = *xref->value;
  RefPtr<PdfValue> v = dict.lookup("Root");
  if (root_obj == -1 && v) {
    if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("Bad type(%d) for Root-value", v->tag), false;
    root_obj = v->data.num;
  }
  v = dict.lookup("Info");
  if (info_obj == -1 && v && v->tag == PdfValue::ObjRef) info_obj = v->data.num;
  if (dict.lookup("Encrypt")) {
    encrypted_ = true;
    TRACE_ERROR("Encrypted document refused");
    PdfUnsupportedError::raise(false, PdfUnsupportedError::EncryptionDictionary);
    return false;
  }
  if (!xref->stream) return TRACE_ERROR("Stream expected"), false;
  if (!xref->uncompressStream()) return false;
  v = dict.lookup("W");
  if (!v) return TRACE_ERROR("No W-key"), false;
  if (v->tag != PdfValue::Array) return TRACE_ERROR("W-value is no Array"), false;
  if (v->data.ar->dim != 3) return TRACE_ERROR("Invalid arity(%d) for W-array", v->data.ar->dim), false;
  int32_t w[3];
  for (int i = 0; i < 3; ++i) {
    const PdfValue& wi = *v->data.ar->v[static_cast<size_t>(i)];
    if (wi.tag != PdfValue::Number) return TRACE_ERROR("Invalid type(%d) im W-array", wi.tag), false;
    w[i] = wi.data.num;
    // Eight bytes are the most that readBigEndian can hold in 64 bits; a width of 0 means the
    // field is absent.
    if (w[i] < 0 || w[i] > 8) return TRACE_ERROR("Invalid width(%d) in W-array", w[i]), false;
  }
  v = dict.lookup("Size");
  if (!v) return TRACE_ERROR("No Size-key"), false;
  if (v->tag != PdfValue::Number) return TRACE_ERROR("Invalid type(%d) for Size-value", v->tag), false;
  int32_t size = v->data.num;
  if (size < 0) return TRACE_ERROR("Invalid Size-value(%d)", size), false;
  if (!growTable(size)) return false;
  std::vector<std::pair<int64_t, int64_t>> index;
  v = dict.lookup("Index");
  if (v) {
    if (v->tag != PdfValue::Array) return TRACE_ERROR("Expected array"), false;
    const PdfArray& a = *v->data.ar;
    for (const auto& e : a.v)
      if (e->tag != PdfValue::Number) return TRACE_ERROR("Invalid type(%d) for index-entry", e->tag), false;
    if (a.dim % 2 != 0) return TRACE_ERROR("Invalid arity(%d) for Index", a.dim), false;
    for (int32_t i = 0; i + 1 < a.dim; i += 2) {
      int64_t first = a.v[static_cast<size_t>(i)]->data.num;
      int64_t count = a.v[static_cast<size_t>(i) + 1]->data.num;
      if (first < 0 || count < 0) return TRACE_ERROR("Invalid index-entry(%lld %lld)", static_cast<long long>(first), static_cast<long long>(count)), false;
      index.emplace_back(first, count);
    }
  } else {
    // Without /Index the entries run from object 0 up to /Size.
    index.emplace_back(0, size);
  }
  const ByteVec& data = xref->stream->bytes;
  int64_t entryBytes = int64_t{w[0]} + w[1] + w[2];
  int64_t entries = 0;
  for (const auto& p : index) entries += p.second;
  // The data must match the announced entries exactly, which keeps p within it in the loop. With
  // widths 1, 2 and 1, ten entries need 40 bytes.
  if (entryBytes * entries != static_cast<int64_t>(data.size()))
    return TRACE_ERROR("Size mismatch tab.size=%d, nEntries=%d, w0=%d, w1=%d, w2=%d", static_cast<int>(data.size()),
                       static_cast<int>(entries), w[0], w[1], w[2]),
           false;
  const uchar* p = data.data();
  // A first field of width 0 makes every entry type 1, an object at a file offset.
  int64_t type2 = 1;
  for (const auto& range : index) {
    for (int64_t k = 0; k < range.second; ++k, p += entryBytes) {
      if (w[0] > 0) {
        int64_t t = readBigEndian(p, w[0]);
        if (t >= 0 && t <= 2) type2 = t;
      }
      // With widths 1, 2 and 1 the bytes 01 01 F4 00 describe an object in use at offset 500 with
      // a third field of 0.
      int64_t f2 = readBigEndian(p + w[0], w[1]);
      int64_t f3 = readBigEndian(p + w[0] + w[1], w[2]);
      int64_t nr = range.first + k;
      // /Index may reach beyond /Size; such entries are skipped, not given room.
      if (nr >= nrOfObjects()) continue;
      PdfObjectEntry& e = pdfObjects[static_cast<size_t>(nr)];
      // In a hybrid file the stream replaces what the table left free.
      bool replace = e.startaddr < 0 || (hybrid && e.free && e.section == currentSection_);
      if (!replace) continue;
      e.section = currentSection_;
      e.objStreamNr = -1;
      if (type2 == 0) {
        e.startaddr = f2;
        e.free = true;
      } else if (type2 == 1) {
        e.startaddr = f2;
        e.free = false;
      } else {
        if (f2 > std::numeric_limits<int32_t>::max()) f2 = -1;
        e.objStreamNr = static_cast<int32_t>(f2);
        // For an object inside a stream startaddr holds its index there, not an offset. Code that
        // uses startaddr has to look at objStreamNr first.
        e.startaddr = f3;
        e.free = false;
      }
    }
  }
  v = dict.lookup("Prev");
  prev = 0;
  if (v) {
    if (v->tag != PdfValue::Number) return TRACE_ERROR("Invalid type(%d) for Prev-value", v->tag), false;
    prev = v->data.wide;
  }
  return true;
}

// Reads the bytes into buffer and adds a zero byte, which textEnd relies on. The returned pointer
// refers to buffer and is valid only as long as that is neither changed nor destroyed.
const char* PdfDocument::loadPdfObject(int64_t offset, int64_t length, std::string& buffer) {
  TRACE_SCOPE("PdfDocument::loadPdfObject");
  if (!iPdfFile.is_open()) return TRACE_ERROR("iPdfFile not ok"), nullptr;
  // Compares length with the rest of the file instead of adding it to offset, so the sum cannot
  // overflow.
  if (offset < 0 || length < 0 || offset >= fileSize || length > fileSize - offset) return TRACE_ERROR("read"), nullptr;
  if (!seek(offset)) return TRACE_ERROR("seekg"), nullptr;
  buffer.assign(static_cast<size_t>(length) + 1, '\0');
  if (iPdfFile.rdbuf()->sgetn(buffer.data(), length) != length) {
    iPdfFile.clear();
    return TRACE_ERROR("read"), nullptr;
  }
  position_ += length;
  return buffer.data();
}

// Object 0 is never loaded, and a free or unset entry is reported as a dangling reference. The
// entry decides whether the text is read from the file or cut out of an object stream.
const char* PdfDocument::loadPdfObject(int32_t objNr, std::string& buffer) {
  TRACE_SCOPE("PdfDocument::loadPdfObject");
  int32_t size = nrOfObjects();
  if (objNr < 1 || objNr >= size) return TRACE_ERROR("Oid(%d) out-of-range(1-%d)", objNr, size - 1), nullptr;
  const PdfObjectEntry& e = pdfObjects[static_cast<size_t>(objNr)];
  if (e.startaddr < 0 || e.free) {
    PdfDocumentError::raiseDangling(false, objNr);
    return nullptr;
  }
  if (e.objStreamNr < 1) return loadPdfObject(e.startaddr, e.length, buffer);
  return loadObjectFromStream(objNr, buffer);
}

// Returns the decoded object stream from a small cache or loads it. The pointer leads into the
// cache vector, so it holds only until the next call, which may reorder or replace entries.
const PdfDocument::ObjStream* PdfDocument::objStream(int32_t nr) {
  TRACE_SCOPE("PdfDocument::objStream");
  for (size_t i = 0; i < objStreams_.size(); ++i) {
    if (objStreams_[i].nr == nr) {
      // Moves the hit to the front and shifts those before it by one: A B C becomes C A B. The
      // last element is therefore the one unused for the longest time.
      if (i != 0) std::rotate(objStreams_.begin(), objStreams_.begin() + static_cast<std::ptrdiff_t>(i), objStreams_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &objStreams_.front();
    }
  }
  RefPtr<PdfObject> object;
  if (!getObjByNr(nr, object)) return nullptr;
  if (!object->uncompressStream()) return nullptr;
  if (!object->stream) return TRACE_ERROR("Invalid obj-stream(%d)", nr), nullptr;
  ObjStream s;
  s.nr = nr;
  RefPtr<PdfValue> v;
  int32_t n = 0;
  int32_t first = 0;
  if (!object->lookupDictionary("N", v)) return nullptr;
  if (!v) return TRACE_ERROR("No N-key"), nullptr;
  if (!v->getNumber(n)) return nullptr;
  if (!object->lookupDictionary("First", v)) return nullptr;
  if (!v) return TRACE_ERROR("No First-key"), nullptr;
  if (!v->getNumber(first)) return nullptr;
  // Takes the decoded bytes over without a copy; the loaded object is not needed afterwards.
  s.data.swap(object->stream->bytes);
  if (n < 0 || first < 0 || static_cast<size_t>(first) > s.data.size()) return TRACE_ERROR("Invalid N(%d) or First(%d) in obj-stream(%d)", n, first, nr), nullptr;
  s.n = n;
  s.first = first;
  // The pairs lie before /First.
  std::string head(reinterpret_cast<const char*>(s.data.data()), static_cast<size_t>(first));
  const char* p = head.c_str();
  const char* end = p + head.size();
  for (int32_t i = 0; i < n; ++i) {
    int32_t objNr = 0;
    int32_t offset = 0;
    const char* q = pdflex::integer(pdflex::skipWhite(p, end), end, objNr);
    if (q != nullptr) q = pdflex::integer(pdflex::skipWhite(q, end), end, offset);
    if (q == nullptr) {
      // If not even the first pair reads, the stream is refused. A later break ends the list, and
      // the pairs read so far remain usable.
      if (i == 0) return TRACE_ERROR("Decimal constant expected in obj-stream(%d)", nr), nullptr;
      break;
    }
    // emplace leaves an existing key alone, so the first pair wins when a number occurs twice.
    s.index.emplace(objNr, s.pairs.size());
    s.pairs.emplace_back(objNr, offset);
    p = q;
  }
  if (objStreams_.size() >= kObjStreamCacheSize) objStreams_.pop_back();
  objStreams_.insert(objStreams_.begin(), std::move(s));
  return &objStreams_.front();
}

// Cuts one object out of its stream and dresses it as a complete object, so that the same parser
// serves both sources.
const char* PdfDocument::loadObjectFromStream(int32_t objNr, std::string& buffer) {
  TRACE_SCOPE("PdfDocument::loadObjectFromStream");
  int32_t size = nrOfObjects();
  if (objNr < 1 || objNr >= size) return TRACE_ERROR("Oid(%d) out-of-range(1-%d)", objNr, size - 1), nullptr;
  const PdfObjectEntry e = pdfObjects[static_cast<size_t>(objNr)];
  // An object stream must itself lie in the file.
  if (e.objStreamNr < 1 || e.objStreamNr >= size || e.objStreamNr == objNr ||
      pdfObjects[static_cast<size_t>(e.objStreamNr)].objStreamNr >= 1)
    return TRACE_ERROR("Invalid obj-stream(%d)", e.objStreamNr), nullptr;
  // A stream's dictionary may refer to further objects while it is loaded, so the depth is limited
  // here as well as in getObjByNr.
  if (loadDepth_ >= kMaxLoadDepth) return TRACE_ERROR("Objects nested deeper than %d loads", kMaxLoadDepth), nullptr;
  LoadDepth depth(loadDepth_);
  const ObjStream* s = objStream(e.objStreamNr);
  if (s == nullptr) return nullptr;
  // The index from the table is checked against /N, but the object is then looked up by its
  // number.
  if (e.startaddr >= s->n) return TRACE_ERROR("Offset(%d) into obj-stream out-of-range(%d)", static_cast<int>(e.startaddr), s->n - 1), nullptr;
  int64_t start = -1;
  int64_t end = static_cast<int64_t>(s->data.size());
  auto found = s->index.find(objNr);
  if (found != s->index.end()) {
    size_t i = found->second;
    // Offsets count from /First. With First 20 and the pairs 7 0 and 9 35, object 7 covers bytes
    // 20 to 54; the last object runs to the end of the data.
    start = s->first + s->pairs[i].second;
    if (i + 1 < s->pairs.size()) end = s->first + s->pairs[i + 1].second;
  }
  if (start < 0) return TRACE_ERROR("oid(%d) not found in obj-stream(%d)", objNr, e.objStreamNr), nullptr;
  end = std::min<int64_t>(end, static_cast<int64_t>(s->data.size()));
  // Catches offsets that do not ascend, which would otherwise make a negative length below.
  if (start > end) return TRACE_ERROR("Offset(%d) into obj-stream out-of-range(%d)", static_cast<int>(start), static_cast<int>(end)), nullptr;
  buffer = std::to_string(objNr);
  buffer += " 0 obj ";
  buffer.append(reinterpret_cast<const char*>(s->data.data()) + start, static_cast<size_t>(end - start));
  buffer += " endobj";
  // Matches the zero byte that loadPdfObject adds, as callers take the last byte of buffer for the
  // end of the text.
  buffer += '\0';
  return buffer.data();
}

// Loads and parses one object. object is assigned only on success and keeps its former value
// otherwise. Each call reads and parses anew; just the object streams are cached.
bool PdfDocument::getObjByNr(int32_t objNr, RefPtr<PdfObject>& object, bool sortKeys) {
  TRACE_SCOPE("PdfDocument::getObjByNr");
  if (loadDepth_ >= kMaxLoadDepth) return TRACE_ERROR("Objects nested deeper than %d loads", kMaxLoadDepth), false;
  LoadDepth depth(loadDepth_);
  std::string buffer;
  const char* text = loadPdfObject(objNr, buffer);
  if (text == nullptr) return false;
  traceClearErrorInfo();
  const PdfObjectEntry& e = pdfObjects[static_cast<size_t>(objNr)];
  bool inFile = e.objStreamNr < 1;
  PdfParser parser(this, PdfParser::TolerantLength | PdfParser::TolerantEndobj);
  parser.sortKeys = sortKeys;
  // Positions make sense only for text that comes straight from the file; an object from a stream
  // has no offset of its own there.
  if (recordPositions && inFile) {
    parser.src = text;
    parser.srcBase = e.startaddr;
  }
  int error = 0;
  RefPtr<PdfObject> parsed;
  if (parser.object(text, textEnd(buffer), parsed, error) == nullptr) {
    PdfDocumentError::raiseParse(true, objNr, e.startaddr, text, buffer.size() - 1);
    // A signature value with a character that is no hex digit is named.
    int64_t bad = illegalContentsCharacter(std::string_view(text, buffer.size() - 1));
    // The index within the text plus the object's start gives the offset in the file; for an
    // object from a stream -1 stands for unknown.
    if (bad >= 0) PdfContentsError::raiseIllegalCharacter(true, objNr, inFile ? e.startaddr + bad : -1);
    return false;
  }
  // The header must name the object that was asked for.
  if (parsed->objNr != objNr) {
    // A wrong offset in the table can lead to a different but well-formed object. Failing here
    // gives callers a reason to try a rebuilt table.
    TRACE_ERROR("Object %d found where object %d was expected", parsed->objNr, objNr);
    PdfDocumentError::raiseParse(true, objNr, e.startaddr, text, buffer.size() - 1);
    return false;
  }
  object = parsed;
  return true;
}

// Used for cross-reference streams, which must be read before the table can tell where the next
// object begins.
bool PdfDocument::getObjOfUnknownLength(int64_t offset, RefPtr<PdfObject>& object) {
  TRACE_SCOPE("PdfDocument::getObjOfUnknownLength");
  if (offset < 0 || offset >= fileSize) return TRACE_ERROR("Offset %lld beyond the end of the file", static_cast<long long>(offset)), false;
  int64_t rest = fileSize - offset;
  // Chunks double, so a long object costs a logarithmic number of attempts.
  for (int64_t chunk = 65536;; chunk *= 2) {
    // With 200000 bytes left the attempts take 65536, 131072 and 200000 bytes, each starting again
    // at offset.
    int64_t n = std::min(chunk, rest);
    std::string buffer;
    const char* text = loadPdfObject(offset, n, buffer);
    if (text == nullptr) return false;
    traceClearErrorInfo();
    // No tolerance is set, unlike in getObjByNr: an object cut off by the chunk has to fail so
    // that a larger chunk is tried.
    PdfParser parser(this, 0);
    int error = 0;
    RefPtr<PdfObject> parsed;
    if (parser.object(text, textEnd(buffer), parsed, error) != nullptr) {
      object = parsed;
      return true;
    }
    // The whole rest has been tried, so the failure is final. The report gets at most the first
    // 4096 bytes of the text.
    if (n == rest) {
      PdfDocumentError::raiseParse(true, -1, offset, text, static_cast<size_t>(std::min<int64_t>(n, 4096)));
      return false;
    }
  }
}

std::string pdfErrorReport() { return ErrorManager::getInternalReport().toString(); }
