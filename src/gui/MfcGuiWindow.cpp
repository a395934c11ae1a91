/*
 * A window that holds one dialog item, keeps its own size between a minimum and a maximum, scrolls
 * the item if it does not fit, and passes commands to the item with the matching id. Layout runs
 * in the order getSize, setSize, setPosition, resize: the first three work in text units and leave
 * item size, window size and offset behind, and resize turns them into pixels and scroll bars.
 * GradientBar builds on it and paints a gradient from an offscreen bitmap, moved on by each
 * advance. The window for dropped files stores the paths and then calls its listener.
 */
#include "gui/MfcGuiWindow.h"

#include <algorithm>
#include <cstdlib>

#include "core/Trace.h"

using namespace ui;

MfcGuiWindow::MfcGuiWindow() { textUnit = getTextUnit(); }

MfcGuiWindow::~MfcGuiWindow() {
  if (wnd_ != 0) destroyWindow(wnd_);
}

void MfcGuiWindow::setItem(DlgItem* item) {
  if (item_.get() == item) return;
  item_ = item;
}

// The later call wins: a minimum above the maximum lifts the maximum. The minimum thus does not
// exceed the maximum, which the limits applied in getSize and setSize rely on.
void MfcGuiWindow::setMinSize(const ItemSize& size) {
  minSize_ = size;
  if (maxSize_.width < minSize_.width) maxSize_.width = minSize_.width;
  if (maxSize_.height < minSize_.height) maxSize_.height = minSize_.height;
}

// The other way round: a maximum below the minimum pulls the minimum down.
void MfcGuiWindow::setMaxSize(const ItemSize& size) {
  maxSize_ = size;
  if (minSize_.width > maxSize_.width) minSize_.width = maxSize_.width;
  if (maxSize_.height < minSize_.height) minSize_.height = maxSize_.height;
}

// Numbers the window first, then the items inside one after the other, and keeps one more id in
// reserve. With 100 and three items that take one id each, the items get 101 to 103, 104 is
// reserved and 105 is returned.
int MfcGuiWindow::setId(int next) {
  id_ = next;
  int n = next + 1;
  if (item_) {
    ItemList items;
    item_->collectItems(items);
    for (auto& item : items) n = item->setId(n);
  }
  reservedId_ = n;
  return reservedId_ + 1;
}

DlgItem* MfcGuiWindow::findById(int id) { return item_ ? item_->findById(id) : nullptr; }

// Adds only itself, so an outer container sees one item; the inner ones are numbered by setId
// above.
void MfcGuiWindow::collectItems(ItemList& items) { items.emplace_back(this); }

bool MfcGuiWindow::create(ItemParent& parent) {
  createByCwnd(parent.getWnd());
  return true;
}

void MfcGuiWindow::createByCwnd(ui::Handle parent) {
  TRACE_SCOPE("MfcGuiWindow::createByCwnd");
  if (isWindow(wnd_)) return;
  parent_ = parent;
  // A text unit of zero would end in a division by zero further down, so 13 pixels take its place.
  double unit = textUnit == 0.0 ? 13.0 : textUnit;
  // The window starts at 200 x 200 with both scroll bars, so that the difference to the client
  // area shows how much room a bar takes. A client width of 183 with a unit of 13 gives 17 / 13,
  // about 1.3 units. The bars are then switched off until resize needs them.
  wnd_ = createWindow("MfcGuiWindow", u"", style_ | WS_CHILD | WS_VSCROLL | WS_HSCROLL,
                      exStyle_ | WS_EX_CONTROLPARENT, Rect{0, 0, 200, 200}, parent, id_);
  setProc(wnd_, [this](uint32_t msg, uintptr_t w, intptr_t l, bool& handled) {
    return windowProc(msg, w, l, handled);
  });
  created_ = true;
  dummyTab_.belongsTo = wnd_;
  Rect client = clientRect(wnd_);
  vBar_ = (200 - client.width()) / unit;
  hBar_ = (200 - client.height()) / unit;
  if (Window* w = find(wnd_)) w->style &= ~(WS_VSCROLL | WS_HSCROLL);
  showWindow(wnd_, true);
  // The item comes after the window because its own windows need a parent. The kept visibility is
  // applied next, and resize then places everything.
  if (item_) item_->create(*this);
  setVisible(visible_);
  resize(unit, true);
}

