/*
 * Each getter names a path in the settings object, lets readValue() load the list and fetch the
 * node there, and decodes that node to the type it needs. The caller's output is written only
 * after every check has passed, so a default set before the call survives a false result.
 */
#include "api/QvtPob.h"

#include <sstream>

#include "asn1/ASN1AVList.h"
#include "core/Trace.h"

namespace {

bool readValue(const std::string& folder, const std::string& product, const std::vector<std::string>& path,
               ASN1Object& value) {
  TRACE_SCOPE("QvtPob::readValue");
  std::string file = folder + product + ".pob";
  TRACE("loading (%s)", file.c_str());
  ASN1AVList list;
  if (!list.load(file)) return false;
  if (!list.getValueAtPath(path, &value)) return false;
  TRACE("parse value");
  // The listing walks the whole value, so it is built only when this scope is traced.
  if (traceScope_.enabled()) {
    std::ostringstream listing;
    value.printStructure(listing, std::vector<int>());
    TRACE("%s", listing.str().c_str());
  }
  return true;
}

}  // namespace

bool QvtPob::getSignFormat(const std::string& folder, const std::string& product, int32_t& format) {
  TRACE_SCOPE("QvtPob::getSignFormat");
  TRACE("get signFormat value");
  ASN1Object value;
  // SignFormat is looked up in the list stored under Signing; a missing section and a missing
  // entry both end in false.
  if (!readValue(folder, product, {"Signing", "SignFormat"}, value)) return false;
  int parsed = 0;
  if (ASN1AVList::parseInt(value, &parsed) != 0) return false;
  format = parsed;
  TRACE("return %s", std::to_string(parsed).c_str());
  return true;
}

bool QvtPob::getLanguage(const std::string& folder, const std::string& product, std::string& language) {
  TRACE_SCOPE("QvtPob::getLanguage");
  TRACE("get language value");
  ASN1Object value;
  if (!readValue(folder, product, {"Language"}, value)) return false;
  std::string text;
  if (!ASN1AVList::parsePrintableString(value, &text)) return false;
  TRACE("language=%s", text.c_str());
  language = text;
  return true;
}

bool QvtPob::getMaxPagesWithoutCode(const std::string& folder, const std::string& product, int32_t& pages) {
  TRACE_SCOPE("QvtPob::getMaxPagesWithoutCode");
  ASN1Object value;
  if (!readValue(folder, product, {"MaxPagesWithoutCode"}, value)) return false;
  int parsed = 0;
  // parseInt() answers 0 for success, unlike the bool of parsePrintableString(). A stored 0 is
  // refused here and pages stays untouched.
  if (ASN1AVList::parseInt(value, &parsed) != 0 || parsed < 1) return false;
  pages = parsed;
  TRACE("return %d", parsed);
  return true;
}
