#include "platform/SocketApi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Thread.h"

namespace platform {

namespace {

thread_local int tLastSocketError = 0;

struct ErrnoPair {
  int error;
  int wsa;
};

constexpr ErrnoPair kErrnoMap[] = {
    {EINTR, kWsaEIntr},           {EBADF, kWsaENotSock},         {EACCES, kWsaEAcces},
    {EFAULT, kWsaEFault},         {EINVAL, kWsaEInval},          {EMFILE, kWsaEMFile},
    {ENFILE, kWsaEMFile},         {EAGAIN, kWsaEWouldBlock},     {EINPROGRESS, kWsaEWouldBlock},
    {EALREADY, kWsaEAlready},     {ENOTSOCK, kWsaENotSock},      {EMSGSIZE, kWsaEMsgSize},
    {EAFNOSUPPORT, kWsaEAfNoSupport}, {EADDRINUSE, kWsaEAddrInUse}, {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},     {ENETUNREACH, kWsaENetUnreach}, {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset}, {EPIPE, kWsaEConnReset},       {ENOBUFS, kWsaENoBufs},
    {ENOMEM, kWsaENoBufs},        {EISCONN, kWsaEIsConn},        {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},   {ETIMEDOUT, kWsaETimedOut},    {ECONNREFUSED, kWsaEConnRefused},
    {EHOSTUNREACH, kWsaEHostUnreach}, {EHOSTDOWN, kWsaEHostUnreach},
};

int failWithErrno() {
  setSocketLastError(wsaErrorFromErrno(errno));
  return -1;
}

}  // namespace

int wsaErrorFromErrno(int error) noexcept {
  if (error == 0) return 0;
  for (const ErrnoPair& pair : kErrnoMap)
    if (pair.error == error) return pair.wsa;
  return kWsaEInval;
}

int errnoFromSocketError(int wsaError) noexcept {
  for (const ErrnoPair& pair : kErrnoMap)
    if (pair.wsa == wsaError) return pair.error;
  return 0;
}

int socketLastError() noexcept { return tLastSocketError; }
void setSocketLastError(int wsaError) noexcept { tLastSocketError = wsaError; }

std::string socketErrorText(int wsaError) {
  switch (wsaError) {
    case kWsaHostNotFound: return "No such host is known.";
    case kWsaTryAgain: return "This is usually a temporary error during hostname resolution.";
    case kWsaNoRecovery: return "A non-recoverable error occurred during a database lookup.";
    case kWsaNotInitialised: return "The socket layer is not started.";
    default: break;
  }
  for (const ErrnoPair& pair : kErrnoMap)
    if (pair.wsa == wsaError) return errorText(pair.error);
  return "Unknown error " + std::to_string(wsaError);
}

SocketHandle socketCreate(int type) {
  SocketHandle handle = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    failWithErrno();
    return kInvalidSocket;
  }
  return handle;
}

bool socketSetNonBlocking(SocketHandle handle, bool on) {
  int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags < 0) return failWithErrno(), false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(handle, F_SETFL, flags) < 0) return failWithErrno(), false;
  return true;
}

bool socketSetNoDelay(SocketHandle handle) {
  int one = 1;
  if (::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0) return failWithErrno(), false;
  return true;
}

static sockaddr_in makeAddress(uint32_t addressNet, uint16_t portNet) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = addressNet;
  address.sin_port = portNet;
  return address;
}

int socketConnect(SocketHandle handle, uint32_t addressNet, uint16_t portNet) {
  sockaddr_in address = makeAddress(addressNet, portNet);
  if (::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  return failWithErrno();
}

int socketBind(SocketHandle handle, uint32_t addressNet, uint16_t portNet) {
  sockaddr_in address = makeAddress(addressNet, portNet);
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  return failWithErrno();
}

int socketListen(SocketHandle handle, int backlog) {
  if (::listen(handle, backlog) == 0) return 0;
  return failWithErrno();
}

SocketHandle socketAccept(SocketHandle handle, uint32_t* addressNet, uint16_t* portNet) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  for (;;) {
    int accepted = ::accept4(handle, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted >= 0) {
      if (addressNet != nullptr) *addressNet = address.sin_addr.s_addr;
      if (portNet != nullptr) *portNet = address.sin_port;
      return accepted;
    }
    if (errno != EINTR) {
      failWithErrno();
      return kInvalidSocket;
    }
  }
}

