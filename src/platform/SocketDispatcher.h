#pragma once
// The per-thread dispatcher of socket notifications, on poll.
//
// A thread that owns sockets registers with it; its sockets take slots of
// its table. One step delivers, on the owning thread, what is waiting: the
// events that layers posted, the host-name look-ups that finished, and then
// for each ready socket its events in the order connect, read, write,
// close. Like asynchronous select, a read event comes again only after the
// socket was read, a write event after a send would have blocked, and
// connect and close come once.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SocketApi.h"

namespace platform {

enum : int {
  kSocketEventRead = 1,
  kSocketEventWrite = 2,
  kSocketEventAccept = 8,
  kSocketEventConnect = 16,
  kSocketEventClose = 32,
  kSocketEventAll = 63,
  kSocketEventForcedRead = 0x8000,
};

// What a socket object receives from its dispatcher.
class SocketNotifyTarget {
 public:
  virtual ~SocketNotifyTarget() = default;
  // A notification for the socket's own handle.
  virtual void onSocketNotification(SocketHandle handle, int event, int error) = 0;
  // An event posted with post(); eventWord = event + error * 65536.
  virtual void onPostedEvent(void* layer, uint32_t eventWord) = 0;
  // A look-up started with startLookup() has finished (not after cancelLookup).
  virtual void onLookupDone(int lookupId, int error, uint32_t addressNet) = 0;
};

class SocketDispatcher {
 public:
  static constexpr int kInitialSlots = 512;
  static constexpr int kSlotGrowth = 512;
  static constexpr int kMaxSlots = 48126;

  // The calling thread's dispatcher, created by its first registration; each
  // registration is matched by one release, the last destroys it.
  static SocketDispatcher* registerThread();
  static void releaseThread();
  // The calling thread's dispatcher, or null.
  static SocketDispatcher* current() noexcept;
  // Number of threads that have one (for diagnostics and tests).
  static int threadCount();
  // One step of the calling thread's dispatcher; 0 when it has none.
  static int pumpCurrentThread(int timeoutMs);

  SocketDispatcher(const SocketDispatcher&) = delete;
  SocketDispatcher& operator=(const SocketDispatcher&) = delete;
  ~SocketDispatcher();

  // A slot for the handle, or -1 when the table is full.
  int addSocket(SocketNotifyTarget* target, SocketHandle handle);
  void removeSocket(int slot);
  // The events the slot's target wants (kSocketEvent... bits).
  void selectEvents(int slot, int mask);
  void noteConnectStarted(int slot);
  // A listening socket: its read readiness is delivered as an accept event,
  // once until the next accept.
  void noteListening(int slot);
  void noteAccepted(int slot);
  // An accepted connection: watched at once, writable first.
  void noteConnected(int slot);
  void noteReceived(int slot);
  void noteSendBlocked(int slot);

  // Queues an event for target; false when target has no slot here.
  bool post(SocketNotifyTarget* target, void* layer, uint32_t eventWord);
  // Resolves host on a helper thread; the id (> 0), or 0 when none could start.
  int startLookup(SocketNotifyTarget* target, const std::string& host);
  void cancelLookup(int lookupId);
  // Drops the target's queued events and look-ups.
  void forget(SocketNotifyTarget* target);

  int tableSize() const noexcept { return static_cast<int>(slots_.size()); }
  int usedSlots() const noexcept { return used_; }

  // Delivers what is waiting; when nothing is, waits up to timeoutMs for
  // something to arrive first. The number of deliveries.
  int step(int timeoutMs);

  struct Mailbox;

 private:
  SocketDispatcher();

  struct Entry {
    SocketNotifyTarget* target = nullptr;
    SocketHandle handle = kInvalidSocket;
    int mask = 0;
    bool active = false;  // a connect was started: there is something to watch
    bool connecting = false;
    bool listening = false;  // read readiness is a connection to accept
    bool readEnabled = true;
    bool writeEnabled = false;
    bool closeDelivered = false;
  };
  struct Posted {
    SocketNotifyTarget* target;
    void* layer;
    uint32_t eventWord;
  };

  bool hasTarget(SocketNotifyTarget* target) const;
  Entry* liveEntry(int slot, SocketNotifyTarget* target, SocketHandle handle);
  int deliverPosted();
  int deliverLookups();
  int deliverSocketEvents(int timeoutMs);

  std::vector<Entry> slots_;
  int nextSlot_ = 0;
  int used_ = 0;
  std::deque<Posted> posted_;
  std::shared_ptr<Mailbox> mailbox_;
  int nextLookupId_ = 1;
};

}  // namespace platform
