/*
 * Keeps the store and crypto pointers in two independent process-wide atomics, so threads can read
 * them without a mutex.
 */
#include "x509/X509StoreIfc.h"

#include <atomic>

namespace {
std::atomic<X509StoreIfc*> gStore{nullptr};
std::atomic<const X509CryptoIfc*> gCrypto{nullptr};
}  // namespace

X509StoreIfc* x509Store() noexcept { return gStore.load(std::memory_order_acquire); }
// The release pairs with the acquire in x509Store(): a thread that sees the pointer also sees the
// writes that built the object.
void setX509Store(X509StoreIfc* store) noexcept { gStore.store(store, std::memory_order_release); }
const X509CryptoIfc* x509Crypto() noexcept { return gCrypto.load(std::memory_order_acquire); }
void setX509Crypto(const X509CryptoIfc* crypto) noexcept { gCrypto.store(crypto, std::memory_order_release); }
