/*
 * Turns an event-driven, layered socket into blocking connect, send and receive calls. Socket
 * events arrive in ASocketQR04, which passes them to the MfcSocketData flags; wait() pumps the
 * dispatcher until a flag is set, and the calling method then reads the flags to learn what
 * happened. MfcSocketData lives from connect() to close() and owns the socket, so each method
 * checks data_ again after a wait. Failures are reported as false, with the cause left in the
 * thread's socket error, the proxy report or the too-slow mark.
 */
#include "net/MfcSocket.h"

#include <cstring>

#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "net/EscapeQuery.h"
#include "net/LowSpeedLimit.h"
#include "net/ReplyFraming.h"
#include "platform/SocketDispatcher.h"
#include "platform/Thread.h"

using namespace platform;

// ---- MfcSocketData --------------------------------------------------------------

MfcSocketData::MfcSocketData() = default;
MfcSocketData::~MfcSocketData() = default;

// connectDone and connected are separate so that a failed connect ends the wait early, and so that
// connect() can tell a reported failure from a time-out in which no event came.
void MfcSocketData::onConnect(int error) {
  TRACE_SCOPE("MfcSocketData::onConnect");
  TRACE("connect %i", error);
  connected = error == 0;
  connectError = error;
  connectDone = true;
  TRACE("connect () %s", connected ? "succeed" : "failed");
}

void MfcSocketData::onClose(int error) {
  TRACE_SCOPE("MfcSocketData::onClose");
  TRACE("connection closed %i", error);
  closed = true;
}

// The error is only traced. The flag means that sending may be tried again, and send() learns of a
// broken connection from its next Send call.
void MfcSocketData::onSend(int error) {
  TRACE_SCOPE("MfcSocketData::onSend");
  TRACE("send finished %i", error);
  sendDone = true;
}

void MfcSocketData::onReceive() {
  TRACE_SCOPE("MfcSocketData::onReceive");
  TRACE("receiving data");
  dataArrived = true;
}

// ---- ASocketQR04 ----------------------------------------------------------------

ASocketQR04::ASocketQR04(std::vector<std::array<unsigned char, 20>>* trustedFingerprints)
    : trustedFingerprints_(trustedFingerprints) {}

ASocketQR04::~ASocketQR04() {
  // The layers go with this object; the chain must be undone before.
  Close();
}

// A failed connect closes the socket before the sink is told; the sink then records the error that
// connect() hands to its caller.
void ASocketQR04::OnConnect(int error) {
  TRACE_SCOPE("ASocketQR04::OnConnect");
  if (error != 0) {
    TRACE("Error: Could not connect to server.");
    MfcSocketData* sink = sink_;
    Close();
    if (sink != nullptr) sink->onConnect(error);
    return;
  }
  TRACE("Status: Connected to server.");
  if (sink_ != nullptr) sink_->onConnect(0);
}

void ASocketQR04::OnReceive(int error) {
  TRACE_SCOPE("ASocketQR04::OnReceive");
  if (error != 0) {
    TRACE("Fatal error! Network subsystem failed!");
    Close();
    return;
  }
  if (sink_ != nullptr) sink_->onReceive();
}

void ASocketQR04::OnClose(int error) {
  TRACE_SCOPE("ASocketQR04::OnClose");
  if (sink_ != nullptr) sink_->onClose(error);
}

void ASocketQR04::OnSend(int error) {
  TRACE_SCOPE("ASocketQR04::OnSend");
  if (sink_ != nullptr) sink_->onSend(error);
}

