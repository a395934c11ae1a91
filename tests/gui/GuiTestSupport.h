#pragma once
// Helpers of the dialog tests: an item of fixed size that keeps its
// position, a window to create controls in, and the scripted driver.
#include <gtest/gtest.h>

#include <vector>

#include "gui/DlgItem.h"
#include "gui/ItemLayout.h"
#include "gui/MsgBox.h"
#include "messages/MsgTextData.h"
#include "platform/UiToolkit.h"

// Reports its size and keeps what the layout gives it.
class Probe : public LayoutItem {
 public:
  Probe(double w, double h) { size_ = ItemSize{w, h}; }
  ItemPoint at() const { return position_; }
  ItemSize given() const { return size_; }
};

// A plain window as parent of controls.
class TestParent : public ItemParent {
 public:
  explicit TestParent(double unit = 13.0) {
    textUnit = unit;
    wnd = ui::createWindow("TestParent", u"", ui::WS_VISIBLE, 0, ui::Rect{0, 0, 800, 600}, 0, 0);
    // Notifications go to the item whose window sent them.
    ui::setProc(wnd, [this](uint32_t msg, uintptr_t w, intptr_t l, bool& handled) -> intptr_t {
      handled = msg == ui::WM_COMMAND;
      if (handled)
        for (DlgItem* item : items)
          if (item->windowHandle() == static_cast<ui::Handle>(l)) item->handleWMCommand(ui::highWord(w));
      return 0;
    });
  }
  std::vector<DlgItem*> items;
  ~TestParent() override { ui::destroyWindow(wnd); }
  ui::Handle getWnd() override { return wnd; }
  ui::Handle wnd;
};

// Installs a scripted driver for the test's lifetime; the catalogs are loaded.
class ScriptedUi {
 public:
  ScriptedUi() {
    initMsgMaps(kCatalogEnglish);
    ui::setDriver(&driver);
  }
  ~ScriptedUi() { ui::setDriver(nullptr); }
  ui::ScriptedDriver driver;
};

inline ui::Window* win(ui::Handle h) { return ui::find(h); }

// The result icons of the message box tests.
class MsgBoxTestIcons : public ResultIconSource {
 public:
  RefPtr<Icon> getCompareIcon() override { return RefPtr<Icon>(new Icon(3002, 32)); }
  RefPtr<Icon> getErrorIcon() override { return RefPtr<Icon>(new Icon(3001, 32)); }
  RefPtr<Icon> getOkIcon() override { return RefPtr<Icon>(new Icon(3004, 32)); }
  bool getDialogIcon(RefPtr<Icon>& out) override {
    if (!windowIcon) return false;
    out = new Icon(3003, 16);
    return true;
  }
  bool windowIcon = true;
};