// itemSize_ stays free of the limits while windowSize_ obeys them; where the item is larger than
// the window, resize turns the difference into scrolling.
ItemSize MfcGuiWindow::getSize(bool horizontal) {
  itemSize_ = item_ ? item_->getSize(horizontal) : ItemSize{};
  ItemSize size{itemSize_.width + left + right, itemSize_.height + top + bottom};
  if (limitsActive_) {
    if (scrollBarsAllowed_) {
      // A bar takes room from the other axis and can make the second bar necessary. With a maximum
      // of 20 x 20, bars of 1.5 and a content of 19.5 x 30, the vertical bar raises the width to
      // 21, so the horizontal one is added too. The flag keeps its height from being counted
      // twice.
      bool barHeightAdded = false;
      if (size.width > maxSize_.width) {
        size.height += hBar_;
        barHeightAdded = true;
      }
      if (size.height > maxSize_.height) size.width += vBar_;
      if (size.width > maxSize_.width && !barHeightAdded) size.height += hBar_;
    }
    size.width = std::max(size.width, minSize_.width);
    size.height = std::max(size.height, minSize_.height);
    size.width = std::min(size.width, maxSize_.width);
    size.height = std::min(size.height, maxSize_.height);
  }
  windowSize_ = size;
  return size;
}

void MfcGuiWindow::setSize(const ItemSize& size) {
  ItemSize room{size.width - left - right, size.height - top - bottom};
  if (limitsActive_ && scrollBarsAllowed_) {
    bool taken = false;
    if (itemSize_.width > room.width) {
      room.height -= hBar_;
      taken = true;
    }
    if (itemSize_.height > room.height) room.width -= vBar_;
    if (itemSize_.width > room.width && !taken) room.height -= hBar_;
  }
  windowSize_ = size;
  // The limits hold against the size handed in as well.
  if (limitsActive_) {
    windowSize_.width = std::min(std::max(windowSize_.width, minSize_.width), maxSize_.width);
    windowSize_.height = std::min(std::max(windowSize_.height, minSize_.height), maxSize_.height);
  }
  if (!item_) return;
  // If scrolling is allowed the item keeps the size it asked for, since the bars reach what does
  // not fit.
  if (limitsActive_ && scrollBarsAllowed_) {
    item_->setSize(itemSize_);
    return;
  }
  // An axis without an alignment bit is filled up to the margins; with one the item keeps its own
  // size there and is only placed.
  if ((alignment_ & 0x7) == 0) itemSize_.width = windowSize_.width - left - right;
  if ((alignment_ & 0x70) == 0) itemSize_.height = windowSize_.height - top - bottom;
  item_->setSize(itemSize_);
}

// Only works out where the item sits in a larger window. The item itself is moved in placeItem,
// because scrolling can override the offset.
void MfcGuiWindow::setPosition(const ItemPoint& point) {
  offset_ = ItemPoint{};
  if (limitsActive_ && alignment_ != 0 && item_) {
    // Bit 2 puts all the free room before the item, bit 4 alone half of it, and with neither it is
    // zero: 10 free units give 10, 5 or 0.
    if (itemSize_.width < windowSize_.width) {
      offset_.x = windowSize_.width - itemSize_.width;
      if ((alignment_ & 2) == 0 && (alignment_ & 4) != 0) offset_.x /= 2.0;
      if ((alignment_ & 6) == 0) offset_.x = 0.0;
    }
    // The same for the height, with the bits 0x20 and 0x40.
    if (itemSize_.height < windowSize_.height) {
      offset_.y = windowSize_.height - itemSize_.height;
      if ((alignment_ & 0x20) == 0 && (alignment_ & 0x40) != 0) offset_.y /= 2.0;
      if ((alignment_ & 0x60) == 0) offset_.y = 0.0;
    }
  }
  position_ = point;
}

// On a scrolled axis the scroll position goes before the alignment: 26 pixels with a unit of 13
// put the item at -2 units. The resize at the end is needed because setPosition works in text
// units and moves no window by itself.
void MfcGuiWindow::placeItem() {
  if (!item_) return;
  double unit = textUnit == 0.0 ? 13.0 : textUnit;
  ItemPoint p;
  p.x = hPos != 0 ? -hPos / unit : (alignment_ != 0 ? offset_.x : 0.0);
  p.y = vPos != 0 ? -vPos / unit : (alignment_ != 0 ? offset_.y : 0.0);
  item_->setPosition(p);
  item_->resize(unit, true);
}