// Receives state changes (type 0) and layer reports (type 1). The answer matters for the
// certificate question, where 1 accepts and 0 refuses; the other reports are traced and answered
// with 1.
int ASocketQR04::OnLayerCallback(CAsyncSocketExLayer* layer, int type, intptr_t param1, intptr_t param2) {
  TRACE_SCOPE("ASocketQR04::OnLayerCallback");
  if (type == 0) {
    if (layer == &proxyLayer_)
      TRACE("Layer Status: m_pProxyLayer changed state from %d to %d", static_cast<int>(param2),
            static_cast<int>(param1));
    else if (layer == &sslLayer_)
      TRACE("Layer Status: m_pSslLayer changed state from %d to %d", static_cast<int>(param2),
            static_cast<int>(param1));
    else
      TRACE("Layer Status: Layer @ %d changed state from %d to %d", static_cast<int>(reinterpret_cast<intptr_t>(layer)),
            static_cast<int>(param2), static_cast<int>(param1));
    return 1;
  }
  if (type != 1) return 1;
  if (layer == &proxyLayer_) {
    // Kept here because the handshake fails inside an event; connect() copies it to proxyRefusal_
    // before the data is dropped.
    if (sink_ != nullptr) sink_->proxyReport = static_cast<int>(param1);
    switch (param1) {
      case CAsyncProxySocketLayer::kProxyCantConnect: TRACE("Proxy error: Can't connect to proxy server."); break;
      case CAsyncProxySocketLayer::kProxyRequestFailed:
        // For this report a nonzero param2 is the address of a text that explains the failure.
        if (param2 != 0)
          TRACE("Proxy error: Proxy request failed, can't connect through proxy server.%s",
                reinterpret_cast<const char*>(param2));
        else
          TRACE("Proxy error: Proxy request failed, can't connect through proxy server.");
        break;
      case CAsyncProxySocketLayer::kProxyAuthTypeUnknown:
        TRACE("Proxy error: Required authtype reported by proxy server is unknown or not supported.");
        break;
      case CAsyncProxySocketLayer::kProxyAuthFailed: TRACE("Proxy error: Authentication failed"); break;
      case CAsyncProxySocketLayer::kProxyAuthRequired: TRACE("Proxy error: Proxy requires authentication"); break;
      case CAsyncProxySocketLayer::kProxyCantResolveHost: TRACE("Proxy error: Can't resolve host of proxy server."); break;
      default: TRACE("Proxy error: Unknown proxy error"); break;
    }
    return 1;
  }
  if (layer == &sslLayer_) {
    if (param1 == CAsyncSslSocketLayer::kSslInfo) {
      if (param2 == CAsyncSslSocketLayer::kSslInfoEstablished) TRACE("SSL connection established");
      return 1;
    }
    if (param1 == CAsyncSslSocketLayer::kSslFailure) {
      switch (param2) {
        case CAsyncSslSocketLayer::kSslUnknownError: TRACE("Unknown error in SSL layer"); break;
        case CAsyncSslSocketLayer::kSslFailedToConnect: TRACE("Could not establish SSL connection"); break;
        case CAsyncSslSocketLayer::kSslLibrariesNotLoaded: TRACE("Failed to load OpenSSL DLLs"); break;
        case CAsyncSslSocketLayer::kSslInitFailed: TRACE("Failed to initialize SSL"); break;
        case CAsyncSslSocketLayer::kSslCertificateNotVerified: TRACE("Could not verify SSL certificate"); break;
        default: break;
      }
      return 1;
    }
    if (param1 == CAsyncSslSocketLayer::kSslVerifyCertificate) {
      // A certificate that failed the check passes only by a trusted
      // fingerprint; nothing else accepts it.
      const auto* data = reinterpret_cast<const SslCertificateData*>(param2);
      if (data == nullptr) return 0;
      // Compares all 20 bytes of the certificate's SHA-1 with each listed fingerprint. With an
      // empty list, no certificate that failed verification gets through.
      if (trustedFingerprints_ != nullptr)
        for (const auto& fingerprint : *trustedFingerprints_)
          if (std::memcmp(fingerprint.data(), data->sha1, 20) == 0) return 1;
      TRACE("certificate of %s not trusted (%d)", data->subject.c_str(), data->verifyResult);
      return 0;
    }
  }
  return 1;
}

// ---- MfcSocket ------------------------------------------------------------------

MfcSocket::MfcSocket() = default;

MfcSocket::~MfcSocket() { close(); }

void MfcSocket::setTimeouts(int connectMs, int sendMs, int receiveMs) noexcept {
  connectTimeoutMs_ = connectMs;
  sendTimeoutMs_ = sendMs;
  receiveTimeoutMs_ = receiveMs;
}

// Zero or a negative number leaves the earlier bound in place, so either bound can be changed
// alone.
void MfcSocket::setReplyBounds(int64_t maxBytes, int deadlineMs) {
  if (maxBytes > 0) maxReplyBytes_ = maxBytes;
  if (deadlineMs > 0) deadlineMs_ = deadlineMs;
}

