/*
 * Queries a TCVelmoraIfc client for the status of a certificate or for the certificate itself, and
 * reports through the GUI that logic supplies. proofCertStatus and downloadCert store issuer and
 * serial number, let runWork carry out the work behind the progress display by way of callBack,
 * and finish in an afterWork method. The work methods return nothing: they clear the outcome flags
 * and result members at their start and fill them as they get on.
 */
#include "gui/dialogs/TCLogic.h"

#include "certstore/CertStatusProof.h"
#include "cms/HashDigest.h"
#include "core/FileIO.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "messages/DlgMsgMap.h"
#include "net/StoreTrustAnchors.h"

namespace {

UniString dlgText(int32_t id) { return UniString(getDlgMsgText(id)); }

std::string narrow(const UniString& text) { return UniString(text).toString(); }

// Covers ASCII and the Latin-1 capitals from 0xC0 to 0xDE, whose small letters lie 0x20 higher;
// 0xD7 is the multiplication sign and has none. Example: 0xD6 becomes 0xF6, the letter that one of
// the search words in isRegTPCertificate needs.
std::u16string lowerCase(std::u16string text) {
  for (char16_t& c : text) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
  }
  return text;
}

}  // namespace

TCLogic::TCLogic(ItemDialogLogicIfc* logicIn) : logic(logicIn) {}

TCLogic::~TCLogic() = default;

// Searches the displayed values of all subject attributes, whatever their type, and a match
// anywhere in a value is enough. Example: "RegTP Root" becomes "regtp root" and matches the second
// word.
bool TCLogic::isRegTPCertificate(const X509Certificate& certificate) {
  TRACE_SCOPE("TCLogic::isRegTPCertificate");
  for (const AttributTypeAndValue& attribute : certificate.subject.attributes) {
    for (const std::string& stored : attribute.values) {
      std::u16string value = lowerCase(displayValue(stored));
      if (value.find(u"reg tp") != std::u16string::npos || value.find(u"regtp") != std::u16string::npos ||
          value.find(u"regulierungsbeh\u00f6rde") != std::u16string::npos)
        return true;
    }
  }
  return false;
}

bool TCLogic::couldProofTC(RefPtr<CertEntry> entry) {
  TRACE_SCOPE("TCLogic::couldProofTC");
  if (logic == nullptr) return false;
  if (!entry) {
    TRACE("No cert!");
    return false;
  }
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  CertEntryPath path;
  entry->getCertPath(path);
  bool tc = entry->cert().isTCCertificate();
  // With a path at hand, its last certificate must carry one of the names as well; without one, or
  // with a null last entry, the certificate's own flag decides alone.
  if (!path.empty() && path.back()) return tc && isRegTPCertificate(path.back()->cert());
  return tc;
}

void TCLogic::proofTC(RefPtr<CertEntry> entry) {
  TRACE_SCOPE("TCLogic::proofTC");
  if (logic == nullptr) {
    TRACE("No Logic!");
    return;
  }
  ItemDialogGuiIfc* gui = logic->getGui();
  if (gui == nullptr) {
    TRACE("No GUI!");
    return;
  }
  if (!entry) {
    TRACE("No cert!");
    return;
  }
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  gui->showTCDialog(this, entry->cert());
}

UniString TCLogic::getIssuerDN(const X509Certificate& certificate) {
  if (!certificate.valid) return UniString("");
  // Made only for its encoder, as in getSerialNumber; the queries use the client that makeClient
  // sets up.
  TCVelmoraIfc client("", 80, 1, 2, 3);
  std::string text;
  client.issuerDNEncode(certificate, text);
  return UniString(text.c_str());
}

UniString TCLogic::getSerialNumber(const X509Certificate& certificate) {
  if (!certificate.valid) return UniString("");
  TCVelmoraIfc client("", 80, 1, 2, 3);
  std::string text;
  client.serialNumberEncode(certificate, text);
  return UniString(text.c_str());
}

// The GUI is fetched anew for each message; without one the text is dropped and only a trace
// remains.
void TCLogic::showError(const UniString& text) {
  TRACE_SCOPE("TCLogic::showError");
  ItemDialogGuiIfc* gui = logic != nullptr ? logic->getGui() : nullptr;
  if (gui == nullptr) {
    TRACE("No GUI!");
    return;
  }
  gui->showWarning(text, 0);
}

// The path is written only when the result is true; a caller must not read it after false. The
// subject's common name, object identifier 2 5 4 3, is handed to the save dialog.
bool TCLogic::getResponseCertFilename(const X509Certificate& certificate, UniString& path) {
  TRACE_SCOPE("TCLogic::getResponseCertFilename");
  if (logic == nullptr) {
    TRACE("No Logic!");
    return false;
  }
  ItemDialogGuiIfc* gui = logic->getGui();
  if (gui == nullptr) {
    TRACE("No GUI!");
    return false;
  }
  std::string chosen;
  if (!gui->showFileSaveDlg("X509 Zertifikat (*.cer)|*.cer|", certificate.getSubjectLabel("2 5 4 3"), "", "", chosen))
    return false;
  path = UniString(chosen.c_str());
  return true;
}

