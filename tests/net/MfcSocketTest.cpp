/*
 * Drives MfcSocket and the layers under it against peers running on this machine: an origin
 * server, proxies, a server with awkward replies and TLS servers. Most tests take the same path:
 * configure a socket, connect, then send a request and read the reply through get. Time limits are
 * chosen beside the socket's own time-outs, so that a result reached by waiting shows up as a
 * failure. The TLS tests share the default CA file, a static setting of the TLS layer, which they
 * set before connecting and put back to empty at the end.
 */
#include "net/MfcSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "NetPeers.h"

namespace {

using namespace platform;

// GoogleTest owns the environment once it is added and deletes it itself. Being a global, it is
// registered before the tests run.
auto* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "tinyproxy,dante,microsocks,tls"}));

long msSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Sets plain TCP and long time-outs, so a test that wants TLS or shorter times must set them after
// this call and before connect. Null user and password become empty strings.
void configure(MfcSocket& socket, int type, const char* peer, const char* user, const char* password) {
  socket.setPumpMessages(true);
  socket.setUseTls(false);
  // Generous for the good paths (a loaded machine relays slowly); the
  // tests of time-outs set their own.
  socket.setTimeouts(10000, 10000, 10000);
  ProxyData proxy;
  // Without a peer the port is 0, which serves the direct rows; a row that needs a dead proxy
  // overwrites it.
  proxy.setProxy(type, UniString("127.0.0.1"), static_cast<uint16_t>(peer != nullptr ? peers().port(peer) : 0),
                 UniString(user != nullptr ? user : ""), SecureString(std::string(password != nullptr ? password : "")));
  socket.setProxy(proxy);
}

// A failed send returns before reading and leaves the reply as it was; otherwise the result is
// that of receive, which may fail with bytes already in the reply.
bool get(MfcSocket& socket, const std::string& path, ByteVec& reply) {
  std::string request = httpGet(path);
  if (!socket.send(ByteVec(request.begin(), request.end()))) return false;
  return socket.receive(reply);
}