// Gives no result: callers must look at the flags, and at data_ itself, to tell an event from a
// time-out or an abort. An unknown kind returns at once.
void MfcSocket::wait(int kind, bool pumpMessages, int timeoutMs) {
  TRACE_SCOPE("MfcSocket::wait");
  if (kind < -1 || kind > 2) return;
  // Never past the end of the whole call.
  auto untilEnd = std::chrono::duration_cast<std::chrono::milliseconds>(callEnd_ - std::chrono::steady_clock::now());
  // The time_point maximum stands for "no call deadline". With 300 ms left of the call, a 5000 ms
  // time-out becomes 300; once the end has passed it becomes 0 and the loop stops before its first
  // step.
  if (callEnd_ != std::chrono::steady_clock::time_point::max() && untilEnd.count() < timeoutMs)
    timeoutMs = static_cast<int>(std::max<long long>(0, untilEnd.count()));
  Stopwatch watch;
  TRACE("continueMsgLoop : %s", pumpMessages ? "true" : "false");
  int rounds = 0;
  for (;;) {
    int elapsed = watch.elapsedMs();
    if (elapsed >= timeoutMs) break;
    if (netShouldEscape()) {
      TRACE("shouldEscape () : true -> abbort");
      break;
    }
    ++rounds;
    if (!data_) break;
    // One dispatcher step; it returns as soon as an event came, else after
    // a short slice so that an abort is seen.
    int slice = timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20;
    // With 30 ms to wait and no event, the slices are about 20 and then 10 ms, so an abort is
    // noticed within roughly 20 ms. Without pumping, this loop delivers no events itself and
    // merely looks at the flags about every millisecond.
    if (pumpMessages) SocketDispatcher::pumpCurrentThread(slice);
    else sleepMs(1);
    // The dispatcher step runs event handlers, so data_ is tested again before its flags are read.
    if (!data_) break;
    if (kind == 0 && data_->connected) {
      TRACE("wait () : found connect");
      break;
    }
    if (kind == 0 && data_->connectDone) break;  // the connect failed: no point waiting on
    if (kind == 1 && data_->sendDone) {
      TRACE("wait () : found send");
      break;
    }
    if (kind == 2 && data_->dataArrived) {
      TRACE("wait () : found receive");
      return;
    }
    // A close also ends the wait for data, because bytes received before it may still be unread.
    if (kind == 2 && data_->closed) return;  // the rest is read at once
  }
  if (kind != 2) TRACE("wait () rounds %i : time %i", rounds, watch.elapsedMs());
}

// Closing can change the thread's socket error, so it is saved before and restored after. The
// result is always false, which lets connect() return this call directly.
bool MfcSocket::connectFailed(const char* why) {
  TRACE_SCOPE("MfcSocket::connect");
  int error = socketLastError();
  close();
  // The caller reads the cause of the failure.
  setSocketLastError(error);
  TRACE("%s: %s", why, socketErrorText(error).c_str());
  return false;
}

