#pragma once
// Line breaks after every k-th blank of a text.
#include <string>

// After every k-th blank (counted afresh after each break) the break text
// and n blanks are inserted, unless that blank ends the text.
std::string wrapWords(int n, const std::string& text, int k, const std::string& lineBreak);