int socketPeerName(SocketHandle handle, uint32_t* addressNet, uint16_t* portNet) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failWithErrno();
  if (addressNet != nullptr) *addressNet = address.sin_addr.s_addr;
  if (portNet != nullptr) *portNet = address.sin_port;
  return 0;
}

long socketSend(SocketHandle handle, const void* data, size_t length) {
  for (;;) {
    ssize_t sent = ::send(handle, data, length, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno != EINTR) return failWithErrno();
  }
}

long socketRecv(SocketHandle handle, void* buffer, size_t length) {
  for (;;) {
    ssize_t received = ::recv(handle, buffer, length, 0);
    if (received >= 0) return static_cast<long>(received);
    if (errno != EINTR) return failWithErrno();
  }
}

int socketShutdown(SocketHandle handle) { return ::shutdown(handle, SHUT_RDWR) == 0 ? 0 : failWithErrno(); }

int socketClose(SocketHandle handle) { return ::close(handle) == 0 ? 0 : failWithErrno(); }

long socketBytesWaiting(SocketHandle handle) {
  int waiting = 0;
  if (::ioctl(handle, FIONREAD, &waiting) < 0) return failWithErrno();
  return waiting;
}

int socketPendingError(SocketHandle handle) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return wsaErrorFromErrno(errno);
  return wsaErrorFromErrno(error);
}

int socketWait(SocketHandle handle, int wanted, int timeoutMs) {
  pollfd entry{};
  entry.fd = handle;
  if (wanted & kWaitRead) entry.events |= POLLIN;
  if (wanted & kWaitWrite) entry.events |= POLLOUT;
  for (;;) {
    int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failWithErrno();
    }
    if (ready == 0) return 0;
    int kinds = 0;
    if (entry.revents & (POLLIN | POLLERR | POLLHUP)) kinds |= kWaitRead;
    if (entry.revents & (POLLOUT | POLLERR)) kinds |= kWaitWrite;
    if (entry.revents & (POLLHUP | POLLERR)) kinds |= kWaitHangup;
    return kinds & (wanted | kWaitHangup);
  }
}

bool parseDottedIPv4(const char* text, uint32_t* addressNet) noexcept {
  if (text == nullptr) return false;
  in_addr address{};
  if (::inet_pton(AF_INET, text, &address) != 1) return false;
  if (addressNet != nullptr) *addressNet = address.s_addr;
  return true;
}

std::string dottedIPv4(uint32_t addressNet) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = addressNet;
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

int resolveHostIPv4(const char* host, std::vector<uint32_t>* addressesNet) {
  if (addressesNet != nullptr) addressesNet->clear();
  if (host == nullptr || *host == '\0') return kWsaHostNotFound;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int result = ::getaddrinfo(host, nullptr, &hints, &list);
  if (result != 0) {
    switch (result) {
      case EAI_AGAIN: return kWsaTryAgain;
      case EAI_FAIL: return kWsaNoRecovery;
      case EAI_MEMORY: return kWsaENoBufs;
      case EAI_SYSTEM: return wsaErrorFromErrno(errno);
      default: return kWsaHostNotFound;
    }
  }
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
    if (addressesNet == nullptr) continue;
    bool seen = false;
    for (uint32_t known : *addressesNet) seen = seen || known == address;
    if (!seen) addressesNet->push_back(address);
  }
  ::freeaddrinfo(list);
  return 0;
}

}  // namespace platform
