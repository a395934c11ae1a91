#include "platform/SocketDispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {

// Finished look-ups travel from the helper threads to the owning thread
// through this box, which lives as long as either side needs it.
struct SocketDispatcher::Mailbox {
  struct Lookup {
    int id;
    SocketNotifyTarget* target;
    bool cancelled = false;
    bool done = false;
    int error = 0;
    uint32_t address = 0;
  };

  Mailbox() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Mailbox() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  void wake() {
    if (wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t written = ::write(wakeFd, &one, sizeof one);
    (void)written;
  }
  void drainWake() {
    if (wakeFd < 0) return;
    uint64_t value = 0;
    ssize_t got = ::read(wakeFd, &value, sizeof value);
    (void)got;
  }

  std::mutex mutex;
  std::deque<Lookup> lookups;  // in start order
  int wakeFd;
};

namespace {

struct ThreadRecord {
  std::thread::id thread;
  int count;
  std::unique_ptr<SocketDispatcher> dispatcher;
};

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<ThreadRecord>& registry() {
  static std::vector<ThreadRecord> records;
  return records;
}

thread_local SocketDispatcher* tDispatcher = nullptr;

}  // namespace

SocketDispatcher* SocketDispatcher::registerThread() {
  std::lock_guard<std::mutex> lock(registryMutex());
  for (ThreadRecord& record : registry()) {
    if (record.thread != std::this_thread::get_id()) continue;
    ++record.count;
    return record.dispatcher.get();
  }
  std::unique_ptr<SocketDispatcher> dispatcher(new SocketDispatcher());
  tDispatcher = dispatcher.get();
  registry().insert(registry().begin(), ThreadRecord{std::this_thread::get_id(), 1, std::move(dispatcher)});
  return tDispatcher;
}

void SocketDispatcher::releaseThread() {
  std::unique_ptr<SocketDispatcher> done;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& records = registry();
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (it->thread != std::this_thread::get_id()) continue;
      if (--it->count <= 0) {
        done = std::move(it->dispatcher);
        records.erase(it);
        tDispatcher = nullptr;
      }
      break;
    }
  }
  done.reset();  // outside the lock: it cancels its look-ups
}

SocketDispatcher* SocketDispatcher::current() noexcept { return tDispatcher; }

int SocketDispatcher::threadCount() {
  std::lock_guard<std::mutex> lock(registryMutex());
  return static_cast<int>(registry().size());
}

int SocketDispatcher::pumpCurrentThread(int timeoutMs) {
  SocketDispatcher* dispatcher = current();
  return dispatcher != nullptr ? dispatcher->step(timeoutMs) : 0;
}

SocketDispatcher::SocketDispatcher() : slots_(kInitialSlots), mailbox_(std::make_shared<Mailbox>()) {}

SocketDispatcher::~SocketDispatcher() {
  std::lock_guard<std::mutex> lock(mailbox_->mutex);
  for (Mailbox::Lookup& lookup : mailbox_->lookups) lookup.cancelled = true;
}

int SocketDispatcher::addSocket(SocketNotifyTarget* target, SocketHandle handle) {
  int size = tableSize();
  if (used_ >= size - 10 && size < kMaxSlots) {
    int grown = size + kSlotGrowth < kMaxSlots ? size + kSlotGrowth : kMaxSlots;
    slots_.resize(static_cast<size_t>(grown));
    size = grown;
  }
  for (int tried = 0; tried < size; ++tried) {
    int slot = (nextSlot_ + tried) % size;
    if (slots_[static_cast<size_t>(slot)].target != nullptr) continue;
    Entry& entry = slots_[static_cast<size_t>(slot)];
    entry = Entry{};
    entry.target = target;
    entry.handle = handle;
    nextSlot_ = (slot + 1) % size;
    ++used_;
    return slot;
  }
  return -1;
}

void SocketDispatcher::removeSocket(int slot) {
  if (slot < 0 || slot >= tableSize()) return;
  Entry& entry = slots_[static_cast<size_t>(slot)];
  if (entry.target == nullptr) return;
  entry = Entry{};
  --used_;
}

void SocketDispatcher::selectEvents(int slot, int mask) {
  if (slot < 0 || slot >= tableSize()) return;
  slots_[static_cast<size_t>(slot)].mask = mask;
}

void SocketDispatcher::noteConnectStarted(int slot) {
  if (slot < 0 || slot >= tableSize()) return;
  Entry& entry = slots_[static_cast<size_t>(slot)];
  entry.active = true;
  entry.connecting = true;
  entry.closeDelivered = false;
}

