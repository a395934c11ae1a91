#include "api/ApiTexts.h"

#include "core/ShownText.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"

std::string apiText(int32_t key, const char* english, std::initializer_list<std::string> values) {
  return catalogTextFilled(getVxbMsgText(key), english, values);
}

// A name from outside (a path, a file's name) in quotes, its control
// characters escaped.
std::string quotedText(const std::string& text) { return "\"" + escapeControls(text) + "\""; }
