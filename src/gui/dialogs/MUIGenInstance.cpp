/*
 * Creates the logic objects behind the certificate dialogs' buttons and installs a certificate as
 * a trusted issuer. The factory methods return null without a logic object and keep no pointer to
 * what they create. Installing goes from the user's confirmation to the file in the issuer folder
 * and then to the certificate manager.
 */
#include "gui/dialogs/MUIGenInstance.h"

#include <filesystem>

#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "core/FileIO.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/dialogs/LdapLogic.h"
#include "gui/dialogs/TCLogic.h"
#include "messages/DlgMsgMap.h"

namespace {

// The digest as upper-case hex pairs, separated by blanks or not.
std::string hexOf(const ByteVec& bytes, bool blanks) {
  // The bytes 0A FF give "0A FF" with blanks for reading, and "0AFF" without them for a file name.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uchar byte : bytes) {
    if (blanks && !hex.empty()) hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::u16string wide(const std::string& text) { return UniString(text.c_str()).wstr(); }

}  // namespace

InstallCertIfc* MUIGenInstance::newInstanceInstallCertIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceInstallCertIfc");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return nullptr;
  }
  TRACE("this %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
  TRACE("new QvtLogicInstallCert");
  return new QvtLogicInstallCert(logic);
}

LdapIfc* MUIGenInstance::newInstanceLdapIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceLdapIfc");
  if (logic == nullptr) return nullptr;
  return new LdapLogic(logic);
}

OcspUiIfc* MUIGenInstance::newInstanceOcspIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceOcspIfc");
  if (logic == nullptr) {
    TRACE("no gen logic available!");
    return nullptr;
  }
  TRACE("return gen logic gui newInstanceOcspIfc!");
  // May still be null: the logic decides whether there is an interactive OCSP check.
  return logic->newInstanceOcspIfc();
}

TCIfc* MUIGenInstance::newInstanceTCIfc() {
  TRACE_SCOPE("MUIGenInstance::newInstanceTCIfc");
  if (logic == nullptr) {
    TRACE("logic == NULL");
    return nullptr;
  }
  return new TCLogic(logic);
}

// True when the certificate is in the folder afterwards, including when it was there before; false
// when the user declines or the file cannot be written.
bool QvtLogicInstallCert::installCert(const X509Certificate& certificate) {
  TRACE_SCOPE("QvtLogicInstallCert::installCert");
  if (logic == nullptr) return false;
  ItemDialogGuiIfc* gui = logic->getGui();
  if (gui == nullptr) return false;
  ByteVec der;
  certificate.certificateTree.node().getData(der);
  HashDigest sha1, sha256;
  sha1.initSHA1(der);
  sha256.initSHA256(der);
  std::u16string name;
  certificate.subject.getCommonNameOrOrganisation(name);
  // The certificate's name never breaks the question's lines.
  name = escapeControls(name);
  // A certificate that issues no certificates ends no path but its own, and
  // that one still needs a trusted issuer: the question says so.
  const bool issuer = !certificate.isVersion3() ||
                      (certificate.basicConstraints.present && certificate.basicConstraints.cA);
  // A version 3 certificate counts as an issuer only if its basic constraints are present and say
  // so; older versions have no extensions and pass as issuers. Both fingerprints cover the whole
  // encoding, so the user can compare them with ones obtained elsewhere.
  if (!gui->askYesNo(formatDlgText(issuer ? DLG_CERT_INSTALL_ASK : DLG_CERT_INSTALL_ASK_NOT_CA,
                                   {name, wide(hexOf(sha1.bytes(), true)), wide(hexOf(sha256.bytes(), true))}))) {
    TRACE("not confirmed");
    return false;
  }
  // Named by its SHA-1 fingerprint: the same certificate is kept once.
  const std::string folder = logic->getIssuerCertificateFolder();
  const std::string path = folder + "/" + hexOf(sha1.bytes(), false) + ".cer";
  ByteVec present;
  // The content is compared as well, so a damaged file under this name is written anew.
  if (readFile(present, path) && present == der) {
    gui->showInfo(formatDlgText(DLG_CERT_INSTALL_PRESENT, {name, wide(path)}));
    return true;
  }
  std::error_code error;
  // With the error code this reports failure without throwing, and an existing folder is no error.
  std::filesystem::create_directories(folder, error);
  if (error || !writeFileReplacing(der, path)) {
    TRACE("!write %s", path.c_str());
    gui->showWarning(formatDlgText(DLG_CERT_INSTALL_FAILED, {name, wide(folder)}), 0);
    return false;
  }
  TRACE("installed %s", path.c_str());
  // Reached only after the write succeeded, so the manager is given a path that exists.
  X509Manager::getInstance()->addCertFiles({path}, folder);
  gui->showInfo(formatDlgText(issuer ? DLG_CERT_INSTALL_DONE : DLG_CERT_INSTALL_DONE_NOT_CA, {name, wide(path)}));
  return true;
}