// Builds a fresh socket and its layers, starts the connect and waits for its event. A connection
// still open from before is dropped first, and every failure leaves through connectFailed(), so
// that no half-built socket remains.
bool MfcSocket::connect(const UniString& address, int port) {
  TRACE_SCOPE("MfcSocket::connect");
  data_.reset();
  data_ = std::make_unique<MfcSocketData>();
  data_->socket = std::make_unique<ASocketQR04>(&data_->trustedFingerprints);
  ASocketQR04& socket = *data_->socket;
  // A plain back pointer is enough: the data object owns the socket and so outlives it.
  socket.setSocketData(data_.get());
  // A user name without a password, or the reverse, counts as no credentials. SOCKS4 and SOCKS4A
  // are never given any, so credentialsOffered_ stays false for them.
  bool credentials = !proxy_.user.empty() && !proxy_.password.empty();
  proxyRefusal_ = 0;
  credentialsOffered_ = credentials && (proxy_.type == CAsyncProxySocketLayer::kSocks5 ||
                                        proxy_.type == CAsyncProxySocketLayer::kHttp11);
  std::string target = address.toString();
  if (target.empty()) return connectFailed("no address");
  // The TLS layer is appended before the proxy layer. Keep this order: the proxy handshake has to
  // run beneath TLS, whose session is with the target and not with the proxy.
  if (useTls_) socket.AppendLayer(&socket.sslLayer());
  if (proxy_.type != 0) {
    CAsyncProxySocketLayer& layer = socket.proxyLayer();
    std::string proxyHost = proxy_.host.toString();
    switch (proxy_.type) {
      case CAsyncProxySocketLayer::kSocks4:
      case CAsyncProxySocketLayer::kSocks4A: layer.SetProxy(proxy_.type, proxyHost, proxy_.port); break;
      case CAsyncProxySocketLayer::kSocks5:
      case CAsyncProxySocketLayer::kHttp11:
        if (credentials) {
          std::string user = utf16ToCp1252(proxy_.user.wstr());
          layer.SetProxy(proxy_.type, proxyHost, proxy_.port, user.c_str(), &proxy_.password);
          // The converted user name is a temporary clear copy, wiped as soon as the layer has been
          // given it. The password is passed as a pointer to the object in proxy_, so no clear
          // copy of it is made here.
          secureZero(user.data(), user.size());
        } else {
          layer.SetProxy(proxy_.type, proxyHost, proxy_.port);
        }
        break;
      // An unknown type is set to 0, the value that stands for no proxy, though the layer still
      // joins the chain.
      default:
        layer.SetProxy(0, proxyHost, proxy_.port);
        layer.SetProxyType(0);
        break;
    }
    socket.AppendLayer(&layer);
  }
  if (!socket.Create(0, SOCK_STREAM, kSocketEventAll, nullptr)) return connectFailed("create failed");
  if (useTls_ && !socket.sslLayer().InitSSLConnection()) return connectFailed("SSL layer failed");
  // On a non-blocking socket, "would block" means that the connect has started, so only other
  // errors fail here.
  if (!socket.Connect(target.c_str(), static_cast<unsigned>(port)) && socketLastError() != kWsaEWouldBlock)
    return connectFailed("connect failed");
  wait(0, pumpMessages_, connectTimeoutMs_);
  if (data_ && data_->connected) {
    if (!useTls_) return true;
    // Kind -1 matches no flag, so this pumps events for the full 100 ms unless an abort or the
    // call's end cuts it short. Only then is the TLS state judged; without an established session
    // the connect fails.
    wait(-1, pumpMessages_, 100);
    if (data_ && data_->socket && data_->socket->sslLayer().IsEstablished()) return true;
    TRACE("SSL layer failed");
  }
  // Must be read before connectFailed(), which drops data_.
  if (data_) proxyRefusal_ = data_->proxyReport;
  // No connect event at all is reported as a time-out, also when the user aborted the wait. An
  // event that brought an error reports that error, and connectFailed() carries either through the
  // close.
  if (data_ && !data_->connectDone) setSocketLastError(kWsaETimedOut);
  else if (data_ && data_->connectError != 0) setSocketLastError(data_->connectError);
  return connectFailed("not connected");
}

// Turns the report of the last connect into an error that names the proxy as "host:port". Failures
// other than the three authentication reports give an empty pointer, and so does a connect without
// a proxy report.
RefPtr<ServiceError> MfcSocket::getError() {
  using Layer = CAsyncProxySocketLayer;
  std::string proxy = proxy_.host.toString() + ":" + std::to_string(proxy_.port);
  switch (proxyRefusal_) {
    case Layer::kProxyAuthRequired: return RefPtr<ServiceError>(new ProxyRefusalError(ProxyRefusalError::Asks, proxy));
    case Layer::kProxyAuthFailed: return RefPtr<ServiceError>(new ProxyRefusalError(ProxyRefusalError::Refused, proxy));
    case Layer::kProxyAuthTypeUnknown:
      // Offered no credentials, a proxy that wants them accepts no method.
      return RefPtr<ServiceError>(new ProxyRefusalError(
          credentialsOffered_ ? ProxyRefusalError::NoMethod : ProxyRefusalError::Asks, proxy));
    default: return RefPtr<ServiceError>();
  }
}

bool MfcSocket::isConnected() { return data_ && data_->socket && data_->connected; }

