#pragma once
// The openssl fixtures made by tests/fixtures/make_pk7_fixtures.sh, created
// once per build tree under fixtures/pk7 (first rename wins), a document
// item stand-in and helpers of the PKCS#7 tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "cms/PK7Item.h"
#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"
#include "support/FixtureDir.h"
#include "x509/X509Certificate.h"

inline const std::string& pk7FixtureDir() {
  static const std::string dir = [] {
    initMsgMaps(3005);  // the English catalog
    return makeFixtureDir("pk7", "make_pk7_fixtures.sh", FixtureLocking::RenameOnly);
  }();
  return dir;
}

inline std::string pk7Fixture(const std::string& name) { return pk7FixtureDir() + "/" + name; }

inline ByteVec readBytes(const std::string& path) { return readFixtureFile(path); }

inline ByteVec readPk7Fixture(const std::string& name) {
  ByteVec bytes = readBytes(pk7Fixture(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

inline void writeBytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

inline X509Certificate pk7Cert(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readPk7Fixture(name + ".der"), false)) << name;
  return cert;
}

// Runs a command line of fixed texts and paths (no outside text); its exit
// status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A private directory for the files a test writes.
inline std::string pk7WorkDir() {
  std::string dir = std::string(QV_BINARY_DIR) + "/fixtures/pk7work." + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

// The document item stand-in: a named item whose container bytes are given.
class TestItem : public PK7DocumentItem {
 public:
  std::string name = "Quorvant.qvt";
  ByteVec container;
  bool pdf = false;
  int splits = 0;
  int dicReads = 0;

  std::string getItemName() const override { return name; }
  bool createVXB(ByteVec& out) override {
    // The reader leaves the decoded attachment as the data; the container
    // of a read item is that.
    out = container.empty() ? dataBytes : container;
    return true;
  }
  bool isPDF() const override { return pdf; }
  bool splitQvt() override {
    ++splits;
    return true;
  }
  bool readDicImage() override {
    ++dicReads;
    return true;
  }
};

// The re-signed variants of sha256.p7m made by tests/fixtures/pk7_resign.py
// from the pk7 fixtures, once for those fixtures and that script (first
// rename wins).
inline const std::string& pk7ResignedDir() {
  static const std::string dir = [] {
    std::string final = pk7FixtureDir() + "-resigned-" + fixtureScriptHash("pk7_resign.py");
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      std::string tmp = final + ".tmp." + std::to_string(getpid());
      std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/fixtures/pk7_resign.py' '" +
                            pk7FixtureDir() + "' '" + tmp + "' && touch '" + tmp + "/done'";
      EXPECT_EQ(run(command), 0) << command;
      if (std::rename(tmp.c_str(), final.c_str()) != 0) run("rm -rf '" + tmp + "'");
    }
    return final;
  }();
  return dir;
}

inline ByteVec readPk7Resigned(const std::string& name) {
  ByteVec bytes = readBytes(pk7ResignedDir() + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}
