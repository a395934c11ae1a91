#pragma once
// The progress objects that have run work on a worker thread. Code deep in
// a network operation asks whether the run whose worker it is was aborted.
#include <atomic>
#include <vector>

#include "core/SMutex.h"
#include "core/Singleton.h"

class ProgressStateIfc;

class GuiProgressHandler : public Singleton {
 public:
  static GuiProgressHandler* getInstance() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }
  ~GuiProgressHandler() override;

  void add(ProgressStateIfc* object);
  void remove(ProgressStateIfc* object);
  // For the calling thread: the abort flag of the run it is the worker of.
  bool shouldEscape();
  int count();

 private:
  GuiProgressHandler();
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  static std::atomic<GuiProgressHandler*> instance_;

  std::vector<ProgressStateIfc*> entries_;
  SMutex lock_;
};
