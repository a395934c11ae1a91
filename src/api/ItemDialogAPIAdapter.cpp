/*
 * Runs the dialog that shows the signatures of one verified file and answers the requests its
 * buttons make. showVerificationResult ties the parts together: it builds a logic adapter over the
 * caller's QvtAPIData, sets the documentation directory, takes the data view and runs the dialog
 * if the chosen item has a signer entry. The logic adapter holds the settings, the OCSP address
 * and the temporary names, plus a GUI adapter of its own; the GUI adapter turns service calls into
 * message boxes and dialogs. The QvtAPIData and its items are only borrowed, so they must outlive
 * the dialog.
 */
#include "api/ItemDialogAPIAdapter.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "api/QvtAPIData.h"
#include "api/StartUp.h"
#include "certstore/CertEntry.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "container/QvtData.h"
#include "core/File.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "gui/Controls.h"
#include "gui/FileSaveDlg.h"
#include "gui/ServerParamDlg.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "gui/dialogs/DlgCrlStatus.h"
#include "gui/dialogs/DlgLdap.h"
#include "gui/dialogs/DlgTrustcenter.h"
#include "gui/dialogs/DlgVerifyProt.h"
#include "gui/dialogs/ItemDialog.h"
#include "gui/dialogs/ItemDialogActions.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "gui/dialogs/MUIGenInstance.h"
#include "gui/dialogs/PerformUiOcsp.h"
#include "gui/dialogs/TimestampDlg.h"
#include "messages/DlgMsgMap.h"
#include "platform/FileSystem.h"

namespace {

// One number for the temporary names of every adapter of the process.
std::atomic<int> gTempNameCounter{0};

std::string programDirectory() {
  std::string directory;
  getExecDir("", directory);
  return directory;
}

}  // namespace

// ---- icons ------------------------------------------------------------------

RefPtr<Icon> ApiIconProvider::getCompareIcon() { return RefPtr<Icon>(new Icon(3002, 0)); }
RefPtr<Icon> ApiIconProvider::getErrorIcon() { return RefPtr<Icon>(new Icon(3001, 0)); }
RefPtr<Icon> ApiIconProvider::getOkIcon() { return RefPtr<Icon>(new Icon(3004, 0)); }
bool ApiIconProvider::getDialogIcon(RefPtr<Icon>& out) {
  out = new Icon(3003, 0);
  return out.get() != nullptr;
}

// ---- GUI services -----------------------------------------------------------

ResultIconSource& ItemDialogAPIAdapter::icons() { return icons_ != nullptr ? *icons_ : ownIcons_; }

void ItemDialogAPIAdapter::showCertificate(ui::Handle parent, const ByteVec& der) { showCertificateData(parent, der); }

// The status shown comes from the certificate's entry in X509Manager; without an entry the dialog
// gets a default-constructed status, so it opens in either case.
bool ItemDialogAPIAdapter::showCertificateData(ui::Handle parent, const ByteVec& der) {
  TRACE_SCOPE("ItemDialogAPIAdapter::showCertificateData");
  // Bytes that do not parse still show the dialog, for an empty record.
  X509Certificate certificate;
  if (!certificate.init(der, false)) TRACE("certificate does not parse");
  // status may point into this entry, so the reference has to be held until showCertDialog has
  // returned.
  RefPtr<CertEntry> entry;
  CertVerifyStatus scratch;
  CertVerifyStatus* status = &scratch;
  // The valid test comes first, so bytes that did not parse are never handed to the manager.
  if (certificate.valid && X509Manager::getInstance()->getOrCreateEntry(entry, certificate, true, true) && entry)
    status = &entry->getVerifyStatus();
  DlgCertViewWex viewer;
  viewer.showCertDialog(parent, certificate, *status, TimeItem());
  return true;
}

void ItemDialogAPIAdapter::timestampDlg(TimestampIfc& client, const std::u16string& subject) {
  TRACE_SCOPE("MfcGui::timestampDlg");
  runTimestampDlg(this, logic_, &icons(), client, subject);
}

// The kind is ignored: every warning gets the same title and the same box.
void ItemDialogAPIAdapter::showWarning(const UniString& text, int) {
  MfcGui::RunMsgBox(icons(), UniString(getDlgMsgText(DLG_DEFAULT_WARN_TITLE)), text, 0);
}

