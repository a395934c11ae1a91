#pragma once
// Process-wide objects created on first use and released, in the order of
// their creation, by one pass when the library is unloaded.
//
// A derived class keeps its instance in a std::atomic<T*> and implements
// its accessor and releaseAtExit with the helpers below:
//   static X* getInstance() { return singletonInstance(instance_); }
//   void releaseAtExit() override { singletonRelease(instance_); }
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

class Singleton {
 public:
  Singleton();  // registers the new object
  virtual ~Singleton();
  // Deletes the class's current instance and clears its pointer.
  virtual void releaseAtExit() = 0;

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // Serialises first-use creation; recursive, since a constructor may call
  // another class's accessor.
  static std::recursive_mutex& creationMutex();
};

class SingletonRegistry {
 public:
  static void add(Singleton* object);
  // Runs once: calls releaseAtExit of every registered object in order.
  static void releaseAll();
  static int32_t count();
};

template <class T>
T* singletonInstance(std::atomic<T*>& slot) {
  T* instance = slot.load(std::memory_order_acquire);
  if (instance != nullptr) return instance;
  std::lock_guard<std::recursive_mutex> lock(Singleton::creationMutex());
  instance = slot.load(std::memory_order_acquire);
  if (instance == nullptr) {
    instance = new (std::nothrow) T();
    slot.store(instance, std::memory_order_release);
  }
  return instance;
}

template <class T>
void singletonRelease(std::atomic<T*>& slot) {
  T* instance = slot.exchange(nullptr, std::memory_order_acq_rel);
  delete instance;
}
