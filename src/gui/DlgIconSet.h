#pragma once
// The icons of the result dialogs by role: each entry names a resource, a
// size and where to load it from; every getter loads a new icon.
#include <atomic>
#include <cstdint>

#include "core/Singleton.h"
#include "platform/UiToolkit.h"

class DlgIconSet : public Singleton {
 public:
  enum : uint32_t { kSystem = 1, kResourceModule = 2, kHostModule = 4 };
  struct Entry {
    uint32_t flags = 0;
    int32_t id = 0;
    int32_t width = 16;
    int32_t height = 16;
  };
  static constexpr int kEntries = 19;
  static constexpr int kRoles = 16;

  static DlgIconSet* getInstance() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }

  void setResourceModule(uint32_t module) { resourceModule_ = module; }
  void setDialogIcon(uint32_t flags, int32_t id);
  void setIconIds(uint32_t flags, const int32_t (&ids)[kRoles]);
  void setIcons(uint32_t flags, const int32_t (&ids)[kRoles]) { setIconIds(flags, ids); }
  void reload(uint32_t flags);

  int getDialogIcon() { return getIcon(0); }
  int getOkIcon() { return getIcon(2); }
  int getErrorIcon() { return getIcon(3); }
  int getOkIconLarge() { return getIcon(4); }
  int getErrorIconLarge() { return getIcon(5); }
  int getQualifiedIcon() { return getIcon(6); }
  int getInfoIcon() { return getIcon(7); }
  int getOkWarningIconLarge() { return getIcon(8); }
  int getQualifiedIconLarge() { return getIcon(9); }
  int getIcon(int entry);
  int loadIcon(uint32_t flags, int32_t id, int32_t width, int32_t height);
  const Entry& entry(int index) const { return entries_[index]; }
  // Load tries made so far.
  int loadAttempts = 0;

 private:
  DlgIconSet();
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);
  static std::atomic<DlgIconSet*> instance_;

  Entry entries_[kEntries];
  uint32_t resourceModule_;
  uint32_t hostModule_;
  int32_t roleIds_[kRoles];
};

// The binding of the library's icon resources, done once at start-up.
void bindLibraryIcons();
