/*
 * Collects text fragments in the sequence given by a list of keys, whatever order they arrive in,
 * and writes them out in one go. A SortKeyArray plays two parts: as the order passed to insert it
 * ranks statuses by position, and as keys_ it remembers the key of each stored text. keys_ and the
 * texts run in parallel, so the two must grow together at the same index. InsertionSortedList
 * sorts by the text itself instead.
 */
#include "status/InsertionSortedKeyList.h"

#include "core/Trace.h"

SortKey::~SortKey() = default;

// ---- LineModeKey --------------------------------------------------------------------

namespace {

const LineModeKey* asLineModeKey(const SortKey& key) { return dynamic_cast<const LineModeKey*>(&key); }

}  // namespace

bool LineModeKey::equals(const SortKey& other) const {
  const LineModeKey* key = asLineModeKey(other);
  // A key of another class never equals this one, since the cast then gives null.
  return key != nullptr && key->status_ == status_;
}

bool LineModeKey::isGreater(const SortKey& other) const {
  const LineModeKey* key = asLineModeKey(other);
  // Compared as unsigned numbers, so negative statuses rank above all others: -1 becomes
  // 4294967295 and is greater than 7.
  return key != nullptr && static_cast<uint32_t>(status_) > static_cast<uint32_t>(key->status_);
}

bool LineModeKey::isLess(const SortKey& other) const { return !isGreater(other) && !equals(other); }

std::string LineModeKey::toString() const { return "LineModeKey=" + std::to_string(status_); }

std::unique_ptr<SortKey> LineModeKey::clone() const { return std::make_unique<LineModeKey>(status_); }

// ---- SortKeyArray ---------------------------------------------------------------------

SortKeyArray::SortKeyArray(const SortKeyArray& other) { *this = other; }

SortKeyArray& SortKeyArray::operator=(const SortKeyArray& other) {
  if (this == &other) return *this;
  // The clones are made aside first. If one throws, this array keeps its old keys.
  std::vector<std::unique_ptr<SortKey>> copy;
  copy.reserve(other.keys_.size());
  for (const auto& key : other.keys_) copy.push_back(key->clone());
  keys_ = std::move(copy);
  return *this;
}

SortKeyArray::~SortKeyArray() = default;

SortKeyArray SortKeyArray::ofStatuses(std::initializer_list<int32_t> statuses) {
  SortKeyArray order;
  for (int32_t status : statuses) order.add(std::make_unique<LineModeKey>(status));
  return order;
}

const SortKey& SortKeyArray::at(int index) const noexcept {
  static const LineModeKey spare(-1);
  // An index out of range yields a shared key with status -1, so the reference returned is always
  // valid.
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) return spare;
  return *keys_[static_cast<size_t>(index)];
}

int32_t SortKeyArray::add(const SortKey& key) { return add(key.clone()); }

int32_t SortKeyArray::add(std::unique_ptr<SortKey> key) {
  if (!key) return 0;
  keys_.push_back(std::move(key));
  // The new count, so a successful add never returns the 0 that stands for a null key.
  return count();
}

bool SortKeyArray::insertAt(int index, std::unique_ptr<SortKey> key) {
  // index == count() is allowed and appends. A refused key is destroyed, as the parameter owns it.
  if (!key || index < 0 || index > count()) return false;
  keys_.insert(keys_.begin() + index, std::move(key));
  return true;
}

int indexOfKey(const SortKeyArray& order, const SortKey& key) {
  for (int32_t i = 0; i < order.count(); ++i)
    if (order.at(i).equals(key)) return i;
  // One past the last position means "not listed", so an unlisted key ranks behind every listed
  // one.
  return order.count();
}

// ---- collectors --------------------------------------------------------------------------

SortedTextList::~SortedTextList() = default;

bool SortedTextList::insertTextAt(int index, const UniString& text) {
  auto copy = std::make_unique<UniString>(text);
  if (!texts_.insertAt(index, copy.get())) return false;
  // The list owns the text only once the insertion succeeded; until then the unique_ptr frees it
  // on refusal.
  copy.release();
  return true;
}

bool InsertionSortedList::addSorted(const UniString& text) {
  int index = 0;
  while (index < texts_.count() && texts_.get(index).isLess(text)) ++index;
  return insertTextAt(index, text);
}

bool InsertionSortedKeyList::insert(const SortKeyArray& order, const SortKey& key, const UniString& text) {
  TRACE_SCOPE("InsertionSortedKeyList::insert");
  const LineModeKey* lineKey = dynamic_cast<const LineModeKey*>(&key);
  // A key of another class is searched for as status -1.
  LineModeKey wanted(lineKey != nullptr ? lineKey->getStatus() : -1);
  TRACE("Suche Key Position in OrderList...");
  int position = indexOfKey(order, wanted);
  if (position == order.count()) {
    TRACE("Key %s not found in list", key.toString().c_str());
    return false;
  }
  TRACE("Found Key %s in OrderList = %d", key.toString().c_str(), position);
  // From the end: fragments mostly arrive in order, so this stops at once.
  int at = texts_.count();
  // With the order 5, 2, 9 and stored keys 5 and 9, a text for 2 has position 1: it passes 9
  // (position 2), stops at 5 (position 0) and goes in at index 1. Equal positions do not move it,
  // so texts with the same key keep their order of arrival.
  while (at > 0 && indexOfKey(order, keys_.at(at - 1)) > position) {
    TRACE("try %d (Itempos %d),", at - 1, indexOfKey(order, keys_.at(at - 1)));
    --at;
  }
  TRACE("Insert at %d", at);
  // Leaves before the key is stored when the text was refused, or the two lists would fall out of
  // step.
  if (!insertTextAt(at, text)) return false;
  return keys_.insertAt(at, wanted.clone());
}

void writeSortedFragments(std::ostream& stream, const SortedTextList& collector) {
  TRACE_SCOPE("writeSortedFragments");
  TRACE("SORTED *******************************************");
  // Nothing is put between the fragments, so line breaks must be part of the texts.
  for (int32_t i = 0; i < collector.count(); ++i) stream << utf16ToCp1252(collector.textAt(i).wstr());
}
