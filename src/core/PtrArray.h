#pragma once
// The system's owning array: pointers to elements allocated one by one.
// A bad index never fails: at() answers a spare default element, shared by
// all bad-index accesses of the array and writable.
#include <cstdint>
#include <memory>
#include <new>

#include "core/RefCounted.h"
#include "core/UniString.h"

template <class T>
class PtrArray {
 public:
  PtrArray() noexcept = default;
  PtrArray(const PtrArray& other) { *this = other; }
  PtrArray(PtrArray&& other) noexcept
      : count_(other.count_), items_(other.items_), spare_(other.spare_), slots_(other.slots_) {
    other.count_ = 0;
    other.items_ = nullptr;
    other.spare_ = nullptr;
    other.slots_ = 0;
  }
  virtual ~PtrArray() {
    destroyAll();
    delete spare_;
  }

  int32_t count() const noexcept { return count_; }
  int32_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // The element, or the spare element for an index outside 0..count-1.
  T& at(int index) {
    if (static_cast<unsigned>(index) < static_cast<unsigned>(count_) && items_[index] != nullptr) return *items_[index];
    return spare();
  }
  const T& at(int index) const { return const_cast<PtrArray*>(this)->at(index); }
  // No range check: 0 <= index < count.
  T* operator[](int index) const noexcept { return items_[index]; }

  // Takes ownership; a null pointer is not added and gives 0.
  int32_t add(T* element) {
    if (element == nullptr) return 0;
    grow(count_, element);
    return count_;
  }
  int32_t add(std::unique_ptr<T> element) {
    if (!element) return 0;
    grow(count_, element.get());
    element.release();
    return count_;
  }
  // Index 0..count; otherwise false and the element stays with the caller.
  bool insertAt(int index, T* element) {
    if (index < 0 || index > count_) return false;
    grow(index, element);
    return true;
  }
  // Deletes the element at index; false for a bad index.
  bool removeAt(int index) {
    if (index < 0 || index >= count_) return false;
    delete items_[index];
    for (int32_t i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
    if (--count_ == 0) {
      delete[] items_;
      items_ = nullptr;
      slots_ = 0;
    }
    return true;
  }

  // For arrays of handles: a new handle to the same object.
  template <class H>
  void addHandle(const H& handle) {
    add(new T(handle));
  }
  // Releases (handles) or deletes every element; the spare element stays.
  void removeAll() { destroyAll(); }
  void clear() { destroyAll(); }
  void deleteAll() { destroyAll(); }

  PtrArray& operator=(const PtrArray& other) {
    if (this == &other) return *this;
    if (count_ != other.count_) {
      destroyAll();
      if (other.count_ > 0) {
        items_ = new T*[static_cast<size_t>(other.count_)];
        slots_ = other.count_;
        for (int32_t i = 0; i < other.count_; ++i)
          items_[i] = other.items_[i] != nullptr ? new (std::nothrow) T(*other.items_[i]) : nullptr;
        count_ = other.count_;
      }
    } else {
      for (int32_t i = 0; i < count_; ++i) {
        if (other.items_[i] == nullptr) {
          delete items_[i];
          items_[i] = nullptr;
        } else if (items_[i] == nullptr) {
          items_[i] = new (std::nothrow) T(*other.items_[i]);
        } else {
          *items_[i] = *other.items_[i];
        }
      }
    }
    return *this;
  }

  T** begin() const noexcept { return items_; }
  T** end() const noexcept { return items_ + count_; }

 protected:
  T& spare() {
    if (spare_ == nullptr) spare_ = new T();
    return *spare_;
  }
  void destroyAll() noexcept {
    for (int32_t i = 0; i < count_; ++i) delete items_[i];
    delete[] items_;
    items_ = nullptr;
    count_ = 0;
    slots_ = 0;
  }
  // Room for at least n elements, the present ones kept.
  void reserveSlots(int32_t n) {
    if (n <= slots_) return;
    T** fresh = new T*[static_cast<size_t>(n)];
    for (int32_t i = 0; i < count_; ++i) fresh[i] = items_[i];
    delete[] items_;
    items_ = fresh;
    slots_ = n;
  }
  // Puts element at index, moving the later ones up. The slots double when
  // they run out, so filling an array costs linear time.
  void grow(int32_t index, T* element) {
    if (count_ == slots_) reserveSlots(slots_ < 4 ? 4 : (slots_ > INT32_MAX / 2 ? INT32_MAX : slots_ * 2));
    for (int32_t i = count_; i > index; --i) items_[i] = items_[i - 1];
    items_[index] = element;
    ++count_;
  }

  int32_t count_ = 0;
  T** items_ = nullptr;
  T* spare_ = nullptr;
  int32_t slots_ = 0;  // room at items_, at least count_
};

// UniString list with case-insensitive search for lists filled by addUnique.
class UniStringArray : public PtrArray<UniString> {
 public:
  using PtrArray<UniString>::add;
  int32_t add(const UniString& text) { return PtrArray<UniString>::add(new UniString(text)); }
  UniString& get(int index) { return at(index); }
  const UniString& get(int index) const { return at(index); }
  // 0 clears; otherwise keeps the first elements and fills with empty texts.
  void resize(int n) {
    if (n <= 0) {
      clear();
      return;
    }
    auto** fresh = new UniString*[static_cast<size_t>(n)];
    for (int32_t i = 0; i < n; ++i) fresh[i] = i < count_ ? items_[i] : new UniString();
    for (int32_t i = n; i < count_; ++i) delete items_[i];
    delete[] items_;
    items_ = fresh;
    count_ = n;
    slots_ = n;
  }
  bool indexOf(const UniString& text, int& index) const {
    if (text.empty()) return false;
    UniString needle(text);
    needle.toLower();
    for (int32_t i = 0; i < count_; ++i) {
      if (items_[i] != nullptr && needle.isEqual(*items_[i])) {
        index = i;
        return true;
      }
    }
    return false;
  }
  bool contains(const UniString& text) const {
    int index;
    return indexOf(text, index);
  }
  bool addUnique(const UniString& text) {
    int index;
    if (text.empty() || indexOf(text, index)) return false;
    UniString lower(text);
    lower.toLower();
    add(lower);
    return true;
  }
};
