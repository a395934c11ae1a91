/*
 * Builds and drives a panel of three status lines, one or two lists and two buttons, as wide as
 * its texts need within a limit. The setters keep texts, icons and rows in members and pass them
 * on to the controls once createItem has made them. Issuer rows and the usage text depend on modes
 * that createItem sets, so they are taken only after it. A selection or a press of Details records
 * an action code and notifies the observers, which then ask the panel what happened.
 */
#include "gui/dialogs/ShowCardCertView.h"

#include <algorithm>

#include "core/ModuleEnvironment.h"
#include "core/Trace.h"
#include "gui/dialogs/DlgMetrics.h"
#include "gui/dialogs/MessageDialog.h"
#include "messages/CertMsgMap.h"
#include "messages/DlgMsgMap.h"

namespace {

// Hands a list's new selection to the panel.
class ListSelectionHandler : public ClickHandler {
 public:
  explicit ListSelectionHandler(ShowCardCertView* panel) : panel(panel) {}
  // The pointer is null once the panel is destroyed; the list may still call, and nothing happens.
  int handle(DlgItem* item) override {
    if (panel != nullptr) panel->handleListSelection(item);
    return 0;
  }
  ShowCardCertView* panel;
};

// The Details button: action code 2, then the observers.
class DetailsRequestHandler : public ClickHandler {
 public:
  DetailsRequestHandler(Observable* observable, int* actionCode) : observable(observable), actionCode(actionCode) {}
  int handle(DlgItem*) override {
    // Set before the observers are called, so that isDetailsRequest already answers true inside
    // their update.
    if (actionCode != nullptr) *actionCode = 2;
    if (observable != nullptr) observable->notifyObservers();
    return 0;
  }
  Observable* observable;
  int* actionCode;
};

}  // namespace

ShowCardCertView::ShowCardCertView(bool restrictionLine) : restrictionLine_(restrictionLine) {}

ShowCardCertView::~ShowCardCertView() {
  // The windows may outlive the panel in their dialog: the handlers forget it.
  for (ListControl* list : {subjectList_.get(), issuerList_.get()})
    if (list != nullptr)
      if (auto* h = dynamic_cast<ListSelectionHandler*>(list->selectionHandler.get())) h->panel = nullptr;
  // The cast leaves a handler of another kind untouched. Both pointers cleared here lead into the
  // panel itself, to its Observable base and to actionCode_.
  if (detailsButton_)
    if (auto* h = dynamic_cast<DetailsRequestHandler*>(detailsButton_->clickHandler.get())) {
      h->observable = nullptr;
      h->actionCode = nullptr;
    }
  if (infoButton_)
    if (auto* f = dynamic_cast<ClickForwarder*>(infoButton_->clickHandler.get())) f->target = nullptr;
}

