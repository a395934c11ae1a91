#include "api/QvtAPIData.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "api/ApiTexts.h"
#include "api/QvtPob.h"
#include "asn1/Time.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Crl.h"
#include "certstore/X509Manager.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtReadIO.h"
#include "container/UnsupportedInput.h"
#include "container/VXB.h"
#include "core/FileIO.h"
#include "core/File.h"
#include "core/ModuleEnvironment.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/Pk72StrMap.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"
#include "pdf/PdfError.h"

namespace {

// Why a PDF signature does not cover its revision, in the loaded language.
std::string coverageReason(int32_t coverage) {
  int32_t key = kVxbMsgIdNone;
  switch (coverage) {
    case PdfSignatureRecord::ByteRangeNotAtStart: key = VXB_PDF_COVER_NOT_AT_START; break;
    case PdfSignatureRecord::GapNotContents: key = VXB_PDF_COVER_GAP_NOT_CONTENTS; break;
    case PdfSignatureRecord::NotAtRevisionEnd: key = VXB_PDF_COVER_NOT_AT_REVISION_END; break;
    case PdfSignatureRecord::InvalidByteRange: key = VXB_PDF_COVER_OUTSIDE_FILE; break;
    case PdfSignatureRecord::DuplicateContents: key = VXB_PDF_COVER_CONTENTS_TWICE; break;
    case PdfSignatureRecord::MalformedByteRange: key = VXB_PDF_COVER_NOT_FOUR_INTEGERS; break;
    case PdfSignatureRecord::PaddingNotZeros: key = VXB_PDF_COVER_PADDING_NOT_ZEROS; break;
    default: break;
  }
  if (key == kVxbMsgIdNone) return PdfSignatureRecord::coverageText(coverage);
  return catalogTextOr(getVxbMsgText(key), PdfSignatureRecord::coverageText(coverage));
}

// A document item of the container layer as the call layer reads it. A
// signature of a PDF file is verified over its byte ranges, with the
// coverage rule in its verdict.
class QvtDataApiItem : public ApiDataItem {
 public:
  explicit QvtDataApiItem(RefPtr<QvtData> data)
      : data_(std::move(data)), pdf_(pdfRevisionOf(*data_)) {}
  int getCertItemCount() const override { return data_->getCertItemCount(); }
  // A certificate whose key does not open the signature is no signer's.
  const X509Certificate* getCertificate(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr && entry->keyFit != 0 ? &entry->certificate : nullptr;
  }
  std::string getTimeText(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    if (entry == nullptr) return std::string();
    // A container's time stamp over other bytes gives no time, as its verification finds.
    std::string time = data_->isPDF() ? entry->signTime : data_->takenSigningTime(*entry);
    // A signed time without zone is given as the UTC time it is judged at;
    // a PDF's unsigned date as it stands.
    return entry->timeKind == 3 ? time : Time::withUtcMark(time);
  }
  bool getSignatureResult(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    if (entry == nullptr) return false;
    return pdf_ != nullptr ? pdf_->verdict.valid() : entry->isValidSignature();
  }
  void setExportDataFilePath(const std::string& path) override { data_->setExportDataFilePath(path); }
  bool verify() override {
    // The issuer folder handed over at start-up is read before any
    // judgement, also when a path needs no parent search.
    X509Manager::getInstance()->loadPendingCerts();
    return data_->verify();
  }
  int32_t lineStatus() const override { return data_->getLineStatus(); }
  QvtData* containerItem() const override { return data_.get(); }
  std::string unsupportedAlgorithm(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr ? entry->unsupportedAlgorithm : std::string();
  }
  bool revokedAfterClaimedTime(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr && entry->verified && entry->path.revocation == 3;
  }
  int32_t signerOutcome(int index) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    if (entry == nullptr || !getSignatureResult(index)) return 1;
    return entry->path.revocation == 1 ? 0 : 2;
  }
  std::string signerVerdict(int index, int number, const std::string& online, int32_t onlineOutcome,
                            const std::string& onlineRevocation) const override {
    QvtCertItem* entry = data_->getCertItem(index);
    return entry != nullptr ? signerVerdictLine(index, number, *entry, online, onlineOutcome, onlineRevocation)
                            : std::string();
  }
  bool isUnsignedAddition() const override {
    return pdf_ != nullptr && !pdf_->isSignature && pdf_->summary.unsignedAdditions;
  }
  // What the item says in place of "no signature" (a CRL file: whether the
  // CRL store took it).
  void setUnsignedReason(std::string reason) { unsignedReason_ = std::move(reason); }
  std::string unsignedReason() const override {
    if (!unsignedReason_.empty()) return unsignedReason_;
    if (isUnsignedAddition())
      return text(VXB_VERDICT_UNSIGNED_ADDITION,
                  "unsigned bytes after the last signed revision (not total document signed)");
    return text(VXB_VERDICT_NO_SIGNATURE, "the file holds no signature");
  }

