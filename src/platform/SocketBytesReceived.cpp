// Apart from SocketApi.cpp: the system's tcp_info with its byte counts
// comes from the kernel's header, which the C library's cannot stand beside.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "platform/SocketApi.h"

namespace platform {

int64_t socketBytesReceived(SocketHandle handle) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (handle < 0 || ::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  // Still connecting (SYN_SENT 2, SYN_RECV 3): nothing can have arrived yet.
  if (info.tcpi_state == 2 || info.tcpi_state == 3) return -1;
  // An older system fills a shorter record.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return -1;
  return static_cast<int64_t>(info.tcpi_bytes_received);
}

}  // namespace platform
