// Layout arithmetic of items, containers and the scrolling window, as
// tables of sizes and margins against the positions they give.
#include <gtest/gtest.h>

#include "gui/Controls.h"
#include "gui/DlgProgress.h"
#include "gui/GuiTestSupport.h"
#include "gui/ItemLayout.h"
#include "gui/ListControl.h"
#include "gui/MfcGuiWindow.h"

namespace {

// Builds small trees of items around Probe children, runs them through the layout calls and
// compares the sizes handed down and the positions reached with worked figures. The usual path is
// getSize for the preferred size, setSize to hand out the room and setPosition to place it;
// MfcGuiWindow needs create first and takes a resize afterwards. Sizes are in text units, which a
// scale such as 13 turns into pixels. A Probe's given() and at() show what a container passed to
// its child. The last tests read drawn pixels and colours instead.
constexpr double kEps = 1e-9;

// The right and bottom edges come from position plus size, scaled and then truncated, not from a
// truncated width. In the third case 0.5 * 13 = 6.5 gives 6 and (0.5 + 1.5) * 13 gives 26; a width
// cut by itself, 19.5 to 19, would end at 25.
TEST(ItemBase, ComputeRectTruncatesEachEdge) {
  struct Case {
    ItemPoint at;
    ItemSize size;
    double scale;
    WindowRect expected;
  } cases[] = {
      {{1, 2}, {3, 4}, 13.0, {13, 26, 52, 78}},
      {{0.1, 0}, {0.1, 1}, 7.5, {0, 0, 1, 7}},
      {{0.5, 0.5}, {1.5, 1.5}, 13.0, {6, 6, 26, 26}},
  };
  for (const auto& c : cases) {
    RefPtr<Probe> p(new Probe(c.size.width, c.size.height));
    p->setPosition(c.at);
    EXPECT_EQ(p->computeRect(c.scale), c.expected) << c.scale;
  }
}

TEST(ItemBase, TextMeasuringUsesTheFixedMetrics) {
  EXPECT_DOUBLE_EQ(getTextUnit(), 13.0);
  TextSize one = calculateTextSize(UniString("abcd"), false, nullptr, 0.0);
  EXPECT_DOUBLE_EQ(one.width, 24.0 / 13.0);
  EXPECT_DOUBLE_EQ(one.lines, 1.0);
  // Two lines that each end with a line feed: three lines, the empty last one of width 0.
  TextSize multi = calculateTextSize(UniString("ab\ncdef\n"), true, nullptr, 13.0);
  EXPECT_DOUBLE_EQ(multi.lines, 3.0);
  EXPECT_DOUBLE_EQ(multi.width, 24.0 / 13.0);
}

// setId takes the first free number and returns the next free one, so the return value shows how
// many numbers an item used: two for the list, none for the icon or for the button with the fixed
// id IDOK.
TEST(ItemBase, IdNumbering) {
  RefPtr<ListControl> list(new ListControl(ItemSize{10, 5}));
  EXPECT_EQ(list->setId(10), 12);
  EXPECT_EQ(list->getId(), 10);
  RefPtr<Icon> icon(new Icon(3001, 32));
  EXPECT_EQ(icon->setId(100), 100);
  RefPtr<Button> fixed(new Button(UniString("OK"), StandardButtonSize, ui::IDOK));
  EXPECT_EQ(fixed->setId(1000), 1000);
  EXPECT_EQ(fixed->getId(), ui::IDOK);
  RefPtr<ItemProxy> proxy(new ItemProxy());
  // An empty proxy passes the number back unused. Once it holds a button, the button gets 7 and 8
  // comes back, and findById looks through the proxy to the button itself.
  EXPECT_EQ(proxy->setId(7), 7);
  RefPtr<Button> plain(new Button(UniString("x"), StandardButtonSize));
  proxy->setItem(plain.get());
  EXPECT_EQ(proxy->setId(7), 8);
  EXPECT_EQ(proxy->findById(7), plain.get());
}

// With spreading on, the room left after margins and children is split between the gaps. The last
// case has 9 - 2 * 1 - 3 = 4 for two gaps, so 2 each and x at 1, 4 and 7. A lone child has no
// inner gap: its spare 5 - 2 = 3 is halved, which puts it at 1.5.
TEST(ItemLine, SpreadGapAndPositions) {
  struct Case {
    std::vector<double> widths;
    std::vector<double> givenWidths;  // setSize one after another
    double margin;
    double gap;
    std::vector<double> xs;
  } cases[] = {
      {{2, 3}, {10}, 0, 5.0, {0, 7}},
      {{2, 3}, {10, 4}, 0, 5.0, {0, 7}},  // too narrow: the gap stays
      {{2}, {5}, 0, 1.5, {1.5}},
      {{1, 1, 1}, {9}, 1, 2.0, {1, 4, 7}},
  };
  for (const auto& c : cases) {
    RefPtr<ItemLine> line(new ItemLine(true, false, true));
    line->left = line->right = line->top = line->bottom = c.margin;
    std::vector<RefPtr<Probe>> children;
    for (double w : c.widths) {
      children.emplace_back(new Probe(w, 1));
      line->add(children.back().get());
    }
    line->getSize(true);
    // The sizes go to the same line one after another: 10 sets a gap of 5, and the later 4, less
    // than the 5 the children need, must not turn it negative.
    for (double g : c.givenWidths) line->setSize(ItemSize{g, 1});
    line->setPosition(ItemPoint{});
    EXPECT_NEAR(line->gap(), c.gap, kEps);
    for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_NEAR(children[i]->at().x, c.xs[i], kEps) << i;
  }
}

// getSize alone already hands the widest child's 5 to the narrow one; setSize is not called here.
// The column's own size adds the margins: 5 + 0.5 wide and 1 + 2 + 0.25 high.
TEST(ItemLine, UniformGivesEveryChildTheCrossMaximum) {
  RefPtr<ItemLine> column(new ItemLine(false, true, false));
  column->left = 0.5;
  column->top = 0.25;
  RefPtr<Probe> a(new Probe(2, 1)), b(new Probe(5, 2));
  column->add(a.get());
  column->add(b.get());
  ItemSize s = column->getSize(false);
  EXPECT_NEAR(s.width, 5.5, kEps);
  EXPECT_NEAR(s.height, 3.25, kEps);
  EXPECT_NEAR(a->given().width, 5.0, kEps);
  column->setPosition(ItemPoint{1, 1});
  EXPECT_NEAR(a->at().x, 1.5, kEps);
  EXPECT_NEAR(b->at().y, 2.25, kEps);
}

TEST(ItemBox, SizesAndPositions) {
  struct Case {
    bool horizontal, spreadH, spreadV, equalW, equalH;
    std::vector<ItemSize> children;
    ItemSize given;
    ItemSize preferred;
    std::vector<ItemPoint> positions;
  } cases[] = {
      // column with equal heights: 2 x the highest
      {false, false, false, false, true, {{1, 1}, {1, 2}}, {1, 4}, {1, 4}, {{0, 0}, {0, 2}}},
      // row spread over the width
      {true, true, false, false, false, {{2, 1}, {3, 1}}, {10, 1}, {5, 1}, {{0, 0}, {7, 0}}},
      // one child in a spread row is centred
      {true, true, false, false, false, {{2, 1}}, {10, 1}, {2, 1}, {{4, 0}}},
      // column with the first flag centres each child horizontally
      {false, true, false, false, false, {{4, 1}}, {10, 1}, {4, 1}, {{3, 0}}},
      // row with the second flag centres vertically
      {true, false, true, false, false, {{1, 2}, {1, 4}}, {2, 4}, {2, 4}, {{0, 1}, {1, 0}}},
      // equal widths in a row
      {true, false, false, true, false, {{1, 1}, {3, 1}}, {6, 1}, {6, 1}, {{0, 0}, {3, 0}}},
  };
  for (const auto& c : cases) {
    RefPtr<ItemBox> box(new ItemBox(c.horizontal, c.spreadH, c.spreadV, c.equalW, c.equalH));
    std::vector<RefPtr<Probe>> children;
    for (auto s : c.children) {
      children.emplace_back(new Probe(s.width, s.height));
      box->add(children.back().get());
    }
    // The preferred size leaves out spare room: the spread row of 2 and 3 asks for 5, and only the
    // 10 given later moves the second child to 2 + 5 = 7.
    ItemSize pref = box->getSize(c.horizontal);
    EXPECT_NEAR(pref.width, c.preferred.width, kEps);
    EXPECT_NEAR(pref.height, c.preferred.height, kEps);
    box->setSize(c.given);
    box->setPosition(ItemPoint{});
    for (size_t i = 0; i < c.positions.size(); ++i) {
      EXPECT_NEAR(children[i]->at().x, c.positions[i].x, kEps) << i;
      EXPECT_NEAR(children[i]->at().y, c.positions[i].y, kEps) << i;
    }
  }
}

// Margins count towards the size, 1 + 2 + 3 + 1 = 7. Of the 12 given, 10 lie inside the margins
// and 5 stay free, which puts b at 1 + 2 + 5 = 8.
TEST(ItemBox, MarginsAndRemovalRebuildTheCache) {
  RefPtr<ItemBox> row(new ItemBox(true, true, false, false, false));
  row->left = 1;
  row->right = 1;
  RefPtr<Probe> a(new Probe(2, 1)), b(new Probe(3, 1));
  row->add(a.get());
  row->add(nullptr);  // ignored
  row->add(b.get());
  EXPECT_EQ(row->count(), 2);
  EXPECT_NEAR(row->getSize(true).width, 7, kEps);
  row->setSize(ItemSize{12, 1});
  row->setPosition(ItemPoint{});
  EXPECT_NEAR(a->at().x, 1, kEps);
  EXPECT_NEAR(b->at().x, 8, kEps);
  row->removeAt(5);
  row->remove(nullptr);
  EXPECT_EQ(row->count(), 2);
  row->removeAt(0);
  // No getSize or setSize follows the removal, so setPosition by itself has to take in the changed
  // child list while still using the width of 12 given before.
  row->setPosition(ItemPoint{});  // one child: centred from a rebuilt cache
  EXPECT_NEAR(b->at().x, 1 + (10 - 3) / 2.0, kEps);
}

// Columns and rows are counted up to the highest index in use, so the items at (0,0) and (2,1)
// make 3 by 2. Column 1 stays empty, does not count as used and adds nothing to the width, 2 + 3 =
// 5.
TEST(ItemGrid, CountsAndTable) {
  RefPtr<ItemGrid> grid(new ItemGrid(0, false, false));
  grid->setItem(0, 0, new Probe(2, 1), 0);
  grid->setItem(2, 1, new Probe(3, 2), 0);
  RefPtr<Probe> stray(new Probe(1, 1));
  grid->setItem(-1, 0, stray.get(), 0);  // ignored
  grid->setItem(1, 1, nullptr, 0);           // ignored
  ItemSize s = grid->getSize(false);
  EXPECT_EQ(grid->columns(), 3);
  EXPECT_EQ(grid->rows(), 2);
  EXPECT_EQ(grid->tableSize(), 3);
  EXPECT_EQ(grid->usedColumns(), 2);
  EXPECT_NEAR(s.width, 5, kEps);
  EXPECT_NEAR(s.height, 3, kEps);
}

TEST(ItemGrid, AlignmentByColumn) {
  // Three used columns, each 4 wide; the 2-wide items show the alignment.
  RefPtr<ItemGrid> grid(new ItemGrid(ItemGrid::kByColumn, false, false));
  RefPtr<Probe> narrow[3];
  for (int col = 0; col < 3; ++col) {
    narrow[col] = new Probe(2, 1);
    grid->setItem(col, 0, narrow[col].get(), 0);
    grid->setItem(col, 1, new Probe(4, 1), 0);
  }
  // The grid gets exactly its preferred size, so a shift can only come from the alignment inside a
  // column: 4 + (4 - 2) / 2 = 5 in the middle and 8 + (4 - 2) = 10 on the right.
  grid->setSize(grid->getSize(false));
  grid->setPosition(ItemPoint{});
  EXPECT_NEAR(narrow[0]->at().x, 0, kEps);   // left in the lowest column
  EXPECT_NEAR(narrow[1]->at().x, 5, kEps);   // centred
  EXPECT_NEAR(narrow[2]->at().x, 10, kEps);  // right in the last column

  RefPtr<ItemGrid> single(new ItemGrid(ItemGrid::kByColumn, false, false));
  RefPtr<Probe> a(new Probe(2, 1));
  single->setItem(0, 0, a.get(), 0);
  single->addRow(new Probe(4, 1), 0);
  single->setSize(single->getSize(false));
  single->setPosition(ItemPoint{1, 1});
  EXPECT_NEAR(a->at().x, 2, kEps);  // one used column: centred
  EXPECT_NEAR(a->at().y, 1, kEps);
}

TEST(ItemGrid, CellAlignmentAndStretch) {
  RefPtr<ItemGrid> grid(new ItemGrid(ItemGrid::kCenterH, true, false));
  RefPtr<Probe> a(new Probe(2, 1)), b(new Probe(4, 3));
  grid->setItem(0, 0, a.get(), ItemGrid::kRight | ItemGrid::kBottom);
  grid->setItem(0, 1, b.get(), 0);
  grid->setItem(1, 0, new Probe(1, 3), 0);
  grid->getSize(false);
  grid->setSize(ItemSize{20, 20});  // centred default: no extra width handed out
  grid->setPosition(ItemPoint{});
  // Each cell is still given its column's full width.
  EXPECT_NEAR(a->given().width, 4, kEps);
  // The item has been given the column's full 4, so kRight has no room left to move it.
  EXPECT_NEAR(a->at().x, 0, kEps);
  EXPECT_NEAR(a->at().y, 2, kEps);  // bottom of a row 3 high
}

// Both directions stretch. The columns need 2 + 2 of the 8, so each grows by 2 to 4; the rows need
// 1 + 1 of the 6 and grow by 2 to 3. The second item therefore starts at (4, 3).
TEST(ItemGrid, StretchDistributesExtraSpace) {
  RefPtr<ItemGrid> grid(new ItemGrid(0, true, true));
  RefPtr<Probe> a(new Probe(2, 1)), b(new Probe(2, 1));
  grid->setItem(0, 0, a.get(), 0);
  grid->setItem(1, 1, b.get(), 0);
  grid->getSize(false);
  grid->setSize(ItemSize{8, 6});
  grid->setPosition(ItemPoint{});
  EXPECT_NEAR(a->given().width, 4, kEps);
  EXPECT_NEAR(a->given().height, 3, kEps);
  EXPECT_NEAR(b->at().x, 4, kEps);
  EXPECT_NEAR(b->at().y, 3, kEps);
}

// A gap takes up room only along the direction asked for, where true means horizontal. A space has
// a fixed size both ways and keeps it when setSize offers more.
TEST(Spacers, GapAndSpace) {
  RefPtr<ItemGap> gap(new ItemGap(0.5));
  EXPECT_NEAR(gap->getSize(true).width, 0.5, kEps);
  EXPECT_NEAR(gap->getSize(true).height, 0, kEps);
  EXPECT_NEAR(gap->getSize(false).width, 0, kEps);
  EXPECT_NEAR(gap->getSize(false).height, 0.5, kEps);
  RefPtr<ItemSpace> space(new ItemSpace(2, 3));
  space->setSize(ItemSize{9, 9});
  EXPECT_NEAR(space->getSize(true).width, 2, kEps);
  EXPECT_EQ(space->findById(0), nullptr);
  ItemList items;
  space->collectItems(items);
  EXPECT_TRUE(items.empty());
}

TEST(GroupBoxes, SizesAroundAChild) {
  struct Case {
    const char* title;
    double width, height;
  } cases[] = {{"", 12.0, 7.4}, {"Title", 12.0, 7.5}};
  for (const auto& c : cases) {
    RefPtr<GroupBox> box(new GroupBox(UniString(c.title), new Probe(10, 5), ItemSize{10, 10}));
    ItemSize s = box->getSize(false);
    EXPECT_NEAR(s.width, c.width, kEps);
    EXPECT_NEAR(s.height, c.height, kEps);
  }
  RefPtr<GroupBox> empty(new GroupBox(UniString("x"), nullptr, ItemSize{1, 1}));
  EXPECT_NEAR(empty->getSize(false).width, 10, kEps);

  RefPtr<Probe> child(new Probe(10, 5));
  RefPtr<GroupBoxLumora> lumora(new GroupBoxLumora(UniString("T"), child.get(), ItemSize{}));
  ItemSize s = lumora->getSize(false);
  EXPECT_NEAR(s.width, 10.4, kEps);
  EXPECT_NEAR(s.height, 6.2, kEps);
  EXPECT_NEAR(lumora->getFrameSize().width, 0.4, kEps);
  EXPECT_NEAR(lumora->getFrameSize().height, 1.2, kEps);
  // The two spaces come on top of the frame. Across, 20 - 0.4 - 1 = 18.6 is left for the child,
  // which starts after 0.2 of frame and 1 of space; downwards the frame takes 1.0 before the 0.5.
  lumora->spaceLeft = 1;
  lumora->spaceTop = 0.5;
  lumora->setSize(ItemSize{20, 10});
  lumora->setPosition(ItemPoint{1, 1});
  EXPECT_NEAR(child->given().width, 20 - 0.4 - 1, kEps);
  EXPECT_NEAR(child->at().x, 1 + 0.2 + 1, kEps);
  EXPECT_NEAR(child->at().y, 1 + 1.0 + 0.5, kEps);
}

// ---- the scrolling window --------------------------------------------------

struct WindowCase {
  bool limits, scrollBars;
  ItemSize max;
  ItemSize item;
  ItemSize expectedWindow;
  // What the item is given once the window has been resized: its full size where it can be
  // scrolled, the limited size where it cannot.
  ItemSize expectedItem;
  bool vbar, hbar;
};

// A bar is 17 pixels thick, or 17 / 13 units, and adds to the other dimension. The first item is
// 30 high against a limit of 10, so a vertical bar makes the window 15 + 1.31 wide; that is still
// below 20, so no horizontal bar follows.
TEST(MfcGuiWindow, SizesBarsAndClamping) {
  const double vbar = 17.0 / 13.0;
  WindowCase cases[] = {
      {true, true, {20, 10}, {15, 30}, {15 + vbar, 10}, {15, 30}, true, false},
      {true, false, {20, 10}, {15, 30}, {15, 10}, {15, 10}, false, false},
      {false, false, {20, 10}, {15, 30}, {15, 30}, {15, 30}, false, false},
      {true, true, {10, 40}, {30, 5}, {10, 5 + vbar}, {30, 5}, false, true},
  };
  for (const auto& c : cases) {
    TestParent parent;
    RefPtr<Probe> item(new Probe(c.item.width, c.item.height));
    RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
    window->setItem(item.get());
    window->setLimitsActive(c.limits);
    window->setScrollBarsAllowed(c.scrollBars);
    window->setMaxSize(c.max);
    window->create(parent);
    ItemSize size = window->getSize(false);
    EXPECT_NEAR(size.width, c.expectedWindow.width, 1e-6);
    EXPECT_NEAR(size.height, c.expectedWindow.height, 1e-6);
    window->setSize(size);
    window->setPosition(ItemPoint{});
    window->resize(13.0, false);
    window->resize(13.0, false);
    EXPECT_NEAR(item->given().width, c.expectedItem.width, 1e-6);
    EXPECT_NEAR(item->given().height, c.expectedItem.height, 1e-6);
    ui::Window* w = win(window->windowHandle());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vbar.shown, c.vbar);
    EXPECT_EQ(w->hbar.shown, c.hbar);
    if (c.vbar) {
      // The range is the hidden part in pixels: 30 * 13 = 390 less the client height.
      EXPECT_EQ(window->vRange, static_cast<int>(c.item.height * 13) - ui::clientRect(window->windowHandle()).height());
    }
  }
}