 private:
  std::string documentText(const QvtCertItem& entry) const {
    if (!entry.unsupportedAlgorithm.empty() && !entry.verified)
      return notSupportedText(entry.unsupportedAlgorithm);
    if (pdf_ != nullptr) {
      const PdfSignatureVerdict& v = pdf_->verdict;
      if (!v.digestOk) {
        if (v.error == "digest") return text(VXB_VERDICT_DIGEST_MISMATCH, "the document digest does not match");
        if (v.error == "RSA") return text(VXB_VERDICT_SIGNATURE_FAILS, "the signature does not verify");
        return v.text();
      }
      if (!v.coversRevision)
        return catalogTextOr(getVxbMsgText(VXB_VERDICT_NOT_COVERED), "the signature does not cover its revision (%ls)",
                             coverageReason(v.coverage));
      return text(VXB_VERDICT_OK, "ok");
    }
    if (entry.verified) return text(VXB_VERDICT_OK, "ok");
    return entry.documentFault.empty() ? text(VXB_VERDICT_SIGNATURE_FAILS, "the signature does not verify")
                                       : entry.documentFault;
  }
  // ": NAME (NOTBEFORE - NOTAFTER)" of each certificate of the path outside
  // its validity, joined by ", ".
  static std::string outsideValidityText(const SignerPathVerdict& path) {
    std::string out;
    for (const std::string& named : path.outsideValidity) out += (out.empty() ? ": " : ", ") + named;
    return out;
  }
  static std::string pathText(const QvtCertItem& entry) {
    const SignerPathVerdict& path = entry.path;
    if (!entry.verified || !path.judged) return text(VXB_VERDICT_NOT_CHECKED, "not checked");
    std::vector<std::string> why;
    // A certificate signed with an unsupported algorithm leaves the path
    // unjudged: neither its end nor its signatures are told as failed.
    const bool unsupported = !entry.unsupportedAlgorithm.empty();
    // The record holds the path's own findings: an incomplete path's missing
    // part is no failed signature or validity, a failure in its known part is.
    if (!path.complete && !unsupported) why.push_back(text(VXB_VERDICT_NO_PATH, "no path to a self-signed certificate"));
    if (!path.signaturesOk && !unsupported)
      why.push_back(text(VXB_VERDICT_PATH_SIGNATURE, "a certificate signature of the path does not verify"));
    // A signing time that is no time judges nothing: no certificate is
    // valid at it.
    if (!path.validityOk && !path.judgedAt.empty() && !Time(path.judgedAt).isValid())
      why.push_back(catalogTextOr(getVxbMsgText(VXB_VERDICT_SIGNING_TIME_UNREADABLE),
                                  "the signing time %ls cannot be read", path.judgedAt));
    else if (!path.validityOk)
      why.push_back(catalogTextOr(getVxbMsgText(VXB_VERDICT_PATH_VALIDITY), "a certificate of the path is not valid at %ls",
                                  path.judgedAt.empty() ? text(VXB_VERDICT_CHECK_TIME, "the check time")
                                                        : Time::isoUtcText(path.judgedAt)) +
                    outsideValidityText(path));
    if (!path.keyUsageOk)
      why.push_back(text(VXB_VERDICT_KEY_USAGE, "the key usage of the signer certificate does not allow signing"));
    // The signer's own revocation stands on the revocation line; a revoked
    // issuer is named here too.
    for (const CertVerifyReason& reason : path.reasons)
      if ((reason.code != kReasonRevoked || reason.position > 0) && reason.code != kReasonLocalTimeDiffers)
        why.push_back(certVerifyReasonText(reason));
    if (path.pathValid && why.empty() && !unsupported) return text(VXB_VERDICT_VALID, "valid");
    std::string out = unsupported ? notSupportedText(entry.unsupportedAlgorithm) : text(VXB_VERDICT_NOT_VALID, "NOT valid");
    for (size_t i = 0; i < why.size(); ++i) out += (i == 0 ? ": " : "; ") + why[i];
    return out;
  }
  static std::string revocationText(const QvtCertItem& entry) {
    const SignerPathVerdict& path = entry.path;
    if (!entry.verified || !path.judged) return text(VXB_VERDICT_NOT_CHECKED, "not checked");
    std::string found = path.revocationText;
    const std::string prefix = revocationStatePrefix();
    if (found.compare(0, prefix.size(), prefix) == 0) found = found.substr(prefix.size());
    switch (path.revocation) {
      case 1: return text(VXB_VERDICT_GOOD, "good") + ", " + found;
      case 2:
      case 3: return found;
      default:
        return text(VXB_VERDICT_UNKNOWN, "unknown") + ", " +
               (found.empty() ? text(VXB_VERDICT_NO_CRL_ANSWER, "no CRL answer") : found);
    }
  }
  static std::string timeSource(const QvtCertItem& entry) {
    if (entry.signTime.empty()) return text(VXB_VERDICT_TIME_NONE, "none");
    if (entry.timeFromTimestamp) return text(VXB_VERDICT_TIME_STAMP, "time stamp");
    if (entry.timeKind == 3) return text(VXB_VERDICT_TIME_UNSIGNED, "unsigned, not used");
    return text(VXB_VERDICT_TIME_CLAIM, "signer's own claim");
  }
  static std::string text(int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); }
  std::string signerVerdictLine(int index, int number, const QvtCertItem& entry, const std::string& online,
                                int32_t onlineOutcome, const std::string& onlineRevocation) const {
    // A certificate whose key does not open the signature is never shown as the signer.
    // One whose algorithm the library does not implement is named as the
    // SignerInfo names it, marked as not verified.
    std::string name =
        !entry.unsupportedAlgorithm.empty() && !entry.verified
            ? catalogTextOr(getVxbMsgText(VXB_VERDICT_SIGNER_NOT_VERIFIED), "%ls (not verified)",
                            entry.certificate.valid ? entry.certificate.getSubjectLabel("2 5 4 3") : std::string("?"))
        : entry.keyFit == 0      ? text(VXB_VERDICT_NO_KEY_FITS, "no certificate's key opens the signature")
        : entry.certificate.valid ? entry.certificate.getSubjectLabel("2 5 4 3")
                                  : std::string("?");
    int32_t outcome = signerOutcome(index);
    // A good online answer does not undo a revocation after a claimed time.
    if (!online.empty() && outcome == 2 && onlineOutcome != 2 && !(onlineOutcome == 0 && entry.path.revocation == 3))
      outcome = onlineOutcome;
    // Where the online answer decided the signer's state and its CRLs did
    // not (no CRL, or none that knows it), the revocation line tells that answer.
    std::string revocation = revocationText(entry);
    if (!onlineRevocation.empty() && entry.verified && entry.path.judged && entry.path.revocation == 0)
      revocation = onlineRevocation;
    // Each field is one line: names, addresses and messages from the file or
    // a peer never start a line of their own.
    return text(VXB_VERDICT_SIGNER, "signer") + " " + std::to_string(number) + ": " + escapeControls(name) + "\n  " +
           text(VXB_VERDICT_SIGNED, "signed") + ": " +
           (entry.signTime.empty() ? std::string("-") : escapeControls(Time::isoUtcText(entry.signTime))) + " (" + timeSource(entry) +
           ")" + "\n  " + text(VXB_VERDICT_DOCUMENT, "document") + ": " + escapeControls(documentText(entry)) +
           "\n  " + text(VXB_VERDICT_PATH, "path") + ": " + escapeControls(pathText(entry)) + "\n  " +
           text(VXB_VERDICT_REVOCATION, "revocation") + ": " + escapeControls(revocation) +
           (online.empty() ? std::string()
                           : "\n  " + text(VXB_VERDICT_ONLINE, "online check") + ": " + escapeControls(online)) +
           "\n  " + text(VXB_VERDICT_VERDICT, "verdict") + ": " +
           (!entry.unsupportedAlgorithm.empty()
                ? text(VXB_VERDICT_UNSUPPORTED, "not verified (algorithm not supported)")
            : outcome == 0 ? text(VXB_VERDICT_VERIFIED, "verified")
            : outcome == 2 ? text(VXB_VERDICT_LOCALLY_ONLY, "verified locally only")
                           : text(VXB_VERDICT_NOT_VALID, "NOT valid"));
  }

  std::string unsignedReason_;
  RefPtr<QvtData> data_;
  PdfRevisionSignItem* pdf_;  // owned by the item
};

