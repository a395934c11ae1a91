#include "asn1/ASN1DEREncoder.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "asn1/ASN1Object.h"
#include "asn1/OidArcs.h"
#include "core/Trace.h"

std::atomic<ASN1DEREncoder*> ASN1DEREncoder::instance_{nullptr};

namespace {

// The octets of an unsigned value without leading zero octets, at least one,
// least significant first; gives their number.
int littleEndianOctets(uint64_t value, uchar (&octets)[9]) {
  int n = 0;
  do {
    octets[n++] = static_cast<uchar>(value & 0xFF);
    value >>= 8;
  } while (value != 0);
  return n;
}

// A 00 goes first where the high bit is set, so the value stays positive.
void appendUnsignedIntegerContent(uint64_t value, ByteVec& out) {
  uchar octets[9];
  int n = littleEndianOctets(value, octets);
  if (octets[n - 1] & 0x80) octets[n++] = 0x00;
  while (n > 0) out.push_back(octets[--n]);
}

// Minimal two's complement.
void appendSignedIntegerContent(int64_t value, ByteVec& out) {
  if (value >= 0) {
    appendUnsignedIntegerContent(static_cast<uint64_t>(value), out);
    return;
  }
  uchar octets[8];
  int n = 0;
  uint64_t bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) octets[i] = static_cast<uchar>((bits >> (8 * i)) & 0xFF);
  n = 8;
  // Drop leading FF octets while the next one still carries the sign.
  while (n > 1 && octets[n - 1] == 0xFF && (octets[n - 2] & 0x80) != 0) --n;
  while (n > 0) out.push_back(octets[--n]);
}

// Decimal text (with optional sign) as a 64-bit signed value; saturates at
// the largest and the smallest value.
int64_t readSignedDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(value);
  return value == limit ? INT64_MIN : -static_cast<int64_t>(value);
}

template <class Out>
int writeLength(uint32_t value, bool alwaysLong, Out& out) {
  if (!alwaysLong && value <= 127) {
    out.push_back(static_cast<uchar>(value));
    return -1;
  }
  uchar octets[9];
  int n = littleEndianOctets(value, octets);
  out.push_back(static_cast<uchar>(0x80 | n));
  while (n > 0) out.push_back(octets[--n]);
  return -1;
}

}  // namespace

bool identifierOctetFits(uchar cls, uchar form, uchar tag) {
  return (cls & 0x3F) == 0 && (form & ~ASN1_FORM_CONSTRUCTED) == 0 && tag <= 30;
}

int encodeIdentifierOctet(const uchar* cls, const uchar* form, const uchar* tag, ByteVec& out) {
  TRACE_SCOPE("encodeIdentifierOctet");
  if (!identifierOctetFits(*cls, *form, *tag)) return TRACE_ERROR("no identifier octet for tag %d", *tag), 0;
  out.push_back(static_cast<uchar>(*cls | *form | *tag));
  return 1;
}

int encodeIdentifierOctet(const uchar* cls, const uchar* form, const uchar* tag, ShortOctets& out) {
  TRACE_SCOPE("encodeIdentifierOctet");
  if (!identifierOctetFits(*cls, *form, *tag)) return TRACE_ERROR("no identifier octet for tag %d", *tag), 0;
  out.push_back(static_cast<uchar>(*cls | *form | *tag));
  return 1;
}

