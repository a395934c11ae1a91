/*
 * Appends a signature field and a signature dictionary to a PDF as an incremental update, so the
 * bytes already there stay as they are. preparePdfSignature reads the catalog, measures the input
 * and builds the new revision in memory, counting every offset from where the update will start.
 * writePreparedPdf then copies the input and puts the update behind it. Both rely on the input
 * staying unchanged between the two calls, as the offsets are fixed in the first. The signature
 * itself is not made here: its place is filled with zero digits, and contentsOffset and byteRange
 * tell where it goes and what it covers.
 */
#include "tools/mainapp/MainAppPdf.h"

#include <cstdio>
#include <vector>

#include "pdf/PdfDocument.h"

namespace {

// The buffer holds 63 characters and snprintf cuts what is longer, so text of open length, such as
// the old catalog's entries, is appended outside this call. Taking long long makes %lld right for
// the 32-bit object numbers too; a pattern with one number ignores b.
std::string format(const char* pattern, long long a, long long b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The dictionary text of an object's source, without its outer brackets.
bool dictionaryInside(const std::string& source, std::string& inside) {
  // The first "<<" and the last ">>" are the outer pair, whatever dictionaries are nested between
  // them. For "<< /A 1 >>" open is 0 and close is 8, which leaves " /A 1 ".
  size_t open = source.find("<<");
  size_t close = source.rfind(">>");
  if (open == std::string::npos || close == std::string::npos || close < open + 2) return false;
  inside = source.substr(open + 2, close - open - 2);
  return true;
}

}  // namespace

// Each failure returns before out is touched, so out is either filled completely or left as it
// was.
bool preparePdfSignature(const std::string& input, const std::string& signTime, int32_t reserved, PreparedPdf& out,
                         std::string& error) {
  PdfDocument doc;
  if (!doc.open(input) || doc.root_obj < 1) {
    error = doc.isEncrypted() ? "the PDF document is encrypted: it cannot be signed"
                              : "not a PDF document that can be read";
    return false;
  }
  RefPtr<PdfObject> catalog;
  RefPtr<PdfValue> form;
  if (!doc.getObjByNr(doc.root_obj, catalog) || !catalog || !catalog->value ||
      catalog->value->tag != PdfValue::Dictionary) {
    error = "the catalog of the PDF cannot be read";
    return false;
  }
  // The old catalog entries are copied whole behind a new /AcroForm further down; refusing a
  // catalog that has one keeps the key from standing there twice.
  if (catalog->lookupDictionary("AcroForm", form) && form) {
    error = "the PDF has a form of its own; this main application does not add to it";
    return false;
  }
  std::string buffer;
  const char* text = doc.loadPdfObject(doc.root_obj, buffer);
  std::string inside;
  if (text == nullptr || !dictionaryInside(text, inside)) {
    error = "the catalog of the PDF cannot be read";
    return false;
  }
  int32_t info = doc.info_obj;
  int32_t infoGen = 0;
  RefPtr<PdfObject> infoObject;
  if (info > 0 && doc.getObjByNr(info, infoObject) && infoObject) infoGen = infoObject->gen;
  int32_t size = doc.nrOfObjects();
  int64_t previous = doc.startxref;
  // All that is needed from the parser has been taken by now; the file is opened again below for
  // its plain size and last byte.
  doc.iPdfFile.close();

  // The input's size and last byte (whether a line end must follow it).
  std::FILE* in = std::fopen(input.c_str(), "rb");
  int64_t inputSize = -1;
  int last = EOF;
  if (in != nullptr) {
    if (fseeko(in, 0, SEEK_END) == 0) inputSize = static_cast<int64_t>(ftello(in));
    if (inputSize > 0 && fseeko(in, -1, SEEK_END) == 0) last = std::fgetc(in);
    std::fclose(in);
  }
  if (inputSize < 0 || (inputSize > 0 && last == EOF)) {
    error = "cannot read " + input;
    return false;
  }
  out.input = input;
  out.inputSize = inputSize;
  out.lineEnd = last != '\n';
  // Offsets in the new file: the update starts at base.
  const int64_t base = inputSize + (out.lineEnd ? 1 : 0);
  std::string& file = out.update;
  file.clear();
  // New objects take the next free numbers: with size 12 the field is 12, the signature 13 and the
  // new /Size 14.
  const int32_t field = size;
  const int32_t signature = size + 1;
  // /M of the signing time (a UTCTime text YYMMDDhhmmssZ).
  std::string date = "D:20" + signTime.substr(0, 12) + "Z";

  int64_t signatureAt = base + static_cast<int64_t>(file.size());
  file += format("%lld 0 obj\n", signature);
  file += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [";
  size_t rangeAt = file.size();
  // The range is known only once the whole update is built, so 43 blanks hold its place and no
  // later offset moves when it is filled in.
  file += std::string(43, ' ');
  file += "] /Contents <";
  // Offset of the "<" itself, which the signature leaves out along with the digits and the ">". If
  // "<" is at 1146 and 4096 bytes are reserved, the digits start at 1147, ">" is at 9339 and
  // contentsEnd is 9340.
  int64_t contentsStart = base + static_cast<int64_t>(file.size()) - 1;
  out.contentsOffset = contentsStart + 1;
  out.reserved = reserved;
  file += std::string(static_cast<size_t>(reserved) * 2, '0');
  file += ">";
  int64_t contentsEnd = base + static_cast<int64_t>(file.size());
  file += " /M (" + date + ") >>\nendobj\n";

  int64_t fieldAt = base + static_cast<int64_t>(file.size());
  file += format("%lld 0 obj\n", field);
  file += format("<< /FT /Sig /T (Signature%lld) /V %lld 0 R >>\nendobj\n", signature, signature);

  int64_t catalogAt = base + static_cast<int64_t>(file.size());
  // The catalog keeps its number and generation, so this revision replaces the old one for a
  // reader.
  file += format("%lld %lld obj\n", doc.root_obj, catalog->gen);
  file += format("<< /AcroForm << /Fields [%lld 0 R] /SigFlags 3 >>", field) + inside + ">>\nendobj\n";

  int64_t xrefAt = base + static_cast<int64_t>(file.size());
  file += "xref\n";
  file += format("%lld 1\n", doc.root_obj);
  // A cross-reference entry must be exactly 20 bytes, hence the padded numbers and the blank
  // before the line end.
  file += format("%010lld %05lld n \n", catalogAt, catalog->gen);
  file += format("%lld 2\n", field);
  // Entries follow the object numbers, so the field comes first although the signature was written
  // before it.
  file += format("%010lld 00000 n \n", fieldAt);
  file += format("%010lld 00000 n \n", signatureAt);
  file += format("trailer\n<< /Size %lld /Root %lld", size + 2, doc.root_obj);
  file += format(" %lld R", catalog->gen);
  if (info > 0) file += format(" /Info %lld %lld R", info, infoGen);
  // /Prev leads to the input's own cross-reference data, where the untouched objects are found.
  file += format(" /Prev %lld >>\n", previous);
  file += format("startxref\n%lld\n%%%%EOF\n", xrefAt);

  int64_t total = base + static_cast<int64_t>(file.size());
  char range[64];
  std::snprintf(range, sizeof range, "0 %010lld %010lld %010lld", static_cast<long long>(contentsStart),
                static_cast<long long>(contentsEnd), static_cast<long long>(total - contentsEnd));
  // The text takes 34 characters while the numbers stay within ten digits; blanks fill the rest,
  // so the length remains 43.
  file.replace(rangeAt, 43, std::string(range) + std::string(43 - std::string(range).size(), ' '));
  out.byteRange[0] = 0;
  out.byteRange[1] = contentsStart;
  out.byteRange[2] = contentsEnd;
  out.byteRange[3] = total - contentsEnd;
  return true;
}

// The path must not name the input, because opening it for writing empties it.
bool writePreparedPdf(const PreparedPdf& prepared, const std::string& path) {
  std::FILE* in = std::fopen(prepared.input.c_str(), "rb");
  if (in == nullptr) return false;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr;
  std::vector<unsigned char> block(1 << 20);
  int64_t copied = 0;
  size_t got = 0;
  while (ok && (got = std::fread(block.data(), 1, block.size(), in)) > 0) {
    ok = std::fwrite(block.data(), 1, got, out) == got;
    copied += static_cast<int64_t>(got);
  }
  // The offsets in the update were counted from inputSize, so a copy of another length would make
  // them all wrong.
  ok = ok && std::ferror(in) == 0 && copied == prepared.inputSize;
  std::fclose(in);
  if (ok && prepared.lineEnd) ok = std::fputc('\n', out) != EOF;
  if (ok) ok = std::fwrite(prepared.update.data(), 1, prepared.update.size(), out) == prepared.update.size();
  // Buffered bytes may be written only on closing, so a failure there counts as well.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  return ok;
}
