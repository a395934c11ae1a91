// The XML verification documentation of files verified inside the library:
// signed by the stand-in as p7m, signed PDF and container, written in English
// and German into the folder named, compared with golden files once the
// values that change from run to run (paths, serials, times, digests) are
// put in brackets.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"
#include "messages/MsgTextData.h"

namespace {

// Every file below dir, as paths relative to it.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The document with what changes per run replaced.
std::string normalised(std::string text, const std::string& workDir) {
  for (size_t at; (at = text.find(workDir)) != std::string::npos;) text.replace(at, workDir.size(), "[work]");
  // Dates and times in every form the documentation writes them.
  text = std::regex_replace(text, std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}|[0-9]{4}-[0-9]{2}-[0-9]{2}"), "[date]");
  text = std::regex_replace(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "[time]");
  text = std::regex_replace(text, std::regex("[0-9]{12,14}Z"), "[asn1time]");
  // A serial is its hex octets and its decimal value, whose digit count varies
  // with the random serial and so cannot go through the hex rule below.
  text = std::regex_replace(text, std::regex("(Serialnumber|Seriennummer):(\\r?\\n)[^\\r\\n]*"), "$1:$2[serial]");
  // Serials, digests, keys: long runs of hex digits, with or without blanks.
  text = std::regex_replace(text, std::regex("([0-9A-Fa-f]{2}[ :]?){6,}"), "[hex]");
  // The short last line of such a run (its length follows the key and signature).
  text = std::regex_replace(text, std::regex("(\\[hex\\]\\r?\\n)[ \\t]*([0-9A-Fa-f]{2}[ :]?){1,5}[ \\t]*(?=\\r?\\n)"), "$1[hex]");
  return text;
}

// The bytes the /ByteRange of the file's last signature covers.
long long signedByteCount(const std::string& pdf) {
  std::string text = readText(pdf);
  std::smatch m;
  std::regex range("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]");
  long long count = -1;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), range); it != std::sregex_iterator(); ++it)
    count = std::stoll((*it)[2]) + std::stoll((*it)[4]);
  return count;
}

class ApiDocumentation : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORVANT_PIN", "1234", 1);
    X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                             std::filesystem::path(apiFixture("root.cer")).parent_path());
  }
  void TearDown() override { initMsgMaps(kCatalogEnglish); }
};

struct Signed {
  std::string kind;
  std::string file;
};

// One signed file of each kind, each in a directory of its own.
std::vector<Signed> signedFiles() {
  std::string p7mApp = mainInstallation("docapp", apiFixture("signer.p12"));
  std::string qvtApp = mainInstallation("docapp_qvt", apiFixture("signer.p12"), 11);
  std::vector<Signed> out;
  struct Job {
    const char* kind;
    std::string app;
    const char* input;
    const char* format;
    const char* ending;
  };
  const Job jobs[] = {{"p7m", p7mApp, "letter.txt", "p7m", "p7m"},
                      {"pdfs", p7mApp, "letter.pdf", "pdfs", "pdf"},
                      {"qvt", qvtApp, "letter.txt", "", "qvt"}};
  for (const Job& job : jobs) {
    std::string dir = apiWorkDir() + "/doc_" + job.kind;
    std::filesystem::create_directories(dir);
    std::string in = dir + "/" + job.input;
    std::filesystem::copy_file(apiFixture(job.input), in, std::filesystem::copy_options::overwrite_existing);
    std::string out_ = dir + "/signed." + job.ending;
    ApiContext ctx(job.app);
    EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out_.c_str(), job.format, 0), 0) << job.kind << ctx.errorMsg();
    out.push_back({job.kind, out_});
  }
  return out;
}

