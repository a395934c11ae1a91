/*
 * Turns printed pages, given as images or print files, back into the signed items their matrix
 * codes carry. Single bitmaps go through openBmp, which collects page after page in
 * reader.docCompl and lets completeDoc build the item once the pages decode. TIFF, fax, DIC and
 * PCL files go through openSignedImage, the last three after conversion to a temporary TIFF. There
 * a file without a code becomes a plain item of its own, while a code that is present but cannot
 * be read whole makes the reader note a signed structure.
 */
#include "container/QvtPrintedInput.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "container/QvtLogic.h"
#include "container/SecureReader.h"
#include "container/VXB.h"
#include "container/VXBItemStructure.h"
#include "core/DataStream.h"
#include "core/ErrorInfo.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/RandomAccessStore.h"
#include "core/Stopwatch.h"
#include "core/TempFile.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/PclImage.h"
#include "image/TiffHandler.h"
#include "image/TiffTagFilter.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImage.h"
#include "image/pcl/PclInterpreter.h"
#include "matrixcode/MarkerLattice.h"

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }

// Counts code readings on this thread: one for each analyzePage call, plus the number that
// SecureReader reports for a whole file. It is only added to, so the cost of one read is the
// difference of two values of codeReadCount.
thread_local int64_t tCodeReads = 0;

ProgressInfo* progressOf(QvtReadIO& reader) { return static_cast<ProgressInfo*>(reader.context); }

std::string lowerExtension(const std::string& path) {
  std::string ext = File::getExtension(path);
  // tolower is undefined for negative values other than EOF, so the char is made unsigned first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Whether the file's header and first directory offset leave a TIFF whose
// tags can be filtered and pages counted: a header that is no TIFF header,
// no directory, or a directory past the end are refused from the first bytes.
bool hasTiffDirectory(const std::string& path) {
  FILERandomAccessStore store;
  int32_t size = 0;
  if (!store.open(path, true) || !store.size(size) || !store.setOffset(0)) return false;
  TiffReader reader(&store);
  // The order matters: the offset is compared with the size before the unsigned subtraction, which
  // would otherwise wrap round. Two bytes must remain for the directory's entry count: in a file
  // of 100 bytes offset 98 passes and 99 does not.
  bool ok = reader.init() && reader.firstIFDOffset() != 0 && reader.firstIFDOffset() <= static_cast<uint32_t>(size) &&
            static_cast<uint32_t>(size) - reader.firstIFDOffset() >= 2;
  store.close();
  return ok;
}

void traceReport() {
  TRACE_SCOPE("QvtPrintedInput::traceReport");
  TRACE("%s", ErrorManager::getInternalReport().toString().c_str());
}

// The items of the printout in bytes (a bilevel TIFF) when it carries one.
// The TIFF goes to a unique temporary file that is removed on return.
bool openPrintoutInTiffBytes(QvtReadIO& reader, const ByteVec& tiff, QvtDataList& items, bool& isSigned,
                             int32_t& code) {
  TRACE_SCOPE("QvtPrintedInput::openPrintoutInTiffBytes");
  isSigned = false;
  // Set before anything can fail, so that a temporary file that cannot be written looks to
  // isPrintoutFailure like a file without a code, and the caller keeps its plain item.
  code = SecureReader::kNoCode;
  RefPtr<TempFile> holder(new TempFile);
  std::string path;
  if (!holder->getNameWithBlockLifeTime(path) || !writeFile(tiff, path)) return false;
  return QvtPrintedInput::openSignedImage(reader, path, "tif", isSigned, code, items);
}

// A printout that could not be read whole (too few pages, a damaged code,
// a page that is no page data) is a signed structure: no plain-file item.
bool isPrintoutFailure(int32_t code) {
  // kNoCode and kNoCodeBilevel are not in this list: with them openSignedImage returns true and
  // the callers go on with a plain item.
  return code == SecureReader::kBadCode || code == SecureReader::kNotPageData ||
         code == SecureReader::kOtherDocument || code == SecureReader::kIncomplete;
}

// Moves the items of from behind those of to.
bool appendItems(QvtDataList& from, QvtDataList& to) { return QvtReadIO::addToLists(&from, &to); }

// Turns an image file a quarter turn to the right into target.
bool turnRight(const std::string& source, const std::string& target, const std::string& format) {
  BitmapImage image;
  if (!image.load(source.c_str())) return false;
  BitmapImage turned;
  image.rotateRight(turned);
  return turned.saveFormat(target.c_str(), format.c_str(), nullptr);
}

// The pixel compression of a BMP file that the code reader's page loader
// does not read (it reads uncompressed pixels and standard bit fields);
// empty for any other file.
std::string bmpCompressionNotRead(const std::string& path) {
  // The compression field is at byte 30, 16 bytes into the info header that follows the 14-byte
  // file header, so the first 34 bytes are enough.
  unsigned char header[34];
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  size_t got = std::fread(header, 1, sizeof header, stream);
  std::fclose(stream);
  if (got < sizeof header || header[0] != 'B' || header[1] != 'M') return std::string();
  uint32_t compression = uint32_t{header[30]} | uint32_t{header[31]} << 8 | uint32_t{header[32]} << 16 |
                         uint32_t{header[33]} << 24;
  switch (compression) {
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 4: return "JPEG";
    case 5: return "PNG";
    default: return std::string();
  }
}

}  // namespace

