#include "container/script/PsDictionary.h"

#include <cstring>

#include "container/script/ScriptTrace.h"
#include "core/FileIO.h"
#include "core/IniDictionary.h"

PsDictionary::PsDictionary(IniDictionary* ini, const char* section)
    : tag_(kIniView), ini_(ini), section_(section != nullptr ? section : "") {}

PsDictionary::~PsDictionary() {
  // The ini cache outlives the view: its handle slots must not keep objects
  // that go with the view.
  for (IniValue* value : handled_) value->client = nullptr;
}

char* PsDictionary::listText(char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  for (const Entry& entry : entries_) {
    const void* address = &entry;
    if (formatPointerListEntries(&address, 1, buffer, size) == nullptr) break;
  }
  return buffer;
}

std::vector<std::string> PsDictionary::keys() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) out.push_back(entry.key);
  return out;
}

int PsDictionary::insert(const char* key, PsObject* object) {
  TRACE_SCOPE("PsDictionary::insert");
  if (tag_ != kAvList) return TRACE_ERROR("tag!=AVlist");
  if (key == nullptr || object == nullptr) return TRACE_ERROR("no key or value");
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      // Only the entry goes; its object may still be held elsewhere.
      entries_.erase(it);
      break;
    }
  }
  if (entries_.size() >= kMaxEntries) return TRACE_ERROR("dictionary full");
  entries_.push_back(Entry{key, object});
  char list[512];
  PS_TRACE("key=%s,data.avl=%s", key, listText(list, sizeof list));
  return 0;
}

int PsDictionary::insert(const PsObject* key, PsObject* object) {
  TRACE_SCOPE("PsDictionary::insert(PsObject*)");
  const char* text = key != nullptr ? key->keyText() : nullptr;
  if (text == nullptr) return TRACE_ERROR("key is neither a name nor a string");
  return insert(text, object);
}

PsObject* PsDictionary::lookup(const char* key) {
  TRACE_SCOPE("PsDictionary::lookup");
  if (key == nullptr) return nullptr;
  switch (tag_) {
    case kAvList: {
      char list[512];
      PS_TRACE("key=%s, avl=%s", key, listText(list, sizeof list));
      for (const Entry& entry : entries_)
        if (entry.key == key) return entry.value;
      return nullptr;
    }
    case kIniView: {
      if (ini_ == nullptr) return nullptr;
      TRACE_LINE();
      IniValue* value = ini_->getv(section_.c_str(), key, nullptr);
      if (value == nullptr) return nullptr;
      if (value->client == nullptr) {
        PS_TRACE("allocate handle for %s", key);
        handles_.push_back(std::make_unique<PsObject>(static_cast<const IniValue*>(value)));
        handled_.push_back(value);
        value->client = handles_.back().get();
      }
      return static_cast<PsObject*>(value->client);
    }
    default:
      TRACE_ERROR("huch!!!");
      return nullptr;
  }
}

PsObject* PsDictionary::lookup(const PsObject* key) {
  TRACE_SCOPE("PsDictionary::lookup(PsObject*)");
  const char* text = key != nullptr ? key->keyText() : nullptr;
  if (text == nullptr) {
    TRACE_ERROR("key is neither a name nor a string");
    return nullptr;
  }
  return lookup(text);
}
