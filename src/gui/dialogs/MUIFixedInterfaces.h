#pragma once
// The registered generator of the UI interfaces and the fixed interfaces
// that serve when there is none.
#include <atomic>

#include "core/Singleton.h"
#include "gui/dialogs/OcspUiIfc.h"
#include "gui/dialogs/UiGenInstanceIfc.h"

class MUIFixedInterfaces : public Singleton {
 public:
  static MUIFixedInterfaces* getSingleton() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }

  // Null withdraws the registration.
  void setGenInstance(UiGenInstanceIfc* generator) { generator_.store(generator); }
  UiGenInstanceIfc* getGenInstance() const { return generator_.load(); }
  // Withdraws the registration only when it still names that generator.
  void withdrawGenInstance(UiGenInstanceIfc* generator) { generator_.compare_exchange_strong(generator, nullptr); }

  InstallCertIfc* getInstallCertIfc() const { return installCert_; }
  LdapIfc* getLdapIfc() const { return ldap_; }
  OcspUiIfc* getOcspIfc() const { return ocsp_; }
  TCIfc* getTCIfc() const;

 private:
  MUIFixedInterfaces() = default;
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  static std::atomic<MUIFixedInterfaces*> instance_;

  std::atomic<UiGenInstanceIfc*> generator_{nullptr};
  InstallCertIfc* installCert_ = nullptr;
  LdapIfc* ldap_ = nullptr;
  OcspUiIfc* ocsp_ = nullptr;
  TCIfc* tc_ = nullptr;
};

// Registers a generator for the life of a verification run and withdraws
// the registration when the run ends, however it ends.
class ScopedGenInstance {
 public:
  explicit ScopedGenInstance(UiGenInstanceIfc* generator) : generator_(generator) {
    if (MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton()) fixed->setGenInstance(generator);
  }
  ~ScopedGenInstance() {
    if (MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton()) fixed->withdrawGenInstance(generator_);
  }
  ScopedGenInstance(const ScopedGenInstance&) = delete;
  ScopedGenInstance& operator=(const ScopedGenInstance&) = delete;

 private:
  UiGenInstanceIfc* generator_;
};