void QvtPrintedInput::install() {
  QvtReadIO::setTypeOpener(QvtOpenKind::Dic, &QvtPrintedInput::openDic);
  QvtReadIO::setTypeOpener(QvtOpenKind::Tiff, &QvtPrintedInput::openTiff);
  QvtReadIO::setTypeOpener(QvtOpenKind::Bff, &QvtPrintedInput::openBff);
  QvtReadIO::setTypeOpener(QvtOpenKind::Pcl, &QvtPrintedInput::openPcl);
  QvtReadIO::setTypeOpener(QvtOpenKind::Bmp, &QvtPrintedInput::openBmp);
}

// Null both when there is no collection and when docCompl holds another type. The pointer is
// borrowed: it dangles once docCompl is reset and nothing else holds the object, which can be the
// case after a successful completeDoc.
QvtCompletion* QvtPrintedInput::completion(QvtReadIO& reader) {
  return dynamic_cast<QvtCompletion*>(reader.docCompl.get());
}

int64_t QvtPrintedInput::codeReadCount() { return tCodeReads; }

// ---- page by page -----------------------------------------------------------------------

bool QvtPrintedInput::analyzePage(QvtReadIO& reader, ByteVec& payload, const std::string& path, M01ReadInfo& info,
                                  ProgressInfo* progress, int32_t& codeResult) {
  TRACE_SCOPE("QvtLogic::analyzePage");
  const std::string tmpPath = reader.newFileNameString("dat");
  TRACE("DecodeThread.work...");
  ByteBuffer bytes;
  bool bilevel = false;
  bool retry = true;
  codeResult = kM01OtherFailure;
  ++tCodeReads;
  const std::string format = lowerExtension(path);
  if (!readMatrixCode(path.c_str(), format.c_str(), 1, bytes, info, bilevel, retry, codeResult, progress))
    return false;
  payload = bytes.toVector();
  // The payload goes through the reader's temporary file and is read back from there. Without a
  // file name, after a failed write or with an empty payload the page fails although its code was
  // read, and codeResult still holds what readMatrixCode left in it.
  if (tmpPath.empty() || !writeFile(payload, tmpPath)) return false;
  TRACE("tmpPath=%s", tmpPath.c_str());
  payload.clear();
  if (!readFile(payload, tmpPath)) return false;
  TRACE("siz = %d", static_cast<int>(payload.size()));
  return !payload.empty();
}

