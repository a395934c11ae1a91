#pragma once
// Opens a C stream like fopen, but a file it creates gets mode 0600.
#include <cstdio>

namespace platform {

FILE* openPrivateStream(const char* path, const char* mode) noexcept;

}  // namespace platform
