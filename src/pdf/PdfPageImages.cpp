/*
 * Finds the images of a PDF whose Producer marks it as the system's own and writes them as
 * temporary BMP files. pdf2Bmps opens the document, then scanPdfDocumentForBmps checks the
 * producer and walks catalog, pages and XObjects. What that walk leaves behind is the parsed
 * objects cached in pdfObjects, which a second pass searches for images. The Filter decides
 * between bitmap2Bmp, flat2bmp and fax42bmp. The last two share a BmpFile: newBmp writes
 * provisional headers, bmpWriteRow places each row by seeking, and finishBmp rewrites the headers
 * and closes the file.
 */
#include "pdf/PdfPageImages.h"

#include <algorithm>
#include <cstring>

#include "core/ErrorInfo.h"
#include "core/FileIO.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "image/FaxDecoder.h"
#include "image/Image.h"
#include "matrixcode/PageBitmapFiles.h"
#include "pdf/PdfDecompressor.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfParser.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"

namespace {

// Packed source rows end on a byte boundary, BMP rows on a four-byte one: a width of 33 takes 5
// bytes here and 8 in BmpFile::rowBytes. Widening first keeps the + 7 from overflowing.
int64_t sourceRowBytes(int32_t width) { return (int64_t{width} + 7) / 8; }

// Loads and parses an object without tolerance, into its cache field.
bool parseIntoCache(PdfDocument& doc, int32_t objNr) {
  TRACE_SCOPE("PdfDocument::parseIntoCache");
  if (objNr < 1 || objNr >= doc.nrOfObjects()) return TRACE_ERROR("Oid(%d) out-of-range(1-%d)", objNr, doc.nrOfObjects() - 1), false;
  PdfObjectEntry& e = doc.pdfObjects[static_cast<size_t>(objNr)];
  if (e.parsedObject) return true;
  std::string buffer;
  const char* text = doc.loadPdfObject(objNr, buffer);
  if (text == nullptr) return false;
  // With flags of 0 the parser insists on a matching stream length and on endobj.
  PdfParser parser(&doc, 0);
  RefPtr<PdfObject> object;
  int error = 0;
  if (parser.object(text, buffer.data() + buffer.size() - 1, object, error) == nullptr) return false;
  // The text found may belong to another object. Checking before the store below keeps such an
  // object out of this number's cache slot.
  if (object->objNr != objNr) return TRACE_ERROR("Object %d found where object %d was expected", object->objNr, objNr), false;
  e.parsedObject = object;
  return true;
}

bool isDictType(const PdfObject* object, const char* type) {
  if (object == nullptr || !object->value || object->value->tag != PdfValue::Dictionary) return false;
  RefPtr<PdfValue> t = object->value->lookup("Type");
  return t && t->tag == PdfValue::Literal && t->data.literal == type;
}

}  // namespace

int32_t BMPlenfileheader(int32_t kind) {
  TRACE_SCOPE("BMPlenfileheader");
  if (kind == 1 || kind == 2) return 14;
  return TRACE_ERROR("BMPlenfileheader"), 0;
}

// Kind 1 is the 40-byte BITMAPINFOHEADER, kind 2 the older 12-byte core header. writeBmpHeaders
// uses kind 1.
int32_t BMPleninfoheader(int32_t kind) {
  TRACE_SCOPE("BMPleninfoheader");
  if (kind == 1) return 40;
  if (kind == 2) return 12;
  return TRACE_ERROR("kind=%d", kind), 0;
}

// A palette entry takes 4 bytes for kind 1 and 3 for kind 2. One bit means 2 entries, so 8 or 6
// bytes; 8 bits of kind 1 mean 256 entries, so 1024 bytes.
int32_t BMPlenrgbtable(int32_t kind, int32_t bitCount) {
  TRACE_SCOPE("BMPlenrgbtable");
  if ((kind != 1 && kind != 2) || bitCount < 1 || bitCount > 8) return TRACE_ERROR("BMPlenrgbtable"), 0;
  return (1 << bitCount) * (kind == 1 ? 4 : 3);
}