DlgItem* ShowCardCertView::createItem(ItemSize size, double left, double top, double right, double bottom,
                                      UniString groupTitle, UniStringArray columnTitles, UniString infoCaption,
                                      UniString detailsCaption, bool twoLists, bool usageSuffix) {
  TRACE_SCOPE("ShowCardCertView::createItem");
  twoLists_ = twoLists;
  usageSuffix_ = usageSuffix;
  RefPtr<ClickForwarder> forwarder(new ClickForwarder(this));
  if (groupBox_) return groupBox_.get();

  host_ = new MfcGuiWindow();
  host_->addStyle(ui::WS_CLIPCHILDREN);
  // A text unit of 0 would make the division below fail, so 13 stands in; the 16 of the icon is
  // then 16 / 13, about 1.23 units.
  double unit = host_->textUnit != 0.0 ? host_->textUnit : 13.0;
  const ItemSize buttonSize = DlgMetrics::getInstance()->getWideButtonSize();
  const double iconWidth = 16.0 / unit;

  // Must be stored before neededColumnWidths is called, which takes the number of columns from
  // these titles.
  columnTitles_ = columnTitles;
  groupBox_ = new GroupBoxLumora(groupTitle, nullptr, size);
  ItemSize frame = groupBox_->getFrameSize();
  // The room inside the frame: the width less two spaces of 0.5, the outer margins and the frame.
  // Example: 40 wide with margins of 1 and a frame of 0.5 leaves 40 - 3.5 = 36.5.
  double w = size.width - (0.5 + 0.5 + left + right + frame.width);
  // Wider, as far as allowed, where the rows' texts do not fit the list.
  if (widestWidth > size.width) {
    // Starts with the 0.3 that listWidth_ later takes off w. Example: with a width of 40, a limit
    // of 50, w 36 and 41 needed, grow is min(10, 5) = 5, which makes the size 45 and w 41. The
    // group box is made anew because it was built with the old size.
    double needed = 0.3;
    for (double width : neededColumnWidths()) needed += width;
    const double grow = std::min(widestWidth - size.width, std::max(0.0, needed - w));
    if (grow > 0.0) {
      size.width += grow;
      w += grow;
      groupBox_ = new GroupBoxLumora(groupTitle, nullptr, size);
    }
  }
  width_ = size.width;
  host_->setMinSize(size);
  host_->setMaxSize(size);
  groupBox_->spaceLeft = groupBox_->spaceTop = groupBox_->spaceRight = groupBox_->spaceBottom = 0.5;

  column_ = new ItemBox(false, false, false, false, false);
  column_->add(new ItemSpace(w, 0.0));
  for (int k = 0; k < 3; ++k) {
    RefPtr<ItemBox> row(new ItemBox(true, false, false, false, false));
    iconItems_[k] = new Icon(0, 16);
    iconItems_[k]->setIcon(icons_[k]);
    row->add(iconItems_[k].get());
    row->add(new ItemSpace(0.5, 0.0));
    double labelWidth = w - iconWidth - 0.5;
    if (k == 2) labelWidth -= buttonSize.width;
    textItems_[k] = new FormattedLabel(texts_[k], labelWidth, true, true);
    FormattedLabel& label = *textItems_[k];
    const double margins = label.insetTop + label.insetBottom;
    ItemSize labelSize = label.getSize(false);
    // A label without text measures no more than its insets; 1.1 reserves a line for a text set
    // after the panel is built.
    if (labelSize.height <= margins) labelSize.height = margins + 1.1;
    // The third label gets its height from the parts it may hold, not from its present text, since
    // usage and restriction can arrive later. With neither part the measured height stays.
    if (k == 2) {
      if (usageSuffix_ && restrictionLine_)
        labelSize.height = margins + 3.1;
      else if (usageSuffix_)
        labelSize.height = margins + 2.7;
      else if (restrictionLine_)
        labelSize.height = margins + 1.5;
    }
    label.setSize(labelSize);
    row->add(textItems_[k].get());
    if (k == 2) {
      infoButton_ = new Button(infoCaption, buttonSize);
      infoButton_->clickHandler = forwarder;
      row->add(infoButton_.get());
    }
    column_->add(row.get());
    column_->add(new ItemSpace(0.0, k < 2 ? 0.5 : 0.1));
  }
  column_->add(new ItemSpace(0.0, 0.2));
  // The proxies hold the places of the lists in the column: a list can be sized only after the
  // rest of the panel has been measured.
  RefPtr<ItemProxy> subjectProxy(new ItemProxy());
  RefPtr<ItemProxy> issuerProxy;
  if (twoLists_)
    column_->add(new Label(UniString(getDlgMsgText(DLG_SHOWCARDCERT_LABEL_USER_CERT)), ItemSize{w - 1.0, 1.1}));
  column_->add(subjectProxy.get());
  if (twoLists_) {
    column_->add(new ItemSpace(w, 0.4));
    column_->add(new Label(UniString(getDlgMsgText(DLG_SHOWCARDCERT_LABEL_ISSUER_CERT)), ItemSize{w - 1.0, 1.1}));
    issuerProxy = new ItemProxy();
    column_->add(issuerProxy.get());
  }
  column_->add(new ItemSpace(w, 0.5));
  RefPtr<ItemBox> detailsRow(new ItemBox(true, false, false, false, false));
  detailsRow->add(new ItemSpace(w - buttonSize.width, 0.0));
  detailsButton_ = new Button(detailsCaption, buttonSize);
  // The handler writes through the address of actionCode_, so it depends on the panel's life; the
  // destructor cuts this link.
  detailsButton_->clickHandler = new DetailsRequestHandler(this, &actionCode_);
  detailsRow->add(detailsButton_.get());
  column_->add(detailsRow.get());

  groupBox_->setItem(column_.get());
  outer_ = new ItemBox(false, false, false, false, false);
  outer_->left = left;
  outer_->top = top;
  outer_->right = right;
  outer_->bottom = bottom;
  outer_->add(groupBox_.get());
  host_->setItem(outer_.get());

  // The lists take the height that the measured panel leaves over. Example: 30 less 18 is 12, the
  // restriction line makes it 12.4, and two lists get 6.2 each.
  double listHeight = size.height - outer_->getSize(false).height;
  if (restrictionLine_) listHeight += 0.4;
  if (twoLists_) listHeight /= 2.0;
  selectedIndex_ = 0;

  const int n = columnTitles.count();
  listWidth_ = w - 0.3;
  const std::vector<double> widths = columnWidths(listWidth_);
  // One handler serves both lists; handleListSelection tells them apart by the item it is given.
  RefPtr<ClickHandler> selection(new ListSelectionHandler(this));
  // Both lists are made in either mode, but the issuer list is placed only in two-list mode. Its
  // pointer therefore does not tell the mode; twoLists_ does.
  for (RefPtr<ListControl>* list : {&subjectList_, &issuerList_}) {
    *list = new ListControl(ItemSize{w, listHeight});
    (*list)->addExStyle(ui::WS_EX_CLIENTEDGE);
    (*list)->selectionHandler = selection;
    for (int i = 0; i < n; ++i) {
      ListColumn column;
      column.title = columnTitles.get(i);
      column.width = widths[static_cast<size_t>(i)];
      (*list)->addColumn(column);
    }
  }
  subjectProxy->setItem(subjectList_.get());
  if (twoLists_) {
    issuerProxy->setItem(issuerList_.get());
    // The setter assigns its argument to the very member these rows come from, so it is given a
    // copy.
    setIssuerRows(ListRows(issuerRows_));
  }
  setSubjectRows(ListRows(subjectRows_));
  outer_->setPosition(ItemPoint{0.0, 0.0});
  return host_.get();
}

