// Every failure names the file it concerns and its cause, in the language
// chosen: through the C interface (the context message, the file status
// text) and through the command-line host, in English and German.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <functional>

#include "HostFixtures.h"
#include "messages/MsgTextData.h"

namespace {

// The catalog of the language for the scope, English again after it.
struct Language {
  explicit Language(int32_t id) { initMsgMaps(id); }
  ~Language() { initMsgMaps(kCatalogEnglish); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first bytes of a file, written to out.
std::string cutCopy(const std::string& file, size_t keep, const std::string& out) {
  writeText(out, readText(file).substr(0, keep));
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

struct Texts {
  const char* open;          // general text of a file that cannot be opened
  const char* empty;         // the reason of an empty file
  const char* cutShort;      // the reason of a truncated one
  const char* isDirectory;   // the output is a directory
  const char* noSignerFile;  // the export of a file that is not signed
  const char* notPkcs7;      // a file named as PKCS#7 whose content is none
  const char* signerUnknown; // a signer's certificate neither in the file nor known
  const char* certsOnly;     // certificates only, no signature
};

const Texts kEnglish = {"Open file error.", "is empty", "(cut short)", "cannot be written: Is a directory.",
                        "cannot be read as a signed file: there is no certificate to export.",
                        "holds no PKCS#7 signed data that can be read",
                        "is neither in the file nor among the known certificates",
                        "holds no signature: its PKCS#7 signed data carry certificates only"};
const Texts kGerman = {"Fehler beim \xC3\x96" "ffnen der Datei.", "ist leer", "(abgeschnitten)",
                       "kann nicht geschrieben werden: Ist ein Verzeichnis.",
                       "ist nicht als signierte Datei lesbar: es gibt kein Zertifikat zu exportieren.",
                       "enth\xC3\xA4lt keine lesbaren PKCS#7-signierten Daten",
                       "ist weder in der Datei noch unter den bekannten Zertifikaten",
                       "enth\xC3\xA4lt keine Signatur: ihre PKCS#7-signierten Daten tragen nur Zertifikate"};

}  // namespace

// An empty, truncated or foreign file under a signed file's name cannot be opened: the message says
// which file and why, the file's status is the open error (3).
TEST(FailureReasons, AnEmptyOrTruncatedFileSaysWhy) {
  std::string valid = opensslSignedLetter("fr_letter.txt");
  // Signed without the signer's certificate, which no store holds.
  std::string noCerts = apiWorkDir() + "/fr_nocerts.p7m";
  ASSERT_EQ(run("openssl cms -sign -binary -nodetach -nocerts -outform DER -md sha256 -in '" +
                apiFixture("letter.txt") + "' -signer '" + apiFixture("signer.pem") + "' -inkey '" +
                apiFixture("signer.key") + "' -out '" + noCerts + "'"),
            0);
  // Certificates only: no SignerInfo, no content.
  std::string certsOnly = apiWorkDir() + "/fr_certs.p7m";
  ASSERT_EQ(run("openssl crl2pkcs7 -nocrl -certfile '" + apiFixture("signer.pem") + "' -outform DER -out '" +
                certsOnly + "'"),
            0);
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    const Texts& t = language == kCatalogGerman ? kGerman : kEnglish;
    std::string lang = language == kCatalogGerman ? "de" : "en";
    ApiContext ctx(installationWith("fr_open", ""));
    Language chosen(language);
    struct Case {
      std::string file;
      const char* reason;
    };
    const Case cases[] = {
        {workFile("fr_empty_" + lang + ".p7m", ""), t.empty},
        {workFile("fr_empty_" + lang + ".pdf", ""), t.empty},
        {cutCopy(valid, readText(valid).size() / 2, apiWorkDir() + "/fr_half_" + lang + ".p7m"), t.cutShort},
        // A truncated file under a foreign name is judged by what it is.
        {cutCopy(valid, readText(valid).size() - 10, apiWorkDir() + "/fr_short_" + lang + ".bin"), t.cutShort},
        // Text and a whole DER element of no PKCS#7 kind under a PKCS#7 name.
        {workFile("fr_text_" + lang + ".p7m", "multi signer doc"), t.notPkcs7},
        {workFile("fr_der_" + lang + ".p7s", std::string("\x30\x03\x02\x01\x05", 5)), t.notPkcs7},
        {noCerts, t.signerUnknown},
        {certsOnly, t.certsOnly},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(lang + " " + c.file);
      EXPECT_EQ(QuorvantAPIVerify(ctx, c.file.c_str(), 0), -1);
      EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 3);
      std::string message = ctx.errorMsg();
      EXPECT_EQ(message.rfind(t.open, 0), 0u) << message;
      EXPECT_TRUE(contains(message, "\"" + c.file + "\"")) << message;
      EXPECT_TRUE(contains(message, c.reason)) << message;
    }
  }
}

// An output that is a directory is refused before the main application runs,
// naming the output and the cause, not the input.
TEST(FailureReasons, AnOutputThatIsADirectoryIsNamed) {
  std::string in = workFile("fr_doc.txt");
  std::string dir = apiWorkDir() + "/fr_adir.p7m";
  std::filesystem::create_directories(dir);
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    const Texts& t = language == kCatalogGerman ? kGerman : kEnglish;
    ApiContext ctx(installationWith("fr_dir", recorderProgram()));
    Language chosen(language);
    EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), dir.c_str(), "p7m", 0), -1);
    std::string message = ctx.errorMsg();
    EXPECT_TRUE(contains(message, "\"" + dir + "\" " + t.isDirectory)) << message;
    EXPECT_FALSE(contains(message, in)) << message;
    EXPECT_EQ(QuorvantAPIBatchSignFileCount(ctx), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
  }
}

