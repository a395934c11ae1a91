/*
 * Reads a PDF signature into a document item and later checks it against the file.
 * pdfSignature2Item (PKCS#7) or pdfSignatureWithoutPKCS2Item (bare RSA value) fills the signer
 * entry; verifyPdfItem then runs checkEntry over it, judges the signer's path and sets the item's
 * flags. They share the item's PdfRevisionSignItem: the readers set externalData in it, while
 * pdfPath, record, summary and isSignature have to be filled by the caller beforehand. The signed
 * bytes stay in the file, and rangeDigest keeps their digests per algorithm.
 */
#include "container/PdfSignatureItem.h"

#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "asn1/ASN1Object.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/PK7Creator.h"
#include "container/QvtCertItem.h"
#include "container/QvtData.h"
#include "core/ErrorInfo.h"
#include "core/File.h"
#include "core/Trace.h"
#include "pdf/PdfError.h"

namespace {

int64_t fileSize64(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

const char* kSha1Oid = "1 3 14 3 2 26";

std::unique_ptr<CryptoPP::HashTransformation> makeHash(HashAlgorithm algorithm) {
  switch (algorithm) {
    case kHashSHA1: return std::make_unique<CryptoPP::SHA1>();
    case kHashSHA224: return std::make_unique<CryptoPP::SHA224>();
    case kHashSHA256: return std::make_unique<CryptoPP::SHA256>();
    case kHashSHA384: return std::make_unique<CryptoPP::SHA384>();
    case kHashSHA512: return std::make_unique<CryptoPP::SHA512>();
    case kHashRIPEMD160: return std::make_unique<CryptoPP::RIPEMD160>();
    default: return nullptr;
  }
}

// Both spans have to lie in the file, and the second may not start before the first ends. With
// 1200 bytes, {0, 840, 960, 240} fits: the ends 840 and 1200 are not above 1200, and 840 is not
// above 960, which leaves 840 to 959 as the gap for /Contents.
bool rangeFits(const PdfSignatureRecord& r, int64_t fileSize) {
  const int64_t* b = r.byteRange;
  for (int i = 0; i < 4; ++i)
    if (b[i] < 0) return false;
  return b[0] + b[1] <= fileSize && b[2] + b[3] <= fileSize && b[0] + b[1] <= b[2];
}

// The /M text without its "D:" prefix; empty when too short.
std::string timeFromM(const std::string& m) { return m.size() < 3 ? std::string() : m.substr(2); }

// Records where the signing time came from, once the PKCS#7 has been parsed. A time the parser has
// put into the entry gets kind 1; otherwise the /M text is filled in with kind 3, which makes
// verifyPdfItem leave it out of the path check.
void setTimeKind(QvtData& item, const PdfSignatureRecord& record) {
  TRACE_SCOPE("setTimeKind");
  QvtCertItem* entry = item.getCertItem(0);
  if (entry == nullptr) return;
  if (!entry->signTime.empty()) {
    entry->timeKind = 1;
    TRACE("DI_LOCALTIME");
  } else {
    entry->signTime = timeFromM(record.signTime);
    entry->timeKind = 3;
    TRACE("DI_NO_AUTHENTICATED_TIME");
  }
}

RefPtr<PdfRevisionSignItem> revisionItem(QvtExtendedData& item) {
  RefPtr<PdfRevisionSignItem> sign(dynamic_cast<PdfRevisionSignItem*>(item.pdfSignItem.get()));
  return sign;
}

}  // namespace

int64_t PdfRevisionSignItem::signedByteCount() const {
  return isSignature ? record.byteRange[1] + record.byteRange[3] : 0;
}

// The cache is keyed by algorithm alone, so pdfPath and record have to be final before the first
// call. A failed read is not stored, and the next call tries the file again.
bool PdfRevisionSignItem::rangeDigest(HashAlgorithm algorithm, ByteVec& digest) {
  for (const auto& [known, value] : digests_)
    if (known == algorithm) {
      digest = value;
      return true;
    }
  if (!hashByteRange(pdfPath, record, algorithm, digest)) return false;
  digests_.emplace_back(algorithm, digest);
  return true;
}

// Answers for signatures whose content is the file itself. Where the PKCS#7 carries its content,
// externalData is false and so is the result.
bool QvtExtendedData::contentDigest(const std::string& algorithm, ByteVec& digest) {
  TRACE_SCOPE("QvtExtendedData::contentDigest");
  auto* sign = dynamic_cast<PdfRevisionSignItem*>(pdfSignItem.get());
  if (sign == nullptr || !sign->isSignature || !sign->externalData) return false;
  HashAlgorithm number = hashAlgorithmOf(algorithm);
  // An unknown algorithm hashes the item's (empty) data: no digest matches.
  if (number < 0) return false;
  return sign->rangeDigest(number, digest);
}

PdfRevisionSignItem* pdfRevisionOf(const QvtData& item) {
  const auto* extended = dynamic_cast<const QvtExtendedData*>(&item);
  return extended == nullptr ? nullptr : dynamic_cast<PdfRevisionSignItem*>(extended->pdfSignItem.get());
}

bool SIExtractor::getContentSource(ByteVec& data, UniString& sourceFile) {
  TRACE_SCOPE("SIExtractor::getContentSource");
  int64_t size = fileSize64(pdfPath_);
  if (size < 0 || !rangeFits(record_, size)) return TRACE_ERROR("!getContentSource") == 0;
  // The ranges are hashed from the file when the signature is verified.
  data.clear();
  sourceFile = UniString(fileName(pdfPath_).c_str());
  called = true;
  return true;
}

bool hashByteRange(const std::string& path, const PdfSignatureRecord& record, HashAlgorithm algorithm,
                   ByteVec& digest) {
  TRACE_SCOPE("hashByteRange");
  std::unique_ptr<CryptoPP::HashTransformation> hash = makeHash(algorithm);
  if (!hash) return TRACE_ERROR("unsupported digest algorithm %d", algorithm) == 0;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return TRACE_ERROR("Can't open %s", path.c_str()) == 0;
  bool ok = fseeko(in, 0, SEEK_END) == 0;
  int64_t size = ok ? static_cast<int64_t>(ftello(in)) : -1;
  ok = ok && rangeFits(record, size);
  std::vector<unsigned char> buffer(1 << 20);
  // Span 0 takes offset and length from byteRange[0] and [1], span 1 from [2] and [3]. Both go
  // into one hash in this order, as if the bytes between them were not there.
  for (int span = 0; ok && span < 2; ++span) {
    int64_t left = record.byteRange[2 * span + 1];
    if (fseeko(in, static_cast<off_t>(record.byteRange[2 * span]), SEEK_SET) != 0) ok = false;
    while (ok && left > 0) {
      size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
      size_t got = std::fread(buffer.data(), 1, want, in);
      // A short read clears ok, which ends both loops, so the function returns before digest is
      // touched.
      if (got != want) ok = false;
      hash->Update(buffer.data(), got);
      left -= static_cast<int64_t>(got);
    }
  }
  std::fclose(in);
  if (!ok) return TRACE_ERROR("Can't read the byte range of %s", path.c_str()) == 0;
  digest.resize(hash->DigestSize());
  hash->Final(digest.data());
  TRACE("hashed %lld bytes of %s", static_cast<long long>(record.byteRange[1] + record.byteRange[3]), path.c_str());
  return true;
}

// The order matters: the revision is cut, then /Contents is parsed, and hasExternalData() is asked
// after parseByIfc has run. With embedded content and a revision item, the digest is taken from
// the sign item's own pdfPath and record, so these have to match the arguments.
bool pdfSignature2Item(QvtExtendedData& item, const std::string& pdfPath, const PdfSignatureRecord& record) {
  TRACE_SCOPE("pdfSignature2Item");
  TRACE("pdfPath=%s", pdfPath.c_str());
  PK7Parser parser;
  ASN1Object contents;
  SIExtractor source(record, pdfPath);
  if (!item.pdfSignItem || !item.pdfSignItem->cutItemFile(pdfPath, record.signedEnd())) return false;
  traceClearErrorInfo();
  if (!contents.parse(record.contents.toVector())) {
    PdfContentsError::raise(false, PdfContentsError::CantParseContentsString);
    if (traceNoError()) TRACE_ERROR("Couldn't parse pkcs7-objekt of pdf-signature");
    return false;
  }
  if (traceIsOn()) {
    std::ostringstream listing;
    contents.printStructure(listing, {});
    TRACE("%s", listing.str().c_str());
  }
  traceClearErrorInfo();
  if (!parser.parseByIfc(&contents, &item, fileName(pdfPath), nullptr, &source, nullptr)) {
    PdfContentsError::raise(false, PdfContentsError::CantInterpretContentsString);
    if (traceNoError()) TRACE_ERROR("!parseByIfc");
    return false;
  }
  traceClearError();
  RefPtr<PdfRevisionSignItem> sign = revisionItem(item);
  if (sign) sign->externalData = parser.hasExternalData();
  if (!parser.hasExternalData()) {
    // The content a signature carries is the SHA-1 of the ranges.
    TRACE("adobeDoubleHash");
    ByteVec digest;
    if (!(sign ? sign->rangeDigest(kHashSHA1, digest) : hashByteRange(pdfPath, record, kHashSHA1, digest))) {
      if (traceNoError()) TRACE_ERROR("!getContentSource");
      return false;
    }
    // A mismatch does not stop the reading. The digest computed from the file replaces the
    // embedded one, so checkEntry measures the signature against the file's bytes and a difference
    // shows up there as a failed check.
    if (digest != item.dataBytes) TRACE("embedded content is not the digest of the ranges");
    item.dataBytes = digest;
  } else {
    item.dataBytes.clear();
  }
  setTimeKind(item, record);
  return true;
}

// For signatures whose /Contents is an ASN.1 octet string with the RSA value and whose
// certificates come from record.certs. No parser makes the signer entry, so it is made here, and a
// later failure has to go through rollback or the item would keep a half-filled entry.
bool pdfSignatureWithoutPKCS2Item(QvtExtendedData& item, const std::string& pdfPath,
                                  const PdfSignatureRecord& record) {
  TRACE_SCOPE("pdfSignatureWithoutPKCS2Item");
  int c0 = item.getCertItemCount();
  TRACE("pdfPath=%s", pdfPath.c_str());
  if (!item.pdfSignItem || !item.pdfSignItem->cutItemFile(pdfPath, record.signedEnd())) return false;
  traceClearErrorInfo();
  TRACE("Bisherige Anzahl CertItems: %d", c0);
  QvtCertItem& entry = item.makeQvtCertItem();
  int index = item.getCertItemIndex(&entry);
  auto rollback = [&] {
    if (index >= 0) item.removeCertItemAt(index);
    return false;
  };
  ASN1Object contents;
  if (!contents.parse(record.contents.toVector())) {
    PdfContentsError::raise(false, PdfContentsError::CantInterpretContentsString);
    if (traceNoError()) TRACE_ERROR("signature object not asn1 encoded.");
    return rollback();
  }
  if (!contents.isOctetString()) {
    PdfContentsError::raise(false, PdfContentsError::CantInterpretContentsString);
    if (traceNoError()) TRACE_ERROR("signature object is no asn1 octet string.");
    return rollback();
  }
  entry.signature = contents.content.toVector();
  for (size_t w = 0; w < record.certs.size(); ++w) {
    X509Certificate cert;
    if (!cert.init(record.certs[w].toVector(), false)) {
      PdfContentsError::raise(false, PdfContentsError::CantParseContentsString);
      if (traceNoError()) TRACE_ERROR("Couldn't parse certificate-objekt[%d] of pdf-signature", static_cast<int>(w));
      break;
    }
    TRACE("Certificate %d/%d Subject %s", static_cast<int>(w + 1), static_cast<int>(record.certs.size()),
          cert.getSubjectLabel("2 5 4 3").c_str());
    // The first certificate of /Cert is the signing one by the PDF standard; checkEntry verifies
    // the RSA value with it.
    if (w == 0) entry.certificate = cert;
    // The signature's certificates serve this file's verification only.
    X509Manager::getInstance()->addFileCert(cert);
  }
  traceClearError();
  item.dataBytes.clear();
  int64_t size = fileSize64(pdfPath);
  if (size < 0 || !rangeFits(record, size)) {
    if (traceNoError()) TRACE_ERROR("!getContentSource");
    return rollback();
  }
  // The ranges are hashed from the file when the signature is verified.
  entry.signTime = timeFromM(record.signTime);
  entry.timeKind = 3;
  TRACE("SignTime %s", entry.signTime.c_str());
  std::string name = fileName(pdfPath);
  item.dataName = name;
  item.dataType = NOSPECIALIZED_DATA;
  item.subjectInfo.openFilename = UniString(name.c_str());
  item.signedItemFilename = name;
  item.isPk7 = true;
  TRACE("File %s", name.c_str());
  RefPtr<PdfRevisionSignItem> sign = revisionItem(item);
  if (sign) sign->externalData = true;
  return true;
}

// The first failing point decides the text: with a good digest, an uncovered revision is named
// even if the signer is not valid either.
std::string PdfSignatureVerdict::text() const {
  if (!isSignature) return unsignedAdditions ? "unsigned additions" : "not signed";
  if (!error.empty() && !digestOk) return "signature invalid: " + error;
  if (!digestOk) return "signature invalid";
  if (!coversRevision) return std::string("signature does not cover its revision (") +
                              PdfSignatureRecord::coverageText(coverage) + ")";
  if (!signerValid) return "signer not valid";
  if (unsignedAdditions) return "signed, with unsigned additions";
  return documentFullySigned ? "signed" : "signed revision";
}

namespace {

// Digest and RSA of one signer entry; content from the file (detached) or
// the item's data (the SHA-1 a signature carries).
bool checkEntry(QvtExtendedData& item, PdfRevisionSignItem& sign, QvtCertItem& entry, std::string& error) {
  TRACE_SCOPE("checkEntry");
  const std::string& subFilter = sign.record.subFilter;
  bool bare = subFilter == "adbe.x509.rsa_sha1";
  SMIME rsa;
  // Here the RSA value is over the SHA-1 of the ranges directly, without signed attributes, so one
  // verification settles both digest and signature.
  if (bare) {
    ByteVec digest;
    if (!sign.rangeDigest(kHashSHA1, digest)) return error = "byte range unreadable", false;
    if (!rsa.verify(digest, entry.signature, entry.certificate, kSha1Oid)) return error = "RSA", false;
    return true;
  }
  bool detachedKind = subFilter == "adbe.pkcs7.detached" || subFilter == "ETSI.CAdES.detached";
  // The form named by /SubFilter has to agree with what the parser found: the detached kinds
  // without embedded content, adbe.pkcs7.sha1 with it. Other names pass with either form.
  if (detachedKind && !sign.externalData) return error = "detached signature carries content", false;
  if (subFilter == "adbe.pkcs7.sha1" && sign.externalData) return error = "sha1 signature without content", false;
  std::string oid = entry.digestAlgorithm.algorithm.getOidText();
  HashAlgorithm algorithm = hashAlgorithmOf(oid);
  if (algorithm < 0) return error = "digest algorithm " + oid, false;
  ByteVec content;
  if (sign.externalData) {
    if (!sign.rangeDigest(algorithm, content)) return error = "byte range unreadable", false;
  } else {
    // Embedded content is itself a digest, so it is hashed again: with SHA-256 the 20 bytes of the
    // SHA-1 become the 32 bytes that the message digest attribute has to equal.
    HashDigest h;
    if (!h.initAlgorithm(algorithm, item.dataBytes)) return error = "digest algorithm " + oid, false;
    content = h.bytes();
  }
  ByteVec signedDigest = content;
  // With signed attributes the signature covers them, not the content. So the content is tied in
  // through aaMessageDigest first, where an empty one is refused, and then the hash of the
  // attributes becomes the digest to verify.
  if (!entry.parsedAuthAttr.empty()) {
    if (entry.aaMessageDigest.empty() || entry.aaMessageDigest != content) return error = "digest", false;
    ByteVec attributes = entry.parsedAuthAttr;
    // In the message the attributes stand under an implicit context tag, but CMS hashes them with
    // the tag of a SET OF, 0x31. The change is made on a copy, so parsedAuthAttr stays as parsed
    // and a second verification hashes the same bytes.
    attributes[0] = 0x31;
    HashDigest h;
    h.initAlgorithm(algorithm, attributes);
    signedDigest = h.bytes();
  } else if (!entry.mustClearAA) {
    return error = "signed attributes without a digest", false;
  }
  std::vector<SharedCertificate> candidates = entry.certificateCandidates;
  if (candidates.empty()) candidates.push_back(std::make_shared<X509Certificate>(entry.certificate));
  // The first certificate whose key fits the signature becomes the entry's certificate, so
  // verifyPdfItem has to judge the path after this check and not before.
  for (const SharedCertificate& candidate : candidates) {
    if (rsa.verify(signedDigest, entry.signature, *candidate, oid)) {
      entry.certificate = *candidate;
      return true;
    }
  }
  return error = "RSA", false;
}

}  // namespace

bool verifyPdfItem(QvtExtendedData& item, PdfSignatureVerdict& verdict) {
  TRACE_SCOPE("verifyPdfItem");
  verdict = PdfSignatureVerdict();
  item.subjectInfo.isPdfItem = true;
  item.subjectInfo.verified = true;
  // Reset first, so that the early returns below leave both flags false whatever an earlier
  // verification found.
  item.subjectInfo.allSignaturesVerified = false;
  item.subjectInfo.allSignaturesValid = false;
  RefPtr<PdfRevisionSignItem> sign = revisionItem(item);
  if (!sign) return TRACE_ERROR("no PDF revision") == 0;
  const PdfSignatureSummary& summary = sign->summary;
  verdict.unsignedAdditions = summary.unsignedAdditions;
  // Tells of the file, not of this signature: with lastSignedEnd 1200 it holds for a fileSize of
  // 1200 and fails for 1500. The test for > 0 keeps out a file without a signed revision.
  verdict.documentFullySigned =
      !summary.unsignedAdditions && summary.lastSignedEnd > 0 && summary.lastSignedEnd == summary.fileSize;
  verdict.isSignature = sign->isSignature;
  if (!sign->isSignature) return false;
  verdict.coverage = sign->record.coverage;
  verdict.coversRevision = sign->record.coverage == PdfSignatureRecord::Covered;
  verdict.shownTime = sign->record.signTime;
  if (item.getCertItemCount() != 1) {
    verdict.error = "one signer expected";
    return false;
  }
  QvtCertItem& entry = *item.getCertItem(0);
  entry.verified = false;
  entry.path.clear();
  entry.unsupportedAlgorithm = unsupportedSignatureAlgorithm(entry);
  try {
    if (!entry.unsupportedAlgorithm.empty()) {
      verdict.error = "not supported (" + entry.unsupportedAlgorithm + ")";
      verdict.digestOk = false;
    } else {
      verdict.digestOk = checkEntry(item, *sign, entry, verdict.error);
    }
  } catch (const std::exception& e) {
    verdict.error = e.what();
    verdict.digestOk = false;
  }
  entry.verified = verdict.digestOk;
  if (verdict.digestOk) {
    // /M is not signed: the path is then judged now.
    std::string shown = entry.signTime;
    if (entry.timeKind == 3) entry.signTime.clear();
    try {
      judgeSignerPath(entry);
    } catch (const std::exception& e) {
      TRACE("exception in path judgement: %s", e.what());
      entry.path.clear();
      entry.path.judged = true;
    }
    // Put back because the time is still to be shown; the clearing was for judgeSignerPath alone.
    entry.signTime = shown;
    verdict.signerValid = entry.path.pathValid && entry.path.keyUsageOk && entry.path.signatureRulesHold();
  }
  item.subjectInfo.allSignaturesVerified = verdict.digestOk;
  // Stricter than the flag above: valid() also asks for a valid signer and a covered revision. A
  // good digest over an uncovered revision gives true there and false here.
  item.subjectInfo.allSignaturesValid = verdict.valid();
  TRACE("verdict: %s", verdict.text().c_str());
  return verdict.valid();
}
