#include "net/Authentication.h"

#include <gtest/gtest.h>

#include "core/Trace.h"

namespace {

ByteVec bytes(const std::string& text) { return ByteVec(text.begin(), text.end()); }

std::string field(const AuthChallenge& challenge, int type) {
  UniString value;
  return challenge.getValue(type, value) ? value.toString() : "<none>";
}

TEST(AuthenticationTest, ParsesChallengesAndChoosesTheCurrentOne) {
  struct Case {
    const char* reply;
    int count;
    int current;
    bool digest;
    bool proxy;
    const char* realm;
  } cases[] = {
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"CA\"\r\n\r\n", 1, 0, false, false, "CA"},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"B\"\r\nWWW-Authenticate: Digest realm=\"D\", "
       "nonce=\"n\"\r\n\r\n", 2, 1, true, false, "D"},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"first\"\r\nWWW-Authenticate: Basic "
       "realm=\"second\"\r\n\r\n", 2, 0, false, false, "first"},
      {"HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=\"P\"\r\n\r\n", 1, 0, false, true, "P"},
      // Names in another letter case are the same header.
      {"HTTP/1.1 407 X\r\nproxy-authenticate: DIGEST Realm=\"P\", NONCE=\"n\"\r\n\r\n", 1, 0, true, true, "P"},
      // Two challenges in one line.
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"x\"\r\n\r\n", 2, 1,
       true, false, "d"},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Negotiate\r\n\r\n", 0, -1, false, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, -1, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Authentication auth;
    EXPECT_EQ(auth.parse(bytes(c.reply)), c.count > 0);
    EXPECT_EQ(auth.count(), c.count);
    EXPECT_EQ(auth.currentIndex(), c.current);
    const AuthChallenge& current = auth.getCurrent();
    EXPECT_EQ(current.digest, c.digest);
    EXPECT_EQ(current.proxy, c.proxy);
    EXPECT_EQ(current.realm.toString(), c.realm);
  }
}

