/*
 * Reduces a distinguished name to a byte string so that comparing two names becomes comparing two
 * strings. Attributes are turned into tagged, length-prefixed parts, sorted within their RDN, and
 * the RDN parts are joined in the order of the name. String values are first decoded to code
 * points and normalized, which makes the string type irrelevant. A name that does not have the
 * expected structure falls back to a key made from its DER.
 */
#include "x509/NameMatch.h"

#include <algorithm>
#include <vector>

#include "x509/DerAccess.h"

namespace {

// Writes a kind letter, a four-octet big-endian length and the part; "abc" of kind S becomes S 00
// 00 00 03 a b c. The length keeps neighbouring parts apart whatever bytes they hold, so different
// lists of parts cannot run together into one key.
void appendPart(std::string& key, char kind, const std::string& part) {
  key += kind;
  size_t n = part.size();
  for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((n >> shift) & 0xFF);
  key += part;
}

std::string derText(const ASN1Object& node) {
  ByteVec der;
  node.getData(der);
  return std::string(der.begin(), der.end());
}

// The code points of a string value; false for a type that holds no
// characters or bytes that are not of its type.
bool codePoints(unsigned tag, const ContentOctets& bytes, std::u32string& out) {
  out.clear();
  const uchar* p = bytes.begin();
  size_t n = bytes.size();
  switch (tag) {
    case 0x13:  // PrintableString
    case 0x14:  // TeletexString
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
      // Each octet is taken as the code point of the same number, so a TeletexString octet 0xE4
      // equals U+00E4 in a UTF8String.
      for (size_t i = 0; i < n; ++i) out += static_cast<char32_t>(p[i]);
      return true;
    case 0x1E:  // BMPString
      if (n % 2 != 0) return false;
      for (size_t i = 0; i < n; i += 2) out += static_cast<char32_t>(p[i] << 8 | p[i + 1]);
      return true;
    case 0x1C:  // UniversalString
      if (n % 4 != 0) return false;
      for (size_t i = 0; i < n; i += 4)
        out += static_cast<char32_t>(static_cast<uint32_t>(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]);
      return true;
    case 0x0C:  // UTF8String
      for (size_t i = 0; i < n;) {
        uchar c = p[i];
        // The lead octet gives the number of continuation octets, or -1 if it cannot start a
        // character.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0 || (more > 0 && i + static_cast<size_t>(more) >= n)) return false;
        // The mask keeps the payload bits of the lead octet: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation octets. C3 A4 gives 3, then 3 << 6 | 0x24 = 0xE4.
        char32_t v = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
          if ((p[i + k] & 0xC0) != 0x80) return false;
          v = v << 6 | (p[i + k] & 0x3F);
        }
        out += v;
        i += static_cast<size_t>(more) + 1;
      }
      return true;
    default:
      return false;
  }
}

bool isSpace(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0; }

char32_t folded(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // Latin-1 capitals sit 0x20 below their small letters, so 0xC4 becomes 0xE4. 0xD7 is the
  // multiplication sign and has no case. Letters beyond Latin-1 stay as they are.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

// Case folded, leading and trailing spaces gone, inner runs one space; as UTF-8.
std::string preparedText(const std::u32string& text) {
  std::string out;
  bool pendingSpace = false;
  for (char32_t c : text) {
    if (isSpace(c)) {
      // A space is only noted here and written when another character follows. Leading spaces find
      // out empty and trailing ones are never followed, so "  Foo   Bar " becomes "foo bar".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    char32_t v = folded(c);
    if (v < 0x80) {
      out += static_cast<char>(v);
    } else if (v < 0x800) {
      out += static_cast<char>(0xC0 | v >> 6);
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      out += static_cast<char>(0xE0 | v >> 12);
      out += static_cast<char>(0x80 | (v >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | v >> 18);
      out += static_cast<char>(0x80 | (v >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (v >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  return out;
}

bool attributeKey(const ASN1Object& ava, std::string& key) {
  if (firstOctet(ava) != 0x30 || childCount(ava) != 2) return false;
  const ASN1Object& type = childOf(ava, 0);
  const ASN1Object& value = childOf(ava, 1);
  if (firstOctet(type) != 0x06) return false;
  key.clear();
  appendPart(key, 'O', std::string(type.content.begin(), type.content.end()));
  std::u32string text;
  // Normalized text is kind S and everything else kind D, so text never equals a DER value by
  // chance. Constructed strings and strings with malformed octets also take the D branch and then
  // match only by identical encoding.
  if (!value.isConstructed() && codePoints(firstOctet(value), value.content, text))
    appendPart(key, 'S', preparedText(text));
  else
    appendPart(key, 'D', derText(value));
  return true;
}

// The key of one RDN, whatever tag its attribute set carries.
bool rdnKey(const ASN1Object& rdn, std::string& key) {
  if (childCount(rdn) == 0) return false;
  std::vector<std::string> attributes(static_cast<size_t>(childCount(rdn)));
  for (int a = 0; a < childCount(rdn); ++a)
    if (!attributeKey(childOf(rdn, a), attributes[static_cast<size_t>(a)])) return false;
  // The attributes of an RDN are a set, so sorting their keys makes CN+OU and OU+CN produce the
  // same RDN key.
  std::sort(attributes.begin(), attributes.end());
  key.clear();
  for (const std::string& attribute : attributes) appendPart(key, 'A', attribute);
  return true;
}

bool sequenceKey(const ASN1Object& name, std::string& key) {
  key.clear();
  if (firstOctet(name) != 0x30) return false;
  std::string rdn;
  for (int r = 0; r < childCount(name); ++r) {
    // The order of RDNs is significant and stays. A malformed RDN leaves a partial key behind, so
    // callers use key only when the result is true.
    if (firstOctet(childOf(name, r)) != 0x31 || !rdnKey(childOf(name, r), rdn)) return false;
    appendPart(key, 'R', rdn);
  }
  return true;
}

}  // namespace

std::string nameMatchKey(const ASN1Object& name) {
  std::string key;
  if (sequenceKey(name, key)) return key;
  // Removes what sequenceKey wrote before it failed. The X prefix keeps this fallback apart from
  // well-formed names, whose keys start with R or, for an empty name, are empty.
  key.clear();
  appendPart(key, 'X', derText(name));
  return key;
}

bool relativeNameMatchKey(const ASN1Object& base, const ASN1Object& relative, std::string& key) {
  std::string rdn;
  // rdnKey does not look at the tag of the set, which lets an implicitly tagged relative name
  // pass. The result equals the nameMatchKey of the full name, because the RDN is appended as
  // sequenceKey would do it.
  if (!sequenceKey(base, key) || !rdnKey(relative, rdn)) return false;
  appendPart(key, 'R', rdn);
  return true;
}

bool namesMatch(const ASN1Object& first, const ASN1Object& second) {
  return nameMatchKey(first) == nameMatchKey(second);
}
