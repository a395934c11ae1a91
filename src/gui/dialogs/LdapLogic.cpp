/*
 * Searches a directory for a certificate, reports how the answer compares with it, and fetches,
 * stores and saves its CRL. proofLdap comes first: it copies the certificate and the settings into
 * members that the CRL methods read later. Work passes through runWork and callBack, where mode
 * selects the search (0) or the CRL download (1); the send methods leave their results in members,
 * and the handle methods turn these into dialogs. A certificate whose single CRL address is an
 * HTTP one skips the search and goes straight to the download.
 */
#include "gui/dialogs/LdapLogic.h"

#include <algorithm>
#include <cctype>

#include "certstore/X509CRLManager.h"
#include "core/DirectoryQT05.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "gui/GuiProgressHandler.h"
#include "messages/DlgMsgMap.h"
#include "net/AddressUtils.h"
#include "net/LDAPInterface.h"

namespace {

UniString dlgText(int32_t id) { return UniString(getDlgMsgText(id)); }

bool userAborted() { return GuiProgressHandler::getInstance()->shouldEscape(); }

// Null both without logic and for logic without a GUI, so callers need a single test.
ItemDialogGuiIfc* guiOf(ItemDialogLogicIfc* logic) { return logic != nullptr ? logic->getGui() : nullptr; }

}  // namespace

LdapLogic::LdapLogic(ItemDialogLogicIfc* logicIn) : logic(logicIn) {}

LdapLogic::~LdapLogic() = default;

bool LdapLogic::couldProofLdap(const X509Certificate&) {
  TRACE_SCOPE("LdapLogic::couldProofLdap");
  if (logic == nullptr) {
    TRACE("no logic ifc available");
    return false;
  }
  return true;
}

// Also refreshes the ldap copy. A certificate that names a CRL address is enough, even when the
// directory is disabled in the settings.
bool LdapLogic::isLdapAvailable(const X509Certificate& cert) {
  TRACE_SCOPE("LdapLogic::isLdapAvailable");
  if (logic == nullptr) return false;
  ldap = logic->getLdapParams();
  std::vector<std::string> addresses;
  return (cert.getCRLAddresses(addresses) && !addresses.empty()) || !ldap.disable;
}

void LdapLogic::proofLdap(const X509Certificate& cert) {
  TRACE_SCOPE("LdapLogic::proofLdap");
  if (guiOf(logic) == nullptr) return;
  host.clear();
  port = 0;
  certificate = cert;
  proxy = logic->getProxyParams();
  ldap = logic->getLdapParams();
  hasCrlList = false;
  crlDownloaded = false;
  foundCertificates.clear();
  searchRan = false;

  std::string ldapAddress = certificate.getCRLAddressLdap();
  std::string httpAddress = certificate.getCRLAddressHttp();
  std::vector<std::string> addresses;
  certificate.getCRLAddresses(addresses);
  // No directory to search: the CRL is fetched directly on the calling thread, without runWork.
  // The host then holds the whole HTTP address, which the messages and the status dialog show.
  if (addresses.size() == 1 && ldapAddress.empty() && !httpAddress.empty()) {
    useOtherProtocol = true;
    isHttp = true;
    host = httpAddress;
    if (sendLdapCrlRequest()) handleLdapCrlResponse();
    return;
  }
  if (!initLdapRequest()) return;
  mode = 0;
  setProgressFrom(logic->getProgressPrototype());
  if (runWork()) handleLdapResponse();
}

// The callers read the result members as soon as this returns true. After an abort it returns
// false, so they skip their handler and no partial result is shown.
bool LdapLogic::runWork() {
  setEscapeAllowed(escapeAllowed);
  setCancelButton(escapeAllowed, UniString(""));
  setVisible(true);
  setTitle(dlgText(DLG_LDAP_TITLE));
  progressBegin(this, nullptr);
  if (escapeAllowed && shouldEscape()) {
    if (ItemDialogGuiIfc* gui = guiOf(logic)) gui->showInfo(UniString(""));
    return false;
  }
  return true;
}

