#include "net/GetCrl.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/SystemErrorText.h"
#include "net/AddressUtils.h"
#include "net/DerElementSize.h"
#include "net/LDAPInterface.h"
#include "net/OnlineChecksBound.h"
#include "net/PumpingSocketFactory.h"
#include "net/ReplyFraming.h"
#include "platform/SocketApi.h"

namespace {

struct Settings {
  std::string directoryHost;
  int directoryPort = 389;
  int connectMs = 5000;
  int sendMs = 1000;
  int receiveMs = 5000;
  int deadlineMs = WinCRLs::kDefaultDeadlineMs;  // the whole download
};

// Set and read from any thread: copies are handed out under the lock.
std::mutex gSettingsMutex;
Settings gSettings;

Settings settings() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gSettings;
}

// The status code of an HTTP reply ("404"), empty when it starts with none.
std::string httpStatus(const uchar* reply, size_t size) {
  if (size == 0) return std::string();
  std::string head(reinterpret_cast<const char*>(reply), std::min<size_t>(size, 64));
  if (head.rfind("HTTP/", 0) != 0) return std::string();
  size_t at = head.find(' ');
  if (at == std::string::npos || at + 4 > head.size()) return std::string();
  std::string code = head.substr(at + 1, 3);
  for (char c : code)
    if (c < '0' || c > '9') return std::string();
  return code;
}

// A cause in the language of the run.
std::string say(int32_t key, const char* english) { return catalogTextOr(getCertMsgText(key), english); }

std::string httpStatusCause(const std::string& status) {
  return catalogTextOr(getCertMsgText(CE_CRL_CAUSE_HTTP_STATUS), "HTTP status %ls", status);
}

// The cause of a failed connect, send or read from the thread's socket
// error; the common errors in the language of the run.
std::string socketCause(int32_t otherwiseKey, const char* otherwise) {
  int error = platform::socketLastError();
  if (error == platform::kWsaETimedOut || OnlineChecksBound::passed()) return say(CE_CRL_CAUSE_TIME_OUT, "time-out");
  // "Nothing there yet" is left over from a wait, never why a read failed.
  if (error == 0 || error == platform::kWsaEWouldBlock) return say(otherwiseKey, otherwise);
  static const struct {
    int error;
    int32_t key;
    const char* english;
  } kCommon[] = {
      {platform::kWsaEConnRefused, CE_CRL_CAUSE_REFUSED, "connection refused"},
      {platform::kWsaHostNotFound, CE_CRL_CAUSE_HOST_NOT_FOUND, "host not found"},
      {platform::kWsaEConnReset, CE_CRL_CAUSE_RESET, "connection reset"},
      {platform::kWsaEConnAborted, CE_CRL_CAUSE_RESET, "connection reset"},
      {platform::kWsaENetUnreach, CE_CRL_CAUSE_NET_UNREACHABLE, "network unreachable"},
      {platform::kWsaEHostUnreach, CE_CRL_CAUSE_HOST_UNREACHABLE, "host unreachable"},
  };
  for (const auto& common : kCommon)
    if (error == common.error) return say(common.key, common.english);
  int cause = platform::errnoFromSocketError(error);
  return cause != 0 ? systemErrorText(cause) : platform::socketErrorText(error);
}

bool failed(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

std::string CrlServerAddress::toAddress() const {
  return std::string(isLdap ? "ldap://" : "http://") + host + ":" + std::to_string(port) + "/" + param;
}

void WinCRLs::setDirectoryServer(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings.directoryHost = host;
  gSettings.directoryPort = port;
}

void WinCRLs::setHttpTimeouts(int connectMs, int sendMs, int receiveMs, int deadlineMs) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings.connectMs = connectMs;
  gSettings.sendMs = sendMs;
  gSettings.receiveMs = receiveMs;
  if (deadlineMs > 0) gSettings.deadlineMs = deadlineMs;
}

