#include "gui/GuiProgressHandler.h"

#include <algorithm>

#include "core/Trace.h"
#include "gui/ProgressState.h"
#include "platform/Thread.h"

std::atomic<GuiProgressHandler*> GuiProgressHandler::instance_{nullptr};

GuiProgressHandler::GuiProgressHandler() { lock_.setMode(SMutex::OWN_SECTION); }

GuiProgressHandler::~GuiProgressHandler() = default;

void GuiProgressHandler::add(ProgressStateIfc* object) {
  TRACE_SCOPE("GuiProgressHandler::add");
  if (object == nullptr) return;
  lock_.LockMutex();
  if (std::find(entries_.begin(), entries_.end(), object) == entries_.end()) entries_.push_back(object);
  lock_.UnlockMutex();
  TRACE("adding %#lx to %#lx at %s", reinterpret_cast<unsigned long>(object), reinterpret_cast<unsigned long>(this),
        traceScopeChain());
}

void GuiProgressHandler::remove(ProgressStateIfc* object) {
  TRACE_SCOPE("GuiProgressHandler::remove");
  lock_.LockMutex();
  auto it = std::find(entries_.begin(), entries_.end(), object);
  if (it != entries_.end()) entries_.erase(it);
  lock_.UnlockMutex();
  TRACE("removing %#lx from %#lx at %s", reinterpret_cast<unsigned long>(object),
        reinterpret_cast<unsigned long>(this), traceScopeChain());
}

bool GuiProgressHandler::shouldEscape() {
  uint32_t me = platform::currentThreadId();
  bool answer = false;
  lock_.LockMutex();
  for (ProgressStateIfc* entry : entries_) {
    if (entry->getThreadId() == me) {
      answer = entry->shouldEscape();
      break;
    }
  }
  lock_.UnlockMutex();
  return answer;
}

int GuiProgressHandler::count() {
  lock_.LockMutex();
  int n = static_cast<int>(entries_.size());
  lock_.UnlockMutex();
  return n;
}
