// Signed PDF files in every state a user meets (tests/fixtures/
// make_pdf_verdict_fixtures.sh: pdfsig, python3) told in every form: the
// host's lines and exit status in English and German, the C interface's
// message, the documentation and the result dialog; pdfsig judges the same
// files. Printed documents read back from their page images (the printed
// fixture's scans) are told the same way. A file the reader cannot read, or
// a printout with pages missing, says why, in both languages.
#include <gtest/gtest.h>

#include <regex>

#include "ApiFixtures.h"
#include "HostFixtures.h"
#include "certstore/X509Manager.h"
#include "container/PrintedFixtures.h"
#include "platform/UiToolkit.h"

namespace {

std::string dir() {
  static const std::string path =
      makeFixtureDir("pdfverdict", "make_pdf_verdict_fixtures.sh", FixtureLocking::LockAndWait);
  return path;
}

// pdfsig's verdict with a database that trusts the fixtures' root: "valid",
// "not valid" (a signature or its certificate fails) or "unsigned" (no
// signature, or only an empty field).
std::string pdfsigVerdict(const std::string& pdf) {
  static const std::string judge = [] {
    std::string nss = apiWorkDir() + "/pdfverdict_judge";
    std::filesystem::remove_all(nss);
    std::filesystem::create_directories(nss);
    EXPECT_EQ(run("certutil -N -d 'sql:" + nss + "' --empty-password && certutil -A -d 'sql:" + nss +
                  "' -n root -t CT,C,C -i '" + dir() + "/root.pem'"),
              0);
    return nss;
  }();
  std::string report = readCommand("pdfsig -nssdir 'sql:" + judge + "' '" + pdf + "' 2>&1");
  int signatures = 0, valid = 0;
  for (size_t at = report.find("Signature Validation: "); at != std::string::npos;
       at = report.find("Signature Validation: ", at + 1)) {
    ++signatures;
    size_t end = report.find('\n', report.find('\n', at) + 1);
    std::string block = report.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (block.find("Signature is Valid.") != std::string::npos &&
        block.find("Certificate is Trusted.") != std::string::npos)
      ++valid;
  }
  if (signatures == 0) return "unsigned";
  return valid == signatures ? "valid" : "not valid";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a text without their indentation.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t from = line.find_first_not_of(' ');
    out.push_back(from == std::string::npos ? std::string() : line.substr(from));
  }
  return out;
}

