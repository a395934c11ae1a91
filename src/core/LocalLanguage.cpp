#include "core/LocalLanguage.h"

#include "core/Trace.h"

bool LocalLanguage::set2LetterIso639ID(const std::string& code) {
  TRACE_SCOPE("LocalLanguage::set2LetterIso639ID");
  if (code != "DE" && code != "EN" && code != "HU") {
    TRACE_ERROR("Bad Language-Code:%s", code.c_str());
    return false;
  }
  code_ = code;
  TRACE_LINE();
  return TwoLetterIso639ToLangID();
}

bool LocalLanguage::TwoLetterIso639ToLangID() {
  TRACE_SCOPE("TwoLetterIso639ToLangID");
  if (code_ == "DE") {
    langId_ = 1031;  // German, Germany
  } else if (code_ == "EN") {
    langId_ = 1033;  // English, United States
  } else if (code_ == "HU") {
    langId_ = 14;  // Hungarian, sublanguage neutral
  } else {
    TRACE_ERROR("bad langID=%s", code_.c_str());
    return false;
  }
  return true;
}
