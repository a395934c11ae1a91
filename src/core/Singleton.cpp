#include "core/Singleton.h"

#include "core/PtrArray.h"

namespace {

struct SingletonCell {
  Singleton* object;
};

std::mutex& registryMutex() {
  static std::mutex* mutex = new std::mutex;  // outlives every static destructor
  return *mutex;
}

PtrArray<SingletonCell>* gRegistry = nullptr;
bool gReleased = false;

// Its destructor runs the release pass when the library goes away.
struct SingletonReleaseGuard {
  ~SingletonReleaseGuard() { SingletonRegistry::releaseAll(); }
} gReleaseGuard;

}  // namespace

Singleton::Singleton() { SingletonRegistry::add(this); }

Singleton::~Singleton() { SingletonRegistry::remove(this); }

std::recursive_mutex& Singleton::creationMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

void SingletonRegistry::add(Singleton* object) {
  std::lock_guard<std::mutex> lock(registryMutex());
  if (gRegistry == nullptr) gRegistry = new PtrArray<SingletonCell>;
  gRegistry->add(new SingletonCell{object});
}

void SingletonRegistry::remove(Singleton* object) noexcept {
  std::lock_guard<std::mutex> lock(registryMutex());
  if (gRegistry == nullptr) return;
  // Cells stay in place so that the indices of a running pass hold.
  for (SingletonCell* cell : *gRegistry)
    if (cell->object == object) cell->object = nullptr;
}

int32_t SingletonRegistry::count() {
  std::lock_guard<std::mutex> lock(registryMutex());
  int32_t live = 0;
  if (gRegistry != nullptr)
    for (const SingletonCell* cell : *gRegistry) live += cell->object != nullptr ? 1 : 0;
  return live;
}

void SingletonRegistry::releaseAll() {
  std::lock_guard<std::recursive_mutex> creation(Singleton::creationMutex());
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (gReleased || gRegistry == nullptr) return;
    gReleased = true;
  }
  // The count is read afresh each step: objects created during the pass
  // are registered at the end and released in the same pass.
  for (int32_t i = 0;; ++i) {
    Singleton* object;
    {
      std::lock_guard<std::mutex> lock(registryMutex());
      if (i >= gRegistry->count()) break;
      object = gRegistry->at(i).object;
    }
    if (object != nullptr) object->releaseAtExit();
  }
  std::lock_guard<std::mutex> lock(registryMutex());
  delete gRegistry;
  gRegistry = nullptr;
}