bool encodeObjectIdentifierContent(const std::string& oid, ByteVec& out) {
  // Arcs of decimal digits separated by blanks; the first two form 40 X + Y
  // with X of 0, 1 or 2 and, below 2, Y below 40.
  std::vector<std::string> arcs;
  for (size_t i = 0; i < oid.size();) {
    if (oid[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = oid.find(' ', i);
    if (end == std::string::npos) end = oid.size();
    std::string arc = oid.substr(i, end - i);
    if (arc.find_first_not_of("0123456789") != std::string::npos) return false;
    size_t nonZero = arc.find_first_not_of('0');
    arcs.push_back(nonZero == std::string::npos ? std::string() : arc.substr(nonZero));
    i = end;
  }
  if (arcs.size() < 2 || arcs[0].size() > 1 || arcs[0] > "2") return false;
  unsigned x = arcs[0].empty() ? 0 : static_cast<unsigned>(arcs[0][0] - '0');
  if (x < 2 && (arcs[1].size() > 2 || (arcs[1].size() == 2 && arcs[1] >= "40"))) return false;
  ByteVec body;
  appendOidArc(arcs[1], 40 * x, body);
  for (size_t i = 2; i < arcs.size(); ++i) appendOidArc(arcs[i], 0, body);
  out.insert(out.end(), body.begin(), body.end());
  return true;
}

int encodeLengthLongForm(const uint32_t* length, const uchar* alwaysLong, ByteVec& out) {
  TRACE_SCOPE("encodeLengthLongForm");
  return writeLength(*length, *alwaysLong != 0, out);
}

int encodeLengthLongForm(const uint32_t* length, const uchar* alwaysLong, ShortOctets& out) {
  TRACE_SCOPE("encodeLengthLongForm");
  return writeLength(*length, *alwaysLong != 0, out);
}

int encodeLengthIndefinite(uint32_t /*length*/, ByteVec& out) {
  out.push_back(0x80);
  return 1;
}

int encodeLengthIndefinite(uint32_t /*length*/, ShortOctets& out) {
  out.push_back(0x80);
  return 1;
}

int encodeValueNObjectIdentifier(const uint64_t* value, ByteVec& out) {
  TRACE_SCOPE("encodeValueNObjectIdentifier");
  appendOidArc(std::to_string(*value), 0, out);
  return 0;
}

int hexPair2Byte(uchar* out, char high, char low) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int h = nibble(high), l = nibble(low);
  if (h < 0 || l < 0) return 0;
  *out = static_cast<uchar>(h * 16 + l);
  return 1;
}

// ---- DEREncodingFunctions ---------------------------------------------------

int DEREncodingFunctions::encodeLength(size_t length, ByteVec& out) {
  if (indefiniteLength_) return encodeLengthIndefinite(static_cast<uint32_t>(length), out);
  uint32_t value = static_cast<uint32_t>(length);
  uchar alwaysLong = 0;
  return encodeLengthLongForm(&value, &alwaysLong, out);
}

int DEREncodingFunctions::encodePrimitive(const uchar* tag, const uchar* cls, const uchar* form, const uchar* content,
                                          size_t size, ByteVec& out, bool skip) {
  int rc = 0;
  if (!skip) {
    if (!identifierOctetFits(*cls, *form, *tag)) {
      TRACE_SCOPE("DEREncodingFunctions::encodePrimitive");
      TRACE_ERROR("no identifier octet for tag %d", *tag);
      return 0;
    }
    encodeIdentifierOctet(cls, form, tag, out);
    rc = encodeLength(size, out);
  }
  if (size != 0) out.insert(out.end(), content, content + size);
  return rc;
}

int DEREncodingFunctions::encodeSequenceSet(const uchar* tag, const uchar* cls, const uchar* form,
                                            const ByteVec& content, ByteVec& out) {
  TRACE_SCOPE("DEREncodingFunctions::encodeSequenceSet");
  if (encodeIdentifierOctet(cls, form, tag, out) == 0) return 0;
  int rc = encodeLength(content.size(), out);
  out.insert(out.end(), content.begin(), content.end());
  if (indefiniteLength_) {
    out.push_back(0);
    out.push_back(0);
  }
  return rc;
}

int DEREncodingFunctions::encodeSequence(const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out) {
  TRACE_SCOPE("DEREncodingFunctions::encodeSequence");
  return encodeSequenceSet(&ASN1_TAG_SEQUENCE, cls, form, content, out);
}

int DEREncodingFunctions::encodeSet(const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out) {
  return encodeSequenceSet(&ASN1_TAG_SET, cls, form, content, out);
}

int DEREncodingFunctions::encodeTagged(const uchar* tag, const uchar* cls, const uchar* form, const ByteVec& content,
                                       ByteVec& out) {
  return encodeSequenceSet(tag, cls, form, content, out);
}

int DEREncodingFunctions::encodeObjectIdentifier(const uchar* cls, const uchar* form, const std::string& oid,
                                                 ByteVec& out, bool skip) {
  TRACE_SCOPE("encodeObjectIdentifier");
  ByteVec body;
  if (!encodeObjectIdentifierContent(oid, body)) return TRACE_ERROR("no object identifier: %s", oid.c_str()), 0;
  TRACE("oid=%s", oid.c_str());
  return encodePrimitive(&ASN1_TAG_OBJECT_IDENTIFIER, cls, form, body.data(), body.size(), out, skip);
}

int DEREncodingFunctions::encodeBoolean(const uchar* cls, const uchar* form, const uchar* value, ByteVec& out,
                                        bool skip) {
  TRACE_SCOPE("encodeBoolean");
  // DER: one content octet, FF for TRUE and 00 for FALSE.
  uchar octet = *value == ASN1_BOOLEAN_TRUE ? ASN1_BOOLEAN_TRUE : ASN1_BOOLEAN_FALSE;
  return encodePrimitive(&ASN1_TAG_BOOLEAN, cls, form, &octet, 1, out, skip);
}

int DEREncodingFunctions::encodeNull(const uchar* cls, const uchar* form, ByteVec& out, bool skip) {
  TRACE_SCOPE("encodeNull");
  return encodePrimitive(&ASN1_TAG_NULL, cls, form, nullptr, 0, out, skip);
}

int DEREncodingFunctions::encodeInteger(const uchar* cls, const uchar* form, const uint32_t* value, ByteVec& out,
                                        bool skip) {
  TRACE_SCOPE("encodeInteger");
  ByteVec body;
  appendUnsignedIntegerContent(*value, body);
  return encodePrimitive(&ASN1_TAG_INTEGER, cls, form, body.data(), body.size(), out, skip);
}

int DEREncodingFunctions::encodeSignedInteger(const uchar* cls, const uchar* form, const int64_t* value, ByteVec& out,
                                              bool skip) {
  TRACE_SCOPE("encodeSignedInteger");
  ByteVec body;
  appendSignedIntegerContent(*value, body);
  return encodePrimitive(&ASN1_TAG_INTEGER, cls, form, body.data(), body.size(), out, skip);
}

int DEREncodingFunctions::encodeOctetString(const uchar* cls, const uchar* form, const ByteVec& bytes, ByteVec& out,
                                            bool skip) {
  TRACE_SCOPE("encodeOctetString");
  return encodePrimitive(&ASN1_TAG_OCTET_STRING, cls, form, bytes.data(), bytes.size(), out, skip);
}

int DEREncodingFunctions::encodeBitString(const uchar* cls, const uchar* form, const std::string& bits, ByteVec& out,
                                          bool skip) {
  TRACE_SCOPE("encodeBitString");
  ByteVec body;
  size_t rest = bits.size() % 8;
  body.push_back(static_cast<uchar>(rest == 0 ? 0 : 8 - rest));
  for (size_t i = 0; i < bits.size(); i += 8) {
    uchar octet = 0;
    for (size_t j = 0; j < 8; ++j) {
      octet = static_cast<uchar>(octet << 1);
      if (i + j < bits.size() && bits[i + j] == '1') octet |= 1;
    }
    body.push_back(octet);
  }
  return encodePrimitive(&ASN1_TAG_BIT_STRING, cls, form, body.data(), body.size(), out, skip);
}

int DEREncodingFunctions::encodeTime(const uchar* tag, const uchar* cls, const uchar* form, const std::string& time,
                                     ByteVec& out, bool skip) {
  TRACE_SCOPE("encodeTime");
  return encodePrimitive(tag, cls, form, reinterpret_cast<const uchar*>(time.data()), time.size(), out, skip);
}

int DEREncodingFunctions::encodeUTCTime(const uchar* cls, const uchar* form, const std::string& time, ByteVec& out,
                                        bool skip) {
  return encodeTime(&ASN1_TAG_UTCTIME, cls, form, time, out, skip);
}

int DEREncodingFunctions::encodeUTCTimeShort(const uchar* cls, const uchar* form, const std::string& time,
                                             ByteVec& out, bool skip) {
  return encodeTime(&ASN1_TAG_UTCTIME_SHORT, cls, form, time, out, skip);
}

int DEREncodingFunctions::encodeString(const uchar* tag, const uchar* cls, const uchar* form, const std::string& text,
                                       ByteVec& out, bool skip) {
  TRACE_SCOPE("encodeString");
  int rc = encodePrimitive(tag, cls, form, reinterpret_cast<const uchar*>(text.data()), text.size(), out, skip);
  if (traceScope_.enabled()) {
    TRACE("valuesize=%i value=%s", static_cast<int>(text.size()), text.c_str());
    TRACE_HEX(out.data(), static_cast<int32_t>(out.size()));
  }
  return rc;
}

int DEREncodingFunctions::encodePrintableString(const uchar* cls, const uchar* form, const std::string& text,
                                                ByteVec& out, bool skip) {
  return encodeString(&ASN1_TAG_PRINTABLE_STRING, cls, form, text, out, skip);
}

int DEREncodingFunctions::encodeT61String(const uchar* cls, const uchar* form, const std::string& text, ByteVec& out,
                                          bool skip) {
  return encodeString(&ASN1_TAG_T61STRING, cls, form, text, out, skip);
}

int DEREncodingFunctions::encodeIA5String(const uchar* cls, const uchar* form, const std::string& text, ByteVec& out,
                                          bool skip) {
  return encodeString(&ASN1_TAG_IA5STRING, cls, form, text, out, skip);
}

// ---- ASN1DEREncoder ---------------------------------------------------------

void ASN1DEREncoder::releaseAtExit() { singletonRelease(instance_); }

ASN1DEREncoder* ASN1DEREncoder::getInstance() { return singletonInstance(instance_); }

int ASN1DEREncoder::encodeSequence(const ByteVec& content, ByteVec& out) {
  TRACE_SCOPE("ASN1DEREncoder::encodeSequence");
  TRACE("ByteCount: %i", static_cast<int>(content.size()));
  return functions_.encodeSequence(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_CONSTRUCTED, content, out);
}

int ASN1DEREncoder::encodeSet(const ByteVec& content, ByteVec& out) {
  return functions_.encodeSet(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_CONSTRUCTED, content, out);
}

int ASN1DEREncoder::encodeConstructed(const uchar* tag, const uchar* cls, const ByteVec& content, ByteVec& out) {
  return functions_.encodeTagged(tag, cls, &ASN1_FORM_CONSTRUCTED, content, out);
}

int ASN1DEREncoder::encodeObjectIdentifier(const std::string& oid, ByteVec& out) {
  return functions_.encodeObjectIdentifier(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, oid, out, false);
}

int ASN1DEREncoder::encodeBoolean(const uchar* value, ByteVec& out) {
  return functions_.encodeBoolean(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, value, out, false);
}

int ASN1DEREncoder::encodeUTCTime(const std::string& time, ByteVec& out) {
  return functions_.encodeUTCTime(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, time, out, false);
}

int ASN1DEREncoder::encodeUTCTimeShort(const std::string& time, ByteVec& out) {
  return functions_.encodeUTCTimeShort(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, time, out, false);
}

int ASN1DEREncoder::encodeIA5String(const std::string& text, ByteVec& out) {
  return functions_.encodeIA5String(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, text, out, false);
}

int ASN1DEREncoder::encodeT61String(const std::string& text, ByteVec& out) {
  return functions_.encodeT61String(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, text, out, false);
}

int ASN1DEREncoder::encodePrintableString(const std::string& text, ByteVec& out) {
  return functions_.encodePrintableString(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, text, out, false);
}

int ASN1DEREncoder::encodeNull(ByteVec& out) {
  return functions_.encodeNull(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, out, false);
}

int ASN1DEREncoder::encodeInteger(const uint32_t* value, ByteVec& out) {
  return functions_.encodeInteger(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, value, out, false);
}

int ASN1DEREncoder::encodeOctetString(const ByteVec& bytes, ByteVec& out) {
  return functions_.encodeOctetString(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, bytes, out, false);
}

int ASN1DEREncoder::encodeOctetStringFromHex(const std::string& hex, ByteVec& out) {
  // One octet per three characters; the separator is not looked at. A lone
  // character after the last pair is not an octet: nothing is written.
  if (hex.size() % 3 == 1) return 0;
  ByteVec bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    uchar octet;
    if (hexPair2Byte(&octet, hex[i], hex[i + 1]) == 0) return 0;
    bytes.push_back(octet);
  }
  return encodeOctetString(bytes, out);
}