// Settles where to search: the certificate's LDAP address first, then the configured server, then
// the user's input. On true either host is set, or useOtherProtocol tells sendLdapRequest to skip
// the directory search and go to GetCrl.
bool LdapLogic::initLdapRequest() {
  TRACE_SCOPE("LdapLogic::initLdapRequest");
  host.clear();
  base.clear();
  port = 0;
  useOtherProtocol = isHttp = isActiveDirectory = false;
  ItemDialogGuiIfc* gui = guiOf(logic);
  if (gui == nullptr) return false;
  std::string address = certificate.getCRLAddressLdap();
  if (!address.empty()) {
    AddressUtils::getParamFromAddress(address, base);
    // 389 is the standard LDAP port, also used below when the certificate has no LDAP address.
    AddressUtils::getPortFromAddress(address, 389, port);
    AddressUtils::getHostnameFromAddress(address, host);
  } else {
    port = 389;
  }
  if (host.empty()) {
    if (!address.empty()) {
      useOtherProtocol = true;
      isActiveDirectory = true;
      return true;
    }
    // With the directory disabled, the certificate's HTTP address is the last resort; the user is
    // not asked for a server.
    if (ldap.disable) {
      host = certificate.getCRLAddressHttp();
      if (!host.empty()) {
        useOtherProtocol = true;
        isHttp = true;
        return true;
      }
      gui->showWarning(dlgText(DLG_LDAP_NOHOSTFOUND_INCERT), 0);
      return false;
    }
    if (ldap.connectToDefault) {
      std::string configured = ldap.serverName;
      // A plain "dir.example:1389" is cut to "dir.example"; the port behind the colon is not used.
      // The port comes from serverPort, or stays 389 when that is zero or less.
      if (configured.find("://") != std::string::npos) AddressUtils::getHostnameFromAddress(configured, host);
      else host = configured.substr(0, configured.find(':'));
      // The configured server's own port.
      if (!host.empty() && ldap.serverPort > 0) port = ldap.serverPort;
    }
  }
  // An empty input asks again; cancelling the dialog gives up. A name typed here is used with port
  // 389.
  while (host.empty() && ldap.askUser) {
    std::string name;
    if (!gui->askServerName("", UniString(getDlgMsgText(DLG_LDAP_INPUTSERVER)).toString(), name)) return false;
    host = name;
  }
  return !host.empty();
}

void LdapLogic::callBack(void*) {
  if (mode == 0) sendLdapRequest();
  else sendLdapCrlRequest();
  // Set before progressEnd, so the flag already holds when the display is told that the work is
  // over.
  workDone = true;
  progressEnd();
}