// The margins add up to 2 across and 1 down, so the window asks for 4 + 2 by 2 + 1. With limits
// off, room given beyond that goes to the item, 10 - 2 = 8 and 5 - 1 = 4, already in setSize and
// before any resize.
TEST(MfcGuiWindow, LimitsOffStretchTheItemAndKeepMargins) {
  TestParent parent;
  RefPtr<Probe> item(new Probe(4, 2));
  RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
  window->setItem(item.get());
  window->setMargins(1, 0.5, 1, 0.5);
  window->create(parent);
  ItemSize size = window->getSize(false);
  EXPECT_NEAR(size.width, 6, kEps);
  EXPECT_NEAR(size.height, 3, kEps);
  window->setSize(ItemSize{10, 5});
  EXPECT_NEAR(item->given().width, 8, kEps);
  EXPECT_NEAR(item->given().height, 4, kEps);
}

// The low four bits of the flags choose the horizontal place, the next four the vertical. The free
// room is 10 - 4 = 6 by 6 - 2 = 4: a 4 halves it, a 2 uses all of it, and a 6, which has both
// bits, goes to the far edge. With 0 the item stays at the near edge.
TEST(MfcGuiWindow, AlignmentOffset) {
  struct Case {
    int flags;
    ItemPoint offset;
  } cases[] = {{0x44, {3, 2}}, {0x22, {6, 4}}, {0x24, {3, 4}}, {0x06, {6, 0}}};
  for (const auto& c : cases) {
    TestParent parent;
    RefPtr<Probe> item(new Probe(4, 2));
    RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
    window->setItem(item.get());
    window->setLimitsActive(true);
    window->setMinSize(ItemSize{10, 6});
    window->setMaxSize(ItemSize{10, 6});
    window->setAlignment(c.flags);
    window->create(parent);
    window->setSize(window->getSize(false));
    window->setPosition(ItemPoint{});
    EXPECT_NEAR(window->alignmentOffset().x, c.offset.x, kEps) << c.flags;
    EXPECT_NEAR(window->alignmentOffset().y, c.offset.y, kEps) << c.flags;
    window->resize(13.0, false);
    EXPECT_NEAR(item->at().x, c.offset.x, kEps);
  }
}