int ASN1DEREncoder::encodeBitString(const std::string& bits, ByteVec& out) {
  return functions_.encodeBitString(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, bits, out, false);
}

int ASN1DEREncoder::encodeTyped(const std::string& typedText, ByteVec& out) {
  size_t blank = typedText.find(' ');
  std::string type = blank == std::string::npos ? typedText : typedText.substr(0, blank);
  std::string value = blank == std::string::npos ? std::string() : typedText.substr(blank + 1);
  if (type == "PRINTABLE_STRING") return encodePrintableString(value, out);
  if (type == "T61STRING") return encodeT61String(value, out);
  if (type == "IA5STRING") return encodeIA5String(value, out);
  if (type == "BIT_STRING") return encodeBitString(value, out);
  if (type == "BOOLEAN") {
    uchar v = value == "TRUE" ? ASN1_BOOLEAN_TRUE : ASN1_BOOLEAN_FALSE;
    return encodeBoolean(&v, out);
  }
  if (type == "INTEGER") {
    int64_t v = readSignedDecimal(value);
    return functions_.encodeSignedInteger(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, &v, out, false);
  }
  if (type == "NULL") return encodeNull(out);
  if (type == "OBJECT_IDENTIFIER") return encodeObjectIdentifier(value, out);
  if (type == "UTCTIME") return encodeUTCTime(value, out);
  if (type == "OCTET_STRING") return encodeOctetStringFromHex(value, out);
  return 0;
}
