/*
 * Gives blocking-style calls with time limits over a non-blocking TCP socket. The order is Create,
 * Connect, Send, then Receive or ReceivePEM, and Close; Create only drops an old handle, and
 * Connect opens the new one. Waiting goes through waitFor, which ends at the earliest of the
 * step's time-out, the transfer's deadline and callEnd_. Both receive loops also feed a
 * LowSpeedLimit, so a peer that sends too slowly is cut off before the deadline.
 */
#include "net/USocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/Trace.h"
#include "net/EscapeQuery.h"
#include "net/LowSpeedLimit.h"
#include "net/ReplyFraming.h"

using namespace platform;

namespace {
std::atomic<bool> gSocketsStarted{false};
}

USocket::~USocket() {
  if (handle_ != kInvalidSocket) releaseHandle();
}

void USocket::setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept {
  connectTimeoutMs_ = connectMs;
  sendTimeoutMs_ = sendMs;
  receiveTimeoutMs_ = receiveMs;
}

void USocket::setReplyBounds(int64_t maxBytes, int deadlineMs) noexcept {
  if (maxBytes > 0) maxReplyBytes_ = maxBytes;
  if (deadlineMs > 0) deadlineMs_ = deadlineMs;
}

// Waits in slices of at most 100 ms so that a cancel through netShouldEscape is noticed soon; 250
// ms is waited as about 100, 100 and 50. Returns the ready events, 0 on time-out or cancel (the
// last socket error tells which), or the negative result of a failed wait.
int USocket::waitFor(int events, int timeoutMs, Clock::time_point deadline) {
  TRACE_SCOPE("USocket::wait");
  Clock::time_point end = std::min({Clock::now() + std::chrono::milliseconds(timeoutMs), deadline, callEnd_});
  for (;;) {
    if (netShouldEscape()) {
      TRACE("shouldEscape () : true -> abbort");
      setSocketLastError(kWsaEIntr);
      return 0;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // The cast cuts to whole milliseconds, so less than 1 ms left counts as timed out and
    // socketWait gets at least 1.
    if (left <= 0) {
      setSocketLastError(kWsaETimedOut);
      return 0;
    }
    int ready = socketWait(handle_, events, static_cast<int>(std::min<long long>(left, 100)));
    if (ready != 0) return ready;
  }
}

bool USocket::Create() {
  TRACE_SCOPE("USocket::Create");
  // POSIX sockets need no start-up; the flag keeps the one-time step.
  if (!gSocketsStarted.load(std::memory_order_acquire)) gSocketsStarted.store(true, std::memory_order_release);
  if (handle_ != kInvalidSocket) releaseHandle();
  handle_ = kInvalidSocket;
  return true;
}

bool USocket::getHandle() {
  TRACE_SCOPE("USocket::getHandle");
  handle_ = socketCreate(SOCK_STREAM);
  if (handle_ == kInvalidSocket) {
    TRACE_ERROR("socket() failed, errorCode=%d", socketLastError());
    return false;
  }
  return true;
}

bool USocket::setSocketMode(bool nonBlocking) {
  TRACE_SCOPE("USocket::setNonBlocking");
  if (!socketSetNonBlocking(handle_, nonBlocking)) {
    TRACE_ERROR("ioctlsocket() failed, errorCode=%d", socketLastError());
    return false;
  }
  return true;
}

bool USocket::setTCP_NODELAY() {
  TRACE_SCOPE("USocket::setTCP_NODELAY");
  TRACE("setsockopt...");
  if (!socketSetNoDelay(handle_)) {
    TRACE_ERROR("setsockopt() failed, errorCode=%d", socketLastError());
    return false;
  }
  TRACE("setsockopt... ok");
  return true;
}

// A dotted address is the one candidate; a name may give several, tried in order, each with its
// own connect time-out. Failing to make or set up a socket ends the loop at once, since that does
// not depend on the address. Of the failures here, an unresolved name is the one that sets
// lastError_.
bool USocket::Connect(const char* host, int port) {
  TRACE_SCOPE("USocket::Connect");
  const char* name = host != nullptr ? host : "";
  TRACE("Hostname %s", name);
  std::vector<uint32_t> candidates;
  uint32_t dotted = 0;
  bool useHp = !parseDottedIPv4(name, &dotted);
  if (!useHp) {
    candidates.push_back(dotted);
  } else {
    int error = resolveHostIPv4(name, &candidates);
    if (error != 0 || candidates.empty()) {
      TRACE_ERROR("gethostbyname() failed, errorCode=%d", error != 0 ? error : kWsaHostNotFound);
      lastError_ = new UnresolvedHostError(name);
      return false;
    }
  }
  TRACE("use_hp ? %s", useHp ? "true" : "false");
  uint16_t portNet = htons(static_cast<uint16_t>(port));
  for (size_t i = 0; i < candidates.size(); ++i) {
    TRACE("%d getHandle...", static_cast<int>(i));
    if (!getHandle()) break;
    TRACE("%d setTCP_NODELAY...", static_cast<int>(i));
    if (!setTCP_NODELAY()) break;
    TRACE("call connect");
    if (connect(candidates[i], portNet) == 0) {
      TRACE("connected");
      return true;
    }
    if (!useHp) {
      TRACE("!connected");
      break;
    }
    // A socket whose connect failed is not fit for another attempt, so each address gets a new
    // one.
    releaseHandle();
    if (i + 1 == candidates.size()) TRACE_ERROR("not connected=>trace");
  }
  if (handle_ != kInvalidSocket) releaseHandle();
  return false;
}

int USocket::connect(uint32_t addressNet, uint16_t portNet) {
  TRACE_SCOPE("USocket::connect");
  // The socket stays non-blocking: every later wait is a poll with a time-out.
  if (!setSocketMode(true)) return -1;
  TRACE("call connect(,sin(%s,%d),%d)", dottedIPv4(addressNet).c_str(), ntohs(portNet), 16);
  if (socketConnect(handle_, addressNet, portNet) == 0) {
    TRACE("connected");
    return 0;
  }
  int error = socketLastError();
  // On a non-blocking socket these two codes mean that the connection is still being made, not
  // that it failed.
  if (error != kWsaEWouldBlock && error != kWsaEInProgress) {
    TRACE_ERROR("connect() failed, errorCode=%d", error);
    return -1;
  }
  TRACE("call select");
  int ready = waitFor(kWaitWrite, connectTimeoutMs_, Clock::time_point::max());
  if (ready < 0) {
    TRACE_ERROR("select() failed, errorCode=%d", socketLastError());
    return -1;
  }
  if (ready == 0) {
    TRACE_ERROR("select() timed out");
    return -1;
  }
  // A refused connection also makes the socket ready, so the pending error has to be asked before
  // readiness is taken for success.
  int pending = socketPendingError(handle_);
  if (pending != 0) {
    setSocketLastError(pending);
    TRACE_ERROR("select() got exception, connection refused");
    return -1;
  }
  if (!(ready & kWaitWrite)) {
    TRACE_ERROR("socket not writable");
    return -1;
  }
  TRACE("connected");
  return 0;
}

void USocket::releaseHandle() {
  TRACE_SCOPE("USocket::releaseHandle");
  if (handle_ == kInvalidSocket) {
    TRACE("shutdown failed, errorCode=%d", kWsaENotSock);
    TRACE("close failed, errorCode=%d", kWsaENotSock);
    return;
  }
  if (socketShutdown(handle_) != 0) TRACE("shutdown failed, errorCode=%d", socketLastError());
  if (socketClose(handle_) != 0) TRACE("close failed, errorCode=%d", socketLastError());
  // Marks the handle as gone, so a later Close or the destructor does not close a descriptor
  // number that may have been reused.
  handle_ = kInvalidSocket;
}

void USocket::Close() {
  TRACE_SCOPE("USocket::Close");
  releaseHandle();
}

bool USocket::Send(const ByteVec& bytes) {
  return Send(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
}

bool USocket::Send(const uchar* data, int length) {
  TRACE_SCOPE("USocket::Send");
  if (length < 0 || (data == nullptr && length > 0)) {
    TRACE_ERROR("send() failed, errorCode=%d", kWsaEFault);
    return false;
  }
  if (handle_ == kInvalidSocket) {
    TRACE_ERROR("send() failed, errorCode=%d", kWsaENotSock);
    return false;
  }
  int total = 0;
  // sendTimeoutMs_ starts anew at each stall, while this deadline holds for the whole block.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs_);
  while (total < length) {
    long sent = socketSend(handle_, data + total, static_cast<size_t>(length - total));
    if (sent < 0) {
      int error = socketLastError();
      if (error != kWsaEWouldBlock) {
        TRACE_ERROR("send() failed, errorCode=%d", error);
        return false;
      }
      int ready = waitFor(kWaitWrite, sendTimeoutMs_, deadline);
      if (ready <= 0) {
        TRACE_ERROR("send() failed, errorCode=%d", socketLastError());
        return false;
      }
      // Nothing was taken, so the same offset is tried again. If 600 of 1000 bytes were accepted
      // earlier, the next send offers the 400 from offset 600.
      continue;
    }
    total += static_cast<int>(sent);
    TRACE("Send Bytes=%i [%i/%i]", static_cast<int>(sent), total, length);
  }
  return true;
}

// Waits for data on behalf of the receive loops; true means there is something to read. It wakes
// at the end of the rate window as well as at the usual bounds: after a window with enough bytes
// it waits again, after one with too few the transfer ends.
bool USocket::waitWhileFastEnough(LowSpeedLimit& rate, Clock::time_point deadline) {
  TRACE_SCOPE("USocket::Receive");
  for (;;) {
    Clock::time_point windowEnd = rate.windowEnd();
    // The window ends before the wait's own bounds: its end is judged.
    bool windowFirst = windowEnd <= deadline && windowEnd <= callEnd_ &&
                       windowEnd <= Clock::now() + std::chrono::milliseconds(receiveTimeoutMs_);
    int ready = waitFor(kWaitRead, receiveTimeoutMs_, std::min(deadline, windowEnd));
    if (ready > 0) return true;
    // waitFor also returns 0 on a cancel, which must not be judged as a slow window.
    if (ready == 0 && windowFirst && !netShouldEscape()) {
      // waitFor can return just under a millisecond early, so the time judged is set to at least
      // the window's end.
      if (!rate.tooSlow(std::max(Clock::now(), windowEnd))) continue;
      return cutTooSlow();
    }
    TRACE("iRcvd(%i) == recvError(%i)", -1, -1);
    TRACE_ERROR("recv() failed, errorCode=%d", socketLastError());
    return false;
  }
}

bool USocket::cutTooSlow() {
  TRACE_SCOPE("USocket::Receive");
  tooSlow_ = true;
  TRACE_ERROR("recv() failed, too slow (under %d bytes/s for %d ms)", static_cast<int>(LowSpeedLimit::kBytesPerSecond),
              LowSpeedLimit::kWindowMs);
  return false;
}

void USocket::append(ByteVec& bytes, const uchar* data, size_t size, size_t cap) {
  // The buffer grows by doubling, but never past the cap.
  size_t need = bytes.size() + size;
  // With a cap of 1000 and a full buffer of 300, adding 100 reserves 600. Adding 100 to a full 600
  // reserves 1000, where doubling alone would take 1200.
  if (need > bytes.capacity()) bytes.reserve(std::max(need, std::min(cap, 2 * bytes.capacity())));
  bytes.insert(bytes.end(), data, data + size);
}

// Reads until ReplyFraming finds the reply whole. New bytes are appended, and start keeps earlier
// content of the buffer out of the framing and the size count. On failure the bytes read so far
// stay in the buffer.
bool USocket::Receive(ByteVec& bytes) {
  TRACE_SCOPE("USocket::Receive");
  tooSlow_ = false;
  if (handle_ == kInvalidSocket) {
    TRACE_ERROR("recv() failed, errorCode=%d", kWsaENotSock);
    return false;
  }
  size_t start = bytes.size();
  ReplyFraming framing;
  if (maxReplyBytes_ > 0) framing.setLimit(maxReplyBytes_);
  // One byte past the bound is enough to know it is passed.
  size_t cap = start + static_cast<size_t>(framing.limit()) + 1;
  // Each byte restarts the wait, never the whole reply's time.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs_);
  LowSpeedLimit rate;
  std::vector<uchar> chunk(kReadChunk);
  for (;;) {
    if (netShouldEscape()) {
      TRACE("shouldEscape () : true -> abbort");
      return false;
    }
    size_t have = bytes.size() - start;
    size_t want = chunk.size();
    int64_t missing = framing.remaining(have);
    if (missing > 0 && static_cast<uint64_t>(missing) < want) want = static_cast<size_t>(missing);
    if (cap - bytes.size() < want) want = cap - bytes.size();
    TRACE("recv...");
    long received = socketRecv(handle_, chunk.data(), want);
    if (received < 0) {
      int error = socketLastError();
      if (error == kWsaEWouldBlock) {
        if (!waitWhileFastEnough(rate, deadline)) return false;
        continue;
      }
      // A reply that ends at the close ends at a reset too (a proxy that
      // answers and closes with the request's body unread).
      if (error == kWsaEConnReset && have > 0 && framing.wholeAtClose(have)) {
        TRACE("finish");
        return true;
      }
      TRACE("iRcvd(%i) == recvError(%i)", -1, -1);
      TRACE_ERROR("recv() failed, errorCode=%d", error);
      return false;
    }
    if (received == 0) {
      if (have > 0 && framing.wholeAtClose(have)) {
        TRACE("finish");
        return true;
      }
      TRACE_ERROR("remote shutdown");
      return false;
    }
    TRACE("Receive Bytes=%i", static_cast<int>(received));
    rate.add(static_cast<size_t>(received));
    if (rate.tooSlow()) return cutTooSlow();
    append(bytes, chunk.data(), static_cast<size_t>(received), cap);
    // The pointer is taken anew because append can move the buffer.
    ReplyFraming::State state = framing.update(bytes.data() + start, bytes.size() - start);
    if (state == ReplyFraming::State::Invalid) {
      TRACE_ERROR("recv() failed, invalid reply: %s", framing.invalidReason().c_str());
      return false;
    }
    if (state == ReplyFraming::State::Complete) {
      TRACE("finish");
      return true;
    }
    // Applies when the missing size was unknown before this chunk. Once it is known, the rest is
    // reserved in one go instead of by repeated doubling.
    if (missing < 0) {
      int64_t total = framing.remaining(bytes.size() - start);
      if (total > 0 && bytes.capacity() < bytes.size() + static_cast<size_t>(total))
        bytes.reserve(bytes.size() + static_cast<size_t>(total));
    }
  }
}

// Counts the positions where five dashes start and stops at four. The windows overlap, so six
// dashes in a row count as two, just as a BEGIN line with five dashes at each end does. Fewer than
// five bytes give 0.
int USocket::countDashRuns(const uchar* text, size_t size) {
  int count = 0;
  size_t i = 0;
  while (count < 4 && i + 5 <= size) {
    bool hit = true;
    for (size_t k = 0; k < 5 && hit; ++k) hit = text[i + k] == '-';
    if (hit) ++count;
    ++i;
  }
  return count;
}

// Has no length to go by: the reply ends at the fourth dash run, two from a BEGIN line and two
// from an END line. A close before that is a failure, and the partial bytes stay in the buffer for
// the caller to drop.
bool USocket::ReceivePEM(ByteVec& bytes, size_t maxBytes) {
  TRACE_SCOPE("USocket::ReceivePEM");
  if (handle_ == kInvalidSocket) {
    TRACE_ERROR("recv() failed, errorCode=%d", kWsaENotSock);
    return false;
  }
  tooSlow_ = false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs_);
  LowSpeedLimit rate;
  // The dash runs are counted once each as the bytes come: every window of
  // five is looked at once.
  size_t start = bytes.size();
  size_t next = start;
  int count = 0;
  uchar chunk[16384];
  for (int round = 0;; ++round) {
    TRACE("while durchlauf %i", round);
    TRACE("Receive...");
    if (bytes.size() - start > maxBytes) {
      TRACE_ERROR("recv() failed, reply too large");
      return false;
    }
    // This is at least 1, because a read of zero bytes would look like a close. With maxBytes
    // already there it asks for one byte more, and the check above refuses the reply in the next
    // round if it has not ended.
    size_t room = maxBytes + 1 - (bytes.size() - start);
    long received = socketRecv(handle_, chunk, std::min(sizeof chunk, room));
    if (received < 0) {
      int error = socketLastError();
      if (error == kWsaEWouldBlock) {
        TRACE("sleep");
        if (!waitWhileFastEnough(rate, deadline)) return false;
        continue;
      }
      TRACE("failed");
      TRACE_ERROR("recv() failed, errorCode=%d", error);
      return false;
    }
    if (received == 0) {
      TRACE_ERROR("remote shutdown");
      return false;
    }
    TRACE("Receive Bytes=%i", static_cast<int>(received));
    rate.add(static_cast<size_t>(received));
    if (rate.tooSlow()) return cutTooSlow();
    bytes.insert(bytes.end(), chunk, chunk + received);
    // The last four bytes wait for the next chunk: after 100 bytes in an empty buffer next stands
    // at 96. A run with three dashes at the end of this chunk and two in the next is therefore
    // still found.
    while (count < 4 && next + 5 <= bytes.size()) {
      const uchar* p = bytes.data() + next;
      if (p[0] == '-' && p[1] == '-' && p[2] == '-' && p[3] == '-' && p[4] == '-') ++count;
      ++next;
    }
    if (traceIsOn()) {
      std::string text(chunk, chunk + received);
      tracePrintf("Data=\r\n%s\r\n\r\nBCounter=%i", text.c_str(), count);
    }
    if (count == 4) {
      TRACE("FINISH");
      return true;
    }
  }
}
