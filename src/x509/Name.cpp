/*
 * Turns distinguished names into a flat list of attributes and renders them as text. Name::parse
 * walks the RDNs and lets AttributTypeAndValue::parse store each value as a type word, a blank and
 * the value text. The search and output methods later take that text apart again, mostly through
 * splitStringData, whose flag tells UString whether the value is hex text. The stored form is thus
 * a contract between reading and showing.
 */
#include "x509/Name.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/DerAccess.h"

// Only the first blank separates, so later ones belong to the value: "UNICODE_STRING 00 44 00 45 "
// gives the type "UNICODE_STRING" and the value "00 44 00 45 ", final blank included.
void splitStringData(const std::string& text, bool& isHexOfWC, std::string& value, std::string* type) {
  TRACE_SCOPE("splitStringData");
  size_t blank = text.find(' ');
  std::string typeText = blank == std::string::npos ? text : text.substr(0, blank);
  value = blank == std::string::npos ? text : text.substr(blank + 1);
  isHexOfWC = isWideStringType(typeText);
  TRACE("typestr=%s, isHexOfWC=%s, val=%s", typeText.c_str(), isHexOfWC ? "true" : "false", value.c_str());
  if (type != nullptr) *type = typeText;
}

std::u16string displayValue(const std::string& storedText) {
  bool hex = false;
  std::string value;
  splitStringData(storedText, hex, value);
  return UString(value, hex ? 1 : 0);
}

void printObjectIdentifier(std::ostream& out, const ObjectIdentifier& oid) {
  out << "Code: " << oid.oidText << " / Descr:" << wstring2ansi(oid.getName());
}

// ---- AttributTypeAndValue ------------------------------------------------------

namespace {

// A value's stored text. A UTF8String that is not well-formed decodes to
// nothing; it is kept with each malformed sequence as U+FFFD instead, so
// that the name shows what it holds and never an over-long form's character.
std::string storedValueText(const ASN1Object& value) {
  std::string text = value.getValueText(true);
  std::string empty = value.getTypeName() + " ";
  // A text with nothing after the type word means either an empty value or a failed decoding. The
  // content check tells them apart, so only a non-empty UTF8String is decoded again.
  if (hasIdentifier(value, 0x0C) && !value.content.empty() && text == empty) {
    std::string replaced;
    decodeUTF8StringReplacing(value.content.toVector(), replaced);
    text = empty + replaced;
  }
  return text;
}

}  // namespace

void AttributTypeAndValue::parse(const ASN1Object& element) {
  TRACE_SCOPE("AttributTypeAndValue::parse");
  // Checked before clear(), so an element rejected here leaves the old content in place.
  if (!element.isSequence() || childCount(element) < 1) throw BaseException("AttributTypeAndValue::parse");
  clear();
  type.parse(childOf(element, 0));
  int n = childCount(element);
  for (int i = 1; i < n; ++i) {
    const ASN1Object& child = childOf(element, i);
    // A constructed child, such as a SET of values, is flattened by one level: each of its
    // children becomes an entry of its own in values.
    if (child.isConstructed()) {
      int m = childCount(child);
      for (int j = 0; j < m; ++j) {
        values.push_back(storedValueText(childOf(child, j)));
        TRACE("constructed value[%d/%d]=%s", j, m - 1, values.back().c_str());
      }
    } else {
      values.push_back(storedValueText(child));
      TRACE("value[%d/%d]=%s", i, n - 1, values.back().c_str());
    }
  }
}

void AttributTypeAndValue::clear() {
  type.clear();
  values.clear();
}

void AttributTypeAndValue::toText(std::vector<std::u16string>& lines, int width, bool aligned) const {
  // A type without a known name is shown by its OID.
  std::u16string line = type.getName().empty() ? UniString::widen(type.oidText) : type.getName();
  if (aligned) {
    // Computed as int so that a label longer than width gives a negative pad and no padding, not a
    // huge unsigned count. With width 13 and a label of 2 characters, 11 blanks are added.
    int pad = width - static_cast<int>(line.size());
    if (pad > 0) line.append(static_cast<size_t>(pad), u' ');
  }
  line += u": ";
  for (const std::string& value : values) {
    // A value never breaks the line it stands on.
    line += escapeControls(displayValue(value));
    // Separates the values and also leaves one blank at the end of the line.
    line += u' ';
  }
  lines.push_back(line);
}