// Searches from narrow to wide: serial number with name, serial number alone, name alone. Each
// further search runs only if the one before returned nonzero, and the user's abort is checked in
// between. Without a hit, or when the certificate names no CRL address, GetCrl is tried as well.
bool LdapLogic::sendLdapRequest() {
  TRACE_SCOPE("LdapLogic::sendLdapRequest");
  ldapResult = 32;
  hasCrlList = false;
  foundCertificates.clear();
  searchRan = false;
  progressUpdate(UniString(""));
  std::string name = getLabelLocal(certificate.subject, "2 5 4 3");
  if (name.empty()) name = getLabelLocal(certificate.subject, "2 5 4 10");
  std::string serial = certificate.serialNumber;
  size_t colon = serial.find(':');
  // Drops everything up to the first colon: "a:1234" is searched as "1234".
  if (colon != std::string::npos) serial = serial.substr(colon + 1);

  bool aborted = false;
  if (!useOtherProtocol) {
    LDAPInterface directory;
    directory.init(host, port, base);
    directory.deadlineSeconds = ldap.deadlineSeconds;
    progressUpdate(UniString(""));
    X509Certificate found;
    searchRan = true;
    lastSearchResult = directory.searchByNameAndSerialNumber(serial, name, found, foundCertificates);
    if (lastSearchResult != 0) {
      if (userAborted()) aborted = true;
      else lastSearchResult = directory.searchBySerialNumber(serial, found, foundCertificates);
    }
    if (!aborted && lastSearchResult != 0) {
      if (userAborted()) aborted = true;
      else lastSearchResult = directory.searchByName(name, found, foundCertificates);
    }
    if (!aborted) {
      directory.getResultText(resultText);
      if (userAborted()) aborted = true;
    }
    if (!aborted) {
      std::vector<std::string> addresses;
      hasCrlList = certificate.getCRLAddresses(addresses) && !addresses.empty();
      // Here hasCrlList means that the certificate names addresses, not that a CRL was fetched;
      // the fetching is left to downloadCrl.
      if (lastSearchResult == 0 && hasCrlList) {
        ldapResult = 0;
        return true;
      }
      useOtherProtocol = true;
    }
  }
  if (!aborted) {
    ProxyData record;
    fillProxyData(record);
    crls.clear();
    crlAddresses.clear();
    hasCrlList = GetCrl::getCrl(certificate, configuredServer(), record, crls, crlAddresses);
    if (hasCrlList) {
      // The host may still be empty here, and isCrlAvailable and downloadCrl both require one.
      if (!crlAddresses.empty()) host = crlAddresses.front();
      ldapResult = 0;
      progressUpdate(UniString(""));
    } else {
      ldapResult = 64;
    }
  }
  // The search's own code replaces the 64 of a failed CRL retrieval: a search that ended with 32
  // is reported as 32, and one that ended with 0 stays a success. 64 is therefore reported only
  // when no search ran. A CRL that was retrieved keeps the result at 0 even after a failed search.
  if (searchRan && ldapResult != 0) ldapResult = lastSearchResult;
  return true;
}

void LdapLogic::handleLdapResponse() {
  TRACE_SCOPE("LdapLogic::handleLdapResponse");
  ItemDialogGuiIfc* gui = guiOf(logic);
  if (gui == nullptr) return;
  // 16 counts as an answer, yet it is shown as "no entry": the block below clears its certificates
  // and the match.
  bool success = ldapResult == 0 || ldapResult == 8 || ldapResult == 16;
  int32_t messageKey = DLG_LDAP_NO_ENTRY;
  switch (ldapResult) {
    case 0:
    case 8:
    case 16: messageKey = DLG_LDAP_OK; break;
    case 1: messageKey = DLG_LDAP_OPEN_CONNECTION_FAILURE; break;
    case 2: messageKey = DLG_LDAP_AUTHENTICATION_FAILURE; break;
    case 4: messageKey = DLG_LDAP_SEARCH_FAILURE; break;
    case 64: messageKey = DLG_LDAP_NOHOSTFOUND_INCERT; break;
    default: break;
  }
  bool matches = true;
  if (ldapResult != 0 && ldapResult != 8) {
    matches = false;
    foundCertificates.clear();
  }
  X509Certificate responded;
  bool found = false;
  ByteVec own;
  certificate.certificateTree.node().getData(own);
  for (const ByteVec& der : foundCertificates) {
    X509Certificate candidate;
    // Entries that do not parse are skipped and do not end the comparison.
    if (!candidate.init(der, false)) continue;
    ByteVec bytes;
    candidate.certificateTree.node().getData(bytes);
    // Compares the complete encodings, so a certificate that merely shares the name or serial
    // number is no match. If none is equal, the dialog gets an empty responded certificate.
    if (bytes == own) {
      responded = candidate;
      found = true;
      break;
    }
  }
  std::u16string status;
  if (ldapResult == 0) status = getDlgMsgText(DLG_LDAP_POSITIVE_RESPONSE);
  else if (ldapResult == 16) status = getDlgMsgText(DLG_LDAP_NO_ENTRY);
  else if (ldapResult == 8) status = getDlgMsgText(DLG_LDAP_MULTIPLE_ENTRIES);
  if (foundCertificates.empty()) {
    status += getDlgMsgText(DLG_LDAP_RESPONSECERT_NOTAVAILABLE);
  } else {
    // Two sentences: a blank between them.
    status += getDlgMsgText(DLG_LDAP_RESPONSECERT_AVAILABLE) + u" ";
    if (found) {
      status += getDlgMsgText(DLG_LDAP_RESPONSECERT_CORRECT);
    } else {
      status += getDlgMsgText(DLG_LDAP_RESPONSECERT_INCORREKT);
      matches = false;
    }
  }
  UniString answer = success ? formatRes(resultText) : UniString("");
  gui->showLdapDialog(this, responded, host, answer, matches, UniString(status), success, dlgText(messageKey));
}