int findHeaderEnd(const ByteVec& bytes) {
  for (size_t i = 0; i + 5 < bytes.size(); ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
      return static_cast<int>(i + 4);
  return -1;
}

namespace {

// Frames the CRL's revoked entries as the body arrives: a large body on a
// thread of its own, beside the reads, a small one where it arrives; a
// chunked body is read after its decoding instead. The reply buffer is
// reserved whole before the reply comes and so never moves while the
// thread reads it. For a large body a second thread takes the buffer's
// fresh pages a little ahead of the bytes (the kernel clears each page it
// hands out; in the read itself that held up the socket), never more than
// kPagesAhead past what has arrived, whatever length the reply claims.
class CrlArrival : public ReplyObserver {
 public:
  static constexpr int64_t kFramedAside = 1024 * 1024;
  static constexpr size_t kPagesAhead = size_t{8} << 20;
  static constexpr size_t kPagesStep = size_t{2} << 20;
  // The framing thread, once it caught up, is woken when this much more
  // arrived (or at the end), not on every read: each wake-up is a hand-off
  // between threads, and on a busy machine a wait for a core.
  static constexpr size_t kFramingStep = size_t{1} << 20;

  explicit CrlArrival(platform::GrowingBuffer& reply, size_t cap)
      : reply_(reply), base_(reply.data()), reserved_(reply.data() != nullptr && reply.capacity() >= cap) {}
  ~CrlArrival() { finish(); }

  void arrived(const uchar* reply, size_t size, const ReplyFraming& framing) override {
    if (refused_) return;
    if (bodyAt_ == 0) {
      size_t at = framing.headerSize();
      if (framing.kind() != ReplyFraming::Kind::Http || at == 0) return;
      if (framing.chunked() || framing.httpStatus() != 200) {
        refused_ = true;
        return;
      }
      bodyAt_ = at;
      if (reserved_ && reply == base_ && framing.contentLength() >= kFramedAside) {
        try {
          worker_ = std::thread([this] { frameAside(); });
        } catch (const std::system_error&) {
          // No thread to be had: the entries are framed here.
        }
        size_t end = std::min(at + static_cast<size_t>(framing.contentLength()), reply_.capacity());
        try {
          if (worker_.joinable()) pager_ = std::thread([this, end] { takePagesAhead(end); });
        } catch (const std::system_error&) {
          // The pages are taken by the reads.
        }
      }
    }
    if (worker_.joinable()) {
      bool wakeFramer = false;
      bool wakePager = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        available_ = size;
        if (framerWaits_ && available_ >= framerAt_ + kFramingStep) {
          framerWaits_ = false;
          wakeFramer = true;
        }
        // The pager is woken only when the bytes came near enough to the
        // pages it took.
        if (pagerWaits_ && available_ + kPagesAhead > pagerTaken_) {
          pagerWaits_ = false;
          wakePager = true;
        }
      }
      if (wakeFramer) more_.notify_one();
      if (wakePager) room_.notify_one();
    } else {
      scan.advance(reply + bodyAt_, size - bodyAt_);
    }
  }

  // Ends the thread after what arrived is framed; `scan` is the caller's then.
  void finish() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    more_.notify_one();
    room_.notify_one();
    worker_.join();
    if (pager_.joinable()) pager_.join();
  }

  CrlEntryScan scan;

 private:
  void frameAside() {
    size_t framed = bodyAt_;
    for (;;) {
      size_t available;
      bool last;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        framerAt_ = framed;
        framerWaits_ = true;
        more_.wait(lock, [&] { return available_ >= framed + kFramingStep || finished_; });
        framerWaits_ = false;
        available = available_;
        last = finished_;
      }
      if (available > framed) {
        scan.advance(base_ + bodyAt_, available - bodyAt_);
        framed = available;
      }
      if (last) return;
    }
  }

  void takePagesAhead(size_t end) {
    size_t taken = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken = available_;
    }
    while (taken < end) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        pagerTaken_ = taken;
        pagerWaits_ = true;
        room_.wait(lock, [&] { return finished_ || taken < available_ + kPagesAhead; });
        pagerWaits_ = false;
        if (finished_) return;
        taken = std::max(taken, available_);
      }
      size_t to = std::min(end, taken + kPagesStep);
      if (!reply_.takePages(taken, to)) return;
      taken = to;
    }
  }

  platform::GrowingBuffer& reply_;
  const uchar* base_;
  const bool reserved_;
  bool refused_ = false;
  size_t bodyAt_ = 0;
  std::thread worker_;
  std::thread pager_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable room_;  // the pager's
  size_t available_ = 0;
  size_t framerAt_ = 0;  // what the framing thread had framed when it began to wait
  bool framerWaits_ = false;
  size_t pagerTaken_ = 0;
  bool pagerWaits_ = false;
  bool finished_ = false;
};

}  // namespace

