/*
 * Checks how an address is cut into scheme, host, port and parameter, and how OcspAddress decides
 * with these parts: first by the certificate's address, then by the configured server, then by the
 * flags. The settings are filled by hand or read from a DER object that the last test builds
 * itself. OcspAddress sees changes made to the parameter structs after its construction, so it
 * refers to the caller's structs and they must outlive it.
 */
#include "net/AddressUtils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "asn1/ASN1AVList.h"
#include "core/FileTestSupport.h"
#include "core/Trace.h"
#include "net/OcspAddress.h"
#include "support/DerWriter.h"

namespace {

struct AddressCase {
  const char* address;
  const char* scheme;
  const char* host;
  int port;
  const char* param;  // null: left as passed
};

TEST(AddressUtilsTest, CutsSchemeHostPortAndParameter) {
  // In the first case the host ends at the colon, the port at the slash and the parameter at the
  // question mark, giving h, 81 and a/b. Without a slash after the host there is no parameter, and
  // a question mark stays part of the host. A missing port gives the default 80, one that is not a
  // number gives 0.
  const AddressCase cases[] = {
      {"s://h:81/a/b?x=1", "s", "h", 81, "a/b"},
      {"s://h/a/b", "s", "h", 80, "a/b"},
      {"h", "", "h", 80, nullptr},
      {"s://h/a:b/c", "s", "h", 80, "a:b/c"},
      {"s://h:abc/", "s", "h", 0, ""},
      {"s://h?x", "s", "h?x", 80, nullptr},
      {"s://h/?x", "s", "h", 80, "?x"},
      {"ldap:///CN=X?a", "ldap", "", 80, "CN=X"},
      {"http://ocsp.example:8080", "http", "ocsp.example", 8080, nullptr},
      {"s://h:81?x/", "s", "h", 81, ""},
      {"", "", "", 80, nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    // The start values tell "written as empty" from "not written": scheme, host and port must be
    // overwritten in each case, while the parameter may keep its text.
    std::string scheme = "?", host = "?", param = "unchanged";
    int port = -1;
    AddressUtils::getProtokollFromAddress(c.address, scheme);
    AddressUtils::getHostnameFromAddress(c.address, host);
    AddressUtils::getPortFromAddress(c.address, 80, port);
    AddressUtils::getParamFromAddress(c.address, param);
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(param, c.param != nullptr ? c.param : "unchanged");
  }
  std::string same = "s://h:81/p";
  // Input and output may be the same string, so the function must not clear its result before it
  // has read the address.
  AddressUtils::getHostnameFromAddress(same, same);
  EXPECT_EQ(same, "h");
}

TEST(AddressUtilsTest, RequestTextWithBreaksOrBlanksIsRefused) {
  EXPECT_TRUE(AddressUtils::isSafeRequestText("ocsp.example.com"));
  // A line break would end the current line of a request and begin another, as "a\r\nHost: x"
  // shows. Blanks, tabs and the delete character are refused as well.
  for (const char* bad : {"a b", "a\r\nHost: x", "a\n", "a\tb", "a\x7f"}) EXPECT_FALSE(AddressUtils::isSafeRequestText(bad)) << bad;
}

// A certificate reduced to its OCSP address; the empty string means that it names none.
class FixedCertificate : public CertOcspAddressIfc {
 public:
  explicit FixedCertificate(std::string address) : address_(std::move(address)) {}
  std::string getOCSPAddress() const override { return address_; }

 private:
  std::string address_;
};

// The start values are ones the tests never expect back, so a getter that leaves its output alone
// shows up in the comparison.
struct Decision {
  int port = -2, hostResult = 0, portResult = 0, protocolResult = 0, directoryResult = 0;
  std::string host = "x", protocol = "x", directory = "x";
};

// Asks all four getters of one object in turn. The disabled and askUser marks stay on that object
// for the caller to read afterwards.
Decision decide(OcspAddress& address, const CertOcspAddressIfc& certificate) {
  Decision d;
  d.hostResult = address.getHost(certificate, d.host);
  d.directoryResult = address.getDirectory(certificate, d.directory);
  d.portResult = address.getPort(certificate, d.port);
  d.protocolResult = address.getProtokoll(certificate, d.protocol);
  return d;
}

TEST(OcspAddressTest, CertificateAddressWinsOverTheSettings) {
  ServerParams server;
  // The settings name a usable server with another host and port, so a wrong preference would be
  // seen at once.
  server.connectToDefault = true;
  server.serverName = "other.example";
  server.serverPort = 9000;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  Decision d = decide(address, FixedCertificate("http://ocsp.ca.example:8888/responder"));
  EXPECT_EQ(d.host, "ocsp.ca.example");
  EXPECT_EQ(d.port, 8888);
  EXPECT_EQ(d.protocol, "http");
  EXPECT_EQ(d.directory, "responder");
  // The getters answer 1 or -1, so a sum of 4 means that all four succeeded.
  EXPECT_EQ(d.hostResult + d.portResult + d.protocolResult + d.directoryResult, 4);
}

TEST(OcspAddressTest, WithoutCertificateAddressTheFlagsDecide) {
  struct Case {
    bool connectToDefault, disable, askUser;
    int result;
    bool disabled, askUserSet;
  } cases[] = {
      {false, true, false, -1, true, false},
      {false, false, true, -1, false, true},
      {false, false, false, 1, false, false},
  };
  for (const Case& c : cases) {
    ServerParams server;
    server.connectToDefault = c.connectToDefault;
    server.disable = c.disable;
    server.askUser = c.askUser;
    ProxyParams proxy;
    OcspAddress address(server, proxy);
    Decision d = decide(address, FixedCertificate(""));
    EXPECT_EQ(d.hostResult, c.result);
    EXPECT_EQ(d.portResult, c.result);
    EXPECT_EQ(d.protocolResult, c.result);
    EXPECT_EQ(d.directoryResult, c.result);
    EXPECT_EQ(address.disabled, c.disabled);
    EXPECT_EQ(address.askUser, c.askUserSet);
    // The host is cleared in each case, even where the answer is -1; it started as "x".
    EXPECT_EQ(d.host, "");
  }
}

TEST(OcspAddressTest, ConfiguredServerGivesHostAndDirectoryFromItsTextAndThePortSetting) {
  ServerParams server;
  server.connectToDefault = true;
  server.serverName = "http://resp.example:81/ocsp/path";
  server.serverPort = 8080;
  server.useHttpTunneling = true;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  Decision d = decide(address, FixedCertificate(""));
  EXPECT_EQ(d.host, "resp.example");
  EXPECT_EQ(d.directory, "ocsp/path");
  // The port comes from serverPort, not from the 81 inside the server name.
  EXPECT_EQ(d.port, 8080);
  EXPECT_EQ(d.protocol, "http");
  server.useHttpTunneling = false;
  std::string protocol;
  address.getProtokoll(FixedCertificate(""), protocol);
  EXPECT_EQ(protocol, "ocsp");
}

TEST(OcspAddressTest, ProxyComesFromTheProxySettingsWhateverTheCertificateNames) {
  ServerParams server;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  std::string host = "kept";
  int port = 1;
  // A refused request leaves host and port as they were passed in.
  EXPECT_EQ(address.getProxy(host, port), -1);
  proxy.useProxy = true;
  EXPECT_EQ(address.getProxy(host, port), -1);  // no host
  EXPECT_EQ(port, 1);
  proxy.proxyServer = "proxy.local";
  proxy.proxyPort = 3128;
  // The certificate's address is evaluated first, to show that it does not carry over into the
  // proxy answer that follows.
  Decision d = decide(address, FixedCertificate("http://cert-named-host:80/"));
  EXPECT_EQ(address.getProxy(host, port), 1);
  EXPECT_EQ(host, "proxy.local");
  EXPECT_EQ(port, 3128);
  EXPECT_EQ(d.host, "cert-named-host");
}

// DER of a settings object, written by hand.
ByteVec tlv(uchar tag, const ByteVec& content) { return derTlv(tag, content); }
// 0x13 is the tag of a PrintableString.
ByteVec text(const std::string& s) { return tlv(0x13, ByteVec(s.begin(), s.end())); }
// A pair is a SEQUENCE of the name, an INTEGER and an OCTET STRING that wraps the complete DER of
// the value. A whole set can therefore be a value, which is how the sections nest.
ByteVec avPair(const std::string& name, const ByteVec& value) {
  ByteVec content = text(name);
  ByteVec type = tlv(0x02, {1});
  content.insert(content.end(), type.begin(), type.end());
  ByteVec octets = tlv(0x04, value);
  content.insert(content.end(), octets.begin(), octets.end());
  return tlv(0x30, content);
}
// 0x31 is the tag of a SET; the pairs go in as given, without sorting.
ByteVec avSet(const std::vector<ByteVec>& pairs) {
  ByteVec content;
  for (const ByteVec& p : pairs) content.insert(content.end(), p.begin(), p.end());
  return tlv(0x31, content);
}

TEST(ServiceSettingsTest, ReadsTheOcspAndProxySectionsOfTheSettingsObject) {
  ByteVec yes = tlv(0x01, {0xFF}), no = tlv(0x01, {0x00});
  // Ports are INTEGER contents with the high byte first: 1F 90 is 31 * 256 + 144 = 8080, and 0C 38
  // is 12 * 256 + 56 = 3128.
  ByteVec pob = avSet({
      avPair("ParamOcsp", avSet({avPair("ConnectToDefault", yes), avPair("Servername", text("ocsp.local")),
                                 avPair("Serverport", tlv(0x02, {0x1F, 0x90})), avPair("Disable", no)})),
      avPair("ParamProxy", avSet({avPair("UseProxy", yes), avPair("ProxyServer", text("proxy.local")),
                                  avPair("ProxyPort", tlv(0x02, {0x0C, 0x38})), avPair("ProxyHttp11", no),
                                  avPair("ProxyUser", text("alice"))})),
  });
  ScratchDir dir;
  std::string path = dir.put("Quorvant.pob", std::string(pob.begin(), pob.end()));
  ASN1AVList settings;
  ASSERT_TRUE(settings.load(path)) << traceGetError();
  ServerParams server;
  readServerParams(settings, "ParamOcsp", server);
  EXPECT_TRUE(server.connectToDefault);
  EXPECT_FALSE(server.askUser);
  EXPECT_FALSE(server.disable);
  EXPECT_EQ(server.serverName, "ocsp.local");
  EXPECT_EQ(server.serverPort, 8080);
  EXPECT_FALSE(server.useHttpTunneling);  // missing: false
  ProxyParams proxy;
  readProxyParams(settings, proxy);
  EXPECT_TRUE(proxy.useProxy);
  EXPECT_EQ(proxy.proxyServer, "proxy.local");
  EXPECT_EQ(proxy.proxyPort, 3128);
  EXPECT_FALSE(proxy.proxyHttp11);
  EXPECT_FALSE(proxy.proxySocks5);
  EXPECT_EQ(proxy.proxyUser.toString(), "alice");

  ServerParams empty;
  ASN1AVList none;
  // Without the section the server ends up disabled and on port 80, unlike a section that merely
  // lacks one entry.
  readServerParams(none, "ParamOcsp", empty);
  EXPECT_TRUE(empty.disable);
  EXPECT_EQ(empty.serverPort, 80);
}

}  // namespace