// For kind 1 with 1 bit per pixel this is 14 + 40 + 8 = 62, the place where the pixel rows start.
int32_t BMPoffbits(int32_t kind, int32_t bitCount) {
  TRACE_SCOPE("BMPoffbits");
  if (kind != 1 && kind != 2) return TRACE_ERROR("BMPoffbits"), 0;
  return BMPlenfileheader(kind) + BMPleninfoheader(kind) + BMPlenrgbtable(kind, bitCount);
}

// Writes at the stream's current position, so the caller must stand at offset 0. Afterwards the
// stream stands behind the palette, at the first pixel row.
int writeBmpHeaders(FILE* file, BmpFile& bmp) {
  TRACE_SCOPE("writeBmpHeaders");
  bmp.offBits = BMPoffbits(1, 1);
  uchar black[4] = {0, 0, 0, 0};
  uchar white[4] = {255, 255, 255, 0};
  bool ok = fwriteBytes("BM", 2, file) == 0 && putLongMsb2Lsb(file, static_cast<int32_t>(bmp.fileSize)) == 0 &&
            putShortLsb2Msb(file, 0) == 0 && putShortLsb2Msb(file, 0) == 0 && putLongMsb2Lsb(file, bmp.offBits) == 0 &&
            putLongMsb2Lsb(file, BMPleninfoheader(1)) == 0 && putLongMsb2Lsb(file, bmp.width) == 0 &&
            putLongMsb2Lsb(file, bmp.height) == 0 && putShortLsb2Msb(file, 1) == 0 && putShortLsb2Msb(file, 1) == 0;
  // The six zeros are the compression (none), the image size, the two resolutions and the two
  // colour counts.
  for (int i = 0; ok && i < 6; ++i) ok = putLongMsb2Lsb(file, 0) == 0;
  // The palette carries the inversion and the pixel bits stay as they are: normally bit 0 is
  // black, with invertPalette it is white.
  if (ok) ok = fwriteBytes(bmp.invertPalette ? white : black, 4, file) == 0 && fwriteBytes(bmp.invertPalette ? black : white, 4, file) == 0;
  return ok ? 0 : -1;
}

std::unique_ptr<BmpFile> newBmp(const std::string& path, int64_t fileSize, int32_t width, int32_t height) {
  TRACE_SCOPE("newBmp");
  if (width <= 0 || height <= 0) return TRACE_ERROR("Invalid image size %dx%d", width, height), nullptr;
  auto bmp = std::make_unique<BmpFile>();
  // For 33 pixels this is (33 + 31) / 32 * 4 = 8 bytes. The size limit is tested before the file
  // is opened, so a refused image does not touch the path.
  bmp->rowBytes = (int64_t{width} + 31) / 32 * 4;
  if (bmp->rowBytes * height > kMaxBmpPixelBytes) return TRACE_ERROR("Image of %dx%d pixels is too large", width, height), nullptr;
  bmp->file = platform::openPrivateStream(path.c_str(), "wb");
  if (bmp->file == nullptr) {
    char text[1024];
    return TRACE_ERROR("%s", formatOpenError(text, sizeof text, path.c_str(), "wb")), nullptr;
  }
  bmp->fileSize = fileSize;
  bmp->width = width;
  bmp->height = height;
  if (writeBmpHeaders(bmp->file, *bmp) != 0) {
    closeBmp(bmp);
    return nullptr;
  }
  return bmp;
}