// The key of the newest PDF reading error of the thread, for the trace.
const char* pdfErrorKey() {
  const PdfDocumentError* error = PdfDocumentError::find();
  if (error == nullptr) return nullptr;
  auto* coded = dynamic_cast<const PdfCodedError*>(error);
  int code = coded != nullptr ? coded->code : -1;
  switch (error->kind) {
    case PdfDocumentError::File: return "PDFFILE";
    case PdfDocumentError::XRef: return "PDFTABLE";
    case PdfDocumentError::Parse: return "PDFPARSE";
    case PdfDocumentError::Unsupported:
      return code == PdfUnsupportedError::EncryptionDictionary ? "PDFUNSUPPORTEDFEATURE_ENCRYPTED"
             : code == PdfUnsupportedError::FreeSignatureField ? "PDFUNSUPPORTEDFEATURE_FREESIG"
                                                               : "PDFUNSUPPORTEDFEATURE_UNSPEC";
    case PdfDocumentError::Contents:
      return code == PdfContentsError::CantParseContentsString       ? "PDFSIGNATUREPARSECONTENT"
             : code == PdfContentsError::CantInterpretContentsString ? "PDFSIGNATUREINTERPRETCONTENT"
                                                                      : "PDFSIGNATUREUNSPEC";
    default: return "PDFUNSPEC";
  }
}

