#include "gui/ListControl.h"

#include "core/Trace.h"

using namespace ui;

namespace {
constexpr uint32_t kLButtonDown = 0x0201;
}

ListControl::ListControl(const ItemSize& size) : unit_(getTextUnit()) { size_ = size; }

ListControl::~ListControl() {
  if (frame_ != 0) destroyWindow(frame_);
}

int ListControl::setId(int next) {
  id_ = next;
  return next + 2;
}

bool ListControl::create(ItemParent& parent) {
  TRACE_SCOPE("ListControl::create");
  if (isWindow(frame_)) return false;
  frame_ = createWindow("ListControlFrame", u"", style_ | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                        exStyle_ | WS_EX_CONTROLPARENT, Rect{}, parent.getWnd(), id_);
  setProc(frame_, [this](uint32_t m, uintptr_t w, intptr_t l, bool& h) { return frameProc(m, w, l, h); });
  list_ = createWindow("SysListView32", u"",
                       WS_CHILD | WS_GROUP | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                           (multipleSelection ? 0u : LVS_SINGLESEL),
                       WS_EX_CONTROLPARENT, Rect{}, frame_, id_ + 1);
  setProc(list_, [this](uint32_t m, uintptr_t w, intptr_t l, bool& h) { return listProc(m, w, l, h); });
  setEnabled(enabled_);
  showWindow(list_, true);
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

void ListControl::setRows(const std::vector<ListRow>& rows) {
  rows_ = rows;
  if (created_) fillRows();
}

void ListControl::insertRow(const ListRow& row, int index) {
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
  auto cellsOf = [n](const ListRow& row) {
    std::vector<std::u16string> cells(n);
    for (size_t j = 0; j < n && j < row.size(); ++j) cells[j] = row[j].wstr();
    return cells;
  };
  if (w->rows.size() == rows_.size()) {
    for (size_t i = 0; i < rows_.size(); ++i) w->rows[i] = cellsOf(rows_[i]);
    return;
  }
  w->rows.clear();
  w->selected.clear();
  if (n == 0) return;
  for (const auto& row : rows_) w->rows.push_back(cellsOf(row));
}

int ListControl::getCurSel() {
  Window* w = find(list_);
  if (w == nullptr || !isWindow(frame_)) return keptSel_;
  for (int i = 0; i < static_cast<int>(w->rows.size()); ++i)
    if (w->selected.count(i)) return i;
  return -1;
}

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
  lastNotified_ = -1;
}

void ListControl::getSelection(std::vector<int>& out) {
  out.clear();
  if (Window* w = find(list_))
    for (int i : w->selected) out.push_back(i);
}

intptr_t ListControl::frameProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  handled = false;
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
      if (getCurSel() != row) setCurSel(row);
      doubleClickHandler->handle(this);
    }
    return 0;
  }
  if (msg == kLButtonDown) {
    std::vector<int> before;
    if (notifyChanges) getSelection(before);
    // The list's own processing: the clicked row becomes selected.
    int row = static_cast<int>(static_cast<intptr_t>(wParam));
    if (Window* w = find(list_); w != nullptr && row >= 0 && row < static_cast<int>(w->rows.size())) {
      if (!multipleSelection) w->selected.clear();
      if (multipleSelection && w->selected.count(row))
        w->selected.erase(row);
      else
        w->selected.insert(row);
      sendMessage(frame_, WM_NOTIFY, static_cast<uintptr_t>(id_ + 1), LVN_ITEMCHANGED);
    }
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