// Rows count from 1 in file order, and as the header holds a positive height, row 1 is the bottom
// line of the picture. At a width of 33, row 2 starts at 62 + 8 = 70.
int bmpSeekRow(BmpFile& bmp, int64_t row) {
  TRACE_SCOPE("bmpSeekRow");
  if (row < 1 || row > bmp.height) return TRACE_ERROR("Row %lld outside the image", static_cast<long long>(row)), -1;
  int64_t offset = bmp.offBits + (row - 1) * bmp.rowBytes;
  if (fseeko(bmp.file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    char text[1024];
    return TRACE_ERROR("%s", formatSeekError(text, sizeof text, static_cast<long>(offset), SEEK_SET, bmp.file)), -1;
  }
  return 0;
}

int64_t bmpWriteRow(BmpFile& bmp, int64_t row, const uchar* rowData) {
  TRACE_SCOPE("bmpWriteRow");
  if (bmpSeekRow(bmp, row) != 0) return -1;
  // rowData needs to hold only the packed source bytes. The zeroed line supplies the padding,
  // which is at most 3 bytes.
  ByteVec line(static_cast<size_t>(bmp.rowBytes), 0);
  std::memcpy(line.data(), rowData, static_cast<size_t>(sourceRowBytes(bmp.width)));
  if (fwriteBytes(line.data(), line.size(), bmp.file) != 0) return -1;
  return bmp.rowBytes;
}

// Overwrites the headers in place, which works because their length does not depend on the values
// that change, and then returns the stream to where it was.
int updBmpHeader(BmpFile& bmp) {
  TRACE_SCOPE("updBmpHeader");
  off_t position = ftello(bmp.file);
  if (position < 0 || fseeko(bmp.file, 0, SEEK_SET) != 0) return TRACE_ERROR("fseek(..,0,..) failed"), -1;
  if (writeBmpHeaders(bmp.file, bmp) != 0) return -1;
  if (fseeko(bmp.file, position, SEEK_SET) != 0) return TRACE_ERROR("fseek(..,%d,..) failed", static_cast<int>(position)), -1;
  return 0;
}

// Accepts a null pointer, and skips the fclose when finishBmp has already taken the stream. The
// converters can therefore call it after success and failure alike.
void closeBmp(std::unique_ptr<BmpFile>& bmp) {
  if (bmp && bmp->file != nullptr) std::fclose(bmp->file);
  bmp.reset();
}

int flateDecompression(const uchar* data, size_t length, ByteVec& out) {
  TRACE_SCOPE("flateDecompression");
  // inflate works in place, so the input is first copied into out, which is both its source and
  // its result.
  out.assign(data, data + length);
  return PdfDecompressor::inflate(out) ? 0 : -1;
}

namespace {

// Writes the rows of an image; source row r becomes BMP row height - r.
int writeRows(std::unique_ptr<BmpFile>& bmp, const uchar* data, size_t length) {
  int64_t srcRow = sourceRowBytes(bmp->width);
  ByteVec row(static_cast<size_t>(srcRow), 0);
  for (int64_t r = 0; r < bmp->height; ++r) {
    // Rows the data does not hold are written as zeros.
    std::fill(row.begin(), row.end(), 0);
    int64_t at = r * srcRow;
    // Only bytes that exist are copied. With 5-byte rows and 12 bytes of data, row 2 starts at
    // byte 10 and receives 2 bytes; its other 3 stay zero.
    if (at < static_cast<int64_t>(length))
      std::memcpy(row.data(), data + at, static_cast<size_t>(std::min<int64_t>(srcRow, static_cast<int64_t>(length) - at)));
    if (bmpWriteRow(*bmp, bmp->height - r, row.data()) < 0) return -1;
  }
  return 0;
}

int finishBmp(std::unique_ptr<BmpFile>& bmp) {
  TRACE_SCOPE("finishBmp");
  // The converters open the file with a size of 0, and the real one goes in here: 33 x 2 pixels
  // give 62 + 2 * 8 = 78 bytes.
  bmp->fileSize = bmp->offBits + int64_t{bmp->height} * bmp->rowBytes;
  int rc = updBmpHeader(*bmp);
  // Buffered output may fail only when it is passed on to the system, so the flush, the stream's
  // error flag and the close below are all checked before the file counts as written.
  if (std::fflush(bmp->file) != 0 || std::ferror(bmp->file)) rc = TRACE_ERROR("fwrite of the BMP file failed");
  FILE* file = bmp->file;
  // Cleared before the close so that closeBmp, which the callers run next, does not close the same
  // stream again.
  bmp->file = nullptr;
  if (std::fclose(file) != 0) rc = TRACE_ERROR("fclose of the BMP file failed");
  return rc;
}

}  // namespace

int flat2bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath) {
  TRACE_SCOPE("flat2bmp");
  std::unique_ptr<BmpFile> bmp = newBmp(bmpPath, 0, width, height);
  if (!bmp) return -1;
  ByteVec pixels;
  int rc = flateDecompression(data, length, pixels);
  if (rc == 0) rc = writeRows(bmp, pixels.data(), pixels.size());
  if (rc == 0) rc = finishBmp(bmp);
  closeBmp(bmp);
  return rc;
}

