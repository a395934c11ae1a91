/*
 * Arranges dialog items in two passes: getSize asks the children for their sizes and adds them up,
 * then setSize and setPosition hand room and places back down. The line and the box put their
 * children one after the other on one axis, the grid puts them in columns and rows. The box and
 * the grid keep the sizes of the last size pass for setPosition, so a size pass has to come before
 * it; the line asks its children again. Measures are doubles in text units, and the scale to
 * pixels is only passed on through resize.
 */
#include "gui/ItemLayout.h"

#include <algorithm>

namespace {

// The main axis is the one on which the children follow each other: width and x when horizontal,
// height and y otherwise. The overloads that return a reference let a caller add to that axis
// without a branch.
double& mainOf(ItemSize& s, bool horizontal) { return horizontal ? s.width : s.height; }
double mainOf(const ItemSize& s, bool horizontal) { return horizontal ? s.width : s.height; }
double crossOf(const ItemSize& s, bool horizontal) { return horizontal ? s.height : s.width; }
double& mainOf(ItemPoint& p, bool horizontal) { return horizontal ? p.x : p.y; }

}  // namespace

// ---- ItemLine -----------------------------------------------------------------

void ItemLine::add(DlgItem* item) { children_.emplace_back(item); }

// Searches from the last child backwards, so of two children that answer to the same id the one
// added later wins.
DlgItem* ItemLine::findById(int id) {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (*it)
      if (DlgItem* found = (*it)->findById(id)) return found;
  return nullptr;
}

// The children's own answers are dropped; the line reports true whatever they return.
bool ItemLine::create(ItemParent& parent) {
  for (auto& c : children_)
    if (c) c->create(parent);
  return true;
}

void ItemLine::resize(double scale, bool repaint) {
  for (auto& c : children_)
    if (c) c->resize(scale, repaint);
}

void ItemLine::repaintItem() {
  for (auto& c : children_)
    if (c) c->repaintItem();
}

// The argument is ignored: the children are asked with the line's own direction, which is what
// makes an ItemGap take room along the line and none across it. Horizontal children of 10 x 2 and
// 5 x 4 give 15 x 4 before the margins.
ItemSize ItemLine::getSize(bool) {
  double sumMain = 0.0, maxCross = 0.0;
  std::vector<ItemSize> sizes;
  for (auto& c : children_) {
    // A null child counts as an empty size instead of being skipped, so that sizes keeps the same
    // indices as children_.
    ItemSize s = c ? c->getSize(horizontal) : ItemSize{};
    sizes.push_back(s);
    sumMain += mainOf(s, horizontal);
    maxCross = std::max(maxCross, crossOf(s, horizontal));
  }
  // With uniform set, measuring also changes the children: each gets the largest cross size while
  // its size along the line stays. This needs a second loop because the maximum is known only
  // after all were asked.
  if (uniform) {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (!children_[i]) continue;
      ItemSize s = sizes[i];
      if (horizontal)
        s.height = maxCross;
      else
        s.width = maxCross;
      children_[i]->setSize(s);
    }
  }
  ItemSize result = horizontal ? ItemSize{sumMain, maxCross} : ItemSize{maxCross, sumMain};
  result.width += left + right;
  result.height += top + bottom;
  size_ = result;
  return result;
}

// Works out gap_ and nothing else; the children keep their sizes. Without spread the call has no
// effect.
void ItemLine::setSize(const ItemSize& size) {
  if (!spread) return;
  double sumMain = 0.0;
  for (auto& c : children_)
    if (c) sumMain += mainOf(c->getSize(horizontal), horizontal);
  double margins = horizontal ? left + right : top + bottom;
  double x = mainOf(size, horizontal) - sumMain - margins;
  if (x <= 0.0) return;
  // A lone child gets half of the free room in front of it, which centres it. Several share the
  // room between them, with none at the ends: 12 free units give a gap of 6 for one child and of 4
  // for four.
  size_t n = children_.size();
  if (n == 1)
    gap_ = x / 2.0;
  else if (n > 1)
    gap_ = x / static_cast<double>(n - 1);
}

