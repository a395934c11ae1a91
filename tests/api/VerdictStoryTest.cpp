// Files made by openssl and by the stand-in main application, each met in
// every form a user meets it: the command-line host in English and German
// (exit status and lines), its XML documentation in both languages (summary,
// path proof, the files beside it), the C interface (result, file status,
// message) and the result dialog under a scripted driver. Every form tells
// the same true story of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "messages/MsgTextData.h"
#include "platform/UiToolkit.h"

namespace {

std::string storyFile(const std::string& name) { return apiWorkDir() + "/story/" + name; }

struct HostRun {
  int exit;
  std::string text;
};

HostRun runHost(const std::string& host, const std::string& args) {
  std::string out = storyFile("host.out");
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

// The letter signed by a signer whose root nobody installed, with the root
// in the file or without it.
std::string otherRootSigned(bool withRoot) {
  std::string dir = storyFile("otherca");
  if (!std::filesystem::exists(dir + "/otto.pem")) {
    std::filesystem::create_directories(dir);
    EXPECT_EQ(run("cd '" + dir +
                  "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650"
                  " -subj '/CN=Other Root' -addext 'basicConstraints=critical,CA:TRUE'"
                  " -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null"
                  " && openssl req -newkey rsa:2048 -nodes -keyout otto.key -out otto.csr -subj '/CN=Otto Other'"
                  " 2>/dev/null && openssl x509 -req -in otto.csr -CA root.pem -CAkey root.key -CAcreateserial"
                  " -out otto.pem -days 365 -extfile '" +
                  apiFixture("ext.cnf") + "' -extensions ee 2>/dev/null"),
              0);
  }
  std::string out = storyFile(withRoot ? "untrustedroot.p7m" : "unknownissuer.p7m");
  EXPECT_EQ(run("openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                "' -signer '" + dir + "/otto.pem' -inkey '" + dir + "/otto.key'" +
                (withRoot ? " -certfile '" + dir + "/root.pem'" : std::string()) + " -out '" + out + "'"),
            0);
  return out;
}

// The letter in a container, signed through the stand-in (PIN 1234).
std::string containerSigned(const std::string& name) {
  std::string app = mainInstallation("story_qvt_app", apiFixture("signer.p12"), 11);
  std::string in = storyFile(name + ".txt"), out = storyFile(name + ".qvt");
  std::filesystem::copy_file(apiFixture("letter.txt"), in, std::filesystem::copy_options::overwrite_existing);
  ApiContext ctx(app, true);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), "", 0), 0) << ctx.errorMsg();
  return out;
}

std::string openssl(const std::string& args, const std::string& out, const std::string& recipient = "") {
  std::string to = recipient.empty() ? std::string() : " '" + apiFixture(recipient) + "'";
  EXPECT_EQ(run("openssl " + args + " -in '" + apiFixture("letter.txt") + "' -out '" + out + "'" + to + " 2>/dev/null"), 0)
      << args;
  return out;
}

// What one language says of a file.
struct Told {
  std::vector<std::string> host;      // lines of the host's output
  std::vector<std::string> xml;       // texts in the documentation (as written, escaped)
  std::vector<std::string> notInXml;  // texts the documentation must not hold
};