void AttributTypeAndValue::print(std::ostream& out) const {
  out << "\r\n" << wstring2ansi(type.getName()) << ": ";
  for (size_t i = 0; i < values.size(); ++i) {
    bool hex = false;
    std::string value;
    splitStringData(values[i], hex, value);
    // The blank is added before the conversion, so it passes through UString with the value;
    // displayValue adds none.
    value += ' ';
    out << wstring2ansi(UString(value, hex ? 1 : 0)) << "\r\n";
    if (i + 1 < values.size()) out << ", ";
  }
}

// ---- Name ------------------------------------------------------------------------

int Name::parse(const ASN1Object& element) {
  TRACE_SCOPE("Name::parse");
  attributes.clear();
  // Keeps the original structure, because the flat list no longer shows which attributes shared an
  // RDN.
  der = element;
  int rdns = childCount(element);
  for (int i = 0; i < rdns; ++i) {
    const ASN1Object& rdn = childOf(element, i);
    int n = childCount(rdn);
    for (int j = 0; j < n; ++j) {
      AttributTypeAndValue attribute;
      attribute.parse(childOf(rdn, j));
      attributes.push_back(std::move(attribute));
    }
  }
  // Counts RDNs, not attributes: two RDNs, one of them with two attributes, give 2 while
  // attributes holds three entries.
  return rdns;
}

// Returns the index of the first match in attributes, or -1. An empty value accepts the first
// attribute of that type, even one without values.
int Name::findType(const std::string& oid, const std::string& value) const {
  TRACE_SCOPE("Name::findType");
  for (size_t i = 0; i < attributes.size(); ++i) {
    const AttributTypeAndValue& attribute = attributes[i];
    TRACE("%s", attribute.type.oidText.c_str());
    if (attribute.type.oidText != oid) continue;
    if (value.empty()) return static_cast<int>(i);
    for (const std::string& stored : attribute.values) {
      size_t blank = stored.find(' ');
      // Compares only what follows the type word, exactly and with regard to case. "DE" finds
      // "PRINTABLE_STRING DE"; a value stored as hex must be given in the same hex spelling.
      std::string part = blank == std::string::npos ? stored : stored.substr(blank + 1);
      TRACE("value %s", part.c_str());
      if (part == value) return static_cast<int>(i);
    }
  }
  return -1;
}

const AttributTypeAndValue* Name::commonNameOrOrganisation() const {
  // Two passes, so a common name wins even when an organisation stands before it. The pointer
  // leads into attributes and is valid only until that list changes.
  for (const AttributTypeAndValue& attribute : attributes)
    if (attribute.type.oidText == "2 5 4 3") return &attribute;
  for (const AttributTypeAndValue& attribute : attributes)
    if (attribute.type.oidText == "2 5 4 10") return &attribute;
  return nullptr;
}

void Name::findOrganisationOrCommonName(std::string& value, bool& isHexOfWC) const {
  // Reset even when nothing is found, unlike value.
  isHexOfWC = false;
  const AttributTypeAndValue* found = commonNameOrOrganisation();
  // An attribute without value leaves the output as it was.
  if (found == nullptr || found->values.empty()) return;
  splitStringData(found->values.front(), isHexOfWC, value);
}

void Name::getCommonNameOrOrganisation(std::u16string& text) const {
  const AttributTypeAndValue* found = commonNameOrOrganisation();
  // With nothing to show, text keeps what the caller put there.
  if (found == nullptr || found->values.empty()) return;
  bool hex = false;
  std::string value;
  splitStringData(found->values.front(), hex, value);
  value += ' ';
  text = UString(value, hex ? 1 : 0);
}

// Measures the names only. A type shown by its OID counts as 0 and may therefore be wider than the
// column.
int Name::getMaxDescriptionLength() const {
  int longest = 0;
  for (const AttributTypeAndValue& attribute : attributes)
    longest = std::max(longest, static_cast<int>(attribute.type.getName().size()));
  return longest;
}

void Name::toText(std::vector<std::u16string>& lines, bool aligned) const {
  if (attributes.empty()) {
    lines.push_back(getCertMsgText(CE_IFC_NOVALUES));
    return;
  }
  // One more than the longest name, so at least one blank precedes the colon in aligned output.
  int width = getMaxDescriptionLength() + 1;
  // Collected apart and appended at the end, so an exception while a line is built leaves lines
  // unchanged.
  std::vector<std::u16string> own;
  for (const AttributTypeAndValue& attribute : attributes) attribute.toText(own, width, aligned);
  lines.insert(lines.end(), own.begin(), own.end());
}

void Name::print(std::ostream& out) const {
  for (const AttributTypeAndValue& attribute : attributes) {
    attribute.print(out);
    out << "\r\n";
  }
}