TEST(AuthenticationTest, DigestValuesAreReadByNameQuotedOrNot) {
  Authentication auth;
  ASSERT_TRUE(auth.parse(bytes("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=testrealm, nonce=abc123, "
                               "algorithm=MD5, qop=\"auth,auth-int\", opaque=\"o\\\"q\", stale=FALSE\r\n\r\n")));
  const AuthChallenge& c = auth.getCurrent();
  EXPECT_EQ(field(c, kAuthDigestRealm), "testrealm");
  EXPECT_EQ(field(c, kAuthAnyRealm), "testrealm");
  EXPECT_EQ(field(c, kAuthNonce), "abc123");
  EXPECT_EQ(field(c, kAuthAlgorithm), "MD5");
  EXPECT_EQ(field(c, kAuthQop), "auth,auth-int");
  EXPECT_EQ(field(c, kAuthOpaque), "o\"q");
  EXPECT_EQ(field(c, kAuthStale), "FALSE");
  EXPECT_EQ(field(c, kAuthDomain), "<none>");
  UniString text = "x";
  EXPECT_TRUE(auth.hasRealm(text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(authFieldName(99)), "UNDEF");
}

TEST(AuthenticationTest, BasicLineForServerAndProxy) {
  Authentication auth;
  auth.parse(bytes("HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=\"P\"\r\n\r\n"));
  BasicAuthentication basic(UniString("Aladdin"), SecureString(std::string("open sesame")));
  std::string line;
  ASSERT_TRUE(basic.buildLine(line, auth.getCurrent()));
  EXPECT_EQ(line, "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  AuthChallenge server;
  ASSERT_TRUE(basic.buildLine(line, server));
  EXPECT_EQ(line, "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  BasicAuthentication noPassword(UniString("user"), SecureString());
  EXPECT_FALSE(noPassword.isValid());
  EXPECT_FALSE(noPassword.buildLine(line, server));
  BasicAuthentication colon(UniString("a:b"), SecureString(std::string("p")));
  EXPECT_FALSE(colon.buildLine(line, server));
}

std::string param(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) at = line.find("," + name + "=");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 2;
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  size_t end = line.find_first_of(",\r", at);
  return line.substr(at, end - at);
}

TEST(AuthenticationTest, DigestAnswerMatchesTheKnownResponse) {
  // The worked example of RFC 2617, section 3.5.
  Authentication auth;
  ASSERT_TRUE(auth.parse(bytes("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest "
                               "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                               "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                               "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n\r\n")));
  DigestAuthorization digest(UniString("/dir/index.html"), UniString("GET"), UniString("Mufasa"),
                             SecureString(std::string("Circle Of Life")));
  digest.setClientNonceForTest("0a4f113b");
  std::string line;
  ASSERT_TRUE(digest.buildLine(line, auth.getCurrent()));
  EXPECT_EQ(line.rfind("Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\"", 0), 0u) << line;
  EXPECT_EQ(param(line, "qop"), "auth");  // chosen, not echoed
  EXPECT_EQ(param(line, "cnonce"), "0a4f113b");
  EXPECT_EQ(param(line, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
  EXPECT_EQ(param(line, "uri"), "/dir/index.html");
  std::string nc = param(line, "nc");
  ASSERT_EQ(nc, "00000001");
  EXPECT_EQ(param(line, "response"), "6629fae49393a05397450978507c4ef1");
  // The same nonce again counts on.
  std::string again;
  ASSERT_TRUE(digest.buildLine(again, auth.getCurrent()));
  EXPECT_EQ(std::stoul(param(again, "nc"), nullptr, 16), std::stoul(nc, nullptr, 16) + 1);
  EXPECT_NE(param(again, "response"), param(line, "response"));
}

TEST(AuthenticationTest, DigestClientNonceIsFreshAndOpaqueOptional) {
  Authentication auth;
  ASSERT_TRUE(auth.parse(bytes("HTTP/1.1 407 X\r\nProxy-Authenticate: Digest realm=\"SquidRealm\", "
                               "nonce=\"n1\", qop=\"auth\", stale=false\r\n\r\n")));
  DigestAuthorization first(UniString("/"), UniString("GET"), UniString("u"), SecureString(std::string("p")));
  DigestAuthorization second(UniString("/"), UniString("GET"), UniString("u"), SecureString(std::string("p")));
  std::string a, b;
  ASSERT_TRUE(first.buildLine(a, auth.getCurrent()));
  ASSERT_TRUE(second.buildLine(b, auth.getCurrent()));
  EXPECT_EQ(a.rfind("Proxy-Authorization: Digest ", 0), 0u);
  EXPECT_EQ(param(a, "opaque"), "<none>");
  EXPECT_NE(first.clientNonce(), second.clientNonce());
  EXPECT_EQ(first.clientNonce().size(), 16u);
}

TEST(AuthenticationTest, DigestRefusesWhatItCannotAnswer) {
  struct Case {
    const char* challenge;
    const char* why;
  } cases[] = {
      {"Digest nonce=\"n\"", "no realm"},
      {"Digest realm=\"r\"", "no nonce"},
      {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", "unknown qop"},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256", "unknown algorithm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Authentication auth;
    auth.parse(bytes(std::string("HTTP/1.1 401 X\r\nWWW-Authenticate: ") + c.challenge + "\r\n\r\n"));
    AuthChallenge challenge = auth.getChallenge(0);
    DigestAuthorization digest(UniString("/"), UniString("GET"), UniString("u"), SecureString(std::string("p")));
    std::string line = "untouched";
    EXPECT_FALSE(digest.buildLine(line, challenge));
    EXPECT_EQ(line, "untouched");
  }
  DigestAuthorization noUser(UniString("/"), UniString("GET"), UniString(""), SecureString(std::string("p")));
  EXPECT_FALSE(noUser.isValid());
}

TEST(AuthenticationTest, WithoutQopTheShortFormIsComputed) {
  Authentication auth;
  auth.parse(bytes("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"));
  DigestAuthorization digest(UniString("/x"), UniString("POST"), UniString("u"), SecureString(std::string("p")));
  std::string line;
  ASSERT_TRUE(digest.buildLine(line, auth.getCurrent()));
  EXPECT_EQ(param(line, "qop"), "<none>");
  EXPECT_EQ(param(line, "nc"), "<none>");
  // md5(md5("u:r:p") ":n:" md5("POST:/x"))
  EXPECT_EQ(param(line, "response"), "c155f87b326ac884071d34256c20a29e");
}

TEST(AuthenticationTest, CacheKeepsLinesPerPeerAndRealm) {
  clearAuthenticationCache();
  std::string proxyLine = "Proxy-Authorization: Basic cHJveHk6cGFzcw==\r\n";
  std::string serverLine = "Authorization: Digest username=\"u\", realm=\"S\"\r\n";
  std::string lines = proxyLine;
  mergeAuthenticationCache(lines, UniString("P"), "proxy:3128", "ocsp:80");
  EXPECT_EQ(lines, proxyLine);
  lines = serverLine;
  mergeAuthenticationCache(lines, UniString("S"), "proxy:3128", "ocsp:80");
  EXPECT_EQ(lines, proxyLine + serverLine);
  std::string newer = "Authorization: Digest username=\"u\", realm=\"S\", nc=2\r\n";
  lines = newer;
  mergeAuthenticationCache(lines, UniString("S"), "proxy:3128", "ocsp:80");
  EXPECT_EQ(lines, proxyLine + newer);
  EXPECT_EQ(authenticationCacheSize(), 2);
  // Another server behind the same proxy gets the proxy line, not the
  // server's; another proxy gets neither.
  lines = "";
  mergeAuthenticationCache(lines, UniString(""), "proxy:3128", "other:80");
  EXPECT_EQ(lines, proxyLine);
  lines = "";
  mergeAuthenticationCache(lines, UniString(""), "elsewhere:8080", "ocsp:80");
  EXPECT_EQ(lines, newer);
  clearAuthenticationCache();
  EXPECT_EQ(authenticationCacheSize(), 0);
}

TEST(AuthenticationTest, OneLinePerHeaderWhateverRealmsThePeerAskedFor) {
  // A proxy names a new realm with every challenge: each request still
  // carries one Proxy-Authorization line (and one Authorization line).
  clearAuthenticationCache();
  auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  std::string serverLine = "Authorization: Basic c2VydmVyOnB3\r\n";
  std::string lines = serverLine;
  mergeAuthenticationCache(lines, UniString("S"), "proxy:3128", "ocsp:80");
  for (int round = 1; round <= 4; ++round) {
    std::string proxyLine = "Proxy-Authorization: Basic cm91bmQ" + std::to_string(round) + "\r\n";
    lines = proxyLine;
    mergeAuthenticationCache(lines, UniString("realm-" + std::to_string(round)), "proxy:3128", "ocsp:80");
    EXPECT_EQ(lines, proxyLine + serverLine) << "round " << round;
    // The next request without a new challenge: the latest line alone.
    lines.clear();
    mergeAuthenticationCache(lines, UniString(""), "proxy:3128", "ocsp:80");
    EXPECT_EQ(count(lines, "Proxy-Authorization:"), 1) << "round " << round << ": " << lines;
    EXPECT_EQ(count(lines, "\nAuthorization:") + (lines.rfind("Authorization:", 0) == 0), 1) << lines;
    EXPECT_NE(lines.find(proxyLine), std::string::npos) << "round " << round;
  }
  EXPECT_EQ(authenticationCacheSize(), 2);
  clearAuthenticationCache();
}

TEST(AuthenticationTest, CredentialsAreNeverTraced) {
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  traceSetStream(sink);
  traceSetOptions("all");
  {
    Authentication auth;
    auth.parse(bytes("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=auth\r\n\r\n"));
    DigestAuthorization digest(UniString("/"), UniString("GET"), UniString("u"),
                               SecureString(std::string("SeCrEtPw")));
    std::string line;
    ASSERT_TRUE(digest.buildLine(line, auth.getCurrent()));
    BasicAuthentication basic(UniString("u"), SecureString(std::string("SeCrEtPw")));
    std::string basicLine;
    ASSERT_TRUE(basic.buildLine(basicLine, auth.getCurrent()));
    std::string merged = basicLine + line;
    clearAuthenticationCache();
    mergeAuthenticationCache(merged, UniString("r"), "", "h:80");
    clearAuthenticationCache();
    std::string response = param(line, "response");
    std::string token = basicLine.substr(basicLine.rfind(' ') + 1, basicLine.size() - basicLine.rfind(' ') - 3);
    traceSetOptions("-all");
    std::fflush(sink);
    std::rewind(sink);
    std::string trace;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) trace.append(buffer, n);
    EXPECT_NE(trace.find("Authenticate Field"), std::string::npos);
    EXPECT_EQ(trace.find("SeCrEtPw"), std::string::npos);
    EXPECT_EQ(trace.find(response), std::string::npos);
    EXPECT_EQ(trace.find(token), std::string::npos);
  }
  traceSetStream(stderr);
  std::fclose(sink);
}

TEST(ContentLengthTest, ReadsTheFirstLengthOfTheHeader) {
  struct Case {
    const char* reply;
    int value;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\nbody", 1234},
      {"HTTP/1.0 200 OK\r\ncontent-length:  77\r\n\r\n", 77},
      {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 5\r\n", -1},
      {"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", -1},
  };
  for (const Case& c : cases) {
    ContentLength length;
    length.value = -1;
    EXPECT_TRUE(length.parse(bytes(c.reply)));
    EXPECT_EQ(length.value, c.value) << c.reply;
  }
}

}  // namespace
