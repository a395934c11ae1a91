#include "gui/DlgProgress.h"

#include <algorithm>

#include "core/Trace.h"

using namespace ui;

namespace {

class CancelClick : public ClickHandler {
 public:
  explicit CancelClick(DlgProgress* dialog) : dialog_(dialog) {}
  int handle(DlgItem* item) override {
    dialog_->onClick(item);
    return 0;
  }

 private:
  DlgProgress* dialog_;
};

ItemSize cancelButtonSize(const UniString& label) {
  double w = calculateTextSize(label, false, nullptr, 0.0).width + 1.0;
  return ItemSize{std::max(w, 6.0), 1.8};
}

}  // namespace

DlgProgress::~DlgProgress() { destroy(); }

void DlgProgress::destroy() {
  if (wnd_ != 0) destroyWindow(wnd_);
  wnd_ = 0;
}

bool DlgProgress::create(ui::Handle parent) {
  TRACE_SCOPE("DlgProgress::create");
  if (parent != 0) parent_ = parent;
  cancelLabelChanged_ = true;
  abortPressed_ = false;
  destroy();
  std::vector<uint16_t> words;
  buildDialogTemplate(words, WS_CAPTION | WS_CLIPCHILDREN, UniString());
  wnd_ = createWindow("#32770", u"", WS_CAPTION | WS_CLIPCHILDREN, 0, Rect{0, 0, 225, 163}, 0, 0);
  if (Window* w = find(wnd_)) w->owner = isWindow(parent_) ? parent_ : mainWindow();
  Rect client = clientRect(wnd_);
  frameWidth_ = 225 - client.width();
  frameHeight_ = 163 - client.height();

  root_ = new ItemBox(false, false, false, true, false);
  host_ = new MfcGuiWindow();
  label_ = new Label(UniString(), ItemSize{20.0, 2.0});
  bar_ = new GradientBar();
  frames_ = new ProgressFrameAnimation();
  cancelSlot_ = new ItemProxy();
  spacer_ = new ItemSpace(minWidth_, 0.0);
  cancel_ = new Button(cancelLabel_, cancelButtonSize(cancelLabel_));
  cancel_->clickHandler = new CancelClick(this);

  RefPtr<ItemBox> textBox(new ItemBox(true, false, false, true, false));
  textBox->bottom = 1.0;
  textBox->add(label_.get());
  active_ = barStyle_ ? static_cast<MfcGuiWindow*>(bar_.get()) : static_cast<MfcGuiWindow*>(frames_.get());
  RefPtr<ItemBox> indicatorBox(new ItemBox(true, true, false, false, false));
  indicatorBox->add(active_.get());
  cancelRow_ = new ItemBox(true, true, false, false, false);
  cancelRow_->top = 0.8;
  cancelRow_->add(new ItemSpace(0.0, 0.0));
  cancelRow_->add(cancel_.get());
  cancelSlot_->setItem(cancelRow_.get());
  root_->add(spacer_.get());
  root_->add(textBox.get());
  root_->add(indicatorBox.get());
  root_->add(cancelSlot_.get());

  host_->setItem(root_.get());
  host_->setId(1000);
  host_->createByCwnd(wnd_);
  host_->setNoBackground(false);
  host_->setLimitsActive(true);
  host_->setAlignment(0);
  host_->setMargins(1.0, 1.0, 1.0, 1.0);
  for (MfcGuiWindow* indicator : {static_cast<MfcGuiWindow*>(bar_.get()), static_cast<MfcGuiWindow*>(frames_.get())}) {
    indicator->setNoBackground(false);
    indicator->setLimitsActive(true);
    indicator->setMargins(0.0, 0.0, 0.0, 0.0);
  }
  bar_->setStep(4);
  bar_->setBorder(true);
  font_ = ui::defaultGuiFont();
  if (Window* w = find(label_->windowHandle())) w->font = font_;
  return true;
}

bool DlgProgress::show(bool on) {
  TRACE_SCOPE("DlgProgress::show");
  Window* w = find(wnd_);
  if (w == nullptr) {
    TRACE("!IsWindow (m_hWnd)");
    return false;
  }
  if (on != w->visible()) showWindow(wnd_, on);
  return true;
}

void DlgProgress::setTexts(const UniString& title, const UniString& text) {
  title_ = title;
  text_ = text;
}

