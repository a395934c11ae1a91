/*
 * Joins non-empty texts with one blank: "a", "" and "b" give "a b"; clear() tells whether text was
 * held.
 */
#include "api/StatusMessage.h"

bool StatusMessage::add(const UniString& text) { return add(text.toString()); }

bool StatusMessage::add(const std::string& text) {
  if (text.empty()) return false;
  if (!text_.empty()) text_ += ' ';
  text_ += text;
  return true;
}

bool StatusMessage::clear() {
  bool had = !text_.empty();
  text_.clear();
  return had;
}
