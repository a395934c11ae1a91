#include "net/USocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "net/Authentication.h"
#include "NetPeers.h"
#include "net/SocketUSocket.h"

namespace {

auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "squid"}));

struct Fetch {
  bool ok = false;
  ByteVec reply;
  std::string error;
  long ms = 0;
};

Fetch fetch(int port, const std::string& request, int timeoutMs = 2000) {
  TRACE_SCOPE("USocketTest::fetch");
  Fetch result;
  USocket socket;
  socket.setTimeouts(timeoutMs, timeoutMs, timeoutMs);
  EXPECT_TRUE(socket.Create());
  auto start = std::chrono::steady_clock::now();
  if (!socket.Connect("127.0.0.1", port)) {
    result.error = traceGetError();
    return result;
  }
  EXPECT_TRUE(socket.Send(ByteVec(request.begin(), request.end())));
  result.ok = socket.Receive(result.reply);
  if (!result.ok) result.error = traceGetError();
  result.ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  socket.Close();
  return result;
}

TEST(USocketTest, FetchesFilesWholeFromTheOriginServer) {
  for (const char* name : {"small.txt", "k1024.bin", "k4096.bin", "big.bin"}) {
    SCOPED_TRACE(name);
    Fetch f = fetch(peers().port("origin"), httpGet(std::string("/") + name));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(statusLine(f.reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(replyBody(f.reply), peers().file(name));
  }
}

TEST(USocketTest, FaultServersGiveWholeRepliesOrClearFailures) {
  struct Case {
    const char* path;
    bool ok;
    size_t bodySize;  // of an HTTP reply; raw replies count all bytes
    const char* error;
  } cases[] = {
      {"/split", true, 300, ""},      // 1-byte writes; the length ends it, the server stays
      {"/http1024", true, 0, ""},     // exactly 1024 bytes and the server stays
      {"/raw4096", true, 4096, ""},   // no framing: the close ends it
      {"/chunked", true, 0, ""},
      {"/closemid", false, 0, "remote shutdown"},
      {"/silent", false, 0, "recv() failed, errorCode=10060"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Silence is cut by a short time-out; the others must end well before
    // theirs, at the reply's end, however slowly a loaded server writes it.
    bool silent = std::string(c.path) == "/silent";
    Fetch f = fetch(peers().port("fault"), httpGet(c.path), silent ? 1000 : 20000);
    EXPECT_EQ(f.ok, c.ok) << f.error;
    if (!c.ok) {
      EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << f.error;
      continue;
    }
    if (std::string(c.path) == "/raw4096") {
      EXPECT_EQ(f.reply.size(), 4096u);
    }
    if (std::string(c.path) == "/http1024") {
      EXPECT_EQ(f.reply.size(), 1024u);
    }
    if (std::string(c.path) == "/split") {
      EXPECT_EQ(replyBody(f.reply).size(), c.bodySize);
    }
    if (std::string(c.path) == "/chunked") {
      std::string text(f.reply.begin(), f.reply.end());
      EXPECT_EQ(text.substr(text.size() - 5), "0\r\n\r\n");
    }
    EXPECT_LT(f.ms, 15000) << "ended by the time-out instead of the reply's end";
  }
}

TEST(USocketTest, ConnectFailuresAreReported) {
  TRACE_SCOPE("USocketTest::ConnectFailuresAreReported");
  USocket socket;
  socket.setTimeouts(1000, 1000, 1000);
  ASSERT_TRUE(socket.Create());
  // A port where nothing listens: refused at once, the dotted address tried once.
  int closedPort = peers().port("fault") == 1 ? 2 : 1;
  EXPECT_FALSE(socket.Connect("127.0.0.1", closedPort));
  EXPECT_EQ(std::string(traceGetError()).rfind("select() got exception, connection refused", 0), 0u)
      << traceGetError();
  EXPECT_FALSE(socket.isOpen());
  EXPECT_FALSE(socket.lastError());
  EXPECT_FALSE(socket.Connect("no-such-host.invalid", 80));
  EXPECT_EQ(std::string(traceGetError()).rfind("gethostbyname() failed, errorCode=11001", 0), 0u)
      << traceGetError();
  RefPtr<ServiceError> error = socket.lastError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->describe(), UString("The address of the host no-such-host.invalid cannot be resolved"));
  // Sending or receiving without a connection fails cleanly.
  ByteVec out;
  EXPECT_FALSE(socket.Send(ByteVec{1, 2, 3}));
  EXPECT_FALSE(socket.Receive(out));
  socket.Close();
}

TEST(USocketTest, ConnectToAFullListenQueueTimesOut) {
  TRACE_SCOPE("USocketTest::ConnectToAFullListenQueueTimesOut");
  // A listener that never accepts, its queue filled: further handshakes stall.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  std::vector<std::unique_ptr<USocket>> fillers;
  bool timedOut = false;
  for (int i = 0; i < 4 && !timedOut; ++i) {
    auto socket = std::make_unique<USocket>();
    socket->setTimeouts(300, 300, 300);
    socket->Create();
    if (!socket->Connect("127.0.0.1", port))
      timedOut = std::string(traceGetError()).rfind("select() timed out", 0) == 0;
    fillers.push_back(std::move(socket));
  }
  ::close(listener);
  EXPECT_TRUE(timedOut) << traceGetError();
}

TEST(USocketTest, ReceivePemWaitsForBothLines) {
  for (const char* path : {"/pem", "/pemclose"}) {
    SCOPED_TRACE(path);
    USocket socket;
    socket.setTimeouts(10000, 10000, 10000);  // the second line comes 50 ms later, or later on a busy machine
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", peers().port("fault")));
    std::string request = httpGet(path);
    ASSERT_TRUE(socket.Send(ByteVec(request.begin(), request.end())));
    ByteVec pem;
    bool ok = socket.ReceivePEM(pem);
    EXPECT_EQ(ok, std::string(path) == "/pem");
    std::string text(pem.begin(), pem.end());
    if (ok) {
      EXPECT_NE(text.find("-----END CERTIFICATE-----"), std::string::npos);
    }
    socket.Close();
  }
  const std::string dashes = "a-----b----------c";
  EXPECT_EQ(USocket::countDashRuns(reinterpret_cast<const uchar*>(dashes.data()), dashes.size()), 4);
}

TEST(USocketTest, DigestChallengeWithUnquotedValuesIsAnswered) {
  Fetch first = fetch(peers().port("fault"), httpGet("/digest"));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(statusLine(first.reply), "HTTP/1.0 401 Unauthorized");
  Authentication auth;
  ASSERT_TRUE(auth.parse(first.reply));
  DigestAuthorization digest(UniString("/digest"), UniString("GET"), UniString(peers().text("user")),
                             SecureString(peers().text("password")));
  std::string line;
  ASSERT_TRUE(digest.buildLine(line, auth.getCurrent()));
  Fetch second = fetch(peers().port("fault"), httpGet("/digest", line));
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(std::string(second.reply.begin(), second.reply.end()).substr(second.reply.size() - 9), "digest ok");
}

TEST(USocketTest, SquidWithDigestAnswers407ThenTheFile) {
  std::string url = "http://127.0.0.1:" + std::to_string(peers().port("origin")) + "/big.bin";
  Fetch first = fetch(peers().port("squid"), httpGet(url));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(statusLine(first.reply).substr(0, 12), "HTTP/1.1 407");
  Authentication auth;
  ASSERT_TRUE(auth.parse(first.reply));
  ASSERT_TRUE(auth.getCurrent().digest);
  ASSERT_TRUE(auth.getCurrent().proxy);
  struct Case {
    std::string password;
    const char* status;
  } cases[] = {{"wrong", "HTTP/1.1 407"}, {peers().text("password"), "HTTP/1.1 200"}};
  for (const Case& c : cases) {
    DigestAuthorization digest(UniString(url), UniString("GET"), UniString(peers().text("user")),
                               SecureString(c.password));
    std::string line;
    ASSERT_TRUE(digest.buildLine(line, auth.getCurrent()));
    EXPECT_EQ(line.rfind("Proxy-Authorization: Digest ", 0), 0u);
    Fetch f = fetch(peers().port("squid"), httpGet(url, line));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(statusLine(f.reply).substr(0, 12), c.status);
    if (std::string(c.status) == "HTTP/1.1 200") {
      EXPECT_EQ(replyBody(f.reply), peers().file("big.bin"));
    }
  }
}

TEST(SocketUSocketTest, InterfaceStateAndErrors) {
  SocketUSocket socket;
  socket.setTimeouts(1000, 1000, 1000);
  socket.close();  // never connected: only traces
  EXPECT_FALSE(socket.isConnected());
  ASSERT_TRUE(socket.connect(UniString("http://127.0.0.1:" + std::to_string(peers().port("origin")) + "/x"),
                             peers().port("origin")));
  EXPECT_TRUE(socket.isConnected());
  std::string request = httpGet("/small.txt");
  ASSERT_TRUE(socket.send(ByteVec(request.begin(), request.end())));
  ByteVec reply;
  ASSERT_TRUE(socket.receive(reply));
  EXPECT_EQ(replyBody(reply), peers().file("small.txt"));
  ByteBuffer buffer;
  EXPECT_FALSE(socket.receive(buffer));  // the server closed: nothing more
  EXPECT_FALSE(socket.isConnected());    // a ByteBuffer receive sets the state
  socket.close();

  EXPECT_FALSE(socket.connect(UniString("no-such-host.invalid"), 80));
  RefPtr<ServiceError> error = socket.getError();
  ASSERT_TRUE(error);
  ServiceError outer(UString("Unable to send OCSP query"), error.get());
  EXPECT_EQ(outer.describe(),
            UString("Unable to send OCSP query\nThe address of the host no-such-host.invalid cannot be resolved"));
  ServiceError empty(std::u16string(), nullptr);
  EXPECT_EQ(empty.describe(), UString("An error occurred."));
}

// The errors speak the language of the loaded catalog, English and German alike.
TEST(SocketUSocketTest, ErrorsInTheLoadedLanguage) {
  struct Case {
    int32_t language;
    const char* unresolved;
    const char* general;
  } cases[] = {
      {kCatalogEnglish, "The address of the host no-such-host.invalid cannot be resolved", "An error occurred."},
      {kCatalogGerman, "Die Adresse des Hosts no-such-host.invalid konnte nicht aufgelöst werden",
       "Es ist ein Fehler aufgetreten."},
  };
  for (const Case& c : cases) {
    initMsgMaps(c.language);
    SocketUSocket socket;
    socket.setTimeouts(1000, 1000, 1000);
    EXPECT_FALSE(socket.connect(UniString("no-such-host.invalid"), 80));
    RefPtr<ServiceError> error = socket.getError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->describe(), UString(c.unresolved));
    EXPECT_EQ(ServiceError(std::u16string(), nullptr).describe(), UString(c.general));
  }
  initMsgMaps(kCatalogEnglish);
}

// A send is whole or an error: a peer that reads gets every byte, one that
// never reads makes the send fail after its time-out.
TEST(USocketTest, LargeSendsCompleteOrTimeOut) {
  const size_t kBody = 8u << 20;
  std::string head = "POST /sink HTTP/1.0\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  ByteVec request(head.begin(), head.end());
  request.resize(request.size() + kBody, 'b');
  {
    USocket socket;
    socket.setTimeouts(4000, 4000, 4000);
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", peers().port("fault")));
    ASSERT_TRUE(socket.Send(request));
    ByteVec reply;
    ASSERT_TRUE(socket.Receive(reply));
    EXPECT_EQ(std::string(reply.begin(), reply.end()).substr(reply.size() - 7), "8388608");
  }
  {
    TRACE_SCOPE("USocketTest::LargeSendsCompleteOrTimeOut");
    USocket socket;
    socket.setTimeouts(1000, 1000, 1000);
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", peers().port("fault")));
    std::string silent = httpGet("/silent");
    ByteVec flood(silent.begin(), silent.end());
    flood.resize(64u << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.Send(flood));
    EXPECT_EQ(std::string(traceGetError()).rfind("send() failed, errorCode=10060", 0), 0u) << traceGetError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(USocketTest, AbortStopsAReceive) {
  TestEscape escape;
  setEscapeQuery(&escape);
  escape.escape = true;
  Fetch f = fetch(peers().port("fault"), httpGet("/silent"), 5000);
  setEscapeQuery(nullptr);
  EXPECT_FALSE(f.ok);
  EXPECT_LT(f.ms, 1000);
}

}  // namespace