bool receive(SocketIfc* socket, CrlBody& body, std::string* why) {
  TRACE_SCOPE("WinCRLs::receive");
  body = CrlBody();
  // A peer gone before the CRL was whole ends the read as a failure.
  if (socket == nullptr || !socket->isConnected())
    return failed(why, say(CE_CRL_CAUSE_CONNECTION_CLOSED, "connection closed"));
  // The socket reads the one reply into one growing buffer and stops at
  // the size limit while the bytes arrive.
  socket->setReplyBounds(static_cast<int64_t>(WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize), 0);
  // All the room the reply may take (one byte past the bound) is reserved
  // before it comes; pages are taken only where bytes arrive.
  const size_t cap = WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize + 1;
  platform::GrowingBuffer reply;
  if (!reply.reserve(cap)) TRACE("no room reserved: the reply buffer grows as the bytes arrive");
  CrlArrival arrival(reply, cap);
  platform::setSocketLastError(0);
  bool received = socket->receive(reply, &arrival);
  arrival.finish();
  if (!received) {
    std::string status = httpStatus(reply.data(), reply.size());
    if (socket->tooSlow()) return failed(why, say(CE_CRL_CAUSE_TOO_SLOW, "too slow"));
    // The socket stops one byte past its bound.
    if (reply.size() > WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize) return failed(why, say(CE_CRL_CAUSE_TOO_LARGE, "the reply is too large"));
    // The bytes that arrived tell a reply the socket's framing refused (a
    // size past the bound, a header no HTTP reply has) from one cut short.
    ReplyFraming framing;
    framing.setLimit(static_cast<int64_t>(WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize));
    framing.update(reply.data(), reply.size());
    std::string cause;
    if (framing.fault() == ReplyFraming::Fault::TooLarge) cause = say(CE_CRL_CAUSE_TOO_LARGE, "the reply is too large");
    else if (framing.fault() == ReplyFraming::Fault::Malformed) cause = say(CE_CRL_CAUSE_NO_HTTP_REPLY, "no HTTP reply");
    else if (reply.empty()) cause = socketCause(CE_CRL_CAUSE_CLOSED, "connection closed without a reply");
    else cause = socketCause(CE_CRL_CAUSE_ENDED_EARLY, "the reply ended early");
    if (cause != say(CE_CRL_CAUSE_TIME_OUT, "time-out") && !status.empty() && status != "200") cause = httpStatusCause(status);
    return failed(why, cause);
  }
  std::string status = httpStatus(reply.data(), reply.size());
  // Whatever the reply holds, a status other than 200 names the failure.
  std::string notCrl = !status.empty() && status != "200" ? httpStatusCause(status) : say(CE_CRL_CAUSE_NOT_A_CRL, "not a CRL");
  TRACE("Temp Data (Received %d bytes): ", static_cast<int>(reply.size()));
  // The socket's framing said where the reply ends; its header is read again
  // for where the body starts and how it is coded.
  ReplyFraming framing;
  framing.setLimit(static_cast<int64_t>(WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize));
  framing.update(reply.data(), reply.size());
  size_t end = framing.headerSize();
  TRACE("startDataIndex=%i", static_cast<int>(end));
  if (framing.kind() != ReplyFraming::Kind::Http || end == 0) return failed(why, say(CE_CRL_CAUSE_NO_HTTP_REPLY, "no HTTP reply"));
  size_t size = reply.size() - end;
  if (framing.chunked()) {
    if (framing.state() != ReplyFraming::State::Complete) return failed(why, say(CE_CRL_CAUSE_ENDED_EARLY, "the reply ended early"));
    size = ReplyFraming::decodeChunks(reply.data() + end, size);
  }
  // The DER header tells the size once: no re-parse of the whole body.
  int64_t expected = derElementSize(reply.data() + end, size);
  if (expected < 0 || reply.data()[end] != 0x30 || expected > static_cast<int64_t>(WinCRLs::kMaxCrlSize) ||
      static_cast<int64_t>(size) < expected) {
    TRACE("body is no DER element");
    return failed(why, notCrl);
  }
  TRACE("try parse asn1...");
  // The body stays where it arrived, behind the header: no move, no copy.
  reply.setSize(end + static_cast<size_t>(expected));
  reply.shrinkToFit();
  std::shared_ptr<const uchar> whole = reply.share();
  if (!whole) return failed(why, systemErrorText(ENOMEM));
  body.bytes = std::shared_ptr<const uchar>(whole, whole.get() + end);
  body.size = static_cast<size_t>(expected);
  if (!framing.chunked()) body.scan = std::move(arrival.scan);
  if (why != nullptr) *why = notCrl;
  return true;
}