// The API's reader questions: no interaction; the data of a detached
// signature from the file the caller named, else from the one beside it.
// The signers of a file are listed without its signed data.
class ApiReadObserver final : public QvtReadIOObserver {
 public:
  ApiReadObserver(bool listingOnly, bool& asked) : listingOnly_(listingOnly), asked_(asked) {}
  bool getContentSource(const std::string& signaturePath, ByteVec& data, std::string& sourcePath) override {
    TRACE_SCOPE("ApiReadObserver::getContentSource");
    asked_ = true;
    if (listingOnly_) return true;
    const char* named = std::getenv(kSignedDataVariable);
    std::string candidate = named != nullptr && *named ? std::string(named) : dataFileBeside(signaturePath);
    if (candidate.empty() || !File::fileExist(candidate) || File::isDirectory(candidate)) {
      lookedFor = candidate;
      missingFor = signaturePath;
      TRACE("no signed data for %s (%s)", signaturePath.c_str(), candidate.c_str());
      return false;
    }
    if (!readFile(data, candidate)) return false;
    sourcePath = candidate;
    return true;
  }
  std::string missingFor;
  std::string lookedFor;

 private:
  bool listingOnly_;
  bool& asked_;
};

// A reader's message as a reason line: its line breaks as the verdict's.
std::string readerMessage(const UniString& message) {
  std::string text = utf16ToUtf8(message.wstr());
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// The pages missing from a printout by its page map (a digit per page, 1
// for a missing one), and the page count.
std::string missingPagesReason(const std::string& pageMap, const std::string& total) {
  std::string missing;
  for (size_t i = 0; i < pageMap.size(); ++i)
    if (pageMap[i] == '1') missing += (missing.empty() ? "" : ", ") + std::to_string(i + 1);
  const char* english = "pages of the printed document are missing: %ls of %ls";
  std::string text = catalogTextOr(getVxbMsgText(VXB_VERDICT_PAGES_MISSING), english, missing);
  return catalogTextOr(utf8ToUtf16(text), english, total);
}

// A page image whose form the code reader does not search (a colour page
// without a palette) or cannot read (a compressed BMP); empty for any other.
std::string pageFormReason(const QvtReadIO& reader) {
  if (!reader.pageCompressionNotRead.empty())
    return catalogTextOr(getVxbMsgText(VXB_VERDICT_PAGE_COMPRESSION_NOT_READ),
                         "the page image is a BMP file with %ls-compressed pixels, which the M01 code reader does not "
                         "read: save the page uncompressed",
                         reader.pageCompressionNotRead);
  if (reader.colourPageNotSearched)
    return catalogTextOr(getVxbMsgText(VXB_VERDICT_PAGE_COLOUR_NOT_SEARCHED),
                         "the page image is a colour image without a palette: such a page is not searched for an M01 "
                         "code; scan the printout in grey or black and white");
  return std::string();
}

// Whether the CRL store took the CRL of a .crl file, and why not.
std::string crlIntakeText(const QvtData& item) {
  if (!item.crl) return crlText(CE_CRL_NOT_READ, "the CRL was not read");
  const X509Crl& crl = *item.crl;
  std::u16string name;
  crl.issuer.getCommonNameOrOrganisation(name);
  std::string issuer = escapeControls(utf16ToUtf8(name));
  std::string why = X509CRLManager::getInstance()->whyNotStored(crl);
  if (why.empty()) return catalogTextOr(getCertMsgText(CE_CRL_TAKEN), "CRL of %ls taken", issuer);
  return catalogTextOr(getCertMsgText(CE_CRL_NOT_TAKEN), "CRL of %ls not taken", issuer) + ": " + why;
}

// What is wrong with a file no reader could read: it is empty, or shorter
// than its outer DER element says (cut short in a copy or a download).
std::string damageReason(const std::string& path) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::string();
  if (size == 0) return apiText(API_FILE_EMPTY, "the file %ls is empty", {quotedText(path)});
  unsigned char head[6] = {};
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  size_t got = std::fread(head, 1, sizeof head, stream);
  std::fclose(stream);
  if (got < 2 || (head[0] != 0x30 && head[0] != 0x31)) return std::string();
  uintmax_t length = head[1];
  size_t header = 2;
  if (length & 0x80) {
    size_t n = length & 0x7F;
    if (n < 1 || n > 4 || got < 2 + n) return std::string();
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | head[2 + i];
    header += n;
  }
  if (header + length <= size) return std::string();
  return apiText(API_FILE_CUT_SHORT, "the file %ls ends after %ls of the %ls bytes its structure announces (cut short)",
                 {quotedText(path), std::to_string(size), std::to_string(header + length)});
}

