#pragma once
// The texts the call layer hands its callers, from the loaded catalog (the
// English text before any catalog is loaded, as in a silent context).
#include <cstdint>
#include <initializer_list>
#include <string>

// The catalog text of key (a vxbMsg id) with its "%ls" placeholders filled
// in order by values (UTF-8); english where the catalog has no text.
std::string apiText(int32_t key, const char* english, std::initializer_list<std::string> values = {});

// The text in double quotation marks.
std::string quotedText(const std::string& text);
