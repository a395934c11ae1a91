#pragma once
// The accumulating message text of a context, a call object or a reader:
// messages joined by one blank.
#include <string>

#include "core/UniString.h"

class StatusMessage {
 public:
  // An empty text adds nothing and answers false.
  bool add(const UniString& text);
  bool add(const std::string& text);
  bool add(const char* text) { return add(std::string(text != nullptr ? text : "")); }
  // True when there was something to empty.
  bool clear();
  std::string text() const { return text_; }

 private:
  std::string text_;
};