TEST_F(ApiDocumentation, VerifiedFilesAreDocumentedAsTheGoldenFilesSay) {
  std::vector<Signed> files = signedFiles();
  std::string app = mainInstallation("docapp", apiFixture("signer.p12"));
  for (const Signed& s : files) {
    for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
      std::string lang = language == kCatalogGerman ? "de" : "en";
      SCOPED_TRACE(s.kind + "/" + lang);
      initMsgMaps(language);
      std::string parent = std::filesystem::path(s.file).parent_path().string();
      std::vector<std::string> before = filesBelow(parent);
      std::string folder = apiWorkDir() + "/docu_" + s.kind + "_" + lang;
      std::filesystem::create_directories(folder);
      ApiContext ctx(app);
      int result = -1;
      ASSERT_EQ(QuorvantAPIVerifyDocumentation(ctx, s.file.c_str(), 0, folder.c_str(), &result), 0) << ctx.errorMsg();
      // Neither a CRL nor an OCSP responder answers for the signer.
      EXPECT_EQ(result, 2);
      const char* locallyOnly = language == kCatalogGerman ? "Nur lokal verifiziert." : "Verified locally only.";
      EXPECT_EQ(ctx.errorMsg().rfind(locallyOnly, 0), 0u) << ctx.errorMsg();
      // Nothing beside the signed file; the documentation inside its folder.
      EXPECT_EQ(filesBelow(parent), before);
      std::vector<std::string> written = filesBelow(folder);
      std::vector<std::string> xml;
      for (const std::string& f : written)
        if (f.size() > 4 && f.substr(f.size() - 4) == ".xml") xml.push_back(f);
      ASSERT_EQ(xml.size(), 1u) << ::testing::PrintToString(written);
      std::string path = folder + "/" + xml[0];
      EXPECT_EQ(run("xmllint --noout '" + path + "' 2>/dev/null"), 0);
      std::string text = normalised(readText(path), apiWorkDir());
      // The documentation says what the verification said: the document is
      // not modified.
      const char* verdictText = language == kCatalogGerman ? "Das Dokument ist nicht ver&#xE4;ndert."
                                                           : "The document is not modified.";
      EXPECT_NE(text.find(verdictText), std::string::npos) << path;
      // openssl finds no OCSP address in the signer's certificate, so no
      // responder was asked: the summary says no online proof was made and
      // names no responder that failed.
      std::string signerText = readCommand("openssl x509 -inform DER -noout -text -in '" + apiFixture("signer.cer") + "'");
      ASSERT_NE(signerText.find("Certificate:"), std::string::npos) << signerText;
      EXPECT_EQ(signerText.find("OCSP - URI"), std::string::npos) << signerText;
      const char* noProof = language == kCatalogGerman
                                ? "Eine Online-Pr&#xFC;fung beim Zertifizierungsdiensteanbieter wurde nicht durchgef&#xFC;hrt."
                                : "A online proof of signing authority has not been carried out.";
      const char* responderFailed = language == kCatalogGerman ? "OCSP-Responder-Zertifikat" : "OCSP responder certificate";
      std::string summary = text.substr(0, text.find("<Details>"));
      ASSERT_LT(summary.size(), text.size()) << path;
      EXPECT_NE(summary.find(noProof), std::string::npos) << summary;
      EXPECT_EQ(text.find(responderFailed), std::string::npos) << summary;
      if (s.kind == "pdfs") {
        // What pdfsig says of the same file.
        std::string report = readCommand("pdfsig '" + s.file + "' 2>&1");
        EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
        EXPECT_NE(text.find(": " + std::to_string(signedByteCount(s.file)) + "\r\n"), std::string::npos) << path;
        // The signature covers the whole file: one copy of it in the folder.
        int copies = 0;
        for (const std::string& f : written) copies += readText(folder + "/" + f) == readText(s.file) ? 1 : 0;
        EXPECT_EQ(copies, 1) << ::testing::PrintToString(written);
      }
      // The signer's certificate file is the signer's certificate.
      bool signerFile = false;
      for (const std::string& f : written)
        if (f.size() > 4 && f.substr(f.size() - 4) == ".cer")
          signerFile = signerFile || readFixtureFile(folder + "/" + f) == readFixtureFile(apiFixture("signer.cer"));
      EXPECT_TRUE(signerFile) << ::testing::PrintToString(written);
      if (s.kind == "pdfs") {
        // The revision the signature covers, under its revision name: the
        // signed file's first bytes up to the end of its /ByteRange.
        const std::string revision = folder + "/signed_Revision_01.pdf";
        ASSERT_TRUE(std::filesystem::exists(revision)) << ::testing::PrintToString(written);
        std::smatch range;
        const std::string pdf = readText(s.file);
        ASSERT_TRUE(std::regex_search(pdf, range, std::regex("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)")));
        const long end = std::stol(range[3].str()) + std::stol(range[4].str());
        EXPECT_EQ(run("head -c " + std::to_string(end) + " '" + s.file + "' | cmp -s - '" + revision + "'"), 0);
      }
      // The stand-in's signed PDF is not the same length in every run; its
      // signed byte count is checked against the file above.
      if (s.kind == "pdfs")
        text = std::regex_replace(text, std::regex("(Data byte count|Anzahl der Datenbytes): [0-9]+"),
                                  "$1: <signed byte count>");
      std::string golden = std::string(QV_SOURCE_DIR) + "/tests/api/golden/" + s.kind + "_" + lang + ".xml";
      if (std::getenv("QV_WRITE_GOLDEN") != nullptr) writeText(golden, text);
      EXPECT_EQ(text, readText(golden)) << path;
    }
  }
}