// The signer certificate is written with the mode the umask leaves (it is
// public); a directory, a file without signers and a missing signer each
// give their own reason, never the message of the call before.
TEST(FailureReasons, ExportSignerCertHonoursTheUmaskAndSaysWhy) {
  std::string valid = opensslSignedLetter("fr_export.txt");
  std::string plain = workFile("fr_plain.txt", "not signed\n");
  std::string dir = apiWorkDir() + "/fr_certdir";
  std::filesystem::create_directories(dir);
  ApiContext ctx(installationWith("fr_export", ""));
  for (mode_t mask : {022, 027, 077}) {
    SCOPED_TRACE(mask);
    std::string out = apiWorkDir() + "/fr_signer_" + std::to_string(mask) + ".cer";
    mode_t old = umask(mask);
    int rc = QuorvantAPIExportSignerCert(ctx, valid.c_str(), 0, out.c_str());
    umask(old);
    ASSERT_EQ(rc, 0) << ctx.errorMsg();
    EXPECT_EQ(modeOf(out), 0666 & ~mask);
    EXPECT_EQ(ctx.errorMsg(), "");
    EXPECT_EQ(run("openssl x509 -inform DER -in '" + out + "' -noout -subject | grep -q 'Erika Mustermann'"), 0);
  }
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    const Texts& t = language == kCatalogGerman ? kGerman : kEnglish;
    Language chosen(language);
    SCOPED_TRACE(language);
    // The call before leaves a message of its own.
    EXPECT_EQ(QuorvantAPIVerify(ctx, "/no/such/file.p7m", 0), -1);
    ASSERT_NE(ctx.errorMsg(), "");
    EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, valid.c_str(), 0, dir.c_str()), -1);
    std::string message = ctx.errorMsg();
    EXPECT_TRUE(contains(message, "\"" + dir + "\" " + t.isDirectory)) << message;
    EXPECT_FALSE(contains(message, "/no/such/file")) << message;

    EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, valid.c_str(), 3, (dir + "/x.cer").c_str()), -1);
    message = ctx.errorMsg();
    EXPECT_TRUE(contains(message, "\"" + valid + "\"")) << message;
    EXPECT_TRUE(contains(message, language == kCatalogGerman ? "keinen Signierer mit dem Index 3"
                                                             : "has no signer with index 3"))
        << message;
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.cer"));

    std::string cut = cutCopy(valid, 40, apiWorkDir() + "/fr_cut.p7m");
    EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, cut.c_str(), 0, (dir + "/y.cer").c_str()), -1);
    message = ctx.errorMsg();
    EXPECT_TRUE(contains(message, "\"" + cut + "\" " + t.noSignerFile)) << message;

    // The signed file itself is never the output.
    std::string before = readText(valid);
    EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, valid.c_str(), 0, valid.c_str()), -1);
    EXPECT_EQ(readText(valid), before);
  }
  // An unsigned file has no signer 0.
  EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, plain.c_str(), 0, (dir + "/z.cer").c_str()), -1);
  EXPECT_TRUE(contains(ctx.errorMsg(), "has no signer with index 0")) << ctx.errorMsg();
}

