// The network clients against the hostile servers of tests/net/hostile_peers.py:
// credentials go only to the party they belong to, and every reply is
// bounded in time and memory while its bytes arrive.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "NetPeers.h"
#include "QuietGui.h"
#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/StoreConnection.h"
#include "core/Base64.h"
#include "core/Trace.h"
#include "messages/CatalogResources.h"
#include "messages/MsgTextData.h"
#include "net/Authentication.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/LowSpeedLimit.h"
#include "net/PumpingSocketFactory.h"
#include "net/OCSPIfc.h"
#include "net/OCSPResponseDirectory.h"
#include "net/OnlineChecksBound.h"
#include "net/PerformOcsp.h"
#include "net/ReplyFraming.h"
#include "net/TCVelmoraIfc.h"
#include "net/USocket.h"
#include "gui/ProgressState.h"
#include "platform/Thread.h"
#include "platform/UiToolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The peak resident size since the last reset, in KiB.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
long currentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Bounded {
  bool result;
  long ms;
  long peakGrowthKb;
};

Bounded measure(const std::function<bool()>& run) {
  resetPeak();
  long before = currentKb();
  auto start = Clock::now();
  bool result = run();
  return Bounded{result, msSince(start), peakKb() - before};
}

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }

std::string basicToken(const std::string& user, const std::string& password) {
  std::string plain = user + ":" + password;
  ByteVec in(plain.begin(), plain.end()), out, rest;
  Base64 encoder(false);
  encoder.update(in, out);
  encoder.finish(rest);
  out.insert(out.end(), rest.begin(), rest.end());
  return std::string(out.begin(), out.end());
}

// A page of the fixture's control server.
std::string control(const std::string& path) {
  USocket socket;
  socket.Create();
  socket.setTimeouts(2000, 2000, 5000);
  ByteVec reply;
  std::string request = get(path);
  if (!socket.Connect("127.0.0.1", peers().port("control")) || !socket.Send(ByteVec(request.begin(), request.end())) ||
      !socket.Receive(reply))
    return "<no log>";
  ByteVec body = replyBody(reply);
  return std::string(body.begin(), body.end());
}

// What a party of the fixture received, one text per request.
std::string partyLog(const std::string& name) { return control("/log/" + name); }
void clearLogs() { control("/clear"); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below dir, read whole.
std::string filesBelow(const std::string& dir) {
  std::string all;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return all;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) all += filesBelow(path);
    else all += slurp(path);
  }
  ::closedir(d);
  return all;
}


struct Party {
  const char* proxy;      // null: straight to the responder
  const char* responder;  // the responder's fixture name
};

// One whole OCSP check of the self-signed certificate through the workflow.
void check(const Party& party) {
  ServerParams server = responderAt(peers().port(party.responder));
  ProxyParams proxy;
  if (party.proxy != nullptr) {
    proxy.useProxy = true;
    proxy.proxyServer = "127.0.0.1";
    proxy.proxyPort = peers().port(party.proxy);
    proxy.proxyAuth = true;
    proxy.proxyUser = UniString(peers().text(std::string(party.proxy) + "_user"));
    proxy.proxyPwd = SecureString(peers().text(std::string(party.proxy) + "_password"));
  }
  QuietGui gui;
  OcspAddress address(server, proxy);
  PerformOcspAdapter work(&gui, &address, &server, &proxy);
  work.transport().setConnectAttempts(1, 0);
  work.transport().setTimeouts(2000, 2000, 4000);
  X509Certificate self;
  ASSERT_TRUE(self.init(peers().fixture("self.der"), false) && self.valid);
  RefPtr<CertEntry> entry(new CertEntry(self));
  entry->certStatusProof(TimeItem());
  work.proofOcsp(entry.get());
}

}  // namespace

