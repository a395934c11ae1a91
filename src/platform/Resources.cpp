#include "platform/Resources.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace platform {
namespace {

struct ResourceTable {
  std::mutex lock;
  std::map<std::pair<std::string, int32_t>, ResourceData> entries;
};

ResourceTable& table() {
  static ResourceTable instance;
  return instance;
}

}  // namespace

void addResource(const char* type, int32_t id, const uint8_t* data, size_t size) {
  if (type == nullptr) return;
  ResourceTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries[{std::string(type), id}] = ResourceData{data, size};
}

bool findResource(const char* type, int32_t id, ResourceData* out) {
  if (type == nullptr || out == nullptr) return false;
  ResourceTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find({std::string(type), id});
  if (it == t.entries.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace platform
