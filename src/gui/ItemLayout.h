/*
 * Declares the windowless parts from which the layout of a dialog is put together as a tree. Sizes
 * are gathered from the leaves up with getSize, then room and places are handed down with setSize
 * and setPosition. Containers hold their children by RefPtr and add their four margins around
 * them. Spacers take part in measuring only and ignore being sized or placed, while the proxy
 * keeps a place in the tree for an item that can be exchanged.
 */
#pragma once
// Containers and spacers: they own no window and work in text units only.
#include <vector>

#include "gui/DlgItem.h"

// A windowless item: create answers true, resize and repaint go nowhere.
class LayoutItem : public DlgItem {
 public:
  bool create(ItemParent&) override { return true; }
  void resize(double, bool) override {}
  void repaintItem() override {}
};

// The children keep their sizes along the line; uniform evens them out across it and spread opens
// gaps between them. A null child is allowed and takes no room.
class ItemLine : public LayoutItem {
 public:
  ItemLine(bool horizontal, bool uniform, bool spread) : horizontal(horizontal), uniform(uniform), spread(spread) {}
  void add(DlgItem* item);
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setSize(const ItemSize& size) override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  double gap() const { return gap_; }

  bool horizontal;
  bool uniform;
  bool spread;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

 private:
  std::vector<RefPtr<DlgItem>> children_;
  // Room between neighbours, or before a lone child. setSize works it out and setPosition uses it.
  double gap_ = 0.0;
};

// Can even out and spread its children on both axes. Unlike ItemLine it takes no null child, and
// it changes the children in setSize, not while measuring.
class ItemBox : public LayoutItem {
 public:
  ItemBox(bool horizontal, bool spreadH, bool spreadV, bool equalWidths, bool equalHeights)
      : horizontal(horizontal), spreadH_(spreadH), spreadV_(spreadV), equalW_(equalWidths), equalH_(equalHeights) {}
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setVisible(bool visible) override;
  void setSize(const ItemSize& size) override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  virtual void setFlags(bool spreadH, bool spreadV, bool equalWidths, bool equalHeights);
  virtual void add(DlgItem* item);
  virtual void remove(DlgItem* item);
  virtual void removeAt(int index);
  virtual void removeAll();
  int count() const { return static_cast<int>(children_.size()); }

  bool horizontal;
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

 private:
  // The spread flag of the box's own direction opens gaps; the other one centres the children
  // across.
  bool spreadH_, spreadV_, equalW_, equalH_;
  std::vector<RefPtr<DlgItem>> children_;
  // The size handed to each child by the last setSize, in the order of children_.
  std::vector<ItemSize> cache_;
};

// Cells are a plain list, so column and row numbers may have holes without costing an entry. Any
// setItem that is accepted makes the measured counts void until the next getSize or setSize.
class ItemGrid : public LayoutItem {
 public:
  // One code holds both axes, so kLeft | kBottom is 0x21. kByColumn and kByRow are not alignments
  // themselves; setPosition chooses one from the cell's place.
  enum : int {
    kLeft = 0x01, kRight = 0x02, kCenterH = 0x04, kByColumn = 0x08,
    kTop = 0x10, kBottom = 0x20, kCenterV = 0x40, kByRow = 0x80,
  };
  ItemGrid(int alignment, bool stretchH, bool stretchV) : alignment_(alignment), stretchH_(stretchH), stretchV_(stretchV) {}
  void setItem(int column, int row, DlgItem* item, int alignment);
  void addRow(DlgItem* item, int alignment);
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setVisible(bool visible) override;
  void setSize(const ItemSize& size) override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  // The highest used index plus one, and zero between setItem and the next measuring.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int tableSize() const { return static_cast<int>(lines_.size()); }
  int usedColumns() const { return usedColumns_; }
  int usedRows() const { return usedRows_; }

  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

