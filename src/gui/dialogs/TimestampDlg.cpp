/*
 * Checks one time stamp against its service and shows the outcome in a modal dialog. All the work
 * happens in init, before the window opens: ask the service, fetch the authority's certificate,
 * hash the item, verify the token and lay out the controls. The first step that fails decides the
 * verdict text. The fetched certificate stays in the dialog, where the button's click handler
 * reads it later.
 */
#include "gui/dialogs/TimestampDlg.h"

#include <mutex>

#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "container/QvtData.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/DlgTextFormatter.h"
#include "gui/ItemLayout.h"
#include "messages/DlgMsgMap.h"

namespace {

UniString dlgText(int32_t id) { return UniString(getDlgMsgText(id)); }

ItemLine* column() { return new ItemLine(false, true, false); }
ItemLine* row() { return new ItemLine(true, true, false); }

// The installed issuers: the anchors an authority's certificate must lead to.
std::vector<X509Certificate> timestampAnchors() {
  std::vector<X509Certificate> anchors;
  X509Manager* store = X509Manager::getInstance();
  // The lock covers both the loading and the walk through the list, and ends on return;
  // verification then works on the returned vector without it. Loading comes first so that what it
  // adds can still count as an anchor.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  store->loadPendingCerts();
  for (const RefPtr<CertEntry>& entry : store->list(kListInstalled).entries())
    if (entry) anchors.push_back(entry->cert());
  return anchors;
}

// The item's digest under the token's imprint algorithm (SHA-1 when it names none).
ByteVec imprintOf(const TimestampIfc& client, const ByteVec& bytes) {
  HashDigest digest;
  // The OID is compared as text with spaces between its numbers. A dotted spelling would match
  // none of the branches and end in SHA-1, as does any algorithm not listed here.
  const std::string& oid = client.imprintAlgorithmOid;
  if (oid == "2 16 840 1 101 3 4 2 1") digest.initSHA256(bytes);
  else if (oid == "2 16 840 1 101 3 4 2 2") digest.initSHA384(bytes);
  else if (oid == "2 16 840 1 101 3 4 2 3") digest.initSHA512(bytes);
  else if (oid == "2 16 840 1 101 3 4 2 4") digest.initSHA224(bytes);
  else digest.initSHA1(bytes);
  return digest.bytes();
}

}  // namespace

TimestampDlg::~TimestampDlg() {
  certificateButton = nullptr;
  closeButton = nullptr;
}