void TCLogic::viewResponseCert() {
  ItemDialogGuiIfc* gui = logic != nullptr ? logic->getGui() : nullptr;
  // The certificate comes from the last status query, which clears it at its start, so nothing
  // opens after a query that brought none.
  if (gui == nullptr || !responseCertificate.valid) return;
  ByteVec der;
  responseCertificate.certificateTree.node().getData(der);
  gui->showCertificate(0, der);
}

// Needs a logic that is not null; both callers test it. They read the result members as soon as
// this returns, so progressBegin has to come back only after callBack has finished.
void TCLogic::runWork(int workMode) {
  // Set before progressBegin, because callBack picks its work by it: 0 for the status query, the
  // download otherwise.
  mode = workMode;
  // A progress display set beforehand is kept; the prototype is used only where there is none.
  if (!hasProgress()) setProgressFrom(logic->getProgressPrototype());
  setEscapeAllowed(false);
  setCancelButton(false, UniString(""));
  setVisible(true);
  setTitle(dlgText(DLG_TCVELMORA_TITLE));
  progressBegin(this, nullptr);
}

void TCLogic::proofCertStatus(const UniString& issuer, const UniString& serial) {
  TRACE_SCOPE("TCLogic::proofCertStatus");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return;
  }
  issuerDN = issuer;
  serialNumber = serial;
  runWork(0);
  afterWorkProofCertStatus();
}

void TCLogic::downloadCert(const UniString& issuer, const UniString& serial) {
  TRACE_SCOPE("TCLogic::downloadCert");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return;
  }
  issuerDN = issuer;
  serialNumber = serial;
  TRACE("issuer %s serial %s", narrow(issuerDN).c_str(), narrow(serialNumber).c_str());
  runWork(1);
  afterWorkDownloadCert();
}

void TCLogic::callBack(void*) {
  if (mode == 0) workProofCertStatus();
  else workDownloadCert();
  // Stands here and not in the work methods, which return early in many places: the progress
  // display is ended after each of them.
  progressEnd();
}

// Reads the proxy member, so a work method must copy the current parameters from logic before it
// calls this.
TCVelmoraIfc TCLogic::makeClient() {
  TCVelmoraIfc client(logic->getTCHost(), logic->getTCPort(), 1, 2, 3);
  if (proxy.useProxy) client.setProxy(proxy.proxyServer, proxy.proxyPort);
  return client;
}

void TCLogic::workProofCertStatus() {
  TRACE_SCOPE("TCLogic::workProofCertStatus");
  // Cleared before the first early return, so that a failed query does not leave the result of an
  // earlier one behind.
  succeeded = connectionFailed = downloadFailed = false;
  responseCertificate.reset();
  signatureStatus = UniString("");
  micAlgorithm = UniString("");
  responseText = UniString("");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return;
  }
  proxy = logic->getProxyParams();
  progressUpdate(UniString(getDlgMsgText(DLG_TCVELMORA_STATUSABFRAGE_GRP) + u"..."));
  if (issuerDN.empty() || serialNumber.empty()) {
    TRACE("No Cert Params");
    return;
  }
  TCVelmoraIfc client = makeClient();
  // A failure here is the one case in which the status query ends with an error message.
  if (!client.getTCCertStatus(narrow(serialNumber), narrow(issuerDN))) {
    connectionFailed = true;
    return;
  }
  TCStatusResponse record;
  if (!client.getCertStatusResponse(record)) return;
  responseText = UniString(record.text.c_str());
  // The algorithm's label is one line: the answer's line end dropped, the rest escaped.
  std::string_view mic = record.micInfo;
  while (!mic.empty() && (mic.back() == '\n' || mic.back() == '\r')) mic.remove_suffix(1);
  micAlgorithm = UniString(escapeControls(mic).c_str());
  // An unreadable certificate only leaves nothing to view; verifyMIC works on the bytes in the
  // record, not on this member.
  if (!responseCertificate.init(record.originatorCertificate, false)) responseCertificate.reset();
  bool valid = false;
  if (!verifyMIC(record, valid)) signatureStatus = dlgText(DLG_TCVELMORA_MICALGO_UNSUPPORTED);
  else signatureStatus = dlgText(valid ? DLG_TCVELMORA_SIGNOK : DLG_TCVELMORA_SIGNFAILED);
  // Says that an answer was read and evaluated, not that its signature holds; signatureStatus
  // tells that.
  succeeded = true;
}