struct Row {
  std::string name;
  std::string file;
  int exit;     // the host's exit status, with and without --xml
  bool dialog;  // the result dialog is shown
  Told en, de;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(VerdictStory, EveryFileTellsOneStoryInEveryFormAndBothLanguages) {
  setenv("QUORVANT_PIN", "1234", 1);
  initMsgMaps(kCatalogEnglish);
  std::filesystem::create_directories(storyFile(""));
  const mode_t mask = umask(022);
  const std::string host = hostTrusting("story_host", apiFixture("root.cer"));
  // The root's CRL that lists the revoked signer only.
  const std::string crl = "--crl '" + apiFixture("root_revoked.crl") + "' ";
  const std::string signer = " -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'";

  std::string valid = opensslSignedBy(storyFile("valid.p7m"), {fixtureKey("signer")});
  std::string qvt = containerSigned("valid");
  std::filesystem::create_directories(storyFile("detached"));
  std::filesystem::create_directories(storyFile("alone"));
  std::filesystem::copy_file(apiFixture("letter.txt"), storyFile("detached/letter.txt"),
                             std::filesystem::copy_options::overwrite_existing);
  std::string detached = openssl("cms -sign -binary -outform DER -md sha256" + signer, storyFile("detached/letter.txt.p7s"));
  std::filesystem::copy_file(detached, storyFile("alone/letter.txt.p7s"), std::filesystem::copy_options::overwrite_existing);
  std::string truncated = storyFile("truncated.p7m");
  writeText(truncated, readText(valid).substr(0, 300));

  // The texts of the documentation, as its ISO-8859-1 file holds them.
  const std::string pathOk = "Path verification successfully.", pathOkDe = "Pfad-Pr&#xFC;fung war erfolgreich.";
  const std::string pathFailed = "Path verification failed.", pathFailedDe = "Pfad-Pr&#xFC;fung ist fehlgeschlagen.";
  const std::string allValid = "The validity periods of all certificates in the certification path are valid.";
  const std::string allValidDe = "Die G&#xFC;ltigkeitszeitr&#xE4;ume aller Zertifikate im Zertifizierungspfad sind eingehalten.";
  const std::string exceeded = "The validity period of at least one certificate in the certification path has been exceeded.";
  const std::string exceededDe =
      "Der G&#xFC;ltigkeitszeitraum mindestens eines Zertifikats im Zertifizierungspfad ist &#xFC;berschritten.";
  const std::string notModified = "The document is not modified.", notModifiedDe = "Das Dokument ist nicht ver&#xE4;ndert.";
  const std::string modified = "Warning, the document is modified.", modifiedDe = "Achtung, das Dokument ist ver&#xE4;ndert.";
  const std::string notTrusted = "The root certificate is not a trusted anchor";
  const std::string notTrustedDe = "Das Wurzelzertifikat ist kein vertrauensw&#xFC;rdiger Anker";
  const std::string failed = "The signature has not been verified successfully.";
  const std::string failedDe = "Die Signatur konnte nicht erfolgreich gepr&#xFC;ft werden.";
  const std::string encrypted =
      "an S/MIME message encrypted for recipients or with a password (AES-256): decrypting is not supported";

  const std::vector<Row> rows = {
      {"valid", valid, 0, true,
       {{"document: ok", "path: valid", "result: verified"}, {pathOk, allValid, notModified}, {pathFailed}},
       {{"Dokument: in Ordnung", "Zertifikatspfad: gültig", "Ergebnis: verifiziert"}, {pathOkDe, allValidDe, notModifiedDe}, {}}},
      // The summary names the changed document as the reason.
      {"tampered", withByteChanged(valid, "this letter", storyFile("tampered.p7m")), 1, true,
       {{"document: the document digest does not match", "result: NOT valid"},
        {modified, failed + " " + modified},
        {notModified, failed + " The online certificate verification failed."}},
       {{"Dokument: der Hashwert des Dokuments stimmt nicht überein"},
        {modifiedDe, failedDe + " " + modifiedDe},
        {notModifiedDe, failedDe + " Die Online-Zertifikatspr&#xFC;fung ist fehlgeschlagen."}}},
      {"self-signed", opensslSignedBy(storyFile("selfsigned.p7m"), {fixtureKey("stranger")}), 1, true,
       {{"path: NOT valid: The root certificate is not a trusted anchor: Stranger"}, {pathFailed, notTrusted, failed}, {pathOk}},
       {{"Zertifikatspfad: NICHT gültig: Das Wurzelzertifikat ist kein vertrauenswürdiger Anker: Stranger"},
        {pathFailedDe, notTrustedDe},
        {pathOkDe}}},
      {"untrusted root", otherRootSigned(true), 1, true,
       {{"signer 1: Otto Other", "path: NOT valid: The root certificate is not a trusted anchor: Other Root"},
        {pathFailed, notTrusted + ": Other Root", failed},
        {pathOk}},
       {{"Zertifikatspfad: NICHT gültig: Das Wurzelzertifikat ist kein vertrauenswürdiger Anker: Other Root"},
        {pathFailedDe, notTrustedDe},
        {pathOkDe}}},
      // Its issuer is nowhere: what the missing part would say is not known.
      {"issuer not found", otherRootSigned(false), 1, true,
       {{"path: NOT valid: no path to a self-signed certificate\n"}, {failed}, {pathOk}},
       {{"Zertifikatspfad: NICHT gültig: kein Pfad zu einem selbstsignierten Zertifikat\n"}, {failedDe}, {pathOkDe}}},
      {"expired", opensslSignedBy(storyFile("expired.p7m"), {fixtureKey("expired")}), 1, true,
       {{"path: NOT valid: a certificate of the path is not valid at"}, {pathFailed, exceeded, notModified}, {pathOk, allValid}},
       {{"Zertifikatspfad: NICHT gültig"}, {pathFailedDe, exceededDe}, {pathOkDe, allValidDe}}},
      {"revoked", opensslSignedBy(storyFile("revoked.p7m"), {fixtureKey("revoked")}), 1, true,
       {{"signer 1: Revoked Signer", "revocation: revoked on", "reason keyCompromise", "verdict: NOT valid"},
        {pathFailed, "The certificate is revoked", failed},
        {pathOk}},
       {{"Sperrstatus: gesperrt am", "Grund keyCompromise", "Ergebnis: NICHT gültig"}, {pathFailedDe, failedDe}, {pathOkDe}}},
      {"two signers, one bad", opensslSignedBy(storyFile("two.p7m"), {fixtureKey("signer"), fixtureKey("stranger")}), 1,
       true,
       {{"signer 1: Stranger", "signer 2: Erika Mustermann", "verdict: verified", "result: NOT valid"},
        {pathOk, pathFailed, failed},
        {}},
       {{"Ergebnis: verifiziert", "Ergebnis: NICHT gültig"}, {pathOkDe, pathFailedDe, failedDe}, {}}},
      {"detached with its content", detached, 0, true,
       {{"document: ok", "result: verified"}, {pathOk, notModified}, {}},
       {{"Ergebnis: verifiziert"}, {pathOkDe, notModifiedDe}, {}}},
      {"detached without its content", storyFile("alone/letter.txt.p7s"), 2, false,
       {{"holds a signature without its signed data", "result: error"}, {}, {}},
       {{"enthält eine Signatur ohne Signaturgegenstand", "Ergebnis: Fehler"}, {}, {}}},
      {"signed S/MIME", openssl("smime -sign" + signer, storyFile("signed.eml")), 0, true,
       {{"signer 1: Erika Mustermann", "result: verified"}, {pathOk, notModified}, {}},
       {{"Ergebnis: verifiziert"}, {pathOkDe}, {}}},
      {"encrypted p7m",
       openssl("cms -encrypt -binary -outform DER -aes256", storyFile("encrypted.p7m"), "rcptA.pem"),
       2, false,
       {{"PKCS#7 data encrypted for recipients or with a password (AES-256): decrypting is not supported",
         "result: error"},
        {},
        {}},
       {{"PKCS#7-Daten, für Empfänger oder mit einem Passwort verschlüsselt (AES-256): das Entschlüsseln wird nicht "
         "unterstützt",
         "Ergebnis: Fehler"},
        {},
        {}}},
      // The same situation as the encrypted p7m: the content cannot be read.
      {"encrypted S/MIME", openssl("smime -encrypt -aes256", storyFile("encrypted.eml"), "rcptA.pem"), 2, false,
       {{encrypted, "result: error"}, {}, {}},
       {{"eine S/MIME-Nachricht, für Empfänger oder mit einem Passwort verschlüsselt (AES-256): das Entschlüsseln wird "
         "nicht unterstützt",
         "Ergebnis: Fehler"},
        {},
        {}}},
      // Nothing signed: nothing compared, nothing checked online.
      {"unsigned", workFile("story/unsigned.txt", "not signed\n"), 1, false,
       {{"the file holds no signature", "result: NOT valid"},
        {"The file ist not signed.", "An online certificate verification has not been carried out.", failed,
         "Open filename: unsigned.txt", "Date of verification:\n20"},
        {modified, notModified, "The online certificate verification failed."}},
       {{"die Datei enthält keine Signatur", "Ergebnis: NICHT gültig"},
        {"Die Datei ist nicht signiert.", "Eine Online-Zertifikatspr&#xFC;fung wurde nicht durchgef&#xFC;hrt.", failedDe,
         "Ge&#xF6;ffnete Datei: unsigned.txt", "Pr&#xFC;fzeitpunkt:\n20"},
        {modifiedDe, notModifiedDe}}},
      {"truncated", truncated, 2, false, {{"result: error"}, {}, {}}, {{"Ergebnis: Fehler"}, {}, {}}},
      {"garbage", workFile("story/garbage.p7m", "no signature at all\n"), 2, false,
       {{"result: error"}, {}, {}},
       {{"Ergebnis: Fehler"}, {}, {}}},
      {"qvt valid", qvt, 0, true,
       {{"signer 1: Erika Mustermann", "result: verified"}, {pathOk, notModified}, {pathFailed}},
       {{"Ergebnis: verifiziert"}, {pathOkDe, notModifiedDe}, {}}},
      {"qvt tampered", withByteChanged(qvt, "this letter", storyFile("tampered.qvt")), 1, true,
       {{"document: the document digest does not match", "result: NOT valid"},
        {modified, failed + " " + modified},
        {notModified, failed + " The online certificate verification failed."}},
       {{"Ergebnis: NICHT gültig"}, {modifiedDe}, {}}},
  };

  // The C interface and the dialog of this process: the test root trusted,
  // the root's CRL handed over as the host hands it.
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  std::string app = mainInstallation("story_app", apiFixture("signer.p12"));
  ui::ScriptedDriver driver;
  ui::setDriver(&driver);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(std::filesystem::exists(row.file)) << row.file;
    for (const char* language : {"en", "de"}) {
      SCOPED_TRACE(language);
      const Told& told = std::string(language) == "en" ? row.en : row.de;
      HostRun plain = runHost(host, std::string("--lang ") + language + " " + crl + "'" + row.file + "'");
      EXPECT_EQ(plain.exit, row.exit) << plain.text;
      for (const std::string& line : told.host) EXPECT_TRUE(has(plain.text, line)) << line << "\n" << plain.text;

      std::string folder = storyFile("xml_" + std::to_string(++n));
      std::filesystem::create_directories(folder);
      HostRun documented =
          runHost(host, std::string("--lang ") + language + " --xml '" + folder + "' " + crl + "'" + row.file + "'");
      EXPECT_EQ(documented.exit, row.exit) << documented.text;
      std::vector<std::string> xml = xmlFilesBelow(folder);
      // A file that cannot be opened has nothing to document.
      EXPECT_EQ(xml.empty(), row.exit == 2) << documented.text;
      std::string all;
      for (const std::string& path : xml) all += readText(path);
      all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
      for (const std::string& text : told.xml) EXPECT_TRUE(has(all, text)) << text;
      for (const std::string& text : told.notInXml) EXPECT_FALSE(has(all, text)) << text;
      // The documentation and the certificates are for handing on: none is
      // made private (the umask of the run decides). Copies of signed data
      // may be decrypted content and stay the owner's.
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cer" || ext == ".xml" || ext == ".ocsp") && stat(e.path().c_str(), &st) == 0) {
          EXPECT_EQ(st.st_mode & 0777, 0644u) << e.path();
        }
      }
    }

    // The C interface: verified (locally), not valid, or the file not opened.
    ApiContext ctx(app, false);
    QuorvantAPIVerify(ctx, apiFixture("root_revoked.crl").c_str(), 0);
    int before = driver.runs;
    std::string dump;
    std::vector<std::string> listed;
    if (row.dialog)
      driver.add([&](ui::Handle dialog) {
        dump = ui::dump(dialog);
        if (ui::Window* list = ui::find(ui::findByClass(dialog, "SysListView32", 0)))
          for (const auto& r : list->rows) listed.push_back(r.empty() ? std::string() : utf16ToUtf8(r[0]));
      });
    int rc = QuorvantAPIVerify(ctx, row.file.c_str(), 1);
    std::string message = ctx.errorMsg();
    EXPECT_EQ(rc == 0, row.exit == 0 || row.exit == 3) << message;
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0) == 3, row.exit == 2) << message;
    for (const std::string& line : row.en.host) {
      if (line.rfind("result: ", 0) != 0) {
        EXPECT_TRUE(has(message, line)) << line << "\n" << message;
      }
    }
    // The dialog for a signed file that was opened, never for the others.
    EXPECT_EQ(driver.runs - before, row.dialog ? 1 : 0);
    if (!row.dialog) continue;
    // Its document line says what the host's document line says, its rows
    // are the signers the host names.
    bool changed = std::any_of(row.en.host.begin(), row.en.host.end(),
                               [](const std::string& l) { return has(l, "digest does not match"); });
    std::string packed = dump;  // the label wrapped as the layout wraps it
    packed.erase(std::remove_if(packed.begin(), packed.end(), [](char c) { return std::isspace(c) != 0; }), packed.end());
    EXPECT_EQ(has(packed, "\"waschanged."), changed) << dump;
    EXPECT_EQ(has(packed, "\"wasnotchanged."), !changed) << dump;
    for (const std::string& line : row.en.host) {
      size_t at = line.find(": ");
      if (line.rfind("signer ", 0) == 0 && at != std::string::npos) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), line.substr(at + 2)), listed.end()) << line << "\n" << dump;
      }
    }
  }
  ui::setDriver(nullptr);
  umask(mask);
}