bool hasLine(const std::string& text, const std::string& line) {
  std::vector<std::string> all = lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

// A file as the forms must tell it.
struct Row {
  std::string file;
  std::string pdfsig;  // pdfsig's verdict; empty for page images
  int exit;            // the host's exit status (no CRL at hand: verified locally only)
  std::vector<std::string> signers;
  std::vector<std::string> en, de;  // lines the host prints
  std::vector<std::string> never;   // lines no form may say
};

// The host in English and German, the C interface, the documentation and
// the result dialog of one file.
void expectFormsAgree(const Row& row, const std::string& file, const std::string& registry, const std::string& app) {
  const bool valid = row.exit == 0 || row.exit == 3;
  // The host in both languages.
  HostRun en = runHost(registry, "verify " + q(file));
  HostRun de = runHost(registry, "verify --lang de " + q(file));
  EXPECT_EQ(en.status, row.exit) << en.output;
  EXPECT_EQ(de.status, row.exit) << de.output;
  EXPECT_TRUE(hasLine(en.output, "signers: " + std::to_string(row.signers.size()))) << en.output;
  EXPECT_TRUE(hasLine(de.output, "Signierer: " + std::to_string(row.signers.size()))) << de.output;
  for (size_t i = 0; i < row.signers.size(); ++i)
    EXPECT_TRUE(hasLine(en.output, "signer " + std::to_string(i + 1) + ": " + row.signers[i])) << en.output;
  for (const std::string& line : row.en) EXPECT_TRUE(hasLine(en.output, line)) << en.output;
  for (const std::string& line : row.de) EXPECT_TRUE(hasLine(de.output, line)) << de.output;
  for (const std::string& line : row.never) EXPECT_FALSE(hasLine(en.output, line)) << en.output;
  if (row.exit == 1) {
    EXPECT_TRUE(hasLine(en.output, "result: NOT valid - Verify file error.")) << en.output;
    EXPECT_TRUE(has(de.output, "Ergebnis: NICHT gültig")) << de.output;
  }
  // A file that cannot be read is an error, never a verdict.
  if (row.exit == 2) {
    EXPECT_TRUE(hasLine(en.output, "result: error - Open file error.")) << en.output;
    EXPECT_TRUE(hasLine(de.output, "Ergebnis: Fehler - Fehler beim \xC3\x96" "ffnen der Datei.")) << de.output;
  }
  // Times appear as ISO 8601, never in the store's normalised form.
  EXPECT_FALSE(std::regex_search(en.output, std::regex("[0-9]{14}Z[0-9]{2}"))) << en.output;
  EXPECT_FALSE(std::regex_search(de.output, std::regex("[0-9]{14}Z[0-9]{2}"))) << de.output;

  // The C interface says the same.
  std::string message;
  int verified = -1;
  {
    ApiContext ctx(app, true);
    verified = QuorvantAPIVerify(ctx, file.c_str(), 0);
    message = ctx.errorMsg();
  }
  EXPECT_EQ(verified == 0, valid) << message;
  for (const std::string& line : row.en) EXPECT_TRUE(hasLine(message, line)) << message;
  for (size_t i = 0; i < row.signers.size(); ++i)
    EXPECT_TRUE(hasLine(message, "signer " + std::to_string(i + 1) + ": " + row.signers[i])) << message;
  EXPECT_FALSE(std::regex_search(message, std::regex("[0-9]{14}Z[0-9]{2}"))) << message;

  // The documentation: never a verified file that is not valid.
  std::string folder = apiWorkDir() + "/pdfverdict_docu_" + row.file;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  int documented = -1, result = -1;
  {
    ApiContext ctx(app, true);
    documented = QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 0, folder.c_str(), &result);
  }
  EXPECT_EQ(documented, verified);
  std::string xml;
  for (const std::string& path : xmlFilesBelow(folder)) xml += readText(path);
  if (!row.signers.empty()) {
    EXPECT_FALSE(xml.empty());
  }
  if (!valid) {
    EXPECT_FALSE(has(xml, "The signature has been verified successfully.")) << xml;
  }
  if (row.signers.empty()) {
    EXPECT_FALSE(has(xml, "The certificate is verified successfully.")) << xml;
  }
  // Nothing signed: nothing compared, nothing checked online.
  if (row.pdfsig == "unsigned") {
    EXPECT_TRUE(has(xml, "The file ist not signed.")) << xml;
    EXPECT_FALSE(has(xml, "Warning, the document is modified.")) << xml;
    EXPECT_TRUE(has(xml, "An online certificate verification has not been carried out.")) << xml;
    EXPECT_FALSE(has(xml, "The online certificate verification failed.")) << xml;
  }

  // The result dialog: shown for a file with signatures, a row per signer.
  std::vector<std::u16string> dialogRows;
  ui::ScriptedDriver driver;
  ui::setDriver(&driver);
  driver.add([&](ui::Handle dialog) {
    if (ui::Window* list = ui::find(ui::findByClass(dialog, "SysListView32", 0)))
      for (const auto& r : list->rows) dialogRows.push_back(r.empty() ? u"" : r[0]);
  });
  {
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 1), verified);
  }
  ui::setDriver(nullptr);
  EXPECT_EQ(driver.runs, row.signers.empty() ? 0 : 1);
  std::vector<std::u16string> names;
  for (const std::string& s : row.signers) names.push_back(utf8ToUtf16(s));
  std::sort(names.begin(), names.end());
  std::sort(dialogRows.begin(), dialogRows.end());
  EXPECT_EQ(dialogRows, names);
}

}  // namespace

