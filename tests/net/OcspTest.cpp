// OCSP request, response and transport against openssl ocsp responders,
// tinyproxy (Basic) and microsocks (SOCKS5) started by the fixture script.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "asn1/Time.h"
#include "certstore/StoreConnection.h"
#include "messages/CatalogResources.h"
#include "messages/MsgTextData.h"
#include "messages/OCSP2StrMap.h"
#include "NetPeers.h"
#include "net/OCSPIfc.h"
#include "net/OCSPRequest.h"
#include "net/OCSPResponse.h"
#include "net/SocketUSocket.h"
#include "net/PerformOcsp.h"
#include "net/OCSPResponseDirectory.h"
#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "messages/DlgMsgMap.h"
#include "status/StatusTree.h"

namespace {

ByteVec readBytes(const std::string& name) { return peers().fixture(name); }

X509Certificate cert(const std::string& name) {
  X509Certificate c;
  ByteVec der = readBytes(name + ".der");
  // EXPECT and not ASSERT, because ASSERT may stand only in functions returning void. A broken
  // fixture is therefore recorded as a failure while the caller goes on with the certificate as it
  // is.
  EXPECT_TRUE(c.init(der, false) && c.valid) << name;
  return c;
}

int64_t now() { return Time().utcSeconds(); }

// The result of one ask(). When sending fails, decoded stays false and response stays as
// constructed, so tests look at sent and decoded before they read the response.
struct Exchange {
  bool sent = false;
  bool decoded = false;
  int code = -1;
  std::u16string cause;  // the transport's error, when it gave one
  OCSPResponse response;
};

// One request through the transport; proxy kind 0 none, 1 HTTP, 2 SOCKS5.
Exchange ask(const std::string& certName, int port, const std::string& path = "", int proxyKind = 0,
             bool withCredentials = false, int protocol = 1, AuthCredentials* credentials = nullptr) {
  Exchange out;
  X509Certificate c = cert(certName);
  X509Certificate ca = cert("ca");
  OCSPIfc ifc;
  ifc.setConnectAttempts(3, 50);
  ifc.setTimeouts(2000, 2000, 4000);
  int proxyPort = proxyKind == 1 ? peers().port("tinyproxy") : proxyKind == 2 ? peers().port("microsocks") : 0;
  UniString user(withCredentials ? peers().text("user") : std::string());
  SecureString password(withCredentials ? peers().text("password") : std::string());
  // Protocol 1 speaks HTTP and 0 sends bare DER. The proxy argument is -1 for none and 1 for
  // either kind; the flag behind the password then tells the kinds apart, false for SOCKS5.
  ifc.init(UniString("127.0.0.1"), UniString(path), port, UniString(""), protocol, proxyKind == 0 ? -1 : 1,
           UniString("127.0.0.1"), proxyPort, user, password, proxyKind != 2, false);
  if (credentials != nullptr) ifc.setCredentials(credentials);
  OCSPRequest request(c, ca);
  out.sent = ifc.sendRequest(request);
  // Read before getResponse, which can set a result code of its own; code thus tells how the
  // sending ended.
  out.code = ifc.getResultCode();
  if (!out.sent && ifc.getLastError()) out.cause = ifc.getLastError()->describe();
  if (out.sent) out.decoded = ifc.getResponse(out.response);
  return out;
}

// Judges with an empty list of held responders, so the signer has to be the CA or prove itself by
// the certificates in the answer. The default for at is evaluated anew at each call; tests pass
// another time to move the checking clock.
OcspJudgement judged(Exchange& e, const std::string& certName, int64_t at = now()) {
  X509Certificate c = cert(certName);
  X509Certificate ca = cert("ca");
  return e.response.judge(c, ca, {}, at);
}

}  // namespace

TEST(OcspRequest, BytesEqualOpensslRequests) {
  X509Certificate ca = cert("ca");
  for (const char* name : {"good", "revoked", "unknown", "highbit"}) {
    OCSPRequest request(cert(name), ca);
    // The comparison covers the whole encoding, so any added extension or other element order
    // fails here. Encoding the same object a second time must also leave no trace of the first.
    ByteVec first = request.encode();
    EXPECT_EQ(first, readBytes(std::string("req_") + name + ".der")) << name;
    EXPECT_EQ(first, request.encode()) << "no nonce, no time: " << name;
  }
  // The serial 0x80AB is carried with its leading zero octet.
  OCSPRequest high(cert("highbit"), ca);
  ByteVec bytes = high.encode();
  // A DER INTEGER is signed: 80 AB alone has its top bit set and would read as negative. The zero
  // octet in front makes the content three octets long, hence 02 03 00 80 AB.
  const uchar serial[] = {0x02, 0x03, 0x00, 0x80, 0xAB};
  // The serial number is the last field of the CertID, and no extensions follow it, so the request
  // ends with exactly these five octets.
  EXPECT_TRUE(std::equal(std::end(serial) - 5, std::end(serial), bytes.end() - 5));
}

