#pragma once
// The peak of the bytes a call allocates, counted by the sanitizer's
// allocator hooks, or, in a build without them, bounded in a child process
// whose address space may grow by the limit only. Shared by the hostile-page
// tables of the image and matrix-code tests.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace pagememory {

constexpr int64_t kPeakLimit = int64_t{64} << 20;
// What a load refused before its page is shaped may allocate.
constexpr int64_t kPageless = int64_t{1} << 20;

inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> liveBytes{0};
inline std::atomic<int64_t> peakBytes{0};

inline void onMalloc(const volatile void*, size_t n) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const int64_t now = liveBytes.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

inline void onFree(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

inline bool hooksInstalled() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_get_allocated_size != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return installed;
}

// Runs fn and answers whether its allocations stayed under limit; peak
// receives the counted peak (-1 when only the child's bound is known).
inline bool staysUnderLimit(const std::function<void()>& fn, int64_t& peak, int64_t limit = kPeakLimit) {
  if (hooksInstalled()) {
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    fn();
    counting = false;
    peak = peakBytes.load();
    return peak < limit;
  }
  peak = -1;
  const pid_t child = fork();
  if (child == 0) {
    rlimit used{};
    getrlimit(RLIMIT_AS, &used);
    // The address space as it is now, plus the limit.
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
    std::fclose(status);
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + limit;
    used.rlim_cur = bound;
    setrlimit(RLIMIT_AS, &used);
    try {
      fn();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pagememory
