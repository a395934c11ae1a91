/*
 * Keeps the slots below size_ as the list and the rest of storage_ as spare room; erase, insert
 * and append shift or add slots, and growing goes through resize, which calls grow when capacity_
 * is too small.
 */
#include "container/RefObjectList.h"

#include <algorithm>

// Releases in ascending order; the array's own destruction would run from the last slot down.
RefObjectList::~RefObjectList() { resize(0); }

bool RefObjectList::getAt(int32_t index, RefPtr<RefCounted>& out) const {
  // Taking the element before dropping the old one keeps it alive when out
  // held the very element asked for.
  RefPtr<RefCounted> element;
  if (validIndex(index)) element = storage_[static_cast<size_t>(index)];
  out.reset();
  out = std::move(element);
  return !out.isNull();
}

RefCounted* RefObjectList::get(int32_t index) const {
  return validIndex(index) ? storage_[static_cast<size_t>(index)].get() : nullptr;
}

void RefObjectList::erase(int32_t index) {
  if (!validIndex(index)) return;
  // Held until the function returns, so the object is released only after the slots have moved and
  // size_ is right.
  RefPtr<RefCounted> removed = std::move(storage_[static_cast<size_t>(index)]);
  for (size_t i = static_cast<size_t>(index); i + 1 < size_; ++i) storage_[i] = std::move(storage_[i + 1]);
  --size_;
}

void RefObjectList::grow(size_t needed) {
  // Doubling keeps repeated appends cheap: from an empty list the capacity goes 1, 2, 4, 8.
  size_t newCapacity = std::max(2 * size_, needed);
  // Allocated first: a failure leaves the list as it was.
  std::unique_ptr<RefPtr<RefCounted>[]> fresh(new RefPtr<RefCounted>[newCapacity]);
  for (size_t i = 0; i < size_; ++i) fresh[i] = storage_[i];
  std::unique_ptr<RefPtr<RefCounted>[]> old = std::move(storage_);
  storage_ = std::move(fresh);
  capacity_ = newCapacity;
  for (size_t i = 0; i < size_; ++i) old[i].reset();
}

void RefObjectList::resize(int32_t n) {
  if (n < 0) return;
  size_t target = static_cast<size_t>(n);
  if (target == size_) return;
  if (target > size_) {
    if (target > capacity_) grow(target);
    // Slots taken from the spare room are emptied too, so a new slot never shows an old object.
    for (size_t i = size_; i < target; ++i) storage_[i].reset();
    size_ = target;
    return;
  }
  for (size_t i = target; i < size_; ++i) storage_[i].reset();
  size_ = target;
}

bool RefObjectList::set(int32_t index, RefCounted* object) {
  // Held at once: a refused object without other holders is freed.
  RefPtr<RefCounted> keep(object);
  if (!validIndex(index)) return false;
  storage_[static_cast<size_t>(index)] = object;
  return true;
}

bool RefObjectList::insert(int32_t index, RefCounted* object) {
  RefPtr<RefCounted> keep(object);
  if (!validIndex(index)) return false;
  resize(static_cast<int32_t>(size_ + 1));
  // Runs from the end down so that no element is overwritten before it has moved: inserting X at 1
  // in A B C gives A X B C.
  for (size_t i = size_ - 1; i > static_cast<size_t>(index); --i) storage_[i] = std::move(storage_[i - 1]);
  storage_[static_cast<size_t>(index)] = std::move(keep);
  return true;
}

void RefObjectList::append(RefCounted* object) {
  RefPtr<RefCounted> keep(object);
  resize(static_cast<int32_t>(size_ + 1));
  storage_[size_ - 1] = std::move(keep);
}
