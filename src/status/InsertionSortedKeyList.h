#pragma once
// Text fragments kept in the order of their keys' positions in an order list.
//
// The documentation writes the lines of a node section in an order fixed per
// section: the order list names the line statuses in the wanted order, and
// InsertionSortedKeyList::insert files each fragment under the status of its
// line. A status that is not in the order list is refused, so the order list
// is also the filter. Fragments of equal status keep their arrival order.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/PtrArray.h"
#include "core/UniString.h"

class SortKey {
 public:
  virtual ~SortKey();
  virtual bool isLess(const SortKey& other) const = 0;
  virtual bool isGreater(const SortKey& other) const = 0;
  virtual bool equals(const SortKey& other) const = 0;
  virtual std::string toString() const = 0;
  // A new key equal to this one.
  virtual std::unique_ptr<SortKey> clone() const = 0;
};

// The status of a status line as a key.
class LineModeKey final : public SortKey {
 public:
  explicit LineModeKey(int32_t status = -1) noexcept : status_(status) {}

  // Statuses compared as unsigned 32-bit numbers (-1 is the greatest).
  bool isGreater(const SortKey& other) const override;
  bool isLess(const SortKey& other) const override;
  bool equals(const SortKey& other) const override;
  // "LineModeKey=" and the signed decimal status.
  std::string toString() const override;
  std::unique_ptr<SortKey> clone() const override;

  int32_t getStatus() const noexcept { return status_; }
  void setStatus(int32_t status) noexcept { status_ = status; }

 private:
  int32_t status_;
};

// Owning array of keys. Reading beyond the count yields a LineModeKey of
// status -1; copies copy every key.
class SortKeyArray {
 public:
  SortKeyArray() = default;
  SortKeyArray(const SortKeyArray& other);
  SortKeyArray& operator=(const SortKeyArray& other);
  SortKeyArray(SortKeyArray&&) noexcept = default;
  SortKeyArray& operator=(SortKeyArray&&) noexcept = default;
  ~SortKeyArray();

  // An order list of line statuses.
  static SortKeyArray ofStatuses(std::initializer_list<int32_t> statuses);

  int32_t count() const noexcept { return static_cast<int32_t>(keys_.size()); }
  const SortKey& at(int index) const noexcept;
  // A copy of the key.
  int32_t add(const SortKey& key);
  // Takes ownership; a null key is not added and gives 0.
  int32_t add(std::unique_ptr<SortKey> key);
  // Index 0..count; otherwise false and the key is dropped.
  bool insertAt(int index, std::unique_ptr<SortKey> key);
  void clear() noexcept { keys_.clear(); }

 private:
  std::vector<std::unique_ptr<SortKey>> keys_;
};

// Position of the first key of the order list that equals the key; the
// list's count when none does.
int indexOfKey(const SortKeyArray& order, const SortKey& key);

class SortedTextList {
 public:
  virtual ~SortedTextList();
  virtual bool addSorted(const UniString& text) = 0;

  int32_t count() const noexcept { return texts_.count(); }
  const UniString& textAt(int index) const { return texts_.get(index); }

 protected:
  // Index 0..count; otherwise false and nothing is inserted.
  bool insertTextAt(int index, const UniString& text);

  UniStringArray texts_;
};

// Alphabetic insertion.
class InsertionSortedList : public SortedTextList {
 public:
  // Before the first text that is not less than it, at the end when none.
  bool addSorted(const UniString& text) override;
};

class InsertionSortedKeyList : public InsertionSortedList {
 public:
  // Files the text under the key's status, after the last collected text
  // whose status comes at or before it in the order list: texts come out in
  // order-list order, equal statuses in arrival order. False, and nothing
  // filed, for a status not in the list.
  bool insert(const SortKeyArray& order, const SortKey& key, const UniString& text);

  // The key the text at this position was filed under (status -1 beyond).
  const SortKey& keyAt(int index) const noexcept { return keys_.at(index); }

 private:
  SortKeyArray keys_;  // parallel to the texts
};

// Writes every text of the collector, in order, as Windows-1252 bytes (the
// 8-bit form of the documentation files).
void writeSortedFragments(std::ostream& stream, const SortedTextList& collector);
