#pragma once
// The desktop window system, when there is one: a module beside the library
// shows the window records on GTK. Without a display, or without the
// module, the headless layer stays as it is.
#include <cstdint>
#include <string>

#include "platform/UiToolkit.h"

namespace ui {

// The calls of the window layer that a backend module uses. The module is
// loaded into a library that exports none of them, so it gets them here.
struct HostCalls {
  int version;
  Window* (*find)(Handle);
  std::string (*dump)(Handle);
  Rect (*clientRect)(Handle);
  Handle (*focus)();
  void (*setFocus)(Handle);
  void (*pumpMessages)();
  bool (*iconInfo)(int, IconInfo&);
  bool (*click)(Handle);
  bool (*type)(Handle, const std::u16string&);
  bool (*select)(Handle, int);
  bool (*doubleClick)(Handle, int);
  bool (*killFocus)(Handle);
  bool (*pressEnter)(Handle);
  bool (*pressEscape)(Handle);
  bool (*close)(Handle);
  intptr_t (*sendMessage)(Handle, uint32_t, uintptr_t, intptr_t);
  void (*endModal)(Handle, int);
  Handle (*nextTabStop)(Handle, Handle, bool);
};
constexpr int kHostCallsVersion = 2;
// The module's one export: its backend, or null when the window system
// does not start.
using BackendEntry = Backend* (*)(const HostCalls* calls);
constexpr const char* kBackendEntryName = "QuorvantUiGtkBackend";
constexpr const char* kBackendModuleName = "libQuorvantUiGtk.so";

// Whether a display is named: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool displayNamed();
// Loads the module that stands beside the library (once) when a display is
// named and no driver of the host's is installed, and installs its backend;
// true when dialogs now show on the desktop.
// The thread that calls it first is the one the dialogs run on.
bool useDesktop();
// The same with the module's absolute path (tests name the build tree's).
bool useDesktop(const std::string& modulePath);

}  // namespace ui
