/*
 * Puts buttons, lists, text fields and frames on screen as windows of the ui layer and keeps their
 * state in step with them. Before a window exists the setters fill fields; create then builds the
 * style word from these, calls Control::createWindow and pushes the remaining state, often by
 * running the same setters again. From then on find(wnd_) or isWindow(wnd_) decides whether a call
 * reaches the window or falls back on a field. Notifications come in through handleWMCommand and
 * go out to the handler objects. The two group boxes also pass creation, placement and resizing on
 * to one child.
 */
#include "gui/Controls.h"

#include <algorithm>

#include "core/Trace.h"
#include "gui/DlgTextFormatter.h"

using namespace ui;

namespace {

Rect toRect(const WindowRect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Changes one bit in the style word of an existing window and leaves the others as they are; when
// find gives no window the call does nothing.
void setStyleBit(Handle h, uint32_t bit, bool on) {
  if (Window* w = find(h)) {
    if (on)
      w->style |= bit;
    else
      w->style &= ~bit;
  }
}

}  // namespace

// ---- Control ----------------------------------------------------------------

Control::~Control() {
  // This runs after the destructors of the derived classes, so Edit and Icon can still reach the
  // window in theirs.
  if (wnd_ != 0) destroyWindow(wnd_);
}

// Shared first part of the create methods. They return at once when it answers false, so a second
// create does not push the kept state into the window again.
bool Control::createWindow(ItemParent& parent, const char* className, const UniString& text, uint32_t exStyle,
                           uint32_t style, const WindowRect* rect) {
  TRACE_SCOPE("Control::create");
  if (isWindow(wnd_)) {
    TRACE_ERROR("already created");
    return false;
  }
  // The fallback is written back to the parent, so controls created in it later scale by the same
  // unit.
  if (parent.textUnit == 0.0) parent.textUnit = 13.0;
  unit_ = parent.textUnit;
  // ComboBox passes a rectangle of its own, made taller for its list; the others take the one
  // computed from their position and size.
  WindowRect r = rect != nullptr ? *rect : computeRect(unit_);
  wnd_ = ui::createWindow(className, text.wstr(), style, exStyle, toRect(r), parent.getWnd(), id_);
  // CheckBox::setChecked tests this flag before it looks for the window.
  created_ = true;
  return true;
}

void Control::showOwn(bool show) {
  if (isWindow(wnd_)) showWindow(wnd_, show);
}

void Control::setFont(const ui::Font& font) {
  if (Window* w = find(wnd_)) w->font = font;
}

void Control::resize(double scale, bool repaint) {
  if (isWindow(wnd_)) moveWindow(wnd_, toRect(computeRect(scale)), repaint);
}

void Control::repaintItem() { invalidate(wnd_); }

// ---- Button, CheckBox ---------------------------------------------------------

Button::Button(const UniString& caption, const ItemSize& size, int commandId) {
  caption_ = caption;
  size_ = size;
  if (commandId != 0) {
    id_ = commandId;
    fixedId_ = true;
  }
}

// With a fixed id the number offered is handed back unused: setId(100) answers 100 and id_ stays
// the command id.
int Button::setId(int next) {
  if (fixedId_) return next;
  return DlgItem::setId(next);
}

// The disabled state is part of the style from the start, while visibility is not: create settles
// that afterwards through setVisible.
uint32_t Button::getStyle() {
  return style_ | WS_CHILD | WS_TABSTOP | (enabled_ ? 0u : WS_DISABLED) | (default_ ? BS_DEFPUSHBUTTON : 0u);
}

// The setters called here write each field back to itself; what counts is that the window now
// exists, so this time they act on it too.
bool Button::create(ItemParent& parent) {
  if (!createWindow(parent, "BUTTON", caption_, 0, getStyle())) return false;
  setEnabled(enabled_);
  setVisible(visible_);
  setFont(DefaultFont::getInstance()->createStockFont());
  return true;
}

void Button::handleWMCommand(int code) {
  if (code == BN_CLICKED && clickHandler) clickHandler->handle(this);
}

void Button::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

void Button::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (isWindow(wnd_)) {
    enableWindow(wnd_, enabled);
    invalidate(wnd_);
  }
}