// vPos and vRange are in pixels while the item's position is in units: one line is 13 pixels, so
// the item moves from 0 to -1.0.
TEST(MfcGuiWindow, ScrollingStaysInsideTheRange) {
  TestParent parent;
  RefPtr<Probe> item(new Probe(15, 30));
  RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
  window->setItem(item.get());
  window->setLimitsActive(true);
  window->setScrollBarsAllowed(true);
  window->setMaxSize(ItemSize{20, 10});
  window->create(parent);
  window->setSize(window->getSize(false));
  window->setPosition(ItemPoint{});
  window->resize(13, false);
  window->resize(13, false);
  ui::Handle h = window->windowHandle();
  ui::sendMessage(h, ui::WM_VSCROLL, ui::SB_LINEDOWN);
  EXPECT_EQ(window->vPos, 13);
  EXPECT_NEAR(item->at().y, -1.0, kEps);
  for (int i = 0; i < 5; ++i) ui::sendMessage(h, ui::WM_VSCROLL, ui::SB_PAGEDOWN);
  EXPECT_EQ(window->vPos, window->vRange);
  int repaints = win(h)->repaints;
  ui::sendMessage(h, ui::WM_VSCROLL, ui::SB_PAGEDOWN);  // at the end: nothing changes
  EXPECT_EQ(window->vPos, window->vRange);
  EXPECT_EQ(win(h)->repaints, repaints);
  // A thumb message carries the position itself, packed beside the code in wParam. The page up
  // after it would go below 0 and is held there.
  ui::sendMessage(h, ui::WM_VSCROLL, ui::makeWParam(ui::SB_THUMBTRACK, 5));
  EXPECT_EQ(window->vPos, 5);
  ui::sendMessage(h, ui::WM_VSCROLL, ui::SB_PAGEUP);
  EXPECT_EQ(window->vPos, 0);
}

