#pragma once
// The PKI made by tests/fixtures/make_certstore_fixtures.sh, created once
// per build tree under the build directory. Test processes start at once:
// a lock file lets one of them make it while the others wait, and the
// directory is renamed into place whole.
#include <string>

#include <gtest/gtest.h>

#include "certstore/CertStatusProof.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"
#include "support/FixtureDir.h"

inline const std::string& storeFixtureDir() {
  static const std::string dir =
      makeFixtureDir("certstore", "make_certstore_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

inline ByteVec readStoreFile(const std::string& path) { return readFixtureFile(path); }

inline ByteVec storeFixture(const std::string& name) { return readStoreFile(storeFixtureDir() + "/" + name); }

inline std::string storeFixtureText(const std::string& name) {
  ByteVec bytes = storeFixture(name);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline X509Certificate fixtureCert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(storeFixture(name + ".der"), false)) << name;
  EXPECT_TRUE(cert.valid) << name;
  return cert;
}

// Puts the certificate into the installed list (a trust anchor).
inline RefPtr<CertEntry> installFixture(const std::string& name) {
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, fixtureCert(name), false, false);
  return entry;
}

// Puts the certificate into the cache.
inline RefPtr<CertEntry> cacheFixture(const std::string& name) {
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, fixtureCert(name), true, true);
  return entry;
}

inline X509Crl fixtureCrl(const std::string& name) {
  X509Crl crl;
  EXPECT_TRUE(crl.load(storeFixture(name + ".der"))) << name;
  return crl;
}

// The English catalog, for the printer texts.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { initMsgMaps(3005); }
};
