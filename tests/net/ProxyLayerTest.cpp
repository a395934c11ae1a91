#include "net/AsyncProxySocketLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetPeers.h"

namespace {

using namespace platform;

auto* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "tinyproxy,dante,microsocks"}));

// A socket through the proxy layer that fetches one file and records the
// layer's reports.
class ProxyClient : public CAsyncSocketEx {
 public:
  ProxyClient() { AppendLayer(&proxy); }
  ~ProxyClient() override { Close(); }

  void OnConnect(int error) override {
    connectError = error;
    connected = true;
  }
  void OnSend(int) override {
    if (request.empty()) return;
    int n = Send(request.data(), static_cast<int>(request.size()));
    if (n > 0) request.erase(0, static_cast<size_t>(n));
  }
  void OnReceive(int) override {
    unsigned char buffer[8192];
    int n;
    while ((n = Receive(buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
  }
  void OnClose(int) override { closed = true; }
  int OnLayerCallback(CAsyncSocketExLayer* layer, int type, intptr_t p1, intptr_t p2) override {
    if (layer == &proxy && type == 1) {
      reports.push_back(static_cast<int>(p1));
      if (p2 != 0) detail = reinterpret_cast<const char*>(p2);
    }
    return 1;
  }

  CAsyncProxySocketLayer proxy;
  std::string request = "GET /big.bin HTTP/1.0\r\n\r\n";
  ByteVec received;
  std::vector<int> reports;
  std::string detail;
  int connectError = -1;
  bool connected = false;
  bool closed = false;
};

struct ProxyCase {
  const char* name;
  int type;
  const char* peer;  // port name of the proxy
  const char* user;  // null: no credentials
  const char* password;
  const char* target;  // "origin": 127.0.0.1, else a host name
  int report;          // 0: the file must come whole
  const char* detail;
};

TEST(ProxyLayerTest, EachProxyKindFetchesTheFileOrReportsWhyNot) {
  const ProxyCase cases[] = {
      {"no proxy", 0, "origin", nullptr, nullptr, "origin", 0, ""},
      {"socks4 dante", 1, "dante", nullptr, nullptr, "origin", 0, ""},
      {"socks4a by name", 2, "socks4a", nullptr, nullptr, "origin.test", 0, ""},
      {"socks4a by address", 2, "socks4a", nullptr, nullptr, "origin", 0, ""},
      {"socks5 dante", 3, "dante", nullptr, nullptr, "origin", 0, ""},
      {"socks5 user and password", 3, "microsocks", "quser", "qpass", "origin", 0, ""},
      {"socks5 name reply of 27", 3, "socks5_name", nullptr, nullptr, "origin.test", 0, ""},
      {"socks5 ipv6 reply", 3, "socks5_ipv6", nullptr, nullptr, "origin", 0, ""},
      {"socks5 method 2 after credentials", 3, "socks5_method2", "quser", "qpass", "origin", 0, ""},
      {"http connect with credentials", 4, "tinyproxy", "quser", "qpass", "origin", 0, ""},
      {"socks5 wrong password", 3, "microsocks", "quser", "wrong", "origin",
       CAsyncProxySocketLayer::kProxyAuthFailed, ""},
      {"socks5 no credentials for a proxy that wants them", 3, "microsocks", nullptr, nullptr, "origin",
       CAsyncProxySocketLayer::kProxyAuthTypeUnknown, ""},
      {"socks5 method 2 without credentials", 3, "socks5_method2", nullptr, nullptr, "origin",
       CAsyncProxySocketLayer::kProxyAuthRequired, ""},
      {"socks5 garbage", 3, "garbage", nullptr, nullptr, "origin", CAsyncProxySocketLayer::kProxyRequestFailed, ""},
      {"socks4 garbage", 1, "garbage", nullptr, nullptr, "origin", CAsyncProxySocketLayer::kProxyRequestFailed, ""},
      {"http garbage", 4, "garbage", nullptr, nullptr, "origin", CAsyncProxySocketLayer::kProxyRequestFailed,
       "No valid HTTP reponse"},
      // The proxy's logon refusals are told as such.
      {"http without credentials", 4, "tinyproxy", nullptr, nullptr, "origin",
       CAsyncProxySocketLayer::kProxyAuthRequired, "HTTP/1.0 407 Proxy Authentication Required"},
      // tinyproxy answers wrong credentials with 401.
      {"http wrong credentials", 4, "tinyproxy", "quser", "nope", "origin",
       CAsyncProxySocketLayer::kProxyAuthFailed, "HTTP/1.0 401 Unauthorized"},
  };
  ByteVec expected = peers().file("big.bin");
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyClient client;
    SecureString password(std::string(c.password != nullptr ? c.password : ""));
    if (c.user != nullptr) client.proxy.SetProxy(c.type, "127.0.0.1", peers().port(c.peer), c.user, &password);
    else client.proxy.SetProxy(c.type, "127.0.0.1", peers().port(c.peer));
    ASSERT_TRUE(client.Create());
    std::string target = std::string(c.target) == "origin" ? "127.0.0.1" : c.target;
    int port = peers().port("origin");
    bool started = client.Connect(target.c_str(), static_cast<unsigned>(port));
    ASSERT_TRUE(started || socketLastError() == kWsaEWouldBlock) << socketLastError();
    ASSERT_TRUE(pumpUntil([&] { return client.connected; }));
    if (c.report == 0) {
      EXPECT_EQ(client.connectError, 0);
      EXPECT_TRUE(client.reports.empty()) << ::testing::PrintToString(client.reports);
      ASSERT_TRUE(pumpUntil([&] { return client.closed; }));
      client.OnReceive(0);
      EXPECT_EQ(replyBody(client.received), expected);
    } else {
      EXPECT_EQ(client.connectError, kWsaEConnAborted);
      EXPECT_EQ(client.reports, std::vector<int>{c.report});
      if (*c.detail != '\0') {
        EXPECT_EQ(client.detail, c.detail);
      }
      char byte = 0;
      EXPECT_EQ(client.Send(&byte, 1), -1);
    }
  }
}

TEST(ProxyLayerTest, ConnectRefusalsBeforeAnyHandshake) {
  {
    // SOCKS 4 needs the address: a name that does not resolve is refused.
    ProxyClient client;
    client.proxy.SetProxy(1, "127.0.0.1", peers().port("dante"));
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("origin.test", 80));
    EXPECT_EQ(socketLastError(), kWsaEInval);
    EXPECT_EQ(client.reports, std::vector<int>{CAsyncProxySocketLayer::kProxyCantResolveHost});
  }
  {
    // A name with a line break never reaches a request.
    ProxyClient client;
    client.proxy.SetProxy(4, "127.0.0.1", peers().port("tinyproxy"));
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("origin\r\nX-Injected: 1", 80));
    EXPECT_EQ(socketLastError(), kWsaEInval);
  }
  {
    // Nothing listens where the proxy should be.
    ProxyClient client;
    client.proxy.SetProxy(3, "127.0.0.1", 1);
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", static_cast<unsigned>(peers().port("origin")));
    ASSERT_TRUE(pumpUntil([&] { return client.connected; }));
    EXPECT_EQ(client.connectError, kWsaEConnRefused);
    EXPECT_EQ(client.reports, std::vector<int>{CAsyncProxySocketLayer::kProxyCantConnect});
  }
}

}  // namespace