// Signed data whose content is a time stamp (TSTInfo), as a time-stamp
// authority returns its token: found among the file's first bytes.
bool isTimeStampToken(const std::string& path) {
  static const unsigned char kSignedData[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  static const unsigned char kTstInfo[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                           0x01, 0x09, 0x10, 0x01, 0x04};
  unsigned char head[512] = {};
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return false;
  size_t got = std::fread(head, 1, sizeof head, stream);
  std::fclose(stream);
  const unsigned char* begin = head;
  const unsigned char* end = head + got;
  const unsigned char* signedData = std::search(begin, end, std::begin(kSignedData), std::end(kSignedData));
  return got > 0 && head[0] == 0x30 && signedData != end &&
         std::search(signedData, end, std::begin(kTstInfo), std::end(kTstInfo)) != end;
}

bool isPkcs7Type(const std::string& type) {
  return type == "pk7" || type == "p7m" || type == "p7s" || type == "pkcs7" || type == "ads" || type == "p7f";
}

}  // namespace

QvtAPIData::QvtAPIData(const std::string& path, bool dropItems) : path_(path), dropItems_(dropItems) {}

QvtAPIData::~QvtAPIData() { clear(); }

void QvtAPIData::clear() {
  parsed_ = false;
  signers_.clear();
  path_.clear();
  items_.clear();
}

