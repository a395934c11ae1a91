#pragma once
// Helpers of the service-dialog tests: the library's icons bound, the
// resource behind a window's icon, and texts of the controls of a dialog.
#include <string>
#include <vector>

#include "gui/DlgIconSet.h"
#include "gui/GuiTestSupport.h"

// Binds the library's icons once; each test's driver is its own.
class ServiceUi : public ScriptedUi {
 public:
  explicit ServiceUi(int catalog = kCatalogEnglish) {
    bindLibraryIcons();
    initMsgMaps(catalog);
  }
  ~ServiceUi() { initMsgMaps(kCatalogEnglish); }
};

// The resource id of the icon a window shows, 0 for none.
inline int iconResource(ui::Handle window) {
  ui::IconInfo info;
  ui::Window* w = ui::find(window);
  return w != nullptr && w->icon != 0 && ui::iconInfo(w->icon, info) ? info.resourceId : 0;
}

// The resource ids of the icons of the dialog's STATIC controls, in order.
inline std::vector<int> iconResources(ui::Handle dialog) {
  std::vector<int> out;
  for (int i = 0; ui::Handle s = ui::findByClass(dialog, "STATIC", i); ++i)
    if (int id = iconResource(s)) out.push_back(id);
  return out;
}

inline std::string text8(ui::Handle window) { return UniString(ui::getText(window)).toString(); }

// Ok and error icons, small and large.
enum : int { kOkLarge = 3004, kErrorLarge = 3001, kOkSmall = 3007, kErrorSmall = 3008, kDialogIcon = 3003 };