// The scale passed in is ignored; the window uses its own text unit.
void MfcGuiWindow::resize(double, bool repaint) {
  Window* w = find(wnd_);
  if (w == nullptr) return;
  double unit = textUnit == 0.0 ? 13.0 : textUnit;
  bool needH = false, needV = false;
  if (scrollBarsAllowed_) {
    // Each test adds the bar of the other axis if that axis is already too long, as one bar takes
    // room from the other direction.
    needH = itemSize_.width + (itemSize_.height > windowSize_.height ? vBar_ : 0.0) > windowSize_.width;
    needV = itemSize_.height + (itemSize_.width > windowSize_.width ? hBar_ : 0.0) > windowSize_.height;
  }
  Rect r;
  r.left = static_cast<int>((position_.x + left) * unit);
  r.top = static_cast<int>((position_.y + top) * unit);
  r.right = r.left + static_cast<int>((windowSize_.width - left - right) * unit);
  r.bottom = r.top + static_cast<int>((windowSize_.height - top - bottom) * unit);
  if (scrollBarsAllowed_ && (needH || needV)) {
    Rect client = clientRect(wnd_);
    if (needV) {
      // The range is the part of the item that does not fit: 400 pixels in a client area of 300
      // give 100. It is at least 1 while the bar is shown.
      vRange = std::max(1, static_cast<int>(itemSize_.height * unit) - client.height());
      vPage = std::max(1, client.height());
      w->vbar = ScrollBar{vRange, vPos, vPage, true};
    } else {
      w->vbar = ScrollBar{};
      vPos = vRange = 0;
    }
    if (needH) {
      hRange = std::max(1, static_cast<int>(itemSize_.width * unit) - client.width());
      hPage = std::max(1, client.width());
      w->hbar = ScrollBar{hRange, 0, hPage, true};
    } else {
      w->hbar = ScrollBar{};
      hPos = hRange = 0;
    }
  } else {
    w->vbar = ScrollBar{};
    w->hbar = ScrollBar{};
    vPos = hPos = vRange = hRange = 0;
  }
  // A position left over from a longer range is pulled back, so the item is not scrolled past its
  // end.
  vPos = std::clamp(vPos, 0, std::max(vRange, 0));
  hPos = std::clamp(hPos, 0, std::max(hRange, 0));
  placeItem();
  moveWindow(wnd_, r, repaint);
}

void MfcGuiWindow::scroll(bool vertical, int code, int thumb) {
  Window* w = find(wnd_);
  if (w == nullptr) return;
  if (!scrollBarsAllowed_) {
    w->style &= ~(WS_VSCROLL | WS_HSCROLL);
    w->vbar.shown = w->hbar.shown = false;
    return;
  }
  double unit = textUnit == 0.0 ? 13.0 : textUnit;
  // A reference, so the assignment below changes vPos or hPos itself.
  int& pos = vertical ? vPos : hPos;
  int range = vertical ? vRange : hRange;
  int page = vertical ? vPage : hPage;
  int next = pos;
  // A line is one text unit and a page one client height or width. In Win32 the horizontal codes
  // have the same values as these vertical ones, so one switch serves both.
  switch (code) {
    case SB_LINEUP: next -= static_cast<int>(unit); break;
    case SB_LINEDOWN: next += static_cast<int>(unit); break;
    case SB_PAGEUP: next -= page; break;
    case SB_PAGEDOWN: next += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = thumb; break;
    default: break;
  }
  next = std::max(0, std::min(next, range));
  // At either end of the range a further step moves and repaints nothing.
  if (next == pos) return;
  pos = next;
  (vertical ? w->vbar : w->hbar).pos = pos;
  placeItem();
  ++w->repaints;
}

void MfcGuiWindow::repaintItem() { invalidate(wnd_); }

void MfcGuiWindow::setVisible(bool visible) {
  visible_ = visible;
  if (isWindow(wnd_)) showWindow(wnd_, visible);
}

intptr_t MfcGuiWindow::windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) {
  TRACE_SCOPE("MfcGuiWindow::WindowProc");
  handled = true;
  switch (msg) {
    case WM_COMMAND: {
      int id = lowWord(wParam);
      // With forwarding on, OK and Cancel go to the parent window before any item here is asked.
      // Other ids are looked up in the item, and an unknown one ends here, still marked as
      // handled.
      if ((id == IDOK || id == IDCANCEL) && isWindow(parent_) && forwardToParent_) {
        sendMessage(parent_, msg, wParam, lParam);
        return 0;
      }
      if (DlgItem* item = findById(id)) item->handleWMCommand(highWord(wParam));
      return 0;
    }
    case WM_NEXTDLGCTL:
      // With forwarding on, the parent decides where the focus goes. Otherwise it moves among this
      // window's own controls, backwards if wParam is not zero.
      if (isWindow(parent_) && forwardToParent_) {
        sendMessage(parent_, msg, wParam, lParam);
        return 0;
      }
      if (Handle f = focus()) {
        if (Handle next = nextTabItem(wnd_, f, wParam != 0)) setFocus(next);
      }
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      scroll(msg == WM_VSCROLL, lowWord(wParam), highWord(wParam));
      return 0;
    default:
      handled = false;
      return 0;
  }
}

