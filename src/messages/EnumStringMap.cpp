#include "messages/EnumStringMap.h"

#include <sstream>

#include "core/Trace.h"
#include "core/UniString.h"

EnumStringMap::EnumStringMap(const char* label, const char* header, const char* const* keys, int32_t count)
    : label_(label), header_(header), keys_(keys), count_(count) {}

void EnumStringMap::moveText(const Str2StrStrMap& block, std::ostream& report) {
  Str2StrMap work = beginLoad(block, report);
  moveAllKeys(work, report);
  work.writeRest(report);
}

void EnumStringMap::setPendingBlock(std::u16string text) { pending_.set(std::move(text)); }

void EnumStringMap::loadPending(std::ostream& report) {
  pending_.parseOnce([&](const std::u16string& text) {
    Str2StrStrMap block;
    block.parse(text);
    moveText(block, report);
  });
}

void EnumStringMap::ensureLoaded() const {
  if (!pending_.pending()) return;
  // A lazy load's report is dropped unread, as the loader's is. The
  // families are process-wide objects that are never const.
  std::ostringstream dropped;
  const_cast<EnumStringMap*>(this)->loadPending(dropped);
}

Str2StrMap EnumStringMap::beginLoad(const Str2StrStrMap& block, std::ostream& report) {
  pending_.drop();
  report << '\n' << header_ << '\n';
  Str2StrMap work = block.get(label_);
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
  if (id < 1 || static_cast<size_t>(id) >= texts_.size()) return std::u16string();
  return texts_[static_cast<size_t>(id)];
}

const char* EnumStringMap::keyName(int32_t id) const noexcept {
  if (id < 1 || id > count_) return nullptr;
  return keys_[id - 1];
}

size_t EnumStringMap::size() const {
  ensureLoaded();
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
