#pragma once
// A list of reference-counted objects in one growable storage; a slot may
// be empty. Every index is checked.
#include <cstdint>
#include <memory>

#include "core/RefCounted.h"

class RefObjectList {
 public:
  RefObjectList() = default;
  RefObjectList(const RefObjectList&) = delete;
  RefObjectList& operator=(const RefObjectList&) = delete;
  virtual ~RefObjectList();

  // out is released first; then it takes the element at index. True when
  // out holds an object.
  virtual bool getAt(int32_t index, RefPtr<RefCounted>& out) const;
  // The element or null (also for a bad index).
  virtual RefCounted* get(int32_t index) const;
  // Removes the slot; later slots move down. A bad index is ignored.
  virtual void erase(int32_t index);
  // n >= 0: new slots are empty, cut slots release their objects in
  // ascending order. A larger storage is obtained before anything changes.
  virtual void resize(int32_t n);
  virtual int32_t count() const { return static_cast<int32_t>(size_); }

  size_t capacity() const noexcept { return capacity_; }
  // Stores the object at a valid index, releasing what stood there.
  bool set(int32_t index, RefCounted* object);
  // Inserts before a valid index.
  bool insert(int32_t index, RefCounted* object);
  // Appends at the end.
  void append(RefCounted* object);

 protected:
  bool validIndex(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < size_; }

 private:
  void grow(size_t needed);

  std::unique_ptr<RefPtr<RefCounted>[]> storage_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
