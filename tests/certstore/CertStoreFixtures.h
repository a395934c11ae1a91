#pragma once
// The PKI made by tests/fixtures/make_certstore_fixtures.sh, created once
// per build tree under the build directory. Test processes start at once:
// a lock file lets one of them make it while the others wait, and the
// directory is renamed into place whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "certstore/CertStatusProof.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"

inline const std::string& storeFixtureDir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string final = std::string(QV_BINARY_DIR) + "/fixtures/certstore";
    std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
    mkdir(base.c_str(), 0755);
    int lock = open((final + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      std::string tmp = final + ".tmp." + std::to_string(getpid());
      std::string command = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_certstore_fixtures.sh' '" +
                            tmp + "' >/dev/null 2>&1 && touch '" + tmp + "/done'";
      if (std::system(command.c_str()) == 0 && std::rename(tmp.c_str(), final.c_str()) != 0) {
        std::string cleanup = "rm -rf '" + tmp + "'";
        (void)std::system(cleanup.c_str());
      }
    }
    if (lock >= 0) close(lock);  // releases the lock
    dir = final;
  });
  return dir;
}

inline ByteVec readStoreFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
