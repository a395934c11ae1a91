#pragma once
// A small scanner for PostScript-like text: numbers, names, single
// characters, "%" comments, strings in parentheses and hexadecimal strings.
//
// It works on NUL-terminated texts held by the caller and never copies the
// source; the readers answer the position just after what they read, or null
// when they read nothing. Numbers are always read with "." as the decimal
// point, whatever the process's locale is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"

// Token kinds; callers compare these values.
enum : int {
  kTokenDecimal = 1,
  kTokenHex = 2,
  kTokenFloat = 3,
  kTokenIdentifier = 4,
  kTokenChar = 5,
};

// Kinds answered by getNumConst.
enum : int { kNumNone = 0, kNumInteger = 1, kNumFloat = 2 };

union TokenNumber {
  int32_t intValue;
  float floatValue;
};

const char* skipSpaces(const char* text);
const char* skipToNextLine(const char* text);

// Reads one token into out (outSize bytes, NUL included). kind gets the token
// kind, eof 1 when only white space remained, error 1 when the token did not
// fit (which is always reported).
const char* getToken(const char* text, char* out, size_t outSize, int* kind, int* eof, int* error);
// As getToken, but "%" starts a comment that runs to the end of the line.
const char* getPSToken(const char* text, char* out, size_t outSize, int* kind, int* eof, int* error);
const char* getPSIdentifier(const char* text, char* out, size_t outSize, int* eof, int* error);

// The convenience readers report their failures only when report is true.
const char* getDecConst(const char* text, int32_t* value, bool report);
const char* getPSDecConst(const char* text, int32_t* value, bool report);
const char* getNumConst(const char* text, TokenNumber* value, int* numKind, bool report);
const char* getPSNumConst(const char* text, TokenNumber* value, int* numKind, bool report);
// An integer goes to intValue with isFloat 0, a real to floatValue with
// isFloat 1; nothing is stored on failure.
const char* getNumConst(const char* text, int32_t* intValue, float* floatValue, int* isFloat, bool report);
const char* getKeyword(const char* text, const char* keyword, bool report);
const char* getPSSeparator(const char* text, const char* separator, int* eof);
const char* getPSSeparator(const char* text, const char* separator);
// A string in parentheses ending before end; nested parentheses and
// backslashes are kept as they are.
const char* getPSString(const char* text, const char* end, std::string* out, int* eof, int* error);

bool charToHexVal(int c, int* value);
bool readHexString(const std::string& hexText, ByteBuffer& bytes);

// Numbers of a token text, read in the C locale: decimal and hexadecimal
// integers saturate at the 32-bit range, reals at the float range.
int32_t tokenDecimalValue(const char* text);
int32_t tokenHexValue(const char* text);
float tokenFloatValue(const char* text);
