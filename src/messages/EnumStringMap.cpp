#include "messages/EnumStringMap.h"

#include <cstring>
#include <sstream>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/Trace.h"
#include "core/UniString.h"

EnumStringMap::EnumStringMap(const char* label, const char* header, const char* const* keys, int32_t count,
                             bool distinctKeys)
    : label_(label), header_(header), keys_(keys), count_(count), distinctKeys_(distinctKeys) {}

namespace {

// The narrowed code units are the key's characters.
bool unitsAre(std::u16string_view units, const char* text) {
  for (char16_t unit : units) {
    if (*text == 0 || static_cast<unsigned char>(unit & 0xFF) != static_cast<unsigned char>(*text)) return false;
    ++text;
  }
  return *text == 0;
}

// The same for a key of known length, eight units at a time.
bool unitsAreKey(std::u16string_view units, const char* key, size_t length) {
  if (units.size() != length) return false;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i lowBytes = _mm_set1_epi16(0xFF);
  for (; i + 8 <= length; i += 8) {
    __m128i narrowed = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + i)), lowBytes);
    __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packus_epi16(narrowed, narrowed), chars)) & 0xFF) != 0xFF) return false;
  }
#endif
  for (; i < length; ++i)
    if (static_cast<unsigned char>(units[i] & 0xFF) != static_cast<unsigned char>(key[i])) return false;
  return true;
}

}  // namespace

// Notes the text of every entry line of the family's label under its key's id.
class EnumStringMap::IndexSink : public EntrySink {
 public:
  explicit IndexSink(EnumStringMap& family) : family_(family) {}
  void entry(const ScannedEntry& entry) override {
    if (!unitsAre(entry.label, family_.label_)) return;
    int32_t id = family_.idOfKey(entry.key);
    if (id == 0) return;  // a left-over line: only the report would name it
    CatalogTextRef& ref = family_.refs_[static_cast<size_t>(id)];
    if (entry.transient) {
      ref.kind = CatalogTextRef::kOwned;
      ref.data = nullptr;
      ref.length = static_cast<uint32_t>(family_.owned_.size());
      family_.owned_.emplace_back(entry.text);
    } else {
      ref.kind = entry.escaped ? CatalogTextRef::kEscaped : CatalogTextRef::kPlain;
      ref.data = entry.text.data();
      ref.length = static_cast<uint32_t>(entry.text.size());
    }
  }

 private:
  EnumStringMap& family_;
};

int32_t EnumStringMap::idOfKey(std::u16string_view key) {
  // The catalogs list their lines in the order of the key list: the id
  // after the last one found first. Only a list without a key twice may
  // answer that way, since the key step gives a key's text to its first id.
  if (distinctKeys_ && nextId_ >= 1 && nextId_ <= count_ &&
      unitsAreKey(key, keys_[nextId_ - 1], keyLengths_[static_cast<size_t>(nextId_ - 1)]))
    return nextId_++;
  for (int32_t id = 1; id <= count_; ++id)
    if (unitsAreKey(key, keys_[id - 1], keyLengths_[static_cast<size_t>(id - 1)])) {
      nextId_ = id + 1;
      return id;
    }
  return 0;
}

void EnumStringMap::indexBlock(const CatalogBlock& block) {
  texts_.clear();
  owned_.clear();
  refs_.assign(static_cast<size_t>(count_) + 1, CatalogTextRef());
  nextId_ = 1;
  if (keyLengths_.size() != static_cast<size_t>(count_)) {
    keyLengths_.resize(static_cast<size_t>(count_));
    for (int32_t id = 1; id <= count_; ++id) keyLengths_[static_cast<size_t>(id - 1)] = std::strlen(keys_[id - 1]);
  }
  IndexSink sink(*this);
  scanEntries(block.text.data(), block.text.size(), sink);
  image_ = block.owner;
  indexed_ = true;
}

void EnumStringMap::materialize() {
  if (!indexed_) return;
  texts_.assign(static_cast<size_t>(count_) + 1, std::u16string());
  for (int32_t id = 1; id <= count_; ++id) {
    const CatalogTextRef& ref = refs_[static_cast<size_t>(id)];
    texts_[static_cast<size_t>(id)] = ref.kind == CatalogTextRef::kNone ? UString(keys_[id - 1]) : catalogTextOf(ref, owned_);
  }
  indexed_ = false;
  refs_.clear();
  owned_.clear();
  image_.reset();
}

