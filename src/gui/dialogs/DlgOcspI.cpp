/*
 * Provides the building blocks of the service dialogs and, on top of them, the OCSP result dialog.
 * The free functions make the server line, verdict groups, answer field and bottom rows, and
 * prepareServiceDialog puts a finished panel into a window. For OCSP, showDialog leads to runDlg,
 * which builds the panel through getOcspItem, adds three buttons and enters the modal loop. Clicks
 * return through OcspClickHandler to dispatchClick, which calls the borrowed OcspUiIfc.
 */
#include "gui/dialogs/DlgOcspI.h"

#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgMetrics.h"
#include "messages/DlgMsgMap.h"

namespace {

UniString text(int key) { return UniString(getDlgMsgText(key)); }

// Without an icon set the Icon is still returned, only with no image assigned, so makeVerdictGroup
// can measure and place it in both cases.
RefPtr<Icon> verdictIcon(bool ok) {
  RefPtr<Icon> icon(new Icon(0, 32));
  if (DlgIconSet* icons = DlgIconSet::getInstance()) icon->setIcon(ok ? icons->getOkIconLarge() : icons->getErrorIconLarge());
  return icon;
}

}  // namespace

RefPtr<FormattedLabel> makeServerLine(const UniString& address, double innerWidth) {
  // The address comes from a certificate or the answering peer: one line.
  UniString line(getDlgMsgText(DLG_SERVERADDRESS) + u" " + escapeControls(address.wstr()));
  // The label stays 0.5 narrower than the panel: 29.0 becomes 28.5.
  return RefPtr<FormattedLabel>(new FormattedLabel(line, innerWidth - 0.5, true, true));
}

RefPtr<GroupBoxLumora> makeVerdictGroup(const UniString& title, double outerWidth, bool ok, const UniString& label,
                                        bool extraSpaceBelow,
                                        const std::function<void(ItemBox& content, double inner)>& more) {
  // Created without a child because the content's width depends on the frame size of the group;
  // setItem adds the content at the end.
  RefPtr<GroupBoxLumora> group(new GroupBoxLumora(title, nullptr, ItemSize{10.0, 10.0}));
  group->spaceLeft = 0.5;
  group->spaceTop = 0.2;
  group->spaceRight = 0.5;
  group->spaceBottom = 0.5;
  // The 1.0 is the sum of the left and right spacing set above. With an outer width of 29.0 and a
  // frame of 1.0, for example, 27.0 remain.
  double inner = outerWidth - (group->getFrameSize().width + 1.0);
  RefPtr<ItemBox> content(new ItemBox(false, false, false, false, false));
  // A spacer without height that holds the content at full width, however short the label is.
  content->add(new ItemSpace(inner, 0.0));
  RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
  RefPtr<Icon> icon = verdictIcon(ok);
  row->add(icon.get());
  row->add(new ItemSpace(1.0, 0.0));
  // Icon plus gap, taken off the label's width so that long text wraps beside the icon. With an
  // inner width of 27.0 and an icon 3.0 wide, used is 4.0 and the label gets 22.5.
  double used = icon->getSize(true).width + 1.0;
  RefPtr<ItemBox> textBox(new ItemBox(false, false, false, false, false));
  textBox->add(new ItemSpace(0.0, 0.2));
  textBox->add(new FormattedLabel(label, inner - used - 0.5, extraSpaceBelow, true));
  row->add(textBox.get());
  content->add(row.get());
  // Called at once and not stored, so the callback may capture the caller's locals. An empty
  // function is skipped, since calling it would throw.
  if (more) more(*content, inner);
  group->setItem(content.get());
  return group;
}

void addAnswerField(ItemBox& panel, const UniString& heading, const UniString& answer, const ItemSize& size) {
  panel.add(new FormattedLabel(heading, size.width - 0.5, true, true));
  RefPtr<Edit> field(new Edit(answer, size));
  field->multiLine = true;
  field->vScroll = true;
  field->hScroll = true;
  field->setReadOnly(true);
  panel.add(field.get());
}

RefPtr<ItemBox> makePanel(double left, double top, double right, double bottom) {
  RefPtr<ItemBox> panel(new ItemBox(false, false, false, false, false));
  panel->left = left;
  panel->top = top;
  panel->right = right;
  panel->bottom = bottom;
  return panel;
}

RefPtr<ItemBox> makeBottomRow() {
  RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
  row->left = 0.5;
  row->top = 1.0;
  row->right = 0.0;
  row->bottom = 0.5;
  return row;
}

// The spacer pushes the button to the right: for a width of 30.0 and a button of 9.0 it is 20.0.
// With the row's left margin of 0.5 the button ends at 29.5, leaving 0.5 free.
RefPtr<ItemBox> makeOkRow(double dialogWidth, const ItemSize& button) {
  RefPtr<ItemBox> row = makeBottomRow();
  row->add(new ItemSpace(dialogWidth - (button.width + 1.0), 0.0));
  row->add(new Button(UniString(getDlgMsgText(DLG_BUTTON_OK)), button, ui::IDOK));
  return row;
}

// Wraps the panel in a box of its own, so the panel keeps the margins makePanel gave it. A missing
// icon set leaves the window icon unset.
void prepareServiceDialog(Dialog& dialog, const UniString& title, DlgItem* panel) {
  dialog.setLimitToWorkArea(true);
  dialog.setTitle(title);
  dialog.setLayoutFlags(false, false, false, false);
  RefPtr<ItemBox> middle(new ItemBox(false, false, false, false, false));
  middle->add(panel);
  dialog.setMiddleItem(middle.get());
  if (DlgIconSet* icons = DlgIconSet::getInstance()) dialog.setIcon(icons->getDialogIcon());
}