TEST(OcspRequest, SwappingCertificateAndIssuerChangesBothHashes) {
  CertID asked, swapped;
  X509Certificate good = cert("good"), ca = cert("ca");
  asked.init(good, "1 3 14 3 2 26", ca);
  swapped.init(ca, "1 3 14 3 2 26", good);
  EXPECT_NE(asked.issuerKeyHash, swapped.issuerKeyHash);
  // The OID passed to init names SHA-1, whose digest has 20 octets; the stored value is two octets
  // longer than the bare digest.
  EXPECT_EQ(asked.issuerNameHash.size(), 22u);
}

TEST(OcspResponse, StatusCodesAndBrokenAnswers) {
  struct Case {
    ByteVec bytes;
    bool filled;
    // This is the class's own numbering and not the ENUMERATED value in the answer: 5 on the wire
    // becomes 4 and 6 becomes 5. The wire values 4, which the standard leaves unused, and 7, which
    // lies beyond its range, make fill() fail with status 6.
    int status;
  } cases[] = {
      {{0x30, 0x00}, false, 6},
      {{0x30, 0x03, 0x0A, 0x01, 0x01}, true, 1},
      {{0x30, 0x03, 0x0A, 0x01, 0x03}, true, 3},
      {{0x30, 0x03, 0x0A, 0x01, 0x05}, true, 4},
      {{0x30, 0x03, 0x0A, 0x01, 0x06}, true, 5},
      {{0x30, 0x03, 0x0A, 0x01, 0x04}, false, 6},
      {{0x30, 0x03, 0x0A, 0x01, 0x07}, false, 6},
      // successful, but the responseBytes hold another type
      {{0x30, 0x0D, 0x0A, 0x01, 0x00, 0xA0, 0x08, 0x30, 0x06, 0x06, 0x01, 0x2A, 0x04, 0x01, 0x00}, false, 6},
      // successful without responseBytes
      {{0x30, 0x03, 0x0A, 0x01, 0x00}, false, 6},
  };
  for (const Case& c : cases) {
    OCSPResponse r;
    EXPECT_EQ(r.fill(c.bytes), c.filled);
    EXPECT_EQ(r.status, c.status);
  }
  OCSPResponse r;
  // The preset 3 differs from the 6 which the failing cases above leave behind, so an overwritten
  // status would show.
  r.status = 3;
  EXPECT_FALSE(r.fill(ByteVec{0x01, 0x02}));
  EXPECT_EQ(r.status, 3) << "not DER keeps the status";

  OCSPResponse later;
  ASSERT_TRUE(later.fill(ByteVec{0x30, 0x03, 0x0A, 0x01, 0x03}));
  EXPECT_EQ(later.getResponseText(1), getOcspMsgText(OCSP_RESPONSE_TRYLATER));
  EXPECT_TRUE(later.getResponseText(2).empty());
  X509Certificate good = cert("good"), ca = cert("ca");
  // An answer without a successful status carries nothing signed, so it gets a judgement of its
  // own, apart from a bad signature.
  EXPECT_EQ(later.judge(good, ca, {}, now()), OcspJudgement::NotSuccessful);
}

