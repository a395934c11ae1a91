#pragma once
// The small modeless window shown while work runs on a worker thread: a
// title, a text, a running bar and an optional Cancel button.
#include "gui/Controls.h"
#include "gui/ItemLayout.h"
#include "gui/MfcGuiWindow.h"

// The sunken box of cells with one block moving back and forth. Each frame
// is drawn off-screen at the client size and then shown.
class ProgressFrameAnimation : public MfcGuiWindow {
 public:
  // The picture of the last frame drawn, row by row.
  struct Picture {
    int width = 0, height = 0;
    std::vector<RgbColour> pixels;
    RgbColour at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  };
  static constexpr RgbColour kHighlight{255, 255, 255};
  static constexpr RgbColour kShadow{128, 128, 128};
  static constexpr RgbColour kDarkShadow{64, 64, 64};
  static constexpr RgbColour kFace{212, 208, 200};
  static constexpr RgbColour kBlock{10, 36, 106};

  // Draws the current frame.
  void paint() override;
  // Draws the current frame, then moves to the next one.
  void advance() {
    paint();
    frameIndex = frameIndex + 1 >= frameCount ? 0 : frameIndex + 1;
  }
  int cellCount() const { return frameCount / 2 + 1; }
  // The cell the block fills in the current frame.
  int blockCell() const {
    int cells = cellCount();
    return frameIndex < cells ? frameIndex : 2 * cells - frameIndex - 2;
  }
  const Picture& picture() const { return picture_; }
  int frameIndex = 0;
  int frameCount = 20;
  int paints = 0;

 private:
  Picture picture_;
};

class DlgProgress {
 public:
  DlgProgress() = default;
  ~DlgProgress();
  DlgProgress(const DlgProgress&) = delete;
  DlgProgress& operator=(const DlgProgress&) = delete;

  bool create(ui::Handle parent);
  bool isCreated() const { return ui::isWindow(wnd_); }
  void destroy();
  bool show(bool on);
  void setTexts(const UniString& title, const UniString& text);
  void setCancelButton(bool shown, const UniString& label);
  void setMinWidth(double width);
  void updateLayout();
  void step();
  bool wasAbortPressed();
  void onClick(DlgItem* item);

  ui::Handle window() const { return wnd_; }
  Button* cancelButton() const { return cancel_.get(); }
  Label* label() const { return label_.get(); }
  GradientBar* bar() const { return bar_.get(); }
  MfcGuiWindow* host() const { return host_.get(); }

 private:
  bool barStyle_ = true;
  RefPtr<GradientBar> bar_;
  RefPtr<ProgressFrameAnimation> frames_;
  RefPtr<MfcGuiWindow> host_;
  RefPtr<MfcGuiWindow> active_;
  RefPtr<ItemBox> root_;
  RefPtr<Label> label_;
  RefPtr<Button> cancel_;
  RefPtr<ItemProxy> cancelSlot_;
  RefPtr<ItemBox> cancelRow_;
  ui::Font font_;
  ui::Handle parent_ = 0;
  RefPtr<ItemSpace> spacer_;
  UniString title_, text_, cancelLabel_;
  bool cancelShown_ = false;
  bool cancelLabelChanged_ = false;
  bool abortPressed_ = false;
  double minWidth_ = 0.0;
  ui::Handle wnd_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};
