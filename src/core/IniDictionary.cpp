#include "core/IniDictionary.h"

#include <cstring>
#include <optional>

#include "core/TokenReader.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

constexpr size_t kFirstBufferSize = 512;
constexpr const char* kHidden = "<hidden>";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool isCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Drops every byte below 32 and every blank from the end.
void stripTrailing(std::string* text) {
  size_t n = text->size();
  while (n > 0 && static_cast<unsigned char>((*text)[n - 1]) <= ' ') --n;
  text->resize(n);
}

std::string skipLeadingSpace(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(static_cast<unsigned char>(text[i]))) ++i;
  return text.substr(i);
}

bool isSectionHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

// The name of a header line "[name]", or false when the line is none.
bool headerName(const std::string& line, std::string* name) {
  if (!isSectionHeader(line)) return false;
  size_t close = line.find(']');
  if (close == std::string::npos) return false;
  *name = line.substr(1, close - 1);
  stripTrailing(name);
  return true;
}

// Key and value of an entry line, or false when the line has no "=".
bool splitEntry(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = skipLeadingSpace(line.substr(0, eq));
  stripTrailing(key);
  if (value != nullptr) {
    *value = line.substr(eq + 1);
    stripTrailing(value);
    *value = skipLeadingSpace(*value);
  }
  return true;
}

// A line as it may be traced: an entry of a secret key loses its value.
std::string traceable(const std::string& line) {
  std::string key;
  if (!isSectionHeader(line) && splitEntry(line, &key, nullptr) && iniKeyIsSecret(key.c_str()))
    return line.substr(0, line.find('=') + 1) + kHidden;
  return line;
}

const char* shown(const char* key, const char* value) {
  if (value == nullptr) return "(null)";
  return iniKeyIsSecret(key) ? kHidden : value;
}

// Copies at most size - 1 bytes and a terminator; the number copied.
size_t copyBounded(char* buffer, size_t size, const std::string& text) {
  if (size == 0) return 0;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// Writes names each ended by a zero byte and one more zero byte.
int writeNameList(char* buffer, size_t size, const std::vector<std::string>& names) {
  TRACE_SCOPE("writeNameList");
  size_t needed = 1;
  for (const std::string& name : names) needed += name.size() + 1;
  if (needed > size) return TRACE_ERROR("size=%d too small", static_cast<int>(size));
  size_t at = 0;
  for (const std::string& name : names) {
    std::memcpy(buffer + at, name.data(), name.size());
    at += name.size();
    buffer[at++] = '\0';
  }
  buffer[at] = '\0';
  return 0;
}

int toInt(size_t n) { return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n); }

}  // namespace

