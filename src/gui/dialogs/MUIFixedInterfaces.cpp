/*
 * Defines the singleton's slot, initially null, and returns the fixed TC interface, tracing its
 * pointer.
 */
#include "gui/dialogs/MUIFixedInterfaces.h"

#include "core/Trace.h"

std::atomic<MUIFixedInterfaces*> MUIFixedInterfaces::instance_{nullptr};

TCIfc* MUIFixedInterfaces::getTCIfc() const {
  TRACE_SCOPE("MUIFixedInterfaces::getTCIfc");
  TRACE("TC Ifc %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(tc_)));
  return tc_;
}
