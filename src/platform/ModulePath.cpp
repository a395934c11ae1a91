/*
 * Finds files of running code through /proc/self/exe and the dynamic linker's list of loaded
 * objects. The two search structs carry a question into a dl_iterate_phdr callback and its answer
 * back out; a callback returns 1 to end the walk and 0 to go on. ownModulePath falls back on
 * executablePath when its own code belongs to the main program.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// Empty when realpath fails; errno is then still the cause, which ownModulePath reads.
std::string absolutePath(const char* name) {
  char* resolved = ::realpath(name, nullptr);
  if (resolved == nullptr) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

struct AddressSearch {
  uintptr_t address;
  bool found;
  bool isProgram;
};

int findObjectHolding(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<AddressSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    // Subtracting avoids an overflow of start plus size. With start 0x1000 and size 0x200, address
    // 0x11FF is inside and 0x1200 is not.
    if (search->address >= start && search->address - start < ph.p_memsz) {
      search->found = true;
      // The linker lists the main program under an empty name.
      search->isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
      return 1;
    }
  }
  return 0;
}

// For "foo" this takes foo, foo.so, libfoo.so and libfoo.so.1, but not foo.1, since a version may
// only follow ".so".
bool nameMatches(const std::string& base, const std::string& wanted) {
  for (const std::string& form : {wanted, wanted + ".so", "lib" + wanted + ".so"}) {
    if (base == form) return true;
    // A version ending: libname.so.1, libname.so.1.2
    if (form.size() >= 3 && form.compare(form.size() - 3, 3, ".so") == 0 && base.size() > form.size() &&
        base.compare(0, form.size(), form) == 0 && base[form.size()] == '.')
      return true;
  }
  return false;
}

struct NameSearch {
  std::string wanted;
  std::string path;
};

int findObjectNamed(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<NameSearch*>(data);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  std::string full(info->dlpi_name);
  size_t slash = full.rfind('/');
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  if (!nameMatches(base, search->wanted)) return 0;
  search->path = absolutePath(info->dlpi_name);
  // A match whose path cannot be resolved does not end the search; a later object may still fit.
  return search->path.empty() ? 0 : 1;
}

}  // namespace

bool executablePath(std::string* path, int* errorCode) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      if (errorCode != nullptr) *errorCode = errno;
      return false;
    }
    // readlink cuts a long target silently and adds no null, so a completely filled buffer may
    // hold a cut path and is doubled for another try.
    if (static_cast<size_t>(n) < buffer.size()) {
      path->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    if (buffer.size() >= (1u << 20)) {
      if (errorCode != nullptr) *errorCode = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool ownModulePath(std::string* path, int* errorCode) {
  // Any function of this file will do: its address lies in the object being sought.
  void* self = reinterpret_cast<void*>(&findObjectHolding);
  Dl_info info{};
  if (::dladdr(self, &info) == 0 || info.dli_fname == nullptr) {
    if (errorCode != nullptr) *errorCode = ENOENT;
    return false;
  }
  // For the program itself the linker gives argv[0], which may be anything.
  AddressSearch search{reinterpret_cast<uintptr_t>(self), false, false};
  ::dl_iterate_phdr(&findObjectHolding, &search);
  if (search.found && search.isProgram) return executablePath(path, errorCode);
  std::string resolved = absolutePath(info.dli_fname);
  if (resolved.empty()) {
    if (errorCode != nullptr) *errorCode = errno;
    return false;
  }
  *path = resolved;
  return true;
}

bool loadedModulePath(const std::string& name, std::string* path) {
  if (name.empty()) return false;
  NameSearch search{name, {}};
  ::dl_iterate_phdr(&findObjectNamed, &search);
  if (search.path.empty()) return false;
  *path = search.path;
  return true;
}

}  // namespace platform
