#pragma once
// Points the registry at a fresh directory for one test.
#include <cstdlib>
#include <string>

#include "core/FileTestSupport.h"

class RegistryDir {
 public:
  RegistryDir() : store_(scratch_ / "store") { ::setenv("QUORVANT_REGISTRY_DIR", store_.c_str(), 1); }
  ~RegistryDir() { ::unsetenv("QUORVANT_REGISTRY_DIR"); }
  RegistryDir(const RegistryDir&) = delete;
  RegistryDir& operator=(const RegistryDir&) = delete;

  // The registry directory; it does not exist until the first write.
  const std::string& store() const { return store_; }

 private:
  ScratchDir scratch_;
  std::string store_;
};
