/*
 * Supplies the default behaviour of dialog items, together with the text measuring and window
 * helpers the dialogs rely on. Items keep position and size in text units, and computeRect turns
 * them into pixels with the scale it is given. Operations on a whole group work through
 * collectItems, which an item containing others overrides to list them. The measuring functions
 * use the stock font when the caller has none.
 */
#include "gui/DlgItem.h"

#include "core/Trace.h"
#include "gui/Dialog.h"

std::atomic<DefaultFont*> DefaultFont::instance_{nullptr};

const ItemSize StandardButtonSize{6.0, 1.8};

int DlgItem::setId(int next) {
  // The return value is the next free id. An item that holds others has to number them too and
  // return the id after the last one used.
  id_ = next;
  return next + 1;
}

DlgItem* DlgItem::findById(int id) { return id == id_ ? this : nullptr; }

void DlgItem::setSize(const ItemSize& size) { size_ = size; }

ItemSize DlgItem::getSize(bool) { return size_; }

void DlgItem::setPosition(const ItemPoint& point) { position_ = point; }

ItemPoint DlgItem::getPosition() { return position_; }

void DlgItem::collectItems(ItemList& items) { items.emplace_back(this); }

void DlgItem::handleWMCommand(int) {}

void DlgItem::setCheck(bool) {}

void DlgItem::setVisible(bool) {}

void DlgItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  ItemList items;
  collectItems(items);
  for (auto& item : items)
    if (item.get() != this) item->setEnabled(enabled);
}

bool DlgItem::checkItems() {
  ItemList items;
  collectItems(items);
  for (auto& item : items)
    if (item.get() != this && !item->checkItems()) return false;
  return true;
}

uint32_t DlgItem::getExStyle() { return exStyle_; }

uint32_t DlgItem::addExStyle(uint32_t bits) {
  exStyle_ |= bits;
  // The return value is the bits passed in, not the resulting style: adding 4 to a style of 1
  // returns 4, while getExStyle then gives 5.
  return bits;
}

void DlgItem::setExStyle(uint32_t bits) { exStyle_ = bits; }

uint32_t DlgItem::getStyle() { return style_; }

uint32_t DlgItem::addStyle(uint32_t bits) {
  style_ |= bits;
  return bits;
}

void DlgItem::setStyle(uint32_t bits) { style_ = bits; }

// Scales the edges rather than the size, so items that share an edge in units share it in pixels.
// At scale 13, x 0.5 and width 1.5 give left 6 (from 6.5) and right 26, which is 20 pixels
// although 1.5 units are 19.5.
WindowRect DlgItem::computeRect(double scale) const {
  TRACE_SCOPE("DlgItem::computeRect");
  TRACE("computeRect (%.1f, %.1f, %.1f, %.1f)", position_.x, position_.y, size_.width, size_.height);
  // Each edge is truncated by itself.
  return WindowRect{static_cast<int>(scale * position_.x), static_cast<int>(scale * position_.y),
                    static_cast<int>(scale * (position_.x + size_.width)),
                    static_cast<int>(scale * (position_.y + size_.height))};
}

const ui::Font& DefaultFont::getFixedFont() const {
  static const ui::Font fixed = ui::fixedFont();  // made on the first call
  return fixed;
}

ui::TextExtent getTextExtent(const UniString& text, const ui::Font* font) {
  if (font == nullptr) return ui::TextExtent{};
  return ui::textExtent(text.wstr(), *font);
}

double getTextUnit() {
  ui::Font font = DefaultFont::getInstance()->createStockFont();
  int height = getTextExtent(UniString(u"W"), &font).cy;
  return height == 0 ? 13.0 : static_cast<double>(height);
}

TextSize calculateTextSize(const UniString& text, bool multiLine, const ui::Font* font, double unit) {
  ui::Font stock = DefaultFont::getInstance()->createStockFont();
  const ui::Font* used = font != nullptr ? font : &stock;
  if (unit == 0.0) {
    unit = getTextExtent(UniString(u"W"), used).cy;
    // The unit is a divisor below, so a font without height gives an empty width and one line
    // instead.
    if (unit == 0.0) return TextSize{0.0, 1.0};
  }
  // Line feeds are not looked for in this mode; the text is measured in one piece.
  if (!multiLine) return TextSize{getTextExtent(text, used).cx / unit, 1.0};
  std::string narrow = text.toString();
  int widest = 0;
  int feeds = 0;
  size_t start = 0;
  // Each piece between line feeds is measured by itself and the widest one counts. "ab\ncde" has
  // one feed and so 2 lines; if "cde" is 39 pixels wide and the unit is 13, the width is 3.0. A
  // feed at the end adds an empty line, and an empty text has one line.
  for (;;) {
    size_t feed = narrow.find('\n', start);
    std::string piece = narrow.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
    int cx = getTextExtent(UniString(piece), used).cx;
    if (cx > widest) widest = cx;
    if (feed == std::string::npos) break;
    ++feeds;
    start = feed + 1;
  }
  return TextSize{widest / unit, 1.0 + feeds};
}

void buildDialogTemplate(std::vector<uint16_t>& words, uint32_t style, const UniString& title) {
  words.clear();
  // The words follow the DLGTEMPLATE layout, with 32-bit values split low half first: 0x00C80080
  // becomes 0x0080, 0x00C8. The two zeros after it are the extended style.
  words.push_back(static_cast<uint16_t>(style & 0xFFFF));
  words.push_back(static_cast<uint16_t>(style >> 16));
  words.push_back(0);
  words.push_back(0);
  words.push_back(0);   // items
  words.push_back(10);  // x
  words.push_back(10);  // y
  words.push_back(100);
  words.push_back(100);
  words.push_back(0);  // menu
  words.push_back(0);  // class
  for (char16_t c : title.wstr()) words.push_back(static_cast<uint16_t>(c));
  words.push_back(0);
  words.push_back(0);
}

ui::Handle findParentWindow() {
  TRACE_SCOPE("findParentWindow");
  ui::Handle top = DlgContextHandler::getDefaultContext()->getTopMost();
  ui::Handle main = ui::mainWindow();
  traceWindow("topMost", top, true, false);
  traceWindow("mainWnd", main, true, false);
  // A dialog on the stack whose window does not exist yet has no valid handle, so the main window
  // is used in that case.
  if (ui::isWindow(top)) return top;
  if (ui::isWindow(main)) return main;
  return 0;
}

void traceWindow(const char* label, ui::Handle window, bool withParent, bool) {
  TRACE_SCOPE("traceWindow");
  // Leaving here spares the window lookups when nothing would be written.
  if (!traceIsOn()) return;
  TRACE("%s: %#x isWindow=%d", label, window, ui::isWindow(window) ? 1 : 0);
  if (withParent) {
    ui::Window* w = ui::find(window);
    ui::Handle parent = w != nullptr ? w->parent : 0;
    TRACE("%s parent: %#x isWindow=%d", label, parent, ui::isWindow(parent) ? 1 : 0);
  }
}

void releaseWindowItem(DlgItem* item) { releaseRef(item); }