bool QvtPrintedInput::bmp2MatrixCode(QvtReadIO& reader, ByteVec& payload, const std::string& path,
                                     M01ReadInfo& info, ProgressInfo* progress, int32_t& codeResult) {
  TRACE_SCOPE("QvtLogic::bmp2MatrixCode");
  codeResult = -1;
  payload.clear();
  Stopwatch watch;
  bool result = false;
  {
    // This image is needed only for its palette. Its block ends before analyzePage, which gets the
    // file by path, so these pixels are not held in memory during the code search.
    BitmapImage image;
    bool loaded = false;
    try {
      loaded = image.load(path.c_str());
    } catch (const std::exception& e) {
      TRACE("%s", e.what());
    }
    if (!loaded) {
      TRACE_ERROR("ERROR: img.load (%s) failed", path.c_str());
      TRACE("return (%s)", tf(false));
      return false;
    }
    TRACE("load PixelImage ready");
    ImageSize size;
    Palette palette;
    image.getSizePal(size, &palette);
    // A page without a palette is a colour page and is not searched. It returns true with an empty
    // payload, and by that emptiness openBmp tells it from a page whose code was read but refused.
    if (palette.empty()) {
      reader.colourPageNotSearched = true;
      TRACE("return (%s)", tf(true));
      return true;
    }
  }
  TRACE("analyzePage...");
  if (!analyzePage(reader, payload, path, info, progress, codeResult)) {
    TRACE("analyzePage... FAILED");
    // Set only on failure, and empty unless the file is a BMP with one of the listed compressions,
    // so it can explain why the page was not read.
    reader.pageCompressionNotRead = bmpCompressionNotRead(path);
  } else {
    result = true;
  }
  const int64_t ms = watch.elapsedMs();
  TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", "bmp2MatrixCode", 0, 0, "nach bmp2MatrixCode",
        static_cast<int>(ms / 1000), static_cast<int>(ms), static_cast<int>(ms / 1000), static_cast<int>(ms));
  // No GUI interface in this library: the page is handed to nobody.
  TRACE("return (%s)", tf(result));
  return result;
}

bool QvtPrintedInput::addPage2Completion(QvtReadIO& reader, const ByteVec& packet, M01TupelInfo& tuple) {
  TRACE_SCOPE("QvtLogic::addPage2Completion");
  QvtCompletion* collection = completion(reader);
  if (collection == nullptr) {
    TRACE("docCompl.getPtr () ==0");
    return false;
  }
  int32_t status = 0;
  if (collection->addPage(packet, tuple, status)) return true;
  TRACE("!docCompl->addPage");
  // A collection left without slots is dropped, so that the next page starts a new one. A
  // collection that already has slots is kept, with the pages gathered before the refused one.
  if (collection->slotCount() == 0) {
    TRACE("docCompl->pak.empty");
    reader.docCompl.reset();
  }
  return false;
}

bool QvtPrintedInput::completeDoc(QvtReadIO& reader, QvtDataList& list) {
  TRACE_SCOPE("QvtReadIO::completeDoc");
  QvtCompletion* collection = completion(reader);
  if (collection == nullptr) {
    TRACE("docCompl==NULL; Return=1");
    return true;
  }
  ByteVec bytes;
  // On failure docCompl stays set with its pages, so that a later page can still be added and
  // openBmp reports the document as incomplete.
  if (!collection->decode(bytes)) {
    TRACE("error by decode docCompl; Return=0");
    return false;
  }
  TRACE("openVXB...");
  bool needPassword = false;
  int32_t status = 0;
  if (!QvtLogic::openVxb(reader.getObserver(), std::move(bytes), SecureString(), needPassword, status, list.count(),
                         std::string(), true, list)) {
    if (traceNoError()) TRACE_ERROR("openVxb failed");
    return false;
  }
  TRACE("openVXB...ok");
  QvtData* item = list.last();
  if (item == nullptr || !item->buildDicImage()) return false;
  QvtPagedData* paged = list.getPagedData(list.count() - 1);
  if (paged != nullptr) {
    TRACE("Pages    %d", paged->pages.count());
    PrintedShellModelIfc* shell = printedShellModel();
    if (collection->model && shell != nullptr) {
      paged->pages.vdm = collection->model;
      shell->setItemPageCount(*collection->model, item->getDicPageCount());
    }
  }
  // Released only after the model was handed over: the item's vdm reference keeps the model alive
  // when the collection goes.
  reader.docCompl.reset();
  item->setModified(true);
  TRACE("state.bIsModified=true");
  TRACE("finish.");
  item->setWasInMatcode(true);
  return true;
}

