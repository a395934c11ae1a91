#pragma once
// IPv4 TCP sockets on POSIX. Failures set the calling thread's socket error,
// a Windows Sockets error number mapped from errno, because callers compare
// those numbers.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Windows Sockets error numbers that callers test.
enum : int {
  kWsaEIntr = 10004,
  kWsaEBadF = 10009,
  kWsaEAcces = 10013,
  kWsaEFault = 10014,
  kWsaEInval = 10022,
  kWsaEMFile = 10024,
  kWsaEWouldBlock = 10035,
  kWsaEInProgress = 10036,
  kWsaEAlready = 10037,
  kWsaENotSock = 10038,
  kWsaEMsgSize = 10040,
  kWsaEAfNoSupport = 10047,
  kWsaEAddrInUse = 10048,
  kWsaEAddrNotAvail = 10049,
  kWsaENetDown = 10050,
  kWsaENetUnreach = 10051,
  kWsaEConnAborted = 10053,
  kWsaEConnReset = 10054,
  kWsaENoBufs = 10055,
  kWsaEIsConn = 10056,
  kWsaENotConn = 10057,
  kWsaEShutdown = 10058,
  kWsaETimedOut = 10060,
  kWsaEConnRefused = 10061,
  kWsaEHostUnreach = 10065,
  kWsaNotInitialised = 10093,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
};

int wsaErrorFromErrno(int error) noexcept;
// The calling thread's last socket error (0 when none was set).
int socketLastError() noexcept;
void setSocketLastError(int wsaError) noexcept;
// The system's message for a socket error number.
std::string socketErrorText(int wsaError);
// The errno value a socket error was mapped from (the first of several); 0
// for an error that comes from no errno value.
int errnoFromSocketError(int wsaError) noexcept;

// A stream or datagram socket of family IPv4, close-on-exec; kInvalidSocket on failure.
SocketHandle socketCreate(int type);
bool socketSetNonBlocking(SocketHandle handle, bool on);
bool socketSetNoDelay(SocketHandle handle);
// 0, or -1 with the error set (kWsaEWouldBlock while a non-blocking connect runs).
int socketConnect(SocketHandle handle, uint32_t addressNet, uint16_t portNet);
// Any local address when addressNet is 0.
int socketBind(SocketHandle handle, uint32_t addressNet, uint16_t portNet);
// Bytes handed over, or -1 with the error set; never raises SIGPIPE.
long socketSend(SocketHandle handle, const void* data, size_t length);
long socketRecv(SocketHandle handle, void* buffer, size_t length);
int socketShutdown(SocketHandle handle);
int socketListen(SocketHandle handle, int backlog);
// A connection waiting on a listening socket, with the peer's address and
// port (network byte order); kInvalidSocket with the error set.
SocketHandle socketAccept(SocketHandle handle, uint32_t* addressNet, uint16_t* portNet);
// The address and port of the connected peer (network byte order).
int socketPeerName(SocketHandle handle, uint32_t* addressNet, uint16_t* portNet);
int socketClose(SocketHandle handle);
// Bytes readable without blocking, or -1 with the error set.
long socketBytesWaiting(SocketHandle handle);
// The pending error of the socket (SO_ERROR) as a Windows Sockets number.
int socketPendingError(SocketHandle handle);
// The bytes a TCP connection has received so far, read or not (the
// system's count), or -1 while it connects or when the system does not
// tell it.
int64_t socketBytesReceived(SocketHandle handle);

enum : int { kWaitRead = 1, kWaitWrite = 2, kWaitHangup = 4 };
// Waits for the wanted kinds; the kinds that are ready, 0 at the time-out,
// -1 with the error set. A negative time-out waits without limit.
int socketWait(SocketHandle handle, int wanted, int timeoutMs);

// A dotted IPv4 address (four decimal numbers); true with the address in
// network byte order.
bool parseDottedIPv4(const char* text, uint32_t* addressNet) noexcept;
std::string dottedIPv4(uint32_t addressNet);
// The IPv4 addresses of a host name in resolver order; 0, or a Windows
// Sockets error number (kWsaHostNotFound for an unknown name).
int resolveHostIPv4(const char* host, std::vector<uint32_t>* addressesNet);

}  // namespace platform