int fax42bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath) {
  TRACE_SCOPE("fax42bmp");
  // The decoder takes its length as a 32-bit integer, so anything longer is refused before the
  // cast below.
  if (length > 0x7FFFFFFF) return TRACE_ERROR("CCITT data of %lld bytes too long", static_cast<long long>(length)), -1;
  std::unique_ptr<BmpFile> bmp = newBmp(bmpPath, 0, width, height);
  if (!bmp) return -1;
  // This is at least as much as bmpWriteRow copies: 16 pixels give 3 bytes against 2 needed, 17
  // give 3 against 3.
  ByteVec row(static_cast<size_t>(width) / 8 + 1, 0);
  Fax4DecodeStream* decoder = openFax4DecodeStream(data, static_cast<int32_t>(length), width);
  int rc = decoder != nullptr ? 0 : TRACE_ERROR("openFax4DecodeStream failed");
  for (int64_t r = 0; rc == 0 && r < height; ++r) {
    if (fax4DecodeRow(decoder, row.data()) < 0) {
      rc = TRACE_ERROR("fax4DecodeRow failed at row %d", static_cast<int>(r));
      break;
    }
    // Decoding runs from the top line down while BMP rows count from the bottom, so the first
    // decoded line goes to row height.
    if (bmpWriteRow(*bmp, height - r, row.data()) < 0) rc = -1;
  }
  if (decoder != nullptr) closeFax4DecodeStream(decoder);
  if (rc == 0) {
    bmp->invertPalette = true;  // a decoded 1 is black
    rc = finishBmp(bmp);
  }
  closeBmp(bmp);
  return rc;
}

int PdfDocument::bitmap2Bmp(const uchar* data, size_t length, int32_t width, int32_t height, const std::string& bmpPath) {
  TRACE_SCOPE("PdfDocument::bitmap2Bmp");
  if (width <= 0 || height <= 0) return TRACE_ERROR("Invalid image size %dx%d", width, height), -1;
  RefPtr<BitmapImage> image(new BitmapImage());
  // A set bit is palette entry 1, white, as in a 1-bit gray PDF image.
  if (!image->setSizePal(ImageSize{width, height}, Palette{0x000000u, 0xFFFFFFu})) return -1;
  int64_t srcRow = sourceRowBytes(width);
  ImageLine line(static_cast<size_t>(width), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Pixels run from the high bit of each byte down: x = 10 reads byte 1 of its row, shifted
      // right by 5. Pixels beyond the end of the data become 0, which is black.
      int64_t at = y * srcRow + x / 8;
      line[static_cast<size_t>(x)] = at < static_cast<int64_t>(length) ? (data[at] >> (7 - x % 8)) & 1 : 0;
    }
    image->writeLine(0, width, line, y);
  }
  return image->saveFormat(bmpPath.c_str(), "bmp", nullptr) ? 0 : -1;
}

// producer works both ways: on entry it holds the prefix that the document's Producer must start
// with, and on a match it receives the full text, cut to producerSize - 1 bytes and terminated.
// Without a match it is left as it was and isOwnDocument stays 0.
void PdfDocument::scanPdfDocument_Info(int32_t infoObjNr, int& isOwnDocument, char* producer, size_t producerSize) {
  TRACE_SCOPE("PdfDocument::scanPdfDocument_Info");
  isOwnDocument = 0;
  if (infoObjNr == -1 || !parseIntoCache(*this, infoObjNr)) return;
  const PdfObject& info = *pdfObjects[static_cast<size_t>(infoObjNr)].parsedObject;
  if (info.value->tag != PdfValue::Dictionary) return;
  RefPtr<PdfValue> p = info.value->lookup("Producer");
  if (!p || p->tag != PdfValue::String || producer == nullptr || producerSize == 0) return;
  // Copied out with a bounded length, because the buffer may lack a terminator and is overwritten
  // further down.
  std::string expected(producer, strnlen(producer, producerSize));
  const std::string& text = p->data.str;
  if (text.compare(0, expected.size(), expected) != 0) return;
  isOwnDocument = 1;
  size_t n = std::min(text.size(), producerSize - 1);
  std::memcpy(producer, text.data(), n);
  producer[n] = '\0';
}

