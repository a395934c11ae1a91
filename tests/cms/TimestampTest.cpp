// Time-stamp tokens of openssl ts read by TSPParser and checked, and the
// client with the companion library against openssl ts behind an HTTP
// server on 127.0.0.1.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include <gtest/gtest.h>

#include "cms/HashDigest.h"
#include "cms/Pk7Fixtures.h"
#include "cms/TimestampIfc.h"
#include "cms/TsaServer.h"

namespace {

// Reads time-stamp responses and bare tokens, compares the parsed values with openssl's text
// listing, and fetches new tokens from a local server through the client. Parsing and trust are
// separate steps: parse fills the fields, but the signing time is handed out by
// getVerifiedSigningTime once verify has succeeded against the given root certificates. The client
// tests need a running TsaServer first, because its port goes into both the client and the server
// record. The helpers at the top cut single values out of the listing so that they can be
// compared.
std::string textOf(const std::string& path) {
  ByteVec bytes = readBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives the rest of the line after the first occurrence of the label: "Version: " on "Version: 1"
// gives "1". A missing label gives an empty string, and a last line without a newline is taken up
// to the end of the text, because substr clips the count.
std::string field(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return {};
  size_t end = text.find('\n', at);
  return text.substr(at + label.size(), end - at - label.size());
}

// With base 16, strtol accepts the digits with or without a leading 0x, so both notations of a
// number give the same value.
long hexValue(const std::string& text) { return std::strtol(text.c_str(), nullptr, 16); }

// Closes up a spaced hex text, "01 A0" to "01A0"; strtol would otherwise stop at the first space.
std::string digitsOf(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

TEST(TSPParser, ValuesEqualOpensslText) {
  std::string text = textOf(pk7Fixture("letter.tsr.txt"));
  TSPParser parser;
  ASSERT_TRUE(parser.parse(readPk7Fixture("letter.tsr")));
  EXPECT_TRUE(parser.isIetf);
  EXPECT_EQ(parser.version, field(text, "Version: "));
  EXPECT_EQ(hexValue(digitsOf(parser.serialNumber)), hexValue(field(text, "Serial number: ")));
  EXPECT_EQ(parser.imprintDigestBytes, readPk7Fixture("letter.sha1"));
  EXPECT_EQ(parser.imprintAlgorithmOid, "1 3 14 3 2 26");
  // "Dec 27 19:11:43 2026 GMT" against the genTime characters.
  std::string shown = field(text, "Time stamp: ");
  std::smatch m;
  // The groups are year, month, day, hour, minute and second. From 20261227191143 the search text
  // becomes "19:11:43 2026", built from groups 4, 5, 6 and 1; openssl writes the month as a name.
  ASSERT_TRUE(std::regex_search(parser.signingTime, m, std::regex("^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})")));
  EXPECT_NE(shown.find(m[4].str() + ":" + m[5].str() + ":" + m[6].str() + " " + m[1].str()), std::string::npos)
      << shown << " / " << parser.signingTime;
  ASSERT_FALSE(parser.statusList.empty());
  EXPECT_EQ(parser.statusList[0], "0");
  EXPECT_FALSE(parser.nonce.empty());
  EXPECT_FALSE(parser.signatureBytes.empty());
  ASSERT_FALSE(parser.issuerTypes.empty());
  UniString rendered;
  parser.parser2string(rendered);
  // Wide string values are rendered as their characters.
  EXPECT_NE(rendered.toString().find("Test Root CA\r\n"), std::string::npos) << rendered.toString();
  // Wide strings hold two bytes per character. Copying byte by byte into the text would leave a
  // zero unit beside each Latin letter.
  EXPECT_EQ(rendered.wstr().find(u'\0'), std::u16string::npos) << "a zero unit in the rendered text";
  EXPECT_NE(rendered.toString().find("granted"), std::string::npos);
  // The bare token reads too, with the same time.
  TSPParser bare;
  // The bare token is the signed PKCS #7 structure without the status part of a response, so it
  // sets isPkcs7 where the full response set isIetf.
  ASSERT_TRUE(bare.parse(readPk7Fixture("letter.tst")));
  EXPECT_TRUE(bare.isPkcs7);
  EXPECT_EQ(bare.signingTime, parser.signingTime);
  EXPECT_EQ(bare.imprintDigestBytes, parser.imprintDigestBytes);
}

TEST(TSPParser, TimeCountsOnlyAfterTheTokenAndItsAuthorityVerify) {
  std::vector<X509Certificate> anchors{pk7Cert("root")};
  ByteVec imprint = readPk7Fixture("letter.sha1");
  // withImprint decides whether the hash of the letter is handed to verify. rogue.tsr runs without
  // it, so its refusal cannot come from a hash that does not match; other.tsr runs with it.
  struct Case {
    const char* file;
    bool withImprint;
    bool ok;
  };
  const Case cases[] = {
      {"letter.tsr", true, true},  {"letter.tst", true, true},  {"letter.tsr", false, true},
      {"rogue.tsr", false, false}, {"other.tsr", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TSPParser parser;
    ASSERT_TRUE(parser.parse(readPk7Fixture(c.file)));
    std::string time;
    // The time already stands in parser.signingTime after parse, but the getter must hold it back
    // until verify has succeeded.
    EXPECT_FALSE(parser.getVerifiedSigningTime(time));
    EXPECT_TRUE(time.empty());
    EXPECT_EQ(parser.verify(anchors, c.withImprint ? &imprint : nullptr), c.ok);
    EXPECT_EQ(parser.getVerifiedSigningTime(time), c.ok);
    if (c.ok) {
      EXPECT_EQ(time, parser.signingTime);
    }
  }
  // A changed signature fails.
  ByteVec token = readPk7Fixture("letter.tsr");
  // Flipping one bit in the last byte changes no DER length, so the structure stays as it was.
  token[token.size() - 1] ^= 1;
  TSPParser parser;
  parser.parse(token);
  EXPECT_FALSE(parser.verify(anchors, &imprint));
  // No anchor: no trust.
  TSPParser alone;
  ASSERT_TRUE(alone.parse(readPk7Fixture("letter.tsr")));
  EXPECT_FALSE(alone.verify({}, &imprint));
}

TEST(TSPParser, MalformedTokensAreRefused) {
  // The inputs are no bytes, an empty SEQUENCE, a SEQUENCE with just the INTEGER 0, and an
  // indefinite length whose two-byte end mark is cut short.
  for (const ByteVec& bytes : {ByteVec{}, ByteVec{0x30, 0x00}, ByteVec{0x30, 0x03, 0x02, 0x01, 0x00},
                               ByteVec{0x30, 0x80, 0x00}}) {
    TSPParser parser;
    EXPECT_FALSE(parser.parse(bytes));
    // verify must also return false on a parser whose parse failed, instead of working on
    // half-filled fields.
    EXPECT_FALSE(parser.verify({pk7Cert("root")}));
  }
  EXPECT_EQ(tspLabelText(18).toString(), "TSPParser18");
}

TEST(TimestampIfc, GetsTokensFromTheServerAndItsCertificate) {
  // The constructor returns after the server has answered or the deadline has passed; in the
  // second case port is 0 and the next line ends the test.
  TsaServer server("tsa.key", "tsa.pem");
  ASSERT_GT(server.port, 0);
  TimestampIfc client("127.0.0.1", server.port, libraryPath());
  EXPECT_TRUE(client.isAvailable());
  // A token over our data: its imprint is the data's SHA-1 and it verifies.
  OstrelAPIDll library(libraryPath());
  ASSERT_TRUE(library.isLoaded());
  TimestampServer record;
  record.port = server.port;
  record.name = "127.0.0.1";
  ByteVec token;
  OSAPI_TimestampInfo* info = nullptr;
  ASSERT_TRUE(timestamp(library, readPk7Fixture("letter.txt"), token, client, record, info));
  ASSERT_NE(info, nullptr);
  // The info record goes back through the library object that the request was made with. The token
  // is a ByteVec of its own and stays usable.
  library.releaseTimestampInfo(info);
  TSPParser parser;
  ASSERT_TRUE(parser.parse(token));
  EXPECT_EQ(parser.imprintDigestBytes, readPk7Fixture("letter.sha1"));
  ByteVec imprint = readPk7Fixture("letter.sha1");
  EXPECT_TRUE(parser.verify({pk7Cert("root")}, &imprint));
  // The authority's certificate, fetched by the token's issuer and serial.
  EXPECT_TRUE(client.downloadTSCert(token, 3));
  EXPECT_EQ(client.certificateBytes, readPk7Fixture("tsa.der"));
  // A new client is needed here: the first one still holds the certificate of its successful
  // fetch, which would hide whether this call stored something.
  TimestampIfc none("127.0.0.1", server.port, libraryPath());
  EXPECT_FALSE(none.downloadTSCert(token, 0));
  EXPECT_TRUE(none.certificateBytes.empty());
}

TEST(TimestampIfc, RogueServerTokensDoNotVerify) {
  TsaServer server("rogue.key", "rogue.pem");
  ASSERT_GT(server.port, 0);
  OstrelAPIDll library(libraryPath());
  TimestampIfc client("127.0.0.1", server.port, libraryPath());
  TimestampServer record;
  record.port = server.port;
  record.name = "127.0.0.1";
  ByteVec token;
  OSAPI_TimestampInfo* info = nullptr;
  // Getting a token succeeds even from this server, because timestamp does not judge the
  // authority. The refusal comes from verify below, against the root.
  ASSERT_TRUE(timestamp(library, readPk7Fixture("letter.txt"), token, client, record, info));
  library.releaseTimestampInfo(info);
  TSPParser parser;
  ASSERT_TRUE(parser.parse(token));
  ByteVec imprint = readPk7Fixture("letter.sha1");
  EXPECT_FALSE(parser.verify({pk7Cert("root")}, &imprint));
}

TEST(TimestampIfc, FailsWithinTheTimeoutWhenTheServerIsDown) {
  int port = 0;
  {
    // The server runs just to obtain a port that was open a moment ago and has no listener now.
    // The destructor's second stop returns at once, since the first one reset the process id.
    TsaServer server("tsa.key", "tsa.pem");
    port = server.port;
    server.stop();
  }
  // Stopped: refused at once.
  {
    TimestampIfc client("127.0.0.1", port, libraryPath());
    client.setTimeoutMs(500);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.isAvailable());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  // Listening but silent: the time-out ends the wait.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // There is no accept call. The kernel completes connections from the backlog, so the client gets
  // connected and then waits for an answer that does not come.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // The address was bound with port 0, so the system picked a free port; it has to be read back
  // before the client can use it.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  TimestampIfc client("127.0.0.1", ntohs(address.sin_port), libraryPath());
  client.setTimeoutMs(400);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.isAvailable());
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound proves that the client waited instead of failing at once; 350 instead of 400
  // leaves room for timer rounding.
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::seconds(3));
  close(listener);
}

TEST(TimestampIfc, WithoutTheLibraryEveryServiceFails) {
  // Constructing a client with a library that cannot be loaded is no error; the failure shows in
  // the result of each service call.
  TimestampIfc client("127.0.0.1", 1, "/nonexistent/libOstrelAPI.so");
  EXPECT_FALSE(client.isAvailable());
  EXPECT_FALSE(client.downloadTSCert(readPk7Fixture("letter.tsr"), 3));
  // The library exists here, so this failure comes from the port and not from loading.
  TimestampIfc port("127.0.0.1", 0, libraryPath());
  EXPECT_EQ(port.serverPort, "0");
  EXPECT_FALSE(port.isAvailable());
}