bool iniKeyIsSecret(const char* key) {
  if (key == nullptr) return false;
  std::string lower;
  for (const char* p = key; *p != '\0'; ++p) lower.push_back(lowerAscii(*p));
  // The secret settings the system reads, by name (lower case) ...
  for (const char* name : {"proxypwd", "proxyuser", "passphrase", "proxypassphrase", "pin", "password", "passwort",
                           "kennwort", "geheimzahl"})
    if (lower == name) return true;
  // ... and, for any other, by the fragments such names carry.
  for (const char* word : {"pass", "pwd", "pin", "secret", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// ---- lines -------------------------------------------------------------------

bool read2NewLine(std::string* line, FILE* stream, bool* end) {
  TRACE_SCOPE("read2NewLine");
  line->clear();
  bool readSomething = false;
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) {
      if (std::ferror(stream)) {
        TRACE_ERROR("erranous call to fgets()");
        return false;
      }
      // A last line without line end comes first; the end with the next call.
      *end = !readSomething;
      return true;
    }
    readSomething = true;
    if (c == '\n') return true;
    if (c == '\r') {
      int next = std::getc(stream);
      if (next != '\n' && next != EOF) std::ungetc(next, stream);
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
}

bool getLineWithContinuation(std::string* line, FILE* stream, bool* end) {
  TRACE_SCOPE("getLineWithContinuation");
  line->clear();
  std::string physical;
  for (;;) {
    TRACE_LINE();
    if (!read2NewLine(&physical, stream, end)) return false;
    if (traceScope_.enabled()) {
      std::string joined = *line + physical;
      TRACE("line=%s", traceable(joined) == joined ? physical.c_str() : kHidden);
    }
    bool continued = !physical.empty() && physical.back() == '\\';
    if (continued) physical.pop_back();
    line->append(physical);
    if (!continued || *end) break;
  }
  if (*end && !line->empty()) *end = false;
  TRACE("buffer=%s", traceable(*line).c_str());
  return true;
}

// ---- one file ------------------------------------------------------------------

int GetPrivateProfileString(const char* section, const char* key, const char* dflt, char* buffer, size_t size,
                            const char* path) {
  TRACE_SCOPE("GetPrivateProfileString");
  if (buffer == nullptr || size == 0) return TRACE_ERROR("size=%d too small", 0);
  FILE* stream = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (stream != nullptr && !platform::streamIsRegularFile(stream)) {
    std::fclose(stream);
    stream = nullptr;
  }
  if (stream == nullptr) return TRACE_ERROR("Can't open %s", path != nullptr ? path : "");

  std::vector<std::string> lines;
  bool end = false;
  while (!end) {
    std::string line;
    TRACE_LINE();
    if (!getLineWithContinuation(&line, stream, &end)) {
      std::fclose(stream);
      return -1;
    }
    if (end) break;
    TRACE("s_rec->buffer=%s", traceable(line).c_str());
    lines.push_back(std::move(line));
  }
  std::fclose(stream);

  if (section == nullptr) {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& line : lines)
      if (headerName(line, &name)) names.push_back(name);
    return writeNameList(buffer, size, names);
  }

  // The first section with the name is the only one searched.
  size_t i = 0;
  bool found = false;
  for (std::string name; i < lines.size(); ++i) {
    if (headerName(lines[i], &name) && equalNoCase(name, section)) {
      found = true;
      TRACE("found section %s", section);
      ++i;
      break;
    }
  }
  std::vector<std::string> keys;
  if (found) {
    for (; i < lines.size() && !isSectionHeader(lines[i]); ++i) {
      std::string entryKey, value;
      if (!splitEntry(lines[i], &entryKey, &value)) continue;
      if (key == nullptr) {
        keys.push_back(entryKey);
      } else if (equalNoCase(entryKey, key)) {
        size_t n = copyBounded(buffer, size, value);
        TRACE("buffer=%s", shown(key, buffer));
        return toInt(n);
      }
    }
  }
  if (key == nullptr) {
    if (found) return writeNameList(buffer, size, keys);
    buffer[0] = '\0';
    if (size > 1) buffer[1] = '\0';
    return 0;
  }
  std::string fallback = dflt != nullptr ? dflt : "";
  copyBounded(buffer, size, fallback);
  return toInt(fallback.size());
}

// ---- over the dictionary's files ------------------------------------------------

int getPrivateProfileString(const char* section, const char* key, const char* dflt, char* buffer, size_t size,
                            const IniDictionary& dictionary) {
  TRACE_SCOPE("getPrivateProfileString");
  for (const std::string& file : dictionary.files()) {
    TRACE_LINE();
    int rc = GetPrivateProfileString(section, key, dflt, buffer, size, file.c_str());
    if (rc != 0) return rc;
  }
  return 0;
}

bool getPrivateProfileString(const char* section, const char* key, const char* dflt, std::string* out,
                             const IniDictionary& dictionary) {
  TRACE_SCOPE("getPrivateProfileString(string)");
  std::vector<char> buffer(kFirstBufferSize, '\0');
  for (;;) {
    TRACE_LINE();
    if (getPrivateProfileString(section, key, dflt, buffer.data(), buffer.size(), dictionary) == -1) return false;
    size_t length = std::strlen(buffer.data());
    if (length < buffer.size() - 1) {
      out->assign(buffer.data(), length);
      return true;
    }
    // The value may have been cut: read again with twice the room.
    buffer.assign(buffer.size() * 2, '\0');
  }
}

// ---- values ------------------------------------------------------------------

int fromAscii(IniValue* value, const char* text) {
  TRACE_SCOPE("fromAscii");
  char token[512];
  int kind = 0, eof = 0, error = 0;
  TRACE_LINE();
  if (getToken(text != nullptr ? text : "", token, sizeof token, &kind, &eof, &error) == nullptr) {
    if (error == 0) TRACE_ERROR("hmmm!!??");
    return -1;
  }
  value->text.clear();
  if (kind == kTokenDecimal) {
    value->type = IniValue::kInteger;
    value->intValue = tokenDecimalValue(token);
  } else if (kind == kTokenHex) {
    value->type = IniValue::kInteger;
    value->intValue = tokenHexValue(token);
  } else if (kind == kTokenFloat) {
    value->type = IniValue::kReal;
    value->realValue = tokenFloatValue(token);
  } else if (equalNoCase("true", token) || equalNoCase("false", token)) {
    value->type = IniValue::kTruth;
    value->truth = lowerAscii(token[0]) == 't';
  } else {
    value->type = IniValue::kText;
    value->text = text;
  }
  return 0;
}

// ---- the cache -------------------------------------------------------------------

int IniData::lookupValue(const char* section, const char* key, IniValue** value) {
  TRACE_SCOPE("IniData::lookupValue");
  TRACE("section=%s, key=%s", section, key);
  int rc = 0;
  for (Section& s : sections_) {
    TRACE("sp->name=%s", s.name.c_str());
    if (s.name != section) continue;
    for (Pair& p : s.pairs) {
      TRACE("al->avPair.name=%s", p.key.c_str());
      if (p.key == key) {
        *value = &p.value;
        rc = 1;
        break;
      }
    }
    break;
  }
  TRACE("return rc=%d", rc);
  return rc;
}

int IniData::lookup(const char* section, const char* key, const char** text) {
  TRACE_SCOPE("IniData::lookup");
  IniValue* value = nullptr;
  if (lookupValue(section, key, &value) != 1) return 0;
  *text = value->text.c_str();
  return 1;
}

int IniData::insertValue(const char* section, const char* key, const IniValue& value) {
  TRACE_SCOPE("IniData::insertValue");
  TRACE("section=%s,key=%s", section, key);
  Section* target = nullptr;
  for (Section& s : sections_)
    if (s.name == section) {
      target = &s;
      break;
    }
  if (target == nullptr) {
    TRACE("add new section");
    sections_.push_front(Section{section, {}});
    target = &sections_.front();
  }
  Pair* pair = nullptr;
  for (Pair& p : target->pairs)
    if (p.key == key) {
      pair = &p;
      break;
    }
  if (pair == nullptr) {
    TRACE("add new AVPair");
    target->pairs.push_front(Pair{key, {}});
    pair = &target->pairs.front();
  }
  pair->value = value;
  TRACE("return rc=%d", 0);
  return 0;
}

int IniData::insert(const char* section, const char* key, const char* text) {
  TRACE_SCOPE("IniData::insert");
  IniValue value;
  value.type = IniValue::kText;
  value.text = text != nullptr ? text : "";
  TRACE_LINE();
  return insertValue(section, key, value);
}

// ---- the dictionary ----------------------------------------------------------------

IniDictionary::IniDictionary(const char* fileName) {
  TRACE_SCOPE("IniDictionary::IniDictionary");
  files_.insert(files_.begin(), fileName != nullptr ? fileName : "");
}

const char* IniDictionary::get(const char* section, const char* key, const char* dflt) {
  TRACE_SCOPE("char *IniDictionary::get");
  if (section == nullptr || key == nullptr) {
    TRACE_ERROR("no section or key");
    return dflt != nullptr ? dflt : "";
  }
  TRACE("section=%s, key=%s, dflt=%s", section, key, shown(key, dflt));
  const char* cached = nullptr;
  if (cache_.lookup(section, key, &cached) == 1) {
    TRACE("found cached value:%s", shown(key, cached));
    return cached;
  }
  std::string text;
  TRACE_LINE();
  if (getPrivateProfileString(section, key, dflt, &text, *this)) {
    TRACE("got value from file:%s", shown(key, text.c_str()));
  } else {
    TRACE("set default");
    text = dflt != nullptr ? dflt : "";
  }
  cache_.insert(section, key, text.c_str());
  cache_.lookup(section, key, &cached);
  TRACE("return cached value:%s", shown(key, cached));
  return cached;
}

IniValue* IniDictionary::getv(const char* section, const char* key, int* status) {
  TRACE_SCOPE("IniDictionary::getv");
  if (section == nullptr || key == nullptr) {
    TRACE_ERROR("no section or key");
    return nullptr;
  }
  TRACE("section=%s, key=%s", section, key);
  int ignored = 0;
  if (status == nullptr) status = &ignored;
  *status = -1;
  IniValue* value = nullptr;
  if (cache_.lookupValue(section, key, &value) == 1) {
    TRACE("found cached value");
  } else {
    std::string text;
    IniValue fresh;
    TRACE_LINE();
    if (!getPrivateProfileString(section, key, nullptr, &text, *this)) {
      *status = 1;
      TRACE_ERROR("no key %s in section %s", key, section);
    } else {
      TRACE("got value from file:%s", shown(key, text.c_str()));
      TRACE_LINE();
      // The token reader traces what it reads.
      std::optional<TraceQuietGuard> quiet;
      if (iniKeyIsSecret(key)) quiet.emplace();
      int typed = fromAscii(&fresh, text.c_str());
      quiet.reset();
      if (typed == 0) {
        cache_.insertValue(section, key, fresh);
        cache_.lookupValue(section, key, &value);
        TRACE("cached value");
      }
    }
  }
  TRACE("return rv=%p", static_cast<void*>(value));
  return value;
}