void ItemLine::setPosition(const ItemPoint& point) {
  ItemPoint p{point.x + left, point.y + top};
  // For a lone child the gap is a lead-in. With more children the first one starts right at the
  // margin and the gap is added after each child below.
  if (children_.size() == 1) mainOf(p, horizontal) += gap_;
  for (auto& c : children_) {
    if (!c) continue;
    ItemSize s = c->getSize(horizontal);
    c->setPosition(p);
    mainOf(p, horizontal) += gap_ + mainOf(s, horizontal);
  }
}

// The line does not add itself; the list gets just what the children put in.
void ItemLine::collectItems(ItemList& items) {
  for (auto& c : children_)
    if (c) c->collectItems(items);
}

// ---- ItemBox ------------------------------------------------------------------

DlgItem* ItemBox::findById(int id) {
  // Backwards as in ItemLine, so a later child wins over an earlier one with the same id.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (DlgItem* found = (*it)->findById(id)) return found;
  return nullptr;
}

bool ItemBox::create(ItemParent& parent) {
  for (auto& c : children_) c->create(parent);
  return true;
}

void ItemBox::resize(double scale, bool repaint) {
  for (auto& c : children_) c->resize(scale, repaint);
}

void ItemBox::repaintItem() {
  for (auto& c : children_) c->repaintItem();
}

void ItemBox::setVisible(bool visible) {
  for (auto& c : children_) c->setVisible(visible);
}

// Only stores the flags. They show at the next getSize, setSize and setPosition.
void ItemBox::setFlags(bool spreadH, bool spreadV, bool equalWidths, bool equalHeights) {
  spreadH_ = spreadH;
  spreadV_ = spreadV;
  equalW_ = equalWidths;
  equalH_ = equalHeights;
}

void ItemBox::add(DlgItem* item) {
  // Refusing null here is what lets the other methods call each child without a check.
  if (item != nullptr) children_.emplace_back(item);
}

// Compares addresses and takes out the first match only, so an item added twice stays in once. An
// unknown item changes nothing. The shorter list no longer matches cache_, which makes setPosition
// run setSize again.
void ItemBox::remove(DlgItem* item) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (it->get() == item) {
      children_.erase(it);
      return;
    }
}

void ItemBox::removeAt(int index) {
  if (index < 0 || index >= static_cast<int>(children_.size())) return;
  children_.erase(children_.begin() + index);
}

void ItemBox::removeAll() { children_.clear(); }

// The equal flags count only along the main axis here, since across it the largest child decides
// anyway. With equalW_ a horizontal box with widths 4, 6 and 5 asks for 3 * 6 = 18 instead of 15.
ItemSize ItemBox::getSize(bool) {
  double sumW = 0, sumH = 0, maxW = 0, maxH = 0;
  for (auto& c : children_) {
    ItemSize s = c->getSize(horizontal);
    sumW += s.width;
    sumH += s.height;
    maxW = std::max(maxW, s.width);
    maxH = std::max(maxH, s.height);
  }
  double n = static_cast<double>(children_.size());
  ItemSize result = horizontal ? ItemSize{equalW_ ? n * maxW : sumW, maxH} : ItemSize{maxW, equalH_ ? n * maxH : sumH};
  result.width += left + right;
  result.height += top + bottom;
  return result;
}

void ItemBox::setSize(const ItemSize& size) {
  size_ = size;
  ItemSize area{size.width - left - right, size.height - top - bottom};
  // All sizes are read before any is set, because the maxima have to be known first.
  std::vector<ItemSize> sizes;
  double maxW = 0, maxH = 0;
  for (auto& c : children_) {
    ItemSize s = c->getSize(horizontal);
    sizes.push_back(s);
    maxW = std::max(maxW, s.width);
    maxH = std::max(maxH, s.height);
  }
  cache_.clear();
  // Along the main axis the equal flag brings each child to the largest one; across it the flag
  // stretches the child to the inner area. Without a flag the child is given back the size it
  // asked for.
  for (size_t i = 0; i < children_.size(); ++i) {
    ItemSize t = sizes[i];
    if (horizontal) {
      if (equalW_) t.width = maxW;
      if (equalH_) t.height = area.height;
    } else {
      if (equalW_) t.width = area.width;
      if (equalH_) t.height = maxH;
    }
    cache_.push_back(t);
    children_[i]->setSize(t);
  }
}