bool WinCRLs::getCRLByHttp(const ProxyData& proxy, X509Crl& crl, const std::string& address, std::string* why) {
  TRACE_SCOPE("WinCRLs::getCRLByHttp");
  int port = 80;
  AddressUtils::getPortFromAddress(address, 80, port);
  std::string host;
  AddressUtils::getHostnameFromAddress(address, host);
  std::string param;
  AddressUtils::getParamFromAddress(address, param);
  if (traceIsOn()) {
    TRACE("Address: %s", host.c_str());
    TRACE("Port   : %d", port);
    TRACE("Param  : %s", param.c_str());
  }
  if (host.empty() || !AddressUtils::isSafeRequestText(host) || !AddressUtils::isSafeRequestText(param)) {
    TRACE("Connect error");
    return failed(why, say(CE_CRL_CAUSE_BAD_ADDRESS, "not a usable address"));
  }
  Settings s = settings();
  std::unique_ptr<SocketIfc> socket = makePumpingSocket(proxy.type, proxy.host, proxy.port, proxy.user,
                                                        proxy.password, s.connectMs, s.sendMs, s.receiveMs);
  socket->setReplyBounds(0, s.deadlineMs);
  socket->setCallDeadline(OnlineChecksBound::deadlineIn(s.deadlineMs));
  std::string authority = port == 80 ? host : host + ":" + std::to_string(port);
  std::string request = "GET /" + param + " HTTP/1.1\r\nHost:" + authority + "\r\n\r\n";
  TRACE("Src:%s Address:%s Port:%d", address.c_str(), host.c_str(), port);
  platform::setSocketLastError(0);
  if (!socket->connect(UniString(host), port)) {
    TRACE("Connect error");
    // A proxy that refused its logon is named with its refusal.
    if (RefPtr<ServiceError> refusal = socket->getError()) return failed(why, utf16ToUtf8(refusal->describe()));
    return failed(why, socketCause(CE_CRL_CAUSE_NO_CONNECTION, "no connection"));
  }
  TRACE("Send Get:%s", request.c_str());
  platform::setSocketLastError(0);
  if (!socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size()))) {
    TRACE("Send error");
    return failed(why, socketCause(CE_CRL_CAUSE_NOT_SENT, "the request was not sent"));
  }
  TRACE("Receive...");
  CrlBody body;
  // The cause a body that does not load as a CRL has.
  std::string cause;
  if (!receive(socket.get(), body, &cause)) {
    TRACE("Receive error");
    return failed(why, cause);
  }
  if (!crl.load(std::move(body.bytes), body.size, &body.scan)) {
    TRACE("Receive no crl");
    return failed(why, cause);
  }
  return true;
}