TEST(HostileCredentials, EachPartyGetsOnlyItsOwnInEveryOrder) {
  std::string tokenA = basicToken(peers().text("proxy_a_user"), peers().text("proxy_a_password"));
  std::string tokenB = basicToken(peers().text("proxy_b_user"), peers().text("proxy_b_password"));
  std::string filesDir = peers().text("dir") + "/responses";
  OCSPResponseDirectory::getInstance().setDirectory(UniString(filesDir + "/"));
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  traceSetStream(sink);
  traceSetOptions("all");
  std::vector<Party> parties = {{"proxy_a", "responder_a"}, {"proxy_a", "responder_b"}, {"proxy_b", "responder_ok"},
                                {"proxy_b", "responder_a"}, {nullptr, "responder_b"}};
  std::vector<int> order = {0, 1, 2, 3, 4};
  int orders = 0;
  do {
    for (int i : order) check(parties[static_cast<size_t>(i)]);
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()) && orders < 24);
  // The transport alone keeps its cache between requests: a line once sent
  // goes nowhere else later.
  for (int round = 0; round < 2; ++round) {
    for (const Party& party : parties) {
      if (party.proxy == nullptr) continue;
      OCSPIfc ifc;
      ifc.setConnectAttempts(1, 0);
      ifc.setTimeouts(2000, 2000, 4000);
      int protocol = 1;
      for (int attempt = 0; attempt < 3; ++attempt) {
        ifc.init(UniString("127.0.0.1"), UniString(""), peers().port(party.responder), UniString(""), protocol, 1,
                 UniString("127.0.0.1"), peers().port(party.proxy),
                 UniString(peers().text(std::string(party.proxy) + "_user")),
                 SecureString(peers().text(std::string(party.proxy) + "_password")), true, false);
        if (ifc.sendRequest(ByteVec{0x30, 0x00}) || ifc.getResultCode() != 8) break;
      }
    }
  }
  traceSetOptions("-all");
  traceSetStream(stderr);
  std::fflush(sink);
  std::rewind(sink);
  std::string trace;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) trace.append(buffer, n);
  std::fclose(sink);
  OCSPResponseDirectory::getInstance().setDirectory(UniString(""));

  std::string proxyA = partyLog("proxy_a"), proxyB = partyLog("proxy_b");
  EXPECT_NE(proxyA.find("Proxy-Authorization: Basic " + tokenA), std::string::npos) << proxyA;
  EXPECT_NE(proxyB.find("Proxy-Authorization: Basic " + tokenB), std::string::npos) << proxyB;
  EXPECT_EQ(proxyA.find(tokenB), std::string::npos) << "proxy A got proxy B's credentials";
  EXPECT_EQ(proxyB.find(tokenA), std::string::npos) << "proxy B got proxy A's credentials";
  for (const char* responder : {"responder_a", "responder_b", "responder_ok"}) {
    std::string seen = partyLog(responder);
    EXPECT_NE(seen.find("POST /"), std::string::npos) << responder << " was never asked";
    EXPECT_EQ(seen.find("uthorization"), std::string::npos) << responder << " got credentials: " << seen;
    EXPECT_EQ(seen.find(tokenA), std::string::npos) << responder;
    EXPECT_EQ(seen.find(tokenB), std::string::npos) << responder;
  }
  EXPECT_NE(trace.find("OCSPIfc::sendRequest"), std::string::npos);
  for (const std::string& secret : {tokenA, tokenB, peers().text("proxy_a_password"), peers().text("proxy_b_password")}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << "the trace holds " << secret;
    EXPECT_EQ(filesBelow(filesDir).find(secret), std::string::npos) << "a file holds " << secret;
  }
}

TEST(HostileCredentials, AChallengeRelayedFromTheResponderGetsNoProxyCredentials) {
  // The proxy asks for nothing itself; the responder's own 407 comes through
  // it, and the proxy would pass a Proxy-Authorization line on.
  clearLogs();
  std::string token = basicToken(peers().text("relay_proxy_user"), peers().text("relay_proxy_password"));
  for (int round = 0; round < 3; ++round) check({"relay_proxy", "responder_407"});
  for (int round = 0; round < 3; ++round) {
    OCSPIfc ifc;
    ifc.setConnectAttempts(1, 0);
    ifc.setTimeouts(2000, 2000, 4000);
    int protocol = 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      ifc.init(UniString("127.0.0.1"), UniString(""), peers().port("responder_407"), UniString(""), protocol, 1,
               UniString("127.0.0.1"), peers().port("relay_proxy"), UniString(peers().text("relay_proxy_user")),
               SecureString(peers().text("relay_proxy_password")), true, false);
      EXPECT_FALSE(ifc.sendRequest(ByteVec{0x30, 0x00}));
      EXPECT_EQ(ifc.getResultCode(), 6) << "the relayed 407 counted as the proxy's challenge";
    }
  }
  std::string responder = partyLog("responder_407"), proxy = partyLog("relay_proxy");
  EXPECT_NE(responder.find("POST /"), std::string::npos) << "the responder was never asked";
  EXPECT_EQ(responder.find("uthorization"), std::string::npos) << responder;
  EXPECT_EQ(proxy.find("uthorization"), std::string::npos) << proxy;
  EXPECT_EQ(proxy.find(token), std::string::npos);
  EXPECT_EQ(authenticationCacheSize(), 0) << "a line for the relayed challenge was kept";
  // A proxy that asks itself is still answered.
  clearLogs();
  check({"proxy_a", "responder_ok"});
  std::string tokenA = basicToken(peers().text("proxy_a_user"), peers().text("proxy_a_password"));
  EXPECT_NE(partyLog("proxy_a").find("Proxy-Authorization: Basic " + tokenA), std::string::npos);
  EXPECT_NE(partyLog("responder_ok").find("POST /"), std::string::npos);
}