// The client is changed as well as read: its time note is wrapped in place. A failed check does
// not stop the building of the dialog, it only leads to the error icon and another text.
bool TimestampDlg::init(TimestampIfc& client, const std::u16string& subject) {
  TRACE_SCOPE("TimestampDlg::init");
  RefPtr<Icon> windowIcon;
  if (icons->getDialogIcon(windowIcon)) setIconOfItem(windowIcon);
  gui->setThreadTitle(120);
  bool available = client.isAvailable();
  bool found = false;
  if (available) {
    gui->setThreadTitle(119);
    // certificateBytes is filled only on success. Left empty, it selects an error verdict and
    // disables the certificate button further down.
    found = client.downloadTSCert(client.tokenBytes, logic->getTsDownloadTries());
    if (found) certificateBytes = client.certificateBytes;
  }
  std::u16string address = getDlgMsgText(DLG_SERVERADDRESS);
  if (client.serverName.empty()) address += getDlgMsgText(DLG_NOINDICATION);
  else address += UniString((client.serverName + ":" + client.serverPort).c_str()).wstr();
  FormattedLabel* addressLabel = new FormattedLabel(UniString(address), 27.0, true, true);
  // The signer's name from its certificate: one line of the title.
  setTitle(UniString(getDlgMsgText(DLG_TIMESTAMP_TITLE) + u" - " + escapeControls(subject)));
  // The note under the token's time in lines no wider than the field's
  // rows of 16 hexadecimal bytes: the field scrolls sideways, it does not
  // wrap.
  const ItemSize fieldSize{30.0, 20.0};
  // The 47 zeros measure one such row: 16 bytes of two digits make 32 characters, and the 15 gaps
  // between them bring it to 47. The wrapped note must be back in the client before parser2string
  // builds the field's text from it.
  if (!client.timeNote.empty()) {
    UniString note(client.timeNote);
    const double row = calculateTextSize(UniString(std::u16string(47, u'0')), false, nullptr, 0.0).width;
    DlgTextFormatter("\r\n").widthAdjustment(note, row, nullptr, 0.0, true);
    client.timeNote = note.wstr();
  }
  UniString fields;
  client.parser2string(fields);
  Edit* details = new Edit(fields, fieldSize);
  details->multiLine = true;
  details->vScroll = true;
  details->hScroll = true;
  details->setReadOnly(true);
  FormattedLabel* resultLabel = new FormattedLabel(dlgText(DLG_TIMESTAMP_GROUP), 27.0, true, true);

  RefPtr<Icon> verdictIcon;
  // An unavailable service also leaves found false, so availability is tested first; otherwise the
  // text would name the missing certificate instead of the service.
  if (!available) {
    verdictIcon = icons->getErrorIcon();
    verdictText = dlgText(DLG_TIMESTAMP_NOTAVAILABLE);
  } else if (!found || certificateBytes.empty()) {
    verdictIcon = icons->getErrorIcon();
    verdictText = dlgText(DLG_TIMESTAMP_CERT_NOTAVAILABLE);
  } else {
    gui->setThreadTitle(118);
    ByteVec bytes;
    ItemDialogDataView* view = logic->getDataView();
    // Without a view or an item, bytes stays empty. A digest is still computed then, but the test
    // for emptiness skips verify and the verdict is a failure.
    if (view != nullptr && view->item != nullptr) view->item->createVXB(bytes);
    ByteVec imprint = imprintOf(client, bytes);
    // The signature, the imprint and the authority's path to an anchor.
    verified = !bytes.empty() && client.verify(timestampAnchors(), &imprint);
    verdictIcon = verified ? icons->getOkIcon() : icons->getErrorIcon();
    verdictText = dlgText(verified ? DLG_TIMESTAMP_VERIFYOK : DLG_TIMESTAMP_VERIFYFAIL);
  }
  ItemLine* verdictColumn = column();
  verdictColumn->add(new ItemGap(0.6));
  verdictColumn->add(new FormattedLabel(verdictText, 24.0, true, true));
  ItemLine* verdictRow = row();
  verdictRow->add(verdictIcon.get());
  verdictRow->add(new ItemGap(2.0));
  verdictRow->add(verdictColumn);
  GroupBox* verdictGroup = new GroupBox(dlgText(DLG_TIMESTAMP_SIGNVERI), verdictRow, ItemSize{10.0, 10.0});

  const double width = StandardButtonSize.width + 4.0;
  certificateButton = new Button(dlgText(DLG_TIMESTAMP_CERTBUTTON), ItemSize{width, 1.8});
  // The handler keeps a plain pointer to this dialog and reads certificateBytes at the click, so
  // the dialog must outlive any use of the button.
  certificateButton->clickHandler = new TSCertClickHdl(this, certificateButton.get());
  certificateButton->setEnabled(!certificateBytes.empty());
  closeButton = new Button(dlgText(DLG_TIMESTAMP_CLOSEBUTTON), ItemSize{width, 1.8}, ui::IDOK);

  ItemLine* top = column();
  top->add(addressLabel);
  top->add(resultLabel);
  top->add(details);
  top->add(new ItemGap(1.0));
  ItemLine* buttons = row();
  buttons->add(certificateButton.get());
  buttons->add(new ItemGap(10.0));
  buttons->add(closeButton.get());
  ItemLine* middle = column();
  middle->left = middle->top = middle->right = middle->bottom = 0.5;
  middle->add(top);
  middle->add(verdictGroup);
  middle->add(new ItemGap(1.0));
  middle->add(buttons);
  setMiddleItem(middle);
  gui->setThreadTitle(121);
  focusItem = closeButton.get();
  return true;
}

int TSCertClickHdl::handle(DlgItem*) {
  (void)button_;
  // Same condition as the one that enables the button, so a click that arrives without a
  // certificate does nothing.
  if (dialog_->certificateBytes.empty()) return 0;
  ui::Window* window = ui::find(dialog_->getWnd());
  dialog_->gui->showCertificate(window != nullptr ? window->parent : 0, dialog_->certificateBytes);
  return 0;
}

void runTimestampDlg(ItemDialogGuiIfc* gui, ItemDialogLogicIfc* logic, ResultIconSource* icons, TimestampIfc& client,
                     const std::u16string& subject) {
  // The dialog keeps plain pointers to gui, logic and icons, which must stay valid until DoModal
  // returns. The client is used only during init.
  TimestampDlg dialog(gui, logic, icons);
  if (dialog.init(client, subject)) dialog.DoModal(DlgContextHandler::getDefaultContext()->getTopMost());
}