// A negative index is refused as one past the end is; an empty batch says
// that no file was added to sign, and nothing else.
TEST(FailureReasons, IndexesAndTheEmptyBatch) {
  ApiContext ctx(installationWith("fr_batch", recorderProgram()));
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    Language chosen(language);
    EXPECT_EQ(QuorvantAPIBatchSign(ctx), -1);
    EXPECT_EQ(ctx.errorMsg(), language == kCatalogGerman
                                  ? "Es wurden keine Dateien zum Signieren hinzugef\xC3\xBCgt. Ung\xC3\xBCltige Aufrufparameter."
                                  : "No files have been added to sign. Invalid call parameters.");
  }
  std::string in = workFile("fr_batch.txt");
  ASSERT_EQ(QuorvantAPIBatchSignAddFile(ctx, in.c_str(), nullptr, nullptr), 0);
  for (int index : {-1, INT_MIN}) {
    char buffer[64];
    int size = sizeof buffer;
    EXPECT_EQ(QuorvantAPIBatchSignFileName(ctx, index, buffer, &size), -1);
    EXPECT_EQ(size, static_cast<int>(sizeof buffer));
    EXPECT_EQ(QuorvantAPIFileStatusMsg(ctx, index, buffer, &size), -1);
    EXPECT_EQ(size, static_cast<int>(sizeof buffer));
  }
}

// The status texts of a run come from the catalog of the language: the
// general text and the file's status text.
TEST(FailureReasons, StatusTextsInTheChosenLanguage) {
  std::string unsignedFile = workFile("fr_status.txt", "not signed\n");
  struct Case {
    int32_t language;
    const char* general;
    const char* status;
  };
  const Case cases[] = {
      {kCatalogEnglish, "Verify file error.", "Unkown error on \""},
      {kCatalogGerman, "Fehler beim Pr\xC3\xBC" "fen der Datei.", "Unbekannter Fehler bei \""},
  };
  for (const Case& c : cases) {
    ApiContext ctx(installationWith("fr_status", ""));
    Language chosen(c.language);
    EXPECT_EQ(QuorvantAPIVerify(ctx, unsignedFile.c_str(), 0), -1);
    EXPECT_EQ(ctx.errorMsg().rfind(c.general, 0), 0u) << ctx.errorMsg();
    EXPECT_EQ(ctx.statusMsg(0), c.status + unsignedFile + "\".");
  }
}