void ItemDialogAPIAdapter::showInfo(const UniString& text) {
  MfcGui::RunMsgBox(icons(), UniString(getDlgMsgText(DLG_DEFAULT_INFO_TITLE)), text, 1);
}

bool ItemDialogAPIAdapter::askYesNo(const UniString& text) {
  return MfcGui::RunMsgBox(icons(), UniString(getDlgMsgText(DLG_DEFAULT_YESNO_TITLE)), text, 5);
}

// The leading :: selects the free function; the plain name would find this member first. Note that
// path moves to second place in that call.
bool ItemDialogAPIAdapter::showFileSaveDlg(const std::string& filter, const std::string& proposedName,
                                           const std::string& defaultExtension, const std::string& sourceName,
                                           std::string& path) {
  return ::showFileSaveDlg(filter, path, proposedName, defaultExtension, UniString(sourceName.c_str()));
}

// Uses the same parameter dialog as askServerAddress. The port and the option exist only because
// that function takes them by reference; their values are dropped.
bool ItemDialogAPIAdapter::askServerName(const std::string& title, const std::string& prompt, std::string& name) {
  int port = 0;
  bool option = false;
  return showParamDlg(title, prompt, false, false, "", name, port, option);
}

void ItemDialogAPIAdapter::showCRLStatus(const X509Certificate& certificate, const std::string& address, bool force) {
  showCRLStatusResult(certificate, address, force);
}

// False covers several outcomes: no CRL found, a certificate that is not revoked while always is
// false, a dialog that failed to initialise, or one that did not end with OK. A caller can't read
// "not revoked" from it.
bool ItemDialogAPIAdapter::showCRLStatusResult(const X509Certificate& certificate, const std::string& address,
                                               bool always) {
  TRACE_SCOPE("ItemDialogAPIAdapter::showCRLStatus");
  TRACE("get CrlManager...");
  X509CRLManager* manager = X509CRLManager::getInstance();
  TRACE("get Crl...");
  bool fromIssuer = false;
  // The shared pointer keeps the CRL alive until the modal dialog is done, even if the manager
  // lets go of it in the meantime.
  std::shared_ptr<const X509Crl> crl = manager->findCrlForCert(certificate, address, fromIssuer);
  if (!crl) return false;
  TRACE("CRL is not NULL");
  // The serial number is taken from a local non-const copy, which leaves the caller's certificate
  // untouched.
  X509Certificate copy(certificate);
  CrlEntry entry;
  ASN1Object* serial = copy.getSerialNumberObject();
  // A certificate without a serial number object counts as not revoked, so its dialog appears only
  // with always set.
  bool revoked = serial != nullptr && crl->getRevokedEntry(*serial, entry);
  bool result = false;
  if (revoked || always) {
    TRACE("create Dialog");
    DlgCrlStatus dialog(this, &icons(), certificate);
    dialog.setCrl(*crl);
    if (dialog.init(address)) result = dialog.DoModal(DlgContextHandler::getDefaultContext()->getTopMost());
  } else {
    TRACE("getEntry returns false");
  }
  TRACE("return %i", result ? 1 : 0);
  return result;
}

void ItemDialogAPIAdapter::showLdapDialog(LdapIfc* ldap, const X509Certificate& responded, const std::string& host,
                                          const UniString& answer, bool matches, const UniString& status,
                                          bool success, const UniString& message) {
  TRACE_SCOPE("MfcGui::showLdapDialog");
  DlgLdap::showDialog(ldap, responded, UniString(host.c_str()), answer, matches, status, success, message);
}

void ItemDialogAPIAdapter::showTCDialog(TCIfc* tc, const X509Certificate& certificate) {
  TRACE_SCOPE("MfcGui::showTrustCenterDialog");
  DlgTrustcenter::showDialog(tc, certificate);
}