TEST(PdfVerdictForms, EveryFormTellsWhatPdfsigFindsInEnglishAndGerman) {
  const std::string d = dir();
  X509Manager::getInstance()->addCertFiles({d + "/install/certificates/issuer_certificates/root.cer"},
                                           d + "/install/certificates/issuer_certificates");
  const std::string registry = registryFor("pdfverdict_registry", d + "/install");
  const std::string app = installationWith("pdfverdict_app", "");
  {
    ApiContext startUp(app);
  }

  // Why the reader could not read a file: its own words for the fault.
  const std::string parseEn = "Error while parsing the pdf objects";
  const std::string parseDe = "Fehler beim Parsen der PDF Objekte";
  const std::string unreadDe = "Die PDF-Datei kann nicht interpretiert werden.";
  const std::string noSignatureEn = "the file holds no signature";
  const std::string noSignatureDe = "die Datei enthält keine Signatur";

  // A damaged signature value is named with its object and the offset of
  // the character that is no hex digit (pdfsig: "Illegal character <6a> in
  // hex string" one byte further, counting from 1).
  const std::string damaged = readText(d + "/badcontents.pdf");
  const size_t badAt = damaged.find('j', damaged.find("/Contents <"));
  const size_t objectAt = damaged.rfind(" 0 obj", badAt);
  const std::string object = damaged.substr(damaged.rfind('\n', objectAt) + 1,
                                            objectAt - damaged.rfind('\n', objectAt) - 1);
  const std::string damagedEn = "The signature value (/Contents) of the signature in object " + object +
                                " is damaged: the character at offset " + std::to_string(badAt) + " is no hex digit.";
  const std::string damagedDe = "Der Signaturwert (/Contents) der Signatur in Objekt " + object +
                                " ist beschädigt: das Zeichen an Position " + std::to_string(badAt) +
                                " ist keine Hexadezimalziffer.";
  EXPECT_NE(readCommand("pdfsig '" + d + "/badcontents.pdf' 2>&1")
                .find("(" + std::to_string(badAt + 1) + "): Illegal character <6a> in hex string"),
            std::string::npos);

  const std::vector<Row> rows = {
      {"valid.pdf", "valid", 3, {"Good Signer"}, {"document: ok", "path: valid"}, {}, {}},
      {"two.pdf", "valid", 3, {"Second Signer", "Good Signer"}, {"document: ok"}, {}, {}},
      {"tampered.pdf",
       "not valid",
       1,
       {"Good Signer"},
       {"document: the document digest does not match"},
       {},
       {}},
      // Signed under a root of the trusted root's name: no issuer is found,
      // and nothing is said of signatures or validity above the signer.
      {"untrusted.pdf",
       "not valid",
       1,
       {"Good Signer"},
       {"path: NOT valid: no path to a self-signed certificate"},
       {"Zertifikatspfad: NICHT gültig: kein Pfad zu einem selbstsignierten Zertifikat"},
       {}},
      // The signer's time is that of the check; shown as a signing time is.
      {"expired.pdf",
       "not valid",
       1,
       {"Expired Signer"},
       {},
       {},
       {}},
      {"unsigned.pdf", "unsigned", 1, {}, {noSignatureEn}, {noSignatureDe}, {}},
      // pdfsig rebuilds the table and finds the changed bytes; so does this
      // reader, for an entry that points into an object as for a table that
      // does not read at all.
      {"badxref.pdf", "not valid", 1, {"Good Signer"}, {"document: the document digest does not match"}, {}, {}},
      {"badentry.pdf", "not valid", 1, {"Good Signer"}, {"document: the document digest does not match"}, {}, {}},
      // Signed over a startxref 7 bytes off, which the update keeps as its
      // /Prev: rebuilt, the signed revision verifies, as pdfsig finds.
      {"offxref.pdf", "valid", 3, {"Good Signer"}, {"document: ok", "path: valid"}, {}, {}},
      // The last cross-reference table left is that of the unsigned first
      // revision: pdfsig finds no signature either.
      {"truncated.pdf", "unsigned", 1, {}, {noSignatureEn}, {noSignatureDe}, {}},
      // pdfsig skips the character and verifies; this reader does not take a
      // signature value that is not what the format allows, and says why.
      {"badcontents.pdf", "valid", 2, {}, {damagedEn}, {damagedDe}, {"Unknown pdf error"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string file = d + "/" + row.file;
    EXPECT_EQ(pdfsigVerdict(file), row.pdfsig);
    expectFormsAgree(row, file, registry, app);
  }
}

// The printed fixtures' installation (its root trusted) and an application
// folder for the C interface.
struct PrintedInstallation {
  std::string registry;
  std::string app;
};

PrintedInstallation printedInstallation() {
  const std::string issuers = printedtest::printedFixture("install/certificates/issuer_certificates");
  X509Manager::getInstance()->addCertFiles({issuers + "/root.cer"}, issuers);
  PrintedInstallation made{registryFor("pdfverdict_printed_registry", printedtest::printedFixture("install")),
                           installationWith("pdfverdict_printed_app", "")};
  {
    ApiContext startUp(made.app);
  }
  return made;
}

TEST(PdfVerdictForms, PrintedDocumentsAreToldAsTheirPagesAllow) {
  const auto [registry, app] = printedInstallation();
  const std::vector<std::string> valid = {"document: ok", "path: valid"};
  const std::string codeUnreadableEn =
      "the M01 code of the printed page cannot be read (damaged, incomplete or not a page of a printed document)";
  const std::string codeUnreadableDe = "der M01-Code der gedruckten Seite ist nicht lesbar (besch\xC3\xA4" "digt, "
                                       "unvollst\xC3\xA4ndig oder keine Seite eines gedruckten Dokuments)";
  const std::vector<Row> rows = {
      {"scans.tif", "", 3, {"Print Test Signer"}, valid, {}, {}},
      // Two of the three pages carry the whole document.
      {"scans-13.tif", "", 3, {"Print Test Signer"}, valid, {}, {}},
      // Another document's page between the letter's pages is no part of it.
      {"mixed-between.tif", "", 3, {"Print Test Signer"}, valid, {}, {}},
      {"scans-1.tif",
       "",
       1,
       {},
       {"pages of the printed document are missing: 2, 3 of 3"},
       {"Seiten des gedruckten Dokuments fehlen: 2, 3 von 3"},
       {}},
      {"plain.tif", "", 1, {}, {"the file holds no signature"}, {"die Datei enthält keine Signatur"}, {}},
      // A page whose code is there but cannot be taken holds a signature
      // that cannot be read: the reason says so, not "no signature".
      // Whether the markers of a code wiped this far are still found depends
      // on what the code holds, which the fixture's fresh keys change from
      // run to run: these two pin the verdict only.
      {"damaged-2.pgm", "", 1, {}, {}, {}, {}},
      {"wiped-2.pgm", "", 1, {}, {}, {}, {}},
      {"hostile-pageid-past.pgm", "", 1, {}, {codeUnreadableEn}, {codeUnreadableDe}, {}},
      {"hostile-zero-pages.pgm", "", 1, {}, {codeUnreadableEn}, {codeUnreadableDe}, {}},
      // Page 1 rasterised at 60 dpi: its code's spots are too fine to be read.
      // Whether the lattice of so fine a code is found depends on what the
      // code holds (the fixture's fresh keys change it from run to run), so
      // the row pins the verdict; the reader's own tests pin the detection.
      {"scan60-1.pgm", "", 1, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    expectFormsAgree(row, printedtest::printedFixture(row.file), registry, app);
  }
}

// Page forms whose code is not taken say why: page 1 as an RLE8 BMP (the
// code reader's page loader reads uncompressed BMP pixels only) and in
// 24-bit colour as BMP and PPM (a colour page without a palette is not
// searched); with a palette and uncompressed it is read; as PNG, JPEG or
// GIF it is in a form no page reader reads.
TEST(PdfVerdictForms, PageFormsTheCodeReaderDoesNotTakeSayWhy) {
  const auto [registry, app] = printedInstallation();
  const std::string compressedEn =
      "the page image is a BMP file with RLE8-compressed pixels, which the M01 code reader does not read: save the "
      "page uncompressed";
  const std::string compressedDe = "das Seitenbild ist eine BMP-Datei mit RLE8-komprimierten Bildpunkten, die der "
                                   "M01-Code-Leser nicht liest: speichern Sie die Seite unkomprimiert";
  const std::string colourEn = "the page image is a colour image without a palette: such a page is not searched for "
                               "an M01 code; scan the printout in grey or black and white";
  const std::string colourDe = "das Seitenbild ist ein Farbbild ohne Farbpalette: eine solche Seite wird nicht nach "
                               "einem M01-Code durchsucht; scannen Sie den Ausdruck in Graustufen oder Schwarzwei\xC3\x9F";
  auto imageEn = [](const std::string& form) {
    return "the file is a " + form + " image, a form the M01 code reader does not read: save a scanned page as TIFF, "
                                     "PNM or BMP";
  };
  auto imageDe = [](const std::string& form) {
    return "die Datei ist ein " + form + "-Bild, eine Form, die der M01-Code-Leser nicht liest: speichern Sie eine "
                                         "gescannte Seite als TIFF, PNM oder BMP";
  };
  const std::string missingEn = "pages of the printed document are missing: 2, 3 of 3";
  const std::string missingDe = "Seiten des gedruckten Dokuments fehlen: 2, 3 von 3";
  struct Form {
    const char* convert;
    Row row;
  };
  const Form forms[] = {
      {"-type Palette -compress RLE BMP3:", {"scan-1-rle8.bmp", "", 1, {}, {compressedEn}, {compressedDe}, {}}},
      {"-type TrueColor BMP3:", {"scan-1-rgb.bmp", "", 1, {}, {colourEn}, {colourDe}, {}}},
      {"-type TrueColor ", {"scan-1-rgb.ppm", "", 1, {}, {colourEn}, {colourDe}, {}}},
      {"-type Palette -compress None BMP3:", {"scan-1-palette.bmp", "", 1, {}, {missingEn}, {missingDe}, {}}},
      // Image forms no page reader reads.
      {"", {"scan-1.png", "", 1, {}, {imageEn("PNG")}, {imageDe("PNG")}, {}}},
      {"-quality 92 ", {"scan-1.jpg", "", 1, {}, {imageEn("JPEG")}, {imageDe("JPEG")}, {}}},
      {"", {"scan-1.gif", "", 1, {}, {imageEn("GIF")}, {imageDe("GIF")}, {}}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.row.file);
    const std::string path = apiWorkDir() + "/" + form.row.file;
    ASSERT_EQ(run("convert '" + printedtest::printedFixture("scan-1.pgm") + "' " + form.convert + "'" + path + "'"), 0);
    expectFormsAgree(form.row, path, registry, app);
  }
}
