// Sixteen OCSP checks at once through an authenticating proxy: the shared
// answer cache and the other process-wide state of the clients are used
// from every thread; large CRL downloads at once, each with its entries
// framed on a thread beside its reads. Built once more with ThreadSanitizer by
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
#include "certstore/X509Crl.h"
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

// Four downloads of a CRL of 2 MB at once, each read beside its reads (the
// entries framed while the bytes arrive, in pieces that end anywhere in an
// entry): each gives the CRL its bytes give on their own.
TEST(CrlDownloadConcurrency, LargeCrlsAtOnceReadAsTheirBytesDo) {
  constexpr int kThreads = 4;
  ByteVec der = peers().fixture("large.der");
  ASSERT_GT(der.size(), 1024u * 1024u);
  X509Crl direct;
  ASSERT_TRUE(direct.load(der));
  ASSERT_EQ(direct.entryCount(), 60000u);
  std::string url = "http://127.0.0.1:" + std::to_string(peers().port("large_crl")) + "/large.crl";
  std::vector<X509Crl> crls(kThreads);
  std::vector<std::string> why(kThreads);
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { ok[i] = WinCRLs::getCRLByHttp(ProxyData(), crls[i], url, &why[i]); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ok[i]) << why[i];
    ByteVec stored;
    ASSERT_TRUE(crls[i].getData(stored));
    EXPECT_EQ(stored, der);
    ASSERT_EQ(crls[i].entryCount(), direct.entryCount());
    EXPECT_EQ(crls[i].hasUnknownCriticalEntryExtension, direct.hasUnknownCriticalEntryExtension);
    int wrong = 0;
    for (size_t k = 0; k < direct.entryCount(); k += 7) {
      CrlEntry expected = direct.entryAt(k);
      CrlEntry found;
      if (!crls[i].getRevokedEntry(expected.serialNumber.node(), found) || found.serialText != expected.serialText ||
          found.revocationDate != expected.revocationDate || found.getReason() != expected.getReason())
        ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

namespace {
const bool gStore = (connectCertStore(), initMsgMaps(kCatalogEnglish), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "../net/hostile_peers.py"));
}  // namespace