void ItemDialogAPIAdapter::showVerifyProtDialog(VerificationProtocollParamsAdapter& params) {
  TRACE_SCOPE("MfcGui::showVerifyProtDialog");
  VerifyProtParams shown;
  // Assigns only the base part of shown; what VerifyProtParams adds is left to
  // fillVerifyProtTexts, which therefore runs after the copy. The caller's params are not changed.
  static_cast<DlgVerificationProtocollParams&>(shown) = params.params;
  fillVerifyProtTexts(shown);
  DlgVerifyProt::showDialog(&shown);
}

// fileName works both ways: it goes in as the proposed name and is replaced only when the save
// dialog succeeds. After a cancel it still holds the proposal.
bool ItemDialogAPIAdapter::askSaveFileName(const UniString& filter, UniString& fileName) {
  std::string path;
  if (!showFileSaveDlg(UniString(filter).toString(), UniString(fileName).toString(), "", "", path)) return false;
  fileName = UniString(path.c_str());
  return true;
}

bool ItemDialogAPIAdapter::askServerAddress(std::string& host, int& port, bool& tunnelling) {
  return showParamDlg("", UniString(getDlgMsgText(DLG_OCSP_INPUTSERVER)).toString(), true, true, "", host, port,
                      tunnelling);
}

// ---- logic ------------------------------------------------------------------

ItemDialogAPILogicAdapter::ItemDialogAPILogicAdapter(QvtAPIData* data, ResultIconSource*, int)
    : data_(data), ownGui_(this, nullptr) {
  // ownGui_ has already received this object's pointer, which its constructor merely stores. Its
  // null icon source makes icons() fall back to the library's icons.
  TRACE_SCOPE("ItemDialogAPILogicAdapter::ItemDialogAPILogicAdapter");
  // A missing or damaged settings file leaves the defaults.
  settings_.loadFromASN1(settingsDirectory("Quorvant.pob") + "Quorvant.pob");
  // Created after the settings are loaded, so that it starts from the loaded OCSP and proxy values
  // and not from the defaults.
  ocspAddress_ = std::make_unique<OcspAddress>(settings_.ocspParams, settings_.proxyParams);
}

// Files made under the names handed out stay on disk.
ItemDialogAPILogicAdapter::~ItemDialogAPILogicAdapter() = default;

// Refills the one view_ member on each call and returns its address, so an earlier result changes
// with it. signedItems stays empty for a lone item that is not a PDF; users then fall back to
// view_.item.
ItemDialogDataView* ItemDialogAPILogicAdapter::getDataView() {
  view_.item = nullptr;
  view_.documentation = documentation_.enabled ? &documentation_ : nullptr;
  view_.signedItems.clear();
  view_.unsignedAdditions = false;
  view_.fileItems.clear();
  // Entries without a container item are skipped, so positions in fileItems need not match the
  // indexes of data_.
  if (data_ != nullptr)
    for (int i = 0; i < data_->itemCount(); ++i)
      if (QvtData* item = data_->item(i) != nullptr ? data_->item(i)->containerItem() : nullptr)
        view_.fileItems.push_back(item);
  if (data_ != nullptr && data_->itemCount() > 0 && data_->item(0) != nullptr) {
    view_.item = data_->item(0)->containerItem();
    view_.unsignedAdditions = data_->item(0)->isUnsignedAddition();
  }
  // Each signature of a PDF is an item of its own, the newest first: the
  // panel lists every one's signers, the first signature first.
  if (view_.item != nullptr && view_.item->isPDF()) {
    // Counting down turns the newest-first order round: with signed items 0, 1 and 2 the list
    // becomes 2, 1, 0. Revisions without signers are left out.
    for (int i = data_->itemCount() - 1; i >= 0; --i) {
      QvtData* item = data_->item(i) != nullptr ? data_->item(i)->containerItem() : nullptr;
      if (item != nullptr && item->isPDF() && item->getCertItemCount() > 0) view_.signedItems.push_back(item);
    }
  } else if (view_.item != nullptr && view_.fileItems.size() > 1) {
    // A container of several items: every item's signers are listed, and
    // the file holds only where every item does.
    view_.signedItems = view_.fileItems;
  }
  return &view_;
}

int ItemDialogAPILogicAdapter::getTsDownloadTries() { return timestampProcessValues().tsDownloadTries; }

std::string ItemDialogAPILogicAdapter::getProgramPath() {
  TRACE_SCOPE("ItemDialogAPILogicAdapter::getProgramPath");
  return programDirectory();
}