// May be called repeatedly. Afterwards data_ is null, so isConnected(), send() and receive()
// answer false until the next connect().
void MfcSocket::close() {
  if (!data_) return;
  if (data_->socket) data_->socket->Close();
  data_.reset();
}

// Returns true only when the socket has taken all bytes. If Send takes 6000 of 10000, the next
// round offers the remaining 4000 from offset 6000. A length of 0 succeeds without a Send. The
// send time-out applies to each wait, not to the whole transfer.
bool MfcSocket::send(const uchar* data, int length) {
  TRACE_SCOPE("MfcSocket::send");
  if (!data_ || data == nullptr || length < 0 || !data_->socket || !data_->connected) return false;
  TRACE("sending data");
  int total = 0;
  while (total < length) {
    // Cleared before Send, not after it, so that an event raised from then on is not lost.
    data_->sendDone = false;
    int sent = data_->socket->Send(data + total, length - total, 0);
    if (sent < 0) {
      int error = socketLastError();
      if (error != kWsaEWouldBlock) {
        TRACE("%s", socketErrorText(error).c_str());
        return false;
      }
      wait(1, pumpMessages_, sendTimeoutMs_);
      if (!data_ || !data_->socket || !data_->connected) return false;
      if (!data_->sendDone) {
        setSocketLastError(kWsaETimedOut);
        TRACE("%s", socketErrorText(kWsaETimedOut).c_str());
        return false;
      }
      continue;
    }
    total += sent;
  }
  return true;
}

// The bytes are handed over even when the result is false, so the caller can see what arrived
// before the failure.
bool MfcSocket::receive(ByteBuffer& bytes) {
  ByteVec received;
  bool ok = receive(received);
  bytes.assign(received);
  return ok;
}

bool MfcSocket::receive(ByteVec& bytes) {
  platform::GrowingBuffer received;
  bool ok = receive(received, nullptr);
  bytes.assign(received.data(), received.data() + received.size());
  return ok;
}

