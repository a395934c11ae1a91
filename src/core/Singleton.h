#pragma once
// Process-wide objects created on first use and released, in the order of
// their creation, by one pass when the library is unloaded.
//
// A derived class keeps its instance in a std::atomic<T*>, makes its
// constructor private and implements its accessor and releaseAtExit with
// the helpers below:
//   static X* getInstance() { return singletonInstance(instance_); }
//   void releaseAtExit() override { singletonRelease(instance_); }
//  private:
//   X() = default;
//   template <class T> friend T* singletonInstance(std::atomic<T*>& slot);
// An object that ends before the pass takes itself out of the registry.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

class Singleton {
 public:
  virtual ~Singleton();  // unregisters the object
  // Deletes the class's current instance and clears its pointer.
  virtual void releaseAtExit() = 0;

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // Serialises first-use creation; recursive, since a constructor may call
  // another class's accessor.
  static std::recursive_mutex& creationMutex();

 protected:
  Singleton();  // registers the new object
};

class SingletonRegistry {
 public:
  static void add(Singleton* object);
  // Clears the object's cell; the pass then skips it.
  static void remove(Singleton* object) noexcept;
  // Runs once: calls releaseAtExit of every registered object in order.
  static void releaseAll();
  // Registered objects that still exist.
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
