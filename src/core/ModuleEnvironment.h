#pragma once
// Where the library runs: the product word, the module name, the directory
// of a loaded module, the installation directory and string values in the
// registry.
#include <atomic>
#include <mutex>
#include <string>

#include "core/Singleton.h"
#include "core/UniString.h"

// "Quorvant": names the product's registry key and value.
std::string getProductName();
// The product word followed by the edition's designation.
std::string getEditionName();

// The module name of the library ("QuorvantAPI"), set at start-up.
class ModuleInfo : public Singleton {
 public:
  static ModuleInfo* instance() { return singletonInstance(instance_); }
  void releaseAtExit() override { singletonRelease(instance_); }

  void setModuleName(const std::string& name);
  std::string getModuleName() const;
  UniString getModuleNameW() const;

 private:
  ModuleInfo() = default;
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);

  static std::atomic<ModuleInfo*> instance_;
  mutable std::mutex mutex_;
  std::string moduleName_;
};

// Registry roots as callers select them; 3 is also taken for the classes root.
enum : int { kRegistryClassesRoot = 0, kRegistryLocalMachine = 1, kRegistryCurrentUser = 2 };

// The directory (without trailing separator) of the named loaded module, of
// this library when the name is the module name of ModuleInfo and no library
// of that name is loaded, or of the process's executable for an empty name.
bool getExecDir(const std::string& moduleName, std::string& directory);

// The installation directory recorded under the name (local machine, key
// "SOFTWARE\<name>", value <name>), else the executable's directory; with a
// trailing separator unless empty. A value of 260 bytes or more counts as
// missing.
std::string getInstallationPath(const std::string& name);
std::string getProductInstallationPath();

// Reads value valueName of key "SOFTWARE\<key>"; values of 1024 bytes or
// more fail.
bool readRegistryString(const UniString& key, const UniString& valueName, UniString& out, int root);
// Creates key "SOFTWARE\<name>" as needed and writes the value named name.
bool writeRegistryString(const UniString& name, const UniString& data, int root);
