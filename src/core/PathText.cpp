#include "core/PathText.h"

#include <cstring>

#include "core/ByteBuffer.h"

namespace {

bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// Writes into a bounded buffer; what does not fit is dropped.
struct Writer {
  char* out;
  size_t size;
  size_t used = 0;
  void put(char c) {
    if (used + 1 < size) out[used++] = c;
  }
  char last() const { return used > 0 ? out[used - 1] : '\0'; }
};

// Copies first; answers whether its output ends in a separator that counts.
bool copyFirst(Writer& w, const char* first) {
  bool afterSeparator = false;  // the last character written was a counting separator
  for (size_t i = 0; first[i] != '\0'; ++i) {
    if (isSeparator(first[i])) {
      if (!afterSeparator) w.put(kPathSeparator);
      // A leading separator does not count for the one after it.
      afterSeparator = i != 0;
    } else {
      w.put(first[i]);
      afterSeparator = false;
    }
  }
  return afterSeparator;
}

}  // namespace

char* normalizeSeparators(char* out, size_t size, const char* first, const char* second) {
  if (out == nullptr || size == 0) return out;
  Writer w{out, size};
  if (first == nullptr) first = "";
  if (second == nullptr) second = "";
  bool endsInSeparator = copyFirst(w, first);
  if (first[0] == '\0' || !endsInSeparator) w.put(kPathSeparator);
  bool afterSeparator = true;  // the separator after first counts
  for (size_t i = 0; second[i] != '\0'; ++i) {
    if (isSeparator(second[i])) {
      if (!afterSeparator) w.put(kPathSeparator);
      afterSeparator = true;
    } else {
      w.put(second[i]);
      afterSeparator = false;
    }
  }
  out[w.used] = '\0';
  return out;
}

std::string joinPath(const std::string& first, const std::string& second) {
  ByteBuffer buffer;
  auto size = static_cast<int32_t>(first.size() + second.size() + 2);
  buffer.setSize(size);
  if (buffer.size() != size) return std::string();
  normalizeSeparators(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(size), first.c_str(), second.c_str());
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

void normalizePath(std::string& result, const std::string& first, const std::string& second) {
  std::string out;
  bool afterSeparator = false;
  for (size_t i = 0; i < first.size(); ++i) {
    if (isSeparator(first[i])) {
      if (!afterSeparator) out += kPathSeparator;
      afterSeparator = i != 0;
    } else {
      out += first[i];
      afterSeparator = false;
    }
  }
  if (out.empty() || !isSeparator(out.back())) out += kPathSeparator;
  out += second;
  result = out;
}

const char* nodePathText(const std::vector<int32_t>& node) {
  thread_local std::string text;
  text.clear();
  for (size_t i = 0; i < node.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(node[i]);
  }
  return text.c_str();
}
