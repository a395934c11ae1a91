#pragma once
// printf-style formatting of UTF-16 texts, a formatter of our own (the
// C library's wide printf works on 32-bit wchar_t here).
//
// Conversions as in the Windows build's wide printf: %s, %ls and %ws take a
// UTF-16 text (const char16_t*), %hs and %S an 8-bit text in the system code
// page (UTF-8); %c and %lc take a UTF-16 unit, %hc an 8-bit character.
// %d %i %u %o %x %X with h, hh, l, ll, j, z, t, I32, I64; %e %E %f %F %g %G
// %a %A; %p; %%. Flags - + blank # 0, width and precision (also *).
// %n writes nothing.
#include <cstdarg>
#include <string>

// Appends the formatted text to out.
void formatWide(std::u16string& out, const char16_t* format, va_list args);

// The formatted text followed by one zero unit (removed by the caller).
std::u16string vswprintfPI(const char16_t* format, va_list args);

// printf-style formatting of 8-bit texts, one conversion at a time through
// the C library (same conversions, %s and %c 8-bit, %ls and %lc wchar_t).
// Widths and precisions above `limit` are cut. False, with a partial text,
// when the text would pass `limit` bytes or a conversion fails.
bool formatNarrow(std::string& out, const char* format, va_list args, size_t limit);
