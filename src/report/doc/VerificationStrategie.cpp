/*
 * Turns the certificates of signed items into files and online check results for a verification
 * protocol. createProtocoll lets the subclass do its run first and then writes the responder
 * certificates which that run left in the result. createOnlineDocumentaionTree checks each signer
 * and the certificates above it, and appends one element per signer to several lists of the
 * result, so that one index fits them all. Certificates are gathered in a ProtocolCertificates,
 * which drops duplicates, before writeCertificates puts them on disk. checkRecord is reused for
 * every online check and writtenFiles keeps growing, so the object carries state from one call to
 * the next.
 */
#include "report/doc/VerificationStrategie.h"

#include "asn1/Time.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"
#include "report/doc/OnlineAnswerText.h"

ProtocolItem::~ProtocolItem() = default;

int ProtocolItem::getSignerCertPathDepth(int index) const { return getSignerCertificate(index).getCertPathDepth(); }

ProtocolItemList::~ProtocolItemList() = default;

namespace {

// Room for a name and its extension below the file-system limit of 255 bytes.
constexpr size_t kMaxProtocolFileName = 200;

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Seconds by which first lies before second; 0 when either is no time.
constexpr double kClockSkewSeconds = 300;
double secondsBefore(const std::string& first, const std::string& second) {
  Time a(first), b(second);
  // The result is negative when first is the later time. A pair that cannot be compared gives 0
  // and so never exceeds the clock skew.
  return a.isValid() && b.isValid() ? b.secDifference(a) : 0;
}

std::string label(const X509Certificate& cert) { return cert.getSubjectLabel("2 5 4 3"); }

}  // namespace

UniString protocolFileName(const UniString& text, const std::string& extension) {
  UniString valid;
  File::toValidFileName(text, valid);
  std::string name = valid.toString();
  // The extension and its dot are taken off the room first, so cutting a long name never cuts the
  // extension: "cer" leaves 200 - 4 = 196 bytes for the text.
  size_t room = kMaxProtocolFileName - (extension.empty() ? 0 : extension.size() + 1);
  if (name.size() > room) name.resize(room);
  // Tested before the extension is added, so an empty text with "cer" becomes "_.cer" and not a
  // bare ".cer".
  if (name.empty() || name == "." || name == "..") name = "_";
  if (!extension.empty()) name += "." + extension;
  return UniString(name);
}

UniString certificateFileName(const X509Certificate& cert, const std::string& extension) {
  return protocolFileName(UniString(utf8ToUtf16(label(cert) + "_" + cert.serialNumber)), extension);
}

VerificationStrategie::VerificationStrategie(bool certDocumentationIn, bool certPathsIn, bool writeSourceIn,
                                             bool writeSourceAlwaysIn)
    : certDocumentation(certDocumentationIn),
      certPaths(certPathsIn),
      writeSource(writeSourceIn),
      writeSourceAlways(writeSourceAlwaysIn) {}

VerificationStrategie::~VerificationStrategie() = default;

bool VerificationStrategie::createDataVerificationProtocoll(UniString&, UniString&, ProtocollResult*, int, bool, bool,
                                                            bool) {
  // The base has no run of its own. False makes createProtocoll stop before it writes a
  // certificate.
  return false;
}

bool VerificationStrategie::createProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result,
                                            int modeMask, bool responderPaths, bool unread, bool itemSubdirectory) {
  TRACE_SCOPE("VerificationStrategie::createProtocoll");
  // Must come first: the loops below read the responder lists of the result, which this run fills.
  if (!createDataVerificationProtocoll(directory, xmlPath, result, modeMask, responderPaths, unread, itemSubdirectory))
    return false;
  // One list serves both loops, so a responder that answered for several certificates is written
  // once.
  ProtocolCertificates list;
  int count = static_cast<int>(result->responderCerts.size());
  for (int i = 0; i < count; ++i) {
    TRACE("OCSP Certificate %d/%d", i + 1, count);
    getCertificates(result->responderCerts[static_cast<size_t>(i)], &list, responderPaths);
  }
  count = static_cast<int>(result->pathResponderCerts.size());
  for (int i = 0; i < count; ++i) {
    TRACE("OCSP PathVerifyCertificate %d/%d", i + 1, count);
    for (const X509Certificate& cert : result->pathResponderCerts[static_cast<size_t>(i)])
      getCertificates(cert, &list, responderPaths);
  }
  return writeCertificates(list.list(), protocolDirectory, &writtenFiles);
}