void Button::setText(const UniString& text) {
  caption_ = text;
  if (isWindow(wnd_)) ui::setText(wnd_, text.wstr());
}

uint32_t CheckBox::getStyle() {
  return Button::getStyle() | WS_CHILD | WS_TABSTOP | BS_CHECKBOX | (textLeft ? BS_LEFTTEXT : 0u);
}

// Does not call setEnabled as Button::create does; a disabled box gets its state from the
// WS_DISABLED bit in getStyle.
bool CheckBox::create(ItemParent& parent) {
  if (!createWindow(parent, "BUTTON", caption_, 0, getStyle())) return false;
  showOwn(true);
  setFont(DefaultFont::getInstance()->createStockFont());
  // Has to follow createWindow, since a check mark set earlier has so far reached checked_ alone.
  setChecked(checked_);
  setVisible(visible_);
  return true;
}

void CheckBox::handleWMCommand(int code) {
  if (code != BN_CLICKED) return;
  // BS_CHECKBOX: the item does the toggling.
  setChecked(!checked_);
  // Called after the toggle, so a handler that asks isChecked sees the new state.
  if (clickHandler) clickHandler->handle(this);
}

void CheckBox::setChecked(bool checked) {
  checked_ = checked;
  if (created_)
    if (Window* w = find(wnd_)) w->checked = checked;
}

void CheckBox::setCheck(bool checked) {
  checked_ = checked;
  if (Window* w = find(wnd_)) w->checked = checked;
}

// The window's mark wins while there is a window; checked_ answers before creation.
bool CheckBox::isChecked() {
  Window* w = find(wnd_);
  return w != nullptr ? w->checked : checked_;
}

// ---- GroupBox -----------------------------------------------------------------

GroupBox::GroupBox(const UniString& title, DlgItem* child, const ItemSize& size) : child_(child) {
  caption_ = title;
  size_ = size;
  // The band is extra height above the content, a little larger when there is a title to show;
  // getSize and placeChild must both count it.
  titleBand = title.empty() ? 0.4 : 0.5;
}

GroupBox::~GroupBox() = default;

// The frame does not compare its own id; the search goes straight to the child.
DlgItem* GroupBox::findById(int id) { return child_ ? child_->findById(id) : nullptr; }

uint32_t GroupBox::getStyle() { return style_ | WS_CHILD | WS_VISIBLE | BS_GROUPBOX; }

// The size follows from the child and not from size_. With a title and the default margins of 1.0,
// a child of 10 by 4 gives 10 + 1 + 1 = 12 wide and 4 + 0.5 + 1 + 1 = 6.5 high.
ItemSize GroupBox::getSize(bool horizontal) {
  if (!child_) return ItemSize{10.0, 10.0};
  ItemSize s = child_->getSize(horizontal);
  return ItemSize{s.width + left + right, s.height + titleBand + top + bottom};
}

// Must use the same margins as getSize, or the child would not sit inside the frame. A titled
// frame at (2, 3) puts its child at (3, 4.5).
void GroupBox::placeChild() {
  if (child_) child_->setPosition(ItemPoint{position_.x + left, position_.y + titleBand + top});
}

void GroupBox::setPosition(const ItemPoint& point) {
  position_ = point;
  placeChild();
}

// The child gets its position before its own resize, because that is when it works out its new
// rectangle.
void GroupBox::resize(double scale, bool repaint) {
  Control::resize(scale, repaint);
  placeChild();
  if (child_) child_->resize(scale, repaint);
}

// The child is told separately because its windows lie beside the frame's window and not inside
// it.
void GroupBox::repaintItem() {
  invalidate(wnd_);
  if (child_) child_->repaintItem();
}