void PdfDocument::scanPdfDocument_Pages(int32_t pagesObjNr) {
  TRACE_SCOPE("PdfDocument::scanPdfDocument_Pages");
  if (!parseIntoCache(*this, pagesObjNr)) return;
  RefPtr<PdfObject> pages = pdfObjects[static_cast<size_t>(pagesObjNr)].parsedObject;
  if (!isDictType(pages.get(), "Pages")) return;
  RefPtr<PdfValue> count = pages->value->lookup("Count");
  if (count && count->tag == PdfValue::Number) {
    // A page is an object of the file: no more pages than objects.
    nrOfPages = std::clamp(count->data.num, 0, nrOfObjects());
    // The counters must exist before the kids are visited, since scanPdfDocument_Page stores its
    // count in the slot at pageIndex.
    pageXObjectCounts.assign(static_cast<size_t>(nrOfPages), 0);
  }
  RefPtr<PdfValue> kids = pages->value->lookup("Kids");
  if (!kids || kids->tag != PdfValue::Array) return;
  pageIndex = 0;
  size_t n = std::min(static_cast<size_t>(nrOfPages), kids->data.ar->v.size());
  for (size_t i = 0; i < n; ++i) {
    const PdfValue& kid = *kids->data.ar->v[i];
    if (kid.tag != PdfValue::ObjRef) break;
    scanPdfDocument_Page(kid.data.num);
    ++pageIndex;
  }
}

void PdfDocument::scanPdfDocument_Page(int32_t pageObjNr) {
  TRACE_SCOPE("PdfDocument::scanPdfDocument_Page");
  if (!parseIntoCache(*this, pageObjNr)) return;
  RefPtr<PdfObject> page = pdfObjects[static_cast<size_t>(pageObjNr)].parsedObject;
  if (!isDictType(page.get(), "Page")) return;
  RefPtr<PdfValue> resources = page->value->lookup("Resources");
  if (!resources || resources->tag != PdfValue::Dictionary) return;
  RefPtr<PdfValue> xobjects = resources->lookup("XObject");
  if (!xobjects || xobjects->tag != PdfValue::Dictionary) return;
  int32_t count = 0;
  for (const PdfAVPair* p = xobjects->data.dict.get(); p != nullptr; p = p->next.get()) {
    ++count;
    if (p->value->tag != PdfValue::ObjRef) break;
    // The call loads the object into the cache. The count kept for the page only helps to size the
    // table of names later.
    scanPdfDocument_XObject(p->value->data.num);
  }
  if (pageIndex >= 0 && static_cast<size_t>(pageIndex) < pageXObjectCounts.size())
    pageXObjectCounts[static_cast<size_t>(pageIndex)] = count;
}

// The outcome shows only in the cache. An object that fails to parse has nothing stored by this
// call, and the walk goes on with the next one.
void PdfDocument::scanPdfDocument_XObject(int32_t objNr) {
  TRACE_SCOPE("PdfDocument::scanPdfDocument_XObject");
  parseIntoCache(*this, objNr);
}

