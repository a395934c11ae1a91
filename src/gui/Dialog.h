#pragma once
// The modal dialog built from items: a top, a middle and a bottom item in a
// column, the middle one inside a scrolling window; and the stack of the
// dialogs that are open.
#include <mutex>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "gui/DlgItem.h"
#include "gui/ItemLayout.h"
#include "gui/MfcGuiWindow.h"

class Icon;

class Dialog : public ItemParent {
 public:
  Dialog();
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  ui::Handle getWnd() override { return wnd_; }

  void setTitle(const UniString& title);
  void setIcon(int icon);  // a loaded icon handle
  void setIconFromResource(int resourceId);
  void setIconOfItem(const RefPtr<Icon>& item);
  void setMiddleItem(DlgItem* item);
  void setBottomItem(DlgItem* item);
  void setTopItem(DlgItem* item);
  void setLimitToWorkArea(bool on) { limitToWorkArea_ = on; }
  void setLayoutFlags(bool spreadH, bool spreadV, bool equalWidths, bool equalHeights);
  void setMaximumSize(double width, double height) { maximumSize_ = ItemSize{width, height}; }
  DlgItem* findItem(int id);

  // True when the run ended with IDOK.
  bool DoModal(ui::Handle parent = 0);
  bool DoModalLeavingParent();

  // Ends the running dialog the framework's way.
  void endDialog(int result);
  int result() const { return result_; }
  ui::Handle parentWindow() const { return parent_; }
  const UniString& title() const { return title_; }
  MfcGuiWindow* scrollingWindow() const { return scrolling_.get(); }
  ItemBox* root() const { return root_.get(); }

  // The control that gets the focus when the dialog is shown.
  DlgItem* focusItem = nullptr;

 protected:
  virtual void onClose(bool cancelled) { (void)cancelled; }
  virtual bool okAllowed() {
    onClose(false);
    return true;
  }
  virtual bool cancelAllowed() {
    onClose(true);
    return true;
  }
  virtual intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);
  void OnOK();
  void OnCancel();

 private:
  void buildRoot();
  bool OnInitDialog();
  void CalculateDialogSizes();

  ui::Handle wnd_ = 0;
  UniString title_;
  bool flags_[4] = {false, true, true, true};
  ui::Handle parent_ = 0;
  int result_ = 0;
  bool limitToWorkArea_ = false;
  RefPtr<MfcGuiWindow> scrolling_;
  RefPtr<ItemBox> root_;
  RefPtr<DlgItem> top_, middle_, bottom_;
  int icon_ = 0;
  bool ownsIcon_ = false;
  ItemSize maximumSize_;
};

// The open dialogs, bottom first. Guarded: a second thread may run dialogs.
class DlgContextHandler : public RefCounted {
 public:
  static DlgContextHandler* getDefaultContext();
  void addDlg(Dialog* dialog);
  ui::Handle getTopMost();
  ui::Handle getParent();
  // Takes out the entry of that dialog, not whichever is on top.
  void exitDlg(Dialog* dialog);
  int depth();

 private:
  std::mutex lock_;
  std::vector<Dialog*> stack_;
};

// String and path helpers of the dialogs.
UniString toCString(const char16_t* text);
UniString ansiToCString(const std::string& text);
std::string cStringToAnsi(const UniString& text);
// $TMPDIR (or /tmp), the module name and a separator; the directory is made.
std::string getTempWorkDirectory();
std::string getTempWorkDirectory(UniString& wide);