ApiDataItem* QvtAPIData::item(int index) const {
  return index >= 0 && index < itemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

bool QvtAPIData::parse() {
  // The kind the content shows; the name's ending only where it shows none.
  const std::string type = fileKindOf(path_);
  dataAsked_ = false;
  bool read = parseFile(type);
  parsed_ = true;
  parseOk_ = read;
  // Data named for a detached signature beside a file that reads none (a
  // CRL or certificate handed over keeps its intake line last).
  const char* named = std::getenv(kSignedDataVariable);
  const bool handedOver = type == "crl" || type == "cer" || type == "crt" || type == "der" || type == "pem";
  unusedDataNote_.clear();
  if (named != nullptr && *named && !dataAsked_ && !dropItems_ && !handedOver)
    unusedDataNote_ = apiText(API_SIGNED_DATA_UNUSED,
                              "the data that QUORVANT_SIGNED_DATA names (%ls) is not used: the file is no detached "
                              "signature",
                              {quotedText(named)});
  // An empty or cut file is told as such, before what a reader made of it.
  if (!read) {
    std::string damage = damageReason(path_);
    if (!damage.empty()) failureReason_ = damage;
  }
  if (!read && failureReason_.empty() && isPkcs7Type(type) && isTimeStampToken(path_))
    failureReason_ = apiText(API_FILE_TIME_STAMP_TOKEN,
                             "the file %ls is a time-stamp token: its signed data is a time stamp, not a document",
                             {quotedText(path_)});
  // A file taken as PKCS#7 that no reader could take as such says so.
  if (!read && failureReason_.empty() && isPkcs7Type(type))
    failureReason_ = apiText(API_FILE_NOT_PKCS7, "the file %ls holds no PKCS#7 signed data that can be read",
                             {quotedText(path_)});
  return read;
}

bool QvtAPIData::parseFile(const std::string& type) {
  TRACE_SCOPE("QvtAPIData::parse");
  // The certificates the file brings serve its own reading only.
  SignedFileScope scope;
  signers_.clear();
  items_.clear();
  failureReason_.clear();
  formNotSupported_ = false;
  TRACE("parse %s ...", path_.c_str());
  // The signer records of every item; the items dropped when asked.
  auto collectSigners = [&]() {
    TRACE("open ok / parse databags...");
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->setExportDataFilePath(path_);
    collectSignerRecords();
    if (dropItems_) items_.clear();
    return true;
  };
  if (type == "qvt") {
    // Without any password or token: an encrypted container fails.
    TRACE("openVXB...");
    ByteVec bytes;
    bool needCert = false;
    bool needPwd = false;
    int32_t result = -1;
    QvtDataList list;
    // The container is the file's first element: another file is not read whole.
    bool read = readLeadingElement(bytes, path_) &&
                VXB::openVxb(std::move(bytes), SecureString(), ByteVec(), needPwd, needCert, result, 0, path_, list);
    bool opened = read && result == kVxbOpened && !needPwd && !needCert && list.count() > 0;
    if (!opened) {
      TRACE("NeedCert %d NeedPwd %d Err %d", needCert ? 1 : 0, needPwd ? 1 : 0, result);
      failureReason_ = read && (needPwd || needCert) ? apiText(API_CONTAINER_ENCRYPTED,
                                                     "the container %ls is encrypted (with a password or for a "
                                                     "recipient): it is not opened here",
                                                     {quotedText(path_)})
                                           : apiText(API_NOT_A_CONTAINER, "the file %ls is not a container that can be read",
                                                     {quotedText(path_)});
      return false;
    }
    TRACE("openVXB... ok");
    for (int32_t i = 0; i < list.count(); ++i) {
      RefPtr<QvtData> data;
      if (list.getData(i, data) && data) items_.push_back(std::make_unique<QvtDataApiItem>(data));
    }
    return collectSigners();
  }
  // Every other type goes through the general file reader, without any
  // interaction; PKCS#7 files that it cannot read fail.
  bool pkcs7 = isPkcs7Type(type);
  if (pkcs7) TRACE("parse PK7...");
  ApiReadObserver silent(dropItems_, dataAsked_);
  QvtReadIO reader(nullptr, &silent);
  reader.setFileName(path_);
  reader.plainItemsKeepBytes = plainItemsKeepBytes_ && !dropItems_;
  reader.crlItemsShareBytes = crlItemsShareBytes_;
  std::string dir;
  int32_t pages = 0;
  if (getExecDir("", dir) && QvtPob::getMaxPagesWithoutCode(File::appendSeperator(dir), getProductName(), pages))
    reader.maxPagesWithoutCode = pages;
  bool read = reader.read();
  // Certificates only: no data were missing, there is no signature.
  if (!read && reader.noSignature)
    failureReason_ = apiText(API_NO_SIGNATURE_CERTS_ONLY,
                             "the file %ls holds no signature: its PKCS#7 signed data carry certificates only",
                             {quotedText(path_)});
  if (failureReason_.empty() && !read && !silent.missingFor.empty()) {
    std::u16string text = silent.lookedFor.empty()
                              ? wformat(getPk7MsgText(PK7_GET_CONTENT_SOURCE_HINT).c_str(),
                                        utf8ToUtf16(silent.missingFor).c_str())
                              : wformat(getPk7MsgText(PK7_CONTENT_SOURCE_NOT_FOUND).c_str(),
                                        utf8ToUtf16(silent.missingFor).c_str(), utf8ToUtf16(silent.lookedFor).c_str());
    failureReason_ = utf16ToUtf8(text);
  }
  if (failureReason_.empty() && !read && reader.signerCertificateMissing)
    failureReason_ = apiText(API_SIGNER_CERT_UNKNOWN,
                             "the certificate of a signer of %ls is neither in the file nor among the known "
                             "certificates",
                             {quotedText(path_)});
  // A reader that failed says what was wrong with the file (a PDF it could
  // not read); a form the reader does not handle says what it is.
  if (failureReason_.empty() && !read && !reader.messageText.empty()) {
    failureReason_ = readerMessage(reader.messageText);
    // An encrypted PDF, a free signature field: read, in a form not taken.
    const PdfDocumentError* error = type == "pdf" ? PdfDocumentError::find() : nullptr;
    formNotSupported_ = error != nullptr && error->kind == PdfDocumentError::Unsupported;
  }
  // A printout some of whose pages are missing says which.
  if (failureReason_.empty() && !read && reader.incomplete && !reader.complPageMap.empty())
    failureReason_ = missingPagesReason(reader.complPageMap, reader.complPagesTotal);
  // A page image or print file whose M01 code was found but not taken (too
  // damaged, a page header that names no page of a printout) holds a
  // signature that cannot be read.
  if (failureReason_.empty() && !read && reader.sawSignedStructure() && isPrintoutKind(type))
    failureReason_ = catalogTextOr(getVxbMsgText(VXB_VERDICT_CODE_UNREADABLE),
                                   "the M01 code of the printed page cannot be read (damaged, incomplete or not a "
                                   "page of a printed document)");
  // A page image of a form whose code is not searched or not read says so.
  if (failureReason_.empty() && !read && isPrintoutKind(type)) failureReason_ = pageFormReason(reader);
  // A PDF the reader gave up on without naming the fault is still not read.
  if (failureReason_.empty() && !read && type == "pdf")
    failureReason_ = readerMessage(UniString(getVxbMsgText(PDFERROR_UNSPEC)));
  // A form named as not read (encrypted, PEM-armoured) or a signature
  // without its signed data cannot be opened whatever its ending, as a
  // PKCS#7 file; a damaged file of another kind (a printout with pages
  // missing) is read as not valid.
  bool unreadForm = !silent.missingFor.empty();
  if (failureReason_.empty() && (!read || reader.items.count() == 0)) {
    failureReason_ = unsupportedInputOf(path_);
    formNotSupported_ = !failureReason_.empty();
    unreadForm = unreadForm || formNotSupported_;
  }
  // A PDF that cannot be read is no verdict either: it was not opened.
  if (!read && (pkcs7 || unreadForm || type == "pdf")) {
    TRACE("! parse");
    return false;
  }
  if (!read) {
    TRACE("read of %s failed", path_.c_str());
    if (const char* key = pdfErrorKey()) TRACE("%s", key);
  }
  bool anyPk7 = false;
  for (int32_t i = 0; i < reader.items.count(); ++i) {
    RefPtr<QvtData> data;
    if (!reader.items.getData(i, data) || !data) continue;
    anyPk7 = anyPk7 || data->isPk7;
    auto item = std::make_unique<QvtDataApiItem>(data);
    // A CRL is taken into the store, not verified as a document: said so
    // before the line that tells whether the store took it. A file of that
    // name that holds no CRL is told as any file without a signature.
    if (type == "crl" && data->crl)
      item->setUnsignedReason(apiText(API_CRL_FILE_NOT_SIGNED, "the file is a CRL, not a signed document") + "\n" +
                              crlIntakeText(*data));
    // A page image whose code's spots are too fine to be read at its
    // resolution.
    if (reader.tooFinePitch > 0 && isPrintoutKind(type)) {
      // The pitch's whole pixels and hundredths: each language has its own
      // decimal sign.
      const long hundredths = std::lround(static_cast<double>(reader.tooFinePitch) * 100);
      char fraction[4];
      std::snprintf(fraction, sizeof fraction, "%02ld", hundredths % 100);
      item->setUnsignedReason(catalogTextFilled(getVxbMsgText(VXB_VERDICT_CODE_TOO_FINE),
                                            "the page holds an M01 code too fine for the resolution of the image (its "
                                            "spots are %ls.%ls pixels apart, at least 1.5 are needed): scan it at a "
                                            "higher resolution",
                                            {std::to_string(hundredths / 100), std::string(fraction)}));
    } else if (isPrintoutKind(type) && !pageFormReason(reader).empty()) {
      item->setUnsignedReason(pageFormReason(reader));
    } else if (std::string form = unreadImageFormOf(path_); !form.empty() && !data->isPk7) {
      // A scan saved in an image form no page reader reads: not searched.
      item->setUnsignedReason(catalogTextOr(getVxbMsgText(VXB_VERDICT_IMAGE_FORM_NOT_READ),
                                            "the file is a %ls image, a form the M01 code reader does not read: save "
                                            "a scanned page as TIFF, PNM or BMP",
                                            form));
    }
    items_.push_back(std::move(item));
  }
  // A PKCS#7 file that came out as a plain file was no PKCS#7 at all.
  if (pkcs7 && !anyPk7) {
    TRACE("! parse");
    items_.clear();
    if (failureReason_.empty()) {
      failureReason_ = unsupportedInputOf(path_);
      formNotSupported_ = !failureReason_.empty();
    }
    return false;
  }
  if (pkcs7) TRACE("parse PK7...ok");
  return collectSigners();
}

const X509Certificate& SignerRecord::certificate() const {
  static const X509Certificate none;
  if (borrowed != nullptr) return *borrowed;
  return own ? *own : none;
}

void QvtAPIData::collectSignerRecords() {
  TRACE_SCOPE("QvtAPIData::collectSignerRecords");
  signers_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    ApiDataItem& data = *items_[i];
    for (int k = 0, count = data.getCertItemCount(); k < count; ++k) {
      SignerRecord record;
      if (const X509Certificate* certificate = data.getCertificate(k)) {
        if (dropItems_) record.own = std::make_shared<X509Certificate>(*certificate);
        else record.borrowed = certificate;
        record.name = certificate->getSubjectLabel("2 5 4 3");
      }
      record.time = data.getTimeText(k);
      signers_.push_back(std::move(record));
    }
  }
}

