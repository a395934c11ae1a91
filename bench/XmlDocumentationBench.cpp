// The XML verification documentation of an item with many signers, each
// with a five-certificate path and an OCSP check per certificate: the time
// should grow linearly with the signers.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "report/VerificationStatusTree.h"

namespace {

// Shared by printTree, which prints this many certificates per signer, and by BenchItem, which
// derives its path depth from it; the two have to agree.
constexpr int kPath = 5;  // signer, three issuers, root

// Needs no catalog text: the answer is the node name followed by the mode in decimal, so node "A"
// with mode 16 gives "A16".
class BenchTranslator : public StatusTranslator {
 public:
  UniString translate(const std::string& node, int32_t mode, const UniString&) override {
    return UniString(node + std::to_string(mode));
  }
};

// Counts what the documentation writes, as a file stream's buffer takes it,
// so that the figure is the documentation's and not a growing string's.
class CountingBuffer : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  // Returning n reports a complete write; a smaller value would make the stream set its error
  // state and stop the output.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
  // The buffer never sets up a put area, so single characters arrive here one at a time. not_eof
  // keeps the return value from looking like a failure.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) ++count;
    return traits_type::not_eof(c);
  }
};

class BenchItem : public XmlDocumentItem {
 public:
  int getCertItemCount() const override { return signers; }
  // Gives 3 for a path of 5, the issuers without the signer and the root.
  int getSignerCertPathDepth(int) const override { return kPath - 2; }
  bool wasInMatcode() const override { return false; }
  // Must equal the number of signers given to printTree, since the tree and the item describe the
  // same run.
  int signers = 0;
};

// Each line goes out under a mode of its own, a single bit, and only subject and issuer depend on
// who.
void printCertificate(TreePrinter& p, const std::string& who) {
  p.print(UniString("Subject * \r\nCN=" + who + ", O=Bench, C=DE"), 1);
  p.print(UniString("Serial number: 123456 (01 E2 40)"), 2);
  p.print(UniString("Issuer * \r\nCN=Issuer of " + who), 0x2000);
  p.print(UniString("Signature algorithm: sha256WithRSAEncryption (1 2 840 113549 1 1 11)"), 4);
  p.print(UniString("Modulus: 00 C3 5A 91 ..."), 8);
  p.print(UniString("Exponent: 01 00 01"), 16);
  p.print(UniString("Valid from: 01.01.2020 00:00:00 GMT"), 0x200000);
  p.print(UniString("Valid to: 01.01.2030 00:00:00 GMT"), 0x100000);
  p.print(UniString("Used time: 01.03.2024 10:00:00 GMT"), 0x40000);
  p.print(UniString("The certificate was valid at the signing time."), 0x20000);
  p.print(UniString("The signature of the certificate is valid."), 0x4000);
}

// The status tree a protocol run leaves for n signers.
void printTree(int signers) {
  // The tree is a singleton and the benchmark function is called several times, with different
  // signer counts, so every build starts by clearing the earlier texts.
  StatusTree::getInstance()->getRoot()->clearTexts();
  TreePrinter intro(nullptr, StatusNodeName("ProtocollIntro"));
  for (int32_t mode : {1, 0x80, 0x100, 2, 4}) intro.print(UniString("intro line"), mode);
  intro.printSeparator();
  TreePrinter creator(nullptr, StatusNodeName("PK7Creator"));
  TreePrinter status(nullptr, StatusNodeName("CertStatus"));
  TreePrinter ocsp(nullptr, StatusNodeName("OCSPProtocoll"));
  TreePrinter ocspCerts(nullptr, StatusNodeName("OCSPCerts"));
  for (int s = 0; s < signers; ++s) {
    std::string n = std::to_string(s);
    creator.print(UniString("Verify file with certificate subject: Signer " + n), 1);
    creator.print(UniString("Signing time: 01.03.2024 10:00:00 GMT"), 2);
    creator.print(UniString("Signature: 0A 0B 0C"), 16);
    creator.printSeparator();
    status.print(UniString("Validity model: shell"), 0x800);
    for (int c = 0; c < kPath; ++c) {
      // The empty print comes ahead of every certificate but the first: for five certificates the
      // modes are 99, 99, 99 and then 100 before the last.
      if (c > 0) status.print(UniString(), c + 1 == kPath ? 100 : 99);
      printCertificate(status, "Cert " + n + "." + std::to_string(c));
      ocsp.print(UniString("OCSP responder address: http://ocsp.example/" + n), 8);
      ocsp.print(UniString("OCSP responder port: 80"), 16);
      ocsp.print(UniString("Certificate status: good"), 1);
      ocsp.printSeparator();
      // Every path certificate gets its own responder certificate, so 100 signers give 500 path
      // certificates, 500 OCSP checks and 500 responder certificates.
      printCertificate(ocspCerts, "Responder " + n);
      ocspCerts.print(UniString(), 100);
      ocspCerts.printSeparator();
    }
    status.print(UniString("The path is valid."), 0x80000);
    status.printSeparator();
  }
}

// The tree is built once before the loop, so the time covers only the traversal that writes the
// documentation.
void documentSigners(benchmark::State& state) {
  TRACE_SCOPE("documentSigners");
  // The static initialiser loads the messages once per process, however often the function is
  // called; the comma expression just supplies a value.
  static const bool loaded = (initMsgMaps(kCatalogEnglish), true);
  (void)loaded;
  StatusOutputSettings::getInstance()->set(nullptr, false);
  BenchTranslator translator;
  StatusTree* tree = StatusTree::getInstance();
  tree->setTranslator(&translator);
  BenchItem item;
  item.signers = static_cast<int>(state.range(0));
  printTree(item.signers);
  size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer per iteration makes count the size of one document, not a running total.
    CountingBuffer buffer;
    std::ostream out(&buffer);
    VerificationStatusTree doc;
    doc.traverse(tree, item, out, 0);
    bytes = buffer.count;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // The tree outlives this function while the translator is a local object, so the pointer is
  // taken back before it would dangle.
  tree->setTranslator(nullptr);
}

// With linear growth the time for 200 signers is about twice that for 100.
BENCHMARK(documentSigners)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
