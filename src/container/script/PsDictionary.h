#pragma once
// Dictionaries of the script interpreter: an attribute-value list whose
// keys it owns (values are shared objects it does not own), or a read-only
// view of one section of an ini file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/script/PsObject.h"

class IniDictionary;
struct IniValue;

class PsDictionary {
 public:
  enum : int32_t { kIniView = 0, kAvList = 1 };

  // An empty attribute-value list.
  PsDictionary() = default;
  // A read-only view of one section; the ini dictionary outlives the view.
  PsDictionary(IniDictionary* ini, const char* section);
  ~PsDictionary();
  PsDictionary(const PsDictionary&) = delete;
  PsDictionary& operator=(const PsDictionary&) = delete;

  // Replaces an entry of the same key, which then stands last. 0, or -1
  // ("tag!=AVlist" for a view, "dictionary full" past kMaxEntries).
  int insert(const char* key, PsObject* object);
  // The key object must be a Name or a String.
  int insert(const PsObject* key, PsObject* object);
  // The object under the key, or null (an attribute-value list reports
  // nothing for a missing key).
  PsObject* lookup(const char* key);
  PsObject* lookup(const PsObject* key);

  // The entries' addresses for trace lines, written into the buffer.
  char* listText(char* buffer, size_t size) const;

  int32_t tag() const { return tag_; }
  size_t entryCount() const { return entries_.size(); }
  // Keys in list order.
  std::vector<std::string> keys() const;

  static constexpr size_t kMaxEntries = 65536;

 private:
  struct Entry {
    std::string key;
    PsObject* value;
  };

  int32_t tag_ = kAvList;
  std::vector<Entry> entries_;
  // The ini view.
  IniDictionary* ini_ = nullptr;
  std::string section_;
  // Objects made for ini values, and the values whose handle slot holds one.
  std::vector<std::unique_ptr<PsObject>> handles_;
  std::vector<IniValue*> handled_;
};