TEST(HostileBounds, SlowLorisEndsAtTheOverallDeadline) {
  std::string host = "127.0.0.1";
  int slow = peers().port("slow_http");
  struct Case {
    const char* name;
    std::function<bool()> run;
  } cases[] = {
      {"blocking client",
       [&] {
         USocket socket;
         socket.Create();
         socket.setTimeouts(1000, 1000, 1000);
         socket.setReplyBounds(0, 2500);
         ByteVec reply;
         std::string request = get("/slow");
         return socket.Connect(host.c_str(), slow) && socket.Send(ByteVec(request.begin(), request.end())) &&
                socket.Receive(reply);
       }},
      {"pumping client",
       [&] {
         auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 1000, 1000, 1000);
         socket->setReplyBounds(0, 2500);
         ByteVec reply;
         std::string request = get("/slow");
         return socket->connect(UniString(host), slow) &&
                socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())) &&
                socket->receive(reply);
       }},
      {"OCSP transport",
       [&] {
         OCSPIfc ifc;
         ifc.setConnectAttempts(1, 0);
         ifc.setTimeouts(1000, 1000, 1500);
         int protocol = 1;
         ifc.init(UniString(host), UniString(""), slow, UniString(""), protocol, -1, UniString(""), 0, UniString(""),
                  SecureString(), true, false);
         return ifc.sendRequest(ByteVec{0x30, 0x00});
       }},
      {"CRL over HTTP",
       [&] {
         WinCRLs::setHttpTimeouts(1000, 1000, 1000, 2500);
         X509Crl crl;
         bool ok = WinCRLs::getCRLByHttp(ProxyData(), crl, "http://127.0.0.1:" + std::to_string(slow) + "/x.crl");
         WinCRLs::setHttpTimeouts(5000, 1000, 5000, 120000);
         return ok;
       }},
      {"directory service",
       [&] {
         TCVelmoraIfc service(host, peers().port("slow_pem"), 1, 2, 3);
         service.setTimeouts(1000, 500, 1000);
         return service.getTCCertificate("01", "/CN=x");
       }},
      {"LDAP",
       [&] {
         LDAPLookup::timeLimitSeconds() = 3;
         LDAPInterface ldap;
         ldap.init(host, peers().port("ldap_slow"), "o=slow");
         ByteVec crl;
         X509Certificate none;
         int code = ldap.getCRLList(crl, none, ProgressInfo());
         LDAPLookup::timeLimitSeconds() = 60;
         return code == LDAP_OK && !crl.empty();
       }},
  };
  for (const Case& c : cases) {
    Bounded b = measure(c.run);
    std::printf("slow-loris %-18s %5ld ms, peak +%ld KiB\n", c.name, b.ms, b.peakGrowthKb);
    EXPECT_FALSE(b.result) << c.name;
    EXPECT_LT(b.ms, 4500) << c.name << ": each byte restarted the wait";
  }
}

TEST(HostileBounds, LdapReferralIsAFailureAndNotFollowed) {
  clearLogs();
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap_referral"), "o=somewhere");
  ByteVec crl;
  X509Certificate none;
  auto start = Clock::now();
  EXPECT_EQ(ldap.getCRLList(crl, none, ProgressInfo()), LDAP_SEARCH_FAILURE);
  EXPECT_LT(msSince(start), 3000);
  EXPECT_TRUE(crl.empty());
  std::string seen = partyLog("ldap_referral");
  EXPECT_NE(seen.find("search"), std::string::npos) << seen;
  EXPECT_EQ(partyLog("ldap_elsewhere"), "[]") << "the referral was chased";
}

TEST(HostileBounds, LdapCertificateSearchHasOneDeadlineAndOneBudgetForBothLookUps) {
  // The search by name runs two look-ups (serialNumber, then uid) when the
  // first does not answer one entry; here each would take the whole limit.
  struct Case {
    const char* name;
    const char* peer;
    int code;  // -1: any failure
    long maxMs;
    long maxPeakKb;
  } cases[] = {
      {"slow search result", "ldap_slow", -1, 3000, 8 * 1024},
      {"slow bind", "ldap_slow_bind", -1, 3000, 8 * 1024},
      {"endless small entries", "ldap_endless", LDAP_MORE_THAN_ONE_ENTRY, 3000, 16 * 1024},
  };
  LDAPLookup::timeLimitSeconds() = 2;
  for (const Case& c : cases) {
    clearLogs();
    LDAPInterface ldap;
    ldap.init("127.0.0.1", peers().port(c.peer), "o=x");
    std::vector<ByteVec> certificates;
    X509Certificate none;
    int code = -1;
    Bounded b = measure([&] {
      code = ldap.searchBySerialNumber("1234", none, certificates);
      return code == LDAP_OK;
    });
    std::printf("ldap search %-22s %5ld ms, peak +%ld KiB, code %d\n", c.name, b.ms, b.peakGrowthKb, code);
    EXPECT_FALSE(b.result) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code) << c.name;
    }
    EXPECT_LT(b.ms, c.maxMs) << c.name << ": each look-up had a deadline of its own";
    EXPECT_LT(b.peakGrowthKb, c.maxPeakKb) << c.name;
  }
  LDAPLookup::timeLimitSeconds() = 60;
  // The entry bound ended the search: the second look-up never ran.
  clearLogs();
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("ldap_endless"), "o=x");
  std::vector<ByteVec> certificates;
  X509Certificate none;
  EXPECT_EQ(ldap.searchByName("Entry", none, certificates), LDAP_MORE_THAN_ONE_ENTRY);
  EXPECT_EQ(partyLog("ldap_endless"), "[\"bind\", \"search\"]");
  UniString text;
  ldap.getResultText(text);
  EXPECT_NE(text.toString().find("Entry 999"), std::string::npos);
  EXPECT_EQ(text.toString().find("Entry 1000\r"), std::string::npos);
}