int PdfDocument::scanPdfDocumentForBmps(int& bmpCount, std::unique_ptr<FileNameArray>& bmpPaths, const std::string& tempDir,
                                        int& isOwnDocument, char* producer, size_t producerSize, const ProgressInfo* progress) {
  TRACE_SCOPE("PdfDocument::scanPdfDocumentForBmps");
  isOwnDocument = 0;
  scanPdfDocument_Info(info_obj, isOwnDocument, producer, producerSize);
  // A document of other origin is no failure. The scan ends here with bmpCount and bmpPaths
  // untouched, and the caller has to look at isOwnDocument.
  if (isOwnDocument == 0) return 0;
  if (!parseIntoCache(*this, root_obj)) return -1;
  RefPtr<PdfObject> catalog = pdfObjects[static_cast<size_t>(root_obj)].parsedObject;
  RefPtr<PdfValue> pages = catalog->value->tag == PdfValue::Dictionary ? catalog->value->lookup("Pages") : RefPtr<PdfValue>();
  if (!pages || pages->tag != PdfValue::ObjRef) return TRACE_ERROR("No /Pages reference in the catalog"), -1;
  scanPdfDocument_Pages(pages->data.num);
  int64_t total = 0;
  for (int32_t c : pageXObjectCounts) total += c;
  // The sum is an upper bound: an image used on three pages counts three times, and XObjects that
  // are not images count too. One pass over the entries below can yield at most nrOfObjects()
  // files, hence the cap.
  bmpCount = static_cast<int>(std::min<int64_t>(total, nrOfObjects()));
  bmpPaths = newFileArray(static_cast<size_t>(bmpCount));
  if (!bmpPaths) return -1;
  int32_t n = nrOfObjects();
  size_t k = 0;
  // j is the progress step and the entry examined is j - 1, so the pass covers entries 0 to
  // nrOfObjects() - 1 while progress ends at n of n.
  for (int32_t j = 1; j <= n; ++j) {
    if (progress != nullptr) progress->set(static_cast<unsigned>(j), static_cast<unsigned>(n));
    const PdfObjectEntry& e = pdfObjects[static_cast<size_t>(j - 1)];
    const PdfObject* object = e.parsedObject.get();
    if (!isDictType(object, "XObject")) continue;
    RefPtr<PdfValue> w = object->value->lookup("Width");
    RefPtr<PdfValue> h = object->value->lookup("Height");
    // Form XObjects carry no Width and Height, so they drop out here before a temporary file name
    // is made.
    if (!w || !h || w->tag != PdfValue::Number || h->tag != PdfValue::Number) continue;
    if (k >= bmpPaths->size()) break;
    std::string path = makeTempFileName(tempDir, "bmp");
    if (path.empty()) return TRACE_ERROR("no temporary file in %s", tempDir.c_str()), -1;
    const ByteVec empty;
    const ByteVec& data = object->stream ? object->stream->bytes : empty;
    RefPtr<PdfValue> filter = object->value->lookup("Filter");
    int rc = 0;
    bool written = true;
    if (!filter) {
      rc = bitmap2Bmp(data.data(), data.size(), w->data.num, h->data.num, path);
    } else if (filter->tag == PdfValue::Literal && filter->data.literal == "FlateDecode") {
      rc = flat2bmp(data.data(), data.size(), w->data.num, h->data.num, path);
    } else if (filter->tag == PdfValue::Literal && filter->data.literal == "CCITTFaxDecode") {
      rc = fax42bmp(data.data(), data.size(), w->data.num, h->data.num, path);
    } else {
      // An unsupported filter, or a Filter given as an array, does not fail the scan. The
      // temporary file is removed and no name is entered.
      written = false;
    }
    if (!written || rc != 0) platform::removeFile(path);
    // A failed conversion fails the scan; its file is gone.
    if (rc != 0) return TRACE_ERROR("conversion of image object %d failed", j - 1), -1;
    setNameArrayEntry(*bmpPaths, k++, path);
  }
  return 0;
}

int pdf2Bmps(const std::string& pdfPath, int& bmpCount, std::unique_ptr<FileNameArray>& bmpPaths, int& pageCount,
             int& isOwnDocument, char* producer, size_t producerSize, const std::string& tempDir, const ProgressInfo* progress) {
  TRACE_SCOPE("pdf2Bmps");
  // Errors left by earlier work on this thread are dropped first, so that they do not mix with
  // those of the open below.
  traceClearErrorInfo();
  traceClearError();
  isOwnDocument = 0;
  std::string dir = tempDir;
  if (dir.empty() && getSystemTmpDir(dir) != 0) return -1;
  int rc = 0;
  PdfDocument doc(pdfPath, rc);
  if (rc == -1) {
    // A file with a format error counts as a foreign document and not as a failure: the result is
    // 0 with isOwnDocument still 0, and the other outputs are not set.
    if (PdfDocument::isFormatError()) return 0;
    return -1;
  }
  if (doc.scanPdfDocumentForBmps(bmpCount, bmpPaths, dir, isOwnDocument, producer, producerSize, progress) != 0) {
    TRACE("%s", pdfErrorReport().c_str());
    return -1;
  }
  pageCount = doc.nrOfPages;
  return 0;
}