// ---- CDummyTabButton ---------------------------------------------------------

intptr_t CDummyTabButton::windowProc(uint32_t msg, uintptr_t, intptr_t, bool& handled) {
  // Only the focus message is taken; the rest is left to the default processing.
  handled = msg == WM_SETFOCUS;
  if (handled) onSetFocus();
  return 0;
}

// Passes the focus on to the control that follows the owning window in its parent, so that Tab
// leaves the window instead of stopping on this button.
void CDummyTabButton::onSetFocus() {
  TRACE_SCOPE("CDummyTabButton::OnSetFocus");
  Window* owner = find(belongsTo);
  if (owner == nullptr || !isWindow(owner->parent)) return;
  if (Handle next = nextTabItem(owner->parent, belongsTo, false)) setFocus(next);
}

// ---- GradientBar ------------------------------------------------------------

void adjustContrast(RgbColour& c1, RgbColour& c2) {
  // Moves two colours apart if their channels differ by less than 300 in sum; colours further
  // apart stay as they are.
  int dr = c2.r - c1.r, dg = c2.g - c1.g, db = c2.b - c1.b;
  int distance = std::abs(dr) + std::abs(dg) + std::abs(db);
  if (distance >= 300) return;
  int sum = dr + dg + db;
  // The sign keeps the brighter colour the brighter one; colours with an equal sum count c2 as
  // brighter. Two greys of 128 have distance 0 and shift 75, and become 53 and 203.
  int sign = sum < 0 ? -1 : 1;
  int shift = (150 - distance / 2) * sign / 2;
  auto channel = [shift](int& a, int& b) {
    int a2 = a - shift;
    int b2 = b + shift;
    // What one colour cannot take at the end of the range goes to the other: 20 and 20 with a
    // shift of 75 become 0 and 150, which keeps the difference of 150.
    if (a < shift) {
      b2 += shift - a;
      a2 = 0;
    } else if (a2 > 255) {
      b2 += 255 - a2;
      a2 = 255;
    }
    // Correcting b can push a out of the range once more, which is why a is clamped at the end.
    if (b2 < 0) {
      a2 += -b2;
      b2 = 0;
    } else if (b2 > 255) {
      a2 += 255 - b2;
      b2 = 255;
    }
    a = std::clamp(a2, 0, 255);
    b = b2;
  };
  channel(c1.r, c2.r);
  channel(c1.g, c2.g);
  channel(c1.b, c2.b);
}

