/*
 * Starts a Python script as a child process before the first test and hands the tests what it
 * reports about its servers. The constructor enters the object in one process-wide pointer. SetUp
 * then spawns the script with pipes on its standard input and output, waits for one READY line and
 * keeps it. The lookups for ports, texts and files search that stored line, so they give useful
 * answers only after SetUp. Small helpers for HTTP text and for waiting with a time limit stand
 * beside it.
 */
#pragma once
// The real peers of the socket tests: tests/fixtures/net_peers.py started
// once per test program; its standard input closing stops it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "net/EscapeQuery.h"
#include "platform/SocketDispatcher.h"
#include "support/FixtureDir.h"

extern char** environ;

class NetPeers : public ::testing::Environment {
 public:
  static NetPeers*& instance() {
    static NetPeers* peers = nullptr;
    return peers;
  }
  explicit NetPeers(std::vector<std::string> extra = {}, std::string script = "net_peers.py")
      : extra_(std::move(extra)), script_(std::move(script)) {
    instance() = this;
  }

  void SetUp() override {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, which gets just the copies on
    // descriptors 0 and 1. Were the writing end of its own input inherited, the child would never
    // see that input close.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("no pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + script_;
    std::vector<std::string> args = {"python3", script};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // These pointers lead into the strings of args, so args must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    // Checked after both descriptors are stored, so that the TearDown inside fail() can close
    // them.
    if (spawned != 0) fail("python3 not started");
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      // Waking after at most 500 ms lets the loop look at its deadline even when the script stays
      // silent.
      pollfd p{fromChild_, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (line.rfind("READY ", 0) != 0) fail("peers did not start: " + line);
    info_ = line;
    if (!text("missing").empty()) fail("peers not listening: " + info_);
  }

  // Without its peers the program fails as a whole; a failed environment
  // would only make the tests count as skipped.
  [[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    TearDown();
    std::exit(1);
  }

  void TearDown() override {
    // The input must be closed before waitpid: the script runs until then, and the wait would not
    // end.
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (fromChild_ >= 0) ::close(fromChild_);
    pid_ = -1;
  }

  int port(const std::string& name) const {
    // The key includes quotes, colon and blank, so a name does not match inside a longer one. For
    // "ocsp": 4711 atoi starts at the 4 and stops behind the last digit; an unknown name gives 0.
    std::string key = "\"" + name + "\": ";
    size_t at = info_.find(key);
    return at == std::string::npos ? 0 : std::atoi(info_.c_str() + at + key.size());
  }
  // A string field, or for "missing" the list's content.
  std::string text(const std::string& name) const {
    std::string key = "\"" + name + "\": ";
    size_t at = info_.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    if (info_[at] == '[') {
      size_t end = info_.find(']', at);
      return info_.substr(at + 1, end - at - 1);
    }
    size_t end = info_.find('"', at + 1);
    return info_.substr(at + 1, end - at - 1);
  }
  // A file the web peer serves.
  ByteVec file(const std::string& name) const { return readFixtureFile(text("www") + "/" + name); }
  // A file the script made for the tests (under "dir").
  ByteVec fixture(const std::string& name) const { return readFixtureFile(text("dir") + "/" + name); }

 private:
  std::vector<std::string> extra_;
  std::string script_;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string info_;
};

inline NetPeers& peers() { return *NetPeers::instance(); }

inline std::string httpGet(const std::string& target, const std::string& extraHeaders = std::string()) {
  // extraHeaders must end each header with CR LF itself, since the last CR LF here has to form the
  // blank line.
  return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// The body of an HTTP reply (behind the blank line).
inline ByteVec replyBody(const ByteVec& reply) {
  static const unsigned char kEnd[] = {'\r', '\n', '\r', '\n'};
  auto at = std::search(reply.begin(), reply.end(), std::begin(kEnd), std::end(kEnd));
  if (at == reply.end()) return ByteVec();
  return ByteVec(at + 4, reply.end());
}

inline std::string statusLine(const ByteVec& reply) {
  std::string text(reply.begin(), reply.end());
  return text.substr(0, text.find("\r\n"));
}

// An abort switch for the network waits.
class TestEscape : public EscapeQueryIfc {
 public:
  bool shouldEscape() override { return escape; }
  bool escape = false;
};

// Runs dispatcher steps until done() or the time is up.
template <class Done>
bool pumpUntil(Done done, int milliseconds = 5000) {
  // done() is asked before the clock, so a condition that already holds succeeds even with a limit
  // of 0.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    platform::SocketDispatcher::pumpCurrentThread(10);
  }
  return true;
}
