/*
 * Maps icon roles to table entries and loads the icons on request. Resource ids are kept per role,
 * and reload copies them into the entries with a size and the source flags, so a changed id takes
 * effect only through reload. Entry 0, the dialog's own icon, is set separately by setDialogIcon.
 * getIcon looks up an entry and hands it to loadIcon, which tries the sources one after another.
 */
#include "gui/DlgIconSet.h"

std::atomic<DlgIconSet*> DlgIconSet::instance_{nullptr};

DlgIconSet::DlgIconSet() : resourceModule_(ui::kHostModule), hostModule_(ui::kHostModule) {
  for (int i = 0; i < kRoles; ++i) roleIds_[i] = 1001 + i;
  for (int i = 0; i < kEntries; ++i) entries_[i] = Entry{kHostModule, 0, 16, 16};
  entries_[0].flags = kResourceModule;
  setDialogIcon(kResourceModule, 0);
  reload(kResourceModule);
}

void DlgIconSet::setDialogIcon(uint32_t flags, int32_t id) {
  entries_[0].flags = flags;
  entries_[0].id = id;
}

void DlgIconSet::setIconIds(uint32_t flags, const int32_t (&ids)[kRoles]) {
  for (int i = 0; i < kRoles; ++i) roleIds_[i] = ids[i];
  reload(flags);
}

void DlgIconSet::reload(uint32_t flags) {
  auto set = [&](int e, int32_t id, int32_t size) { entries_[e] = Entry{flags, id, size, size}; };
  set(1, 0, 16);
  set(2, roleIds_[0], 16);
  set(3, roleIds_[1], 16);
  set(4, roleIds_[2], 32);
  set(5, roleIds_[3], 32);
  set(6, roleIds_[4], 16);
  set(7, roleIds_[5], 16);
  set(8, roleIds_[6], 32);
  set(9, roleIds_[4], 32);
  // Entries 10 to 17 take roles 7 to 14.
  for (int e = 10; e <= 17; ++e) set(e, roleIds_[e - 3], 0);  // the resource's own size
  set(18, roleIds_[15], 12);
}

int DlgIconSet::getIcon(int entry) {
  if (entry < 0 || entry >= kEntries) return 0;
  const Entry& e = entries_[entry];
  // Only the low 16 bits count as the id: 0x10000 is treated as no icon.
  if ((e.id & 0xFFFF) == 0) return 0;
  return loadIcon(e.flags, e.id, e.width, e.height);
}

int DlgIconSet::loadIcon(uint32_t flags, int32_t id, int32_t width, int32_t height) {
  int icon = 0;
  auto tryModule = [&](uint32_t module) {
    if (icon != 0) return;
    ++loadAttempts;
    icon = ui::loadIcon(module, id, width, height);
  };
  // The host module is tried before the resource module, and system icons come last. When both
  // modules are the same, one try is enough, whichever flag is set.
  if (resourceModule_ != hostModule_) {
    if (flags & kHostModule) tryModule(hostModule_);
    if (flags & kResourceModule) tryModule(resourceModule_);
  } else if (flags & (kHostModule | kResourceModule)) {
    tryModule(resourceModule_);
  }
  if (icon == 0 && (flags & kSystem)) {
    ++loadAttempts;
    icon = ui::loadSystemIcon(id);
  }
  return icon;
}

void bindLibraryIcons() {
  DlgIconSet* set = DlgIconSet::getInstance();
  set->setResourceModule(ui::kLibraryModule);
  set->setDialogIcon(DlgIconSet::kResourceModule, 3003);
  // The first seven roles fill entries 2 to 9, with 3009 used at both 16 and 32 pixels. The zeros
  // leave entries 10 to 18 without an icon.
  const int32_t ids[DlgIconSet::kRoles] = {3007, 3008, 3004, 3001, 3009, 3010, 3011, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  set->setIconIds(DlgIconSet::kResourceModule, ids);
}
