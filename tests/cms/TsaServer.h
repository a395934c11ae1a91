#pragma once
// The time-stamp authority of the tests: openssl ts -reply behind
// tests/fixtures/tsa_server.py on a free port of 127.0.0.1, and the
// companion library of the build tree.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cms/Pk7Fixtures.h"

inline std::string libraryPath() { return std::string(QV_BINARY_DIR) + "/tools/ostrel/libOstrelAPI.so"; }

// The first line of the peer's output, a port number; 0 when none came
// before the deadline.
inline int readPort(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    line.append(buffer, static_cast<size_t>(n));
  }
  return std::atoi(line.c_str());
}

// True once an HTTP request to the port gets a status line back.
inline bool answers(int port, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const char request[] = "GET /ready HTTP/1.0\r\n\r\n";
      if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
        char buffer[16];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) reply.assign(buffer, static_cast<size_t>(n));
      }
    }
    close(fd);
    if (reply.rfind("HTTP/", 0) == 0) return true;
    poll(nullptr, 0, 20);  // the next probe
  }
  return false;
}

// openssl ts -reply behind tests/fixtures/tsa_server.py, stopped at the end.
// Ready once it has named its port and answers HTTP there; both waits have
// a deadline.
class TsaServer {
 public:
  TsaServer(const std::string& key, const std::string& cert) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::string script = std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsa_server.py";
      std::string config = pk7Fixture("tsa.cnf"), k = pk7Fixture(key), c = pk7Fixture(cert);
      execlp("python3", "python3", script.c_str(), config.c_str(), k.c_str(), c.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    port = readPort(out[0], deadline);
    close(out[0]);
    if (port > 0 && !answers(port, deadline)) port = 0;
    EXPECT_GT(port, 0) << "the time-stamp server did not come up";
  }
  ~TsaServer() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    close(stdin_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port = 0;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};
