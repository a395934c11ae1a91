#include "asn1/ASN1Decoder.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "asn1/FormatBytesAsText.h"
#include "asn1/OidArcs.h"
#include "core/Trace.h"
#include "core/UniString.h"

namespace {

bool isZoneMark(char c) { return c == 'Z' || c == '+' || c == '-'; }

// Hex text of UTF-16 units, high octet first, three characters per octet.
void unitsToHex(const std::u16string& units, std::string& text) {
  TRACE_SCOPE("decodeUnicodeString");
  ByteVec bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uchar>(unit >> 8));
    bytes.push_back(static_cast<uchar>(unit & 0xFF));
  }
  bytesToHexString(bytes, text);
}

// UTF-8 bytes up to the first zero byte into the hex text of their UTF-16
// units, a zero unit included; false (text unchanged) for malformed input.
bool utf8BytesToUnitHex(const std::string& utf8, std::string& text) {
  TRACE_SCOPE("utf8BytesToUnitHex");
  int count = utf8String2wideCharString(nullptr, utf8.c_str(), 0);
  TRACE("wclen=%d", count);
  if (count < 0) return false;
  std::u16string units(static_cast<size_t>(count) + 1, u'\0');
  if (utf8String2wideCharString(units.data(), utf8.c_str(), count + 1) < 0) return false;
  units[static_cast<size_t>(count)] = u'\0';
  unitsToHex(units, text);
  TRACE("result=%s", text.c_str());
  return true;
}

}  // namespace

void decodeBoolean(const ByteVec& content, std::string& text) {
  text = !content.empty() && content[0] == 0xFF ? ASN1_TRUE : ASN1_FALSE;
}

void decodeInteger(const ByteVec& content, std::string& text) { formatBytesAsText(content, text); }

void decodeBitString(const ByteVec& content, std::string& text) {
  text.clear();
  if (content.empty()) return;
  text.resize((content.size() - 1) * 8);
  char* out = text.data();
  for (size_t i = 1; i < content.size(); ++i, out += 8)
    for (int bit = 0; bit < 8; ++bit) out[bit] = (content[i] >> (7 - bit)) & 1 ? '1' : '0';
  size_t unused = content[0];
  text.resize(unused >= text.size() ? 0 : text.size() - unused);
}

void decodeHex(const ByteVec& content, std::string& text) { bytesToHexString(content, text); }

void decodeNull(const ByteVec& content, std::string& text) {
  if (content.empty())
    text.clear();
  else
    text = "*NULL hat ContentBytes*";
}

void decodeObjectIdentifier(const ByteVec& content, std::string& text) {
  text.clear();
  // DER allows one encoding per OID: no empty contents, no unfinished last
  // subidentifier, no subidentifier padded with leading 80 octets.
  if (content.empty() || (content.back() & 0x80) != 0) throw std::invalid_argument("bad object identifier");
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < content.size(); ++i) {
    if (i == start && content[i] == 0x80) {
      text.clear();
      throw std::invalid_argument("bad object identifier");
    }
    if (content[i] & 0x80) continue;  // the group goes on
    const uchar* group = content.data() + start;
    size_t n = i + 1 - start;
    if (first) {
      // 40 X + Y, with X of 2 taking every value from 80 up.
      uint64_t v = 0;
      bool small = n <= 2;
      if (small) {
        for (size_t j = 0; j < n; ++j) v = (v << 7) | (group[j] & 0x7F);
      }
      if (small && v < 80) {
        text = std::to_string(v / 40) + " " + std::to_string(v % 40);
      } else {
        text = "2 " + oidArcMinusToDecimal(group, n, 80);
      }
      first = false;
    } else {
      text += ' ';
      text += oidArcToDecimal(group, n);
    }
    start = i + 1;
  }
}

void decodeText(const ByteVec& content, std::string& text) { text.assign(content.begin(), content.end()); }

void decodeUTF8String(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeUTF8String");
  std::string utf8(content.begin(), content.end());
  if (!utf8BytesToUnitHex(utf8, text)) {
    TRACE_HEX(content.data(), static_cast<int32_t>(content.size()));
    TRACE("%s", traceGetError());
  }
}

void decodeUTF8StringReplacing(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeUTF8StringReplacing");
  // Up to the first zero byte, as decodeUTF8String reads them.
  auto end = std::find(content.begin(), content.end(), 0);
  std::u16string units = utf8ToUtf16(reinterpret_cast<const char*>(content.data()),
                                     static_cast<size_t>(end - content.begin()));
  units.push_back(u'\0');
  unitsToHex(units, text);
}

void decodeT61String(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeT61String");
  if (traceScope_.enabled()) {
    TRACE("T61=");
    TRACE_HEX(content.data(), static_cast<int32_t>(content.size()));
  }
  ByteVec utf8;
  t61toUtf8(content, utf8);
  if (traceScope_.enabled()) {
    TRACE("UTF8=");
    TRACE_HEX(utf8.data(), static_cast<int32_t>(utf8.size()));
  }
  std::string bytes(utf8.begin(), utf8.end());
  if (!utf8BytesToUnitHex(bytes, text)) {
    TRACE("conversion failed");
    text.clear();
  }
}