TEST(MfcSocketTest, EveryProxyPathFetchesTheFileByteForByte) {
  struct Case {
    const char* name;
    // As the rows use it: 0 is direct, 1 SOCKS4, 2 SOCKS4a, 3 SOCKS5 and 4 HTTP CONNECT. A number
    // outside these, here 5, must connect directly.
    int type;
    const char* peer;
    const char* user;
    const char* password;
    // Only the SOCKS4a row gives a host name, since that protocol lets the proxy resolve it; names
    // under .test are reserved and not found in public DNS.
    const char* target;
  } cases[] = {
      {"direct", 0, nullptr, nullptr, nullptr, "127.0.0.1"},
      {"unknown proxy type connects directly", 5, "dante", nullptr, nullptr, "127.0.0.1"},
      {"socks4", 1, "dante", nullptr, nullptr, "127.0.0.1"},
      {"socks4a", 2, "socks4a", nullptr, nullptr, "origin.test"},
      {"socks5", 3, "dante", nullptr, nullptr, "127.0.0.1"},
      {"socks5 with user and password", 3, "microsocks", "quser", "qpass", "127.0.0.1"},
      {"http connect with user and password", 4, "tinyproxy", "quser", "qpass", "127.0.0.1"},
  };
  ByteVec expected = peers().file("big.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MfcSocket socket;
    configure(socket, c.type, c.peer, c.user, c.password);
    ASSERT_TRUE(socket.connect(UniString(c.target), peers().port("origin")));
    EXPECT_TRUE(socket.isConnected());
    ByteVec reply;
    ASSERT_TRUE(get(socket, "/big.bin", reply));
    EXPECT_EQ(statusLine(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(replyBody(reply), expected);
    ByteBuffer buffer;
    EXPECT_FALSE(socket.receive(buffer));  // the server closed
    socket.close();
    EXPECT_FALSE(socket.isConnected());
  }
}

TEST(MfcSocketTest, ProxiesThatRefuseEndTheConnect) {
  struct Case {
    const char* name;
    int type;
    const char* peer;
    const char* user;
    const char* password;
    const char* refusal;  // the error named with the proxy, none when empty
  } cases[] = {
      {"http proxy without credentials (407)", 4, "tinyproxy", nullptr, nullptr,
       "The proxy %s asks for a user name and password"},
      {"http proxy with a user but an empty password goes without", 4, "tinyproxy", "quser", "",
       "The proxy %s asks for a user name and password"},
      {"socks5 wrong password", 3, "microsocks", "quser", "wrong", "The proxy %s refused the user name and password"},
      {"socks5 proxy that wants credentials, none set", 3, "microsocks", nullptr, nullptr,
       "The proxy %s asks for a user name and password"},
      {"socks5 proxy not there", 3, nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MfcSocket socket;
    configure(socket, c.type, c.peer, c.user, c.password);
    // The first time-out, 8000 ms, lies above the 6000 ms allowed below, so a connect that sat it
    // out would fail the row.
    socket.setTimeouts(8000, 1000, 1500);
    // Replaces the port 0 left by configure with one where no proxy is expected to listen. It must
    // happen before connect.
    if (c.peer == nullptr) socket.proxy().port = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.connect(UniString("127.0.0.1"), peers().port("origin")));
    EXPECT_LT(msSince(start), 6000) << "a refusal must not wait for the time-out";
    EXPECT_FALSE(socket.isConnected());
    EXPECT_FALSE(socket.send(ByteVec{1}));
    // Fetched after the failed send, so the proxy's error must outlast that call as well.
    RefPtr<ServiceError> error = socket.getError();
    std::string refusal(c.refusal);
    if (refusal.empty()) {
      // No proxy answered, so there is no refusal to report.
      EXPECT_FALSE(error);
    } else {
      // A refusal text without %s would make replace throw std::out_of_range, so new rows need the
      // placeholder.
      refusal.replace(refusal.find("%s"), 2, "127.0.0.1:" + std::to_string(peers().port(c.peer)));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->describe(), UString(refusal));
    }
  }
}

TEST(MfcSocketTest, RepliesEndByLengthOrCloseAndSilenceTimesOut) {
  struct Case {
    const char* path;
    bool ok;
    // Counts headers and body together; 0 means the size is not compared, not that the reply is
    // empty.
    size_t size;  // whole reply
  } cases[] = {
      {"/split", true, 0}, {"/raw4096", true, 4096}, {"/http1024", true, 1024},
      {"/chunked", true, 0}, {"/closemid", false, 0}, {"/silent", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MfcSocket socket;
    configure(socket, 0, nullptr, nullptr, nullptr);
    bool silent = std::string(c.path) == "/silent";
    // The silent row must run into its 1500 ms, give or take the 1400 to 3500 allowed below. The
    // others get 20000 ms, above their 15000 limit, so a reply that only ended by time-out is
    // caught.
    socket.setTimeouts(10000, 10000, silent ? 1500 : 20000);
    ASSERT_TRUE(socket.connect(UniString("127.0.0.1"), peers().port("fault")));
    ByteVec reply;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(socket, c.path, reply), c.ok);
    long ms = msSince(start);
    if (c.size != 0) {
      EXPECT_EQ(reply.size(), c.size);
    }
    if (std::string(c.path) == "/split") {
      EXPECT_EQ(replyBody(reply).size(), 300u);
    }
    if (silent) {
      EXPECT_GE(ms, 1400);
      EXPECT_LT(ms, 3500);
    } else {
      EXPECT_LT(ms, 15000) << "ended by the time-out, not by the reply";
    }
  }
}

TEST(MfcSocketTest, LargeSendsCompleteOrTimeOut) {
  // 8u << 20 is 8 * 1,048,576 = 8,388,608, the seven digits that the reply must end in.
  const size_t kBody = 8u << 20;
  std::string head = "POST /sink HTTP/1.0\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  ByteVec request(head.begin(), head.end());
  request.resize(request.size() + kBody, 'b');
  {
    MfcSocket socket;
    configure(socket, 0, nullptr, nullptr, nullptr);
    socket.setTimeouts(4000, 4000, 4000);
    ASSERT_TRUE(socket.connect(UniString("127.0.0.1"), peers().port("fault")));
    ASSERT_TRUE(socket.send(request));
    ByteVec reply;
    ASSERT_TRUE(socket.receive(reply));
    EXPECT_EQ(std::string(reply.begin(), reply.end()).substr(reply.size() - 7), "8388608");
  }
  {
    MfcSocket socket;
    configure(socket, 0, nullptr, nullptr, nullptr);
    socket.setTimeouts(4000, 1000, 1000);
    ASSERT_TRUE(socket.connect(UniString("127.0.0.1"), peers().port("fault")));
    std::string silent = httpGet("/silent");
    ByteVec flood(silent.begin(), silent.end());
    // Brings the whole message to 64 MiB, request text included. The send has to give up on its
    // own time-out of 1000 ms, well inside the 10 seconds allowed.
    flood.resize(64u << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.send(flood));
    EXPECT_LT(msSince(start), 10000);
  }
}

TEST(MfcSocketTest, ConnectToAClosedPortFailsWithoutWaitingTheTimeOut) {
  MfcSocket socket;
  configure(socket, 0, nullptr, nullptr, nullptr);
  auto start = std::chrono::steady_clock::now();
  // The local system refuses such a port at once; the limit of 1000 ms is a tenth of the time-out
  // from configure.
  EXPECT_FALSE(socket.connect(UniString("127.0.0.1"), 1));
  EXPECT_LT(msSince(start), 1000);
  // An empty host name has to fail as well, and neither failure leaves an error object, as no
  // proxy took part.
  EXPECT_FALSE(socket.connect(UniString(""), 80));
  EXPECT_FALSE(socket.getError());
}

TEST(MfcSocketTest, AbortEndsAWait) {
  MfcSocket socket;
  configure(socket, 0, nullptr, nullptr, nullptr);
  socket.setTimeouts(2000, 1000, 10000);
  ASSERT_TRUE(socket.connect(UniString("127.0.0.1"), peers().port("fault")));
  std::string request = httpGet("/silent");
  ASSERT_TRUE(socket.send(ByteVec(request.begin(), request.end())));
  TestEscape escape;
  escape.escape = true;
  // Installed only after connect and send, so that just the receive is cut short. The query points
  // at a local object and must be cleared before that goes out of scope; the check in between is
  // an EXPECT, which lets the test go on to the clearing.
  setEscapeQuery(&escape);
  ByteVec reply;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.receive(reply));
  setEscapeQuery(nullptr);
  // Far below the receive time-out of 10000 ms, so only the abort can have ended the wait in time.
  EXPECT_LT(msSince(start), 500);
}