// A file read once is not read again for a getter: one without signers
// (a page image without a code) would be read, its codes decoded, anew.
bool QvtAPIData::ensureParsed() {
  if (!signers_.empty()) return true;
  return parsed_ ? parseOk_ : parse();
}

int QvtAPIData::getSignerCount() {
  TRACE_SCOPE("QvtAPIData::getSignerCount");
  int n = ensureParsed() ? static_cast<int>(signers_.size()) : 0;
  TRACE("return %d", n);
  return n;
}

const SignerRecord* QvtAPIData::signer(int index) {
  if (!ensureParsed()) return nullptr;
  // Kept items answer with what their verification chose: the signer is
  // the certificate whose key verified the signature.
  if (!items_.empty()) collectSignerRecords();
  if (index < 0 || static_cast<size_t>(index) >= signers_.size()) return nullptr;
  return &signers_[static_cast<size_t>(index)];
}

bool QvtAPIData::getSignerName(int index, std::string& name) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  name = record->name;
  return true;
}

bool QvtAPIData::getSignerTime(int index, std::string& time) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  time = record->time;
  return true;
}

bool QvtAPIData::getSignerCert(int index, X509Certificate& certificate) {
  const SignerRecord* record = signer(index);
  if (record == nullptr) return false;
  certificate = record->certificate();
  return true;
}
