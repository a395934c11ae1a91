#pragma once
// The calling thread's identity, sleeping and the system's error texts.
#include <cstdint>
#include <string>

namespace platform {

// The kernel's identifier of the calling thread.
uint32_t currentThreadId() noexcept;
void sleepMs(uint32_t milliseconds) noexcept;
// The C library's error number of the calling thread.
int lastErrorCode() noexcept;
// The system's message for an error number; "Unknown error <n>" when it has none.
std::string errorText(int code);

}  // namespace platform
