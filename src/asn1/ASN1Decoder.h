#pragma once
// The one way in which primitive DER values become text. Character strings
// that may hold more than 8-bit characters (UTF8String, T61String,
// BMPString) come back as hexadecimal text of their UTF-16 units.
#include <string>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"

using ASN1ValueDecoder = void (*)(const ByteVec& content, std::string& text);

void decodeBoolean(const ByteVec& content, std::string& text);
void decodeInteger(const ByteVec& content, std::string& text);
void decodeBitString(const ByteVec& content, std::string& text);
void decodeHex(const ByteVec& content, std::string& text);
void decodeNull(const ByteVec& content, std::string& text);
void decodeObjectIdentifier(const ByteVec& content, std::string& text);
void decodeText(const ByteVec& content, std::string& text);
void decodeUTF8String(const ByteVec& content, std::string& text);
// The same text for contents that are not well-formed UTF-8 (which
// decodeUTF8String leaves alone), each malformed sequence as U+FFFD: what a
// name is shown as rather than nothing.
void decodeUTF8StringReplacing(const ByteVec& content, std::string& text);
void decodeT61String(const ByteVec& content, std::string& text);
void decodeUnicodeString(const ByteVec& content, std::string& text);
void decodeUTCTime0(const ByteVec& content, std::string& text);  // UTCTime
void decodeUTCTime1(const ByteVec& content, std::string& text);  // GeneralizedTime

ASN1ValueDecoder selectDecoderByTypeName(const std::string& typeName);
// True for the types whose decoders deliver hex text of UTF-16 units.
bool isWideStringType(const std::string& typeName);

class ASN1DecoderInterface {
 public:
  static bool derDecode(const ASN1Object& node, std::string& text);
  static bool derDecode(const IdentifierOctets& identifier, const ByteVec& content, std::string& text);
  static bool derDecode(const std::string& typeName, const ByteVec& content, std::string& text);
  static bool derDecode(const ByteVec& content, std::string& text);
};