// Replaces the fixed directory labels by localised ones and leaves the values alone. Each label is
// exactly 13 characters wide with its colon: "CN", ten blanks, ":" and "Abc" become the text of
// DLG_LDAP_NAME followed by "Abc".
UniString LdapLogic::formatRes(const UniString& text) {
  static const struct {
    const char16_t* label;
    int32_t key;
  } kLabels[] = {
      {u"serialnumber:", DLG_LDAP_SERIAL_NUMBER}, {u"dn          :", DLG_LDAP_DOMAINNAME},
      {u"cn          :", DLG_LDAP_NAME},          {u"c           :", DLG_LDAP_COUNTRY},
      {u"o           :", DLG_LDAP_ORGANIZATION},  {u"ou          :", DLG_LDAP_ORGANIZATIONUNIT},
      {u"mail        :", DLG_LDAP_MAIL},
  };
  const std::u16string in = text.wstr();
  std::u16string out;
  size_t at = 0;
  while (at < in.size()) {
    std::u16string head = in.substr(at, 13);
    // Only this copy is lowered, for the comparison; the output keeps its case. The limit of 128
    // keeps std::tolower within the range it is defined for.
    for (char16_t& c : head)
      if (c < 128) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
    bool matched = false;
    if (head.size() == 13) {
      for (const auto& label : kLabels) {
        if (head == label.label) {
          out += getDlgMsgText(label.key);
          at += 13;
          matched = true;
          break;
        }
      }
    }
    if (matched) continue;
    // The rest of the line is copied with its newline, so the next round starts at a line's
    // beginning and a label text in the middle of a value is not replaced.
    size_t end = in.find(u'\n', at);
    end = end == std::u16string::npos ? in.size() : end + 1;
    out.append(in, at, end - at);
    at = end;
  }
  return UniString(out);
}

// ---- CRL retrieval ----------------------------------------------------------

bool LdapLogic::isCrlAvailable() { return hasCrlList && !host.empty(); }

// Holds only after a proofLdap that left a CRL list and a host.
bool LdapLogic::initLdapCrlRequest() {
  TRACE_SCOPE("LdapLogic::initLdapCrlRequest");
  TRACE("hasCrlList %d host %s", hasCrlList ? 1 : 0, host.c_str());
  return hasCrlList && !host.empty();
}

// Works on the certificate, proxy and server settings that proofLdap copied, not on current ones.
void LdapLogic::downloadCrl() {
  TRACE_SCOPE("LdapLogic::downloadCrl");
  if (logic == nullptr || !initLdapCrlRequest()) return;
  mode = 1;
  // An existing display stays in place.
  if (ProgressStateIfc* prototype = logic->getProgressPrototype())
    if (!hasProgress()) setProgressFrom(prototype);
  if (runWork()) handleLdapCrlResponse();
}

// An empty host means no configured server; the deadline is passed on in either case.
CrlServerAddress LdapLogic::configuredServer() const {
  CrlServerAddress server;
  server.ldapDeadlineSeconds = ldap.deadlineSeconds;
  if (!ldap.disable && ldap.connectToDefault) {
    server.isLdap = true;
    server.host = ldap.serverName;
    server.port = ldap.serverPort;
  }
  return server;
}