void EnumStringMap::moveText(const Str2StrStrMap& block, std::ostream& report) {
  Str2StrMap work = beginLoad(block, report);
  moveAllKeys(work, report);
  work.writeRest(report);
}

void EnumStringMap::setPendingBlock(CatalogBlock block) { pending_.set(std::move(block)); }

void EnumStringMap::loadPending(std::ostream& report) {
  pending_.parseOnce([&](const CatalogBlock& text) {
    Str2StrStrMap block;
    block.parse(text.text.data(), text.text.size());
    // The block is this call's own: the family's lines move out of it.
    movableBlock_ = &block;
    struct Reset {
      const Str2StrStrMap*& block;
      ~Reset() { block = nullptr; }
    } reset{movableBlock_};
    moveText(block, report);
  });
}

void EnumStringMap::ensureLoaded() const {
  if (!pending_.pending()) return;
  // The families are process-wide objects that are never const.
  auto* self = const_cast<EnumStringMap*>(this);
  if (parserTraceIsOff()) {
    // Nothing would be traced and no report is asked for: the block's
    // lines are noted where they stand instead of parsed into maps.
    self->pending_.parseOnce([self](const CatalogBlock& block) { self->indexBlock(block); });
    return;
  }
  // A lazy load's report is dropped unread, as the loader's is.
  std::ostringstream dropped;
  self->loadPending(dropped);
}

Str2StrMap EnumStringMap::beginLoad(const Str2StrStrMap& block, std::ostream& report) {
  pending_.drop();
  report << '\n' << header_ << '\n';
  Str2StrMap work = &block == movableBlock_ ? const_cast<Str2StrStrMap&>(block).extract(label_) : block.get(label_);
  indexed_ = false;
  refs_.clear();
  owned_.clear();
  image_.reset();
  texts_.clear();
  texts_.resize(static_cast<size_t>(count_) + 1);
  return work;
}

void EnumStringMap::moveAllKeys(Str2StrMap& work, std::ostream& report) {
  for (int32_t id = 1; id <= count_; ++id) moveText(work, id, keys_[id - 1], report);
}

bool EnumStringMap::moveText(Str2StrMap& work, int32_t id, const char* key, std::ostream& report) {
  TRACE_SCOPE("EnumStringMap::moveText");
  if (id < 1 || id > count_) return false;
  materialize();
  if (texts_.size() != static_cast<size_t>(count_) + 1) texts_.resize(static_cast<size_t>(count_) + 1);
  std::u16string text;
  if (work.take(key, text)) {
    TRACE("%s <- %s", key, wstring2ansi(text).c_str());
    texts_[static_cast<size_t>(id)] = std::move(text);
    return true;
  }
  TRACE_KEYWORD("missingMessages");
  TRACE("no message for %s", key);
  texts_[static_cast<size_t>(id)] = UString(key);
  report << key << '\n';
  return false;
}

std::u16string EnumStringMap::getText(int32_t id) const {
  ensureLoaded();
  if (indexed_) {
    if (id < 1 || id > count_) return std::u16string();
    const CatalogTextRef& ref = refs_[static_cast<size_t>(id)];
    return ref.kind == CatalogTextRef::kNone ? UString(keys_[id - 1]) : catalogTextOf(ref, owned_);
  }
  if (id < 1 || static_cast<size_t>(id) >= texts_.size()) return std::u16string();
  return texts_[static_cast<size_t>(id)];
}

const char* EnumStringMap::keyName(int32_t id) const noexcept {
  if (id < 1 || id > count_) return nullptr;
  return keys_[id - 1];
}

size_t EnumStringMap::size() const {
  ensureLoaded();
  if (indexed_) return static_cast<size_t>(count_);
  return texts_.empty() ? 0 : texts_.size() - 1;
}

std::string catalogTextOr(const std::u16string& loaded, const char* english) {
  return loaded.empty() ? std::string(english) : utf16ToUtf8(loaded);
}

std::string catalogTextOr(const std::u16string& loaded, const char* english, const std::string& value) {
  std::string text = catalogTextOr(loaded, english);
  size_t at = text.find("%ls");
  return at == std::string::npos ? text : text.replace(at, 3, value);
}

std::string catalogTextFilled(const std::u16string& loaded, const char* english,
                              std::initializer_list<std::string> values) {
  std::string text = catalogTextOr(loaded, english);
  size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%ls", at);
    if (at == std::string::npos) break;
    text.replace(at, 3, value);
    at += value.size();
  }
  return text;
}
