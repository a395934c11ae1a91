// Sixteen OCSP checks at once through an authenticating proxy: the shared
// answer cache and the other process-wide state of the clients are used
// from every thread. Built once more with ThreadSanitizer by
// tests/net/tsan_check.sh (the CTest net_ThreadSanitizerChecks).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "NetPeers.h"
#include "QuietGui.h"
#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/StoreConnection.h"
#include "messages/CatalogResources.h"
#include "messages/MsgTextData.h"
#include "net/Authentication.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/PerformOcsp.h"

TEST(OcspConcurrency, SixteenChecksThroughAnAuthenticatingProxyAtOnce) {
  constexpr int kThreads = 16;
  X509Certificate self;
  ASSERT_TRUE(self.init(peers().fixture("self.der"), false) && self.valid);
  std::vector<RefPtr<CertEntry>> entries;
  for (int i = 0; i < kThreads; ++i) {
    entries.emplace_back(new CertEntry(self));
    entries.back()->certStatusProof(TimeItem());
  }
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Half the checks meet a responder that answers, half one that asks
      // for credentials of its own.
      ServerParams server = responderAt(peers().port(i % 2 == 0 ? "responder_ok" : "responder_a"));
      ProxyParams proxy;
      proxy.useProxy = true;
      proxy.proxyServer = "127.0.0.1";
      proxy.proxyPort = peers().port("proxy_a");
      proxy.proxyAuth = true;
      proxy.proxyUser = UniString(peers().text("proxy_a_user"));
      proxy.proxyPwd = SecureString(peers().text("proxy_a_password"));
      QuietGui gui;
      OcspAddress address(server, proxy);
      PerformOcspAdapter work(&gui, &address, &server, &proxy);
      work.transport().setConnectAttempts(2, 10);
      work.transport().setTimeouts(5000, 5000, 10000);
      for (int round = 0; round < 3; ++round) {
        // Other process-wide settings of the clients change meanwhile.
        WinCRLs::setHttpTimeouts(5000, 1000, 5000 + round, 120000);
        LDAPLookup::networkTimeoutSeconds() = 60;
        work.proofOcsp(entries[static_cast<size_t>(i)].get());
        if (work.responseAvailable) ++answered;
        else ++refused;
        authenticationCacheSize();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // tryLater from the answering responder; nothing from the one that asks.
  EXPECT_EQ(answered.load(), kThreads / 2 * 3);
  EXPECT_EQ(refused.load(), kThreads / 2 * 3);
}

namespace {
const bool gStore = (connectCertStore(), initMsgMaps(kCatalogEnglish), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "../net/hostile_peers.py"));
}  // namespace