void ItemBox::setPosition(const ItemPoint& point) {
  if (children_.empty()) return;
  // A cache of another length means that children were added or removed since the last setSize, so
  // that step is repeated with the size kept then.
  if (cache_.size() != children_.size()) setSize(size_);
  if (cache_.size() != children_.size()) return;
  ItemSize area{size_.width - left - right, size_.height - top - bottom};
  double sumW = 0, sumH = 0;
  for (const auto& t : cache_) {
    sumW += t.width;
    sumH += t.height;
  }
  // If the children need more than the area, the free room counts as zero: they run over the far
  // end instead of overlapping each other.
  double leftover = horizontal ? area.width - sumW : area.height - sumH;
  if (leftover < 0) leftover = 0;
  size_t n = children_.size();
  // The list is not empty here, so n - 1 is zero only for a lone child, which is treated apart. 12
  // free units give 6 before one child or 4 between four.
  double gap = n == 1 ? leftover / 2.0 : leftover / static_cast<double>(n - 1);
  if (!(horizontal ? spreadH_ : spreadV_)) gap = 0;
  ItemPoint o{point.x + left, point.y + top};
  if (n == 1) {
    ItemPoint p = o;
    const ItemSize& t = cache_[0];
    if (horizontal) {
      p.x += gap;
      // The spread flag of the other axis centres the child across the box; without it the child
      // stays at the margin.
      if (spreadV_) p.y = o.y + (area.height - t.height) / 2.0;
    } else {
      p.y += gap;
      if (spreadH_) p.x = o.x + (area.width - t.width) / 2.0;
    }
    children_[0]->setPosition(p);
    return;
  }
  // Only the main coordinate of current moves on. The cross coordinate is worked out from o for
  // each child, so centring one does not shift the next.
  ItemPoint current = o;
  for (size_t i = 0; i < n; ++i) {
    const ItemSize& t = cache_[i];
    ItemPoint p = current;
    if (horizontal) {
      if (spreadV_) p.y = o.y + (area.height - t.height) / 2.0;
      if (i > 0) p.x += gap;
    } else {
      if (spreadH_) p.x = o.x + (area.width - t.width) / 2.0;
      if (i > 0) p.y += gap;
    }
    children_[i]->setPosition(p);
    if (horizontal)
      current.x = p.x + t.width;
    else
      current.y = p.y + t.height;
  }
}

void ItemBox::collectItems(ItemList& items) {
  for (auto& c : children_) c->collectItems(items);
}

// ---- ItemGrid -----------------------------------------------------------------

void ItemGrid::setItem(int column, int row, DlgItem* item, int alignment) {
  // A null item is ignored and does not empty the cell. Searching before appending keeps at most
  // one entry for each column and row.
  if (item == nullptr || column < 0 || row < 0) return;
  columns_ = rows_ = 0;  // measure again
  for (auto& cell : cells_) {
    if (cell.column == column && cell.row == row) {
      if (cell.item.get() != item) cell.item = item;
      cell.alignment = alignment;
      return;
    }
  }
  Cell cell;
  cell.item = item;
  cell.column = column;
  cell.row = row;
  cell.alignment = alignment;
  cells_.push_back(std::move(cell));
}

void ItemGrid::addRow(DlgItem* item, int alignment) {
  // The new row goes below the highest one in use, and gaps are not filled: with rows 0 and 3
  // taken it is row 4. Starting from -1 puts the first item of an empty grid in row 0.
  int last = -1;
  for (const auto& cell : cells_)
    if (cell.item) last = std::max(last, cell.row);
  setItem(0, last + 1, item, alignment);
}