// Nothing here places the child, so setPosition has to run before create for the child's windows
// to start in the right spot.
bool GroupBox::create(ItemParent& parent) {
  if (!createWindow(parent, "BUTTON", caption_, 0, getStyle())) return false;
  showOwn(true);
  // The child's windows are siblings of the frame.
  if (child_) child_->create(parent);
  setVisible(visible_);
  setFont(DefaultFont::getInstance()->createStockFont());
  return true;
}

// The frame goes into the list ahead of its content, so nested groups come out from the outside
// in.
void GroupBox::collectItems(ItemList& items) {
  items.emplace_back(this);
  if (child_) child_->collectItems(items);
}

// ---- GroupBoxLumora -------------------------------------------------------------

GroupBoxLumora::GroupBoxLumora(const UniString& t, DlgItem* child, const ItemSize& size) : title(t), child_(child) {
  size_ = size;
}

DlgItem* GroupBoxLumora::findById(int id) { return child_ ? child_->findById(id) : nullptr; }

uint32_t GroupBoxLumora::getStyle() { return style_ | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | BS_GROUPBOX; }

// Swaps the reference without placing the new child or creating its windows; the next setPosition
// or resize places it. Passing the child already held changes nothing.
void GroupBoxLumora::setItem(DlgItem* child) {
  if (child_.get() == child) return;
  child_ = child;
}

// Frame and space are added on both sides. With the default values a child of 10 by 4 gives 10 +
// 0.2 + 0.2 = 10.4 wide and 4 + 1.0 + 0.2 = 5.2 high.
ItemSize GroupBoxLumora::getSize(bool horizontal) {
  if (!child_) return ItemSize{10.0, 10.0};
  ItemSize s = child_->getSize(horizontal);
  return ItemSize{s.width + frameLeft + frameRight + spaceLeft + spaceRight,
                  s.height + frameTop + frameBottom + spaceTop + spaceBottom};
}

// The reverse of getSize: 10.4 by 5.2 hands the child 10 by 4. The difference is passed on
// unclamped, so the size given should be at least as large as the frame and space together.
void GroupBoxLumora::setSize(const ItemSize& size) {
  size_ = size;
  if (child_)
    child_->setSize(ItemSize{size.width - frameLeft - frameRight - spaceLeft - spaceRight,
                             size.height - frameTop - frameBottom - spaceTop - spaceBottom});
}

// With the default frame a group at (2, 3) puts its child at (2.2, 4.0). A change to the insets
// here has to be made in getSize and setSize as well.
void GroupBoxLumora::placeChild() {
  if (child_)
    child_->setPosition(ItemPoint{position_.x + frameLeft + spaceLeft, position_.y + frameTop + spaceTop});
}

void GroupBoxLumora::setPosition(const ItemPoint& point) {
  position_ = point;
  placeChild();
}

void GroupBoxLumora::resize(double scale, bool repaint) {
  Control::resize(scale, repaint);
  placeChild();
  if (child_) child_->resize(scale, repaint);
}

void GroupBoxLumora::repaintItem() { invalidate(wnd_); }

bool GroupBoxLumora::create(ItemParent& parent) {
  if (!createWindow(parent, "BUTTON", title, 0, getStyle())) return false;
  showOwn(true);
  if (child_) child_->create(parent);
  setVisible(visible_);
  setFont(DefaultFont::getInstance()->createStockFont());
  return true;
}

void GroupBoxLumora::collectItems(ItemList& items) {
  items.emplace_back(this);
  if (child_) child_->collectItems(items);
}

void GroupBoxLumora::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

// ---- ComboBox -------------------------------------------------------------------

ComboBox::ComboBox(const ItemSize& size) { size_ = size; }

uint32_t ComboBox::getStyle() {
  return WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | (sort ? CBS_SORT : 0u) | (tabStop ? WS_TABSTOP : 0u) |
         (enabled_ ? 0u : WS_DISABLED);
}

