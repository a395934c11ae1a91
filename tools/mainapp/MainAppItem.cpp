/*
 * Reads PKCS#7 files into a MainAppItem and hashes the byte ranges of a prepared PDF for signing.
 * The path variant loads and parses, then hands its tree to the tree variant, which gives the
 * parser a source for detached data. Digests are kept per item.
 */
#include "tools/mainapp/MainAppItem.h"

#include <algorithm>

#include "cms/HashDigest.h"
#include "cms/PK7Parser.h"
#include "container/PdfSignatureItem.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

class DetachedDataSource : public SrcGetter {
 public:
  explicit DetachedDataSource(std::string signaturePath) : signaturePath_(std::move(signaturePath)) {}
  bool getContentSource(ByteVec& data, UniString& sourceFile) override {
    TRACE_SCOPE("DetachedDataSource::getContentSource");
    std::string dataPath = File::removeFileExtension(signaturePath_, true, 1);
    // For "a.pdf.p7s" the data is "a.pdf"; an unchanged path has no extension, and the signature
    // would be taken for its own data.
    if (dataPath == signaturePath_ || !File::fileExist(dataPath)) return false;
    if (loadFile(dataPath, false, data) != 0) return false;
    sourceFile = UniString(dataPath);
    return true;
  }

 private:
  std::string signaturePath_;
};

}  // namespace

// Set rangeFile and byteRange before the first call: a stored digest is returned without looking
// at them again.
bool MainAppItem::contentDigest(const std::string& algorithm, ByteVec& digest) {
  if (rangeFile.empty()) return false;
  for (const auto& [known, value] : rangeDigests_)
    if (known == algorithm) {
      digest = value;
      return true;
    }
  HashAlgorithm number = hashAlgorithmOf(algorithm);
  PdfSignatureRecord record;
  std::copy(byteRange, byteRange + 4, record.byteRange);
  // A negative number means an unknown algorithm; failures are not stored, so a later call tries
  // again.
  if (number < 0 || !hashByteRange(rangeFile, record, number, digest)) return false;
  rangeDigests_.emplace_back(algorithm, digest);
  return true;
}

bool readPk7File(const std::string& path, MainAppItem& item) {
  TRACE_SCOPE("readPk7File");
  ByteVec bytes;
  if (loadFile(path, false, bytes) != 0) return false;
  ASN1Object root;
  if (!root.parse(std::move(bytes))) {
    TRACE("! parse");
    return false;
  }
  return readPk7Tree(std::move(root), path, item);
}

bool readPk7Tree(ASN1Object&& root, const std::string& path, MainAppItem& item) {
  TRACE_SCOPE("readPk7Tree");
  PK7Parser parser;
  DetachedDataSource source(path);
  if (!parser.parseByIfc(std::move(root), &item, fileName(path), nullptr, &source, nullptr)) {
    TRACE("! parse");
    return false;
  }
  return true;
}

