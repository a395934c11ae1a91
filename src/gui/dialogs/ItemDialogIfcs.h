#pragma once
// What the result dialog and the logic objects behind its buttons need of
// the verification that shows them: the GUI services (message boxes, file
// and server dialogs, the dialogs of the services) and the logic object
// (the verified item, settings, paths, temporary files).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "certstore/X509Crl.h"
#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "gui/ProgressState.h"
#include "net/ServiceSettings.h"
#include "platform/UiToolkit.h"
#include "x509/X509Certificate.h"

class LdapIfc;
class OcspAddress;
class OcspUiIfc;
class QvtData;
class TCIfc;
class TimestampIfc;
class VerificationProtocollParamsAdapter;

// A dialog text whose "%ls" (or "%s") is replaced by the argument; with
// several arguments, each mark in turn by the next one.
UniString formatDlgText(int32_t id, const std::u16string& argument);
UniString formatDlgText(int32_t id, std::initializer_list<std::u16string> arguments);

// The verified item and the documentation-directory setting.
struct DocumentationDirectory {
  bool enabled = false;
  std::string directory;
};
struct ItemDialogDataView {
  QvtData* item = nullptr;
  DocumentationDirectory* documentation = nullptr;  // null when there is none
  // Every signed item of the file whose signers the signer panel lists, in
  // the order of the rows (a PDF has one item per signature); empty: the
  // item's own signers.
  std::vector<QvtData*> signedItems;
  // The item is a signed PDF's unsigned bytes after its newest signed
  // revision: the signed items do not cover the file.
  bool unsignedAdditions = false;
  // Every item of the file in its order, as its documentation names them
  // (a PDF's revisions, unsigned additions included); empty: the item alone.
  std::vector<QvtData*> fileItems;
};

class ItemDialogGuiIfc {
 public:
  virtual ~ItemDialogGuiIfc() = default;
  virtual void showCertificate(ui::Handle parent, const ByteVec& der) = 0;
  virtual void setThreadTitle(int textId) { (void)textId; }
  virtual void timestampDlg(TimestampIfc& client, const std::u16string& subject) = 0;
  virtual void showProgress(bool on) { (void)on; }
  virtual uint32_t getGuiThreadId() = 0;
  // Message boxes titled "Warning" and "Information".
  virtual void showWarning(const UniString& text, int kind) = 0;
  virtual void showInfo(const UniString& text) = 0;
  // A message box with Yes and No titled "Confirmation", No the default
  // answer (Enter, Esc); true for Yes.
  virtual bool askYesNo(const UniString& text) {
    (void)text;
    return false;
  }
  virtual void startImageComparison(int what) { (void)what; }
  virtual void imageComparisonStarted(bool onGuiThread) { (void)onGuiThread; }
  // The file save dialog; true with the chosen path.
  virtual bool showFileSaveDlg(const std::string& filter, const std::string& proposedName,
                               const std::string& defaultExtension, const std::string& sourceName,
                               std::string& path) = 0;
  // The server dialog without port row and option; true with the name.
  virtual bool askServerName(const std::string& title, const std::string& prompt, std::string& name) = 0;
  // The CRL status dialog for a stored CRL of the certificate.
  virtual void showCRLStatus(const X509Certificate& certificate, const std::string& address, bool force) = 0;
  virtual void showLdapDialog(LdapIfc* ldap, const X509Certificate& responded, const std::string& host,
                              const UniString& answer, bool matches, const UniString& status, bool success,
                              const UniString& message) = 0;
  virtual void showTCDialog(TCIfc* tc, const X509Certificate& certificate) = 0;
  virtual void showVerifyProtDialog(VerificationProtocollParamsAdapter& params) = 0;
};

class ItemDialogLogicIfc {
 public:
  virtual ~ItemDialogLogicIfc() = default;
  virtual ItemDialogGuiIfc* getGui() = 0;
  virtual bool hasImageComparison() { return false; }
  virtual ItemDialogDataView* getDataView() = 0;
  // The "ParamTimestamp" section; null when there is none.
  virtual ServerParams* getTimestampParams() = 0;
  virtual int getTsDownloadTries() { return 3; }
  // The "ParamLdap" and "ParamProxy" sections.
  virtual ServerParams getLdapParams() = 0;
  virtual ProxyParams getProxyParams() = 0;
  // The library's directory, without trailing separator.
  virtual std::string getProgramPath() = 0;
  // The folder of trusted issuer certificates that the library loads.
  virtual std::string getIssuerCertificateFolder() { return getProgramPath() + "/certificates/issuer_certificates"; }
  // A fresh temporary file name with the extension, recorded for removal.
  virtual std::string getTempFileName(const std::string& extension) = 0;
  virtual ProgressStateIfc* getProgressPrototype() { return nullptr; }
  // The interactive OCSP check the GUI makes; null when it makes none.
  virtual OcspUiIfc* newInstanceOcspIfc() { return nullptr; }
  // The OCSP settings and address object of the verification protocol.
  virtual OcspAddress* getOcspAddress() { return nullptr; }
  virtual ServerParams* getOcspParams() { return nullptr; }
  // The directory service's host.
  virtual std::string getTCHost() { return "www.tcvelmora.de"; }
  virtual int getTCPort() { return 80; }
};