bool QvtPrintedInput::openBmp(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtReadIO::openBmp");
  TRACE("data.size=%d, open file: %s", list.count(), path.c_str());
  // Created for the first page and reused by later calls: if decoding fails after page 1 of 2,
  // this call returns false with incomplete set, and the next call adds page 2 to the same
  // collection.
  if (!reader.docCompl) {
    TRACE("create new QvtCompletion");
    reader.docCompl = new QvtCompletion;
  }
  TRACE("useMessageBoxGUIInOpenBmpAndPdf=%s", tf(reader.guiMessages));
  bool result = false;
  ByteVec page;
  M01ReadInfo info;
  int32_t codeResult = -1;
  // The steps run in a lambda called on the spot, so that each early return still reaches the
  // lines below that set reader.incomplete and trace the result.
  [&] {
    if (!bmp2MatrixCode(reader, page, path, info, progressOf(reader), codeResult)) {
      TRACE("error by calling: bmp2MatrixCode(pageByteData,%s,pi):%s", path.c_str(), traceGetError());
      QvtCompletion* collection = completion(reader);
      // A collection made for this page and still without slots would make the reader look
      // incomplete, so it goes; one with earlier pages stays.
      if (collection != nullptr && collection->slotCount() == 0) reader.docCompl.reset();
      // A code that is there but cannot be read is no plain image.
      if (codeResult == kM01Incomplete || codeResult == kM01TooManyBitErrors) reader.setSignedStructure();
      // No code found, but one too fine for the page's resolution: its pitch.
      if (codeResult == kM01NotFound && info.spotPitch > 0 && info.spotPitch < kMinReadablePitch)
        reader.tooFinePitch = info.spotPitch;
      return;
    }
    if (traceIsOn()) {
      TRACE("siz=%d", static_cast<int>(page.size()));
      if (page.size() >= 16) TRACE_HEX(page.data(), 16);
    }
    M01TupelInfo tuple;
    if (!addPage2Completion(reader, page, tuple)) {
      TRACE("error by calling: addPage2Completion(pageByteData,%s)", path.c_str());
      // A code was read but its page is refused: no plain image either.
      if (!page.empty()) reader.setSignedStructure();
      return;
    }
    QvtCompletion* collection = completion(reader);
    PrintedShellModelIfc* shell = printedShellModel();
    // The model is made from the first accepted page and stored in the collection, so later pages
    // register with the same one. Without a shell interface no model is made, and the page still
    // goes on to completeDoc.
    if (shell != nullptr && !collection->model) {
      if (!shell->makeModel(collection->model, tuple, 1) || !collection->model) return;
    }
    std::string pagePath = path;
    const std::string format = lowerExtension(path);
    std::string pageFormat = format;
    // The turned copy goes to a new file and the input is left as it is. Rotation is then set to 0
    // because registerPage gets the upright file; the old value would describe a turn already
    // made.
    if (info.rotation > 0) {
      std::string turned = reader.newFileNameString(format.c_str());
      if (turned.empty()) return;
      if (!rotate2Zero(info.rotation, path.c_str(), format.c_str(), turned.c_str(), format.c_str())) return;
      info.rotation = 0;
      TRACE("turned bmp in %s", turned.c_str());
      pagePath = turned;
    }
    if (shell != nullptr && !shell->registerPage(*collection->model, pagePath, pageFormat, 1, info, tuple.m01Nr))
      return;
    TRACE("call: completeDoc()");
    // Registration has to come first: completeDoc passes collection->model to the item and then
    // releases the reader's collection, so the local pointer must not be used after this call.
    if (!completeDoc(reader, list)) return;
    QvtPagedData* item = list.getPagedData(list.count() - 1);
    if (item == nullptr || !turnInputBmpIfLandscape(*item, item->pages)) TRACE("!turnIfLandscape");
    TRACE("finished successfully");
    result = true;
  }();
  // completeDoc resets docCompl on success, so a collection still present here is an unfinished
  // one.
  reader.incomplete = static_cast<bool>(reader.docCompl);
  TRACE(reader.incomplete ? "incompleteDocument=true;" : "incompleteDocument=false;");
  if (result) {
    TRACE("ok");
  } else {
    traceReport();
  }
  return result;
}