TEST(HostileBounds, OneBoundEndsEveryOnlineCheckOfAVerification) {
  // Each service alone would wait 30 s; the verification's bound of 1.5 s
  // ends each of them, also on the progress display's worker.
  struct Case {
    const char* name;
    std::function<bool()> run;
  } cases[] = {
      {"OCSP on the progress worker",
       [] {
         ServerParams server = responderAt(peers().port("silent_http"));
         ProxyParams proxy;
         QuietGui gui;
         OcspAddress address(server, proxy);
         PerformOcspAdapter work(&gui, &address, &server, &proxy);
         work.transport().setConnectAttempts(1, 0);
         work.transport().setTimeouts(30000, 30000, 30000);
         MfcUIProgressStateThread progress;
         progress.useMfcThread = true;
         work.setProgress(&progress);
         X509Certificate self;
         if (!self.init(peers().fixture("self.der"), false) || !self.valid) return true;
         RefPtr<CertEntry> entry(new CertEntry(self));
         entry->certStatusProof(TimeItem());
         work.proofOcsp(entry.get());
         return work.responseAvailable;
       }},
      {"CRL over HTTP",
       [] {
         WinCRLs::setHttpTimeouts(30000, 30000, 30000, 30000);
         X509Crl crl;
         bool ok = WinCRLs::getCRLByHttp(ProxyData(), crl,
                                         "http://127.0.0.1:" + std::to_string(peers().port("slow_http")) + "/x.crl");
         WinCRLs::setHttpTimeouts(5000, 1000, 5000, WinCRLs::kDefaultDeadlineMs);
         return ok;
       }},
      {"directory service",
       [] {
         TCVelmoraIfc service("127.0.0.1", peers().port("slow_pem"), 1, 2, 3);
         service.setTimeouts(30000, 30000, 30000);
         return service.getTCCertificate("01", "/CN=x");
       }},
      {"LDAP search",
       [] {
         LDAPInterface ldap;
         ldap.init("127.0.0.1", peers().port("ldap_slow"), "o=slow");
         std::vector<ByteVec> certificates;
         X509Certificate none;
         return ldap.searchByName("Anna", none, certificates) == LDAP_OK;
       }},
  };
  for (const Case& c : cases) {
    Bounded b{};
    {
      OnlineChecksBound bound(1500);
      b = measure(c.run);
    }
    std::printf("online bound %-28s %5ld ms, peak +%ld KiB\n", c.name, b.ms, b.peakGrowthKb);
    EXPECT_FALSE(b.result) << c.name;
    EXPECT_LT(b.ms, 2500) << c.name << ": the bound did not end it";
    EXPECT_GT(b.ms, 1000) << c.name << ": ended before the bound, not by it";
  }
  EXPECT_FALSE(OnlineChecksBound::passed()) << "the bound outlived its scope";
}

TEST(HostileBounds, EachCallHasOneDeadlineWhateverSizeTheReplyAnnounces) {
  // The OCSP transport: one deadline over connect, request and answer.
  {
    OCSPIfc ifc;
    ifc.setConnectAttempts(1, 0);
    ifc.setTimeouts(30000, 30000, 30000);
    ifc.setDeadline(1500);
    int protocol = 1;
    ifc.init(UniString("127.0.0.1"), UniString(""), peers().port("silent_http"), UniString(""), protocol, -1,
             UniString(""), 0, UniString(""), SecureString(), true, false);
    Bounded b = measure([&] { return ifc.sendRequest(ByteVec{0x30, 0x00}); });
    std::printf("OCSP call deadline 1500 ms: %ld ms\n", b.ms);
    EXPECT_FALSE(b.result);
    EXPECT_LT(b.ms, 2500);
  }
  // A CRL download announcing 3 MiB at 1 MiB/s ends at its deadline of 1 s:
  // the announced size gives it no more time.
  WinCRLs::setHttpTimeouts(2000, 2000, 2000, 1000);
  std::string why;
  Bounded b = measure([&] {
    X509Crl crl;
    return WinCRLs::getCRLByHttp(ProxyData(), crl,
                                 "http://127.0.0.1:" + std::to_string(peers().port("slow_big_http")) + "/big.crl",
                                 &why);
  });
  WinCRLs::setHttpTimeouts(5000, 1000, 5000, WinCRLs::kDefaultDeadlineMs);
  std::printf("CRL announcing 3 MiB, deadline 1 s: %ld ms, peak +%ld KiB (%s)\n", b.ms, b.peakGrowthKb, why.c_str());
  EXPECT_FALSE(b.result);
  EXPECT_EQ(why, "time-out");
  EXPECT_GT(b.ms, 900);
  EXPECT_LT(b.ms, 2000) << "the announced size lengthened the deadline";
}

