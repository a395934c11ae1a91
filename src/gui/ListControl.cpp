/*
 * Runs a report list as two windows, a frame and a list view inside it, and keeps columns and rows
 * in vectors of its own so that they can be filled before the windows exist. Once create has run,
 * each change of the vectors is copied to the list window. The selection lives in that window;
 * before that just one index is kept. Keys and clicks reach the list's procedure, which changes
 * the selection and notifies the frame, and the frame's procedure calls the selection handler.
 */
#include "gui/ListControl.h"

#include <algorithm>

#include "core/Trace.h"

using namespace ui;

namespace {
constexpr uint32_t kLButtonDown = 0x0201;
constexpr uint32_t kLButtonUp = 0x0202;
constexpr uint32_t kRButtonDown = 0x0204;
constexpr uint32_t kSysKeyDown = 0x0104;
constexpr uint32_t kSysKeyUp = 0x0105;
constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;
// A page is ten rows, whatever the height of the list.
constexpr int kPageRows = 10;

// The key and mouse messages that can change the selection.
bool changesSelection(uint32_t msg) {
  return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == kSysKeyDown || msg == kSysKeyUp || msg == kLButtonDown ||
         msg == kLButtonUp || msg == kRButtonDown;
}
}  // namespace

// The text unit is read once, so later column widths are worked out with the value from
// construction.
ListControl::ListControl(const ItemSize& size) : unit_(getTextUnit()) { size_ = size; }

ListControl::~ListControl() {
  // The list window is a child of the frame, so only the frame is destroyed here.
  if (frame_ != 0) destroyWindow(frame_);
}

// Takes two ids, id_ for the frame and id_ + 1 for the list: with 100 the next item gets 102.
// frameProc knows its list by the second one.
int ListControl::setId(int next) {
  id_ = next;
  return next + 2;
}

bool ListControl::create(ItemParent& parent) {
  TRACE_SCOPE("ListControl::create");
  // A second call while the frame exists changes nothing and answers false.
  if (isWindow(frame_)) return false;
  frame_ = createWindow("ListControlFrame", u"", style_ | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                        exStyle_ | WS_EX_CONTROLPARENT, Rect{}, parent.getWnd(), id_);
  // Both window procedures capture this, so the control has to live as long as its windows.
  setProc(frame_, [this](uint32_t m, uintptr_t w, intptr_t l, bool& h) { return frameProc(m, w, l, h); });
  list_ = createWindow("SysListView32", u"",
                       WS_CHILD | WS_GROUP | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                           (multipleSelection ? 0u : LVS_SINGLESEL),
                       WS_EX_CONTROLPARENT, Rect{}, frame_, id_ + 1);
  setProc(list_, [this](uint32_t m, uintptr_t w, intptr_t l, bool& h) { return listProc(m, w, l, h); });
  setEnabled(enabled_);
  showWindow(list_, true);
  // From here on the setters write through to the list. Columns go in before rows because fillRows
  // cuts each row to the number of columns, and the selection comes last because setCurSel does
  // nothing on an empty list.
  created_ = true;
  buildColumns();
  fillRows();
  setCurSel(keptSel_);
  setVisible(visible_);
  return true;
}

void ListControl::resize(double scale, bool repaint) {
  if (!isWindow(frame_)) return;
  WindowRect r = computeRect(scale);
  moveWindow(frame_, Rect{r.left, r.top, r.right, r.bottom}, repaint);
  // The list fills the frame's client area, which has its new size only after the frame was moved.
  if (isWindow(list_)) {
    Rect client = clientRect(frame_);
    moveWindow(list_, Rect{0, 0, client.width(), client.height()}, repaint);
  }
}

void ListControl::repaintItem() {
  invalidate(frame_);
  invalidate(list_);
}

void ListControl::setEnabled(bool enabled) {
  // Kept even without a window, so that create can apply it.
  enabled_ = enabled;
  if (isWindow(list_)) {
    enableWindow(list_, enabled);
    invalidate(list_);
  }
}