// ---- whole files ------------------------------------------------------------------------

bool QvtPrintedInput::openSignedImage(QvtReadIO& reader, const std::string& path, const std::string& format,
                                      bool& isSignedImage, int32_t& code, QvtDataList& list) {
  TRACE_SCOPE("QvtLogic::openSignedImage");
  isSignedImage = false;
  reader.incomplete = false;
  SecureReader secure;
  secure.maxPagesWithoutCode = reader.maxPagesWithoutCode;
  // The pages of several files of one printout add up in the reader's
  // completion.
  if (QvtCompletion* collection = completion(reader)) secure.completion = collection;
  ByteVec bytes;
  const bool read = secure.read(progressOf(reader), path, format, true, bytes, true);
  tCodeReads += secure.codeReads;
  code = secure.state;
  reader.tooFinePitch = secure.tooFinePitch;
  // Taken back from secure, which may hold a collection the reader did not have before, so that
  // the pages of this file are there for the next one.
  reader.docCompl = secure.completion;
  bool rc = false;
  [&] {
    if (!read) {
      TRACE("e=%d", code);
      // There are three outcomes: no code found gives true with isSignedImage false, a code read
      // and opened gives true with isSignedImage true, and the rest gives false. Without a code
      // the collection is dropped, even with pages from earlier files in it; kIncomplete keeps it.
      if (code == SecureReader::kNoCodeBilevel || code == SecureReader::kNoCode) {
        reader.docCompl.reset();
        rc = true;
        return;
      }
      if (code == SecureReader::kIncomplete) reader.incomplete = true;
      return;
    }
    TRACE("open VXB");
    bool needPassword = false;
    int32_t status = 0;
    if (!QvtLogic::openVxb(reader.getObserver(), std::move(bytes), SecureString(), needPassword, status, list.count(),
                           std::string(), true, list))
      return;
    TRACE("opened VXB");
    QvtData* item = list.last();
    if (item == nullptr || !item->buildDicImage()) return;
    PrintedShellModelIfc* shell = printedShellModel();
    QvtPagedData* paged = list.getPagedData(list.count() - 1);
    if (secure.model && shell != nullptr && paged != nullptr && !shell->getFlag(*secure.model)) {
      shell->setItemPageCount(*secure.model, item->getDicPageCount());
      paged->pages.vdm = secure.model;
      TRACE("VDM for %d item-pages", item->getDicPageCount());
    }
    item->setModified(true);
    item->setWasInMatcode(true);
    isSignedImage = true;
    rc = true;
  }();
  TRACE("rc=%s", tf(rc));
  return rc;
}

