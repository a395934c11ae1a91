#pragma once
// A child window that hosts one item tree and is an item itself; it scrolls
// its item when that is larger than the room it was given. Also the running
// bar of the progress dialog.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/PtrArray.h"
#include "gui/DlgItem.h"
#include "platform/DrawSurface.h"

// Hands the focus on to the tab item that follows its window in that
// window's parent. The scrolling window keeps one and reserves an id for it
// but creates no window for it.
class CDummyTabButton {
 public:
  intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
  void onSetFocus();
  ui::Handle belongsTo = 0;
};

class MfcGuiWindow : public DlgItem, public ItemParent {
 public:
  MfcGuiWindow();
  ~MfcGuiWindow() override;

  // DlgItem
  int setId(int next) override;
  DlgItem* findById(int id) override;
  bool create(ItemParent& parent) override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  void setSize(const ItemSize& size) override;
  ItemSize getSize(bool horizontal) override;
  void setPosition(const ItemPoint& point) override;
  void collectItems(ItemList& items) override;
  void setVisible(bool visible) override;
  ui::Handle windowHandle() const override { return wnd_; }
  // ItemParent
  ui::Handle getWnd() override { return wnd_; }

  virtual void createByCwnd(ui::Handle parent);
  virtual void paint() {}
  virtual intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);

  void setItem(DlgItem* item);
  DlgItem* getItem() const { return item_.get(); }
  void setMinSize(const ItemSize& size);
  void setMaxSize(const ItemSize& size);
  ItemSize getMinSize() const { return minSize_; }
  ItemSize getMaxSize() const { return maxSize_; }
  void setLimitsActive(bool on) { limitsActive_ = on; }
  void setScrollBarsAllowed(bool on) { scrollBarsAllowed_ = on; }
  void setNoBackground(bool on) { noBackground_ = on; }
  void setForwardToParent(bool on) { forwardToParent_ = on; }
  void setAlignment(int flags) { alignment_ = flags; }
  void setMargins(double l, double t, double r, double b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  ItemSize windowSize() const { return windowSize_; }
  ItemPoint alignmentOffset() const { return offset_; }
  double verticalBarWidth() const { return vBar_; }
  double horizontalBarHeight() const { return hBar_; }
  int reservedId() const { return reservedId_; }
  CDummyTabButton& dummyTabButton() { return dummyTab_; }
  // Scroll state in pixels.
  int vRange = 0, hRange = 0, vPos = 0, hPos = 0, vPage = 0, hPage = 0;

  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

 protected:
  void scroll(bool vertical, int code, int thumb);
  void placeItem();
  ui::Handle wnd_ = 0;
  ui::Handle parent_ = 0;
  ItemSize windowSize_;
  ItemSize itemSize_;
  ItemSize minSize_;
  ItemSize maxSize_;
  double vBar_ = 0.0;
  double hBar_ = 0.0;
  bool limitsActive_ = false;
  bool scrollBarsAllowed_ = false;
  bool noBackground_ = false;
  bool forwardToParent_ = true;
  int alignment_ = 0;
  ItemPoint offset_;
  RefPtr<DlgItem> item_;
  int reservedId_ = 0;
  CDummyTabButton dummyTab_;
};

// Two colours pushed apart until their distance is about 300.
struct RgbColour {
  int r = 0, g = 0, b = 0;
  bool operator==(const RgbColour&) const = default;
};
void adjustContrast(RgbColour& c1, RgbColour& c2);

// A memory device context with the bitmap selected into it; none until ensure.
struct OffscreenBitmap {
  void clear() { *this = OffscreenBitmap{}; }
  void release() { surface.reset(); }
  // A bitmap of this size; nothing happens when it is there already.
  void ensure(int w, int h);
  ui::DrawSurface* get(int& w, int& h) const {
    w = width;
    h = height;
    return surface.get();
  }
  // The whole bitmap to (x, y) of dc, SRCCOPY.
  void draw(ui::DrawSurface& dc, int x, int y) const;
  std::unique_ptr<ui::DrawSurface> surface;
  int width = 0, height = 0;
};

// The running bar: a gradient from colour 1 to colour 2 and back that
// rotates by the step at each advance, with or without a sunken frame.
class GradientBar : public MfcGuiWindow {
 public:
  GradientBar();
  GradientBar(bool border, RgbColour c1, RgbColour c2, double width, double height);
  ~GradientBar() override;
  void resize(double scale, bool repaint) override;
  void repaintItem() override;
  // On a device context of the window's client area.
  void paint() override;
  void paint(ui::DrawSurface& dc);
  // The gradient rotated by the offset into [x, x + width) x [y, y + height) of dc.
  void drawGradient(ui::DrawSurface* dc, int x, int y, int width, int height);
  void setStep(int step) { step_ = step; }
  void setBorder(bool on) { border_ = on; }
  void advance();
  void buildGradient(int width, int height);
  const OffscreenBitmap& bitmap() const { return bitmap_; }
  int offset() const { return offset_; }
  int gradientWidth() const { return gradientWidth_; }
  RgbColour colour1() const { return c1_; }
  RgbColour colour2() const { return c2_; }
  int paints = 0;

 private:
  void init(bool border, RgbColour c1, RgbColour c2, double width, double height);
  uint32_t lightPen_ = 0;
  uint32_t darkPen_ = 0;
  RgbColour c1_, c2_;
  OffscreenBitmap bitmap_;
  bool border_ = false;
  int step_ = 1;
  int offset_ = 0;
  int gradientWidth_ = 0;
};

// Accepts files dropped on it and tells its listener.
class MfcGuiWindowAcceptFils : public MfcGuiWindow {
 public:
  void onDropFiles(const std::vector<UniString>& paths);
  RefPtr<ClickHandler> listener;
  UniStringArray files;
};