 private:
  struct Cell {
    RefPtr<DlgItem> item;
    int column = 0, row = 0;
    // First the size the item asked for, then the one setSize gave it.
    ItemSize size;
    int alignment = 0;
  };
  // Entry k stands for column k and row k at once: x, width and columnUsed belong to the column,
  // y, height and rowUsed to the row.
  struct Line {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool columnUsed = false, rowUsed = false;
  };
  void measure();
  // False for a grid without items, and also after setItem, when the counts are zero but the table
  // still has its old length. setPosition then leaves the items where they are.
  bool usable() const { return !lines_.empty() && static_cast<int>(lines_.size()) == std::max(columns_, rows_); }

  int alignment_;
  bool stretchH_, stretchV_;
  std::vector<Cell> cells_;
  std::vector<Line> lines_;
  int columns_ = 0, rows_ = 0;
  // -1 means that no item was found when measuring.
  int lowColumn_ = -1, lowRow_ = -1;
  int usedColumns_ = 0, usedRows_ = 0;
};

// An empty area of fixed size. The empty setSize keeps that size even when a container evens out
// or stretches its children.
class ItemSpace : public LayoutItem {
 public:
  ItemSpace(double width, double height) { size_ = ItemSize{width, height}; }
  explicit ItemSpace(double length) : ItemSpace(length, length) {}
  DlgItem* findById(int) override { return nullptr; }
  void setSize(const ItemSize&) override {}
  void setPosition(const ItemPoint&) override {}
  void collectItems(ItemList&) override {}
  // The minimum-width spacer of the progress dialog is sized after construction.
  void changeSize(const ItemSize& size) { size_ = size; }
};

// Takes room only in the direction it is asked about: a length of 5 is 5 x 0 in a horizontal line
// and 0 x 5 in a vertical one, so it does not add to the size across. A grid asks with false and
// gets the height.
class ItemGap : public LayoutItem {
 public:
  explicit ItemGap(double length) { size_ = ItemSize{length, length}; }
  DlgItem* findById(int) override { return nullptr; }
  ItemSize getSize(bool horizontal) override {
    return horizontal ? ItemSize{size_.width, 0.0} : ItemSize{0.0, size_.height};
  }
  void setPosition(const ItemPoint&) override {}
  void collectItems(ItemList&) override {}
};

// Without a target it behaves as an empty item: its size is zero, create succeeds, and setId gives
// the number back unused.
class ItemProxy : public DlgItem {
 public:
  void setItem(DlgItem* target);
  DlgItem* getItem() const { return target_.get(); }
  int setId(int next) override { return target_ ? target_->setId(next) : next; }
  DlgItem* findById(int id) override { return target_ ? target_->findById(id) : nullptr; }
  bool create(ItemParent& parent) override { return target_ ? target_->create(parent) : true; }
  void resize(double scale, bool repaint) override {
    if (target_) target_->resize(scale, repaint);
  }
  void repaintItem() override {
    if (target_) target_->repaintItem();
  }
  // Without a target the state is dropped, not kept for a later one.
  void setVisible(bool visible) override {
    if (target_) target_->setVisible(visible);
  }
  void setSize(const ItemSize& size) override {
    if (target_) target_->setSize(size);
  }
  ItemSize getSize(bool horizontal) override { return target_ ? target_->getSize(horizontal) : ItemSize{}; }
  // The position is the one value kept while there is no target, so that getPosition can answer.
  void setPosition(const ItemPoint& point) override {
    if (target_)
      target_->setPosition(point);
    else
      position_ = point;
  }
  ItemPoint getPosition() override { return target_ ? target_->getPosition() : position_; }
  void collectItems(ItemList& items) override {
    if (target_) target_->collectItems(items);
  }
  void handleWMCommand(int code) override {
    if (target_) target_->handleWMCommand(code);
  }
  void setCheck(bool checked) override {
    if (target_) target_->setCheck(checked);
  }

 private:
  RefPtr<DlgItem> target_;
};
