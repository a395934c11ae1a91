#pragma once
// Single values of the product's settings object: the default signature
// format, the language and the pages without a code after which a page
// image is searched no further. The file is read anew on every call.
#include <cstdint>
#include <string>

class QvtPob {
 public:
  // The file is folder + product + ".pob" (the folder ends with a separator).
  static bool getSignFormat(const std::string& folder, const std::string& product, int32_t& format);
  static bool getLanguage(const std::string& folder, const std::string& product, std::string& language);
  // The integer MaxPagesWithoutCode; false when it is absent or not above 0.
  static bool getMaxPagesWithoutCode(const std::string& folder, const std::string& product, int32_t& pages);
};