void LdapLogic::fillProxyData(ProxyData& record) { record = proxyDataOf(proxy); }

bool LdapLogic::sendLdapCrlRequest() {
  TRACE_SCOPE("LdapLogic::sendLdapCrlRequest");
  progressUpdate(UniString(""));
  ProxyData record;
  fillProxyData(record);
  progressUpdate(UniString(""));
  // Emptied before the attempt, so that after a failure saveCrl cannot offer the CRL of an earlier
  // download.
  crls.clear();
  crlAddresses.clear();
  crlDownloaded = GetCrl::getCrl(certificate, configuredServer(), record, crls, crlAddresses);
  if (crlDownloaded) TRACE("getCrl () success");
  else TRACE("Error getCrl");
  return crlDownloaded;
}

// Ends in a slash because callers append the file name directly.
std::string LdapLogic::crlFolder() const {
  std::string root = logic != nullptr ? logic->getProgramPath() : std::string();
  return root + "/certificates/crls/";
}

bool LdapLogic::handleLdapCrlResponse() {
  TRACE_SCOPE("LdapLogic::handleLdapCrlResponse");
  ItemDialogGuiIfc* gui = guiOf(logic);
  if (gui == nullptr) return false;
  if (!crlDownloaded || crls.empty()) {
    gui->showWarning(formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString(host.c_str()).wstr()), 0);
    return false;
  }
  std::string folder = crlFolder();
  // Only a CRL the store accepts (signature, signer path) is kept. An entry
  // may hold several CRLs of the issuer: each counts, the first decides
  // whether the download is told as failed.
  for (size_t i = 0; i < crls.size(); ++i) {
    const X509Crl& crl = crls[i];
    std::string name = crl.getFileName();
    // A false from addCrl alone is no refusal; the store must also give a reason. If the first of
    // two CRLs is refused, the method ends before looking at the second; if only the second is, it
    // is skipped and the status dialog still opens.
    if (!X509CRLManager::getInstance()->addCrl(crl, folder + name, name) &&
        !X509CRLManager::getInstance()->whyNotStored(crl).empty()) {
      TRACE("CRL refused by the store");
      if (i > 0) continue;
      gui->showWarning(formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString((folder + name).c_str()).wstr()), 0);
      return false;
    }
    ByteVec der;
    // The conditions run in order: folder, encoded bytes, file. A failure is only traced, since
    // the store was given the CRL before, and the status is shown all the same.
    if (!DirectoryQT05::createDirectoryRecursive(UniString(folder.c_str())) || !crl.getData(der) ||
        !writeFile(der, folder + name))
      TRACE("!write %s", (folder + name).c_str());
  }
  gui->showCRLStatus(certificate, host, true);
  return true;
}

// Saves the first CRL of the last download, under its own file name as the proposal. Cancelling
// the dialog is silent; a failed write is shown.
void LdapLogic::saveCrl() {
  TRACE_SCOPE("LdapLogic::saveCrl");
  ItemDialogGuiIfc* gui = guiOf(logic);
  if (logic == nullptr) {
    TRACE("No Logic!");
    return;
  }
  if (gui == nullptr) {
    TRACE("No GUI!");
    return;
  }
  if (crls.empty()) {
    TRACE("No Crl!");
    return;
  }
  std::string path;
  if (!gui->showFileSaveDlg("CRL (*.crl)|*.crl|", crls.front().getFileName(), "", "", path)) {
    TRACE("Abbruch");
    return;
  }
  ByteVec der;
  if (!crls.front().getData(der) || !writeFile(der, path)) {
    TRACE("!write");
    gui->showWarning(formatDlgText(DLG_LDAP_SAVERESPONSECRL_FAILED, UniString(path.c_str()).wstr()), 0);
  }
}