void SocketDispatcher::noteListening(int slot) {
  if (slot < 0 || slot >= tableSize()) return;
  Entry& entry = slots_[static_cast<size_t>(slot)];
  entry.active = true;
  entry.listening = true;
  entry.readEnabled = true;
  entry.closeDelivered = true;  // nothing to close but the socket itself
}

void SocketDispatcher::noteAccepted(int slot) {
  if (slot >= 0 && slot < tableSize()) slots_[static_cast<size_t>(slot)].readEnabled = true;
}

void SocketDispatcher::noteConnected(int slot) {
  if (slot < 0 || slot >= tableSize()) return;
  Entry& entry = slots_[static_cast<size_t>(slot)];
  entry.active = true;
  entry.writeEnabled = true;
}

void SocketDispatcher::noteReceived(int slot) {
  if (slot >= 0 && slot < tableSize()) slots_[static_cast<size_t>(slot)].readEnabled = true;
}

void SocketDispatcher::noteSendBlocked(int slot) {
  if (slot >= 0 && slot < tableSize()) slots_[static_cast<size_t>(slot)].writeEnabled = true;
}

bool SocketDispatcher::hasTarget(SocketNotifyTarget* target) const {
  for (const Entry& entry : slots_)
    if (entry.target == target) return true;
  return false;
}

bool SocketDispatcher::post(SocketNotifyTarget* target, void* layer, uint32_t eventWord) {
  if (target == nullptr || !hasTarget(target)) return false;
  posted_.push_back(Posted{target, layer, eventWord});
  return true;
}

int SocketDispatcher::startLookup(SocketNotifyTarget* target, const std::string& host) {
  int id = nextLookupId_++;
  if (nextLookupId_ <= 0) nextLookupId_ = 1;
  std::shared_ptr<Mailbox> mailbox = mailbox_;
  {
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    mailbox->lookups.push_back(Mailbox::Lookup{id, target});
  }
  try {
    std::thread([mailbox, host, id]() {
      std::vector<uint32_t> addresses;
      int error = resolveHostIPv4(host.c_str(), &addresses);
      if (error == 0 && addresses.empty()) error = kWsaHostNotFound;
      std::lock_guard<std::mutex> lock(mailbox->mutex);
      for (Mailbox::Lookup& lookup : mailbox->lookups) {
        if (lookup.id != id) continue;
        lookup.done = true;
        lookup.error = error;
        lookup.address = error == 0 ? addresses.front() : 0;
      }
      mailbox->wake();
    }).detach();
  } catch (const std::system_error&) {
    cancelLookup(id);
    return 0;
  }
  return id;
}

void SocketDispatcher::cancelLookup(int lookupId) {
  std::lock_guard<std::mutex> lock(mailbox_->mutex);
  for (Mailbox::Lookup& lookup : mailbox_->lookups)
    if (lookup.id == lookupId) lookup.cancelled = true;
}

void SocketDispatcher::forget(SocketNotifyTarget* target) {
  for (auto it = posted_.begin(); it != posted_.end();) it = it->target == target ? posted_.erase(it) : it + 1;
  std::lock_guard<std::mutex> lock(mailbox_->mutex);
  for (Mailbox::Lookup& lookup : mailbox_->lookups)
    if (lookup.target == target) lookup.cancelled = true;
}

SocketDispatcher::Entry* SocketDispatcher::liveEntry(int slot, SocketNotifyTarget* target, SocketHandle handle) {
  if (slot < 0 || slot >= tableSize()) return nullptr;
  Entry& entry = slots_[static_cast<size_t>(slot)];
  if (entry.target != target || entry.handle != handle || target == nullptr) return nullptr;
  return &entry;
}

int SocketDispatcher::deliverPosted() {
  // Only what was queued before the step: events posted by the handlers
  // wait for the next step.
  size_t count = posted_.size();
  int delivered = 0;
  for (size_t i = 0; i < count && !posted_.empty(); ++i) {
    Posted event = posted_.front();
    posted_.pop_front();
    if (!hasTarget(event.target)) continue;
    event.target->onPostedEvent(event.layer, event.eventWord);
    ++delivered;
  }
  return delivered;
}

int SocketDispatcher::deliverLookups() {
  int delivered = 0;
  for (;;) {
    Mailbox::Lookup finished{0, nullptr};
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      auto& lookups = mailbox_->lookups;
      // A cancelled look-up stays until its helper has ended.
      for (auto it = lookups.begin(); it != lookups.end();)
        it = (it->cancelled && it->done) ? lookups.erase(it) : it + 1;
      auto it = lookups.begin();
      while (it != lookups.end() && !(it->done && !it->cancelled)) ++it;
      if (it == lookups.end()) break;
      finished = *it;
      lookups.erase(it);
    }
    if (!hasTarget(finished.target)) continue;
    finished.target->onLookupDone(finished.id, finished.error, finished.address);
    ++delivered;
  }
  return delivered;
}

