#pragma once
// The openssl fixtures made by tests/fixtures/make_pk7_fixtures.sh, created
// once per build tree under fixtures/pk7 (first rename wins), a document
// item stand-in and helpers of the PKCS#7 tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "cms/PK7Item.h"
#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"
#include "x509/X509Certificate.h"

inline const std::string& pk7FixtureDir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    initMsgMaps(3005);  // the English catalog
    std::string final = std::string(QV_BINARY_DIR) + "/fixtures/pk7";
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
      mkdir(base.c_str(), 0755);
      std::string tmp = final + ".tmp." + std::to_string(getpid());
      std::string command = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_pk7_fixtures.sh' '" + tmp +
                            "' >/dev/null 2>&1 && touch '" + tmp + "/done'";
      if (std::system(command.c_str()) == 0 && std::rename(tmp.c_str(), final.c_str()) != 0) {
        std::string cleanup = "rm -rf '" + tmp + "'";
        (void)std::system(cleanup.c_str());
      }
    }
    dir = final;
  });
  return dir;
}

inline std::string pk7Fixture(const std::string& name) { return pk7FixtureDir() + "/" + name; }

inline ByteVec readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
