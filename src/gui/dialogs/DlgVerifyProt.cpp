/*
 * Builds the modal summary of a verification protocol from a borrowed VerifyProtIfc and runs it.
 * runDlg takes the middle panel from getVerifyProtItem, adds its own row of buttons and blocks
 * until the dialog closes. The interface must stay valid for that whole time, since clicks read
 * the info text and the log path from it only when they happen. A log file that cannot be opened
 * is noticed either at once in dispatchClick or later in windowProc, and both end in the same
 * warning.
 */
#include "gui/dialogs/DlgVerifyProt.h"

#include <algorithm>

#include "core/Trace.h"
#include "gui/DlgIconSet.h"
#include "gui/dialogs/DlgMetrics.h"
#include "gui/dialogs/DlgOcspI.h"
#include "gui/dialogs/ItemDialogActions.h"
#include "gui/dialogs/MessageDialog.h"
#include "messages/DlgMsgMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

// A handle of 0 leaves the icon without a picture but still yields an item, so callers can add the
// result without a null check.
RefPtr<Icon> iconOf(int pixels, int handle) {
  RefPtr<Icon> icon(new Icon(0, pixels));
  if (handle != 0) icon->setIcon(handle);
  return icon;
}

RefPtr<FormattedLabel> label(const UniString& text, double width) {
  return RefPtr<FormattedLabel>(new FormattedLabel(text, width, true, true));
}

// The frame comes back empty and gets its content later through setItem. The 0.5 on either side is
// counted again by hand in the inner width of getVerifyProtItem, so the two must change together.
RefPtr<GroupBoxLumora> group(const UniString& title, double size, double bottom) {
  RefPtr<GroupBoxLumora> g(new GroupBoxLumora(title, nullptr, ItemSize{size, size}));
  g->spaceLeft = 0.5;
  g->spaceTop = 0.2;
  g->spaceRight = 0.5;
  g->spaceBottom = bottom;
  return g;
}

}  // namespace

// Must run before the parameters go to the dialog: the three strings start out empty, and so would
// the window title, the log button and the heading of the checks.
void fillVerifyProtTexts(VerifyProtParams& params) {
  params.showLogText = getVxbMsgText(VXB_VLOG_SHOW);
  params.title = getVxbMsgText(VXB_VLOG);
  params.accomplishedTitle = getVxbMsgText(VXB_VLOG_PROOF);
}

VerifyProtWex::~VerifyProtWex() {
  infoButton_.reset();
  panel_.reset();
}