// The numbers run through the content in order: 1000 goes to neither button, a and b take 1001 and
// 1002, 1003 is kept back and 1004 returned. The box in between uses none.
TEST(MfcGuiWindow, NumbersItsContentAndReservesAnId) {
  RefPtr<ItemBox> box(new ItemBox(true, false, false, false, false));
  RefPtr<Button> a(new Button(UniString("a"), StandardButtonSize)), b(new Button(UniString("b"), StandardButtonSize));
  box->add(a.get());
  box->add(b.get());
  RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
  window->setItem(box.get());
  EXPECT_EQ(window->setId(1000), 1004);
  EXPECT_EQ(a->getId(), 1001);
  EXPECT_EQ(b->getId(), 1002);
  EXPECT_EQ(window->reservedId(), 1003);
  EXPECT_EQ(window->findById(1002), b.get());
  ItemList items;
  window->collectItems(items);
  ASSERT_EQ(items.size(), 1u);
}

TEST(MfcGuiWindow, DummyTabButtonHandsTheFocusOn) {
  TestParent parent;
  auto tabChild = [&](int id) {
    return ui::createWindow("BUTTON", u"", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, 0, ui::Rect{0, 0, 10, 10},
                            parent.wnd, id);
  };
  ui::Handle before = tabChild(1);
  RefPtr<MfcGuiWindow> window(new MfcGuiWindow());
  window->setStyle(ui::WS_TABSTOP);
  window->setId(10);
  window->create(parent);
  ui::Handle after = tabChild(20);
  ui::setFocus(before);
  bool handled = false;
  // The message goes straight to the button's window procedure. The window was created between the
  // two tab stops, so the focus has to pass from the one before it to the one after.
  window->dummyTabButton().windowProc(ui::WM_SETFOCUS, 0, 0, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(ui::focus(), after);  // the item after the window, not inside it
  // Without a window it belongs to, nothing moves.
  CDummyTabButton loose;
  ui::setFocus(before);
  loose.onSetFocus();
  EXPECT_EQ(ui::focus(), before);
}

// Equal limits of 224 / 13 units make a picture 224 pixels wide at scale 13. Less 2 pixels of
// frame on both sides, that leaves 220 for 11 cells of 20.
TEST(ProgressFrameAnimation, FramesAreDrawn) {
  TestParent parent;
  RefPtr<ProgressFrameAnimation> frames(new ProgressFrameAnimation());
  frames->setLimitsActive(true);
  frames->setMinSize(ItemSize{224.0 / 13.0, 1.0});
  frames->setMaxSize(ItemSize{224.0 / 13.0, 1.0});
  frames->create(parent);
  frames->setSize(frames->getSize(true));
  frames->resize(13.0, true);
  using F = ProgressFrameAnimation;
  std::vector<int> cells;
  for (int i = 0; i < 21; ++i) {
    // Read before advance, because the picture that advance draws shows the cell that was current
    // before the call.
    int cell = frames->blockCell();
    frames->advance();
    const F::Picture& p = frames->picture();
    ASSERT_NEAR(p.width, 224, 1);
    ASSERT_NEAR(p.height, 13, 1);
    EXPECT_EQ(frames->paints, i + 1);
    // Sunken frame, separators, and the block in its cell only.
    EXPECT_EQ(p.at(0, 0), F::kShadow);
    EXPECT_EQ(p.at(1, 1), F::kDarkShadow);
    EXPECT_EQ(p.at(p.width - 1, p.height - 1), F::kHighlight);
    const int cellWidth = (p.width - 4) / 11;
    EXPECT_EQ(p.at(2 + cellWidth, 6), F::kDarkShadow);
    for (int c = 0; c < 11; ++c)
      EXPECT_EQ(p.at(2 + c * cellWidth + cellWidth / 2, 6), c == cell ? F::kBlock : F::kFace) << i << " " << c;
    cells.push_back(cell);
  }
  // The block turns round at cell 10 without standing there for two frames, so it is back at 0
  // after 20 steps.
  EXPECT_EQ(cells, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(GradientBar, PictureAndContrast) {
  GradientBar narrow(false, RgbColour{0, 0, 0}, RgbColour{200, 100, 50}, 10, 1);
  // A width of 1 has no room for both end colours and makes no surface at all; with 2, column 0
  // holds the start colour and column 1 the end colour.
  narrow.buildGradient(1, 5);
  EXPECT_EQ(narrow.bitmap().surface, nullptr);  // not even the white fill
  narrow.buildGradient(2, 5);
  ASSERT_NE(narrow.bitmap().surface, nullptr);
  ASSERT_EQ(narrow.bitmap().surface->width(), 2);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(narrow.bitmap().surface->at(0, y), 0x000000u);
    EXPECT_EQ(narrow.bitmap().surface->at(1, y), 0xC86432u);
  }

  // a and b go in, a2 and b2 are expected. A pair that is too close is pushed 150 apart, 75 each
  // way; where one side stops at 0 or 255 the other takes up the rest, so 10 and 10 become 0 and
  // 150.
  struct Case {
    RgbColour a, b, a2, b2;
  } cases[] = {
      {{100, 100, 100}, {100, 100, 100}, {25, 25, 25}, {175, 175, 175}},
      {{10, 10, 10}, {10, 10, 10}, {0, 0, 0}, {150, 150, 150}},
      {{250, 250, 250}, {250, 250, 250}, {105, 105, 105}, {255, 255, 255}},
      {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}},  // far apart already
  };
  // Taken by value, since adjustContrast changes both colours in place.
  for (auto c : cases) {
    adjustContrast(c.a, c.b);
    EXPECT_EQ(c.a, c.a2);
    EXPECT_EQ(c.b, c.b2);
  }
}

}  // namespace