TEST(HostileBounds, APeerUnderTheLeastRateIsCutWithinTenSeconds) {
  // One byte a second: every single wait succeeds and each deadline is 30 s
  // or more; the least rate (1 KiB/s over 5 s) ends each transfer. The
  // clients run side by side, each on its own thread.
  std::string host = "127.0.0.1";
  auto crlAt = [](const char* peer, const char* path) {
    return "http://127.0.0.1:" + std::to_string(peers().port(peer)) + path;
  };
  auto ldapCrl = [](const char* peer, const char* base, std::string& cause) {
    std::vector<X509Crl> crls;
    X509Certificate none;
    return WinCRLs::getCRLByLDAP(crls, none, "ldap://127.0.0.1:" + std::to_string(peers().port(peer)) + "/" + base, 30,
                                 &cause);
  };
  struct Case {
    const char* name;
    std::function<bool(std::string&)> run;  // sets the cause it names
    const char* cause;                      // expected cause, or null
  } cases[] = {
      {"blocking client",
       [&](std::string& cause) {
         USocket socket;
         socket.Create();
         socket.setTimeouts(30000, 30000, 30000);
         socket.setReplyBounds(0, 60000);
         ByteVec reply;
         std::string request = get("/drip");
         bool ok = socket.Connect(host.c_str(), peers().port("drip_http")) &&
                   socket.Send(ByteVec(request.begin(), request.end())) && socket.Receive(reply);
         cause = socket.tooSlow() ? "too slow" : "";
         return ok;
       },
       "too slow"},
      {"pumping client",
       [&](std::string& cause) {
         auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 30000, 30000, 30000);
         socket->setReplyBounds(0, 60000);
         ByteVec reply;
         std::string request = get("/drip");
         bool ok = socket->connect(UniString(host), peers().port("drip_http")) &&
                   socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())) &&
                   socket->receive(reply);
         cause = socket->tooSlow() ? "too slow" : "";
         return ok;
       },
       "too slow"},
      {"OCSP transport",
       [&](std::string&) {
         OCSPIfc ifc;
         ifc.setConnectAttempts(1, 0);
         ifc.setTimeouts(30000, 30000, 30000);
         int protocol = 1;
         ifc.init(UniString(host), UniString(""), peers().port("drip_http"), UniString(""), protocol, -1,
                  UniString(""), 0, UniString(""), SecureString(), true, false);
         return ifc.sendRequest(ByteVec{0x30, 0x00});
       },
       nullptr},
      {"CRL of 49 bytes",
       [&](std::string& cause) {
         X509Crl crl;
         return WinCRLs::getCRLByHttp(ProxyData(), crl, crlAt("drip_http", "/x.crl"), &cause);
       },
       "too slow"},
      {"CRL announcing 7.5 MiB",
       [&](std::string& cause) {
         X509Crl crl;
         return WinCRLs::getCRLByHttp(ProxyData(), crl, crlAt("trickle_crl", "/big.crl"), &cause);
       },
       "too slow"},
      {"directory service",
       [&](std::string&) {
         TCVelmoraIfc service(host, peers().port("drip_pem"), 1, 2, 3);
         service.setTimeouts(30000, 30000, 30000);
         return service.getTCCertificate("01", "/CN=x");
       },
       nullptr},
      // The LDAP client: the answer to a CRL fetch and to a certificate
      // search, one byte a second, and half an answer followed by silence.
      {"LDAP CRL, one byte a second",
       [&](std::string& cause) { return ldapCrl("ldap_drip", "o=drip", cause); },
       "too slow"},
      {"LDAP CRL, silent mid-answer",
       [&](std::string& cause) { return ldapCrl("ldap_stall", "o=stall", cause); },
       "too slow"},
      {"LDAP certificate search",
       [&](std::string&) {
         LDAPInterface ldap;
         ldap.init(host, peers().port("ldap_drip"), "o=drip");
         ldap.deadlineSeconds = 30;
         std::vector<ByteVec> certificates;
         X509Certificate none;
         return ldap.searchByName("Anna", none, certificates) == LDAP_OK;
       },
       nullptr},
  };
  WinCRLs::setHttpTimeouts(30000, 30000, 30000, WinCRLs::kDefaultDeadlineMs);
  struct Outcome {
    bool result = true;
    long ms = 0;
    std::string cause;
  };
  std::vector<Outcome> outcomes(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i)
    threads.emplace_back([&, i] {
      auto start = Clock::now();
      outcomes[i].result = cases[i].run(outcomes[i].cause);
      outcomes[i].ms = msSince(start);
    });
  for (std::thread& t : threads) t.join();
  WinCRLs::setHttpTimeouts(5000, 1000, 5000, WinCRLs::kDefaultDeadlineMs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::printf("one byte a second: %-24s %5ld ms (%s)\n", cases[i].name, outcomes[i].ms, outcomes[i].cause.c_str());
    EXPECT_FALSE(outcomes[i].result) << cases[i].name;
    EXPECT_LT(outcomes[i].ms, 10000) << cases[i].name << ": the slow peer held the transfer";
    // Cut by the rate's window, not by anything earlier.
    EXPECT_GE(outcomes[i].ms, LowSpeedLimit::kWindowMs - 100) << cases[i].name;
    if (cases[i].cause != nullptr) {
      EXPECT_EQ(outcomes[i].cause, cases[i].cause) << cases[i].name;
    }
  }
}