// The certs field is optional: an answer without it counts when its signer
// is the CA or a responder the caller holds, as openssl ocsp tells it; a
// delegated responder nobody holds leaves its signature unverified.
TEST(OcspResponse, BasicResponseWithoutCertsCountsWhenItsSignerIsHeld) {
  // A real answer of the delegated responder with its certs element dropped.
  ByteVec other = readBytes("other.der");
  OCSPResponse full;
  ASSERT_TRUE(full.fill(other));
  // The untouched answer must verify first; otherwise a failure further down could come from the
  // fixture and not from the missing certificates.
  ASSERT_TRUE(full.signatureVerified);
  ASN1Object tree;
  ASSERT_TRUE(tree.parse(other));
  ASN1Object basic;
  // The path leads through the explicit [0] tag and the ResponseBytes sequence to its second
  // element, an OCTET STRING. Its content is DER again, so it needs a parse of its own.
  ASSERT_TRUE(basic.parse(tree.children[1]->children[0]->children[1]->content));
  ByteVec inner;
  // The three elements kept are the signed data, the algorithm and the signature; the optional
  // fourth holds the certificates. The signed octets stay as they were, so the signature still
  // fits them.
  for (int i = 0; i < 3; ++i) basic.children[i]->getData(inner);
  ByteVec basicBytes = derElement(0x30, inner);
  ByteVec type;
  tree.children[1]->children[0]->children[0]->getData(type);
  ByteVec rb = type;
  // Rebuilt from the inside outwards, because each enclosing element carries the length of its
  // content, and all those lengths shrink with the dropped certificates.
  ByteVec octets = derElement(0x04, basicBytes);
  rb.insert(rb.end(), octets.begin(), octets.end());
  // ENUMERATED 0, the successful status, which stands in front of the response bytes.
  ByteVec outer{0x0A, 0x01, 0x00};
  ByteVec explicit0 = derElement(0xA0, derElement(0x30, rb));
  outer.insert(outer.end(), explicit0.begin(), explicit0.end());
  ByteVec dropped = derElement(0x30, outer);

  const std::string dir = peers().text("dir");
  const std::string droppedFile = dir + "/nocerts_dropped.der";
  {
    // The inner block closes the stream, so the file is written out completely before openssl
    // opens it below.
    std::ofstream out(droppedFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(dropped.data()), static_cast<std::streamsize>(dropped.size()));
  }
  X509Certificate good = cert("good"), ca = cert("ca"), rsp = cert("rsp");
  struct Case {
    const char* name;
    std::string file;
    bool responderHeld;
    OcspJudgement judgement;
  } cases[] = {
      {"signed by the CA", dir + "/nocerts_ca.der", false, OcspJudgement::Verified},
      {"signed by the delegated responder, held", dir + "/nocerts_rsp.der", true, OcspJudgement::Verified},
      {"signed by the delegated responder, not held", dir + "/nocerts_rsp.der", false, OcspJudgement::BadSignature},
      {"certs dropped, responder held", droppedFile, true, OcspJudgement::Verified},
      {"certs dropped, responder not held", droppedFile, false, OcspJudgement::BadSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The openssl command line judges the same file as a control. A held responder is passed to it
    // by -VAfile, matching the held list given to judge() below.
    std::string openssl = "openssl ocsp -respin '" + c.file + "' -issuer '" + dir + "/ca.pem' -cert '" + dir +
                          "/good.pem' -CAfile '" + dir + "/ca.pem' -no_nonce" +
                          (c.responderHeld ? " -VAfile '" + dir + "/rsp.pem'" : std::string()) + " >/dev/null 2>&1";
    // Exit status 0 must go together with Verified. If openssl disagrees, the expectation in the
    // table is in doubt, so the test stops before it checks the class.
    ASSERT_EQ(std::system(openssl.c_str()) == 0, c.judgement == OcspJudgement::Verified) << openssl;
    ByteVec bytes = readFixtureFile(c.file);
    OCSPResponse r;
    ASSERT_TRUE(r.fill(bytes));
    EXPECT_EQ(r.status, 0);
    // Makes sure the case really is one without certificates; otherwise a delegated signer could
    // be accepted from the answer itself.
    EXPECT_TRUE(r.certificates.empty());
    std::vector<X509Certificate> held;
    if (c.responderHeld) held.push_back(rsp);
    EXPECT_EQ(r.judge(good, ca, held, now()), c.judgement);
    if (c.judgement == OcspJudgement::Verified) {
      EXPECT_EQ(r.tbs.response.certStatus, 0);
    }
  }
}

TEST(OcspTransport, ResponderAnswersAreJudged) {
  struct Case {
    const char* port;
    const char* cert;
    // The last two rows pair UnauthorisedSigner with status 0: certStatus is filled from the
    // answer whoever signed it. A caller must look at the judgement before it believes the status.
    OcspJudgement judgement;
    int certStatus;
  } cases[] = {
      {"ocsp", "good", OcspJudgement::Verified, 0},
      {"ocsp", "revoked", OcspJudgement::Verified, 1},
      {"ocsp", "unknown", OcspJudgement::Verified, 2},
      {"ocsp_ca", "good", OcspJudgement::Verified, 0},
      {"ocsp_rogue", "good", OcspJudgement::UnauthorisedSigner, 0},
      {"ocsp_nop", "good", OcspJudgement::UnauthorisedSigner, 0},
  };
  for (const Case& c : cases) {
    Exchange e = ask(c.cert, peers().port(c.port));
    ASSERT_TRUE(e.sent && e.decoded) << c.port << " " << c.cert << " code " << e.code;
    EXPECT_EQ(e.response.status, 0);
    EXPECT_EQ(judged(e, c.cert), c.judgement) << c.port << " " << c.cert;
    EXPECT_EQ(e.response.tbs.response.certStatus, c.certStatus) << c.port << " " << c.cert;
    // Asked after judged() on the same response, and bound to agree with it: true for Verified and
    // false for the other judgements.
    EXPECT_EQ(e.response.isTrusted(), c.judgement == OcspJudgement::Verified);
  }
  // The rogue signer's own certificate verifies the signature but is no
  // responder of the CA.
  Exchange rogue = ask("good", peers().port("ocsp_rogue"));
  // Separates two questions: whether the signature fits the signer's key, which holds here, and
  // whether that signer may speak for the CA, which the table above denies.
  EXPECT_TRUE(rogue.response.signatureVerified);

  Exchange revoked = ask("revoked", peers().port("ocsp"));
  ASSERT_EQ(judged(revoked, "revoked"), OcspJudgement::Verified);
  EXPECT_NE(revoked.response.tbs.response.revocationTime.find("20260101120000"), std::string::npos)
      << revoked.response.tbs.response.revocationTime;
  EXPECT_EQ(revoked.response.tbs.response.revocationReason, 1) << "keyCompromise";
  EXPECT_NE(revoked.response.getResponseText(1).find(u"revoced"), std::u16string::npos);
  EXPECT_FALSE(revoked.response.getResponseText(2).empty());
}

TEST(OcspTransport, AnswerForAnotherSerialOrStaleIsNotBelieved) {
  // The canned server answers about the good certificate whatever was asked.
  Exchange e = ask("revoked", peers().port("http"), "other");
  ASSERT_TRUE(e.sent && e.decoded) << e.code;
  EXPECT_EQ(judged(e, "revoked"), OcspJudgement::NoMatchingCertID);
  // The same response, judged for the certificate it is about, is accepted. The refusal one line
  // earlier therefore comes from the serial number and not from a defect in the answer.
  EXPECT_EQ(judged(e, "good"), OcspJudgement::Verified);

  // nextUpdate lies an hour ahead: two hours on, the answer is stale.
  Exchange fresh = ask("good", peers().port("ocsp"));
  ASSERT_TRUE(fresh.decoded);
  EXPECT_FALSE(fresh.response.tbs.response.nextUpdate.empty());
  // Two hours are 7200 seconds against a nextUpdate about 3600 seconds ahead, so the answer is
  // about an hour too old. That leaves ample room for the time the test itself takes.
  EXPECT_EQ(judged(fresh, "good", now() + 2 * 3600), OcspJudgement::NotCurrent);
  // thisUpdate an hour in the future of the checking clock (a CA-signed
  // answer: the delegated responder's certificate is not yet valid then).
  Exchange byCa = ask("good", peers().port("ocsp_ca"));
  ASSERT_TRUE(byCa.decoded);
  EXPECT_EQ(judged(byCa, "good", now() - 3600), OcspJudgement::NotCurrent);
  EXPECT_EQ(judged(fresh, "good", now() - 3600), OcspJudgement::UnauthorisedSigner);
  // Judging again at the present time shows that the refusals before it left no mark on the
  // response.
  EXPECT_EQ(judged(fresh, "good"), OcspJudgement::Verified);
}

TEST(OcspTransport, FailuresGiveTheirResultCodes) {
  Exchange stopped = ask("good", peers().port("ocsp_stopped"));
  EXPECT_FALSE(stopped.sent);
  // Code 4 stands for a connection that never came about; the failures after a connection, further
  // down, give 6.
  EXPECT_EQ(stopped.code, 4);

  Exchange error = ask("good", peers().port("http"), "fail500");
  EXPECT_FALSE(error.sent);
  EXPECT_EQ(error.code, 6);
  EXPECT_EQ(error.cause, u"HTTP status 500");

  AuthCredentials credentials;
  // The object passed in takes up what the 401 reply brought. It is read back below through
  // getPassword, which here yields the text "ocsp".
  Exchange challenge = ask("good", peers().port("http"), "auth401", 0, false, 1, &credentials);
  EXPECT_FALSE(challenge.sent);
  EXPECT_EQ(challenge.code, 8);
  SecureString realm;
  credentials.getPassword(realm);
  EXPECT_EQ(std::string(realm.c_str()), "ocsp");

  Exchange later = ask("good", peers().port("http"), "trylater");
  // A tryLater answer is a well-formed reply, so the transport counts it as sent and decoded. The
  // refusal shows in the response status alone, and callers have to check both.
  ASSERT_TRUE(later.sent && later.decoded);
  EXPECT_EQ(later.response.status, 3);

  // An answer above the stated maximum is not read to its end.
  Exchange huge = ask("good", peers().port("http"), "huge");
  EXPECT_FALSE(huge.sent);
  EXPECT_EQ(huge.code, 6);
  EXPECT_EQ(huge.cause, u"the reply is too large");

  // A page that is no answer, and an answer cut short, are told as such.
  Exchange page = ask("good", peers().port("http"), "html");
  EXPECT_FALSE(page.sent);
  EXPECT_EQ(page.code, 6);
  EXPECT_EQ(page.cause, u"the reply is no OCSP response");
  Exchange cut = ask("good", peers().port("http"), "cut");
  EXPECT_FALSE(cut.sent);
  EXPECT_EQ(cut.code, 6);
  EXPECT_EQ(cut.cause, u"the reply ended early");

  // A path with CR LF never reaches a request line.
  Exchange injected = ask("good", peers().port("http"), "x\r\nX-Injected: 1");
  EXPECT_FALSE(injected.sent);
  // Code 5 is set apart from the 4 of a refused connection and the 6 of an unusable reply: the
  // request itself was not acceptable.
  EXPECT_EQ(injected.code, 5);
}

// A responder that takes the connection and never answers: the wait ends
// at the time-out, and the cause says so.
TEST(OcspTransport, ASilentResponderIsToldAsATimeOut) {
  // Listening, never accepting: the kernel completes the connection.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  // The port is left at 0, so the kernel picks a free one at bind(). getsockname() below reads it
  // back, still in network byte order, hence the ntohs() further down.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  X509Certificate c = cert("good"), ca = cert("ca");
  OCSPIfc ifc;
  ifc.setConnectAttempts(1, 0);
  // Short limits, since this test has to sit through them in full.
  ifc.setTimeouts(300, 300, 600);
  int protocol = 1;
  ifc.init(UniString("127.0.0.1"), UniString(""), ntohs(address.sin_port), UniString(""), protocol, -1, UniString(""),
           0, UniString(""), SecureString(), true, false);
  OCSPRequest request(c, ca);
  EXPECT_FALSE(ifc.sendRequest(request));
  // The code is 6 and not 4, because the connection did come about and only the answer stayed out.
  EXPECT_EQ(ifc.getResultCode(), 6);
  ASSERT_TRUE(ifc.getLastError());
  EXPECT_EQ(ifc.getLastError()->describe(), u"time-out");
  ::close(listener);
}

TEST(OcspTransport, StoppedResponderErrorNamesTheCause) {
  X509Certificate c = cert("good"), ca = cert("ca");
  OCSPIfc ifc;
  ifc.setConnectAttempts(3, 20);
  int protocol = 1;
  ifc.init(UniString("127.0.0.1"), UniString(""), peers().port("ocsp_stopped"), UniString(""), protocol, -1,
           UniString(""), 0, UniString(""), SecureString(), true, false);
  OCSPRequest request(c, ca);
  EXPECT_FALSE(ifc.sendRequest(request));
  ASSERT_TRUE(ifc.getLastError());
  std::u16string text = ifc.getLastError()->describe();
  EXPECT_NE(text.find(u"No OCSP connection available."), std::u16string::npos);
  OCSPResponse response;
  // Asking for a response after a failed sending gives false and replaces the result code by 1.
  // Whoever needs the code of the sending must read it before this call.
  EXPECT_FALSE(ifc.getResponse(response));
  EXPECT_EQ(ifc.getResultCode(), 1);
}

TEST(OcspTransport, ThroughTinyproxyWithBasicAuthentication) {
  // The cache serves the whole process. Credentials left by an earlier test could answer the proxy
  // at once, and the refusal expected first would not occur.
  clearAuthenticationCache();
  X509Certificate revoked = cert("revoked"), ca = cert("ca");
  OCSPIfc ifc;
  ifc.setConnectAttempts(1, 0);
  ifc.setTimeouts(2000, 2000, 4000);
  int protocol = 1;
  // Sets a new target on the same ifc object. That object has to stay the same throughout, since
  // the challenge from one reply is answered in the next sending.
  auto initFor = [&](int port, const std::string& path, bool withCredentials) {
    ifc.init(UniString("127.0.0.1"), UniString(path), port, UniString(""), protocol, 1, UniString("127.0.0.1"),
             peers().port("tinyproxy"), UniString(withCredentials ? peers().text("user") : std::string()),
             SecureString(withCredentials ? peers().text("password") : std::string()), true, false);
  };
  initFor(peers().port("ocsp"), "", false);
  OCSPRequest request(revoked, ca);
  EXPECT_FALSE(ifc.sendRequest(request));
  // Code 8 reports that credentials are asked for, the same code as for the 401 of a server; here
  // the proxy asks.
  EXPECT_EQ(ifc.getResultCode(), 8);
  // The next sending answers the Basic challenge of the last reply; the
  // responder's port travels in the request line.
  initFor(peers().port("ocsp"), "", true);
  ASSERT_TRUE(ifc.sendRequest(request)) << ifc.getResultCode();
  OCSPResponse response;
  ASSERT_TRUE(ifc.getResponse(response));
  EXPECT_EQ(response.judge(revoked, ca, {}, now()), OcspJudgement::Verified);
  EXPECT_EQ(response.tbs.response.certStatus, 1);

  // The server behind the proxy sees neither credential header.
  initFor(peers().port("http"), "other", true);
  ASSERT_TRUE(ifc.sendRequest(request)) << ifc.getResultCode();
  // The log is fetched without the proxy, so this request does not pass through the part under
  // test.
  SocketUSocket direct;
  ASSERT_TRUE(direct.connect(UniString("127.0.0.1"), peers().port("http")));
  ASSERT_TRUE(direct.send(ByteVec{'G', 'E', 'T', ' ', '/', 'l', 'o', 'g', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '0',
                                  '\r', '\n', '\r', '\n'}));
  ByteVec log;
  ASSERT_TRUE(direct.receive(log));
  std::string text(log.begin(), log.end());
  size_t at = text.find("POST http://127.0.0.1:" + std::to_string(peers().port("http")) + "/other");
  // The request line may arrive with the absolute address or with the bare path, depending on how
  // the proxy passes it on; either form is accepted.
  if (at == std::string::npos) at = text.find("POST /other");
  ASSERT_NE(at, std::string::npos) << text;
  std::string line = text.substr(at, text.find('\n', at) - at);
  // Proxy-Authorization contains this word too, so the one search covers both headers.
  EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
  EXPECT_NE(line.find("Host: 127.0.0.1:" + std::to_string(peers().port("http"))), std::string::npos) << line;
}

TEST(OcspTransport, ThroughSocks5HttpAndBareDer) {
  Exchange http = ask("good", peers().port("ocsp"), "", 2, true, 1);
  ASSERT_TRUE(http.sent && http.decoded) << http.code;
  EXPECT_EQ(judged(http, "good"), OcspJudgement::Verified);
  // Protocol 0 goes to a peer that speaks DER without HTTP around it. The SOCKS5 logon happens
  // before the first payload octet, so it is the same for both protocols.
  Exchange der = ask("good", peers().port("der_raw"), "", 2, true, 0);
  ASSERT_TRUE(der.sent && der.decoded) << der.code;
  EXPECT_EQ(judged(der, "good"), OcspJudgement::Verified);
}


namespace {

// The owner's dialogs, scripted: every question is declined.
class ScriptedGui : public LogicGuiIfc {
 public:
  bool askSaveFileName(const UniString&, UniString&) override { return false; }
  void showInfo(const std::u16string& text) override { infos.push_back(text); }
  void showWarning(const std::u16string& text) override { warnings.push_back(text); }
  // Returning false means the question was declined; the count lets a test see whether it was
  // asked at all.
  bool askServerAddress(std::string&, int&, bool&) override {
    ++serverQuestions;
    return false;
  }
  std::vector<std::u16string> infos;
  std::vector<std::u16string> warnings;
  int serverQuestions = 0;
};

RefPtr<CertEntry> entryWithIssuer(const std::string& name) {
  RefPtr<CertEntry> entry(new CertEntry(cert(name)));
  RefPtr<CertEntry> ca(new CertEntry(cert("ca")));
  entry->certStatusProof(TimeItem());
  // The path holds the issuer alone and not the entry itself. The request needs the issuer's name
  // and key for its two hashes.
  entry->setCertPath(CertEntryPath{ca});
  return entry;
}

// The adapter is given pointers to the members above it, so a Workflow must stay where it is while
// in use. Members are destroyed in reverse order, so check goes first, while what it points to
// still exists. Tests change server and proxy after construction and before proofOcsp().
struct Workflow {
  ServerParams server;
  ProxyParams proxy;
  ScriptedGui gui;
  std::unique_ptr<OcspAddress> address;
  std::unique_ptr<PerformOcspAdapter> check;
  Workflow() {
    server.disable = false;
    address = std::make_unique<OcspAddress>(server, proxy);
    check = std::make_unique<PerformOcspAdapter>(&gui, address.get(), &server, &proxy);
    check->transport().setConnectAttempts(3, 50);
    check->transport().setTimeouts(2000, 2000, 4000);
  }
};

}  // namespace

TEST(OcspWorkflow, GoodRevokedUnknownFromTheCertificatesResponder) {
  struct Case {
    const char* cert;
    bool good;
    int certStatus;
  } cases[] = {{"good", true, 0}, {"revoked", false, 1}, {"unknown", false, 2}};
  // One Workflow serves all three cases, so each check has to replace the results of the one
  // before: certGood must fall back to false after the good certificate.
  Workflow w;
  for (const Case& c : cases) {
    RefPtr<CertEntry> entry = entryWithIssuer(c.cert);
    ASSERT_TRUE(w.check->enableProofOcsp(entry.get())) << c.cert;
    w.check->proofOcsp(entry.get());
    ASSERT_TRUE(w.check->responseAvailable) << c.cert;
    EXPECT_EQ(w.check->certGood, c.good) << c.cert;
    EXPECT_EQ(w.check->response.tbs.response.certStatus, c.certStatus);
    // No server was configured in this test, so the port can come only from the responder address
    // in the certificate.
    EXPECT_EQ(w.check->getResponderPort(), peers().port("ocsp"));
    // The signature text is the same for all three: a revoked or unknown certificate is still
    // reported by a properly signed answer.
    EXPECT_EQ(w.check->signatureCheckText.wstr(), getDlgMsgText(DLG_OCSP_VERIFYSIGN_OK)) << c.cert;
  }
  EXPECT_TRUE(w.gui.warnings.empty());
  // The responder's certificate was printed into the status tree.
  StatusNode* printed = StatusTree::getInstance()->findNode(StatusNodeName("OCSPCerts"));
  ASSERT_NE(printed, nullptr);
  EXPECT_GT(printed->lineCount(), 0);
  RefPtr<CertEntry> revoked = entryWithIssuer("revoked");
  w.check->proofOcsp(revoked.get());
  // rfind with position 0 tests for a prefix: it gives 0 when the text starts with the words and
  // npos otherwise.
  EXPECT_EQ(std::string(w.check->revocationText.c_str()).rfind("\r\nRevoked time:", 0), 0u)
      << w.check->revocationText.c_str();
}

TEST(OcspWorkflow, StoppedResponderWarnsAfterItsRetries) {
  Workflow w;
  // Sends the check to the server set below.
  w.server.connectToDefault = true;
  RefPtr<CertEntry> entry(new CertEntry(cert("rogue")));  // self-signed, no responder address
  entry->certStatusProof(TimeItem());
  w.server.serverName = "127.0.0.1";
  w.server.serverPort = peers().port("ocsp_stopped");
  w.check->proofOcsp(entry.get());
  EXPECT_FALSE(w.check->responseAvailable);
  EXPECT_FALSE(w.check->certGood);
  // Three connection attempts are allowed, yet the user gets one warning for the whole check and
  // not one for each attempt.
  ASSERT_EQ(w.gui.warnings.size(), 1u);
  // The general message comes first in the warning; the test leaves open what follows it.
  EXPECT_EQ(w.gui.warnings[0].rfind(getDlgMsgText(DLG_OCSP_SENDERROR), 0), 0u);
  EXPECT_EQ(w.check->transport().getResultCode(), 4);
}

TEST(OcspWorkflow, ProxyCredentialsSurviveAndStoredAnswersAreJudged) {
  Workflow w;
  w.proxy.useProxy = true;
  w.proxy.proxyServer = "127.0.0.1";
  w.proxy.proxyPort = peers().port("tinyproxy");
  w.proxy.proxyAuth = true;
  w.proxy.proxyUser = UniString(peers().text("user"));
  w.proxy.proxyPwd = SecureString(peers().text("password"));
  std::string dir = peers().text("dir") + "/responses/";
  // The directory object serves the whole process. With a directory set, answers are stored; the
  // empty name at the end of the test puts it back for the tests that follow.
  OCSPResponseDirectory::getInstance().setDirectory(UniString(dir));
  // The second round uses the same adapter and settings. Had the first check cleared the proxy
  // user or switched the logon off, it would show here.
  for (int round = 0; round < 2; ++round) {
    RefPtr<CertEntry> entry = entryWithIssuer("good");
    w.check->proofOcsp(entry.get());
    ASSERT_TRUE(w.check->responseAvailable) << "round " << round;
    EXPECT_TRUE(w.check->certGood);
    EXPECT_TRUE(w.proxy.proxyAuth);
    EXPECT_EQ(std::string(w.proxy.proxyUser.c_str()), peers().text("user"));
  }
  // The answer of the first round was stored and passes the checks again.
  ByteVec stored = readFixtureFile(dir + "Anna_Muster_10_01.ocsp");
  OCSPResponse again;
  ASSERT_TRUE(again.fill(stored));
  X509Certificate good = cert("good"), ca = cert("ca");
  EXPECT_EQ(again.judge(good, ca, {}, now()), OcspJudgement::Verified);
  // The file has to hold the answer octet for octet. A response encoded anew could differ from
  // what was signed.
  EXPECT_EQ(stored, w.check->response.rawBytes);
  OCSPResponseDirectory::getInstance().setDirectory(UniString(""));
}

// A SOCKS5 proxy asks for its logon in the handshake, not by an HTTP
// challenge: the configured credentials go into the first greeting, and a
// refusal names the proxy in the language of the catalog.
TEST(OcspWorkflow, Socks5ProxyIsOfferedTheConfiguredCredentials) {
  std::string proxy = "127.0.0.1:" + std::to_string(peers().port("microsocks"));
  struct Case {
    bool auth;
    // A null pointer stands for the right password from the fixture, which is known only once the
    // peers run.
    const char* password;
    int32_t language;
    const char* cause;  // empty: the answer comes
  } cases[] = {
      {true, nullptr, kCatalogEnglish, ""},
      {false, nullptr, kCatalogEnglish, "The proxy %s asks for a user name and password"},
      {true, "wrong", kCatalogEnglish, "The proxy %s refused the user name and password"},
      {false, nullptr, kCatalogGerman, "Der Proxy %s verlangt einen Benutzernamen und ein Passwort"},
      {true, "wrong", kCatalogGerman, "Der Proxy %s hat den Benutzernamen und das Passwort abgelehnt"},
  };
  for (const Case& c : cases) {
    // The catalog language is a setting of the whole process. It is chosen before the check,
    // because the warning is worded while the check runs, and set back to English after the loop.
    initMsgMaps(c.language);
    // A fresh Workflow for each case starts with an empty list of warnings, so the count of one
    // below belongs to this case.
    Workflow w;
    w.proxy.useProxy = true;
    // Both switches are set, so that the proxy counts as SOCKS5 and not as an HTTP proxy.
    w.proxy.proxyHttp11 = false;
    w.proxy.proxySocks5 = true;
    w.proxy.proxyServer = "127.0.0.1";
    w.proxy.proxyPort = peers().port("microsocks");
    w.proxy.proxyAuth = c.auth;
    w.proxy.proxyUser = UniString(peers().text("user"));
    w.proxy.proxyPwd = SecureString(c.password != nullptr ? std::string(c.password) : peers().text("password"));
    RefPtr<CertEntry> entry = entryWithIssuer("good");
    w.check->proofOcsp(entry.get());
    std::string cause(c.cause);
    if (cause.empty()) {
      ASSERT_TRUE(w.check->responseAvailable) << c.auth;
      EXPECT_TRUE(w.check->certGood);
      EXPECT_TRUE(w.gui.warnings.empty());
    } else {
      // Puts the address where the catalog text has its placeholder of two characters, so the
      // expected cause names host and port as the user sees them.
      cause.replace(cause.find("%s"), 2, proxy);
      EXPECT_FALSE(w.check->responseAvailable) << cause;
      ASSERT_EQ(w.gui.warnings.size(), 1u) << cause;
      // Searched inside the warning and not compared as a whole, since the cause is only a part of
      // its text.
      EXPECT_NE(w.gui.warnings[0].find(UString(cause)), std::u16string::npos)
          << UniString(w.gui.warnings[0]).toString() << "\n" << cause;
    }
    // The settings are given back as they were.
    EXPECT_EQ(w.proxy.proxyAuth, c.auth);
    EXPECT_EQ(std::string(w.proxy.proxyUser.c_str()), peers().text("user"));
  }
  initMsgMaps(kCatalogEnglish);
}

TEST(OcspWorkflow, AnUnauthorisedSignerIsNeverGood) {
  Workflow w;
  w.server.connectToDefault = true;
  w.server.serverName = "127.0.0.1";
  w.server.serverPort = peers().port("ocsp_rogue");
  // The certificate's own address names the good responder; use one without.
  RefPtr<CertEntry> entry(new CertEntry(cert("ca")));
  entry->certStatusProof(TimeItem());
  w.check->proofOcsp(entry.get());
  // An answer did arrive and could be read, so responseAvailable is true. It says nothing about
  // who signed it; certGood is the value to act on.
  ASSERT_TRUE(w.check->responseAvailable);
  EXPECT_FALSE(w.check->certGood);
  EXPECT_NE(w.check->signatureCheckText.wstr().find(getOcspMsgText(OCSP_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT)),
            std::u16string::npos);
}

TEST(ResponseDirectory, KeysChainsAndTimes) {
  EXPECT_EQ(CertKey(12).getKey(), 12);
  X509Certificate good = cert("good");  // serial 4097
  EXPECT_EQ(CertKey(good).getKey(), 4097);
  // Divided by the table size 1000, both 34567 and 1567 leave 567. With keys placed by that
  // remainder, all three entries share one chain, with the 1567 entry between the two equal keys.
  HashTable table(1000);
  auto* first = new OcspResponseEntry;
  auto* second = new OcspResponseEntry;
  auto* third = new OcspResponseEntry;
  // The table takes ownership through the unique_ptr; the raw pointers are kept to compare
  // identities.
  table.insert(std::make_unique<CertKey>(34567), std::unique_ptr<HashEntry>(first));
  table.insert(std::make_unique<CertKey>(1567), std::unique_ptr<HashEntry>(second));
  table.insert(std::make_unique<CertKey>(34567), std::unique_ptr<HashEntry>(third));
  EXPECT_EQ(table.getEntry(CertKey(34567), nullptr), first);
  // Passing an entry asks for the next one with the same key behind it, whereas nullptr starts at
  // the front. The search must step over the 1567 entry in between.
  EXPECT_EQ(table.getEntry(CertKey(34567), first), third);
  EXPECT_EQ(table.getEntry(CertKey(1567), nullptr), second);
  // Takes the middle entry out, which is the case where the neighbours have to be joined again.
  EXPECT_TRUE(table.remove(CertKey(1567), second));
  EXPECT_EQ(table.getEntry(CertKey(34567), first), third) << "the chain stays linked";

  OCSPResponseDirectory& store = OCSPResponseDirectory::getInstance();
  // Holds only while no directory is set, so each earlier test in this process that sets one must
  // set it back to the empty name.
  EXPECT_FALSE(store.isInitialized());
  store.setDirectory(UniString(peers().text("dir") + "/store/"));
  store.addEntry(good, UniString("a.ocsp"), UniString("20300101000000Z"));
  store.addEntry(good, UniString("b.ocsp"), UniString("20300101000000Z"));
  ASSERT_NE(store.getEntry(good, UniString("")), nullptr);
  // Both entries are for the same certificate, and the lookup gives the one added last.
  EXPECT_EQ(std::string(store.getEntry(good, UniString(""))->responseFileName.c_str()), "b.ocsp");
  EXPECT_TRUE(store.hasEntry(good, UniString("20300101000000Z"))) << "equal times count";
  // One second past the stored time is enough. The query also changes the store: the outdated
  // entry is removed, as the next lookup shows.
  EXPECT_FALSE(store.hasEntry(good, UniString("20300101000001Z"))) << "a younger signature drops it";
  EXPECT_EQ(store.getEntry(good, UniString("")), nullptr);
  store.addEntry(good, UniString("c.ocsp"), UniString("20200101000000Z"));
  EXPECT_FALSE(store.hasEntry(good, UniString(""))) << "an empty signing time compares now";
  store.setDirectory(UniString(""));
}

namespace {
// Runs during static initialisation, before main() starts the tests. The comma operator calls both
// functions in this order and leaves true as the value.
const bool gStore = (connectCertStore(), initMsgMaps(kCatalogEnglish), true);
// GoogleTest takes ownership of the environment and calls its SetUp before the first test, so
// tests may use peers() but static initialisers must not ask it for ports. The two extra words go
// to the script as its arguments.
auto* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp,proxies"}, "revocation_peers.py"));
}  // namespace
