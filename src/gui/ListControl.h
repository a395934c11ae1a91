#pragma once
// The report-style list: titled columns, rows of texts, a selection, in a
// list window inside a frame window of its own.
#include <vector>

#include "gui/DlgItem.h"

struct ListColumn {
  UniString title;
  double width = 0.0;  // text units
  bool leftAligned = true;
};

using ListRow = std::vector<UniString>;

class ListControl : public DlgItem {
 public:
  explicit ListControl(const ItemSize& size);
  ~ListControl() override;

  int setId(int next) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setEnabled(bool enabled) override;
  void setVisible(bool) override {}
  ui::Handle windowHandle() const override { return frame_; }
  ui::Handle listWindow() const { return list_; }

  void addColumn(const ListColumn& column);
  // The columns' widths in text units, in their order.
  void setColumnWidths(const std::vector<double>& widths);
  int getRowCount() const { return static_cast<int>(rows_.size()); }
  void setRows(const std::vector<ListRow>& rows);
  void insertRow(const ListRow& row, int index);
  void insertTextRow(const UniString& first, const UniString& second, int index);
  int getCurSel();
  void setCurSel(int index);
  void clearSelection();
  void getSelection(std::vector<int>& out);

  bool multipleSelection = false;
  bool notifyChanges = false;  // the list-changed handler is told of every key and mouse change
  RefPtr<ClickHandler> selectionHandler;
  RefPtr<ClickHandler> listChangedHandler;
  RefPtr<ClickHandler> doubleClickHandler;

 private:
  void buildColumns();
  void fillRows();
  intptr_t frameProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
  intptr_t listProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
  void defaultListProcessing(uint32_t msg, uintptr_t wParam);

  std::vector<ListColumn> columns_;
  std::vector<ListRow> rows_;
  double unit_;
  int keptSel_ = 0;
  int lastNotified_ = -1;
  ui::Handle frame_ = 0;
  ui::Handle list_ = 0;
};