TEST(HostileBounds, AnEndlessBodyNeverGrowsTheReplyBufferPastTheCap) {
  // No length, a DER header announcing 1 GiB, then zeros at full speed:
  // each client stops at the CRL cap (64 MiB) and its buffer with it (a
  // buffer that doubled at the cap held 128 MiB).
  const int64_t cap = static_cast<int64_t>(WinCRLs::kMaxCrlSize + ReplyFraming::kMaxHeaderSize);
  std::string request = get("/endless.crl");
  struct Case {
    const char* name;
    std::function<bool(ByteVec&)> run;
  } cases[] = {
      {"pumping client",
       [&](ByteVec& reply) {
         auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 2000, 2000, 2000);
         socket->setReplyBounds(cap, 10000);
         return socket->connect(UniString("127.0.0.1"), peers().port("endless_crl")) &&
                socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())) &&
                socket->receive(reply);
       }},
      {"blocking client",
       [&](ByteVec& reply) {
         USocket socket;
         socket.Create();
         socket.setTimeouts(2000, 2000, 2000);
         socket.setReplyBounds(cap, 10000);
         return socket.Connect("127.0.0.1", peers().port("endless_crl")) &&
                socket.Send(ByteVec(request.begin(), request.end())) && socket.Receive(reply);
       }},
  };
  for (const Case& c : cases) {
    ByteVec reply;
    auto start = Clock::now();
    EXPECT_FALSE(c.run(reply)) << c.name;
    std::printf("endless body, %s: %ld ms, %zu bytes in a buffer of %zu\n", c.name, msSince(start), reply.size(),
                reply.capacity());
    EXPECT_GT(reply.size(), static_cast<size_t>(cap) / 2) << c.name << ": ended before the cap";
    EXPECT_LE(reply.capacity(), static_cast<size_t>(cap) + 1) << c.name << ": the buffer grew past the cap";
  }
  // The buffer a CRL download reads into, which grows without being zeroed.
  {
    auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 2000, 2000, 2000);
    socket->setReplyBounds(cap, 10000);
    platform::GrowingBuffer reply;
    ASSERT_TRUE(socket->connect(UniString("127.0.0.1"), peers().port("endless_crl")));
    ASSERT_TRUE(socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())));
    EXPECT_FALSE(socket->receive(reply, nullptr));
    EXPECT_EQ(reply.size(), static_cast<size_t>(cap) + 1) << "the read stops one byte past the cap";
    EXPECT_LE(reply.capacity(), static_cast<size_t>(cap) + 1) << "the buffer grew past the cap";
    const uchar* end = reply.data() + reply.size();
    const uchar* body = std::search(static_cast<const uchar*>(reply.data()), end, "\r\n\r\n", "\r\n\r\n" + 4) + 4;
    ASSERT_LT(body + 6, end);
    EXPECT_EQ(body[0], 0x30);
    EXPECT_TRUE(std::all_of(body + 6, end, [](uchar b) { return b == 0; }))
        << "the bytes read are the bytes sent";
  }
  // The CRL download names the cause.
  std::string why;
  X509Crl crl;
  EXPECT_FALSE(WinCRLs::getCRLByHttp(
      ProxyData(), crl, "http://127.0.0.1:" + std::to_string(peers().port("endless_crl")) + "/x.crl", &why));
  EXPECT_EQ(why, "the reply is too large");
}

TEST(HostileReplies, AMalformedCrlReplyIsToldByWhatItHolds) {
  // Replies that are cut short, not HTTP or too large say so, in the
  // language of the run, not by a socket error left from a wait.
  struct Case {
    const char* name;
    std::string address;
    const char* english;
    const char* german;
  } cases[] = {
      {"ends before its length", "malformed_crl/short", "the reply ended early", "die Antwort endete vorzeitig"},
      {"a status code of 22 digits", "malformed_crl/status", "no HTTP reply", "keine HTTP-Antwort"},
      {"a length of 10^12", "malformed_crl/length", "the reply is too large", "die Antwort ist zu gro\xc3\x9f"},
      {"an 8 MiB header line", "malformed_crl/header", "the reply is too large", "die Antwort ist zu gro\xc3\x9f"},
      {"a 70 KB header", "header_burst/x.crl", "the reply is too large", "die Antwort ist zu gro\xc3\x9f"},
  };
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    initMsgMaps(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string peer = c.address.substr(0, c.address.find('/'));
      std::string url = "http://127.0.0.1:" + std::to_string(peers().port(peer)) + c.address.substr(peer.size());
      X509Crl crl;
      std::string why;
      EXPECT_FALSE(WinCRLs::getCRLByHttp(ProxyData(), crl, url, &why));
      EXPECT_EQ(why, language == kCatalogEnglish ? c.english : c.german);
    }
  }
  initMsgMaps(kCatalogEnglish);
}