// Reads one reply until the framing calls it complete, or until the peer closes and the framing
// accepts what came as whole. It is bounded by size, by the reply's own deadline, by the time-out
// of each wait and by the least rate. On failure the buffer keeps the bytes that arrived.
bool MfcSocket::receive(platform::GrowingBuffer& bytes, ReplyObserver* observer) {
  TRACE_SCOPE("MfcSocket::receive");
  bytes.setSize(0);
  tooSlow_ = false;
  if (!data_) return false;
  TRACE("trying to receive data");
  if (!data_->socket || !data_->connected) return false;
  ReplyFraming framing;
  if (maxReplyBytes_ > 0) framing.setLimit(maxReplyBytes_);
  // One byte past the bound is enough to know it is passed.
  size_t cap = static_cast<size_t>(framing.limit()) + 1;
  Stopwatch watch;  // the whole reply's time, beside each wait's
  LowSpeedLimit rate;
  bool closeSeen = false;
  // The buffer grows ahead of the bytes by doubling (to the announced size
  // once that is known), never past the cap, and is not written before the
  // socket fills it; `have` counts what arrived.
  size_t have = 0;
  // Sets the buffer's size to the bytes really received on every way out. It holds a reference to
  // `have`, which must therefore be declared before it.
  struct Trim {
    platform::GrowingBuffer& bytes;
    const size_t& have;
    ~Trim() { bytes.setSize(have); }
  } trim{bytes, have};
  for (;;) {
    size_t want = kReadChunk;
    // A negative value means that the size is not known yet, and a full chunk is asked for. With
    // 1000 bytes missing, only 1000 are requested instead of 262144.
    int64_t missing = framing.remaining(have);
    if (missing > 0 && static_cast<uint64_t>(missing) < want) want = static_cast<size_t>(missing);
    if (cap - have < want) want = cap - have;
    size_t need = have + want;
    // A full buffer of 1 MiB needs 1.25 MiB for the next chunk and is grown to 2 MiB, or to the
    // cap if that is smaller. Doubling keeps the number of copies low for long replies of unknown
    // size.
    if (need > bytes.capacity() && !bytes.reserve(std::max(need, std::min(cap, 2 * bytes.capacity())))) {
      TRACE("no memory for %zu bytes", need);
      return false;
    }
    int got = data_->socket->Receive(bytes.data() + have, static_cast<int>(want), 0);
    if (got > 0) {
      have += static_cast<size_t>(got);
      rate.add(static_cast<size_t>(got));
      TRACE("received %i", got);
      // The framing is asked before the rate, so a reply that is complete succeeds even if its
      // last window was slow. The observer sees the final bytes too, but not data that the framing
      // rejects.
      ReplyFraming::State state = framing.update(bytes.data(), have);
      if (observer != nullptr && state != ReplyFraming::State::Invalid) observer->arrived(bytes.data(), have, framing);
      if (state == ReplyFraming::State::Complete) return true;
      if (state == ReplyFraming::State::Invalid) {
        TRACE("invalid reply: %s", framing.invalidReason().c_str());
        return false;
      }
      if (rate.tooSlow()) return cutTooSlow();
      // `missing` dates from before this read, so this is the step at which the size may first
      // become known. The whole rest is then reserved at once, sparing the doubling.
      if (missing < 0) {
        int64_t total = framing.remaining(have);
        if (total > 0 && !bytes.reserve(have + static_cast<size_t>(total))) {
          TRACE("no memory for %zu bytes", have + static_cast<size_t>(total));
          return false;
        }
      }
      continue;
    }
    if (got == 0) {
      TRACE("remote shutdown");
      // A close with no bytes is a failure; otherwise the framing decides whether a reply may end
      // this way.
      return have != 0 && framing.wholeAtClose(have);
    }
    int error = socketLastError();
    if (error != kWsaEWouldBlock && error != kWsaETimedOut) {
      TRACE("%s", socketErrorText(error).c_str());
      return false;
    }
    // Nothing there yet: wait for the next read event, at most the time-out
    // and never past the end of the least rate's window.
    data_->dataArrived = false;
    int left = deadlineMs_ - watch.elapsedMs();
    // The reply's deadline and an abort both leave the time-out error.
    if (left <= 0 || netShouldEscape()) {
      setSocketLastError(kWsaETimedOut);
      TRACE("%s", socketErrorText(kWsaETimedOut).c_str());
      return false;
    }
    auto windowEnd = rate.windowEnd();
    auto toWindowEnd =
        std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - std::chrono::steady_clock::now());
    // With 2000 ms left of the deadline and a 10000 ms receive time-out, `own` is 2000. If the
    // rate window ends in 1500 ms, the slice is 1500, and the window is judged before the longer
    // wait would fail.
    int own = left < receiveTimeoutMs_ ? left : receiveTimeoutMs_;
    int slice = std::min(own, static_cast<int>(std::max<long long>(0, toWindowEnd.count())));
    // The window ends before the wait's own bounds: its end is judged.
    bool windowFirst = slice < own && windowEnd <= callEnd_;
    wait(2, pumpMessages_, slice);
    if (!data_ || !data_->socket || !data_->connected) return false;
    if (!data_->dataArrived) {
      // The close event can come while data is still unread, so the loop reads again. closeSeen
      // allows this once; a second fruitless wait goes on to the checks below instead of looping.
      if (data_->closed && !closeSeen) {
        closeSeen = true;  // one more read takes the close
        continue;
      }
      if (windowFirst && !netShouldEscape()) {
        // Rounding to whole milliseconds can end the wait just before the window does, and
        // tooSlow() would then not judge it; taking the later time avoids that. A window needs
        // 1024 * 5 = 5120 bytes: with 5119 the reply is cut, with 5120 a new window starts.
        if (!rate.tooSlow(std::max(std::chrono::steady_clock::now(), windowEnd))) continue;
        return cutTooSlow();
      }
      setSocketLastError(kWsaETimedOut);
      TRACE("%s", socketErrorText(kWsaETimedOut).c_str());
      // Silence before the end (the announced one or the close) fails the reply.
      return false;
    }
  }
}

// Leaves the same socket error as an ordinary time-out; tooSlow() is what lets the caller tell the
// two apart. The mark lasts until the next receive().
bool MfcSocket::cutTooSlow() {
  TRACE_SCOPE("MfcSocket::receive");
  tooSlow_ = true;
  setSocketLastError(kWsaETimedOut);
  TRACE("too slow (under %d bytes/s for %d ms)", static_cast<int>(LowSpeedLimit::kBytesPerSecond),
        LowSpeedLimit::kWindowMs);
  return false;
}
