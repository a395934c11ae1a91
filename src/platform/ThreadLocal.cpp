/*
 * Wraps pthread keys as 32-bit slot numbers, so that a thread reads back only the pointer it
 * stored itself.
 */
#include "platform/ThreadLocal.h"


namespace platform {

static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "slot numbers are 32-bit");

bool tlsAllocate(uint32_t* slot) noexcept {
  pthread_key_t key;
  // No destructor goes with the key: stored values are not freed.
  if (pthread_key_create(&key, nullptr) != 0) return false;
  *slot = static_cast<uint32_t>(key);
  return true;
}

void tlsRelease(uint32_t slot) noexcept { pthread_key_delete(static_cast<pthread_key_t>(slot)); }

void tlsSet(uint32_t slot, void* value) noexcept {
  pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

}  // namespace platform