void DlgProgress::setCancelButton(bool shown, const UniString& label) {
  if (!(label == cancelLabel_)) cancelLabelChanged_ = true;
  cancelShown_ = shown;
  cancelLabel_ = label;
}

void DlgProgress::setMinWidth(double width) {
  minWidth_ = width;
  if (spacer_) spacer_->changeSize(ItemSize{width, 0.0});
}

void DlgProgress::updateLayout() {
  TRACE_SCOPE("DlgProgress::updateLayout");
  if (!host_ || !isWindow(host_->getWnd())) return;
  double unit = host_->textUnit == 0.0 ? 13.0 : host_->textUnit;
  if (cancelLabelChanged_) {
    cancel_->setText(cancelLabel_);
    cancel_->setSize(cancelButtonSize(cancelLabel_));
    cancelLabelChanged_ = false;
  }
  bool holdsRow = cancelSlot_->getItem() != nullptr;
  if (cancelShown_ != holdsRow) {
    cancel_->setVisible(cancelShown_);
    cancelSlot_->setItem(cancelShown_ ? cancelRow_.get() : nullptr);
    host_->setMargins(1.0, 1.0, 1.0, cancelShown_ ? 0.5 : 1.0);
  }
  ui::setText(wnd_, title_.wstr());
  TextSize t = calculateTextSize(text_, true, &font_, unit);
  label_->setSize(ItemSize{t.width + 1.0, t.lines + 1.0});
  ItemSize indicator{(barStyle_ ? 202.0 : 224.0) / unit, 1.0};
  active_->setMinSize(indicator);
  active_->setMaxSize(indicator);
  ItemSize rootSize = root_->getSize(false);
  setWindowSize(wnd_,
                static_cast<int>((host_->left + host_->right + rootSize.width) * unit + frameWidth_),
                static_cast<int>((host_->top + host_->bottom + rootSize.height) * unit + frameHeight_));
  ItemSize outer{host_->left + host_->right + rootSize.width, host_->top + host_->bottom + rootSize.height};
  host_->setMinSize(outer);
  host_->setMaxSize(outer);
  host_->setSize(host_->getSize(false));
  host_->setPosition(ItemPoint{});
  host_->resize(unit, true);
  label_->setText(text_);
  host_->repaintItem();
}

void ProgressFrameAnimation::paint() {
  Rect client = clientRect(wnd_);
  const int w = client.width(), h = client.height();
  if (w <= 0 || h <= 0) return;
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kFace);
  auto fill = [&](int x0, int y0, int x1, int y1, RgbColour c) {  // [x0, x1) x [y0, y1)
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
        p.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
  };
  // A double sunken frame: shadow and dark shadow above and left, the
  // highlight below and right.
  fill(0, 0, w, 1, kShadow);
  fill(0, 0, 1, h, kShadow);
  fill(0, h - 1, w, h, kHighlight);
  fill(w - 1, 0, w, h, kHighlight);
  fill(1, 1, w - 1, 2, kDarkShadow);
  fill(1, 1, 2, h - 1, kDarkShadow);
  fill(1, h - 2, w - 1, h - 1, kHighlight);
  fill(w - 2, 1, w - 1, h - 1, kHighlight);
  const int cells = cellCount();
  const int cellWidth = (w - 4) / cells;
  if (cellWidth > 0) {
    for (int c = 1; c < cells; ++c) fill(2 + c * cellWidth, 2, 3 + c * cellWidth, h - 2, kDarkShadow);
    const int block = blockCell();
    fill(2 + block * cellWidth + (block > 0 ? 1 : 0), 2, 2 + (block + 1) * cellWidth, h - 2, kBlock);
  }
  std::vector<uint32_t> shown(p.pixels.size());
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i] = static_cast<uint32_t>((p.pixels[i].r & 0xFF) << 16 | (p.pixels[i].g & 0xFF) << 8 | (p.pixels[i].b & 0xFF));
  setPixels(wnd_, w, h, std::move(shown));
  picture_ = std::move(p);
  ++paints;
}

void DlgProgress::step() {
  if (!host_ || !isWindow(host_->getWnd())) return;
  if (barStyle_)
    bar_->advance();
  else
    frames_->advance();
}

bool DlgProgress::wasAbortPressed() {
  bool pressed = abortPressed_;
  abortPressed_ = false;
  return pressed;
}

void DlgProgress::onClick(DlgItem* item) {
  if (item == cancel_.get()) abortPressed_ = true;
}