namespace {

std::string derKey(const X509Certificate& cert) {
  ByteVec der;
  // A certificate that is not valid gives an empty key, which contains and add treat as "cannot be
  // compared".
  if (cert.valid) cert.certificateTree.node().getData(der);
  return std::string(der.begin(), der.end());
}

}  // namespace

bool ProtocolCertificates::contains(const X509Certificate& cert) const {
  std::string key = derKey(cert);
  return !key.empty() && ders_.count(key) != 0;
}

bool ProtocolCertificates::add(const X509Certificate& cert) {
  std::string key = derKey(cert);
  // The insertion is also the duplicate test. An empty key skips it, so certificates without DER
  // bytes are all appended.
  if (!key.empty() && !ders_.insert(std::move(key)).second) return false;
  certs_.push_back(cert);
  return true;
}

void VerificationStrategie::getCertificates(const X509Certificate& cert, ProtocolCertificates* list, bool withPath) {
  TRACE_SCOPE("VerificationStrategie::getCertificates");
  // An empty certificate stands for a check without responder: no file.
  if (!cert.valid) return;
  // A certificate listed before still has its path followed below, because it may have been added
  // without its parents.
  if (list->add(cert)) TRACE("Push %s", label(cert).c_str());
  if (!withPath) return;
  // Held to the end of the function, as both the path search and the reading of the parent entries
  // use the shared store.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry(new CertEntry(cert));
  CertEntryPath path;
  X509Manager::getInstance()->findParentPath(entry, path);
  for (const RefPtr<CertEntry>& parent : path) {
    // Paths of different certificates often share their upper part; parents already listed, and
    // null entries, are passed over.
    if (!parent || list->contains(parent->cert())) continue;
    list->add(parent->cert());
    TRACE("Push %s", label(parent->cert()).c_str());
  }
}

bool VerificationStrategie::writeCertificates(const std::vector<X509Certificate>& list, UniString directory,
                                              std::vector<UniString>* paths) {
  TRACE_SCOPE("VerificationStrategie::writeCertificates");
  // directory is a copy, so the caller's string does not gain the separator.
  File::appendSeperator(directory);
  bool written = true;
  for (const X509Certificate& cert : list) {
    UniString path = directory + certificateFileName(cert, "cer");
    ByteVec der;
    cert.certificateTree.node().getData(der);
    TRACE("Write %s", path.toString().c_str());
    // Certificates are public: written as any documentation file, by the umask.
    if (der.empty() || !writeFileReplacing(der, path.toString())) {
      TRACE("Write %s failed", path.toString().c_str());
      written = false;
    }
    paths->push_back(path);
  }
  return written;
}

bool VerificationStrategie::createCertDocumentaionTree(ProtocolItem* item, ProtocollResult*) {
  TRACE_SCOPE("VerificationStrategie::createCertDocumentaionTree");
  ProtocolCertificates list;
  // The list spans all signers, so an issuer shared by two of them gives one file. certPaths
  // decides whether parents are included at all.
  for (int i = 0; i < item->getCertItemCount(); ++i) getCertificates(item->getSignerCertificate(i), &list, certPaths);
  return writeCertificates(list.list(), protocolDirectory, &writtenFiles);
}