bool ComboBox::create(ItemParent& parent) {
  // An existing window is handed to createWindow just for its trace and its answer of false,
  // before any rectangle is computed.
  if (isWindow(wnd_)) return createWindow(parent, "COMBOBOX", caption_, 0, getStyle());
  // Repeats the fallback of createWindow, because the rectangle is needed before that method has
  // had a chance to set the parent's unit.
  double unit = parent.textUnit == 0.0 ? 13.0 : parent.textUnit;
  WindowRect r = computeRect(unit);
  // The window's height includes the opened list. The extra is in pixels and does not scale: a
  // closed box 20 high becomes 140 with the default of 120.
  r.bottom += dropDownHeight;
  if (!createWindow(parent, "COMBOBOX", caption_, 0, getStyle(), &r)) return false;
  showOwn(true);
  setFont(DefaultFont::getInstance()->createStockFont());
  if (Window* w = find(wnd_)) {
    for (const auto& e : entries_) w->entries.push_back(e.wstr());
    // curSel_ starts at 0, so the first entry is selected unless setCurSel was called before
    // creation.
    w->curSel = curSel_;
  }
  setVisible(visible_);
  return true;
}

// Adds the list's height again as create does; the inherited resize would cut the window down to
// the closed box and leave the list no room.
void ComboBox::resize(double scale, bool repaint) {
  if (!isWindow(wnd_)) return;
  WindowRect r = computeRect(scale);
  r.bottom += dropDownHeight;
  moveWindow(wnd_, toRect(r), repaint);
}

void ComboBox::handleWMCommand(int code) {
  if (code == CBN_SELCHANGE && selChangeHandler) selChangeHandler->handle(this);
  if (code == CBN_DROPDOWN && dropDownHandler) dropDownHandler->handle(this);
}

void ComboBox::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

void ComboBox::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (isWindow(wnd_)) {
    enableWindow(wnd_, enabled);
    invalidate(wnd_);
  }
}

// A string goes to one place or the other. Once the window exists, entries_ no longer grows.
void ComboBox::addString(const UniString& text) {
  if (Window* w = find(wnd_))
    w->entries.push_back(text.wstr());
  else
    entries_.push_back(text);
}

int ComboBox::getCurSel() {
  Window* w = find(wnd_);
  return w != nullptr ? w->curSel : curSel_;
}

// With a window, an index outside the list becomes -1, no selection: with three entries, 3 gives
// -1. Without one the index is kept as given, since more strings may still be added before create.
void ComboBox::setCurSel(int index) {
  if (Window* w = find(wnd_))
    w->curSel = index >= 0 && index < static_cast<int>(w->entries.size()) ? index : -1;
  else
    curSel_ = index;
}

// ---- Label, FormattedLabel ---------------------------------------------------------

Label::Label(const UniString& text, const ItemSize& size) {
  caption_ = text;
  size_ = size;
}

// An alignment other than 1 or 2 adds no bit and so means left. The value is read when the window
// is made; a later change does not move the text.
uint32_t Label::getStyle() {
  return style_ | WS_CHILD | (alignment == 1 ? SS_RIGHT : 0u) | (alignment == 2 ? SS_CENTER : 0u);
}

bool Label::create(ItemParent& parent) {
  if (!createWindow(parent, "STATIC", caption_, exStyle_, getStyle())) return false;
  showOwn(true);
  setFont(DefaultFont::getInstance()->createStockFont());
  setEnabled(enabled_);
  setVisible(visible_);
  return true;
}

void Label::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (isWindow(wnd_)) {
    enableWindow(wnd_, enabled);
    invalidate(wnd_);
  }
}

// Once there is a window the new text goes there and caption_ keeps the last text from before,
// unlike Button::setText, which updates both.
void Label::setText(const UniString& text) {
  if (isWindow(wnd_))
    ui::setText(wnd_, text.wstr());
  else
    caption_ = text;
}