TEST_F(ApiDocumentation, FailedVerificationIsDocumentedToo) {
  std::string app = mainInstallation("docapp", apiFixture("signer.p12"));
  std::string dir = apiWorkDir() + "/doc_flip";
  std::filesystem::create_directories(dir);
  std::string in = dir + "/letter.txt";
  std::filesystem::copy_file(apiFixture("letter.txt"), in, std::filesystem::copy_options::overwrite_existing);
  std::string out = dir + "/letter.txt.p7m";
  {
    ApiContext ctx(app);
    ASSERT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), "p7m", 0), 0) << ctx.errorMsg();
  }
  std::string bytes = readText(out);
  size_t at = bytes.find("this letter");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x01;
  writeText(out, bytes);
  std::string folder = apiWorkDir() + "/docu_flip";
  std::filesystem::create_directories(folder);
  ApiContext ctx(app);
  int result = -7;
  EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, out.c_str(), 0, folder.c_str(), &result), -1);
  EXPECT_EQ(ctx.errorMsg().rfind("Verify file error. \nsigner 1: Erika Mustermann\n", 0), 0u) << ctx.errorMsg();
  EXPECT_NE(ctx.errorMsg().find("document: the document digest does not match"), std::string::npos);
  // No result is written for a failed verification.
  EXPECT_EQ(result, -7);
  bool xml = false;
  for (const std::string& f : filesBelow(folder)) xml = xml || f.find(".xml") != std::string::npos;
  EXPECT_TRUE(xml);
}