// The interface is stored before the null test, so after a call with null the info button's clicks
// are ignored instead of reaching the previous interface. The returned pointer is borrowed: panel_
// holds the item, and the next successful call replaces it.
ItemBox* VerifyProtWex::getVerifyProtItem(double width, double left, double top, double right, double bottom,
                                          VerifyProtIfc* ifc) {
  TRACE_SCOPE("VerifyProtWex::getVerifyProtItem");
  ifc_ = ifc;
  if (ifc == nullptr) return nullptr;
  double u = width - (left + right);
  RefPtr<VerifyProtPanelClickHandler> handler(new VerifyProtPanelClickHandler(this));
  ui::Font font = DefaultFont::getInstance()->createStockFont();
  int h = getTextExtent(UniString(u"W"), &font).cy;
  // A height of 0 would make the quotient below infinite.
  if (h == 0) h = 13;
  // Width of a 16-pixel icon in text heights: h = 16 gives 1.0, h = 13 gives about 1.23. A
  // 32-pixel icon takes 2 * s.
  double s = 16.0 / h;
  ItemSize nb = DlgMetrics::getInstance()->getNarrowButtonSize();
  panel_ = new ItemBox(false, false, false, false, false);
  DlgIconSet* icons = DlgIconSet::getInstance();

  UniString fileNameLabel(ifc->getFileNameLabel()), timeLabel(ifc->getTimeLabel()), pathLabel = ifc->getPathLabel();
  int state = ifc->getResultState();
  UniString verdict(state == 0 ? ifc->getStatusOkText() : state == 1 ? ifc->getStatusFailedText()
                                                                     : ifc->getStatusLocalOnlyText());
  int large = 0;
  if (icons != nullptr) {
    if (state == 0) large = icons->getOkIconLarge();
    else if (state == 1) large = icons->getErrorIconLarge();
    else if (state == 2) large = icons->getOkWarningIconLarge();
  }
  RefPtr<Icon> largeIcon = iconOf(32, large);
  UniString documentText(ifc->getDocumentHeading() + u"\r\n" +
                         (ifc->isDocumentOk() ? ifc->getDocumentOkText() : ifc->getDocumentFailedText()));
  TRACE("Data Sign: *%s*", documentText.toString().c_str());
  UniString certText(ifc->getCertHeading()), onlineText(ifc->getOnlineHeading());
  auto small = [&](bool ok) {
    return iconOf(16, icons == nullptr ? 0 : ok ? icons->getOkIcon() : icons->getErrorIcon());
  };
  RefPtr<Icon> documentIcon = small(ifc->isDocumentOk()), certIcon = small(ifc->isCertOk()),
               onlineIcon = small(ifc->isOnlineOk());

  // The label column is as wide as the widest label plus a gap of 1.0, so the values line up.
  // Label widths of 6, 4 and 8 give lc = 9; with u = 39 the values get 30.
  double lc = 1.0 + std::max({calculateTextSize(fileNameLabel, false, nullptr, 0.0).width,
                              calculateTextSize(timeLabel, false, nullptr, 0.0).width,
                              calculateTextSize(pathLabel, false, nullptr, 0.0).width});
  // Takes raw pointers: the temporaries whose get() is passed in live until the end of the full
  // statement, so they are still there when the finished row is added to the panel.
  auto row = [&](DlgItem* a, DlgItem* b) {
    RefPtr<ItemBox> r(new ItemBox(true, false, false, false, false));
    r->add(a);
    r->add(b);
    return r;
  };
  // Has no height; it holds the panel at the full width u even if the rows are shorter.
  panel_->add(new ItemSpace(u, 0.0));
  panel_->add(row(label(fileNameLabel, lc).get(), label(ifc->getFileName(), u - lc).get()).get());
  panel_->add(row(label(timeLabel, lc).get(), label(ifc->getVerificationTime(), u - lc).get()).get());
  // An edit field rather than a label, so that a long path scrolls sideways instead of wrapping.
  RefPtr<Edit> folder(new Edit(ifc->getLogDirectory(), ItemSize{u - lc, 2.0}));
  folder->setDisplayOnly(true);
  folder->clientEdge = false;
  folder->autoHScroll = true;
  panel_->add(row(label(pathLabel, lc).get(), folder.get()).get());
  panel_->add(new ItemSpace(0.5));

  RefPtr<GroupBoxLumora> result = group(UniString(ifc->getResultTitle()), 5.0, 0.5);
  // Usable width inside a frame: with u = 39 and a frame 0.6 wide, inner is 37.4. It is measured
  // on this box but also used for the qualified signatures and the checks, so all three boxes need
  // the same side spaces.
  double inner = u - (0.5 + 0.5 + result->getFrameSize().width);
  RefPtr<ItemBox> resultContent(new ItemBox(false, false, false, false, false));
  resultContent->add(new ItemSpace(inner, 0.0));
  RefPtr<ItemBox> verdictRow(new ItemBox(true, false, false, false, false));
  verdictRow->add(largeIcon.get());
  verdictRow->add(new ItemSpace(0.5));
  // The text gets what the large icon and the gap leave over: 37.4 - 2 * 1.0 - 0.5 = 34.9 for s =
  // 1.0.
  verdictRow->add(label(verdict, inner - 2 * s - 0.5).get());
  resultContent->add(verdictRow.get());
  // A rebuilt panel may have no info button; without the reset, dispatchClick would still compare
  // with the button of the previous panel.
  infoButton_.reset();
  if (ifc->isLocalOnly()) {
    infoButton_ = new Button(UniString(ifc->getInfoButtonText()), nb);
    infoButton_->clickHandler = handler.get();
    RefPtr<ItemBox> infoRow(new ItemBox(true, false, false, false, false));
    // Spacer and button together are exactly inner wide, which puts the button at the right edge.
    infoRow->add(new ItemSpace(inner - nb.width, 0.0));
    infoRow->add(infoButton_.get());
    resultContent->add(infoRow.get());
  }
  result->setItem(resultContent.get());
  panel_->add(result.get());
  panel_->add(new ItemSpace(0.5));

  if (ifc->isQualified()) {
    RefPtr<GroupBoxLumora> qualified = group(UniString(ifc->getQualifiedTitle()), 5.0, 0.5);
    RefPtr<ItemBox> qualifiedRow(new ItemBox(true, false, false, false, false));
    qualifiedRow->add(iconOf(32, icons != nullptr ? icons->getQualifiedIconLarge() : 0).get());
    qualifiedRow->add(new ItemSpace(0.5));
    qualifiedRow->add(label(UniString(ifc->getQualifiedText()), inner - 2 * s - 0.5).get());
    qualified->setItem(qualifiedRow.get());
    panel_->add(qualified.get());
  }
  panel_->add(new ItemSpace(0.5));

  RefPtr<GroupBoxLumora> proofs = group(UniString(ifc->getAccomplishedTitle()), 10.0, 0.2);
  RefPtr<ItemBox> proofsContent(new ItemBox(false, false, false, false, false));
  proofsContent->add(new ItemSpace(inner, 0.0));
  auto proofRow = [&](Icon* icon, const UniString& text) {
    RefPtr<ItemBox> r(new ItemBox(true, false, false, false, false));
    r->add(icon);
    r->add(new ItemSpace(0.5));
    r->add(label(text, inner - s - 0.5).get());
    return r;
  };
  proofsContent->add(proofRow(documentIcon.get(), documentText).get());
  proofsContent->add(new ItemSpace(0.3));
  proofsContent->add(proofRow(certIcon.get(), certText).get());
  proofsContent->add(new ItemSpace(0.3));
  proofsContent->add(proofRow(onlineIcon.get(), onlineText).get());
  proofs->setItem(proofsContent.get());
  panel_->add(proofs.get());

  panel_->left = left;
  panel_->top = top;
  panel_->right = right;
  panel_->bottom = bottom;
  return panel_.get();
}