FormattedLabel::FormattedLabel(const UniString& text, double width, bool extraSpaceBelow, bool full)
    : Label(text, ItemSize{20.0, 2.0}), wrapWidth(width), fullWidth(full) {
  alignment = 0;
  // Must be set before setFormattedText, which adds the insets to the size. The 20 by 2 given to
  // Label is a placeholder which that call replaces.
  insetBottom = extraSpaceBelow ? 0.5 : 0.0;
  setFormattedText(text);
}

// Wraps a copy of the text, takes the size the formatter reports and adds the insets: 18 by 3 with
// a bottom inset of 0.5 gives 18 by 3.5. An existing window gets the new text but keeps its
// rectangle until the next resize.
void FormattedLabel::setFormattedText(const UniString& text) {
  DlgTextFormatter formatter("\r\n");
  UniString wrapped(text);
  ItemSize s = formatter.widthAdjustment(wrapped, wrapWidth, nullptr, 0.0, fullWidth);
  size_ = ItemSize{s.width + insetLeft + insetRight, s.height + insetTop + insetBottom};
  setText(wrapped);
}

// ---- Icon -------------------------------------------------------------------------

Icon::Icon(int resourceId, int pixelSize) : width_(pixelSize), height_(pixelSize), resourceId_(resourceId) {
  id_ = resourceId;
  loadResource();
}

Icon::~Icon() {
  if (owned_ && icon_ != 0) destroyIcon(icon_);
}

// owned_ is set after setIcon because setIcon clears it; the other way round the loaded icon would
// not be destroyed with the control. A failed load gives 0 and leaves nothing owned.
void Icon::loadResource() {
  int h = loadIcon(kLibraryModule, resourceId_, width_, height_);
  setIcon(h);
  if (h != 0) owned_ = true;
}

// Takes an icon that stays the caller's: owned_ ends up false, so this class does not destroy it
// later.
void Icon::setIcon(int icon) {
  // A dimension of 0 is filled in from the first real icon, 48 for one 48 wide, or 32 when its
  // size cannot be read. It then stays fixed, and later icons do not change it.
  if (icon != 0 && (width_ == 0 || height_ == 0)) {
    IconInfo info;
    bool known = iconInfo(icon, info) && info.width > 0;
    if (width_ == 0) width_ = known ? info.width : 32;
    if (height_ == 0) height_ = known ? info.height : 32;
  }
  // The previous icon goes only if this object loaded it, and not when the same handle is set
  // again, which would leave icon_ naming a destroyed icon.
  if (owned_ && icon_ != 0 && icon_ != icon) destroyIcon(icon_);
  icon_ = icon;
  owned_ = false;
  if (Window* w = find(wnd_)) {
    w->icon = icon;
    // Called for its side effect: it refreshes size_ before the rectangle is computed from it.
    ItemSize s = getSize(false);
    WindowRect r = computeRect(unit_);
    Rect c = clientRect(wnd_);
    if (c.width() != r.right - r.left || c.height() != r.bottom - r.top) {
      (void)s;
      resize(unit_, false);
    }
  }
}

// Turns the pixel size into text units on each call, so the icon keeps its pixels when the unit
// changes: 32 pixels at a unit of 13 are about 2.46.
ItemSize Icon::getSize(bool) {
  double unit = getTextUnit();
  size_ = ItemSize{width_ / unit, height_ / unit};
  return size_;
}

bool Icon::create(ItemParent& parent) {
  // Tries the resource once more if the constructor got no icon, but not on a repeated create,
  // which is refused below.
  if (icon_ == 0 && !isWindow(wnd_)) loadResource();
  // Brings size_ up to date, as createWindow derives the window's rectangle from it.
  getSize(false);
  if (!createWindow(parent, "STATIC", caption_, 0, style_ | WS_CHILD | WS_VISIBLE | SS_ICON)) return false;
  if (Window* w = find(wnd_)) {
    w->id = resourceId_;
    w->icon = icon_;
  }
  showOwn(true);
  setFont(DefaultFont::getInstance()->createStockFont());
  setVisible(visible_);
  return true;
}

