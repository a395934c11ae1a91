#pragma once
// A catalog block handed over by the loader and parsed on its first use.
// The first use may come from several threads at once: one parses, the
// others wait for it; afterwards a use costs one atomic load.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A block's text as the loader hands it over: a view into the catalog's
// decompressed bytes, which owner keeps alive as long as the view is used
// (no owner: bytes that live as long as the process). A text that does not
// stand in one piece there comes as its pieces of UTF-16LE bytes instead,
// joined into a text of its own on the block's first use.
struct CatalogBlock {
  std::shared_ptr<const void> owner;
  std::u16string_view text;
  std::vector<std::pair<const unsigned char*, size_t>> pieces;

  // A block that owns its text.
  static CatalogBlock holding(std::u16string text) {
    auto held = std::make_shared<const std::u16string>(std::move(text));
    return CatalogBlock{held, std::u16string_view(*held), {}};
  }
  // Makes text the pieces joined (when there are pieces).
  void join();
};

// Where a text indexed in a block stands: a view into the block as written
// between its quotes (escapes still in it or not), a text of its own, or
// none (the key's own name stands then).
struct CatalogTextRef {
  enum : uint8_t { kNone, kPlain, kEscaped, kOwned };
  const char16_t* data = nullptr;
  uint32_t length = 0;  // code units; for kOwned the index of the text of its own
  uint8_t kind = kNone;
};

// The text a reference stands for; texts of their own in owned.
std::u16string catalogTextOf(const CatalogTextRef& ref, const std::vector<std::u16string>& owned);

class PendingBlock {
 public:
  // Replaces what is pending; the next use parses block.
  void set(CatalogBlock block) {
    std::lock_guard<std::mutex> lock(mutex_);
    block_ = std::move(block);
    state_.store(kPending, std::memory_order_release);
  }

  // An explicit load came first: what was pending is not parsed any more.
  // A no-op while the pending text is being parsed (that parse is the load).
  void drop() noexcept {
    int expected = kPending;
    if (state_.compare_exchange_strong(expected, kNone, std::memory_order_acq_rel)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_.load(std::memory_order_relaxed) == kNone) block_ = CatalogBlock();
    }
  }

  // True while a text waits for its parse (or is being parsed).
  bool pending() const noexcept { return state_.load(std::memory_order_acquire) != kNone; }

  // Calls parse(block) once for the pending block; returns after that call
  // ended, whichever thread made it.
  template <class Parse>
  void parseOnce(Parse&& parse) {
    if (!pending()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load(std::memory_order_relaxed) != kPending) return;
    state_.store(kParsing, std::memory_order_relaxed);
    struct Done {
      std::atomic<int>& state;
      ~Done() { state.store(kNone, std::memory_order_release); }
    } done{state_};
    CatalogBlock block = std::move(block_);
    block_ = CatalogBlock();
    block.join();
    parse(static_cast<const CatalogBlock&>(block));
  }

 private:
  enum : int { kNone, kPending, kParsing };
  std::atomic<int> state_{kNone};
  std::mutex mutex_;
  CatalogBlock block_;
};