void ListControl::addColumn(const ListColumn& column) {
  columns_.push_back(column);
  if (created_) buildColumns();
}

void ListControl::setColumnWidths(const std::vector<double>& widths) {
  // Extra widths are ignored and columns without one keep theirs: two widths for three columns
  // change the first two.
  for (size_t i = 0; i < columns_.size() && i < widths.size(); ++i) columns_[i].width = widths[i];
  if (created_) buildColumns();
}

void ListControl::setRows(const std::vector<ListRow>& rows) {
  rows_ = rows;
  if (created_) fillRows();
}

void ListControl::insertRow(const ListRow& row, int index) {
  // An index equal to the row count appends, and so does one out of range such as -1.
  if (index >= 0 && index <= getRowCount())
    rows_.insert(rows_.begin() + index, row);
  else
    rows_.push_back(row);
  if (created_) fillRows();
}

void ListControl::insertTextRow(const UniString& first, const UniString& second, int index) {
  insertRow(ListRow{first, second}, index);
}

void ListControl::buildColumns() {
  Window* w = find(list_);
  if (w == nullptr) return;
  w->columns.clear();
  for (const auto& c : columns_)
    w->columns.push_back(ListColumnState{c.title.wstr(), static_cast<int>(unit_ * c.width), c.leftAligned});
}

void ListControl::fillRows() {
  Window* w = find(list_);
  if (w == nullptr) return;
  size_t n = columns_.size();
  // Brings each row to exactly n cells: missing ones become empty texts, surplus ones are left
  // out.
  auto cellsOf = [n](const ListRow& row) {
    std::vector<std::u16string> cells(n);
    for (size_t j = 0; j < n && j < row.size(); ++j) cells[j] = row[j].wstr();
    return cells;
  };
  // With the same number of rows only the texts are exchanged, and the selection stays. With
  // another number the indices may mean other rows, so the selection is dropped.
  if (w->rows.size() == rows_.size()) {
    for (size_t i = 0; i < rows_.size(); ++i) w->rows[i] = cellsOf(rows_[i]);
    return;
  }
  w->rows.clear();
  w->selected.clear();
  if (n == 0) return;
  for (const auto& row : rows_) w->rows.push_back(cellsOf(row));
}

// The lowest selected row, or -1 if there is none. Before the window exists it is the index kept
// for create.
int ListControl::getCurSel() {
  Window* w = find(list_);
  if (w == nullptr || !isWindow(frame_)) return keptSel_;
  for (int i = 0; i < static_cast<int>(w->rows.size()); ++i)
    if (w->selected.count(i)) return i;
  return -1;
}

// An index out of range, -1 included, selects row 0; to select nothing there is clearSelection.
// With several selectable the row is added to the others. No handler is called from here.
void ListControl::setCurSel(int index) {
  Window* w = find(list_);
  if (w == nullptr) {
    keptSel_ = index;
    return;
  }
  if (w->rows.empty()) return;
  if (index < 0 || index >= static_cast<int>(w->rows.size())) index = 0;
  if (!multipleSelection) w->selected.clear();
  w->selected.insert(index);
}

void ListControl::clearSelection() {
  if (Window* w = find(list_)) w->selected.clear();
  // Forgetting the last row told lets the same row be told again when it is chosen next.
  lastNotified_ = -1;
}

void ListControl::getSelection(std::vector<int>& out) {
  out.clear();
  if (Window* w = find(list_))
    for (int i : w->selected) out.push_back(i);
}

intptr_t ListControl::frameProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = false;
  // Only the control's own list with single selection is heard. lastNotified_ keeps the handler
  // from being called twice in a row for one row, and an empty selection is not told.
  if (msg == WM_NOTIFY && lParam == LVN_ITEMCHANGED && static_cast<int>(wParam) == id_ + 1 && !multipleSelection) {
    std::vector<int> selection;
    getSelection(selection);
    int first = selection.empty() ? -1 : selection.front();
    if (first != lastNotified_ && first != -1) {
      lastNotified_ = first;
      if (selectionHandler) selectionHandler->handle(this);
    }
  }
  return 0;
}

