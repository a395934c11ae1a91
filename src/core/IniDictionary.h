#pragma once
// The system's own ini reader: sections, entries "key = value", lines
// continued with a trailing backslash, case-insensitive section and key
// names, lines of any length. Looked-up values are cached per dictionary.
//
// Values of keys that hold secrets (passwords, PINs) never reach the trace.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

// A cached value, converted by fromAscii or taken as text.
struct IniValue {
  enum : int32_t { kText = 0, kReal = 1, kInteger = 2, kTruth = 4 };

  int32_t type = kText;
  int32_t intValue = 0;
  float realValue = 0.0f;
  bool truth = false;
  std::string text;
  // Attached by a user of IniDictionary::getv to the cached value; not owned.
  void* client = nullptr;
};

// The cache of one dictionary. Names are compared with regard to case here,
// unlike in the file; new sections and pairs go to the front.
class IniData {
 public:
  // 1 when found, with the text of the value.
  int lookup(const char* section, const char* key, const char** text);
  int lookupValue(const char* section, const char* key, IniValue** value);
  // Stores a copy of the value, creating section and pair as needed; 0.
  int insertValue(const char* section, const char* key, const IniValue& value);
  int insert(const char* section, const char* key, const char* text);

 private:
  struct Pair {
    std::string key;
    IniValue value;
  };
  struct Section {
    std::string name;
    std::list<Pair> pairs;
  };
  // Lists keep the addresses of their elements: returned pointers stay valid.
  std::list<Section> sections_;
};

class IniDictionary {
 public:
  explicit IniDictionary(const char* fileName);

  // The value's text, valid while the dictionary lives. A key missing from a
  // readable file, or a file that cannot be read, gives the default (an
  // empty text when it is null).
  const char* get(const char* section, const char* key, const char* dflt);
  // The value converted to a number, real, truth value or text, or null;
  // status is 1 when no file could be read.
  IniValue* getv(const char* section, const char* key, int* status);

  // The files in search order: the one added last comes first.
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::vector<std::string> files_;
  IniData cache_;
};

// True for key names whose values are secrets and are never traced.
bool iniKeyIsSecret(const char* key);

// The value through the dictionary's files, growing the buffer as needed.
bool getPrivateProfileString(const char* section, const char* key, const char* dflt, std::string* out,
                             const IniDictionary& dictionary);
// The first non-zero result of GetPrivateProfileString over the files, 0 when
// every file gave 0, -1 as soon as one gives -1.
int getPrivateProfileString(const char* section, const char* key, const char* dflt, char* buffer, size_t size,
                            const IniDictionary& dictionary);
// One file. With a section and a key: the value (or the default) cut to
// size - 1 characters, and its length. With a section and no key: the keys
// of the section, each ended by a zero byte, and one more zero byte; 0. With
// no section: the section names the same way; 0. -1 when the file cannot be
// read or a list does not fit.
int GetPrivateProfileString(const char* section, const char* key, const char* dflt, char* buffer, size_t size,
                            const char* path);

// The next logical line (continuations joined); end is set at the end of the
// file when nothing more was read.
bool getLineWithContinuation(std::string* line, FILE* stream, bool* end);
// The next physical line, ended by LF, CR or CR LF (not kept).
bool read2NewLine(std::string* line, FILE* stream, bool* end);

// Fills a value from a text: a decimal or hexadecimal integer, a real, "true"
// or "false" in any case, else the whole text. 0, or -1 for a text without a
// token.
int fromAscii(IniValue* value, const char* text);
