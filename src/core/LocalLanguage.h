#pragma once
// The user-interface language: a two-letter code and its Windows language id.
#include <cstdint>
#include <string>

#include "core/RefCounted.h"

class LocalLanguage : public RefCounted {
 public:
  // Accepts exactly "DE", "EN" or "HU" and sets the id from it.
  bool set2LetterIso639ID(const std::string& code);
  // Sets the id from the stored code: 1031, 1033 or 14.
  bool TwoLetterIso639ToLangID();

  const std::string& get2LetterIso639ID() const { return code_; }
  int32_t getLangID() const { return langId_; }

 private:
  int32_t langId_ = 0;
  std::string code_;
};
