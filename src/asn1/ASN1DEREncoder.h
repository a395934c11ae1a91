#pragma once
// The DER writer: single values and constructed values appended to a byte
// vector. DEREncodingFunctions takes class and form from the caller and can
// write the content octets alone (skip); ASN1DEREncoder writes complete
// universal encodings.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/Singleton.h"

// Identifier octet parts.
constexpr uchar ASN1_CLASS_UNIVERSAL = 0x00;
constexpr uchar ASN1_CLASS_APPLICATION = 0x40;
constexpr uchar ASN1_CLASS_CONTEXT = 0x80;
constexpr uchar ASN1_CLASS_PRIVATE = 0xC0;
constexpr uchar ASN1_FORM_PRIMITIVE = 0x00;
constexpr uchar ASN1_FORM_CONSTRUCTED = 0x20;
constexpr uchar ASN1_TAG_BOOLEAN = 0x01;
constexpr uchar ASN1_TAG_INTEGER = 0x02;
constexpr uchar ASN1_TAG_BIT_STRING = 0x03;
constexpr uchar ASN1_TAG_OCTET_STRING = 0x04;
constexpr uchar ASN1_TAG_NULL = 0x05;
constexpr uchar ASN1_TAG_OBJECT_IDENTIFIER = 0x06;
constexpr uchar ASN1_TAG_UTF8STRING = 0x0C;
constexpr uchar ASN1_TAG_SEQUENCE = 0x10;
constexpr uchar ASN1_TAG_SET = 0x11;
constexpr uchar ASN1_TAG_PRINTABLE_STRING = 0x13;
constexpr uchar ASN1_TAG_T61STRING = 0x14;
constexpr uchar ASN1_TAG_IA5STRING = 0x16;
constexpr uchar ASN1_TAG_UTCTIME_SHORT = 0x17;  // UTCTime
constexpr uchar ASN1_TAG_UTCTIME = 0x18;        // GeneralizedTime
constexpr uchar ASN1_TAG_BMPSTRING = 0x1E;
constexpr uchar ASN1_BOOLEAN_TRUE = 0xFF;
constexpr uchar ASN1_BOOLEAN_FALSE = 0x00;

class ShortOctets;

int encodeIdentifierOctet(const uchar* cls, const uchar* form, const uchar* tag, ByteVec& out);
int encodeIdentifierOctet(const uchar* cls, const uchar* form, const uchar* tag, ShortOctets& out);
// One identifier octet: a class value, a form value and a tag number of 0 to
// 30; anything else writes nothing and gives 0.
bool identifierOctetFits(uchar cls, uchar form, uchar tag);
// The content octets of an OID text ("1 2 840"); false (nothing written)
// for texts that are no OID: fewer than two arcs, other characters than
// digits and blanks, a first arc above 2 or a second of 40 and more below 2.
bool encodeObjectIdentifierContent(const std::string& oid, ByteVec& out);
// Minimal long form when *alwaysLong is set, else short form up to 127.
int encodeLengthLongForm(const uint32_t* length, const uchar* alwaysLong, ByteVec& out);
int encodeLengthLongForm(const uint32_t* length, const uchar* alwaysLong, ShortOctets& out);
int encodeLengthIndefinite(uint32_t length, ByteVec& out);
int encodeLengthIndefinite(uint32_t length, ShortOctets& out);
// One arc in base 128, most significant group first.
int encodeValueNObjectIdentifier(const uint64_t* value, ByteVec& out);
// 1 and the octet when both characters are hexadecimal digits, else 0.
int hexPair2Byte(uchar* out, char high, char low);

class DEREncodingFunctions {
 public:
  DEREncodingFunctions() = default;
  void clear() { indefiniteLength_ = false; }

  int encodeSequenceSet(const uchar* tag, const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out);
  int encodeSequence(const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out);
  int encodeSet(const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out);
  int encodeTagged(const uchar* tag, const uchar* cls, const uchar* form, const ByteVec& content, ByteVec& out);
  int encodeObjectIdentifier(const uchar* cls, const uchar* form, const std::string& oid, ByteVec& out, bool skip);
  int encodeBoolean(const uchar* cls, const uchar* form, const uchar* value, ByteVec& out, bool skip);
  int encodeNull(const uchar* cls, const uchar* form, ByteVec& out, bool skip);
  int encodeInteger(const uchar* cls, const uchar* form, const uint32_t* value, ByteVec& out, bool skip);
  // Minimal two's complement of a signed value (typed texts).
  int encodeSignedInteger(const uchar* cls, const uchar* form, const int64_t* value, ByteVec& out, bool skip);
  int encodeOctetString(const uchar* cls, const uchar* form, const ByteVec& bytes, ByteVec& out, bool skip);
  int encodeBitString(const uchar* cls, const uchar* form, const std::string& bits, ByteVec& out, bool skip);
  int encodeTime(const uchar* tag, const uchar* cls, const uchar* form, const std::string& time, ByteVec& out,
                 bool skip);
  int encodeUTCTime(const uchar* cls, const uchar* form, const std::string& time, ByteVec& out, bool skip);
  int encodeUTCTimeShort(const uchar* cls, const uchar* form, const std::string& time, ByteVec& out, bool skip);
  int encodeString(const uchar* tag, const uchar* cls, const uchar* form, const std::string& text, ByteVec& out,
                   bool skip);
  int encodePrintableString(const uchar* cls, const uchar* form, const std::string& text, ByteVec& out, bool skip);
  int encodeT61String(const uchar* cls, const uchar* form, const std::string& text, ByteVec& out, bool skip);
  int encodeIA5String(const uchar* cls, const uchar* form, const std::string& text, ByteVec& out, bool skip);

 private:
  int encodeLength(size_t length, ByteVec& out);
  // Identifier and length octets (unless `skip`), then the content octets.
  int encodePrimitive(const uchar* tag, const uchar* cls, const uchar* form, const uchar* content, size_t size,
                      ByteVec& out, bool skip);
  bool indefiniteLength_ = false;
};

class ASN1DEREncoder : public Singleton {
 public:
  ~ASN1DEREncoder() override = default;
  void releaseAtExit() override;
  static ASN1DEREncoder* getInstance();

  int encodeSequence(const ByteVec& content, ByteVec& out);
  int encodeSet(const ByteVec& content, ByteVec& out);
  int encodeConstructed(const uchar* tag, const uchar* cls, const ByteVec& content, ByteVec& out);
  int encodeObjectIdentifier(const std::string& oid, ByteVec& out);
  int encodeBoolean(const uchar* value, ByteVec& out);
  int encodeUTCTime(const std::string& time, ByteVec& out);
  int encodeUTCTimeShort(const std::string& time, ByteVec& out);
  int encodeIA5String(const std::string& text, ByteVec& out);
  int encodeT61String(const std::string& text, ByteVec& out);
  int encodePrintableString(const std::string& text, ByteVec& out);
  int encodeNull(ByteVec& out);
  int encodeInteger(const uint32_t* value, ByteVec& out);
  int encodeOctetString(const ByteVec& bytes, ByteVec& out);
  int encodeOctetStringFromHex(const std::string& hex, ByteVec& out);
  int encodeBitString(const std::string& bits, ByteVec& out);
  int encodeTyped(const std::string& typedText, ByteVec& out);

 private:
  ASN1DEREncoder() = default;
  template <class T>
  friend T* singletonInstance(std::atomic<T*>& slot);

  static std::atomic<ASN1DEREncoder*> instance_;
  DEREncodingFunctions functions_;
};