void decodeUnicodeString(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeUnicodeString");
  bytesToHexString(content, text);
}

void decodeUTCTime0(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeUTCTime0");
  TRACE_HEX(content.data(), static_cast<int32_t>(content.size()));
  std::string in(content.begin(), content.end());
  // Two-digit years 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049.
  std::string century = "20";
  if (in.size() >= 2 && in[0] >= '5' && in[0] <= '9' && in[1] >= '0' && in[1] <= '9') century = "19";
  if (in.size() > 10 && isZoneMark(in[10])) in.insert(10, "00");
  text = century + in;
  TRACE("time=%s", text.c_str());
}

void decodeUTCTime1(const ByteVec& content, std::string& text) {
  TRACE_SCOPE("decodeUTCTime1");
  TRACE_HEX(content.data(), static_cast<int32_t>(content.size()));
  std::string in(content.begin(), content.end());
  text.clear();
  if (in.size() < 8) {
    text = in;
    TRACE("time=%s", text.c_str());
    return;
  }
  size_t i = 8;
  while (i < in.size() && !isZoneMark(in[i])) ++i;
  text = in.substr(0, i);
  if (i == 10)
    text += "0000";
  else if (i == 12)
    text += "00";
  else if (i >= 14)
    text.resize(14);
  if (i < in.size()) {
    text += in[i];
    if (in[i] != 'Z') {
      std::string offset = in.substr(i + 1);
      text += offset;
      if (offset.size() == 2) text += "00";  // hours only
    }
  }
  TRACE("time=%s", text.c_str());
}

ASN1ValueDecoder selectDecoderByTypeName(const std::string& t) {
  if (t == ASN1_BOOLEAN) return decodeBoolean;
  if (t == ASN1_BIT_STRING) return decodeBitString;
  if (t == ASN1_IA5STRING || t == ASN1_PRINTABLE_STRING) return decodeText;
  if (t == ASN1_T61STRING) return decodeT61String;
  if (t == ASN1_OCTET_STRING) return decodeHex;
  if (t == ASN1_INTEGER || t == ASN1_ENUMERATED) return decodeInteger;
  if (t == ASN1_NULL) return decodeNull;
  if (t == ASN1_OBJECT_IDENTIFIER) return decodeObjectIdentifier;
  if (t == ASN1_UTCTIME) return decodeUTCTime1;
  if (t == ASN1_UTCTIME_SHORT) return decodeUTCTime0;
  if (t == ASN1_UNICODE_STRING) return decodeUnicodeString;
  if (t == ASN1_UTF8STRING) return decodeUTF8String;
  return decodeHex;
}

bool isWideStringType(const std::string& t) { return t == ASN1_UNICODE_STRING || t == ASN1_UTF8STRING || t == ASN1_T61STRING; }

namespace {

ASN1ValueDecoder selectDecoder(const IdentifierOctets& identifier) {
  ASN1ValueDecoder fallback = identifier.size() == 1 ? decodeHex : selectDecoderByTypeName(identifier.getTypeName());
  if (identifier.empty()) return fallback;
  switch (identifier.front()) {
    case 0x01: return decodeBoolean;
    case 0x02: return decodeInteger;
    case 0x03: return decodeBitString;
    case 0x04: return decodeHex;
    case 0x05: return decodeNull;
    case 0x06: return decodeObjectIdentifier;
    case 0x0C: return decodeUTF8String;
    case 0x13:
    case 0x16: return decodeText;
    case 0x14: return decodeT61String;
    case 0x17: return decodeUTCTime0;
    case 0x18: return decodeUTCTime1;
    case 0x1E: return decodeUnicodeString;
    case 0xA0: return decodeInteger;
    default: return fallback;
  }
}

bool runDecoder(ASN1ValueDecoder decoder, const ByteVec& content, std::string& text) {
  try {
    decoder(content, text);
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (...) {
    TRACE_SCOPE("ASN1DecoderInterface::derDecode");
    TRACE("caught unknown exception");
    return true;
  }
}

}  // namespace

bool ASN1DecoderInterface::derDecode(const ASN1Object& node, std::string& text) {
  return runDecoder(selectDecoder(node.identifier), node.content, text);
}

bool ASN1DecoderInterface::derDecode(const IdentifierOctets& identifier, const ByteVec& content, std::string& text) {
  return runDecoder(selectDecoder(identifier), content, text);
}

bool ASN1DecoderInterface::derDecode(const std::string& typeName, const ByteVec& content, std::string& text) {
  return runDecoder(selectDecoderByTypeName(typeName), content, text);
}

bool ASN1DecoderInterface::derDecode(const ByteVec& content, std::string& text) {
  return runDecoder(decodeHex, content, text);
}