bool QvtPrintedInput::openTiff(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtReadIO::openTiff");
  TRACE("read data from %s...", path.c_str());
  bool found = false;
  int32_t code = 0;
  if (!openSignedImage(reader, path, "tif", found, code, list)) {
    traceReport();
    found = false;
    // Not an ordinary image either: refused, no item.
    if (isPrintoutFailure(code)) {
      reader.setSignedStructure();
      return false;
    }
  }
  TRACE("FoundSignature=%s", tf(found));
  TRACE("v_keepPrintableShell=%s", tf(reader.keepPrintableShell));
  // The printout's items are already in the list, so the scan itself is added only when the shell
  // is to be kept.
  if (found && !reader.keepPrintableShell) return true;
  QvtData* shell = nullptr;
  RefPtr<QvtData> inserted;
  if (found) {
    int32_t index = 0;
    if (!VXBItemStructure::insertShell(list.last(), list, inserted, index, nullptr) || !inserted) return false;
    shell = inserted.get();
    shell->setDataType(IMAGE_TIF);
  } else {
    shell = reader.makeNewDataItem(list, path, IMAGE_TIF);
    if (shell == nullptr) return false;
  }
  // For a bilevel file the item takes the bytes that tif2ntif writes; otherwise the branch below
  // replaces them with the file's own bytes.
  const bool bilevel = tif2ntif(shell->dataBytes, path.c_str(), 2);
  TRACE("IsBimodal   =%s", tf(bilevel));
  if (!bilevel) {
    if (!hasTiffDirectory(path)) {
      TRACE("%s is no TIFF with a directory", path.c_str());
      return false;
    }
    ByteBuffer buffer;
    if (!readFile(buffer, path)) return false;
    // The store works on buffer itself, so removing the tags changes buffer in place, and its
    // bytes can be taken as the item's data afterwards. The type INVALID_TIF sets such an item
    // apart from a converted one.
    MEMRandomAccessStore store(&buffer);
    uint32_t removed = 0;
    if (!TiffPrivateTagFilter::removePrivateTags(store, removed)) return false;
    shell->dataBytes = buffer.toVector();
    shell->setDataType(INVALID_TIF);
  }
  shell->dataName = fileName(path);
  bool ok = shell->getPageCount();
  TRACE("getPageCount() %i", shell->pageCount);
  if (ok && shell->pageCount != 0) {
    TRACE("%i bytes read. set type=2...", static_cast<int>(shell->dataBytes.size()));
    TRACE("set type (%i). set name...", shell->dataType);
    TRACE("set name (%s).", shell->dataName.c_str());
    TRACE("File=%s Bytes=%i", path.c_str(), static_cast<int>(shell->dataBytes.size()));
    shell->setModified(true);
    TRACE("state.bIsModified=true");
  } else {
    TRACE("getPageCount () failed");
    ok = false;
  }
  TRACE("data.size=%d", list.count());
  if (!ok) traceReport();
  return ok;
}