// The add-file refusals, the missing password, the recipient refusals and
// a main application that is not found are in the language of the run, the
// English texts as they always were.
TEST(FailureReasons, RefusedArgumentsInTheChosenLanguage) {
  std::string in = workFile("fr_args.txt");
  std::string pdf = workFile("fr_args.pdf", "%PDF-1.4\n");
  std::string bar = apiWorkDir() + "/fr_a|b.p7m";
  std::string recorder = installationWith("fr_args_app", recorderProgram());
  std::string moved = installationWith("fr_args_moved", "");
  std::string ecCert = apiWorkDir() + "/fr_args_ec.cer";
  ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + apiWorkDir() +
                "/fr_args_ec.key' -outform DER -out '" + ecCert + "' -days 30 -subj '/CN=EC Recipient' 2>/dev/null"),
            0);
  ByteVec ec = readFixtureFile(ecCert);
  ByteVec garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
  auto forRecipients = [&](QuorvantAPIContext* c, std::vector<const ByteVec*> list) {
    std::vector<const unsigned char*> certs;
    std::vector<int> sizes;
    for (const ByteVec* cert : list) certs.push_back(cert->data()), sizes.push_back(static_cast<int>(cert->size()));
    return QuorvantAPIEncryptAsymetric(c, in.c_str(), (in + ".p7m").c_str(), 0, static_cast<int>(list.size()),
                                       sizes.data(), certs.data());
  };
  struct Case {
    const char* name;
    std::string installation;
    std::function<int(QuorvantAPIContext*)> call;
    std::string english;
    std::string german;
  };
  const Case cases[] = {
      {"extension", recorder,
       [&](QuorvantAPIContext* c) { return QuorvantAPISign(c, in.c_str(), (in + ".pdf").c_str(), "p7m", 0); },
       "Output filename extension does not match with the signature format.",
       "Die Endung des Ausgabedateinamens passt nicht zum Signaturformat."},
      {"format", recorder, [&](QuorvantAPIContext* c) { return QuorvantAPISign(c, in.c_str(), "", "p8m", 0); },
       "Signformat \"p8m\" invalid.", "Signaturformat \"p8m\" ung\xC3\xBCltig."},
      {"pdf as p7m", recorder, [&](QuorvantAPIContext* c) { return QuorvantAPISign(c, pdf.c_str(), "", "p7m", 0); },
       "For pdf files the usage of \"p7m\" as signFormat parameter is not supported.",
       "F\xC3\xBCr PDF-Dateien wird \"p7m\" als Signaturformat nicht unterst\xC3\xBCtzt."},
      {"path", recorder, [&](QuorvantAPIContext* c) { return QuorvantAPISign(c, in.c_str(), bar.c_str(), "p7m", 0); },
       "Path \"" + bar + "\" holds a character that cannot be passed.",
       "Der Pfad \"" + bar + "\" enth\xC3\xA4lt ein Zeichen, das nicht \xC3\xBC" "bergeben werden kann."},
      {"password", recorder, [&](QuorvantAPIContext* c) { return QuorvantAPIEncryptSymetric(c, in.c_str(), "", 0, ""); },
       "No password given to encrypt with.", "Kein Passwort zum Verschl\xC3\xBCsseln angegeben."},
      {"one garbage recipient", recorder, [&](QuorvantAPIContext* c) { return forRecipients(c, {&garbage}); },
       "The recipient certificate is not a certificate.", "Das Empf\xC3\xA4ngerzertifikat ist kein Zertifikat."},
      {"two garbage recipients", recorder,
       [&](QuorvantAPIContext* c) { return forRecipients(c, {&garbage, &garbage}); },
       "None of the 2 recipient certificates is a certificate.",
       "Keines der 2 Empf\xC3\xA4ngerzertifikate ist ein Zertifikat."},
      {"an EC recipient", recorder, [&](QuorvantAPIContext* c) { return forRecipients(c, {&ec}); },
       "The recipient certificate of \"EC Recipient\" has no RSA key: the file cannot be encrypted for it.",
       "Das Empf\xC3\xA4ngerzertifikat von \"EC Recipient\" hat keinen RSA-Schl\xC3\xBCssel: die Datei kann nicht "
       "daf\xC3\xBCr verschl\xC3\xBCsselt werden."},
      {"main application not found", moved,
       [&](QuorvantAPIContext* c) { return QuorvantAPISign(c, in.c_str(), "", "p7m", 0); },
       "Main application \"" + moved + "Quorvant\" not found: the installation directory \"" + moved +
           "\" has been moved or removed.",
       "Hauptanwendung \"" + moved + "Quorvant\" nicht gefunden: das Installationsverzeichnis \"" + moved +
           "\" wurde verschoben oder entfernt."},
  };
  for (int32_t language : {kCatalogEnglish, kCatalogGerman}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(language));
      ApiContext ctx(c.installation);
      Language chosen(language);
      EXPECT_EQ(c.call(ctx), -1);
      std::string message = ctx.errorMsg();
      // A job that ran ends with its general text and the file's status.
      EXPECT_EQ(message.substr(0, (language == kCatalogGerman ? c.german : c.english).size()),
                language == kCatalogGerman ? c.german : c.english)
          << message;
    }
  }
}

// A save error of the main application brings its cause back: the file's
// status text and the context message name the file being written and why.
// With the stand-in, QuorvantAPIEncrypt has nothing to encrypt for and fails so.
TEST(FailureReasons, ASaveErrorOfTheMainApplicationSaysWhy) {
  std::string app = mainInstallation("fr_save_app", apiFixture("signer.p12"));
  std::string in = workFile("fr_save.txt", "to be encrypted\n");
  std::string out = apiWorkDir() + "/fr_save.p7m";
  struct Case {
    int32_t language;
    std::string general;
    std::string cause;
  };
  const Case cases[] = {
      {kCatalogEnglish, "Save file error.",
       "Save file \"" + out + "\" error. There is neither a recipient certificate nor a password to encrypt for."},
      {kCatalogGerman, "Fehler beim Speichern der Datei.",
       "Fehler beim Speichern der Datei \"" + out +
           "\". Es gibt weder ein Empf\xC3\xA4ngerzertifikat noch ein Passwort zum Verschl\xC3\xBCsseln."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::filesystem::remove(out);
    ApiContext ctx(app);
    Language chosen(c.language);
    EXPECT_EQ(QuorvantAPIEncrypt(ctx, in.c_str(), out.c_str(), 0), -1);
    EXPECT_EQ(ctx.errorMsg(), c.general + " " + c.cause);
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 5);
    EXPECT_EQ(ctx.statusMsg(0), c.cause);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // An output the main application cannot write (no file can be made in
  // /proc): the host prints the cause once.
  std::string registry = registryFor("fr_save_registry", app);
  const std::string unwritable = "/proc/fr_save.p7m";
  const std::pair<std::string, std::string> hostCases[] = {
      {"", "\nfailed: Save file error. Save file \"" + unwritable + "\" error. The output cannot be written.\n"},
      {"--lang de ", "\nfehlgeschlagen: Fehler beim Speichern der Datei. Fehler beim Speichern der Datei \"" + unwritable +
                         "\". Die Ausgabe kann nicht geschrieben werden.\n"},
  };
  for (const auto& [lang, said] : hostCases) {
    HostRun r = runHost(registry, lang + "encrypt --password pw " + q(in) + " " + unwritable);
    EXPECT_EQ(r.status, 1) << r.output;
    // After the main application's own line on stderr.
    ASSERT_GE(r.output.size(), said.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - said.size()), said) << r.output;
  }
}

