/*
 * Reads a PKCS#7 file into a document item and judges each of its signers. readPk7File parses the
 * bytes and lets the parser fetch the content of a detached signature from the neighbouring file.
 * verify then checks the signature first and the certificate path second, and stores one result
 * and one reason per signer. The getters by index read those stored values, so results and reasons
 * are meaningful only after verify has run.
 */
#include "api/Pk7ApiItem.h"

#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "cms/PK7Creator.h"
#include "cms/PK7Parser.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

// Status flag of a failed signature in the item's report line.
constexpr int32_t kLineSignatureFailed = 1;
// Both values are bits that verify combines over all signers. One signer sets at most one of them,
// so 3 means that at least two signers failed, in different ways.
constexpr int32_t kLinePathInvalid = 2;

// Finds the signed data by name: for "report.txt.p7s" it reads "report.txt" from the same folder.
class DetachedDataSource : public SrcGetter {
 public:
  explicit DetachedDataSource(std::string signaturePath) : signaturePath_(std::move(signaturePath)) {}
  bool getContentSource(ByteVec& data, UniString& sourceFile) override {
    TRACE_SCOPE("DetachedDataSource::getContentSource");
    std::string dataPath = File::removeFileExtension(signaturePath_, true, 1);
    // An unchanged name means there was no extension to remove; without this test the signature
    // file would be loaded as its own data.
    if (dataPath == signaturePath_ || !File::fileExist(dataPath)) return false;
    if (loadFile(dataPath, false, data) != 0) return false;
    sourceFile = UniString(dataPath);
    return true;
  }

 private:
  std::string signaturePath_;
};

}  // namespace

bool readPk7File(const std::string& path, Pk7ApiItem& item) {
  TRACE_SCOPE("readPk7File");
  ByteVec bytes;
  if (loadFile(path, false, bytes) != 0) return false;
  ASN1Object root;
  if (!root.parse(bytes)) {
    TRACE("! parse");
    return false;
  }
  PK7Parser parser;
  // Handed to the parser by address, so it has to live until parseByIfc returns.
  DetachedDataSource source(path);
  if (!parser.parseByIfc(&root, &item, fileName(path), nullptr, &source, nullptr)) {
    TRACE("! parse");
    return false;
  }
  return true;
}

const X509Certificate* Pk7ApiItem::getCertificate(int index) const {
  PK7SignerEntry* entry = getCertItem(index);
  return entry != nullptr ? &entry->certificate : nullptr;
}

std::string Pk7ApiItem::getTimeText(int index) const {
  PK7SignerEntry* entry = getCertItem(index);
  return entry != nullptr ? entry->signTime : std::string();
}

// False also for an index out of range and for any index before verify has run.
bool Pk7ApiItem::getSignatureResult(int index) const {
  return index >= 0 && static_cast<size_t>(index) < results_.size() && results_[static_cast<size_t>(index)];
}

std::string Pk7ApiItem::verifyReasons(int index) const {
  return index >= 0 && static_cast<size_t>(index) < reasons_.size() ? reasons_[static_cast<size_t>(index)]
                                                                    : std::string();
}

// Starts afresh on each call. An item without signers gives false, not an empty success.
bool Pk7ApiItem::verify() {
  TRACE_SCOPE("Pk7ApiItem::verify");
  int n = getCertItemCount();
  results_.assign(static_cast<size_t>(n), false);
  reasons_.assign(static_cast<size_t>(n), std::string());
  lineStatus_ = 0;
  bool all = n > 0;
  // The issuer folder handed over at start-up is read before any judgement,
  // also when a path needs no parent search.
  X509Manager::getInstance()->loadPendingCerts();
  for (int i = 0; i < n; ++i) {
    PK7SignerEntry& entry = *getCertItem(i);
    std::string& reason = reasons_[static_cast<size_t>(i)];
    // A signer with no certificate tree fails here without a signature check and gets the same
    // reason as a bad signature.
    bool ok = !entry.certificate.certificateTree.empty();
    if (ok) {
      PK7Creator creator;
      ok = creator.verifySigner(*this, entry, false);
    }
    if (!ok) {
      reason = "signature does not verify";
      lineStatus_ |= kLineSignatureFailed;
    } else {
      TimeItem time;
      // The path is judged at the signing time the entry states; without one the proof gets a
      // default TimeItem.
      if (!entry.signTime.empty()) time.setFile(entry.signTime);
      CertStatusProof proof(time);
      CertVerifyStatus status;
      proof.certStatusProofCert(entry.certificate, status);
      if (!status.isPathValid()) {
        ok = false;
        lineStatus_ |= kLinePathInvalid;
        // Only the first matching cause is named, with a broken signature before validity and
        // validity before trust. The single findings follow, joined by "; ".
        if (!status.signatureStatusHD) reason = "a certificate signature of the path does not verify";
        else if (!status.validityStatusHD) reason = "a certificate of the path is not valid at the time";
        else if (!status.trusted) reason = "the path does not end in a trusted issuer";
        for (const CertVerifyReason& finding : status.reasons) {
          if (!reason.empty()) reason += "; ";
          reason += certVerifyReasonText(finding);
        }
        if (reason.empty()) reason = "the certificate path is not valid";
      }
    }
    TRACE("signature %d: %s", i, ok ? "ok" : reason.c_str());
    results_[static_cast<size_t>(i)] = ok;
    // The loop goes on after a failure, so that every signer gets its own result and reason.
    all = all && ok;
  }
  return all;
}
