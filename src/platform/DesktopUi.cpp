#include "platform/DesktopUi.h"

#include <cstdlib>
#include <mutex>

#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace ui {

namespace {

intptr_t sendMessageCall(Handle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return sendMessage(window, msg, wParam, lParam);
}

const HostCalls& hostCalls() {
  static const HostCalls calls{kHostCallsVersion, &find,       &dump,        &clientRect, &focus,
                               &setFocus,         &pumpMessages, &iconInfo,  &click,      &type,
                               &select,           &doubleClick, &killFocus,  &pressEnter, &pressEscape,
                               &close,            &sendMessageCall, &endModal,   &nextTabStop};
  return calls;
}

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::mutex gLock;

}  // namespace

bool displayNamed() { return named("DISPLAY") || named("WAYLAND_DISPLAY"); }

bool useDesktop() {
  std::string own;
  int error = 0;
  if (!platform::ownModulePath(&own, &error)) return false;
  size_t slash = own.rfind('/');
  if (slash == std::string::npos) return false;
  return useDesktop(own.substr(0, slash + 1) + kBackendModuleName);
}

bool useDesktop(const std::string& modulePath) {
  std::lock_guard<std::mutex> guard(gLock);
  if (backend() != nullptr) return true;
  // A driver the host installed (a test's script) stays in charge.
  if (&driver() != &defaultDriver()) return false;
  if (!displayNamed() || modulePath.empty() || modulePath[0] != '/') return false;
  std::string error;
  // Only the absolute path beside the library is loaded; a missing module
  // keeps the headless layer.
  void* module = platform::loadLibrary(modulePath, error);
  if (module == nullptr) return false;
  auto entry = reinterpret_cast<BackendEntry>(platform::librarySymbol(module, kBackendEntryName, error));
  Backend* b = entry != nullptr ? entry(&hostCalls()) : nullptr;
  // The module stays loaded: a window system that has started is not unloaded.
  if (b == nullptr) return false;
  setBackend(b);
  return true;
}

}  // namespace ui
