#pragma once
// The certificate fixtures made by tests/fixtures/make_x509_fixtures.sh,
// created once per build tree (race-safe rename), and the stand-ins for
// SHA-1, the RSA operation and the certificate store.
#include <cryptopp/integer.h>
#include <cryptopp/sha.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ByteBuffer.h"
#include "messages/MsgTextData.h"
#include "x509/X509Certificate.h"
#include "support/DerWriter.h"
#include "support/FixtureDir.h"
#include "support/HexBytes.h"
#include "x509/X509StoreIfc.h"

inline const std::string& x509FixtureDir() {
  // One test program makes the fixtures; the others wait for it.
  static const std::string dir = makeFixtureDir("x509", "make_x509_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

inline ByteVec readX509Fixture(const std::string& name) { return readFixtureFile(x509FixtureDir() + "/" + name); }

inline std::vector<std::string> readX509FixtureLines(const std::string& name) {
  return readFixtureFileLines(x509FixtureDir() + "/" + name);
}

// What openssl read from a certificate ("<file>.txt"): key=value lines and
// the subject and issuer attributes in order.
struct OpensslView {
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> subject;
  std::vector<std::pair<std::string, std::string>> issuer;
};

inline OpensslView readOpensslView(const std::string& name) {
  OpensslView view;
  std::vector<std::pair<std::string, std::string>>* names = nullptr;
  for (const std::string& line : readX509FixtureLines(name + ".txt")) {
    if (line == "subject:") names = &view.subject;
    else if (line == "issuer:") names = &view.issuer;
    else if (names != nullptr) {
      size_t start = line.find_first_not_of(' ');
      size_t eq = line.find(" = ");
      if (start == std::string::npos || eq == std::string::npos) continue;
      std::string oid = line.substr(start, eq - start);
      for (char& c : oid)
        if (c == '.') c = ' ';
      names->emplace_back(oid, line.substr(eq + 3));
    } else {
      size_t eq = line.find('=');
      if (eq != std::string::npos) view.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return view;
}

// How openssl writes what the tests compare: hex "1000" as "10 00", serial
// numbers without the sign octet 00, times "2026-12-27 18:26:38Z" as
// "20261227182638Z".
inline std::string pairs(const std::string& hex) {
  std::string padded = hex.size() % 2 ? "0" + hex : hex;
  std::string out;
  for (size_t i = 0; i < padded.size(); i += 2) {
    if (!out.empty()) out += ' ';
    out += padded.substr(i, 2);
  }
  return out;
}

inline std::string withoutSignOctet(const std::string& hex) {
  if (hex.size() > 3 && hex.compare(0, 3, "00 ") == 0 && hex[3] >= '8') return hex.substr(3);
  return hex;
}

inline std::string compactTime(const std::string& iso) {
  std::string out;
  for (char c : iso)
    if ((c >= '0' && c <= '9') || c == 'Z') out += c;
  return out;
}

inline ByteVec hexToBytes(const std::string& hex) { return bytesFromHex(hex); }

// SHA-1 and a raw RSA public operation on Crypto++, standing in for the
// crypto subsystem: PKCS #1 v1.5 block 00 01 FF.. 00 DigestInfo, the digest
// OCTET STRING returned.
class StandInCrypto : public X509CryptoIfc {
 public:
  ByteVec sha1(const ByteVec& bytes) const override {
    ByteVec digest(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(digest.data(), bytes.data(), bytes.size());
    return digest;
  }
  ByteVec computeSigModExp(const ByteVec& signature, const ByteVec& modulus, const ByteVec& exponent,
                           bool tolerance) const override {
    CryptoPP::Integer s(signature.data(), signature.size());
    CryptoPP::Integer n(modulus.data(), modulus.size());
    CryptoPP::Integer e(exponent.data(), exponent.size());
    CryptoPP::Integer m = a_exp_b_mod_c(s, e, n);
    ByteVec block(n.MinEncodedSize());
    m.Encode(block.data(), block.size());
    size_t pos = tolerance ? 1 : 0;
    int zeros = tolerance ? 1 : 0;
    for (; pos < block.size() && zeros < 2; ++pos)
      if (block[pos] == 0) ++zeros;
    ByteVec rest(block.begin() + static_cast<long>(pos), block.end());
    ASN1Object info;
    if (info.parse(rest) && info.isSequence() && info.children.count() == 2 && info.children[1]->isOctetString())
      return info.children[1]->content;
    return rest;
  }
};

// A store that caches copies and reports a path of one for self-issued
// certificates.
class StandInStore : public X509StoreIfc {
 public:
  bool addCertToCache(const X509Certificate& cert) override {
    cached.push_back(cert);
    return true;
  }
  bool findFullCertPath(const X509Certificate& cert, CertPath& path) override {
    path.clear();
    path.emplace_back(new Entry());
    bool selfIssued = cert.issuer.der.node().compareBytes(cert.subject.der.node());
    if (!selfIssued) path.emplace_back(new Entry());
    return selfIssued || completeChains;
  }
  struct Entry : RefCounted {};
  std::vector<X509Certificate> cached;
  bool completeChains = false;
};

// Loads the English catalog once and installs the stand-ins.
class X509Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    initMsgMaps(3005);
    setX509Crypto(&crypto);
    setX509Store(&store);
  }
  void TearDown() override {
    setX509Crypto(nullptr);
    setX509Store(nullptr);
  }
  StandInCrypto crypto;
  StandInStore store;
};

inline X509Environment* x509Environment() {
  static X509Environment* environment =
      static_cast<X509Environment*>(::testing::AddGlobalTestEnvironment(new X509Environment()));
  return environment;
}
// Registers the environment when the test program starts.
[[maybe_unused]] static X509Environment* const kX509EnvironmentRegistered = x509Environment();

// ---- hand-built structures (the writer is in support/DerWriter.h) ----

// OID in dotted form.
inline ByteVec derOid(const std::string& dotted) {
  std::vector<unsigned long> arcs;
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    arcs.push_back(std::stoul(dotted.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  ByteVec body;
  std::vector<unsigned long> values{arcs[0] * 40 + arcs[1]};
  values.insert(values.end(), arcs.begin() + 2, arcs.end());
  for (unsigned long v : values) {
    ByteVec chunk{static_cast<uchar>(v & 0x7F)};
    for (v >>= 7; v != 0; v >>= 7) chunk.insert(chunk.begin(), static_cast<uchar>(0x80 | (v & 0x7F)));
    body.insert(body.end(), chunk.begin(), chunk.end());
  }
  return derTlv(0x06, body);
}

// Extension element SEQUENCE { oid, [critical], OCTET STRING value }.
inline ByteVec derExtension(const std::string& dotted, const ByteVec& value, bool critical = false) {
  if (critical) return derSeq({derOid(dotted), hexToBytes("01 01 FF"), derTlv(0x04, value)});
  return derSeq({derOid(dotted), derTlv(0x04, value)});
}

inline ASN1Object derNode(const ByteVec& bytes) {
  ASN1Object node;
  EXPECT_TRUE(node.parse(bytes));
  return node;
}