bool QvtPrintedInput::openBff(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openBff");
  // The pages as a bit-normalised TIFF in a unique temporary file, never
  // beside the input.
  RefPtr<TempFile> holder(new TempFile);
  std::string tif;
  bool ok = false;
  try {
    BitmapImage first;
    first.nrOfPages = -1;  // asks the reader to count the pages
    if (!first.loadFirstPage(path.c_str(), "bff", nullptr)) return false;
    if (!first.physicalDimension.setXResolution(204, 1) || !first.physicalDimension.setYResolution(196, 1))
      return false;
    const int32_t pages = first.nrOfPages;
    // A file under the reserved name is removed first, because the pages are then saved one by one
    // to this same path and have to start a new TIFF.
    if (pages < 1 || !holder->getNameWithBlockLifeTime(tif) || !File::removeFile(tif)) return false;
    ok = true;
    // Pages count from 1. The first page that fails ends the loop, and then no item is made at
    // all, rather than one with missing pages.
    for (int32_t p = 1; p <= pages && ok; ++p) {
      BitmapImage page;
      page.pageNr = p;
      ok = page.loadFormat(path.c_str(), "bff", Image::kSelectedPage, nullptr);
      // The fax resolution goes to the pages written, when they carry none.
      if (ok && page.physicalDimension.unit == Image::PhysicalDimension::kUndefined)
        ok = page.physicalDimension.setXResolution(204, 1) && page.physicalDimension.setYResolution(196, 1);
      ok = ok && page.saveFormat(tif.c_str(), "ntif", nullptr);
    }
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) return false;
  bool found = false;
  int32_t code = 0;
  // Printout items are gathered in a list of their own, so an attempt that finds none leaves the
  // caller's list as it was.
  QvtDataList printout;
  if (openSignedImage(reader, tif, "tif", found, code, printout) && found) return appendItems(printout, list);
  if (isPrintoutFailure(code)) {
    reader.setSignedStructure();
    return false;
  }
  // The file is read for its item only once its pages were read.
  TRACE("read data from %s...", path.c_str());
  ByteVec bytes;
  if (!readFile(bytes, path)) return false;
  QvtData* item = reader.makeNewDataItem(list, path, NOSPECIALIZED_DATA);
  if (item == nullptr) return false;
  item->dataBytes = std::move(bytes);
  const bool counted = item->getPageCount() && item->pageCount != 0;
  if (counted) {
    TRACE("%i bytes read. set type=2...", static_cast<int>(item->dataBytes.size()));
    TRACE("set type (%i). set name...", item->dataType);
    item->dataName = fileName(path);
    TRACE("set name (%s).", item->dataName.c_str());
    TRACE("File=%s Bytes=%i", path.c_str(), static_cast<int>(item->dataBytes.size()));
    item->setModified(true);
    TRACE("state.bIsModified=true");
  }
  TRACE("return %s", tf(counted));
  return counted;
}

bool QvtPrintedInput::openDic(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openDic");
  // The item is appended before the file is checked, since its dataBytes take the head and its dic
  // takes the pages. If a printout is found, the item is removed again from the end.
  QvtData* item = reader.makeNewDataItem(list, path, IMAGE_DIC);
  if (item == nullptr) return false;
  // A file without the format's first bytes is not read whole.
  if (!readFileHead(item->dataBytes, path, sizeof DicImage::kMagic)) return false;
  // The size is compared first: with fewer bytes than the magic has, memcmp would read past the
  // end of the buffer.
  if (item->dataBytes.size() != sizeof DicImage::kMagic ||
      std::memcmp(item->dataBytes.data(), DicImage::kMagic, sizeof DicImage::kMagic) != 0)
    return false;
  TRACE("readFile...");
  if (!readFile(item->dataBytes, path)) return false;
  TRACE("readDic...");
  bool ok = false;
  ByteVec tiff;
  try {
    ok = item->dic.readFile(item->dataBytes, progressOf(reader));
    // The pages may carry a printout.
    if (ok && item->dic.getNrOfPages() > 0 && !dic2ntif(item->dic, tiff)) tiff.clear();
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok || tiff.empty()) return ok;
  bool found = false;
  int32_t code = 0;
  QvtDataList printout;
  if (openPrintoutInTiffBytes(reader, tiff, printout, found, code) && found) {
    // Removes the DIC item made above, the last in the list, so that the printout's items take its
    // place: 2 items become 1, and a printout with 1 item makes it 2 again.
    list.resize(list.count() - 1);
    return appendItems(printout, list);
  }
  if (isPrintoutFailure(code)) {
    reader.setSignedStructure();
    return false;
  }
  return true;
}

