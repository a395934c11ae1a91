#include "core/DiagnosticText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Built at load, empty for the life of the process.
const std::map<int32_t, std::u16string> globalStringTable;

// Appends text when it fits before the terminator; false when it does not.
bool appendWhole(char* buffer, size_t size, size_t& used, const char* text) {
  size_t n = std::strlen(text);
  if (used + n >= size) return false;
  std::memcpy(buffer + used, text, n + 1);
  used += n;
  return true;
}

}  // namespace

char* bitsToText(const unsigned char* bytes, int first, int count, char* buffer, size_t size, int lineLength) {
  if (buffer == nullptr || size == 0) return buffer;
  size_t used = 0;
  int column = 0;
  if (bytes != nullptr && first >= 0 && count > 0) {
    int64_t end = static_cast<int64_t>(first) + count;
    for (int64_t bit = first; bit < end; ++bit) {
      if (used + 1 >= size) break;
      bool set = (bytes[bit / 8] & (0x80 >> (bit % 8))) != 0;
      buffer[used++] = set ? '1' : '0';
      if (lineLength > 0 && ++column == lineLength) {
        column = 0;
        if (used + 1 < size) buffer[used++] = '\n';
      }
    }
  }
  buffer[used] = '\0';
  return buffer;
}

char* bytesToBitText(const unsigned char* bytes, int count, char* buffer, size_t size) {
  return bitsToText(bytes, 0, count, buffer, size, 0);
}

char* intBitsToText(uint32_t value, int first, int count, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  size_t used = 0;
  for (int i = 0; i < count && used + 1 < size; ++i) {
    int64_t bit = 31 - static_cast<int64_t>(first) - i;
    bool set = bit >= 0 && bit <= 31 && ((value >> bit) & 1u) != 0;
    buffer[used++] = set ? '1' : '0';
  }
  buffer[used] = '\0';
  return buffer;
}

char* ushortListToText(const uint16_t* values, int count, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  size_t used = 0;
  if (values == nullptr) return buffer;
  for (int i = 0; count == -1 || i < count; ++i) {
    if (count == -1 && values[i] == 0) break;
    char text[16];
    std::snprintf(text, sizeof text, "%d ", static_cast<int>(values[i]));
    if (!appendWhole(buffer, size, used, text)) break;
  }
  return buffer;
}

char* intToBinaryText(char* buffer, size_t size, const char* format, int32_t value) {
  if (buffer == nullptr || size == 0) return buffer;
  int width = 0;
  if (format != nullptr && format[0] != '\0') width = std::atoi(format + 1);
  auto bits = static_cast<uint32_t>(value);
  size_t used = 0;
  bool started = false;
  for (int position = 32; position >= 1; --position) {
    if (width > 0 && position <= width) started = true;
    bool set = ((bits >> (position - 1)) & 1u) != 0;
    if (set) started = true;
    if (started && used + 1 < size) buffer[used++] = set ? '1' : '0';
  }
  if (used == 0 && size > 1) buffer[used++] = '0';
  buffer[used] = '\0';
  return buffer;
}

char* intListToText(const int32_t* values, int count, char* buffer, size_t size, const char* format) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  size_t used = 0;
  if (values == nullptr) return buffer;
  if (format == nullptr) format = "%d";
  size_t formatLength = std::strlen(format);
  bool binary = formatLength > 0 && format[formatLength - 1] == 'b';
  for (int i = 0; count == -1 || i < count; ++i) {
    if (count == -1 && values[i] == 0) break;
    char text[128];
    if (binary) {
      intToBinaryText(text, sizeof text - 1, format, values[i]);
    } else {
      std::snprintf(text, sizeof text - 1, format, values[i]);
    }
    std::strcat(text, " ");
    if (!appendWhole(buffer, size, used, text)) break;
  }
  return buffer;
}

UniString lookupGlobalString(int32_t id) {
  auto it = globalStringTable.find(id);
  return it != globalStringTable.end() ? UniString(it->second) : UniString();
}