// A documented verification holds the lines of its own file only, while
// undocumented verifications of other files run on other threads.
TEST_F(ApiDocumentation, OtherThreadsVerificationsStayOutOfTheDocumentation) {
  initMsgMaps(kCatalogEnglish);
  std::string app = mainInstallation("docapp", apiFixture("signer.p12"));
  std::string own = opensslSignedBy(apiWorkDir() + "/threads_own.p7m", {fixtureKey("signer")});
  ASSERT_TRUE(std::filesystem::exists(own));
  auto serialOf = [](const std::string& pem) {
    std::string serial = readCommand("openssl x509 -noout -serial -in '" + pem + "'");
    EXPECT_EQ(serial.rfind("serial=", 0), 0u) << serial;
    return serial.size() > 7 ? serial.substr(7, serial.find_first_of("\r\n") - 7) : std::string();
  };
  struct Other {
    std::string file;
    std::string name;    // the signer's common name
    std::string serial;  // hex digits, as openssl prints them
  };
  std::vector<Other> others;
  for (const char* key : {"stranger", "expired", "revoked", "rcptA"}) {
    Other o;
    o.file = opensslSignedBy(apiWorkDir() + "/threads_other_" + key + ".p7m", {fixtureKey(key)});
    ASSERT_TRUE(std::filesystem::exists(o.file)) << key;
    std::string subject = readCommand("openssl x509 -noout -subject -nameopt multiline -in '" + apiFixture(std::string(key) + ".pem") + "'");
    std::smatch cn;
    ASSERT_TRUE(std::regex_search(subject, cn, std::regex("commonName *= *([^\\n]+)"))) << subject;
    o.name = cn[1].str();
    o.serial = serialOf(apiFixture(std::string(key) + ".pem"));
    others.push_back(o);
  }
  // The serials the documentation names: "Serialnumber:" then the decimal
  // value and its octets in hex, "8192 (20 00)"; as openssl prints them.
  auto serialsIn = [](const std::string& text) {
    std::set<std::string> out;
    const std::regex entry("Serialnumber:\\s*[0-9]+ \\(([0-9A-Fa-f ]+)\\)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
      std::string hex;
      for (char c : (*it)[1].str())
        if (c != ' ') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The XML shows the DER octets (a leading 00 before a high bit), openssl the value.
      while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
      out.insert(hex);
    }
    return out;
  };
  const std::string ownSerial = serialOf(apiFixture("signer.pem"));
  constexpr int kRounds = 8;
  std::barrier start(static_cast<std::ptrdiff_t>(others.size() + 1));
  std::atomic<bool> done{false};
  std::atomic<int> otherRuns{0};
  std::vector<std::thread> threads;
  // The last file's signer is only asked for, as a caller does without verifying.
  for (size_t i = 0; i < others.size(); ++i)
    threads.emplace_back([&, file = others[i].file, ask = i + 1 == others.size()] {
      start.arrive_and_wait();
      while (!done.load()) {
        ApiContext ctx(app, true);
        if (ask) signerText(ctx, file, 0, false);
        else QuorvantAPIVerify(ctx, file.c_str(), 0);
        ++otherRuns;
      }
    });
  std::vector<std::string> documents;
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    std::string folder = apiWorkDir() + "/threads_docu_" + std::to_string(round);
    std::filesystem::create_directories(folder);
    ApiContext ctx(app, true);
    int result = -1;
    EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, own.c_str(), 0, folder.c_str(), &result), 0) << ctx.errorMsg();
    for (const std::string& f : filesBelow(folder))
      if (f.size() > 4 && f.substr(f.size() - 4) == ".xml") documents.push_back(readText(folder + "/" + f));
  }
  int runsDuring = otherRuns.load();
  done = true;
  for (std::thread& t : threads) t.join();
  // The other threads verified while the documented runs went on.
  EXPECT_GT(runsDuring, 0);
  ASSERT_EQ(documents.size(), static_cast<size_t>(kRounds));
  for (const std::string& text : documents) {
    EXPECT_NE(text.find("Erika Mustermann"), std::string::npos);
    EXPECT_NE(text.find("threads_own.p7m"), std::string::npos);
    EXPECT_EQ(text.find("threads_other_"), std::string::npos) << text;
    const std::set<std::string> serials = serialsIn(text);
    EXPECT_EQ(serials.count(ownSerial), 1u) << ownSerial << "\n" << text;
    for (const Other& o : others) {
      EXPECT_EQ(text.find(o.name), std::string::npos) << o.name << "\n" << text;
      EXPECT_EQ(serials.count(o.serial), 0u) << o.serial << "\n" << text;
    }
  }
}