bool WinCRLs::getCRLByLDAP(std::vector<X509Crl>& crls, X509Certificate& certificate, const std::string& address,
                           int deadlineSeconds, std::string* why) {
  TRACE_SCOPE("WinCRLs::getCRLByLDAP");
  std::string host, param;
  AddressUtils::getHostnameFromAddress(address, host);
  AddressUtils::getParamFromAddress(address, param);
  int port = 389;
  AddressUtils::getPortFromAddress(address, 389, port);
  LDAPInterface ldap;
  ldap.init(host, port, param);
  ldap.deadlineSeconds = deadlineSeconds;
  TRACE("get crl %s %d %s...", host.c_str(), port, param.c_str());
  ByteVec bytes;
  std::vector<ByteVec> further;
  ProgressInfo progress;
  // The code only names the cause of a failure.
  int code = ldap.getCRLList(bytes, certificate, progress, &further);
  X509Crl crl;
  if (bytes.empty() || !crl.load(bytes)) {
    TRACE("crl not asn1");
    if (OnlineChecksBound::passed()) return failed(why, say(CE_CRL_CAUSE_TIME_OUT, "time-out"));
    if (ldap.tooSlow) return failed(why, say(CE_CRL_CAUSE_TOO_SLOW, "too slow"));
    if (code & LDAP_OPEN_CONNECTION_FAILURE) return failed(why, say(CE_CRL_CAUSE_NO_DIRECTORY, "no connection to the directory"));
    if (code & LDAP_AUTHENTICATION_FAILURE) return failed(why, say(CE_CRL_CAUSE_LOGIN_REFUSED, "the directory refused the login"));
    if ((code & LDAP_NO_ENTRY) && ldap.entryWithoutCrl)
      return failed(why, say(CE_CRL_CAUSE_NO_CRL_IN_ENTRY, "no CRL in the directory entry"));
    if (code & (LDAP_NO_ENTRY | LDAP_SEARCH_FAILURE)) return failed(why, say(CE_CRL_CAUSE_NO_ENTRY, "no such entry in the directory"));
    return failed(why, bytes.empty() ? say(CE_CRL_CAUSE_NO_CRL_IN_ENTRY, "no CRL in the directory entry")
                                     : say(CE_CRL_CAUSE_NOT_A_CRL, "not a CRL"));
  }
  crls.push_back(crl);
  // The entry's other CRLs of the issuer count as well: a revocation one of
  // them lists is not lost behind the first.
  for (ByteVec& value : further) {
    X509Crl more;
    if (more.load(value)) crls.push_back(std::move(more));
  }
  return true;
}

bool WinCRLs::getCRLFromAD(std::vector<X509Crl>& crls, const std::string& base, bool delta) {
  return openADStore(base, crls, delta, true);
}

bool openADStore(const std::string& base, std::vector<X509Crl>& crls, bool delta, bool withPrefix) {
  TRACE_SCOPE("openADStore");
  std::string address = withPrefix ? "ldap:///" + base : base;
  if (address.find('?') == std::string::npos)
    address += delta ? "?deltaRevocationList" : "?certificateRevocationList";
  Settings s = settings();
  if (s.directoryHost.empty()) {
    TRACE("Store %x / Failed CertOpenStore - %d/%s\nBase:%s", 0, 0, "no directory server", address.c_str());
    return false;
  }
  // The store is the base entry's revocation attribute in the domain directory.
  size_t at = address.find(":///");
  std::string dn = address.substr(at == std::string::npos ? 0 : at + 4);
  dn = dn.substr(0, dn.find('?'));
  UniString text;
  std::vector<ByteVec> certificates;
  X509Certificate none;
  ByteVec bytes;
  std::vector<ByteVec> further;
  int code = LDAPLookup::verify(s.directoryHost, s.directoryPort, dn, std::string(), std::string(), std::string(), text,
                                none, certificates, bytes, true, nullptr, nullptr, &further);
  if (code == LDAP_OPEN_CONNECTION_FAILURE || code == LDAP_AUTHENTICATION_FAILURE || code == LDAP_SEARCH_FAILURE) {
    TRACE("Store %x / Failed CertOpenStore - %d/%s\nBase:%s", 0, code, "directory not reachable", address.c_str());
    return false;
  }
  if (!bytes.empty()) {
    X509Crl crl;
    if (!crl.load(bytes)) {
      TRACE("Keine CRL!");
      return true;
    }
    crls.push_back(crl);
    for (ByteVec& value : further) {
      X509Crl more;
      if (more.load(value)) crls.push_back(std::move(more));
    }
  }
  return true;
}

void lastError2String(int& code, std::string& text) {
  code = errno;
  text = std::strerror(code);
}