bool QvtPrintedInput::openPcl(QvtReadIO& reader, QvtDataList& list, const std::string& path) {
  TRACE_SCOPE("QvtLogic::openPcl");
  QvtData* item = reader.makeNewDataItem(list, path, IMAGE_TIF);
  if (item == nullptr) return false;
  int32_t pages = 0;
  bool ok = false;
  // A page ends at a form feed, or at a command, which begins with ESC: a
  // file without either gives no page and is not interpreted.
  bool paged = false;
  if (!fileContainsAny(path, {"\x1b", "\x0c"}, paged) || !paged) return false;
  try {
    FileInStore input;
    if (input.open(path)) {
      PclDicPageSink sink(item->dic);
      PclImage image(&input, &sink);
      PclInterpreter interpreter(image);
      while (image.renderPage(reader.context)) ++pages;
    }
    TRACE("numberPages=%d", pages);
    // ok stays false without a rendered page, so pages is at least 1 where it is used as a divisor
    // below.
    if (pages > 0) {
      // For this extension the name is replaced by the local time as 14 digits; the ending .tif is
      // added below in either case.
      if (lowerExtension(path) == "kylpo") {
        char stamp[32] = {0};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
        item->dataName = stamp;
        TRACE("Input is kylpo -> New item name: %s", stamp);
      }
      ok = dic2ntif(item->dic, item->dataBytes);
    }
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) return false;
  item->dataName += ".tif";
  ByteVec compact;
  // The compact form is not stored in the item; its size serves to estimate the bytes per page,
  // and 0 stands for a failed write.
  int64_t totalBytes = item->dic.writeFile(compact) ? static_cast<int64_t>(compact.size()) : 0;
  TRACE("Output is tif -> New item name: %s", item->dataName.c_str());
  TRACE("dataFilename=%s", item->dataName.c_str());
  if (item->dataBytes.empty()) return false;
  TRACE("data.dataBytes.size()=%d", static_cast<int>(item->dataBytes.size()));
  totalBytes += 1000;
  TRACE("totalBytes=%d", static_cast<int>(totalBytes));
  const int32_t maxPageBytes = SecurePrinter::computeMaxPageBytes(600);
  // This comparison only writes a trace line and changes nothing in the result. With 59000 compact
  // bytes and 3 pages the value compared is 60000 / 3 = 20000.
  if (totalBytes / pages >= maxPageBytes)
    TRACE("totalBytes=%d, numberPages=%d, MaxPageBytes=%d", static_cast<int>(totalBytes), pages, maxPageBytes);
  item->setModified(true);
  TRACE("state.bIsModified=true");
  // The printed pages may carry a printout.
  bool found = false;
  int32_t code = 0;
  QvtDataList printout;
  if (openPrintoutInTiffBytes(reader, item->dataBytes, printout, found, code) && found) {
    list.resize(list.count() - 1);
    return appendItems(printout, list);
  }
  if (isPrintoutFailure(code)) {
    reader.setSignedStructure();
    return false;
  }
  return true;
}

bool QvtPrintedInput::turnInputBmpIfLandscape(QvtData& item, ItemPageSet& pages) {
  TRACE_SCOPE("QvtLogic::turnInputBmpIfLandscape");
  bool result = false;
  if (item.dic.getNrOfPages() == 0) return false;
  TRACE("nPages=%d", item.dic.getNrOfPages());
  // False stands for pages that need no turn as well as for a turn that failed, so a caller cannot
  // take it as an error; openBmp only traces it.
  if (!item.dic.isA4Landscape()) {
    TRACE("!qvtData.dic.isLandscape()");
    TRACE("return %s", tf(false));
    return false;
  }
  TRACE("page.size()=%d", pages.count());
  result = true;
  for (int32_t i = 0; i < pages.count(); ++i) {
    ItemPage& page = pages.getPage(i);
    if (page.scanPath.empty()) continue;
    TRACE("page[%d]", i);
    // The scan is turned into a file of the page, never over a file that
    // the page does not own.
    std::string target;
    // The target name comes from the page's own tempFile, which ties the turned scan to the life
    // of the page. A page that fails keeps its old scanPath, the others are still turned, and the
    // result becomes false.
    if (!page.tempFile->getNameWithBlockLifeTime(target) || !turnRight(page.scanPath, target, lowerExtension(page.scanPath))) {
      result = false;
      continue;
    }
    page.scanPath = target;
    TRACE("turned270.save(page[%d].%s", i, target.c_str());
  }
  TRACE("return %s", tf(result));
  return result;
}
