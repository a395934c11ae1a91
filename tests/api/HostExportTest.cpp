// `quorvant export`: the signed content of a PKCS#7 file and of every item
// of a container, byte for byte as it was signed (openssl's content where
// openssl reads the file); a file without signed content to take out says
// why, naming the file, in English and German.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ContainerFixtures.h"
#include "HostFixtures.h"
#include "container/PrintedFixtures.h"
#include "container/QvtPagedData.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"

namespace {

struct ExportInstallation {
  std::string app;
  std::string registry;
};

// An installation whose settings sign containers, and its registry.
const ExportInstallation& installation() {
  static const ExportInstallation s = [] {
    ExportInstallation made;
    made.app = mainInstallation("hx_app", apiFixture("signer.p12"), 11);
    made.registry = registryFor("hx_registry", made.app);
    return made;
  }();
  return s;
}

std::string randomFile(const std::string& name, int bytes) {
  std::string path = apiWorkDir() + "/" + name;
  EXPECT_EQ(run("head -c " + std::to_string(bytes) + " /dev/urandom > '" + path + "'"), 0);
  return path;
}

bool sameFiles(const std::string& a, const std::string& b) { return run("cmp -s '" + a + "' '" + b + "'") == 0; }

TEST(HostExport, ContentOfSignedFilesAndContainersAsSigned) {
  const ExportInstallation& s = installation();
  // A container signed through the host: its one item is the input.
  std::string data = randomFile("hx_data.bin", 300000);
  std::string container = apiWorkDir() + "/hx_data.qvt";
  std::filesystem::remove(container);
  HostRun r = runHost(s.registry, "sign --format '' " + q(data) + " " + q(container));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string out = apiWorkDir() + "/hx_data.out";
  std::filesystem::remove(out);
  r = runHost(s.registry, "export " + q(container) + " " + q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(sameFiles(data, out));

  // A PKCS#7 file: the content openssl takes out of it.
  std::string p7m = signedByOpenssl(data, apiWorkDir() + "/hx_data.p7m");
  std::string byOpenssl = apiWorkDir() + "/hx_data.openssl";
  ASSERT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in '" + p7m + "' -out '" + byOpenssl + "' 2>/dev/null"),
            0);
  std::string fromP7m = apiWorkDir() + "/hx_data.p7m.out";
  std::filesystem::remove(fromP7m);
  r = runHost(s.registry, "export " + q(p7m) + " " + q(fromP7m));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(sameFiles(byOpenssl, fromP7m));
  EXPECT_TRUE(sameFiles(data, fromP7m));
}

TEST(HostExport, ContainerOfSeveralItemsIntoAFolder) {
  const ExportInstallation& s = installation();
  // Two signed items of their own content and name, and a third of the
  // first one's name.
  std::vector<std::string> contents = {randomFile("hx_one.bin", 5000), randomFile("hx_two.bin", 70000),
                                       randomFile("hx_three.bin", 10)};
  std::string container = containerOf(contents, {"first.bin", "second.txt", "first.bin"}, apiWorkDir() + "/hx_three.qvt");
  ASSERT_FALSE(container.empty());
  std::string folder = apiWorkDir() + "/hx_three_out";
  std::filesystem::remove_all(folder);
  HostRun r = runHost(s.registry, "export " + q(container) + " " + q(folder));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(sameFiles(contents[0], folder + "/first.bin"));
  EXPECT_TRUE(sameFiles(contents[1], folder + "/second.txt"));
  // The item whose name was taken goes into a folder by its number.
  EXPECT_TRUE(sameFiles(contents[2], folder + "/3/first.bin"));
}

// An item without a signature among signed ones is named by its number
// and name, in both languages.
TEST(HostExport, AnUnsignedItemOfAContainerIsNamed) {
  const ExportInstallation& s = installation();
  std::vector<std::string> contents = {randomFile("hx_mid_one.bin", 300), randomFile("hx_mid_two.bin", 400),
                                       randomFile("hx_mid_three.bin", 500)};
  QvtDataList items;
  for (size_t i = 0; i < contents.size(); ++i) {
    QvtPagedData* item = items.appendNewItem();
    if (i != 1) {
      std::string p7m = signedByOpenssl(contents[i], contents[i] + ".p7m");
      QvtReadIO reader(nullptr, nullptr);
      reader.setFileName(p7m);
      RefPtr<QvtData> read;
      ASSERT_TRUE(reader.read() && reader.items.getData(0, read) && read);
      copyQvtData(*read, *item);
    } else {
      std::string text = readText(contents[i]);
      item->dataBytes.assign(text.begin(), text.end());
    }
    item->dataName = "item" + std::to_string(i + 1) + ".bin";
    item->signedItemFilename.clear();
  }
  VXBCertItemList certs;
  VXBCreator creator;
  ByteVec der;
  ASSERT_TRUE(certs.fillList(items) && creator.create(SecureString(), {}, certs, items, true) && creator.getData(der));
  std::string container = apiWorkDir() + "/hx_unsigned_mid.qvt";
  writeText(container, std::string(der.begin(), der.end()));
  HostRun r = runHost(s.registry, "verify " + q(container));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("item 2 (\"item2.bin\") carries no signature"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("the file holds no signature"), std::string::npos) << r.output;
  r = runHost(s.registry, "--lang de verify " + q(container));
  EXPECT_NE(r.output.find("Element 2 (\"item2.bin\") tr\xc3\xa4gt keine Signatur"), std::string::npos) << r.output;
}

TEST(HostExport, AFailedExportOfSeveralItemsLeavesNothingHalfMade) {
  const ExportInstallation& s = installation();
  std::vector<std::string> contents = {randomFile("hx_half_one.bin", 500), randomFile("hx_half_two.bin", 600),
                                       randomFile("hx_half_three.bin", 700)};
  // The third item's name is longer than a file name may be: it is written
  // after the first and after the second (in a folder by its number).
  std::string container = containerOf(contents, {"first.bin", "first.bin", std::string(300, 'n') + ".bin"},
                                      apiWorkDir() + "/hx_half.qvt");
  ASSERT_FALSE(container.empty());
  std::string folder = apiWorkDir() + "/hx_half_out";
  std::filesystem::remove_all(folder);
  HostRun r = runHost(s.registry, "export " + q(container) + " " + q(folder));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("File name too long"), std::string::npos) << r.output;
  // The items written before are gone, with the folders the export made.
  EXPECT_FALSE(std::filesystem::exists(folder)) << r.output;
  std::filesystem::remove_all(folder);
}