DlgOcspI::~DlgOcspI() {
  saveButton_.reset();
  ocspCertButton_.reset();
  bottomRow_.reset();
  panel_.reset();
}

bool DlgOcspI::showDialog(OcspUiIfc* ocsp, UniString address, UniString responseText, bool certStatus,
                          UniString certStatusText, bool signatureStatus, UniString signatureStatusText) {
  DlgOcspI dialog;
  return dialog.runDlg(ocsp, address, responseText, certStatus, certStatusText, signatureStatus, signatureStatusText,
                       DlgMetrics::getInstance()->getLdapOcspDialogWidth());
}

// Expects to run once per object, as showDialog does with a fresh one: a second run would make new
// buttons but show the first panel again.
bool DlgOcspI::runDlg(OcspUiIfc* ocsp, UniString address, UniString responseText, bool certStatus,
                      const UniString& certStatusText, bool signatureStatus, const UniString& signatureStatusText,
                      double width) {
  TRACE_SCOPE("DlgOcspI::runDlg");
  if (traceIsOn()) {
    TRACE("DlgOcspI::runDlg *******************");
    TRACE("Address    =%s", address.toString().c_str());
    TRACE("CertStatus(%s)=%s", certStatus ? "true" : "false", certStatusText.toString().c_str());
    TRACE("OCSPStatus(%s)=%s", signatureStatus ? "true" : "false", signatureStatusText.toString().c_str());
    TRACE("Text       =%s", responseText.toString().c_str());
  }
  ItemSize b = DlgMetrics::getInstance()->getButtonSize();
  ocsp_ = ocsp;
  RefPtr<OcspClickHandler> handler(new OcspClickHandler(this));
  prepareServiceDialog(*this, text(DLG_OCSP_TITLE),
                       getOcspItem(width, 0.5, 0.5, 0.5, 0.0, address, responseText, certStatus, certStatusText,
                                   signatureStatus, signatureStatusText));
  bottomRow_ = makeBottomRow();
  RefPtr<Button> close(new Button(text(DLG_OCSP_CLOSE_BUTTON), b, ui::IDOK));
  ocspCertButton_ = new Button(text(DLG_OCSP_OCSPCERT_BUTTON), b);
  ocspCertButton_->clickHandler = handler.get();
  // A null interface or a missing responder certificate disables the button; the save button
  // follows the same pattern.
  ocspCertButton_->setEnabled(ocsp_ != nullptr && ocsp_->hasOcspCert());
  saveButton_ = new Button(text(DLG_OCSP_SAVERESPONSE_BUTTON), b);
  saveButton_->clickHandler = handler.get();
  saveButton_->setEnabled(ocsp_ != nullptr && ocsp_->couldSaveOcspResponse());
  // Shares the free width between the two gaps. For 30.0 and buttons of 9.0 it is (30.0 - 28.0) /
  // 2 = 1.0; the 1.0 in the sum stands for the 0.5 left at both ends of the row.
  double gap = (width - (3 * b.width + 1.0)) / 2;
  bottomRow_->add(saveButton_.get());
  bottomRow_->add(new ItemSpace(gap, 0.0));
  bottomRow_->add(ocspCertButton_.get());
  bottomRow_->add(new ItemSpace(gap, 0.0));
  bottomRow_->add(close.get());
  setBottomItem(bottomRow_.get());
  // The close button takes the focus for the modal loop. The member is cleared afterwards, so no
  // reference to the button remains there once the window is closed.
  focusItem = close.get();
  bool result = DoModalLeavingParent();
  focusItem = nullptr;
  return result;
}

ItemBox* DlgOcspI::getOcspItem(double width, double left, double top, double right, double bottom,
                               UniString address, UniString responseText, bool certStatus,
                               const UniString& certStatusText, bool signatureStatus,
                               const UniString& signatureStatusText) {
  // A panel that exists is returned as it is and the new texts are ignored.
  if (panel_) return panel_.get();
  double o = width - (left + right);
  panel_ = makePanel(left, top, right, bottom);
  panel_->add(makeServerLine(address, o).get());
  panel_->add(makeVerdictGroup(text(DLG_OCSP_CERTSTATUS_GROUPBOX_TITLE), o, certStatus, certStatusText, true).get());
  panel_->add(new ItemSpace(0.0, 0.5));
  addAnswerField(*panel_, text(DLG_OCSP_RESPONSE_TITLE), responseText, ItemSize{o, 15.0});
  panel_->add(new ItemSpace(0.0, 0.5));
  panel_->add(
      makeVerdictGroup(text(DLG_OCSP_VERIFYSIGN_TITLE), o, signatureStatus, signatureStatusText, true).get());
  return panel_.get();
}

// Returns 1 for a handled click and 0 for null. Without an OcspUiIfc the two known buttons fall
// through to the last line like unknown ones, and their pointer is returned as a number.
intptr_t DlgOcspI::dispatchClick(DlgItem* button) {
  if (button == nullptr) return 0;
  if (button == ocspCertButton_.get() && ocsp_ != nullptr) {
    ocsp_->showOcspCert();
    return 1;
  }
  if (button == saveButton_.get() && ocsp_ != nullptr) {
    ocsp_->saveOcspResponse();
    return 1;
  }
  return reinterpret_cast<intptr_t>(button);
}
