/*
 * Pulls the embedded files out of a PDF and leaves each one decoded in its own temporary file. The
 * path overload opens the document and hands it to the document overload, which walks catalog,
 * /Names and /EmbeddedFiles down to the name tree and appends one record per usable file
 * specification. If that walk fails on a document whose table was taken as it stood, the path
 * overload runs it once more on a table rebuilt from the file's text. Names found in the document
 * pass through safeFileName before they reach a record. Results collect in attachments, which a
 * failed walk can leave partly filled.
 */
#include "pdf/PdfAttachmentExtractor.h"

#include "core/ErrorInfo.h"
#include "core/FileIO.h"
#include "core/TokenReader.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTravertor.h"

// Cuts after the last slash, backslash or colon, then replaces control characters and wildcard
// characters, then strips trailing blanks and dots. For example "C:\docs\a?.txt. " becomes
// "a_.txt". Bytes of 0x80 and above pass unchanged, so UTF-8 names survive.
std::string PdfAttachmentExtractor::safeFileName(const std::string& text) {
  size_t cut = text.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string("<>\"|?*").find(c) != std::string::npos) c = '_';
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // A text that ends in a separator, or whose last component is all blanks and dots, leaves
  // nothing here and gets a fixed name. Two attachments can therefore carry the same name; their
  // temporary paths tell them apart.
  if (name.empty() || name == "." || name == "..") name = "attachment";
  return name;
}

namespace {

// The bytes of a text string: UTF-16BE with its byte-order mark becomes UTF-8.
std::string textString(const PdfValue& value) {
  std::string bytes = value.data.str;
  if (value.tag == PdfValue::HexString) {
    ByteBuffer decoded;
    if (!readHexString(value.data.str, decoded)) return std::string();
    bytes.assign(reinterpret_cast<const char*>(decoded.data()), static_cast<size_t>(decoded.size()));
  } else {
    ByteBuffer unescaped;
    unescapeLiteralString(value.data.str, unescaped);
    bytes.assign(reinterpret_cast<const char*>(unescaped.data()), static_cast<size_t>(unescaped.size()));
  }
  // Without the mark FE FF the bytes are returned as they are, in whatever encoding they have.
  if (bytes.size() < 2 || static_cast<uchar>(bytes[0]) != 0xFE || static_cast<uchar>(bytes[1]) != 0xFF) return bytes;
  std::string utf8;
  // Starts behind the mark and takes two bytes at a time; an odd last byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t c = (static_cast<uchar>(bytes[i]) << 8) | static_cast<uchar>(bytes[i + 1]);
    // A high surrogate followed by a low one forms a single character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips the low half. A surrogate without
    // its partner falls through and is written as a three-byte sequence.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = (static_cast<uchar>(bytes[i + 2]) << 8) | static_cast<uchar>(bytes[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

// False means that neither attempt got through. The second attempt is made only if the document
// opened, so a file that cannot be opened fails at once.
bool PdfAttachmentExtractor::extractAttachments(const std::string& path) {
  TRACE_SCOPE("PdfAttachmentExtractor::extractAttachments");
  PdfDocument doc;
  doc.options |= PdfDocument::RebuildDamagedTable;
  if (!doc.open(path, 0)) return false;
  bool extracted = extractAttachments(doc);
  // A table that open already rebuilt would come out the same again, so the first result stands.
  if (extracted || doc.rebuilt) return extracted;
  // A table that reads but points an object elsewhere: the objects where
  // the file's text has them.
  attachments.clear();
  traceClearErrorInfo();
  traceClearError();
  PdfDocument rebuilt;
  rebuilt.options |= PdfDocument::RebuildTable;
  return rebuilt.open(path, 0) && extractAttachments(rebuilt);
}

bool PdfAttachmentExtractor::extractAttachments(PdfDocument& doc) {
  TRACE_SCOPE("PdfAttachmentExtractor::extractAttachments");
  // The level is given at construction and is not raised here: whoever reads an embedded document
  // must pass a higher one to its extractor.
  if (nestingLevel_ > kMaxNesting) return TRACE_ERROR("Embedded files nested deeper than %d levels", kMaxNesting), false;
  RefPtr<PdfObject> catalog;
  if (!doc.getObjByNr(doc.root_obj, catalog)) return false;
  // A missing /Names or /EmbeddedFiles is a document without attachments, which counts as success
  // with no records.
  RefPtr<PdfValue> names = catalog->value->lookup("Names");
  if (!names) return true;
  if (names->tag == PdfValue::ObjRef) {
    if (!PdfTravertor::dereference(doc, names)) return false;
    if (names->tag != PdfValue::Dictionary) return true;  // no entries
  } else if (names->tag != PdfValue::Dictionary) {
    return TRACE_ERROR("Could not expand /Names key"), false;
  }
  RefPtr<PdfValue> files = names->lookup("EmbeddedFiles");
  if (!files) return true;
  if (!PdfTravertor::dereference(doc, files)) return false;
  if (files->tag != PdfValue::Dictionary)
    return TRACE_ERROR("Dictionary for /EmbeddedFiles value expected. Found %s", files->typeText()), false;
  PdfNameTreeIterator it(doc, files);
  ByteBuffer key;
  RefPtr<PdfValue> fileSpec;
  bool hasItem = false;
  if (!it.firstItem(key, fileSpec, hasItem)) return false;
  while (hasItem) {
    if (fileSpec->tag != PdfValue::Dictionary) return TRACE_ERROR("File specification should be dictionary"), false;
    RefPtr<PdfValue> f = fileSpec->lookup("F");
    // Without /F the Unicode name (/UF, as pdfattach writes it) names the file.
    RefPtr<PdfValue> uf = f ? RefPtr<PdfValue>() : fileSpec->lookup("UF");
    RefPtr<PdfValue> ef = fileSpec->lookup("EF");
    // A specification lacking a name or /EF is passed over, while one that has both but with wrong
    // types fails the whole walk.
    if ((f || uf) && ef) {
      if (f && f->tag != PdfValue::String) return TRACE_ERROR("file specification string expected"), false;
      if (uf && uf->tag != PdfValue::String && uf->tag != PdfValue::HexString)
        return TRACE_ERROR("file specification string expected"), false;
      if (!PdfTravertor::dereference(doc, ef)) return false;
      if (ef->tag != PdfValue::Dictionary) return TRACE_ERROR("/EF-value should be dictionary"), false;
      RefPtr<PdfValue> file = ef->lookup("F");
      if (!file) return TRACE_ERROR("No /F-key"), false;
      if (file->tag != PdfValue::ObjRef) return TRACE_ERROR("Indirect object expected"), false;
      RefPtr<PdfObject> stream;
      if (!doc.getObjByNr(file->data.num, stream)) return false;
      if (!stream->uncompressStream()) return false;
      AttachmentRecord record;
      record.holder = new TempFile();
      // The holder goes into the record together with the path, so the file stays on disk as long
      // as a copy of the record does.
      if (!record.holder->getNameWithBlockLifeTime(record.path)) return false;
      if (!writeFile(stream->stream->bytes, record.path)) return false;
      // The document's name is merely recorded. The bytes were written under the temporary path,
      // so the name has no influence on where they land.
      record.name = safeFileName(f ? f->data.str : textString(*uf));
      attachments.push_back(record);
    } else {
      TRACE("embedded file entry without /F or /EF skipped");
    }
    if (!it.nextItem(key, fileSpec, hasItem)) return false;
  }
  return true;
}