// An export of the file is refused in English and in German with the
// cause, and writes nothing.
void expectExportRefused(const std::string& registry, const std::string& file, const std::string& out,
                         const std::string& english, const std::string& german) {
  std::filesystem::remove(out);
  HostRun r = runHost(registry, "export " + q(file) + " " + q(out));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Export file \"" + file + "\" error. " + english), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
  r = runHost(registry, "export --lang de " + q(file) + " " + q(out));
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Fehler beim Exportieren der Datei \"" + file + "\". " + german), std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(HostExport, FilesWithoutSignedContentSayWhy) {
  const ExportInstallation& s = installation();
  std::string letter = workFile("hx_letter.txt", readText(apiFixture("letter.txt")));
  std::string encrypted = apiWorkDir() + "/hx_letter.enc.p7m";
  ASSERT_EQ(run("openssl cms -encrypt -binary -outform DER -aes256 -in '" + letter + "' -out '" + encrypted + "' '" +
                apiFixture("signer.pem") + "'"),
            0);
  std::string whole = readText(signedByOpenssl(letter, apiWorkDir() + "/hx_letter.p7m"));
  std::string truncated = apiWorkDir() + "/hx_letter.cut.p7m";
  writeText(truncated, whole.substr(0, whole.size() / 2));
  std::string pdf = apiWorkDir() + "/hx_doc.pdf";
  writeText(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  std::string certsOnly = apiWorkDir() + "/hx_certs.p7c";
  ASSERT_EQ(run("openssl crl2pkcs7 -nocrl -outform DER -certfile '" + apiFixture("signer.pem") + "' -out '" + certsOnly +
                "'"),
            0);
  std::string detached = apiWorkDir() + "/hx_letter.p7s";
  ASSERT_EQ(run("openssl cms -sign -binary -outform DER -md sha256 -in '" + letter + "' -signer '" +
                apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "' -out '" + detached + "'"),
            0);
  struct Case {
    std::string file;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {letter, "The file is not signed", "Die Datei ist nicht signiert"},
      {detached, "The file is a detached signature: the data it signs are in a file of their own.",
       "Die Datei ist eine abgesetzte Signatur: die signierten Daten stehen in einer eigenen Datei."},
      {certsOnly, "The file is not signed", "Die Datei ist nicht signiert"},
      {encrypted, "The file is encrypted", "Die Datei ist verschl\xc3\xbcsselt"},
      {truncated, "The file cannot be read as a signed file", "Die Datei ist nicht als signierte Datei lesbar"},
      {pdf, "The file is a PDF document", "Die Datei ist ein PDF-Dokument"},
  };
  std::string out = apiWorkDir() + "/hx_refused.out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expectExportRefused(s.registry, c.file, out, c.english, c.german);
  }
}

}  // namespace