// One index runs through both lists, the issuer rows counted after the subject rows: with 3
// subject rows, issuer row 1 gives 4. No selection gives -1. The result is also kept for
// setIssuerRows, and before the panel is built the kept value is returned.
int ShowCardCertView::getSelectedIndex() {
  if (!subjectList_) return selectedIndex_;
  int index = subjectList_->getCurSel();
  if (twoLists_ && index == -1 && issuerList_) {
    int issuer = issuerList_->getCurSel();
    index = issuer == -1 ? -1 : issuer + subjectList_->getRowCount();
  }
  selectedIndex_ = index;
  return index;
}

namespace {
// A column's room beside its text: the cell's and the header's padding.
constexpr double kColumnPadding = 1.5;
}  // namespace

// Both lists are measured together, so one set of widths fits either. A row with fewer cells than
// there are titles is allowed; its absent cells count for nothing.
std::vector<double> ShowCardCertView::neededColumnWidths() const {
  std::vector<double> needed;
  for (int i = 0; i < columnTitles_.count(); ++i) {
    double widest = calculateTextSize(columnTitles_.get(i), false, nullptr, 0.0).width;
    for (const ListRows* rows : {&subjectRows_, &issuerRows_})
      for (const ListRow& row : *rows)
        if (static_cast<size_t>(i) < row.size())
          widest = std::max(widest, calculateTextSize(row[static_cast<size_t>(i)], false, nullptr, 0.0).width);
    needed.push_back(widest + kColumnPadding);
  }
  return needed;
}

// Each column at least as wide as its texts need, the room left over in the
// list's shares (the first column 0.4, the others alike): a column is never
// cut; texts wider than the list make it scroll.
std::vector<double> ShowCardCertView::columnWidths(double listWidth) const {
  std::vector<double> widths = neededColumnWidths();
  const size_t n = widths.size();
  double total = 0.0;
  for (double width : widths) total += width;
  // Example: needs of 5, 3 and 2 in a list of 20 leave 10 to spare; the first column gets 4 of it,
  // the others 3 each, which makes 9, 6 and 5. A single column takes all the spare room, and needs
  // above the list's width leave none.
  const double spare = std::max(0.0, listWidth - total);
  for (size_t i = 0; i < n; ++i) widths[i] += spare * (n == 1 ? 1.0 : i == 0 ? 0.4 : 0.6 / static_cast<double>(n - 1));
  return widths;
}

