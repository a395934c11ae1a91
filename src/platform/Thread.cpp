#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

uint32_t currentThreadId() noexcept { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void sleepMs(uint32_t milliseconds) noexcept { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int lastErrorCode() noexcept { return errno; }

std::string errorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be in buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(code);
}

}  // namespace platform