TEST(HostileReplies, AChunkedCrlIsReadWhole) {
  // Chunks of 1, 3, 7, ... bytes, one with an extension, and a trailer.
  X509Crl crl;
  std::string why;
  ASSERT_TRUE(WinCRLs::getCRLByHttp(
      ProxyData(), crl, "http://127.0.0.1:" + std::to_string(peers().port("chunked_crl")) + "/x.crl", &why))
      << why;
  ByteVec stored;
  ASSERT_TRUE(crl.getData(stored));
  EXPECT_EQ(stored, peers().fixture("crl.der"));
}

TEST(HostileCredentials, OneProxyAuthorizationLineWhateverRealmsTheProxyNamed) {
  // The proxy answers each request 407 with a new realm.
  clearLogs();
  clearAuthenticationCache();
  for (int round = 0; round < 4; ++round) {
    OCSPIfc ifc;
    ifc.setConnectAttempts(1, 0);
    ifc.setTimeouts(2000, 2000, 4000);
    int protocol = 1;
    ifc.init(UniString("127.0.0.1"), UniString(""), peers().port("responder_ok"), UniString(""), protocol, 1,
             UniString("127.0.0.1"), peers().port("proxy_realms"), UniString("realm-user"),
             SecureString(std::string("realm-secret")), true, false);
    for (int attempt = 0; attempt < 3; ++attempt)
      if (ifc.sendRequest(ByteVec{0x30, 0x00}) || ifc.getResultCode() != 8) break;
  }
  std::string seen = partyLog("proxy_realms");
  int requests = 0, answered = 0;
  for (size_t at = seen.find("POST "); at != std::string::npos; at = seen.find("POST ", at + 1)) {
    size_t end = seen.find("\", \"", at);
    std::string request = seen.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int lines = 0;
    for (size_t p = request.find("Proxy-Authorization:"); p != std::string::npos;
         p = request.find("Proxy-Authorization:", p + 1))
      ++lines;
    ++requests;
    answered += lines > 0;
    EXPECT_LE(lines, 1) << request;
  }
  EXPECT_GE(requests, 4) << seen;
  EXPECT_GE(answered, 3) << "the proxy's challenges were never answered: " << seen;
  clearAuthenticationCache();
}

TEST(HostileProgress, LdapCheckEndsSoonAfterAnAbortWhileItConnects) {
  // The server's connect never completes; the user aborts after 300 ms.
  struct AbortLater : EscapeQueryIfc {
    Clock::time_point at = Clock::now() + std::chrono::milliseconds(300);
    bool shouldEscape() override { return Clock::now() >= at; }
  } abort;
  ScopedEscapeQuery scoped(&abort);
  LDAPInterface ldap;
  ldap.init("127.0.0.1", peers().port("blackhole"), "o=x");
  std::vector<ByteVec> certificates;
  X509Certificate none;
  auto start = Clock::now();
  EXPECT_NE(ldap.searchByName("Anna", none, certificates), LDAP_OK);
  long ms = msSince(start);
  std::printf("LDAP abort while connecting: %ld ms\n", ms);
  EXPECT_LT(ms, 1300) << "the connect held the check";
}

TEST(HostileBounds, PumpingClientFailsOnHalfAReplyAndSilence) {
  auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 2000, 1000, 1000);
  std::string request = get("/half");
  ASSERT_TRUE(socket->connect(UniString("127.0.0.1"), peers().port("half_http")));
  ASSERT_TRUE(socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())));
  ByteVec reply;
  EXPECT_FALSE(socket->receive(reply)) << std::string(reply.begin(), reply.end());
}

TEST(HostileBounds, LimitsHoldWhileTheBytesArrive) {
  struct Case {
    const char* name;
    long maxMs;
    long maxPeakKb;
    std::function<bool()> run;
  } cases[] = {
      {"OCSP reply of 100 MB", 5000, 40 * 1024,
       [] {
         OCSPIfc ifc;
         ifc.setConnectAttempts(1, 0);
         ifc.setTimeouts(2000, 2000, 8000);
         int protocol = 1;
         ifc.init(UniString("127.0.0.1"), UniString(""), peers().port("huge_ocsp"), UniString(""), protocol, -1,
                  UniString(""), 0, UniString(""), SecureString(), true, false);
         return ifc.sendRequest(ByteVec{0x30, 0x00});
       }},
      {"LDAP value of 100 MB", 5000, 40 * 1024,
       [] {
         LDAPInterface ldap;
         ldap.init("127.0.0.1", peers().port("ldap_huge"), "o=huge");
         ByteVec crl;
         X509Certificate none;
         return ldap.getCRLList(crl, none, ProgressInfo()) == LDAP_OK && !crl.empty();
       }},
      {"header of 70 KB in one burst", 3000, 8 * 1024,
       [] {
         USocket socket;
         socket.Create();
         socket.setTimeouts(2000, 2000, 2000);
         ByteVec reply;
         std::string request = get("/burst");
         return socket.Connect("127.0.0.1", peers().port("header_burst")) &&
                socket.Send(ByteVec(request.begin(), request.end())) && socket.Receive(reply);
       }},
      {"PEM reply of 4 MB", 2000, 16 * 1024,
       [] {
         TCVelmoraIfc service("127.0.0.1", peers().port("big_pem"), 1, 2, 3);
         service.setTimeouts(2000, 1000, 5000);
         return service.getTCCertificate("01", "/CN=x");
       }},
  };
  for (const Case& c : cases) {
    Bounded b = measure(c.run);
    std::printf("bound %-28s %5ld ms, peak +%ld KiB\n", c.name, b.ms, b.peakGrowthKb);
    EXPECT_FALSE(b.result) << c.name;
    EXPECT_LT(b.ms, c.maxMs) << c.name;
    EXPECT_LT(b.peakGrowthKb, c.maxPeakKb) << c.name;
  }
}

