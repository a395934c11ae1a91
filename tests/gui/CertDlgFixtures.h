#pragma once
// The certificates made by tests/fixtures/make_certdlg_fixtures.sh with
// what openssl shows of them, and the certificate store they are judged in:
// the root is installed as trust anchor.
#include <string>

#include <gtest/gtest.h>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "gui/GuiTestSupport.h"
#include "gui/dialogs/ItemDialogEntry.h"
#include "support/FixtureDir.h"

inline const std::string& certDlgFixtureDir() {
  static const std::string dir = makeFixtureDir("certdlg", "make_certdlg_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

inline std::string certDlgFixtureText(const std::string& name) {
  ByteVec bytes = readFixtureFile(certDlgFixtureDir() + "/" + name);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline X509Certificate certDlgCert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readFixtureFile(certDlgFixtureDir() + "/" + name + ".der"), false)) << name;
  EXPECT_TRUE(cert.valid) << name;
  return cert;
}

// The store with the fixture root as its one trust anchor.
inline void installCertDlgRoot() {
  static bool done = [] {
    connectCertStore();
    RefPtr<CertEntry> entry;
    X509Manager::getInstance()->getOrCreateEntry(entry, certDlgCert("ca"), false, false);
    return true;
  }();
  (void)done;
}

inline ItemDialogEntry certDlgEntry(const std::string& name, int index) {
  ItemDialogEntry entry(index);
  entry.certificate = certDlgCert(name);
  return entry;
}

inline std::string utf8(const UniString& text) { return utf16ToUtf8(text.wstr()); }
inline std::string utf8(const std::u16string& text) { return utf16ToUtf8(text); }
