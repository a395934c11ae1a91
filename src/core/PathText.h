#pragma once
// Paths joined from a directory and a name. "/" and "\" both count as
// separators on input (settings written by the Windows build use "\");
// the separator written is "/".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kPathSeparator = '/';

// Joins first and second into out (size bytes; strlen(first) +
// strlen(second) + 2 always suffice). Runs of separators become one; a
// leading pair in first (a network path) stays a pair. Answers out, cut to
// fit when size is smaller.
char* normalizeSeparators(char* out, size_t size, const char* first, const char* second);
std::string joinPath(const std::string& first, const std::string& second);
// first with its separators normalised, one separator, then second as it is.
void normalizePath(std::string& result, const std::string& first, const std::string& second);
// The numbers joined by ".", as "3.0.12"; valid until the thread's next call.
const char* nodePathText(const std::vector<int32_t>& node);