// The certificates a file brings belong to its own verification: a file
// whose signer's intermediate is missing stays not valid while, on other
// threads, a file that carries the intermediate is verified or its signers
// are read; every file gets the verdict it gets alone.
TEST_F(ApiDocumentation, AFilesCertificatesServeItsOwnVerificationOnAnyThread) {
  const std::string dir = apiWorkDir() + "/isolation";
  std::filesystem::create_directories(dir);
  const std::string script = workFile("isolation/make.sh", R"SH(set -e
cd "$1"
ca="basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign"
printf '%s\n' "$ca" > ca.ext
printf 'keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n' > leaf.ext
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -subj "/CN=Isolation Root" -days 3650 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/CN=Isolation Intermediate" 2>/dev/null
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 2 -days 3000 -extfile ca.ext -out inter.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj "/CN=Isolation Signer" 2>/dev/null
openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -set_serial 3 -days 2000 -extfile leaf.ext -out leaf.pem 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.cer
printf 'a letter signed by the isolation signer\n' > letter.txt
openssl cms -sign -binary -nodetach -outform DER -md sha256 -in letter.txt -signer leaf.pem -inkey leaf.key \
  -certfile inter.pem -out with.p7m
openssl cms -sign -binary -nodetach -outform DER -md sha256 -in letter.txt -signer leaf.pem -inkey leaf.key \
  -out without.p7m
)SH");
  ASSERT_EQ(run("sh '" + script + "' '" + dir + "'"), 0);
  const std::string with = dir + "/with.p7m", without = dir + "/without.p7m";
  // openssl: the intermediate the file carries completes the path, without it there is none.
  EXPECT_EQ(run("openssl cms -verify -inform DER -in '" + with + "' -CAfile '" + dir + "/root.pem' -out /dev/null 2>/dev/null"), 0);
  EXPECT_NE(run("openssl cms -verify -inform DER -in '" + without + "' -CAfile '" + dir + "/root.pem' -out /dev/null 2>/dev/null"), 0);
  X509Manager::getInstance()->addCertFiles({dir + "/root.cer"}, dir);
  std::string app = mainInstallation("docapp", apiFixture("signer.p12"));
  struct Verdict {
    int rc;
    std::string message;
    bool operator==(const Verdict&) const = default;
  };
  auto verdictOf = [&](const std::string& file) {
    ApiContext ctx(app, true);
    int rc = QuorvantAPIVerify(ctx, file.c_str(), 0);
    return Verdict{rc, ctx.errorMsg()};
  };
  const Verdict alone[] = {verdictOf(with), verdictOf(without)};
  EXPECT_EQ(alone[0].rc, 0) << alone[0].message;
  EXPECT_EQ(alone[1].rc, -1) << alone[1].message;
  EXPECT_NE(alone[1].message.find("no path to a self-signed certificate"), std::string::npos) << alone[1].message;
  constexpr int kRounds = 6;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<std::vector<Verdict>> seen(4);
  std::barrier start(5);
  // Two threads verify the file without its intermediate; one verifies the
  // file with it, one reads that file's signers without verifying it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds || (t == 3 && !stop.load()); ++round) {
        if (t == 3) {
          ApiContext ctx(app, true);
          EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, with.c_str()), 1);
          continue;
        }
        seen[static_cast<size_t>(t)].push_back(verdictOf(t == 2 ? with : without));
      }
    });
  start.arrive_and_wait();
  for (int t = 0; t < 3; ++t) threads[static_cast<size_t>(t)].join();
  stop = true;
  threads[3].join();
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const Verdict& expected = alone[t == 2 ? 0 : 1];
    ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kRounds));
    for (const Verdict& v : seen[static_cast<size_t>(t)]) {
      EXPECT_EQ(v.rc, expected.rc) << v.message;
      EXPECT_EQ(v.message, expected.message);
    }
  }
  // Afterwards too, each alone as before.
  EXPECT_EQ(verdictOf(without), alone[1]);
  EXPECT_EQ(verdictOf(with), alone[0]);
}

