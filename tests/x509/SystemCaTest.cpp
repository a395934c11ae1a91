// Every certificate of /usr/share/ca-certificates parses, and its serial,
// names, validity, key identifier and TBS fingerprint agree with openssl.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"

namespace {

std::vector<std::string> systemFiles() {
  std::vector<std::string> files;
  std::string dir = x509FixtureDir() + "/system";
  DIR* d = opendir(dir.c_str());
  // A missing directory gives an empty list, which the size check in the test then reports.
  if (d == nullptr) return files;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    // The length is tested first because size() - 4 would wrap around for shorter names.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".der") files.push_back("system/" + name);
  }
  closedir(d);
  // readdir promises no order; sorting keeps the runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

void expectSameName(const Name& ours, const std::vector<std::pair<std::string, std::string>>& openssl) {
  // A fatal failure leaves only this function, so the caller goes on with its next check. It is
  // needed because the loop indexes both lists.
  ASSERT_EQ(ours.attributes.size(), openssl.size());
  for (size_t i = 0; i < openssl.size(); ++i) {
    EXPECT_EQ(ours.attributes[i].type.oidText, openssl[i].first);
    ASSERT_FALSE(ours.attributes[i].values.empty());
    EXPECT_EQ(utf16ToUtf8(displayValue(ours.attributes[i].values[0])), openssl[i].second) << i;
  }
}

}  // namespace

TEST(SystemCaTest, EveryCertificateAgreesWithOpenssl) {
  std::vector<std::string> files = systemFiles();
  // Without a lower bound an empty list would skip the loop and the test would pass unnoticed.
  ASSERT_GT(files.size(), 50u) << "install ca-certificates";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    X509Certificate cert;
    ASSERT_TRUE(cert.init(readX509Fixture(file), false));
    ASSERT_TRUE(cert.valid);
    OpensslView view = readOpensslView(file);
    // DER puts a 00 before a serial whose top bit is set, to keep it positive. openssl does not
    // print that octet, so it is taken off before comparing.
    EXPECT_EQ(withoutSignOctet(cert.serialNumberHex), pairs(view.values["serial"]));
    EXPECT_EQ(cert.validity.notBefore, compactTime(view.values["notBefore"]));
    EXPECT_EQ(cert.validity.notAfter, compactTime(view.values["notAfter"]));
    expectSameName(cert.subject, view.subject);
    expectSameName(cert.issuer, view.issuer);
    if (view.values.count("ski")) {
      std::string ski;
      // The separators are changed to the stored form: "AB:CD" becomes "AB CD", and the blank
      // added below closes the last pair.
      for (char c : view.values["ski"]) ski += c == ':' ? ' ' : c;
      EXPECT_EQ(cert.subjectKeyIdentifier.keyIdentifier, ski + " ");
    } else {
      EXPECT_FALSE(cert.subjectKeyIdentifier.present);
    }
    std::string fingerprint;
    cert.getTBSFingerprint(fingerprint);
    std::string expected = pairs(view.values["sha1tbs"]);
    // Our fingerprint uses upper-case hex digits, so the expected text is raised to match.
    std::transform(expected.begin(), expected.end(), expected.begin(), [](char c) { return std::toupper(c); });
    EXPECT_EQ(fingerprint, expected);
    // The encoding kept in the parsed issuer must equal the issuer element of the certificate byte
    // for byte.
    EXPECT_TRUE(cert.issuer.der.node().compareBytes(*cert.getIssuerObject()));
  }
}
