/*
 * Produces the file of a signed PDF revision. writePdf copies the revision when the item already
 * has one; otherwise it builds the PKCS#7 object, checks its size against the reserved space and
 * hands it to writeSignedDocument with the path from sourceOf. That function checks the reserved
 * place in the source PDF, then streams the file through writeFileReplacing with the hex digits
 * laid over the old ones. The file keeps its length, so offsets stored inside the PDF still hold.
 */
#include "container/SignedPdfWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "asn1/ASN1Object.h"
#include "cms/PK7Creator.h"
#include "container/PdfSignatureItem.h"
#include "core/ErrorInfo.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

// A prepared document goes before the revision's own PDF. An empty result makes writePdf report a
// missing signature.
std::string sourceOf(const PdfSignItem& sign) {
  if (!sign.preparedDocument.empty()) return sign.preparedDocument;
  const auto* revision = dynamic_cast<const PdfRevisionSignItem*>(&sign);
  return revision == nullptr ? std::string() : revision->pdfPath;
}

}  // namespace

bool writeSignedDocument(const PdfSignItem& sign, const std::string& source, const ByteVec& bytes,
                         const std::string& target) {
  TRACE_SCOPE("PdfSignItem::writeDocument");
  // The max keeps a negative signLen from turning into a huge size_t that any length would fit
  // into.
  if (bytes.size() > static_cast<size_t>(std::max(sign.signLen, 0)))
    return TRACE_ERROR("Unexpected size of pkcs#7-object %d, expected %d", static_cast<int>(bytes.size()),
                       sign.signLen) == 0;
  FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return TRACE_ERROR("Can't open %s", source.c_str()) == 0;
  std::unique_ptr<FILE, int (*)(FILE*)> closer(in, &std::fclose);
  int64_t size = fseeko(in, 0, SEEK_END) == 0 ? static_cast<int64_t>(ftello(in)) : -1;
  TRACE("SignItem on %s, size=%lld", source.c_str(), static_cast<long long>(size));
  int64_t offset = sign.contentsOffset;
  int64_t end = offset + 2 * static_cast<int64_t>(sign.signLen);
  auto byteAt = [in](int64_t at) { return fseeko(in, static_cast<off_t>(at), SEEK_SET) == 0 ? std::fgetc(in) : EOF; };
  // contentsOffset points at the first digit, not at the '<'. With offset 1000 and signLen 8 the
  // digits end before 1016, so bytes 999 and 1016 must be the brackets. A size that could not be
  // found out is -1 and fails the end test as well.
  if (offset < 1 || end >= size || byteAt(offset - 1) != '<' || byteAt(end) != '>')
    return TRACE_ERROR("No reserved signature string at offset %lld", static_cast<long long>(offset)) == 0;
  static const char digits[] = "0123456789abcdef";
  // Two digits per byte, so 0x3F becomes "3f". When bytes is shorter than signLen, the remaining
  // reserved digits keep what the source has there.
  std::string hex(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 15];
  }
  // A target that exists must be replaceable by this process.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    int reason = File::REMOVE_ACCESS_DENIED;
    return TRACE_ERROR("Can't remove file %s, error=%d", target.c_str(), reason) == 0;
  }
  // Copied in blocks, the digits put in as their block passes; written
  // beside the target under a unique name and renamed into place.
  auto copy = [&](std::FILE* out) {
    if (fseeko(in, 0, SEEK_SET) != 0) return false;
    std::vector<unsigned char> block(1 << 20);
    const int64_t hexEnd = offset + static_cast<int64_t>(hex.size());
    int64_t at = 0;
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
      // Finds the digits that fall into this block. With offset 1048570 and 20 digits, the first
      // block of 1048576 bytes takes 6 of them and the next block the other 14.
      int64_t from = std::max(at, offset);
      int64_t to = std::min(at + static_cast<int64_t>(got), hexEnd);
      if (from < to)
        std::memcpy(block.data() + (from - at), hex.data() + (from - offset), static_cast<size_t>(to - from));
      if (std::fwrite(block.data(), 1, got, out) != got) return false;
      at += static_cast<int64_t>(got);
    }
    // fread also returns 0 on an error, and a source that changed its length meanwhile shows in
    // at; both must fail the copy.
    return std::ferror(in) == 0 && at == size;
  };
  if (!writeFileReplacing(copy, target)) return TRACE_ERROR("Can't write %s", target.c_str()) == 0;
  return true;
}

bool SignedPdfWriter::writePdf(void* context, QvtExtendedData& item, const std::string& target) {
  TRACE_SCOPE("SignedPdfWriter::writePdf");
  (void)context;
  TRACE("filename=%s", target.c_str());
  TRACE("dataByteSize=%d", static_cast<int>(item.dataBytes.size()));
  bool result = false;
  // With the trace keyword "pk7-object": the signed data as a structure
  // listing and as DER, in the trace directory only. False when the DER
  // file cannot be written.
  auto writePk7Diagnostics = [&](const ASN1Object& signedData, const ByteVec& der) {
    // With the keyword off or no trace directory the answer is true, so only a failed DER write
    // holds back the PDF.
    if (!traceIsOnFor("pk7-object")) return true;
    const char* dir = traceGetDirName();
    if (dir == nullptr || *dir == '\0') {
      TRACE("no trace directory for the pk7-object files");
      return true;
    }
    std::string base = File::appendSeperator(dir);
    signedData.printStructureToFile((base + "pk7-object.txt").c_str());
    if (!writeFile(der, base + "pk7-object.pk7")) return TRACE_ERROR("cannot write %spk7-object.pk7", base.c_str()) == 0;
    return true;
  };
  PdfSignItem* sign = item.pdfSignItem.get();
  if (sign == nullptr) {
    TRACE_ERROR("No signature");
  } else if (sign->hasRevision()) {
    result = sign->writeRevision(target);
    if (result)
      TRACE("wrote %s", target.c_str());
    else
      TRACE_ERROR("copy(%s,%s) failed", sign->revisionSource.c_str(), target.c_str());
  } else if (!sourceOf(*sign).empty()) {
    TRACE("create pkcs#7 %s content...", "mit");
    PK7Creator creator;
    ASN1Object signedData;
    ByteVec der;
    if (!creator.createSignedData(item, signedData, true, false, false, 0) || !signedData.getData(der)) {
      TRACE_ERROR("createSignedData failed");
    } else if (writePk7Diagnostics(signedData, der)) {
      TRACE("write Document, pkcs#7-size=%d", static_cast<int>(der.size()));
      TRACE("pdfSignItem.signLen=%d", sign->signLen);
      // Stricter than writeSignedDocument, which accepts fewer bytes: a DER of 8999 bytes for a
      // signLen of 9000 is refused here, before the target is touched.
      if (static_cast<int64_t>(der.size()) != sign->signLen) {
        TRACE_ERROR("Unexpected size of pkcs#7-object %d, expected %d", static_cast<int>(der.size()), sign->signLen);
      } else {
        result = writeSignedDocument(*sign, sourceOf(*sign), der, target);
        if (!result) sign->keepFiles = true;
      }
    }
  } else {
    TRACE_ERROR("No signature");
  }
  if (!result)
    TRACE("%s", ErrorManager::getInternalReport().toString().c_str());
  else
    TRACE("ok");
  return result;
}
