#pragma once
// The small modeless window shown while work runs on a worker thread: a
// title, a text, a running bar and an optional Cancel button.
#include "gui/Controls.h"
#include "gui/ItemLayout.h"
#include "gui/MfcGuiWindow.h"

// The sunken box of cells with one block moving back and forth.
class ProgressFrameAnimation : public MfcGuiWindow {
 public:
  void advance() { frameIndex = frameIndex + 1 >= frameCount ? 0 : frameIndex + 1; }
  // The cell the block fills in the current frame.
  int blockCell() const {
    int cells = frameCount / 2 + 1;
    return frameIndex < cells ? frameIndex : 2 * cells - frameIndex - 2;
  }
  int frameIndex = 0;
  int frameCount = 20;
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