// A printout (page images, a print file) whose M01 codes carry a signed
// document: its signed content, as openssl reads it from the signed file
// the codes were made of; a printout that lacks a page says so.
TEST(HostExport, APrintoutGivesTheContentItsCodesSign) {
  const ExportInstallation& s = installation();
  using printedtest::printedFixture;
  std::string content = apiWorkDir() + "/hx_printed.openssl";
  ASSERT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in '" + printedFixture("letter.p7m") + "' -out '" +
                content + "' 2>/dev/null"),
            0);
  std::string out = apiWorkDir() + "/hx_printed.out";
  for (const char* name : {"doc-g4.tif", "scans.tif", "doc.pcl"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(out);
    HostRun r = runHost(s.registry, "export " + q(printedFixture(name)) + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(sameFiles(content, out));
  }
  struct Case {
    std::string file;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {printedFixture("scan-2.pgm"),
       "Pages of the printed document are missing: its signed content is read from all of its pages.",
       "Seiten des gedruckten Dokuments fehlen: sein signierter Inhalt wird aus allen seinen Seiten gelesen."},
      {printedFixture("plain.tif"), "The file is not signed", "Die Datei ist nicht signiert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expectExportRefused(s.registry, c.file, out, c.english, c.german);
  }
}

// An S/MIME message: the content its signers signed, as openssl takes it out
// (clear-signed as openssl wrote it and stored with LF, in one piece); one
// signed as binary gives its part as it stands; an encrypted one says so.
TEST(HostExport, AnSmimeMessageGivesTheContentItsSignersSigned) {
  const ExportInstallation& s = installation();
  std::string text = workFile("hx_mail.txt", "First line\nsecond line\n\nlast line\n");
  std::string signer = " -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'";
  auto mail = [&](const std::string& name, const std::string& how) {
    std::string path = apiWorkDir() + "/" + name;
    EXPECT_EQ(run("openssl smime " + how + " -in '" + text + "' -out '" + path + "'"), 0);
    return path;
  };
  std::string clear = mail("hx_clear.eml", "-sign" + signer);
  std::string stored = apiWorkDir() + "/hx_clear_lf.eml";
  ASSERT_EQ(run("tr -d '\\r' < '" + clear + "' > '" + stored + "'"), 0);
  struct Case {
    const char* name;
    std::string file;
    bool asOpensslGives;
  };
  const Case cases[] = {
      {"clear-signed", clear, true},
      {"clear-signed, stored with LF", stored, true},
      {"in one piece", mail("hx_opaque.eml", "-sign -nodetach" + signer), true},
      {"clear-signed as binary", mail("hx_binary.eml", "-sign -binary" + signer), false},
  };
  std::string out = apiWorkDir() + "/hx_mail.out";
  std::string byOpenssl = apiWorkDir() + "/hx_mail.openssl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    HostRun r = runHost(s.registry, "export " + q(c.file) + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.output;
    if (c.asOpensslGives) {
      ASSERT_EQ(run("openssl smime -verify -noverify -in '" + c.file + "' -out '" + byOpenssl + "' 2>/dev/null"), 0);
      EXPECT_TRUE(sameFiles(byOpenssl, out));
    } else {
      EXPECT_TRUE(sameFiles(text, out));
    }
  }
  std::string encrypted = apiWorkDir() + "/hx_encrypted.eml";
  ASSERT_EQ(run("openssl smime -encrypt -aes256 -in '" + text + "' -out '" + encrypted + "' '" + apiFixture("signer.pem") +
                "'"),
            0);
  expectExportRefused(s.registry, encrypted, out, "The file is encrypted", "Die Datei ist verschl\xc3\xbcsselt");
}

namespace {

// The SHA-256 digest of the file in upper-case hex.
std::string sha256Hex(const std::string& path) {
  std::string hex;
  if (FILE* pipe = ::popen(("openssl dgst -sha256 -r '" + path + "'").c_str(), "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) hex.assign(buffer, std::min<size_t>(64, std::strlen(buffer)));
    ::pclose(pipe);
  }
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex.size() == 64 ? hex : "no digest of " + path;
}

// The hex digits of a text, without the spaces and line breaks between them.
std::string hexDigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

// The text of the first element of that name in the document, or in the
// part after the first element named `after`.
std::string elementText(const std::string& xml, const std::string& name, const std::string& after = "") {
  size_t from = after.empty() ? 0 : xml.find("<" + after + ">");
  if (from == std::string::npos) return std::string();
  size_t open = xml.find("<" + name + ">", from);
  size_t close = xml.find("</" + name + ">", open);
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                 : xml.substr(open, close - open);
}

std::string documentOf(const std::string& folder, const std::string& fileName) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename() == fileName) return readText(e.path().string());
  return std::string();
}

}  // namespace