int SocketDispatcher::deliverSocketEvents(int timeoutMs) {
  struct Watched {
    int slot;
    SocketNotifyTarget* target;
    SocketHandle handle;
  };
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  fds.push_back(pollfd{mailbox_->wakeFd, POLLIN, 0});
  for (int slot = 0; slot < tableSize(); ++slot) {
    const Entry& entry = slots_[static_cast<size_t>(slot)];
    if (entry.target == nullptr || entry.handle == kInvalidSocket || !entry.active) continue;
    short events = 0;
    if (entry.connecting) {
      events = POLLOUT;
    } else {
      if (entry.readEnabled) events |= POLLIN;
      else if (!entry.closeDelivered) events |= POLLRDHUP;
      if (entry.writeEnabled) events |= POLLOUT;
    }
    if (events == 0) continue;
    fds.push_back(pollfd{entry.handle, events, 0});
    watched.push_back(Watched{slot, entry.target, entry.handle});
  }
  int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
  if (ready <= 0) return 0;
  if (fds[0].revents != 0) mailbox_->drainWake();
  int delivered = 0;
  for (size_t i = 0; i < watched.size(); ++i) {
    short revents = fds[i + 1].revents;
    if (revents == 0) continue;
    const Watched& w = watched[i];
    Entry* entry = liveEntry(w.slot, w.target, w.handle);
    if (entry == nullptr) continue;
    bool failed = (revents & (POLLERR | POLLHUP)) != 0;
    if (entry->listening) {
      if ((revents & POLLIN) && entry->readEnabled) {
        entry->readEnabled = false;
        if (entry->mask & kSocketEventAccept) {
          w.target->onSocketNotification(w.handle, kSocketEventAccept, failed ? socketPendingError(w.handle) : 0);
          ++delivered;
        }
      }
      continue;
    }
    if (entry->connecting) {
      int error = socketPendingError(w.handle);
      entry->connecting = false;
      if (error != 0) entry->closeDelivered = true;
      else entry->writeEnabled = true;
      if (entry->mask & kSocketEventConnect) {
        w.target->onSocketNotification(w.handle, kSocketEventConnect, error);
        ++delivered;
      }
      if (error != 0) continue;
      entry = liveEntry(w.slot, w.target, w.handle);
      if (entry == nullptr) continue;
      revents = POLLOUT;
      failed = false;
    }
    bool peerClosed = (revents & POLLRDHUP) != 0 || failed;
    if ((revents & POLLIN) && entry->readEnabled) {
      long waiting = socketBytesWaiting(w.handle);
      if (waiting > 0) {
        entry->readEnabled = false;
        if (entry->mask & kSocketEventRead) {
          w.target->onSocketNotification(w.handle, kSocketEventRead, 0);
          ++delivered;
        }
        peerClosed = false;  // the close follows when the data are read
      } else if (waiting < 0) {
        entry->readEnabled = false;
        if (entry->mask & kSocketEventRead) {
          w.target->onSocketNotification(w.handle, kSocketEventRead, socketLastError());
          ++delivered;
        }
      } else {
        peerClosed = true;
      }
      entry = liveEntry(w.slot, w.target, w.handle);
      if (entry == nullptr) continue;
    }
    if ((revents & POLLOUT) && entry->writeEnabled && !failed) {
      entry->writeEnabled = false;
      if (entry->mask & kSocketEventWrite) {
        w.target->onSocketNotification(w.handle, kSocketEventWrite, 0);
        ++delivered;
      }
      entry = liveEntry(w.slot, w.target, w.handle);
      if (entry == nullptr) continue;
    }
    if (peerClosed && !entry->closeDelivered) {
      entry->closeDelivered = true;
      entry->readEnabled = false;
      int error = (revents & POLLERR) ? socketPendingError(w.handle) : 0;
      if (entry->mask & kSocketEventClose) {
        w.target->onSocketNotification(w.handle, kSocketEventClose, error);
        ++delivered;
      }
    }
  }
  return delivered;
}

int SocketDispatcher::step(int timeoutMs) {
  int delivered = deliverPosted();
  delivered += deliverLookups();
  bool more = !posted_.empty();
  if (!more) {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    for (const Mailbox::Lookup& lookup : mailbox_->lookups) more = more || (lookup.done && !lookup.cancelled);
  }
  int wait = (delivered > 0 || more) ? 0 : timeoutMs;
  delivered += deliverSocketEvents(wait);
  if (delivered == 0 && wait > 0) delivered += deliverPosted() + deliverLookups();
  return delivered;
}

}  // namespace platform
