/*
 * Defines the shared instance slot, which starts out as null.
 */
#include "gui/dialogs/DlgMetrics.h"

std::atomic<DlgMetrics*> DlgMetrics::instance_{nullptr};