// Each item of a container has its own documentation: its own data, its
// own signature's proof and its own result, whichever item before or after
// it does not verify.
TEST(HostContainerDocumentation, EachItemShowsItsOwnSignatureAndResult) {
  const ExportInstallation& s = installation();
  std::vector<std::string> contents = {randomFile("hd_one.bin", 300), randomFile("hd_two.bin", 4000),
                                       randomFile("hd_three.bin", 70)};
  std::string changed = randomFile("hd_changed.bin", 123);
  struct Case {
    const char* name;
    int changedItem;  // -1: none
  };
  const Case cases[] = {{"all good", -1}, {"first changed", 0}, {"second changed", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> replaced(contents.size());
    if (k.changedItem >= 0) replaced[static_cast<size_t>(k.changedItem)] = readText(changed);
    std::string container = containerOf(contents, {"one.bin", "two.bin", "three.bin"},
                                        apiWorkDir() + "/hd_items.qvt", replaced);
    ASSERT_FALSE(container.empty());
    std::string docu = apiWorkDir() + "/hd_docu";
    std::filesystem::remove_all(docu);
    HostRun r = runHost(s.registry, "verify --trust " + q(apiFixture("root.pem")) + " --xml " + q(docu) + " " +
                                        q(container));
    ASSERT_NE(r.status, 2) << r.output;
    std::vector<std::string> signatures;
    const char* names[] = {"one.bin", "two.bin", "three.bin"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      std::string xml = documentOf(docu, std::string(names[i]) + ".pk7.xml");
      ASSERT_FALSE(xml.empty()) << r.output;
      const std::string& data = i == k.changedItem ? changed : contents[static_cast<size_t>(i)];
      EXPECT_NE(hexDigitsOf(elementText(xml, "MessageDigest")).find(sha256Hex(data)), std::string::npos) << xml;
      EXPECT_NE(xml.find("Data byte count: " + std::to_string(std::filesystem::file_size(data))), std::string::npos);
      std::string result = elementText(xml, "VerificationResult", "Proof");
      if (i == k.changedItem)
        EXPECT_NE(result.find("The file has not been verified successfully."), std::string::npos) << result;
      else
        EXPECT_NE(result.find("The file has been verified successfully."), std::string::npos) << result;
      signatures.push_back(elementText(xml, "Signature"));
      EXPECT_FALSE(signatures.back().empty());
    }
    // Three signatures of three contents: none shown for another item.
    EXPECT_NE(signatures[0], signatures[1]);
    EXPECT_NE(signatures[1], signatures[2]);
    EXPECT_NE(signatures[0], signatures[2]);
  }
}