// Runs one online check for each signer and each certificate above it. The return value only tells
// whether the expected response files are there; the outcome of the checks is in result and in
// revokedBeforeSigning. A failed check therefore does not make this return false.
bool VerificationStrategie::createOnlineDocumentaionTree(ProtocolItem* item, ProtocollResult* result,
                                                         std::vector<UniString>* certTexts,
                                                         bool* revokedBeforeSigning) {
  TRACE_SCOPE("VerificationStrategie::createOnlineDocumentaionTree");
  int n = item->getCertItemCount();
  // checkRecord is a member, so entries, times and texts of an earlier run would otherwise show up
  // in this one.
  checkRecord.entry.reset();
  checkRecord.responseTime = UniString();
  checkRecord.revocationTime = UniString();
  for (UniString& text : checkRecord.resultTexts) text = UniString();
  for (UniString& text : checkRecord.furtherTexts) text = UniString();
  checkRecord.flags.reset();
  checkRecord.responderEntry.reset();
  TRACE("Zusätzliche Verifikation mittels %lx",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(onlineVerifier)));
  // Starts true when there is a signer and is from here on only kept or set to false, so a single
  // failed check decides for the whole item. An item without signers is not verified online.
  result->onlineVerified = n > 0;
  certTexts->resize(static_cast<size_t>(n < 0 ? 0 : n));
  TRACE("Anzahl zu verifizierende Zertifikate %d", n);
  bool filesWritten = true;
  // Any check of the run with a revocation at or before the signing time
  // counts, not only the last one.
  bool anyRevokedBefore = false;
  // An alias into checkRecord: the verifier's findings and the judgements made below end up in the
  // same flags.
  CertCheckFlags& flags = checkRecord.flags;
  for (int i = 0; i < n; ++i) {
    std::vector<X509Certificate> pathResponders;
    std::vector<CertCheckFlags> pathFlags;
    const X509Certificate& signer = item->getSignerCertificate(i);
    // Answers are judged against the time the verification checked at.
    std::string signingTime = item->getSignerCheckTime(i);
    const bool timeClaimed = item->signerTimeClaimed(i);
    checkRecord.checkTime = signingTime;
    checkRecord.timeClaimed = timeClaimed;
    checkRecord.carriesToken = timeClaimed && item->signerCarriesTimestamp(i);
    X509Manager* store = X509Manager::getInstance();
    // A unique_lock because it is released early, before the online checks. On the continue paths
    // its destructor releases it.
    std::unique_lock<std::recursive_mutex> lock(certStoreMutex());
    int position = 0, listId = 0;
    bool haveEntry = signer.valid && store->getOrCreateEntryAt(checkRecord.entry, signer, position, listId, true, true) &&
                     checkRecord.entry;
    CertVerifyStatus* status = haveEntry ? checkRecord.entry->getVerifyStatusPtr() : nullptr;
    // The number of certificates above the signer, which bounds the loop over j below.
    int p = haveEntry ? checkRecord.entry->getCertPathLength() : 0;
    // A signer that cannot be checked online is not valid online; its
    // lists stay in step with the others.
    auto notChecked = [&](std::vector<OnlineAnswer> answers) {
      result->onlineVerified = false;
      flags.onlineValid = false;
      result->pathResponderCerts.push_back(pathResponders);
      result->pathCheckFlags.push_back(pathFlags);
      result->certCheckFlags.push_back(flags);
      result->responderCerts.push_back(X509Certificate());
      result->onlineAnswers.push_back(std::move(answers));
    };
    // A signer without a parent is treated like one without an entry: there is no path to check,
    // and the item cannot count as verified online.
    if (!haveEntry || p <= 0 || status == nullptr) {
      if (!haveEntry)
        TRACE("manager->getEntry () : failed unexpected");
      else
        TRACE("Cert %s has no parent (vs %lx)", label(signer).c_str(),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(status)));
      notChecked({});
      continue;
    }
    std::vector<OnlineAnswer> answers;
    CertEntryPath path;
    checkRecord.entry->getCertPath(path);
    if (!store->endsInTrustAnchor(path)) {
      // No peer named by an untrusted path is contacted; the signer's
      // answer says why none was asked.
      TRACE("Cert %s: the path reaches no trust anchor, not checked online", label(signer).c_str());
      OnlineAnswer none;
      none.subject = label(signer);
      none.failureText = UniString(catalogTextOr(getVxbMsgText(VXB_VERDICT_ONLINE_UNTRUSTED_PATH),
                                                 "none, the certificate path reaches no trusted root"));
      notChecked({std::move(none)});
      continue;
    }
    // The verifier runs without this lock, so other users of the store need not wait for a
    // responder. The loop takes it again for its short store accesses.
    lock.unlock();
    // j = 0 is the signer and j > 0 is path[j - 1]. With p = 2 there are three checks: the signer,
    // path[0] and the trust anchor path[1].
    for (int j = 0; j <= p; ++j) {
      X509Certificate examined = j == 0 ? signer : (path[static_cast<size_t>(j - 1)] ? path[static_cast<size_t>(j - 1)]->cert()
                                                                                     : X509Certificate());
      {
        std::lock_guard<std::recursive_mutex> storeLock(certStoreMutex());
        // Points the record at the certificate examined now; before this it still holds the entry
        // of the previous check.
        store->lookupEntry(checkRecord.entry, examined, true, true);
        if (checkRecord.entry) checkRecord.entry->getVerifyStatus().timeToCheckAgainst = signingTime;
      }
      checkRecord.responseFile = protocolDirectory + certificateFileName(examined, "ocsp");
      TRACE("CertToProof: %s", label(examined).c_str());
      TRACE("verify...");
      bool ok = checkRecord.entry && onlineVerifier->verifyCert(checkRecord);
      // An answer that does not count (its signature or its signer not
      // verified, or a responder's refusal such as tryLater, which carries
      // no certificate status) says nothing about the certificate: it is no
      // answer.
      if (!ok && flags.responseReceived) flags.responseReceived = false;
      X509Certificate responder = checkRecord.responderEntry ? checkRecord.responderEntry->cert() : X509Certificate();
      // The signer's responder and those of its parents go to separate lists. An empty certificate
      // is stored when there was no responder, which keeps the positions aligned.
      if (j == 0)
        result->responderCerts.push_back(responder);
      else
        pathResponders.push_back(responder);
      writtenFiles.push_back(checkRecord.responseFile);
      // Only an answer that counts must have left a file. A check that failed is no write error.
      if (flags.responseReceived && ok && !File::fileExist(checkRecord.responseFile.toString())) {
        TRACE("Write %s failed", checkRecord.responseFile.toString().c_str());
        filesWritten = false;
      }
      *revokedBeforeSigning = flags.responseReceived;
      (*certTexts)[static_cast<size_t>(i)] = checkRecord.onlineText();
      TRACE("cert veri %s", yesNo(ok));
      TRACE("cert good %s", yesNo(flags.certGood));
      TRACE("additional verification accessable %s", yesNo(flags.responseReceived));
      TRACE("cert online veri %s", yesNo(result->onlineVerified));
      // The flags object is shared by all checks, so a value from the previous certificate must be
      // cleared.
      flags.answerBeforeSigning = false;
      std::string revocation = checkRecord.revocationTime.toString();
      if (revocation.empty()) {
        TRACE("No revocation time from ocsp");
        // A good status is demanded only when there is no revocation time. With one, the
        // comparison with the signing time further down decides.
        ok = ok && flags.certGood;
        // Set without tolerance, while only an answer beyond the skew is rejected. For a signature
        // at 12:00, an answer from 11:58 lies 120 seconds before it: the flag is set but ok stays.
        // One from 11:50 lies 600 seconds before it, above 300, and ok becomes false.
        flags.answerBeforeSigning =
            flags.responseReceived && timeBefore(checkRecord.responseTime.toString(), signingTime);
        // "good" produced before the signing time (beyond the clock skew)
        // or before the certificate was valid says nothing about the signature.
        bool beforeSigning = flags.answerBeforeSigning &&
                             secondsBefore(checkRecord.responseTime.toString(), signingTime) > kClockSkewSeconds;
        bool beforeValidity =
            flags.responseReceived && timeBefore(checkRecord.responseTime.toString(), examined.validity.notBefore);
        // Entered only while ok still holds, so the failure text of an earlier failure is not
        // overwritten.
        if (ok && (beforeSigning || beforeValidity)) {
          ok = false;
          checkRecord.failureText = UniString(utf8ToUtf16(
              beforeSigning
                  ? catalogTextOr(getVxbMsgText(VXB_VERDICT_ONLINE_BEFORE_SIGNING),
                                  "the answer was produced before the signing time")
                  : catalogTextOr(getVxbMsgText(VXB_VERDICT_ONLINE_BEFORE_VALIDITY),
                                  "the answer was produced before the certificate was valid")));
        }
      }
      // The path's last certificate is its trust anchor (checked above),
      // trusted as installed: when it names no responder there is nothing to
      // ask, and its check is not missing.
      bool anchorWithoutResponder = j == p && !flags.flag4;
      // For an anchor without responder ok is normally false, yet w is true, so that
      // onlineVerified is not lost over a question nobody could answer.
      bool w = (ok && flags.responseReceived) || anchorWithoutResponder;
      result->onlineVerified = result->onlineVerified && w;
      flags.onlineValid = w;
      flags.revokedAfterSigning = false;
      flags.hasRevocationTime = false;
      if (!revocation.empty()) {
        flags.hasRevocationTime = true;
        // The signing time must lie strictly before the revocation. A revocation at 10:00 for a
        // signature at 10:00 falls into the else branch and counts as revoked before signing.
        if (timeBefore(signingTime, revocation)) {
          TRACE("Sperrzeitpunkt NACH Signaturzeitpunkt (%s < %s)", signingTime.c_str(), revocation.c_str());
          *revokedBeforeSigning = false;
          // Valid online only on an answer that was verified.
          flags.onlineValid = w;
          flags.revokedAfterSigning = true;
          // After a time the signer merely claims: nothing proves it signed
          // before the revocation, so the answer is no good one.
          if (timeClaimed) {
            TRACE("signing time only claimed");
            result->onlineVerified = false;
            flags.onlineValid = false;
          }
        } else {
          TRACE("Sperrzeitpunkt VOR Signaturzeitpunkt (%s > %s)", signingTime.c_str(), revocation.c_str());
          result->onlineVerified = false;
          flags.onlineValid = false;
          // Here *revokedBeforeSigning still holds whether an answer counted. A revocation time
          // without such an answer costs onlineVerified but is not reported as a revocation.
          if (*revokedBeforeSigning) anyRevokedBefore = true;
        }
      } else {
        *revokedBeforeSigning = false;
      }
      TRACE("Additional Verificationstatus for cert %s = %d/%d Time %s", label(examined).c_str(),
            result->onlineVerified ? 1 : 0, *revokedBeforeSigning ? 1 : 0, revocation.c_str());
      if (checkRecord.responderEntry) {
        // No status record: the responder was never verified.
        const CertVerifyStatus* responder = checkRecord.responderEntry->getVerifyStatusPtr();
        // All of full path, signature status and validity status must hold for the responder to
        // pass.
        flags.responderUnverified = responder == nullptr || !(responder->hasFullCertPath &&
                                                              responder->signatureStatusHD && responder->validityStatusHD);
      } else if (!flags.responseReceived) {
        // Without an answer there is no responder whose certificate could fail.
        flags.responderUnverified = false;
      }
      // ok is stored as it is, not w; the exemption of the anchor is passed on as a value of its
      // own. The reason is -1 when there is no revocation time.
      answers.push_back({label(examined), flags, ok, revocation, checkRecord.failureText, anchorWithoutResponder,
                         timeClaimed, examined.valid ? examined.getOCSPAddress() : std::string(),
                         revocation.empty() ? -1 : checkRecord.revocationReason, checkRecord.carriesToken});
      // p is at least 1 here, so the signer (j = 0) is never also the last. With p = 2,
      // certCheckFlags receives the flags of j = 0, and pathFlags those of j = 1 and j = 2 before
      // it is appended whole.
      if (j == p) {
        pathFlags.push_back(flags);
        result->pathResponderCerts.push_back(pathResponders);
        result->pathCheckFlags.push_back(pathFlags);
      } else if (j > 0) {
        pathFlags.push_back(flags);
      } else {
        result->certCheckFlags.push_back(flags);
      }
    }
    result->onlineAnswers.push_back(std::move(answers));
  }
  *revokedBeforeSigning = anyRevokedBefore;
  return filesWritten;
}
