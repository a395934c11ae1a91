#pragma once
// Per-thread slots of our own: a slot is a small number that a trace control
// owns; each thread keeps its own pointer in it.
#include <pthread.h>

#include <cstdint>

namespace platform {

// Allocates a slot; false when the process has none left.
bool tlsAllocate(uint32_t* slot) noexcept;
void tlsRelease(uint32_t slot) noexcept;
// Every traced function asks for its thread's slot, so this one is inline.
inline void* tlsGet(uint32_t slot) noexcept { return pthread_getspecific(static_cast<pthread_key_t>(slot)); }
void tlsSet(uint32_t slot, void* value) noexcept;

}  // namespace platform