bool GetCrl::getCrl(X509Certificate& certificate, const CrlServerAddress& alternative, const ProxyData& proxy,
                    std::vector<X509Crl>& crls, std::vector<std::string>& addresses,
                    std::vector<std::pair<std::string, std::string>>* failures) {
  TRACE_SCOPE("GetCrl::getCrl");
  std::vector<std::string> list;
  if (!certificate.getCRLAddresses(list) || list.empty()) {
    list.clear();
    TRACE("Keine Adresse im Zertifikat.");
    if (alternative.host.empty()) {
      TRACE("Keine alternative Adresse");
      return false;
    }
    list.push_back(alternative.toAddress());
  }
  auto failure = [failures](const std::string& address, const std::string& cause) {
    if (failures != nullptr) failures->emplace_back(address, cause);
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& address = list[i];
    TRACE("Adresse (%d/%d):%s", static_cast<int>(i + 1), static_cast<int>(list.size()), address.c_str());
    if (address.rfind("http://", 0) == 0) {
      TRACE("Select HTTP");
      X509Crl crl;
      std::string why;
      if (WinCRLs::getCRLByHttp(proxy, crl, address, &why)) {
        addresses.push_back(address);
        crls.push_back(crl);
        return true;
      }
      TRACE("No CRL in %s", address.c_str());
      failure(address, why);
    } else if (address.rfind("ldap:///", 0) == 0) {
      TRACE("Select AD");
      std::string param;
      AddressUtils::getParamFromAddress(address, param);
      if (WinCRLs::getCRLFromAD(crls, param, false)) {
        addresses.push_back(address);
        return true;
      }
      TRACE("No CRL in %s", param.c_str());
      failure(address, OnlineChecksBound::passed() ? "time-out" : "the directory store gave no CRL");
    } else if (address.rfind("ldap://", 0) == 0) {
      TRACE("Select LDAP");
      std::string why;
      if (WinCRLs::getCRLByLDAP(crls, certificate, address, alternative.ldapDeadlineSeconds, &why)) {
        addresses.push_back(address);
        return true;
      }
      TRACE("No CRL in %s", address.c_str());
      failure(address, why);
    }
  }
  if (!crls.empty()) return true;
  TRACE("No Crls!");
  return false;
}

std::vector<CrlDownload> GetCrl::fetchPathCrls(const X509Certificate& certificate, const ProxyData& proxy,
                                               DownloadCache& done) {
  TRACE_SCOPE("GetCrl::fetchPathCrls");
  std::vector<CrlDownload> out;
  if (!certificate.valid) return out;
  // The certificate and its issuers (the path starts with the certificate);
  // the judged ones are the first `judged`.
  std::vector<X509Certificate> chain;
  size_t judged = 0;
  {
    X509Manager* store = X509Manager::getInstance();
    std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
    store->loadPendingCerts();
    RefPtr<CertEntry> entry;
    if (!store->getOrCreateEntry(entry, certificate, true, true) || !entry) return out;
    CertEntryPath path;
    store->findParentPath(entry, path);
    // A path that reaches no trust anchor is not checked online: its
    // distribution points are the file sender's choice.
    if (!store->endsInTrustAnchor(path)) {
      TRACE("the path reaches no trust anchor: no download");
      return out;
    }
    for (const RefPtr<CertEntry>& element : path)
      if (element) chain.push_back(element->cert());
    if (chain.empty()) chain.push_back(certificate);
    judged = chain.size();
    // As the revocation check: a trust anchor or self-signed end is not
    // judged by a CRL, nor is a self-signed signer.
    if (store->isSelfSigned(certificate)) judged = 0;
    else if (chain.size() > 1 && (store->isTrustAnchor(path.back().get()) || store->isSelfSigned(chain.back())))
      --judged;
  }
  for (size_t i = 0; i < judged; ++i) {
    X509Certificate cert = chain[i];
    ByteVec der;
    cert.certificateTree.node().getData(der);
    auto known = std::find_if(done.begin(), done.end(), [&der](const auto& d) { return d.first == der; });
    if (known != done.end()) {
      for (CrlDownload d : known->second) {
        d.signer = i == 0;
        out.push_back(d);
      }
      continue;
    }
    std::vector<CrlDownload> mine;
    std::string subject = cert.getSubjectLabel("2 5 4 3");
    std::vector<X509Crl> crls;
    std::vector<std::string> used;
    std::vector<std::pair<std::string, std::string>> failures;
    getCrl(cert, CrlServerAddress(), proxy, crls, used, &failures);
    for (const auto& [address, cause] : failures) mine.push_back({subject, i == 0, address, cause});
    const X509Certificate* issuer = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    for (X509Crl& crl : crls) {
      if (used.empty()) break;
      std::string why = X509CRLManager::getInstance()->addFetchedCrl(std::move(crl), cert, issuer, used.back());
      TRACE("%s: CRL %s %s", subject.c_str(), used.back().c_str(), why.empty() ? "stored" : why.c_str());
      mine.push_back({subject, i == 0, used.back(), why});
    }
    out.insert(out.end(), mine.begin(), mine.end());
    done.emplace_back(std::move(der), std::move(mine));
  }
  return out;
}