// infoButton_ is null unless the result is local only. A null button must therefore be refused on
// its own, as it would otherwise equal the missing one.
void VerifyProtWex::dispatchClick(DlgItem* button) {
  if (button == nullptr || ifc_ == nullptr || button != infoButton_.get()) return;
  showInfo(UniString(ifc_->getInfoText()));
}

DlgVerifyProt::~DlgVerifyProt() {
  showLogButton_.reset();
  okButton_.reset();
  bottomRow_.reset();
}

bool DlgVerifyProt::showDialog(VerifyProtIfc* ifc) {
  DlgVerifyProt dialog;
  return dialog.runDlg(ifc, DlgMetrics::getInstance()->getVerifyProtDialogWidth());
}

bool DlgVerifyProt::runDlg(VerifyProtIfc* ifc, double width) {
  TRACE_SCOPE("DlgVerifyProt::runDlg");
  ifc_ = ifc;
  if (ifc == nullptr) return false;
  RefPtr<VerifyProtClickHandler> handler(new VerifyProtClickHandler(this));
  ItemSize b = DlgMetrics::getInstance()->getWideButtonSize();
  prepareServiceDialog(*this, UniString(ifc->getTitle()), getVerifyProtItem(width, 0.5, 0.5, 0.5, 0.0, ifc));
  bottomRow_ = makeBottomRow();
  showLogButton_ = new Button(UniString(ifc->getShowLogText()), b);
  showLogButton_->clickHandler = handler.get();
  // Carries IDOK instead of a click handler, so dispatchClick never sees this button.
  okButton_ = new Button(UniString(getDlgMsgText(DLG_BUTTON_OK)), b, ui::IDOK);
  bottomRow_->add(showLogButton_.get());
  // Pushes OK to the right. With width 40 and buttons 10 wide the spacer is 19, and the row of 39
  // matches the panel content between its two margins of 0.5.
  bottomRow_->add(new ItemSpace(width - (2 * b.width + 1.0), 0.0));
  bottomRow_->add(okButton_.get());
  setBottomItem(bottomRow_.get());
  focusItem = okButton_.get();
  bool result = DoModalLeavingParent();
  // The pointer is not to outlast the run, because the buttons are released with the dialog.
  focusItem = nullptr;
  return result;
}

namespace {

void showNoProgram(const std::string& path) {
  MessageDialog box;
  box.title = UniString(getDlgMsgText(DLG_DEFAULT_WARN_TITLE));
  box.text = noProgramText(path);
  box.kind = 2;
  box.run();
}

}  // namespace

void DlgVerifyProt::dispatchClick(DlgItem* button) {
  TRACE_SCOPE("DlgVerifyProt::dispatchClick");
  if (button == nullptr || button != showLogButton_.get() || ifc_ == nullptr) return;
  // The viewer runs on its own: the dialog stays live meanwhile.
  const std::string path = ifc_->getLogFilePath().toString();
  TRACE("Log.: %s", path.c_str());
  // False means the opening failed right away; a later failure arrives as WM_SHELL_OPEN_FAILED.
  if (!ui::shellOpenFor(getWnd(), path)) showNoProgram(path);
}

// One message can stand for several failed openings, so the whole list is taken and each path gets
// its own warning. Other messages go on to Dialog.
intptr_t DlgVerifyProt::windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  if (msg != ui::WM_SHELL_OPEN_FAILED) return Dialog::windowProc(msg, wParam, lParam, handled);
  handled = true;
  for (const std::string& path : ui::takeFailedOpenings(getWnd())) showNoProgram(path);
  return 0;
}