// The result says whether the algorithm is supported, valid whether the signature holds and its
// signer leads to a trust anchor. True with valid false therefore means a failed signature, and
// false an algorithm that cannot be checked.
bool TCLogic::verifyMIC(const TCStatusResponse& record, bool& valid) {
  TRACE_SCOPE("TCLogic::verifyMIC");
  valid = false;
  const std::string& info = record.micInfo;
  auto names = [&info](const char* a, const char* b) {
    return info.find(a) != std::string::npos || info.find(b) != std::string::npos;
  };
  if (info.find("RSA") == std::string::npos) return false;
  HashDigest digest;
  // The first matching name wins. Example: "RSA-SHA256" contains "SHA256" and gets that digest.
  // "RSA-SHA," stands for SHA-1, and its comma keeps longer names such as "RSA-SHA512" from
  // matching it.
  if (names("SHA-256", "SHA256")) digest.initSHA256(record.textBytes);
  else if (names("SHA-384", "SHA384")) digest.initSHA384(record.textBytes);
  else if (names("SHA-512", "SHA512")) digest.initSHA512(record.textBytes);
  else if (names("SHA-224", "SHA224")) digest.initSHA224(record.textBytes);
  else if (names("SHA-1", "SHA1") || info.find("RSA-SHA,") != std::string::npos) digest.initSHA1(record.textBytes);
  else return false;
  TRACE("algorithm %s", info.c_str());
  // The key comes from the answer itself, so a match shows only that text and certificate belong
  // together. Whether the signer counts is decided by the trust anchor test below.
  if (!X509Certificate::verifyHash(digest.bytes(), record.mic, record.originatorCertificate)) return true;
  X509Certificate signer;
  if (!signer.init(record.originatorCertificate, false) || !signer.valid) return true;
  StoreTrustAnchors store;
  // Anchors set from outside take precedence; otherwise the local store judges, which lives until
  // the method returns.
  TrustAnchorIfc& judge = anchors != nullptr ? *anchors : store;
  valid = judge.leadsToTrustAnchor(signer);
  if (!valid) TRACE("the answer's signer leads to no trust anchor");
  return true;
}

void TCLogic::afterWorkProofCertStatus() {
  if (!succeeded && connectionFailed) showError(dlgText(DLG_TCVELMORA_CONNECTIONFAILED));
}

void TCLogic::workDownloadCert() {
  TRACE_SCOPE("TCLogic::workDownloadCert");
  succeeded = connectionFailed = downloadFailed = false;
  downloadedCertificate.reset();
  downloadedBytes.clear();
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return;
  }
  proxy = logic->getProxyParams();
  progressUpdate(UniString(getDlgMsgText(DLG_TCVELMORA_DOWNLOAD_GRP) + u"..."));
  // Without issuer or serial number no request is made and the outcome flags stay false, so
  // neither a message nor the save dialog follows.
  if (issuerDN.empty() || serialNumber.empty()) {
    TRACE("No Cert Params");
    return;
  }
  TRACE("proxy %s:%d use %d", proxy.proxyServer.c_str(), proxy.proxyPort, proxy.useProxy ? 1 : 0);
  TCVelmoraIfc client = makeClient();
  if (!client.getTCCertificate(narrow(serialNumber), narrow(issuerDN))) {
    downloadFailed = true;
    return;
  }
  ByteVec bytes;
  // An empty answer counts as a failed download, the same as one that cannot be read.
  if (!client.getCertificateResponse(bytes) || bytes.empty()) {
    downloadFailed = true;
    return;
  }
  downloadedBytes = bytes;
  // The bytes are kept only if they parse as a valid certificate; afterWorkDownloadCert then
  // writes them as received, without encoding them again.
  if (!downloadedCertificate.init(downloadedBytes, false) || !downloadedCertificate.valid) {
    downloadedCertificate.reset();
    downloadedBytes.clear();
    downloadFailed = true;
    return;
  }
  succeeded = true;
}

void TCLogic::afterWorkDownloadCert() {
  TRACE_SCOPE("TCLogic::afterWorkDownloadCert");
  if (succeeded) {
    UniString path;
    // Closing the save dialog without a choice ends the download quietly; only a failed write is
    // reported, with the path.
    if (!getResponseCertFilename(downloadedCertificate, path)) {
      TRACE("no file chosen");
      return;
    }
    if (!writeFile(downloadedBytes, narrow(path))) {
      TRACE("!write");
      showError(formatDlgText(DLG_LDAP_SAVERESPONSE_FAILED, path.wstr()));
    }
  } else if (downloadFailed) {
    showError(dlgText(DLG_TCVELMORA_DOWNLOAD_NOCERT));
  }
}