intptr_t ListControl::listProc(uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) {
  TRACE_SCOPE("ListControl::listProc");
  handled = true;
  if (msg == WM_LBUTTONDBLCLK) {
    // The row under the pointer; anything else is empty space.
    int row = static_cast<int>(static_cast<intptr_t>(wParam));
    if (doubleClickHandler && row >= 0 && row < getRowCount()) {
      // Selected before the handler runs, so a handler that reads the selection finds the row in
      // it.
      if (getCurSel() != row) setCurSel(row);
      doubleClickHandler->handle(this);
    }
    return 0;
  }
  if (changesSelection(msg)) {
    // Every change of the selected set that a key or a button makes is
    // told, whichever message made it.
    std::vector<int> before;
    // The set is changed in place, so a copy has to be taken first. Whole sets are compared, which
    // also catches a toggled row when several are selected.
    if (notifyChanges) getSelection(before);
    // The frame is notified inside this call, so selectionHandler comes before listChangedHandler.
    defaultListProcessing(msg, wParam);
    if (notifyChanges) {
      std::vector<int> after;
      getSelection(after);
      if (after != before) {
        TRACE("ListControl list changed");
        if (listChangedHandler) listChangedHandler->handle(this);
      }
    }
    return 0;
  }
  handled = false;
  return 0;
}

// The list view's own reaction to the keys and buttons: a click selects the
// row under the pointer (with several selectable, the left button toggles
// it; the right one selects an unselected row alone), the arrow, page and
// Home and End keys move the selection.
void ListControl::defaultListProcessing(uint32_t msg, uintptr_t wParam) {
  Window* w = find(list_);
  if (w == nullptr) return;
  const int rows = static_cast<int>(w->rows.size());
  int row = -1;
  if (msg == kLButtonDown || msg == kRButtonDown) {
    row = static_cast<int>(static_cast<intptr_t>(wParam));
    // A click below the last row leaves the selection as it is.
    if (row < 0 || row >= rows) return;
    if (msg == kLButtonDown && multipleSelection) {
      // erase gives 0 if the row was not selected, and only then is it inserted; that makes the
      // toggle.
      if (!w->selected.erase(row)) w->selected.insert(row);
    } else if (msg == kRButtonDown && w->selected.count(row) != 0) {
      return;  // the selection stays for the context menu
    } else {
      w->selected.clear();
      w->selected.insert(row);
    }
  } else if (msg == WM_KEYDOWN) {
    if (rows == 0) return;
    // With nothing selected current is -1: Up and Down then go to row 0, and Page Down counts from
    // row 0 and lands on row 10 or the last one.
    const int current = w->selected.empty() ? -1 : *w->selected.begin();
    switch (static_cast<int>(wParam)) {
      case kVkUp: row = current <= 0 ? 0 : current - 1; break;
      case kVkDown: row = current < 0 ? 0 : std::min(current + 1, rows - 1); break;
      case kVkPrior: row = std::max(current - kPageRows, 0); break;
      case kVkNext: row = std::min(std::max(current, 0) + kPageRows, rows - 1); break;
      case kVkHome: row = 0; break;
      case kVkEnd: row = rows - 1; break;
      default: return;
    }
    // A key that leads nowhere, such as Up on row 0, sends no notification. A larger selection
    // still shrinks to the one row.
    if (w->selected.size() == 1 && current == row) return;
    w->selected.clear();
    w->selected.insert(row);
  } else {
    return;
  }
  // Sent after the change, because frameProc reads the selection back from the list.
  sendMessage(frame_, WM_NOTIFY, static_cast<uintptr_t>(id_ + 1), LVN_ITEMCHANGED);
}