void ShowCardCertView::fitColumns() {
  const std::vector<double> widths = columnWidths(listWidth_);
  for (ListControl* list : {subjectList_.get(), issuerList_.get()})
    if (list != nullptr) list->setColumnWidths(widths);
}

void ShowCardCertView::setSubjectRows(const ListRows& rows) {
  subjectRows_ = rows;
  // Before createItem the rows are only kept; createItem calls this setter again to show them.
  if (!subjectList_) return;
  fitColumns();
  subjectList_->setRows(subjectRows_);
  selectedIndex_ = 0;
  subjectList_->setCurSel(0);
}

void ShowCardCertView::setIssuerRows(const ListRows& rows) {
  if (!twoLists_) return;
  issuerRows_ = rows;
  // The subject list stands for both here, as createItem makes the two in one loop.
  if (!subjectList_) return;
  fitColumns();
  issuerList_->setRows(issuerRows_);
  // An index past the subject rows means an issuer row was selected, and it moves to the first
  // one. Example: with 2 subject rows, index 4 becomes 2, which is issuer row 0.
  if (selectedIndex_ >= subjectList_->getRowCount()) {
    selectedIndex_ = subjectList_->getRowCount();
    issuerList_->setCurSel(0);
  }
}

void ShowCardCertView::showText(int line) {
  if (textItems_[line]) textItems_[line]->setText(texts_[line]);
}

void ShowCardCertView::setText(int line, const UniString& text) {
  if (text == texts_[line]) return;
  texts_[line] = text;
  showText(line);
}

void ShowCardCertView::setIcon(int line, int icon) {
  if (icon == icons_[line]) return;
  icons_[line] = icon;
  if (iconItems_[line]) iconItems_[line]->setIcon(icon);
}

void ShowCardCertView::setSignatureStatus(const UniString& text) { setText(0, text); }
void ShowCardCertView::setValidityStatus(const UniString& text) { setText(1, text); }

// Starts the third line anew, so a restriction added before is lost; call addRestrictionText after
// it. An empty usage leaves out the appended part and its line break.
void ShowCardCertView::setCertificateType(const UniString& text, const UniString& usage) {
  if (usageSuffix_ && !usage.empty()) {
    UniString line(text);
    line += getCertMsgText(CE_GRPTITLE_APPEND_USSAGE);
    line += u"\r\n";
    line += usage;
    setText(2, line);
  } else {
    setText(2, text);
  }
}

// Adds a line to the text already there, so calls with different texts pile up until
// setCertificateType replaces the whole.
void ShowCardCertView::addRestrictionText(const UniString& text) {
  if (!restrictionLine_ || text == texts_[2]) return;
  if (!text.empty()) {
    texts_[2] += u"\r\n";
    texts_[2] += text;
  }
  showText(2);
}

void ShowCardCertView::setSignatureIcon(int icon) { setIcon(0, icon); }
void ShowCardCertView::setValidityIcon(int icon) { setIcon(1, icon); }
void ShowCardCertView::setCertificateTypeIcon(int icon) { setIcon(2, icon); }

void ShowCardCertView::handleListSelection(DlgItem* list) {
  // Code 0 is what isSelectionChange looks for. Clearing the other list leaves one selection at
  // most, which getSelectedIndex needs since it looks at the subject list first; both steps come
  // before the observers are told.
  actionCode_ = 0;
  if (twoLists_) {
    if (list == subjectList_.get()) {
      if (issuerList_) issuerList_->clearSelection();
    } else if (subjectList_) {
      subjectList_->clearSelection();
    }
  }
  notifyObservers();
}

UniString ShowCardCertView::getInformationText() {
  UniString text(getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT1));
  text += u"\r\n\r\n";
  text += getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT2);
  text += u"\r\n\r\n";
  text += getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT3);
  text += u"\r\n\r\n";
  const std::u16string edition = UniString(getEditionName()).wstr();
  text += wformat(getDlgMsgText(DLG_SHOWCARDCERT_QUALIFIED_INFOTEXT4).c_str(), edition.c_str());
  return text;
}

void ShowCardCertView::handleClick(DlgItem* item) {
  // The null test matters before createItem: infoButton_ is null then, and a null item would match
  // it.
  if (item == nullptr || item != infoButton_.get()) return;
  showInfo(getInformationText());
}
