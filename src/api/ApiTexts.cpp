#include "api/ApiTexts.h"

#include "core/UniString.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"

std::string apiText(int32_t key, const char* english, std::initializer_list<std::string> values) {
  std::string text = catalogTextOr(getVxbMsgText(key), english);
  // Filled left to right: a value that holds "%ls" itself stays as it is.
  size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%ls", at);
    if (at == std::string::npos) break;
    text.replace(at, 3, value);
    at += value.size();
  }
  return text;
}

std::string quotedText(const std::string& text) { return "\"" + text + "\""; }