namespace {
RgbColour sysColour(int index) {
  // Red is in the highest of the three bytes here, not in the lowest as in a Win32 COLORREF.
  uint32_t c = sysColor(index);
  return RgbColour{static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
}
}  // namespace

void OffscreenBitmap::ensure(int w, int h) {
  // A bitmap of the right size is kept with its old picture, so whoever needs a fresh one has to
  // draw over it.
  if (surface && width == w && height == h) return;
  release();
  surface = std::make_unique<DrawSurface>(w, h);
  width = w;
  height = h;
}

void OffscreenBitmap::draw(DrawSurface& dc, int x, int y) const {
  if (surface) dc.copyFrom(x, y, width, height, *surface, 0, 0);
}

GradientBar::GradientBar() {
  RgbColour a = sysColour(COLOR_ACTIVECAPTION), b = sysColour(COLOR_GRADIENTACTIVECAPTION);
  adjustContrast(a, b);
  init(false, a, b, 10.0, 1.0);
}

GradientBar::GradientBar(bool border, RgbColour c1, RgbColour c2, double width, double height) {
  init(border, c1, c2, width, height);
}

GradientBar::~GradientBar() { bitmap_.release(); }

// Both constructors end here. The size given is also the minimum, and scrolling is off because the
// bar has no content to move. A gradientWidth_ of zero makes advance wrap to 0 until the first
// drawing has set the width.
void GradientBar::init(bool border, RgbColour c1, RgbColour c2, double width, double height) {
  size_ = ItemSize{width, height};
  setMinSize(size_);
  limitsActive_ = true;
  noBackground_ = true;
  scrollBarsAllowed_ = false;
  gradientWidth_ = 0;
  offset_ = 0;
  step_ = 1;
  c1_ = c1;
  c2_ = c2;
  border_ = border;
  lightPen_ = sysColor(COLOR_BTNHIGHLIGHT);
  darkPen_ = sysColor(COLOR_BTNSHADOW);
}

void GradientBar::buildGradient(int w, int h) {
  // With a width of 1 half would be zero and the division below would fail.
  if (w <= 1 || h <= 0) return;
  bitmap_.ensure(w, h);
  DrawSurface& dc = *bitmap_.surface;
  dc.fill(0, 0, w, h, 0xFFFFFFu);
  // The gradient runs from c1 to c2 in the middle and back, so its two ends meet without a visible
  // edge when the picture is shifted round.
  const int half = w / 2;
  auto column = [&](int x, int d) {
    // d is the distance from c1: with half 50 and d 25, channels of 200 and 100 give 150.
    auto channel = [&](int a, int b) { return static_cast<int>(a - d * static_cast<double>(a - b) / half); };
    dc.selectPen(rgb(channel(c1_.r, c2_.r), channel(c1_.g, c2_.g), channel(c1_.b, c2_.b)));
    dc.moveTo(x, 0);
    dc.lineTo(x, h);
  };
  for (int j = 0; j < half; ++j) column(j, j);
  // The second half counts back: a width of 100 has d from 50 down to 1, a width of 101 from 50
  // down to 0.
  int d = half;
  for (int i = half; i < w; ++i, --d) column(i, d);
}

void GradientBar::drawGradient(DrawSurface* dc, int x, int y, int width, int height) {
  if (dc == nullptr || width <= 0 || height <= 0) return;
  // Built again only when the size changes; otherwise an animation step is just a copy.
  if (!bitmap_.surface || bitmap_.width != width || bitmap_.height != height) {
    gradientWidth_ = width;
    buildGradient(width, height);
  }
  if (!bitmap_.surface) return;
  // The shifted picture is copied in two pieces. With width 100 and offset 30, columns 0 to 69 go
  // to the right of the offset and 70 to 99 fill the gap at the left. An offset beyond a width
  // that has shrunk counts as 0.
  const int o = offset_ < width ? offset_ : 0;
  dc->copyFrom(x + o, y, width - o, height, *bitmap_.surface, 0, 0);
  if (o > 0) dc->copyFrom(x, y, o, height, *bitmap_.surface, width - o, 0);
}

void GradientBar::paint(DrawSurface& dc) {
  ++paints;
  const Rect r = clientRect(wnd_);
  if (!border_) {
    drawGradient(&dc, r.left, r.top, r.width(), r.height());
    return;
  }
  drawGradient(&dc, r.left + 1, r.top + 1, r.width() - 2, r.height() - 2);
  // A sunken frame: the shadow takes the left edge with the top-left and
  // bottom-left corners and the top edge; the highlight the top-right
  // corner, the right edge and the bottom edge.
  dc.selectPen(darkPen_);
  // The frame is one continuous path, each line starting where the last one ended, so the order of
  // the calls decides which pen draws the corners.
  dc.moveTo(r.left, r.bottom - 1);
  dc.lineTo(r.left, r.top);
  dc.lineTo(r.right - 1, r.top);
  dc.selectPen(lightPen_);
  dc.lineTo(r.right - 1, r.bottom - 1);
  dc.lineTo(r.left, r.bottom - 1);
}

// Draws straight away without waiting for a paint message, and does nothing while there is no
// window.
void GradientBar::paint() {
  if (!isWindow(wnd_)) return;
  WindowSurface dc(wnd_);
  paint(dc);
}

void GradientBar::advance() {
  offset_ += step_;
  // Wraps at the width of the gradient drawn last, after which the picture is back at its start.
  if (offset_ >= gradientWidth_) offset_ = 0;
  paint();
}

void GradientBar::resize(double scale, bool repaint) {
  // Goes first, because painting reads the client area that this call has just changed.
  MfcGuiWindow::resize(scale, repaint);
  if (repaint) {
    invalidate(wnd_);
    paint();
  }
}

void GradientBar::repaintItem() {
  invalidate(wnd_);
  paint();
}

void MfcGuiWindowAcceptFils::onDropFiles(const std::vector<UniString>& paths) {
  int count = static_cast<int>(paths.size());
  // The list of an earlier drop is replaced. An empty drop clears it without a call to the
  // listener, which otherwise runs once, after all the paths are in.
  files.resize(count);
  for (int i = 0; i < count; ++i) files.get(i) = paths[static_cast<size_t>(i)];
  if (count > 0 && listener) listener->handle(this);
}