void ItemGrid::measure() {
  columns_ = rows_ = 0;
  lowColumn_ = lowRow_ = -1;
  for (const auto& cell : cells_) {
    if (!cell.item) continue;
    columns_ = std::max(columns_, cell.column + 1);
    rows_ = std::max(rows_, cell.row + 1);
    if (lowColumn_ < 0 || cell.column < lowColumn_) lowColumn_ = cell.column;
    if (lowRow_ < 0 || cell.row < lowRow_) lowRow_ = cell.row;
  }
  // One table serves both axes, so it is as long as the larger count: 2 columns and 5 rows need 5
  // entries.
  lines_.assign(static_cast<size_t>(std::max(columns_, rows_)), Line{});
  for (auto& cell : cells_) {
    if (!cell.item) continue;
    cell.size = cell.item->getSize(false);
    Line& col = lines_[static_cast<size_t>(cell.column)];
    Line& row = lines_[static_cast<size_t>(cell.row)];
    col.width = std::max(col.width, cell.size.width);
    row.height = std::max(row.height, cell.size.height);
    col.columnUsed = true;
    row.rowUsed = true;
  }
  // Columns that hold an item are counted apart from the highest index. Items in columns 0 and 3
  // give columns_ 4 but usedColumns_ 2, and spare room is later shared by those two.
  usedColumns_ = usedRows_ = 0;
  for (const auto& line : lines_) {
    if (line.columnUsed) ++usedColumns_;
    if (line.rowUsed) ++usedRows_;
  }
}

// Measures on each call, which also throws away line sizes that an earlier setSize had stretched.
ItemSize ItemGrid::getSize(bool) {
  measure();
  ItemSize s{left + right, top + bottom};
  for (int k = 0; k < static_cast<int>(lines_.size()); ++k) {
    if (k < columns_) s.width += lines_[static_cast<size_t>(k)].width;
    if (k < rows_) s.height += lines_[static_cast<size_t>(k)].height;
  }
  return s;
}

// Stretches the lines in place, so it expects a getSize before it. A second call without one
// starts from the stretched lines and can only widen them.
void ItemGrid::setSize(const ItemSize& size) {
  size_ = size;
  // The counts are zero after setItem or before the first measuring.
  if (columns_ == 0 || rows_ == 0) measure();
  if (!usable()) return;
  if (usedColumns_ < 1) usedColumns_ = 1;
  if (usedRows_ < 1) usedRows_ = 1;
  // An axis is stretched only if the grid's alignment has no bit for it: the low four bits are
  // horizontal, the high four vertical.
  bool stretchX = stretchH_ && (alignment_ & 0x0F) == 0;
  bool stretchY = stretchV_ && (alignment_ & 0xF0) == 0;
  if (stretchX || stretchY) {
    double prefW = left + right, prefH = top + bottom;
    for (int k = 0; k < static_cast<int>(lines_.size()); ++k) {
      if (k < columns_) prefW += lines_[static_cast<size_t>(k)].width;
      if (k < rows_) prefH += lines_[static_cast<size_t>(k)].height;
    }
    // Spare room goes to the used lines in equal parts: 30 units over two used columns add 15 to
    // each, while empty columns stay at zero. With too little room the lines stay as measured.
    double dx = stretchX && size.width - prefW > 0 ? (size.width - prefW) / usedColumns_ : 0.0;
    double dy = stretchY && size.height - prefH > 0 ? (size.height - prefH) / usedRows_ : 0.0;
    if (dx != 0.0 || dy != 0.0)
      for (auto& line : lines_) {
        if (line.columnUsed) line.width += dx;
        if (line.rowUsed) line.height += dy;
      }
  }
  for (auto& cell : cells_) {
    if (!cell.item) continue;
    // Even if its line got nothing extra, a stretched item fills the line, up to the widest item
    // of the column. The new size is kept because setPosition aligns with it.
    ItemSize s = cell.size;
    if (stretchH_) s.width = lines_[static_cast<size_t>(cell.column)].width;
    if (stretchV_) s.height = lines_[static_cast<size_t>(cell.row)].height;
    cell.item->setSize(s);
    cell.size = s;
  }
}