void Icon::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

// ---- ListBox ------------------------------------------------------------------------

ListBox::ListBox(const ItemSize& size) { size_ = size; }

uint32_t ListBox::getStyle() {
  return style_ | WS_CHILD | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | (tabStop ? WS_TABSTOP : 0u) |
         (multipleSelection ? LBS_MULTIPLESEL : 0u);
}

bool ListBox::create(ItemParent& parent) {
  if (!createWindow(parent, "LISTBOX", UniString(), WS_EX_CLIENTEDGE, getStyle())) return false;
  showOwn(true);
  if (Window* w = find(wnd_)) {
    for (const auto& e : entries_) {
      w->entries.push_back(e.wstr());
      updateExtent(e);
    }
  }
  setFont(DefaultFont::getInstance()->createStockFont());
  // A kept index of -1 leaves the window's own selection alone. The indices in selected_ count
  // just for a list with multiple selection.
  if (Window* w = find(wnd_)) {
    if (curSel_ != -1) w->curSel = curSel_;
    if (multipleSelection)
      for (int i : selected_) w->selected.insert(i);
  }
  setVisible(visible_);
  return true;
}

// Remembers the widest entry so far, so the horizontal scroll range grows but does not shrink:
// after 150, an entry of 120 changes nothing. It needs the window, whose font it measures with.
void ListBox::updateExtent(const UniString& text) {
  Window* w = find(wnd_);
  if (w == nullptr) return;
  double cx = textExtent(text.wstr(), w->font).cx + 3 * kBorderWidth;
  if (cx > extent_) {
    extent_ = cx;
    w->horizontalExtent = static_cast<int>(cx);
  }
}

void ListBox::handleWMCommand(int code) {
  if (code == LBN_SELCHANGE && selChangeHandler) selChangeHandler->handle(this);
  if (code == LBN_DBLCLK && doubleClickHandler) doubleClickHandler->handle(this);
  if (code == LBN_KILLFOCUS && focusLostHandler) focusLostHandler->handle(this);
}

void ListBox::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

// Unlike ComboBox, the string is also kept in entries_ when there is a window.
void ListBox::addString(const UniString& text) {
  entries_.push_back(text);
  if (Window* w = find(wnd_)) {
    w->entries.push_back(text.wstr());
    updateExtent(text);
  }
}

void ListBox::resetContent() {
  if (Window* w = find(wnd_)) {
    w->entries.clear();
    w->curSel = -1;
    w->selected.clear();
  }
  entries_.clear();
  selected_.clear();
}

int ListBox::getCurSel() {
  Window* w = find(wnd_);
  return w != nullptr ? w->curSel : curSel_;
}

void ListBox::setCurSel(int index, bool select) {
  TRACE_SCOPE("ListBox::setCurSel");
  Window* w = find(wnd_);
  if (w == nullptr) {
    // multipleSelection can still be changed before create, so the index is stored for both modes
    // and create picks what it needs.
    curSel_ = index;
    selected_.push_back(index);
    return;
  }
  if (multipleSelection) {
    if (select)
      w->selected.insert(index);
    else
      w->selected.erase(index);
  } else if (select) {
    // An index outside the list clears the selection. Passing -1 is therefore the way to deselect
    // in a single-selection list, as select = false is refused below.
    w->curSel = index >= 0 && index < static_cast<int>(w->entries.size()) ? index : -1;
  } else {
    TRACE_ERROR("unselect for single-op not supported");
  }
}

// ---- Edit -----------------------------------------------------------------------------

Edit::Edit(const UniString& text, const ItemSize& size) {
  caption_ = text;
  size_ = size;
}

Edit::~Edit() {
  // A typed secret does not stay behind in freed memory.
  if (Window* w = find(wnd_)) std::fill(w->text.begin(), w->text.end(), u'\0');
}