TEST(MfcSocketTlsTest, ServerCertificateAndHostNameAreVerified) {
  CAsyncSslSocketLayer::setDefaultCaFile(peers().text("ca"));
  struct Case {
    const char* name;
    const char* server;
    int proxyType;
    // The last row uses the same server as the first and differs only in this flag, so its failure
    // comes from the missing CA. The tls_wrong row keeps the CA and fails on the host name
    // instead.
    bool withCa;
    bool ok;
  } cases[] = {
      {"good certificate", "tls_good", 0, true, true},
      {"good certificate through socks5", "tls_good", 3, true, true},
      {"certificate for another host", "tls_wrong", 0, true, false},
      {"issuer not trusted", "tls_good", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the socket is made and connected, as it belongs to the layer class and not to one
    // socket.
    CAsyncSslSocketLayer::setDefaultCaFile(c.withCa ? peers().text("ca") : "");
    MfcSocket socket;
    configure(socket, c.proxyType, c.proxyType != 0 ? "dante" : nullptr, nullptr, nullptr);
    socket.setUseTls(true);
    // The certificate is judged within connect: a rejected one makes it return false, and no
    // request is sent.
    bool connected = socket.connect(UniString("localhost"), peers().port(c.server));
    EXPECT_EQ(connected, c.ok);
    if (!connected) continue;
    ByteVec reply;
    ASSERT_TRUE(get(socket, "/", reply));
    EXPECT_EQ(statusLine(reply), "HTTP/1.0 200 ok");
    socket.close();
  }
  CAsyncSslSocketLayer::setDefaultCaFile("");
}

// Keeps what arrives from the socket to itself while holding, and on its
// release lets those bytes come in just after the reader first looks: the
// reader takes them in the same round of reads, so no read event comes
// for them.
class ArrivingLateLayer : public CAsyncSocketExLayer {
 public:
  // Events go up as the proxy layer sends them, through the layer above's state.
  void OnConnect(int error) override { PostLayerEvent(kSocketEventConnect, error, true); }
  void OnSend(int error) override { PostLayerEvent(kSocketEventWrite, error, true); }
  // While holding, drains the socket into held and tells the layer above nothing. The loop ends
  // when a read gives 0, the peer's close, or a negative result, such as nothing more to read for
  // now.
  void OnReceive(int error) override {
    if (!holding) {
      PostLayerEvent(kSocketEventRead, error, true);
      return;
    }
    unsigned char buffer[4096];
    int got;
    while ((got = ReceiveNext(buffer, sizeof buffer, 0)) > 0) held.insert(held.end(), buffer, buffer + got);
    if (got == 0) ended = true;
  }
  void OnClose(int error) override {
    if (!holding) PostLayerEvent(kSocketEventClose, error, true);
    else ended = true;
  }
  // The first call after release reports would-block although bytes are held; later calls hand
  // those out in order, and once they are gone reads go straight to the next layer. With 5000
  // bytes held and a 4096 byte buffer, the calls give -1, 4096, then 904.
  int Receive(void* buffer, int length, int flags) override {
    if (arriving) {
      arriving = false;
      setSocketLastError(kWsaEWouldBlock);
      return -1;
    }
    if (held.empty()) return ReceiveNext(buffer, length, flags);
    int n = std::min(length, static_cast<int>(held.size()));
    std::copy_n(held.begin(), n, static_cast<unsigned char*>(buffer));
    held.erase(held.begin(), held.begin() + n);
    return n;
  }
  // Raises no read event, so the bytes are found only if the reader calls Receive by itself.
  void release() {
    holding = false;
    arriving = true;
  }
  bool holding = false, arriving = false, ended = false;
  ByteVec held;
};

class ConnectWatcher : public CAsyncSocketEx {
 public:
  // A failed connect leaves the flag false, and the waiting test then runs to the end of its
  // pumpUntil time.
  void OnConnect(int error) override { connected = error == 0; }
  bool connected = false;
};

// The bytes of the whole TLS records at the front.
size_t wholeRecords(const ByteVec& bytes) {
  size_t at = 0;
  while (at + 5 <= bytes.size()) {
    // A TLS record starts with five bytes: type, two of version, and the length with its high byte
    // first. Length bytes 0x10 and 0x11 mean 4113, so the record ends 4118 bytes after its start.
    // A record not yet complete is left out of the count.
    size_t end = at + 5 + (size_t{bytes[at + 3]} << 8 | bytes[at + 4]);
    if (end > bytes.size()) break;
    at = end;
  }
  return at;
}

TEST(MfcSocketTlsTest, RecordsTheSecondReadBroughtAreHandedOut) {
  // Reply records come in while the layer reads the socket on the reader's
  // call; nothing else will tell it they are there.
  CAsyncSslSocketLayer::setDefaultCaFile(peers().text("ca"));
  CAsyncSslSocketLayer tls;
  ArrivingLateLayer late;
  ConnectWatcher socket;
  // The layer appended later lies nearer the socket, so late sits under tls and holds encrypted
  // records. Both are declared before the socket and so outlive it.
  ASSERT_TRUE(socket.AppendLayer(&tls));
  ASSERT_TRUE(socket.AppendLayer(&late));
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(tls.InitSSLConnection());
  socket.Connect("localhost", static_cast<unsigned>(peers().port("tls_files")));
  ASSERT_TRUE(pumpUntil([&] { return socket.connected; }, 20000));
  // Only now, since the handshake needs its bytes passed up, yet before the request goes out, so
  // that no part of the reply slips by.
  late.holding = true;
  std::string request = httpGet("/k4096.bin");
  ASSERT_EQ(socket.Send(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
  // The record of the file is whole (the server's session tickets are far smaller).
  ASSERT_TRUE(pumpUntil([&] { return wholeRecords(late.held) > 4096; }, 20000));
  late.release();
  unsigned char buffer[8192];
  // This single call has to get past the one would-block answer and decrypt what a further read
  // brings.
  int got = socket.Receive(buffer, sizeof buffer);
  ASSERT_GT(got, 0) << "records read on this call were left undecrypted";
  ByteVec reply(buffer, buffer + got);
  const ByteVec expected = peers().file("k4096.bin");
  // The first call may return only part of the reply, so the rest is gathered until the body
  // matches the file.
  EXPECT_TRUE(pumpUntil(
      [&] {
        while ((got = socket.Receive(buffer, sizeof buffer)) > 0) reply.insert(reply.end(), buffer, buffer + got);
        return replyBody(reply) == expected;
      },
      20000));
  EXPECT_EQ(statusLine(reply), "HTTP/1.0 200 ok");
  socket.Close();
  CAsyncSslSocketLayer::setDefaultCaFile("");
}

// Returns the number after the first line that starts with the field, or -1 if there is none. atol
// skips the blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
long residentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

TEST(MfcSocketTlsTest, TlsLayerHoldsTheReplyBoundWhileTheBytesArrive) {
  // 64 MB over TLS against a bound of 8 MiB: the read stops at the bound
  // and the layer below buffers little beside it (the peak also holds the
  // growing reply's earlier blocks, which the sanitizer keeps a while).
  CAsyncSslSocketLayer::setDefaultCaFile(peers().text("ca"));
  MfcSocket socket;
  configure(socket, 0, nullptr, nullptr, nullptr);
  socket.setUseTls(true);
  socket.setTimeouts(5000, 2000, 5000);
  socket.setReplyBounds(8 << 20, 20000);
  ASSERT_TRUE(socket.connect(UniString("localhost"), peers().port("tls_files")));
  // On Linux, writing 5 here resets the peak resident size to the current one, so VmHWM below
  // reflects this reply and not earlier tests. The temporary stream is flushed and closed at the
  // end of the statement.
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = residentKb("VmRSS:");
  ByteVec reply;
  EXPECT_FALSE(get(socket, "/zeros64.bin", reply));
  long growth = residentKb("VmHWM:") - before;
  std::printf("TLS reply of 64 MB against a bound of 8 MiB: peak +%ld KiB\n", growth);
  // 48 MiB leaves room for the 8 MiB bound and its copies but not for the full 64 MB.
  EXPECT_LT(growth, 48 * 1024);
  // The reply may go one byte past the bound, to 8,388,609.
  EXPECT_LE(reply.size(), size_t{8 << 20} + 1);
  socket.close();
  CAsyncSslSocketLayer::setDefaultCaFile("");
}

TEST(MfcSocketTlsTest, TrustedFingerprintAcceptsOnlyThatCertificate) {
  // A certificate that failed the check passes only by a listed fingerprint.
  MfcSocketData sink;
  std::array<unsigned char, 20> fingerprint{};
  sink.trustedFingerprints.push_back(fingerprint);
  // Gets the address of the list, so sink is declared first and outlives the socket.
  ASocketQR04 socket(&sink.trustedFingerprints);
  SslCertificateData other;
  other.sha1[0] = 1;
  // The callback is called directly, without a connection: 0 turns the certificate down and 1
  // accepts it. Here one differing byte is enough for 0.
  EXPECT_EQ(socket.OnLayerCallback(&socket.sslLayer(), 1, CAsyncSslSocketLayer::kSslVerifyCertificate,
                                   reinterpret_cast<intptr_t>(&other)),
            0);
  std::memcpy(other.sha1, fingerprint.data(), 20);
  EXPECT_EQ(socket.OnLayerCallback(&socket.sslLayer(), 1, CAsyncSslSocketLayer::kSslVerifyCertificate,
                                   reinterpret_cast<intptr_t>(&other)),
            1);
  // Without certificate data there is nothing to compare, and the answer must be a refusal.
  EXPECT_EQ(socket.OnLayerCallback(&socket.sslLayer(), 1, CAsyncSslSocketLayer::kSslVerifyCertificate, 0), 0);
}

}  // namespace
