#pragma once
// The PKI and signed files of tests/fixtures/make_container_fixtures.sh,
// made once per build tree, and a process set up as the library is at
// start-up: message catalogs, the store connected, the fixture root in
// the issuer folder of a temporary installation and the intermediate's
// CRL read.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"
#include "support/FixtureDir.h"

inline const std::string& containerFixtureDir() {
  static const std::string dir = makeFixtureDir("container", "make_container_fixtures.sh", FixtureLocking::RenameOnly);
  return dir;
}

inline std::string containerFixture(const std::string& name) { return containerFixtureDir() + "/" + name; }

inline ByteVec containerBytes(const std::string& name) { return readFixtureFile(containerFixture(name)); }

inline void writeContainerFile(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A private directory of this test process for the files it writes.
inline std::string containerWorkDir() {
  static const std::string dir = [] {
    std::string d = std::string(QV_BINARY_DIR) + "/fixtures/containerwork." + std::to_string(getpid());
    mkdir((std::string(QV_BINARY_DIR) + "/fixtures").c_str(), 0755);
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

// Reads one file through a fresh reader; the reader keeps the items.
inline bool readThrough(QvtReadIO& reader, const std::string& path) {
  reader.setFileName(path);
  return reader.read();
}

// The first item of a fixture file read through a fresh reader.
inline RefPtr<QvtData> readItem(const std::string& name) {
  QvtReadIO reader(nullptr, nullptr);
  EXPECT_TRUE(readThrough(reader, containerFixture(name)));
  RefPtr<QvtData> item;
  reader.items.getData(0, item);
  return item;
}

// Once per process: catalogs, store, issuer folder, CRL.
inline void setUpLibraryState() {
  static const bool done = [] {
    initMsgMaps(3005);
    connectCertStore();
    X509Manager::getInstance()->addIssuerCertificateFolder(containerFixture("install"));
    // The CRL is taken once its issuer is known.
    QvtReadIO reader(nullptr, nullptr);
    EXPECT_TRUE(readThrough(reader, containerFixture("inter.cer")));
    EXPECT_TRUE(readThrough(reader, containerFixture("inter.crl")));
    return true;
  }();
  (void)done;
}