// Display-only fields take a short path that ignores style_, the password flag and the scroll
// bars. Otherwise a field that is not enabled becomes read-only and not disabled, and scroll bars
// appear just in multi-line fields.
uint32_t Edit::getStyle() {
  if (displayOnly_) return WS_CHILD | WS_DISABLED | ES_READONLY | ES_MULTILINE | (autoHScroll ? ES_AUTOHSCROLL : 0u);
  uint32_t s = style_ | WS_CHILD | WS_TABSTOP;
  if (password) s |= ES_PASSWORD;
  if (!enabled_) s |= ES_READONLY;
  if (multiLine) s |= ES_MULTILINE | ES_WANTRETURN;
  if (vScroll) s |= ES_AUTOVSCROLL | (multiLine ? WS_VSCROLL : 0u);
  if (hScroll) s |= ES_AUTOHSCROLL | (multiLine ? WS_HSCROLL : 0u);
  if (autoHScroll) s |= ES_AUTOHSCROLL;
  return s;
}

bool Edit::create(ItemParent& parent) {
  if (!createWindow(parent, "EDIT", caption_, exStyle_ | (clientEdge ? WS_EX_CLIENTEDGE : 0u), getStyle()))
    return false;
  // Applies a selection that SelText found before the window existed; -1 means there is none.
  if (selStart_ >= 0 && selEnd_ >= 0)
    if (Window* w = find(wnd_)) {
      w->selStart = selStart_;
      w->selEnd = selEnd_;
    }
  setEnabled(enabled_);
  showOwn(true);
  enableWindow(wnd_, true);  // not enabled means read-only
  setFont(displayOnly_ ? DefaultFont::getInstance()->createStockFont() : DefaultFont::getInstance()->getFixedFont());
  setVisible(visible_);
  return true;
}

void Edit::handleWMCommand(int code) {
  TRACE_SCOPE("Edit::handleWMCommand");
  if (code == EN_KILLFOCUS && focusLostHandler) focusLostHandler->handle(this);
  if (code == EN_CHANGE && changeHandler) changeHandler->handle(this);
  if (code == EN_UPDATE) TRACE("EN_UPDATE id=%d", id_);
}

void Edit::setVisible(bool visible) {
  visible_ = visible;
  showOwn(visible);
}

void Edit::setText(const UniString& text) {
  // Text is limited to 64000 units and the rest is dropped, both for the window and for the kept
  // caption.
  UniString cut = text.length() > 64000 ? text.substr(0, 64000) : text;
  if (isWindow(wnd_))
    ui::setText(wnd_, cut.wstr());
  else
    caption_ = cut;
}

UniString Edit::getText() {
  if (Window* w = find(wnd_)) return UniString(w->text);
  return caption_;
}

void Edit::getText(SecureString& out) {
  if (Window* w = find(wnd_))
    out.assign(w->text);
  else
    out.assign(caption_.wstr());
}

void Edit::setReadOnly(bool readOnly) {
  enabled_ = !readOnly;
  if (isWindow(wnd_)) setStyleBit(wnd_, ES_READONLY, readOnly);
}

// Takes effect at create, where the style and the font are chosen. Switching it off leaves
// enabled_ as it is, so a field that should be editable again also needs setEnabled(true).
void Edit::setDisplayOnly(bool on) {
  displayOnly_ = on;
  if (on) enabled_ = false;
}

// Selects the first match at or after start, a negative start counting as 0; without a match the
// selection stays as it was. In "abcabc", looking for "bc" from 2 selects 4 to 6, the end being
// one past the last unit.
void Edit::SelText(const UniString& text, int start) {
  UniString current = getText();
  int p = current.find(text, start < 0 ? 0 : start);
  if (p < 0) return;
  if (Window* w = find(wnd_)) {
    w->selStart = p;
    w->selEnd = p + text.length();
    selStart_ = selEnd_ = -1;
  } else {
    selStart_ = p;
    selEnd_ = p + text.length();
  }
}