// A documentation target that is no folder the documentation can go into
// fails the call with its reason before anything is verified; into a real
// folder the result is the verdict the verification alone gives.
TEST_F(ApiDocumentation, ATargetThatIsNoFolderFailsTheCallAndChangesNoVerdict) {
  std::string app = mainInstallation("docapp", apiFixture("signer.p12"));
  std::string file = opensslSignedBy(apiWorkDir() + "/target_valid.p7m", {fixtureKey("signer")});
  const std::string regular = workFile("target_regular_file", "a file\n");
  struct Target {
    const char* name;
    const char* folder;
    std::string reasonEn, reasonDe;
  };
  const std::string below = regular + "/docu";
  const std::string quoted = apiWorkDir() + "/target\"quoted";
  const Target targets[] = {
      {"regular file", regular.c_str(), "Not a directory", "Ist kein Verzeichnis"},
      {"below a regular file", below.c_str(), "Not a directory", "Ist kein Verzeichnis"},
      {"empty", "", "no folder is named", "kein Ordner angegeben"},
      {"none", nullptr, "no folder is named", "kein Ordner angegeben"},
      {"quote in the name", quoted.c_str(), "the name holds a quote, a bar or a control character",
       "der Name enth\xc3\xa4lt ein Anf\xc3\xbchrungszeichen, einen senkrechten Strich oder ein Steuerzeichen"},
  };
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    initMsgMaps(language);
    const bool german = language == kCatalogGerman;
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(t.name) + (german ? " de" : " en"));
      ApiContext ctx(app);
      int result = 7;
      EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 0, t.folder, &result), -1);
      EXPECT_EQ(result, 7);
      EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), -1);
      std::string folder = t.folder != nullptr ? t.folder : "";
      std::string head = german ? "Die Pr\xc3\xbc" "fdokumentation kann nicht in \"" + folder + "\" geschrieben werden: "
                                : "The verification documentation cannot be written into \"" + folder + "\": ";
      EXPECT_NE(ctx.errorMsg().find(head + (german ? t.reasonDe : t.reasonEn)), std::string::npos) << ctx.errorMsg();
    }
    EXPECT_EQ(readText(regular), "a file\n");
    EXPECT_FALSE(std::filesystem::exists(quoted));
    // Into a folder: the verdict of the verification alone (no CRL: locally only).
    ApiContext plain(app);
    EXPECT_EQ(QuorvantAPIVerify(plain, file.c_str(), 0), 0);
    const std::string locallyOnly = german ? "Nur lokal verifiziert." : "Verified locally only.";
    EXPECT_EQ(plain.errorMsg().rfind(locallyOnly, 0), 0u) << plain.errorMsg();
    std::string folder = apiWorkDir() + "/target_folder_" + std::to_string(language);
    std::filesystem::remove_all(folder);
    ApiContext documented(app);
    int result = -1;
    EXPECT_EQ(QuorvantAPIVerifyDocumentation(documented, file.c_str(), 0, folder.c_str(), &result), 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(documented.errorMsg().rfind(locallyOnly, 0), 0u) << documented.errorMsg();
  }
}

}  // namespace

// Two items of one container that share a name (the letter twice, the first
// changed): each keeps its own copy and XML, the later one in the item
// directory's subdirectory 2; neither replaces the other's.
TEST_F(ApiDocumentation, ItemsOfOneNameKeepTheirOwnDocumentation) {
  std::string p7m = opensslSignedLetter("doc_same_letter.txt");
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(p7m);
  ASSERT_TRUE(reader.read());
  QvtDataList items;
  for (int n = 0; n < 2; ++n) {
    QvtPagedData* item = items.appendNewItem();
    copyQvtData(*reader.items.getData(0), *item);
    item->dataName = "letter.txt";
  }
  items.getData(0)->dataBytes[0] ^= 0x01;
  VXBCertItemList certs;
  ASSERT_TRUE(certs.fillList(items));
  VXBCreator creator;
  ASSERT_TRUE(creator.create(SecureString(), {}, certs, items, true));
  std::string container = apiWorkDir() + "/doc_same.qvt";
  ASSERT_TRUE(creator.writeFile(container));
  std::string folder = apiWorkDir() + "/docu_same";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ApiContext ctx(installationWith("doc_same_app", ""));
  int result = -7;
  EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, container.c_str(), 0, folder.c_str(), &result), -1);
  EXPECT_NE(ctx.errorMsg().find("document: the document digest does not match"), std::string::npos)
      << ctx.errorMsg();
  // Each item's XML and copy, by the folder they stand in.
  std::map<std::string, std::vector<std::string>> byFolder;
  for (const std::string& f : filesBelow(folder))
    if (f.find(".cer") == std::string::npos)
      byFolder[std::filesystem::path(f).parent_path().string()].push_back(std::filesystem::path(f).filename());
  ASSERT_EQ(byFolder.size(), 2u) << ::testing::PrintToString(filesBelow(folder));
  const std::string first = byFolder.begin()->first, second = std::next(byFolder.begin())->first;
  EXPECT_EQ(second, first + "/2");
  for (const auto& [dir, names] : byFolder) {
    SCOPED_TRACE(dir);
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], byFolder.begin()->second[0]);
    EXPECT_EQ(names[1], names[0] + ".xml");
  }
  // The changed item's summary in the first, the other's in the second.
  std::string changed = readText(folder + "/" + first + "/" + byFolder[first][1]);
  std::string kept = readText(folder + "/" + second + "/" + byFolder[second][1]);
  EXPECT_NE(changed.find("the document is modified"), std::string::npos) << changed;
  EXPECT_NE(kept.find("The document is not modified"), std::string::npos) << kept;
}