// Call this before getDataView, which decides at that moment whether the view gets a documentation
// pointer or null.
void ItemDialogAPILogicAdapter::setDocumentationDirectory(const std::string& directory) {
  documentation_.enabled = !directory.empty();
  documentation_.directory = directory;
}

// settingsDirectory receives the relative name but returns only the directory part, so the name is
// appended again, as the constructor does for the settings file.
std::string ItemDialogAPILogicAdapter::getIssuerCertificateFolder() {
  const std::string entry = "certificates/issuer_certificates";
  return settingsDirectory(entry) + entry;
}

// Only hands out and records a name; the file itself is not created here. The extension comes
// without its dot, since the buffer already ends in one: process 4711, counter 3 and "pdf" give
// "4711_3.pdf" behind the directory.
std::string ItemDialogAPILogicAdapter::makeTempFileName(const std::string& extension) {
  TRACE_SCOPE("ItemDialogAPILogicAdapter::makeTempFileName");
  // A private directory of this adapter (0700), made on the first name.
  if (tempDirectory_.empty()) {
    // tempDirectory_ is set only on success, so after a failure the next name tries again to make
    // the directory.
    std::string made;
    if (platform::createTempDirectory(std::filesystem::temp_directory_path().string(), "QuorvantAPI.", made))
      tempDirectory_ = File::appendSeperator(made);
    else
      TRACE("no temporary directory");
  }
  // fetch_add returns the old value in one atomic step, so two threads asking at once get
  // different numbers.
  int counter = gTempNameCounter.fetch_add(1);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%u_%d.", static_cast<unsigned>(::getpid()), counter);
  std::string name = tempDirectory_ + buffer + extension;
  tempNames_.push_back(name);
  return name;
}

OcspUiIfc* ItemDialogAPILogicAdapter::newInstanceOcspIfc() {
  TRACE_SCOPE("MfcGui::newInstanceOcspIfc");
  TRACE("new PerformUiOcsp");
  // The new object is not kept here, but it receives pointers to this adapter's GUI, address and
  // settings, so it must not be used after the adapter is gone.
  return new PerformUiOcsp(&ownGui_, ocspAddress_.get(), &settings_.ocspParams, &settings_.proxyParams);
}

// ---- the dialog of one verification -------------------------------------------

bool showVerificationResult(QvtAPIData& data, ResultIconSource* icons, const std::string& documentationDirectory) {
  TRACE_SCOPE("showVerificationResult");
  // The order of these locals matters: gui, generator and dialog point to logic, and destruction
  // runs in reverse, so logic goes last.
  ItemDialogAPILogicAdapter logic(&data, icons, 0);
  logic.setDocumentationDirectory(documentationDirectory);
  // A second GUI adapter beside the logic's own, because this one carries the caller's icons.
  ItemDialogAPIAdapter gui(&logic, icons);
  ItemDialogDataView* view = logic.getDataView();
  QvtData* item = view->item;
  // A signed PDF's unsigned additions are shown with the signed revisions after them.
  QvtData* signedItem = view->unsignedAdditions && !view->signedItems.empty() ? view->signedItems.front() : item;
  // For a PDF with unsigned additions as item 0 and signed revisions 1 and 2, signedItems is 2, 1
  // and the check looks at item 2. Without this test an unsigned file would open a dialog with no
  // signer.
  if (item == nullptr || signedItem == nullptr || signedItem->getCertItemCount() == 0 ||
      signedItem->getCertItem(0) == nullptr) {
    TRACE("no signed item to show");
    return false;
  }
  // The certificate dialogs opened from it find their logic here.
  MUIGenInstance generator(&logic);
  ScopedGenInstance current(&generator);
  GenTimeStampThread timeStamps;
  {
    // The inner block destroys the dialog before the wait below, while timeStamps, to which it
    // holds a pointer, still exists.
    ItemDialog dialog(&gui, &logic, &gui.icons(), &timeStamps);
    dialog.DoModalLeavingParent();
  }
  // Waits while logic and gui are still alive; returning earlier would destroy them with timestamp
  // threads possibly still running.
  timeStamps.waitAll();
  return true;
}
