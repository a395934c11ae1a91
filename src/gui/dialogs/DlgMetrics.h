/*
 * Gives the dialogs their common measures from one shared object reached through an atomic slot.
 * The getters return constants, so changing a number moves the layouts computed from it.
 */
#pragma once
// The button sizes and dialog widths of the certificate dialogs, in text units.
#include <atomic>

#include "core/Singleton.h"
#include "gui/DlgItem.h"

class DlgMetrics : public Singleton {
 public:
  static DlgMetrics* getInstance() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }

  ItemSize getNarrowButtonSize() const { return ItemSize{8.0, 1.8}; }
  ItemSize getButtonSize() const { return ItemSize{9.0, 1.8}; }
  ItemSize getWideButtonSize() const { return ItemSize{10.0, 1.8}; }
  double getLdapOcspDialogWidth() const { return 30.0; }
  double getTrustcenterDialogWidth() const { return 33.0; }
  double getCertDialogWidth() const { return 36.0; }
  double getVerifyProtDialogWidth() const { return 31.0; }

 private:
  // Private, so that creation goes through singletonInstance, which is a friend for that reason.
  DlgMetrics() = default;
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  static std::atomic<DlgMetrics*> instance_;
};
