#pragma once
// An opened PDF file: its cross-reference table and the loading of objects.
//
// Offsets are 64-bit. The table grows only to what the cross-reference data
// defines and never beyond kMaxObjects or the file's own size.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"
#include "pdf/PdfError.h"
#include "pdf/PdfValue.h"

class PdfRecoverer;
class ProgressInfo;
class FileNameArray;

struct PdfObjectEntry {
  int64_t startaddr = -1;  // file offset, or the index inside the object stream
  int32_t objStreamNr = -1;
  int64_t length = 0;
  bool free = false;
  int32_t section = -1;  // the cross-reference section that defined the entry
  RefPtr<PdfObject> parsedObject;  // filled by the page-image scan only
};

class PdfDocument {
 public:
  using Error = PdfDocumentError;
  using XRefError = PdfXRefError;
  using UnsupportedError = PdfUnsupportedError;
  using ContentsError = PdfContentsError;

  // RebuildDamagedTable: a table that does not read is built again from
  // the objects the file's text holds (the verification's readers ask for
  // it); RebuildTable: the table is built from the text whatever the file's
  // own says (for a table that reads but points objects elsewhere).
  enum Options : uint32_t { TolerantXRefEntries = 8, RebuildDamagedTable = 16, RebuildTable = 32 };
  // The implementation limit of PDF for indirect objects.
  static constexpr int32_t kMaxObjects = 8388608;
  // Nested loads (object streams, indirect lengths) deeper than this fail.
  static constexpr int kMaxLoadDepth = 8;
  // Decoded object streams kept for further loads.
  static constexpr size_t kObjStreamCacheSize = 8;

  PdfDocument();
  PdfDocument(const std::string& fileName, int& rc);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool open(const std::string& fileName, int64_t startxref = 0);

  bool getObjByNr(int32_t objNr, RefPtr<PdfObject>& object, bool sortKeys = false);
  // Texts end with a zero byte inside buffer (buffer.size() is the length + 1).
  const char* loadPdfObject(int32_t objNr, std::string& buffer);
  const char* loadPdfObject(int64_t offset, int64_t length, std::string& buffer);
  const char* loadObjectFromStream(int32_t objNr, std::string& buffer);
  bool getObjOfUnknownLength(int64_t offset, RefPtr<PdfObject>& object);

  static bool isFormatError();

  int32_t nrOfObjects() const { return static_cast<int32_t>(pdfObjects.size()); }
  // A trailer or cross-reference stream read names /Encrypt.
  bool isEncrypted() const noexcept { return encrypted_; }

  // Page images (pdf2Bmps).
  int scanPdfDocumentForBmps(int& bmpCount, std::unique_ptr<FileNameArray>& bmpPaths, const std::string& tempDir, int& isOwnDocument,
                             char* producer, size_t producerSize, const ProgressInfo* progress);
  void scanPdfDocument_Info(int32_t infoObjNr, int& isOwnDocument, char* producer, size_t producerSize);
  void scanPdfDocument_Pages(int32_t pagesObjNr);
  void scanPdfDocument_Page(int32_t pageObjNr);
  void scanPdfDocument_XObject(int32_t objNr);
  int bitmap2Bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath);

  std::ifstream iPdfFile;
  std::string fileName;
  int64_t fileSize = 0;
  bool isFDF = false;
  ByteVec fdfData;
  std::vector<PdfObjectEntry> pdfObjects;
  int32_t root_obj = -1;
  int32_t info_obj = -1;
  int64_t startxref = 0;
  bool isSignAble = true;
  bool recordPositions = false;
  uint32_t options = TolerantXRefEntries;
  RefPtr<PdfRecoverer> recoverer;
  // The table was built from the file's text.
  bool rebuilt = false;
  // Offsets of the cross-reference sections read, newest first.
  std::vector<int64_t> sectionOffsets;

  int32_t nrOfPages = 0;
  std::vector<int32_t> pageXObjectCounts;
  int32_t pageIndex = 0;

 private:
  struct ObjStream {
    int32_t nr = 0;
    ByteVec data;
    int64_t first = 0;
    int32_t n = 0;
    std::vector<std::pair<int32_t, int64_t>> pairs;  // object number, offset
    std::unordered_map<int32_t, size_t> index;        // object number to its first pair
  };

  bool openFile();
  bool readCrossRefTab(int64_t offset);
  bool readCrossRefSection(int64_t offset, int64_t& prev);
  bool readCrossRefSubSection(int64_t position, int64_t& next);
  bool readCrossRefStream(int64_t offset, int64_t& prev, bool hybrid);
  bool readTrailer(int64_t position, int64_t& prev);
  // The table built again from the objects the file's text holds; false
  // when no object or no catalog is found.
  bool rebuildCrossReferences();
  bool growTable(int64_t size);
  void computeLengths();
  bool findStartxref();
  // The first word (its leading blanks within the first 1024 bytes) and
  // where it ends; notes whether "%PDF" stands in those bytes.
  void readHead(std::string& word, int64_t& wordEnd);
  // The offset of the last `word` at or after `from`, or -1: the file is
  // read backwards in blocks. `also`, when given, is looked for in the same
  // blocks (alsoSeen: met in what was read). False when it cannot be read.
  bool findLast(const char* word, int64_t from, int64_t& found, const char* also = nullptr,
                bool* alsoSeen = nullptr);
  // The number at offset: blanks, an optional sign, decimal digits.
  int64_t numberAt(int64_t offset);

  // Word reading straight from the file's buffer.
  bool seek(int64_t position);
  int64_t tell() const { return position_; }
  int getc();
  bool readWord(std::string& word, size_t maxLength = 4096);
  bool nextToken(std::string& word);

  const ObjStream* objStream(int32_t nr);

  int64_t position_ = 0;
  int32_t currentSection_ = 0;
  bool encrypted_ = false;  // a trailer or cross-reference stream names /Encrypt
  bool headIsPdf_ = false;   // the first word begins with %PDF
  bool pdfHeader_ = false;   // "%PDF" stands in the first 1024 bytes
  bool noObject_ = false;    // the whole file was searched and holds no "obj"
  int loadDepth_ = 0;
  std::vector<ObjStream> objStreams_;  // most recently used first
};

// The readers' trace text of the thread's error chain.
std::string pdfErrorReport();