// The host: a failure names its file and cause, in English and German;
// --lang stands before the command too, --version tells the version, and
// the option errors are in the language chosen.
TEST(FailureReasons, TheHostSaysWhyInBothLanguages) {
  std::string registry = registryFor("fr_host", installationWith("fr_host_app", recorderProgram()));
  std::string in = workFile("fr_host_doc.txt");
  std::string dir = apiWorkDir() + "/fr_host_dir.p7m";
  std::filesystem::create_directories(dir);
  std::string empty = workFile("fr_host_empty.p7m", "");
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"sign " + q(in) + " " + q(dir), 1, {"\"" + dir + "\" cannot be written: Is a directory."}},
      {"--lang de sign " + q(in) + " " + q(dir), 1, {"\"" + dir + "\" kann nicht geschrieben werden: Ist ein Verzeichnis."}},
      {"verify " + q(empty), 2, {"result: error - Open file error.", "is empty"}},
      // The host's own causes of a file it cannot take.
      {"info /no/such/fr.p7m", 2, {"/no/such/fr.p7m: No such file or directory"}},
      {"--lang de info /no/such/fr.p7m", 2, {"/no/such/fr.p7m: Datei oder Verzeichnis nicht gefunden"}},
      {"--lang de verify " + q(in + "/x"), 2, {"Ergebnis: Fehler - Ist kein Verzeichnis"}},
      {"--lang de verify " + q(empty), 2, {"Ergebnis: Fehler - Fehler beim \xC3\x96" "ffnen der Datei.", "ist leer"}},
      {"verify --lang de " + q(empty), 2, {"gesamt: Fehler"}},
      {"--quiet --lang de verify --bogus " + q(empty), 2, {"unbekannte Option --bogus"}},
      {"verify --timeout soon " + q(empty), 2, {"bad --timeout soon"}},
      {"--lang de verify --timeout soon " + q(empty), 2, {"ung\xC3\xBCltiges --timeout soon"}},
      {"--lang de verify --xml", 2, {"--xml braucht einen Wert"}},
      {"--lang de frobnicate", 2, {"unbekannter Befehl frobnicate"}},
      {"--version", 0, {"quorvant 1.0\n"}},
      {"--lang de --version", 0, {"quorvant 1.0\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    HostRun r = runHost(registry, c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(r.output, line)) << line << "\n" << r.output;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// make_pob.py --help prints its help and writes no settings file.
TEST(FailureReasons, MakePobHelpWritesNoFile) {
  std::string dir = apiWorkDir() + "/fr_pob";
  std::filesystem::create_directories(dir);
  std::string script = std::string(QV_SOURCE_DIR) + "/tools/mainapp/make_pob.py";
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    std::string help = readCommand("cd '" + dir + "' && python3 '" + script + "' " + option);
    EXPECT_TRUE(contains(help, "make_pob.py OUT KEY=TYPE:VALUE")) << help;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  EXPECT_NE(run("cd '" + dir + "' && python3 '" + script + "' --bogus 2>/dev/null"), 0);
  EXPECT_NE(run("cd '" + dir + "' && python3 '" + script + "' out.pob NoEquals 2>/dev/null"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(run("cd '" + dir + "' && python3 '" + script + "' out.pob Language=str:DE"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.pob"));
}