TEST(HostileRefusals, ARefusedHeaderEndsTheExchangeWithNothingTaken) {
  // The socket refuses the 70 KB header; its challenge is not read, nor the
  // response behind it, directly (401) and through a proxy (407).
  for (bool proxied : {false, true}) {
    clearLogs();
    AuthCredentials credentials;
    OCSPIfc ifc;
    ifc.setConnectAttempts(1, 0);
    ifc.setTimeouts(2000, 2000, 3000);
    ifc.setCredentials(&credentials);
    int protocol = 1;
    int port = peers().port("header_digest");
    // Through the "proxy" the request line names the responder as its path.
    ifc.init(UniString("127.0.0.1"), UniString(proxied ? "proxy" : ""), port, UniString(""), protocol,
             proxied ? 1 : -1, UniString("127.0.0.1"), port, UniString("user"), SecureString(std::string("secret")), true, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(ifc.sendRequest(ByteVec{0x30, 0x00})) << proxied;
      EXPECT_EQ(ifc.getResultCode(), 6) << proxied << ": the refused header was read as a challenge";
      EXPECT_FALSE(ifc.challengeFromProxy());
      EXPECT_TRUE(ifc.getResponseBytes().empty()) << proxied;
    }
    UniString user;
    EXPECT_FALSE(credentials.getUser(user)) << "credentials were filled from the refused header";
    std::string seen = partyLog("header_digest");
    EXPECT_EQ(seen.find("uthorization"), std::string::npos) << seen;
  }
}

TEST(HostileRefusals, SocksReplyCutShortFailsTheConnectAtOnceEveryTime) {
  // The close comes with the bytes (odd ports) or as an event of its own
  // after them (even ports); the connect time-out is 3 s and never waited.
  int proxy = peers().port("socks_cut");
  long slowest = 0;
  for (int round = 0; round < 40; ++round) {
    int target = 1000 + round;
    auto socket = makeSocks5PumpingSocket(UniString("127.0.0.1"), static_cast<uint16_t>(proxy), UniString(""),
                                          SecureString(), 3000, 1000, 1000);
    auto start = Clock::now();
    EXPECT_FALSE(socket->connect(UniString("127.0.0.1"), target)) << "round " << round;
    long ms = msSince(start);
    slowest = std::max(slowest, ms);
    EXPECT_LT(ms, 1500) << "round " << round << " (target port " << target << ") waited for the time-out";
  }
  std::printf("socks cut short: slowest of 40 connects %ld ms (time-out 3000 ms)\n", slowest);
}

TEST(HostileProgress, OcspCheckOnTheProgressWorkerEndsSoonAfterAnAbort) {
  // The responder reads the request and never answers; the check runs on
  // the progress display's worker and the user presses escape.
  ServerParams server = responderAt(peers().port("silent_http"));
  ProxyParams proxy;
  QuietGui gui;
  OcspAddress address(server, proxy);
  PerformOcspAdapter work(&gui, &address, &server, &proxy);
  work.transport().setConnectAttempts(1, 0);
  work.transport().setTimeouts(2000, 2000, 30000);
  MfcUIProgressStateThread progress;
  progress.setEscapeAllowed(true);
  progress.useMfcThread = true;
  work.setProgress(&progress);
  X509Certificate self;
  ASSERT_TRUE(self.init(peers().fixture("self.der"), false) && self.valid);
  RefPtr<CertEntry> entry(new CertEntry(self));
  entry->certStatusProof(TimeItem());
  uint32_t guiThread = platform::currentThreadId();
  uint32_t worker = 0;
  std::thread presser([&] {
    // Escape once the check's worker runs.
    auto end = Clock::now() + std::chrono::seconds(10);
    while ((worker = progress.getThreadId()) == 0 && Clock::now() < end) platform::sleepMs(5);
    platform::sleepMs(300);
    ui::postThreadMessage(guiThread, ui::WM_KEYUP, ui::VK_ESCAPE);
  });
  auto start = Clock::now();
  work.proofOcsp(entry.get());
  long ms = msSince(start);
  presser.join();
  EXPECT_NE(worker, 0u) << "the check never ran on the worker";
  EXPECT_NE(worker, guiThread);
  EXPECT_FALSE(work.responseAvailable);
  EXPECT_TRUE(progress.shouldEscape());
  EXPECT_LT(ms, 2500) << "the worker did not end soon after the abort";
}

namespace {
const bool gStore = (connectCertStore(), initMsgMaps(kCatalogEnglish), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "../net/hostile_peers.py"));
}  // namespace