void ItemGrid::setPosition(const ItemPoint& point) {
  if (!usable()) return;
  int lowColumn = lowColumn_ < 0 ? 0 : lowColumn_;
  int lowRow = lowRow_ < 0 ? 0 : lowRow_;
  double x = 0, y = 0;
  // Each line starts where the one before it ends: widths 4, 6 and 5 give x 0, 4 and 10.
  for (auto& line : lines_) {
    line.x = x;
    line.y = y;
    x += line.width;
    y += line.height;
  }
  for (auto& cell : cells_) {
    if (!cell.item) continue;
    const Line& col = lines_[static_cast<size_t>(cell.column)];
    const Line& row = lines_[static_cast<size_t>(cell.row)];
    double boxX = point.x + left + col.x;
    double boxY = point.y + top + row.y;
    // A cell's own code replaces the grid's as a whole, not per axis. A cell with only a vertical
    // bit therefore sits at the left, whatever the grid says.
    int code = cell.alignment != 0 ? cell.alignment : alignment_;
    int h = code & 0x0F;
    int v = code & 0xF0;
    // Turned into a plain alignment by place: the first used column goes left, the last right,
    // those between are centred. If only one column is used it is centred.
    if (h & kByColumn) {
      int usedCount = 0;
      for (const auto& line : lines_) usedCount += line.columnUsed ? 1 : 0;
      if (usedCount <= 1) h = kCenterH;
      else if (cell.column == lowColumn) h = kLeft;
      else if (cell.column == columns_ - 1) h = kRight;
      else h = kCenterH;
    }
    // The same for rows: top, bottom or centre, and centre for a single used row.
    if (v & kByRow) {
      int usedCount = 0;
      for (const auto& line : lines_) usedCount += line.rowUsed ? 1 : 0;
      if (usedCount <= 1) v = kCenterV;
      else if (cell.row == lowRow) v = kTop;
      else if (cell.row == rows_ - 1) v = kBottom;
      else v = kCenterV;
    }
    ItemPoint p{boxX, boxY};
    // If several bits are set, the far edge goes before the centre; with neither, the item stays
    // at the start of its line.
    if (h & kRight) p.x = boxX + col.width - cell.size.width;
    else if (h & kCenterH) p.x = boxX + (col.width - cell.size.width) / 2.0;
    if (v & kBottom) p.y = boxY + row.height - cell.size.height;
    else if (v & kCenterV) p.y = boxY + (row.height - cell.size.height) / 2.0;
    cell.item->setPosition(p);
  }
}

// Searches in the order in which the cells were added, not backwards as the line and the box do.
DlgItem* ItemGrid::findById(int id) {
  for (auto& cell : cells_)
    if (cell.item)
      if (DlgItem* found = cell.item->findById(id)) return found;
  return nullptr;
}

bool ItemGrid::create(ItemParent& parent) {
  for (auto& cell : cells_)
    if (cell.item) cell.item->create(parent);
  return true;
}

void ItemGrid::resize(double scale, bool repaint) {
  for (auto& cell : cells_)
    if (cell.item) cell.item->resize(scale, repaint);
}

void ItemGrid::repaintItem() {
  for (auto& cell : cells_)
    if (cell.item) cell.item->repaintItem();
}

void ItemGrid::setVisible(bool visible) {
  for (auto& cell : cells_)
    if (cell.item) cell.item->setVisible(visible);
}

void ItemGrid::collectItems(ItemList& items) {
  for (auto& cell : cells_)
    if (cell.item) cell.item->collectItems(items);
}

// ---- ItemProxy ----------------------------------------------------------------

void ItemProxy::setItem(DlgItem* target) {
  // A new target gets nothing passed on here: id, size and position reach it with the next calls
  // that go through the proxy.
  if (target_.get() == target) return;
  target_ = target;
}
