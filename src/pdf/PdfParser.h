#pragma once
// Recursive-descent parser of PDF object syntax over a zero-terminated text.
//
// Each production answers the position just after what it consumed, or null
// when the text does not have its form. Nesting of arrays and dictionaries
// is bounded by kMaxDepth.
#include <cstdint>

#include "pdf/PdfValue.h"

class PdfDocument;

class PdfParser {
 public:
  enum Flags : uint32_t { TolerantLength = 2, TolerantEndobj = 4 };
  static constexpr int kMaxDepth = 256;
  // Indirect /Length objects that are themselves streams with indirect lengths.
  static constexpr int kMaxLengthChain = 4;

  PdfParser() = default;
  PdfParser(PdfDocument* doc, uint32_t flags) : doc(doc), flags(flags) {}

  PdfDocument* doc = nullptr;
  uint32_t flags = 0;
  bool sortKeys = false;
  const char* src = nullptr;  // position base: file offset of src is srcBase
  int64_t srcBase = 0;
  int lengthChain = 0;

  const char* object(const char* text, const char* end, RefPtr<PdfObject>& object, int& error);
  const char* value(const char* text, const char* end, RefPtr<PdfValue>& value, int& error);
  const char* dictionary(const char* text, const char* end, RefPtr<PdfAVPair>& first, int& error);

  int64_t filePosition(const char* p) const { return src != nullptr ? srcBase + (p - src) : -1; }

 private:
  const char* value(const char* text, const char* end, RefPtr<PdfValue>& value, int& error, int depth);
  const char* avlist(const char* text, const char* end, RefPtr<PdfAVPair>& first, int& error, int depth);
  const char* array(const char* text, const char* end, PdfValue& value, int& error, int depth);
  const char* stream(const char* text, const char* end, PdfObject& object, int& error);
  bool getStreamLength(const PdfObject& object, int32_t& length);
};

// Lexical helpers shared with the document reader.
namespace pdflex {
bool isWhite(int c) noexcept;
bool isDelimiter(int c) noexcept;
// Skips white space, and "%" comments when comments is true.
const char* skipWhite(const char* p, const char* end, bool comments = true) noexcept;
// An identifier token equal to word.
const char* keyword(const char* p, const char* end, const char* word) noexcept;
// A number token: integer (isFloat false) or real.
const char* number(const char* p, const char* end, int32_t& intValue, float& floatValue, bool& isFloat) noexcept;
// The same with the integer unclamped in wideValue.
const char* number(const char* p, const char* end, int32_t& intValue, int64_t& wideValue, float& floatValue,
                   bool& isFloat) noexcept;
// A decimal integer token.
const char* integer(const char* p, const char* end, int32_t& value) noexcept;
}  // namespace pdflex
