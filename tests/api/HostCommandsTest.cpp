// The command-line host's messages and exit statuses where a new user goes
// wrong, recipients in PEM, and the trusted issuers it manages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "HostFixtures.h"

namespace {

// Takes 0 and 3 alike as a run of verify that went well, so that a test using it does not depend
// on which of the two comes. The failures fall outside it: the tests below expect 1 where a
// signature is not valid or its issuer is not trusted, and 2 where the run is an error.
bool verifiedStatus(int status) { return status == 0 || status == 3; }

}  // namespace

// One table drives four installations that differ only in their signing certificate: a usable one,
// one without a key, an expired one and one not meant for signing. Each case picks its registry,
// runs the host once and checks the exit status, a piece of the message and that no output file
// exists. What the host cannot make sense of or read mostly ends in 2, a refused signing or
// encryption in 1.
TEST(HostCommands, MistakesGetMessagesThatNameTheCause) {
  std::string app = mainInstallation("hc_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_registry", app);
  // A software certificate that holds no private key.
  std::string keyless = apiWorkDir() + "/hc_keyless.p12";
  // The option -nokeys leaves only the certificate in the file. The call is an ASSERT because the
  // case "no private key" would otherwise run against a missing file and fail with a message that
  // points elsewhere.
  ASSERT_EQ(run("openssl pkcs12 -export -nokeys -in '" + apiFixture("signer.pem") + "' -out '" + keyless +
                "' -passout pass:1234"),
            0);
  std::string keylessApp = mainInstallation("hc_keyless_app", keyless);
  std::string keylessRegistry = registryFor("hc_keyless_registry", keylessApp);
  // Signers whose signature the verification would refuse at once.
  std::string expiredRegistry = registryFor("hc_expired_registry", mainInstallation("hc_expired_app", apiFixture("expired.p12")));
  // Three files lead to the encipherment certificate: its key, the certificate signed by the
  // fixtures' root, and both packed as PKCS #12. It is valid for 30 days from the run, so its key
  // usage and not its validity is what the host has to object to.
  std::string encipherKey = apiWorkDir() + "/hc_encipher.key";
  std::string encipherPem = apiWorkDir() + "/hc_encipher.pem";
  std::string encipherP12 = apiWorkDir() + "/hc_encipher.p12";
  // Extensions reach the certificate through this file: x509 -req takes them from -extfile. Key
  // encipherment stands alone in the key usage, so neither digital signature nor non-repudiation
  // is allowed.
  writeText(apiWorkDir() + "/hc_encipher.ext", "keyUsage=critical,keyEncipherment\n");
  // The request goes through the pipe, from the standard output of req to the standard input of
  // x509, and so is never a file. The status of a pipe is that of its last command, so pkcs12 runs
  // only when x509 has issued the certificate.
  ASSERT_EQ(run("openssl req -newkey rsa:2048 -nodes -keyout '" + encipherKey + "' -subj '/CN=Encipher Only' 2>/dev/null | "
                "openssl x509 -req -CA '" + apiFixture("root.pem") + "' -CAkey '" + apiFixture("root.key") +
                "' -set_serial 4242 -days 30 -extfile '" + apiWorkDir() + "/hc_encipher.ext' -out '" + encipherPem +
                "' 2>/dev/null && openssl pkcs12 -export -in '" + encipherPem + "' -inkey '" + encipherKey + "' -out '" +
                encipherP12 + "' -passout pass:1234"),
            0);
  std::string encipherRegistry = registryFor("hc_encipher_registry", mainInstallation("hc_encipher_app", encipherP12));
  std::string in = workFile("hc_letter.txt", readText(apiFixture("letter.txt")));
  std::string dir = apiWorkDir() + "/hc_adir";
  std::filesystem::create_directories(dir);
  std::string out = apiWorkDir() + "/hc_out.p7m";
  // env holds shell assignments that are put before the host's command, such as QUORVANT_PIN=4321,
  // and text is a part of the output rather than the whole of it. A case that compares a path
  // gives only its end, as in "root_good.crl: not a certificate", which keeps the table
  // independent of the fixture folder.
  struct Case {
    const char* name;
    std::string registry;
    std::string args;
    std::string env;
    int status;
    std::string text;
  };
  // The texts are chosen to tell neighbouring causes apart. "bogus --help" must still be told as
  // an unknown command, so a request for help does not hide the mistake. The CRL and the key are
  // well-formed files of the wrong kind, unlike the letter, yet get the same words.
  const Case cases[] = {
      {"unknown command", registry, "bogus --help", "", 2, "unknown command bogus"},
      {"info of a missing file", registry, "info /no/such/file.p7m", "", 2, "No such file or directory"},
      {"info of a directory", registry, "info " + q(dir), "", 2, "is a directory"},
      {"sign a directory", registry, "sign " + q(dir) + " " + q(out), "", 1, "is a directory."},
      {"recipient that is no certificate", registry, "encrypt --to " + q(in) + " " + q(in) + " " + q(out), "", 2,
       "not a certificate"},
      // A CRL or a key is no certificate either: the same words and exit.
      {"recipient that is a DER CRL", registry,
       "encrypt --to " + q(apiFixture("root_good.crl")) + " " + q(in) + " " + q(out), "", 2,
       "root_good.crl: not a certificate (DER or PEM expected)"},
      {"recipient that is a key", registry, "encrypt --to " + q(apiFixture("rcptA.key")) + " " + q(in) + " " + q(out),
       "", 2, "rcptA.key: not a certificate (DER or PEM expected)"},
      {"--xml given twice", registry, "verify --xml " + q(dir) + " --xml " + q(dir) + " " + q(in), "", 2,
       "quorvant verify: --xml given twice"},
      {"--xml given twice, German", registry, "--lang de verify --xml " + q(dir) + " --xml " + q(dir) + " " + q(in),
       "", 2, "quorvant verify: --xml zweimal angegeben"},
      {"no PIN", registry, "sign " + q(in) + " " + q(out), "QUORVANT_PIN=", 1,
       "no PIN given: set QUORVANT_PIN or use --ui"},
      {"no private key", keylessRegistry, "sign " + q(in) + " " + q(out), "", 1, "no private key in " + keyless},
      {"wrong PIN", registry, "sign " + q(in) + " " + q(out), "QUORVANT_PIN=4321", 1, "Wrong pin."},
      {"expired signing certificate", expiredRegistry, "sign " + q(in) + " " + q(out), "", 1,
       "the signing certificate expired on 2015-01-02 00:00:00 UTC"},
      {"signing certificate for encipherment only", encipherRegistry, "sign " + q(in) + " " + q(out), "", 1,
       "the key usage of the signing certificate does not allow signing"},
      {"password that is empty", registry, "encrypt --password '' " + q(in) + " " + q(out), "", 1,
       "No password given to encrypt with."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case names the same output file, so one left by an earlier case or an earlier run of
    // the tests would fail the check at the end of the loop for the wrong case.
    std::filesystem::remove(out);
    HostRun r = runHost(c.registry, c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    // All cases of this table fail, hence one check for all: a refused run must not leave a file
    // behind, not even an empty one. A case that succeeds does not belong in this table.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Software certificates as openssl makes them: a PIN of characters beyond
// Latin-1 opens its file, and a file that cannot be used whatever the PIN
// says why instead of "Wrong pin.".
TEST(HostCommands, SoftwareCertificatesOpenWithTheirPinOrSayWhyNot) {
  // Each case goes through the same steps: openssl makes the PKCS #12 file, it is cut if the case
  // asks for it, an installation is set up around it, and the host signs the letter with the
  // case's PIN.
  std::string in = workFile("hc_p12_letter.txt", readText(apiFixture("letter.txt")));
  std::string out = apiWorkDir() + "/hc_p12_out.p7m";
  // Both paths are quoted here already, so they go into the openssl command below without further
  // quotes, whereas the path of the new file gets its quotes there.
  std::string key = q(apiFixture("signer.key")), cert = q(apiFixture("signer.pem"));
  struct Case {
    const char* name;
    std::string exportArgs;  // openssl pkcs12 -export arguments beyond the key and certificate
    std::string pin;
    std::string cut;         // cut the file to this many bytes
    int status;
    std::string text;        // the host's words; empty: signed, openssl verifies the output
  };
  // The PINs are UTF-8 bytes. A hex escape in C++ takes every hex digit that follows, so "\xa9"
  // and "123" are separate literals: joined, they would be read as one number too large for a
  // character. The modern and the legacy forms both appear because PKCS #12's own key derivation
  // takes the password as 16-bit characters, while PBES2 works on its bytes.
  const Case cases[] = {
      {"euro sign, PBES2", "-passout 'pass:P\xc3\xa4\xe2\x82\xacss'", "P\xc3\xa4\xe2\x82\xacss", "", 0, ""},
      {"omega, legacy ciphers", "-legacy -passout 'pass:\xce\xa9" "123'", "\xce\xa9" "123", "", 0, ""},
      {"Latin-1 umlaut, legacy ciphers", "-legacy -passout 'pass:P\xc3\xa4sswort'", "P\xc3\xa4sswort", "", 0, ""},
      {"no MAC", "-nomac -passout pass:1234", "1234", "", 1, "has no MAC: it is refused"},
      {"cipher not implemented", "-keypbe CAMELLIA-256-CBC -certpbe CAMELLIA-256-CBC -passout pass:1234", "1234", "",
       1, "cannot be decrypted: its encryption algorithm is not supported or the file is damaged"},
      {"no certificate", "-nocerts -passout pass:1234", "1234", "", 1, "holds no certificate"},
      {"cut short", "-passout pass:1234", "1234", "1000", 1, "cannot be read: the file is damaged or no PKCS#12 file"},
      {"the PIN is wrong", "-passout 'pass:\xce\xa9" "123'", "\xce\xa9" "124", "", 1, "Wrong pin."},
  };
  // The counter gives each case its own PKCS #12 file, installation and registry. The first case
  // uses hc_p12_1.p12, hc_p12_app1 and hc_p12_registry1, so no case can pass or fail by what an
  // earlier one set up.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p12 = apiWorkDir() + "/hc_p12_" + std::to_string(++n) + ".p12";
    ASSERT_EQ(run("openssl pkcs12 -export -inkey " + key + " -in " + cert + " " + c.exportArgs + " -out '" + p12 +
                  "' 2>/dev/null"),
              0);
    // Cutting keeps the first bytes, 1000 in the case "cut short". The DER length at the start of
    // the file then announces more than the file holds. The cut has to come before the
    // installation is made and the host reads the file.
    if (!c.cut.empty()) std::filesystem::resize_file(p12, std::stoul(c.cut));
    std::string registry =
        registryFor("hc_p12_registry" + std::to_string(n), mainInstallation("hc_p12_app" + std::to_string(n), p12));
    std::filesystem::remove(out);
    // The single quotes keep the shell from touching the PIN's bytes. They also mean that a PIN in
    // this table cannot contain a single quote itself.
    HostRun r = runHost(registry, "sign " + q(in) + " " + q(out), "QUORVANT_PIN='" + c.pin + "'");
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.text.empty()) {
      // The option -noverify leaves out only the check of the signer's certificate chain; openssl
      // still checks the digest and the signature over the letter. A file that merely exists would
      // not pass.
      EXPECT_EQ(run("openssl cms -verify -noverify -binary -inform DER -in '" + out + "' -out /dev/null 2>/dev/null"), 0)
          << r.output;
    } else {
      EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
      // Where the file itself is to blame, the hint at a wrong PIN must not appear beside the
      // reason either, or the user would go on trying PINs. Only the last case, in which 124 is
      // given for 123, expects these words.
      if (c.text != "Wrong pin.") EXPECT_EQ(r.output.find("Wrong pin."), std::string::npos) << r.output;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// The host encrypts and openssl decrypts, so the result is checked by a second implementation.
// First one recipient is given as PEM and as DER, then a bundle must turn both of its certificates
// into recipients.
TEST(HostCommands, RecipientCertificatesInPemOrDerOpensslDecrypts) {
  std::string app = mainInstallation("hc_enc_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_enc_registry", app);
  std::string letter = readText(apiFixture("letter.txt"));
  std::string in = workFile("hc_enc_letter.txt", letter);
  // The ending serves twice, as that of the fixture and as part of the output's name: ".pem"
  // encrypts for rcptA.pem into hc_enc.pem.p7m. The key that decrypts is the same in both rounds,
  // since both files are meant to hold the same certificate.
  for (const char* form : {".pem", ".cer"}) {
    SCOPED_TRACE(form);
    std::string out = apiWorkDir() + "/hc_enc" + form + ".p7m";
    std::filesystem::remove(out);
    HostRun r = runHost(registry, "encrypt --to " + q(apiFixture(std::string("rcptA") + form)) + " " + q(in) + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string plain = out + ".txt";
    // The legacy provider adds older ciphers that openssl 3 no longer offers by itself. Once any
    // provider is named, the default one is not loaded on its own, so it has to be named as well
    // or the usual algorithms would be missing.
    ASSERT_EQ(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + out +
                  "' -recip '" + apiFixture("rcptA.pem") + "' -inkey '" + apiFixture("rcptA.key") + "' -out '" +
                  plain + "'"),
              0);
    EXPECT_EQ(readText(plain), letter);
  }
  // A file of two certificates (a PEM bundle): each is a recipient.
  std::string bundle = workFile("hc_enc_bundle.pem", readText(apiFixture("rcptA.pem")) + readText(apiFixture("rcptB.pem")));
  std::string out = apiWorkDir() + "/hc_enc_bundle.p7m";
  std::filesystem::remove(out);
  HostRun r = runHost(registry, "encrypt --to " + q(bundle) + " " + q(in) + " " + q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  // Each recipient decrypts alone with its own key and into a file of its own. If the host had
  // taken only the first certificate of the bundle, the round for rcptB would fail.
  for (const char* recipient : {"rcptA", "rcptB"}) {
    SCOPED_TRACE(recipient);
    std::string plain = out + "." + recipient + ".txt";
    ASSERT_EQ(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + out +
                  "' -recip '" + apiFixture(std::string(recipient) + ".pem") + "' -inkey '" +
                  apiFixture(std::string(recipient) + ".key") + "' -out '" + plain + "'"),
              0);
    EXPECT_EQ(readText(plain), letter);
  }
}

// The steps build on each other through the folder of trusted issuers: refused while it is empty,
// accepted for one run with --trust, accepted after trust add, and refused again after trust
// remove. Moving a step changes what the later ones find.
TEST(HostCommands, TrustedIssuersAreManagedAndOneRunCanTrustMore) {
  std::string app = mainInstallation("hc_trust_app", apiFixture("signer.p12"));
  // The path is joined without a slash because the installation's path already ends in one. The
  // host reads its trusted issuers from this folder, so the test looks into it directly to see
  // what a command changed.
  std::string folder = app + "certificates/issuer_certificates";
  // The folder is emptied first, so that no certificate that came with the installation or an
  // earlier run lets the first verify succeed.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string registry = registryFor("hc_trust_registry", app);
  std::string file = opensslSignedLetter("hc_trust_letter.txt");

  // The starting point: nothing is trusted yet, so the same file that verifies further down ends
  // in 1. Without this step the later successes would not show that trust made the difference.
  HostRun r = runHost(registry, "verify " + q(file));
  EXPECT_EQ(r.status, 1) << r.output;
  r = runHost(registry, "verify --trust " + q(apiFixture("root.pem")) + " " + q(file));
  EXPECT_TRUE(verifiedStatus(r.status)) << r.output;
  EXPECT_TRUE(std::filesystem::is_empty(folder));  // for that run only

  // The name comes from the file given and the content is converted: root.pem goes in as PEM and
  // is kept as root.cer. Comparing with the fixture root.cer shows that the bytes are exactly the
  // certificate's DER form.
  r = runHost(registry, "trust add " + q(apiFixture("root.pem")));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readText(folder + "/root.cer"), readText(apiFixture("root.cer")));  // kept as DER
  r = runHost(registry, "trust add " + q(apiFixture("root.pem")));
  EXPECT_EQ(r.status, 2) << r.output;  // not replaced
  r = runHost(registry, "trust list");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("root.cer"), std::string::npos) << r.output;
  r = runHost(registry, "verify " + q(file));
  EXPECT_TRUE(verifiedStatus(r.status)) << r.output;

  // Removal takes the name as trust list prints it. The verify after it must fail again, which
  // shows that the verdict follows the folder and that nothing of the earlier --trust run has
  // stayed in force.
  r = runHost(registry, "trust remove root.cer");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(std::filesystem::exists(folder + "/root.cer"));
  r = runHost(registry, "verify " + q(file));
  EXPECT_EQ(r.status, 1) << r.output;
  // A signed letter does hold a certificate inside its PKCS#7 data, but it is not a certificate
  // file. It is refused with the same words as a recipient of the wrong kind.
  r = runHost(registry, "trust add " + q(file));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("not a certificate"), std::string::npos) << r.output;
}

namespace {

// openssl's SHA-256 fingerprint of a PEM certificate: 64 hex digits.
std::string fingerprintOf(const std::string& pem) {
  // The output has the form "sha256 Fingerprint=0A:1F:...", of which only the part after the
  // equals sign counts. Here 0A:1F would become 0A1F, the upper-case form without colons that
  // trust list prints.
  std::string text = readCommand("openssl x509 -in '" + pem + "' -noout -fingerprint -sha256");
  std::string hex;
  // The label has to be cut off before the filter runs: "sha256 Fingerprint" contains characters
  // such as a, 2, 5, 6 and F that would pass as hex digits. The filter then drops the colons and
  // the line end.
  for (char c : text.substr(text.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(c));
  return hex;
}

// A self-signed CA certificate made by openssl; its PEM path.
std::string makeCa(const std::string& name) {
  // The name is used for the files and for the subject alike, so makeCa("hc_ca_a") writes
  // hc_ca_a.key and hc_ca_a.pem with CN=hc_ca_a, which the check of trust list relies on. The
  // critical basicConstraints mark it as a CA, which trust add asks for.
  std::string base = apiWorkDir() + "/" + name;
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + base + ".key' -out '" + base +
      ".pem' -days 30 -subj '/CN=" + name + "' -addext basicConstraints=critical,CA:TRUE 2>/dev/null");
  return base + ".pem";
}

}  // namespace

// A list of steps changes one trust folder, and after each step the whole content of the folder is
// compared. Refusals therefore have to leave it exactly as the step before did. The checks after
// the loop work on what the last step left: hc_bundle.cer and root.cer.
TEST(HostCommands, TrustAddChecksWhatItIsGivenAndRemoveTakesWhatListShows) {
  std::string app = mainInstallation("hc_trustcheck_app", apiFixture("signer.p12"));
  std::string folder = app + "certificates/issuer_certificates";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string registry = registryFor("hc_trustcheck_registry", app);
  std::string caA = makeCa("hc_ca_a"), caB = makeCa("hc_ca_b");
  // The bundle holds the two CAs in the order a, b. That order decides the names: the first
  // certificate becomes hc_bundle.cer and the second hc_bundle-2.cer.
  std::string bundle = workFile("hc_bundle.pem", readText(caA) + readText(caB));
  // The CA comes first and the end-entity certificate second. Code that stored certificates while
  // still reading the file would leave the CA behind before it met the one to refuse, and the
  // expected empty folder would show it.
  std::string mixed = workFile("hc_mixed.pem", readText(caB) + readText(apiFixture("signer.pem")));
  // The same root under another file name. Since the name hc_root_again is new to the folder, only
  // a comparison of the certificates themselves can find the duplicate.
  std::string twice = workFile("hc_root_again.pem", readText(apiFixture("root.pem")));
  // A directory is listed in no fixed order, so the names are sorted before they are compared. The
  // expected lists have to follow the same order: the hyphen sorts before the dot, which puts
  // hc_bundle-2.cer before hc_bundle.cer.
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  // The list in folder is the complete content after the step, not what the step adds. A step put
  // into the middle of the table therefore changes the lists of those after it.
  struct Step {
    const char* name;
    std::string args;
    int status;
    std::string said;                 // in the output
    std::vector<std::string> folder;  // afterwards
  };
  // The table is built before the first step runs, so the fingerprints are read from the PEM files
  // and not from the trust folder. The removal by fingerprint uses colons and lower-case letters,
  // unlike the list's own form, so the host has to accept both. It names the second CA, and so
  // hc_bundle-2.cer must go.
  const Step steps[] = {
      {"an end-entity certificate is refused", "trust add " + q(apiFixture("signer.pem")), 2,
       "is not a CA certificate (an end-entity certificate)", {}},
      {"a bundle with an end-entity certificate adds nothing", "trust add " + q(mixed), 2,
       "is not a CA certificate", {}},
      {"every certificate of a bundle", "trust add " + q(bundle), 0, "hc_bundle-2.cer", {"hc_bundle-2.cer", "hc_bundle.cer"}},
      {"the root", "trust add " + q(apiFixture("root.pem")), 0, fingerprintOf(apiFixture("root.pem")),
       {"hc_bundle-2.cer", "hc_bundle.cer", "root.cer"}},
      {"the same certificate under another name", "trust add " + q(twice), 2, "is already trusted as root.cer",
       {"hc_bundle-2.cer", "hc_bundle.cer", "root.cer"}},
      {"an end-entity certificate asked for", "trust add --end-entity " + q(apiFixture("signer.pem")), 0, "signer.cer",
       {"hc_bundle-2.cer", "hc_bundle.cer", "root.cer", "signer.cer"}},
      {"removed by its name without the ending", "trust remove signer", 0, "signer.cer",
       {"hc_bundle-2.cer", "hc_bundle.cer", "root.cer"}},
      {"removed by its fingerprint as openssl prints it",
       "trust remove " + readCommand("openssl x509 -in '" + caB + "' -noout -fingerprint -sha256 | cut -d= -f2 | tr -d '\\n' | tr A-F a-f"),
       0, "hc_bundle-2.cer", {"hc_bundle.cer", "root.cer"}},
      {"what is not there", "trust remove nothing.cer", 2, "no trusted certificate of that name or fingerprint",
       {"hc_bundle.cer", "root.cer"}},
  };
  // The steps run in the order of the table and each needs the folder its predecessor left.
  // "removed by its name without the ending", for instance, finds signer.cer only because the step
  // before added it.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    HostRun r = runHost(registry, step.args);
    EXPECT_EQ(r.status, step.status) << r.output;
    EXPECT_NE(r.output.find(step.said), std::string::npos) << step.said << "\n" << r.output;
    EXPECT_EQ(names(), step.folder);
  }
  EXPECT_EQ(readText(folder + "/root.cer"), readText(apiFixture("root.cer")));  // kept as DER
  // The root once more under its own name: the one refusal that names the
  // trusted file, no advice to remove it; the folder is named without "//".
  HostRun again = runHost(registry, "trust add " + q(apiFixture("root.pem")));
  EXPECT_EQ(again.status, 2) << again.output;
  EXPECT_NE(again.output.find("is already trusted as root.cer"), std::string::npos) << again.output;
  // This certificate is trusted already, so removing it first would gain nothing. That advice must
  // stay out of the message.
  EXPECT_EQ(again.output.find("remove it first"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("//"), std::string::npos) << again.output;
  // A file that holds no certificate is marked, the others carry what
  // identifies them.
  writeText(folder + "/junk.cer", "not a certificate\n");
  HostRun r = runHost(registry, "trust list");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("//"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  junk.cer  (not a certificate: not trusted)\n"), std::string::npos) << r.output;
  // The two leading spaces and the gaps between the columns are part of the comparison, as scripts
  // may read this list. For root.cer only the start of the line is compared, for hc_bundle.cer the
  // whole line with its subject.
  EXPECT_NE(r.output.find("  root.cer  SHA-256 " + fingerprintOf(apiFixture("root.pem"))), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  hc_bundle.cer  SHA-256 " + fingerprintOf(caA) + "  CN=hc_ca_a\n"), std::string::npos)
      << r.output;
  // The language option stands after the command here and before it in other tests; the host takes
  // it in both places.
  r = runHost(registry, "trust list --lang de");
  EXPECT_NE(r.output.find("  junk.cer  (kein Zertifikat: nicht vertraut)\n"), std::string::npos) << r.output;
  // A file that holds no certificate has no fingerprint, so its name is the only way to get rid of
  // it. Here it is also given without its ending.
  r = runHost(registry, "trust remove junk");
  EXPECT_EQ(r.status, 0) << r.output;
}

// Each case gives verify something it cannot use, or a way to use it after all, and the message
// has to contain the path in question. The paths are compared with their quotes, so a longer path
// that merely begins the same does not pass.
TEST(HostCommands, VerifySaysWhatItCouldNotUse) {
  std::string app = mainInstallation("hc_verify_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_verify_registry", app);
  std::string dir = apiWorkDir() + "/hc_verify_dir";
  std::filesystem::create_directories(dir);
  // A detached signature as the main application writes it: doc.p7s beside
  // doc.txt, so the data is not where the signature's name points.
  std::string doc = workFile("hc_doc.txt", readText(apiFixture("letter.txt")));
  std::string sig = apiWorkDir() + "/hc_doc.p7s";
  HostRun r = runHost(registry, "sign --format p7s " + q(doc) + " " + q(sig));
  ASSERT_EQ(r.status, 0) << r.output;
  // This is the signature's path without its ending. For hc_doc.p7s the host looks for the data in
  // hc_doc, but the data is in hc_doc.txt, so the case without --data must fail and name the path
  // it tried.
  std::string beside = apiWorkDir() + "/hc_doc";
  std::string attached = opensslSignedLetter("hc_verify_letter.txt");
  // A plain file that serves as the parent of the --xml folder. A folder cannot be made below a
  // file, so the system answers "Not a directory", whatever rights the user running the tests has.
  std::string file = workFile("hc_verify_file");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::vector<std::string> texts;
  };
  // In the case "--data for the next file only" the option stands before the first of two files.
  // The second, the detached signature, must not inherit it: the message about the missing hc_doc
  // shows that the host went back to looking beside the signature.
  const Case cases[] = {
      {"a directory", "verify " + q(dir), 2, {"is a directory"}},
      {"detached without its data", "verify " + q(sig), 2, {"\"" + beside + "\"", "does not exist"}},
      {"detached with --data", "verify --trust " + q(apiFixture("root.pem")) + " --data " + q(doc) + " " + q(sig), 0,
       {"Erika Mustermann"}},
      {"--data that is missing", "verify --data /no/such/data " + q(sig), 2, {"\"/no/such/data\""}},
      {"--data for the next file only", "verify --data " + q(doc) + " " + q(attached) + " " + q(sig), 2,
       {"\"" + beside + "\""}},
      {"--xml below a file", "verify --xml " + q(file + "/docu") + " " + q(attached), 2,
       {"cannot be written into \"" + file + "/docu\"", "Not a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = runHost(registry, c.args);
    // A 0 in the table stands for success and is compared through verifiedStatus, so 3 passes too.
    // The other numbers are compared exactly.
    if (c.status == 0) EXPECT_TRUE(verifiedStatus(r.status)) << r.output;
    else EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& text : c.texts) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
  }
  // The refused documentation must not have changed the file that stands in its way into a folder
  // either.
  EXPECT_FALSE(std::filesystem::exists(file + "/docu"));
}

// A signer certificate that its CA signed with an algorithm the library does
// not implement (RSA with SHA3-256; openssl verifies it): the path names the
// algorithm, in both languages, and is not told as ending; the file is an
// error, not a signature that is not valid.
TEST(HostCommands, ACertificateSignedWithAnAlgorithmNotSupportedSaysSo) {
  std::string app = mainInstallation("hc_sha3_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_sha3_registry", app);
  std::string dir = apiWorkDir() + "/hc_sha3";
  std::filesystem::create_directories(dir);
  std::string in = workFile("hc_sha3.txt", readText(apiFixture("letter.txt")));
  // Only the signer's certificate is signed with SHA3-256; the document itself uses SHA-256. That
  // leads the host to the algorithm while it builds the path and not at the document's digest. The
  // last openssl command verifies the result, so an error of the host cannot come from a broken
  // file.
  const std::string steps =
      "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "
      "'/CN=SHA3 Test CA' -addext basicConstraints=critical,CA:TRUE 2>/dev/null && openssl req -newkey rsa:2048 "
      "-nodes -keyout leaf.key -out leaf.csr -subj '/CN=SHA3 Test Signer' 2>/dev/null && openssl x509 -req -in leaf.csr "
      "-CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -sha3-256 -out leaf.pem 2>/dev/null && openssl cms -sign "
      "-binary -nodetach -outform DER -md sha256 -in '" + in + "' -signer leaf.pem -inkey leaf.key -certfile ca.pem "
      "-out signed.p7m && openssl cms -verify -binary -inform DER -CAfile ca.pem -in signed.p7m -out /dev/null 2>/dev/null";
  ASSERT_EQ(run(steps), 0) << steps;
  struct Case {
    const char* language;
    std::string line;
  } cases[] = {
      {"en", "The certificate is signed with an algorithm that is not supported: SHA3 Test Signer (RSA-SHA3-256)"},
      {"de", "Das Zertifikat ist mit einem nicht unterst\xC3\xBCtzten Algorithmus signiert: SHA3 Test Signer "
             "(RSA-SHA3-256)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    HostRun r = runHost(registry, std::string("--lang ") + c.language + " verify " + q(dir + "/signed.p7m"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    // The phrase that must be missing is looked up in the language of the run, as the English
    // words would be absent from German output in any case. Comparing with a std::string compares
    // the characters, where two plain literals would compare addresses.
    EXPECT_EQ(r.output.find(c.language == std::string("en") ? "no path to a self-signed certificate"
                                                             : "kein Pfad zu einem selbst"),
              std::string::npos)
        << r.output;
  }
}

// The last line of a file read in a form, or with an algorithm, the
// library does not take.
const char kFormNotSupported[] = "result: error - Verify file error: the file is in a form that is not supported.\n";
// Both lines are kept with their line end, so they match only as the complete end of a line. They
// differ in what is blamed, the form of the file or an algorithm in it, and the loop below picks
// one of them for each case.
const char kAlgorithmNotSupported[] =
    "result: error - Verify file error: the file uses an algorithm that is not supported.\n";

// openssl makes one file per case in a form it can handle itself, and verify must end with an
// error that says what the file is. An encrypted PDF follows outside the table because it is made
// by qpdf and is also tried with sign.
TEST(HostCommands, FormsTheLibraryDoesNotReadSayWhatTheyAre) {
  std::string app = mainInstallation("hc_forms_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_forms_registry", app);
  std::string in = workFile("hc_forms.txt", readText(apiFixture("letter.txt")));
  // Both option strings start with a space because they are appended directly to other arguments.
  std::string signer = " -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'";
  std::string recipient = " '" + apiFixture("rcptA.pem") + "'";
  // The field openssl holds the arguments up to the input file. The recipients have a field of
  // their own because openssl expects their certificates as plain arguments after all options, so
  // they must come last in the command.
  struct Case {
    const char* name;
    std::string openssl;
    std::string recipients;
    int status;
    std::string text;
  };
  // The -keyopt of the RSA-PSS case stands after the signer because openssl applies it to the key
  // named before it. The case "password with AES" compares only the end of the message, from the
  // cipher on.
  const Case cases[] = {
      {"PEM-armoured CMS", "cms -sign -binary -nodetach -outform PEM -md sha256" + signer, "", 2,
       "PEM-armoured PKCS#7 data (only the DER form is read): not supported"},
      {"enveloped with AES", "cms -encrypt -binary -outform DER -aes256", recipient, 2,
       "PKCS#7 data encrypted for recipients or with a password (AES-256): decrypting is not supported"},
      {"enveloped with DES-EDE3", "cms -encrypt -binary -outform DER -des3", recipient, 2,
       "PKCS#7 data encrypted for recipients or with a password (DES-EDE3): decrypting is not supported"},
      {"password with AES", "cms -encrypt -binary -outform DER -aes128 -pwri_password secret", "", 2,
       "(AES-128): decrypting is not supported"},
      // The content cannot be read, as of the encrypted p7m: an error, not a verdict.
      {"S/MIME for recipients", "smime -encrypt -binary -aes256", recipient, 2,
       "an S/MIME message encrypted for recipients or with a password (AES-256): decrypting is not supported"},
      // An algorithm the library does not implement: an error of the file, not a broken signature.
      {"RSA-PSS", "cms -sign -binary -nodetach -outform DER -md sha256" + signer + " -keyopt rsa_padding_mode:pss", "", 2,
       "document: not supported (RSA-PSS)"},
      // So is a digest it does not implement (openssl verifies each).
      {"SHA3-256", "cms -sign -binary -nodetach -outform DER -md sha3-256" + signer, "", 2,
       "document: not supported (SHA3-256)"},
      {"SHA3-512", "cms -sign -binary -nodetach -outform DER -md sha3-512" + signer, "", 2,
       "document: not supported (SHA3-512)"},
      {"SHA-512/256", "cms -sign -binary -nodetach -outform DER -md sha512-256" + signer, "", 2,
       "document: not supported (SHA-512/256)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ending follows the expected text: a case whose text mentions S/MIME is written as .eml,
    // the others as .p7m, including the PEM-armoured one, so that the host has to tell it by its
    // content.
    std::string out = apiWorkDir() + "/hc_form" + std::to_string(++n) + (c.text.find("S/MIME") != std::string::npos ? ".eml" : ".p7m");
    ASSERT_EQ(run("openssl " + c.openssl + " -in '" + in + "' -out '" + out + "'" + c.recipients + " 2>/dev/null"), 0);
    HostRun r = runHost(registry, "verify " + q(out));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    // With an algorithm it does not implement, the host has no digest to compare. Telling a
    // mismatch would accuse an intact document of having been changed.
    EXPECT_EQ(r.output.find("digest does not match"), std::string::npos) << r.output;
    // Each file was opened and read: its error is what the library does not take.
    const bool algorithm = c.text.rfind("document: not supported", 0) == 0;
    // Texts that begin with "document: not supported", those of RSA-PSS and the three digests,
    // must lead to the line about the algorithm. All others, the PEM and the encrypted files, must
    // lead to the line about the form.
    EXPECT_NE(r.output.find(algorithm ? kAlgorithmNotSupported : kFormNotSupported), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Open file error."), std::string::npos) << r.output;
  }
  // An encrypted PDF (qpdf), in both languages.
  std::string encrypted = apiWorkDir() + "/hc_form_encrypted.pdf";
  // qpdf takes the user password, the owner password and the key length in this order, so the file
  // opens with "user" and is encrypted with 256 bits. The test needs qpdf installed beside
  // openssl.
  ASSERT_EQ(run("qpdf --encrypt user owner 256 -- '" + apiFixture("letter.pdf") + "' '" + encrypted + "'"), 0);
  HostRun r = runHost(registry, "verify " + q(encrypted));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find(kFormNotSupported), std::string::npos) << r.output;
  r = runHost(registry, "--lang de verify " + q(encrypted));
  EXPECT_NE(r.output.find("Ergebnis: Fehler - Fehler beim Pr\xc3\xbc" "fen der Datei: die Datei liegt in einer nicht "
                          "unterst\xc3\xbctzten Form vor.\n"),
            std::string::npos)
      << r.output;
  // Signed as a PDF, it is told encrypted, not unreadable.
  std::string signedOut = apiWorkDir() + "/hc_form_encrypted_signed.pdf";
  // The run below must not write this file, so a copy from an earlier run of the tests has to go
  // before its absence can mean anything.
  std::filesystem::remove(signedOut);
  r = runHost(registry, "sign --format pdfs " + q(encrypted) + " " + q(signedOut));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the PDF document is encrypted: it cannot be signed"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("not a PDF document that can be read"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(signedOut));
}

// A time-stamp authority's token (openssl ts) is signed data over a time
// stamp: told as such, in both languages.
TEST(HostCommands, ABareTimeStampTokenSaysWhatItIs) {
  std::string app = mainInstallation("hc_token_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_token_registry", app);
  std::string dir = apiWorkDir() + "/hc_token";
  // The serial number file, the request and the token all live in this folder and openssl writes
  // to them, so each run starts from nothing.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The least openssl ts needs to answer a request: a section that default_tsa points to, with the
  // path of the serial number file, a digest for its signature, a policy and the digests it
  // accepts. The paths are written out in full because the file is generated for this folder.
  writeText(dir + "/tsa.cnf", "[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\nserial = " + dir +
                                  "/serial\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = "
                                  "1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n");
  writeText(dir + "/serial", "01\n");
  // This opens a single quote that the caller closes: d followed by tsa.cnf' gives one quoted
  // path. Used without the closing quote it would swallow the rest of the command.
  const std::string d = "'" + dir + "/";
  // openssl refuses a time-stamp signer whose certificate lacks the critical extended key usage
  // timeStamping. The request asks with -cert for the certificate to be included, and -token_out
  // writes the bare token instead of the whole response around it. What is stamped does not matter
  // here, so the configuration file itself is used.
  ASSERT_EQ(run("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.pem -days 30 "
                "-subj /CN=Token\\ TSA -addext extendedKeyUsage=critical,timeStamping 2>/dev/null && "
                "openssl ts -query -data " + d + "tsa.cnf' -sha256 -cert -out q.tsq 2>/dev/null && "
                "openssl ts -reply -config tsa.cnf -queryfile q.tsq -inkey tsa.key -signer tsa.pem -token_out "
                "-out token.p7m 2>/dev/null"),
            0);
  const std::string token = dir + "/token.p7m";
  HostRun r = runHost(registry, "verify " + q(token));
  // Only success is ruled out here; what matters is the explanation. The token is well-formed
  // signed data, so the message that the file holds no such data must not appear.
  EXPECT_NE(r.status, 0) << r.output;
  const std::string quoted = "\"" + token + "\"";
  EXPECT_NE(r.output.find("the file " + quoted +
                          " is a time-stamp token: its signed data is a time stamp, not a document"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("holds no PKCS#7 signed data"), std::string::npos) << r.output;
  r = runHost(registry, "--lang de verify " + q(token));
  EXPECT_NE(r.output.find("die Datei " + quoted +
                          " ist ein Zeitstempel-Token: ihre signierten Daten sind ein Zeitstempel, kein Dokument"),
            std::string::npos)
      << r.output;
}

// The same letter is signed in four forms, each is documented into a folder of its own, and the
// files that contain the letter's full text are counted. One too many means the data was written
// out twice, none means the documentation lacks what was signed.
TEST(HostCommands, DocumentationHoldsTheSignedDataOnce) {
  std::string app = mainInstallation("hc_once_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_once_registry", app);
  std::string letter = readText(apiFixture("letter.txt"));
  std::string doc = workFile("hc_once.txt", letter);
  std::string signer = " -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'";
  std::string attached = apiWorkDir() + "/hc_once.p7m";
  std::string detached = apiWorkDir() + "/hc_once.p7s";
  std::string mail = apiWorkDir() + "/hc_once.eml";
  // With -nodetach the letter is inside the signature; the next command leaves the option out and
  // so gives a detached one. The third makes an S/MIME message in which the letter is readable
  // beside its signature.
  ASSERT_EQ(run("openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + doc + "' -out '" + attached + "'" + signer), 0);
  ASSERT_EQ(run("openssl cms -sign -binary -outform DER -md sha256 -in '" + doc + "' -out '" + detached + "'" + signer), 0);
  ASSERT_EQ(run("openssl smime -sign -binary -in '" + doc + "' -out '" + mail + "'" + signer), 0);
  // The container, as the main application writes it.
  std::string qvtApp = mainInstallation("hc_once_qvt_app", apiFixture("signer.p12"), 11);
  std::string container = apiWorkDir() + "/hc_once.qvt";
  HostRun made = runHost(registryFor("hc_once_qvt_registry", qvtApp), "sign --format '' " + q(doc) + " " + q(container));
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    const char* name;
    std::string args;
  };
  // The detached signature needs --data, since its data is in hc_once.txt and not under the
  // signature's name without the ending. In this case the signature's copy cannot hold the letter,
  // so the one file counted must be a copy of the data.
  const Case cases[] = {
      {"attached", q(attached)},
      {"detached", "--data " + q(doc) + " " + q(detached)},
      {"S/MIME", q(mail)},
      {"container", q(container)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = apiWorkDir() + "/hc_once_docu" + std::to_string(++n);
    HostRun r = runHost(registry, "verify --trust " + q(apiFixture("root.pem")) + " --xml " + q(folder) + " " + c.args);
    EXPECT_TRUE(verifiedStatus(r.status)) << r.output;
    std::vector<std::string> holding;
    // Files are judged by content and not by name: a copied p7m counts because the letter's bytes
    // stand in it unchanged, and a letter saved beside it would be the second. XML files are left
    // out, so text they quote does not count. Subfolders are searched too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().extension() != ".xml" && readText(e.path()).find(letter) != std::string::npos)
        holding.push_back(e.path().filename().string());
    EXPECT_EQ(holding.size(), 1u) << ::testing::PrintToString(holding);
  }
}

TEST(HostCommands, PinsAndPasswordsWithUmlautsInBothLanguages) {
  // Software certificates openssl protects with a PIN beyond ASCII, in its
  // default form (PBES2, AES) and in the legacy one (PKCS #12 3DES).
  const std::string pin = "Gr\xc3\xbc\xc3\x9f" "e 4711";
  // The PIN above stays within Latin-1, whereas the password has a euro sign and goes beyond it.
  // Both are written as UTF-8 bytes, so the test does not depend on the encoding the compiler
  // assumes for this source file.
  const std::string password = "\xc3\x84pfel und Birnen \xe2\x82\xac";
  std::string letter = readText(apiFixture("letter.txt"));
  std::string in = workFile("hc_umlaut_letter.txt", letter);
  // The form is at once an option for openssl and a part of the names, so the two rounds use
  // hc_umlaut.p12 and hc_umlaut-legacy.p12 with an installation each.
  for (const char* form : {"", "-legacy"}) {
    std::string p12 = apiWorkDir() + "/hc_umlaut" + form + ".p12";
    ASSERT_EQ(run("openssl pkcs12 -export " + std::string(form) + " -in '" + apiFixture("signer.pem") + "' -inkey '" +
                  apiFixture("signer.key") + "' -out '" + p12 + "' -passout 'pass:" + pin + "'"),
              0);
    std::string app = mainInstallation(std::string("hc_umlaut_app") + form, p12);
    std::string registry = registryFor(std::string("hc_umlaut_registry") + form, app);
    // For each certificate both languages go through the whole round: sign with the right PIN,
    // fail with a similar one, encrypt with the password. The language must change the messages
    // only and not how the characters of a PIN are read.
    for (const char* lang : {"en", "de"}) {
      SCOPED_TRACE(std::string(form) + " " + lang);
      std::string out = apiWorkDir() + "/hc_umlaut_" + lang + form + ".p7m";
      std::filesystem::remove(out);
      HostRun r = runHost(registry, "sign --lang " + std::string(lang) + " " + q(in) + " " + q(out),
                          "QUORVANT_PIN='" + pin + "'");
      ASSERT_EQ(r.status, 0) << r.output;
      // Without -out openssl writes the signed content to standard output, and it is compared with
      // the letter. So this checks both that the signature verifies and that the content came
      // through unchanged.
      EXPECT_EQ(readCommand("openssl cms -verify -inform DER -binary -noverify -in '" + out + "' 2>/dev/null"), letter);
      // A PIN that differs only in its umlaut does not open it.
      r = runHost(registry, "sign --lang " + std::string(lang) + " " + q(in) + " " + q(out),
                  "QUORVANT_PIN='Grue\xc3\x9f" "e 4711'");
      // The PIN tried here spells the umlaut as "ue". Were such letters transcribed or dropped on
      // the way to the key derivation, the wrong PIN could open the file as well.
      EXPECT_EQ(r.status, 1) << r.output;
      // The status text in the language chosen.
      EXPECT_NE(r.output.find(std::string(lang) == "de" ? "Falsche PIN." : "Wrong pin."), std::string::npos) << r.output;

      std::string encrypted = apiWorkDir() + "/hc_umlaut_" + lang + form + ".enc.p7m";
      std::filesystem::remove(encrypted);
      r = runHost(registry, "encrypt --lang " + std::string(lang) + " --password '" + password + "' " + q(in) + " " +
                                q(encrypted));
      ASSERT_EQ(r.status, 0) << r.output;
      // openssl derives its key from the bytes of the password as given. The letter comes back
      // only if the host passed on the same UTF-8 bytes, so a conversion to another character set
      // on the way would show here.
      EXPECT_EQ(readCommand("openssl cms -decrypt -binary -inform DER -in '" + encrypted + "' -pwri_password '" +
                            password + "' 2>/dev/null"),
                letter);
    }
  }
}

// info lists the signers a file holds, also of a detached signature whose
// data are not at hand; a file it cannot read says why, in the run's language.
TEST(HostCommands, InfoListsEachSignerOrSaysWhyItCannot) {
  std::string app = mainInstallation("hc_info_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_info_registry", app);
  std::string doc = workFile("hc_info.txt", readText(apiFixture("letter.txt")));
  // Returns the options for one signer with a leading space, so that two calls in a row give
  // openssl two signers for one file, as the detached signature below has.
  auto signer = [](const std::string& key) {
    return " -signer '" + apiFixture(key + ".pem") + "' -inkey '" + apiFixture(key + ".key") + "'";
  };
  // Detached beside no data file of its name.
  std::string detached = apiWorkDir() + "/hc_info_two.p7s";
  ASSERT_EQ(run("openssl cms -sign -binary -outform DER -md sha256 -in '" + doc + "' -out '" + detached + "'" +
                signer("signer") + signer("rcptA")),
            0);
  std::string nocerts = apiWorkDir() + "/hc_info_nocerts.p7m";
  // With -nocerts the signature names its signer only by issuer and serial number. The host then
  // has no name to show, so it must count no signers, give the reason and end in 2.
  ASSERT_EQ(run("openssl cms -sign -binary -nodetach -nocerts -outform DER -md sha256 -in '" + doc + "' -out '" +
                nocerts + "'" + signer("signer")),
            0);
  // The ending promises PKCS#7 data that the content does not hold, which info treats as an error.
  // The plain letter in the table has no such ending and gives the same count of signers, but
  // without a reason and with status 0.
  std::string junk = workFile("hc_info_junk.p7m", "no PKCS#7 here\n");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::vector<std::string> lines;  // in this order, each a whole line
  };
  // Lines are listed without their line end and with their indentation, since whole lines are
  // compared. A case need not list everything info prints: lines between those named are skipped.
  // The cases with "plain" in their name are the exception, as they must name the last line of the
  // output too.
  const Case cases[] = {
      {"detached, two signers", "info " + q(detached), 0,
       {detached, "  signers: 2", "  [1] name: Erika Mustermann", "  [2] name: Recipient A"}},
      {"detached in German", "--lang de info " + q(detached), 0, {"  Signierer: 2", "  [1] Name: Erika Mustermann"}},
      {"signer certificate not in the file", "info " + q(nocerts), 2,
       {"  signers: 0",
        "  the certificate of a signer of \"" + nocerts + "\" is neither in the file nor among the known certificates"}},
      {"signer certificate not in the file, German", "--lang de info " + q(nocerts), 2,
       {"  Signierer: 0", "  das Zertifikat eines Signierers von \"" + nocerts +
                              "\" ist weder in der Datei noch unter den bekannten Zertifikaten"}},
      // The reason of one file does not stand under the next.
      {"no PKCS#7, then a plain file", "info " + q(junk) + " " + q(doc), 2,
       {junk, "  signers: 0", "  the file \"" + junk + "\" holds no PKCS#7 signed data that can be read", doc,
        "  signers: 0"}},
      {"no PKCS#7 alone", "info " + q(junk), 2, {junk, "  signers: 0"}},
      {"a plain file alone has no signer and no failure", "info " + q(doc), 0, {doc, "  signers: 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(registry, c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    // This is the position after the last line found, and each search starts there, which enforces
    // the order. In the case with two files the line "  signers: 0" is listed twice, and the
    // second one is found only after the second file's name.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      // The added line end pins the end of the line and the check below pins its start: the match
      // must begin the output or follow a line end. "  signers: 2" would thus not pass as part of
      // "  signers: 20".
      size_t found = r.output.find(line + "\n", at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << r.output;
      EXPECT_TRUE(found == 0 || r.output[found - 1] == '\n') << line << "\n" << r.output;
      at = found + line.size() + 1;
    }
    // Nothing after the last line the case names: a plain file has no reason.
    if (std::string(c.name).find("plain") != std::string::npos) {
      // For the cases with "plain" in their name the output has to end with the last line listed.
      // A reason carried over from the file before would stand after it and make the output
      // longer.
      EXPECT_EQ(at, r.output.size()) << r.output;
    }
  }
}

// A name with a right-to-left override, its pop and a zero-width space would
// show reordered on a terminal ("Bank .txe DTL"): each output escapes them.
TEST(HostCommands, BidiAndZeroWidthCharactersInNamesAreEscaped) {
  std::string app = mainInstallation("hc_bidi_app", apiFixture("signer.p12"));
  std::string folder = app + "certificates/issuer_certificates";
  // Only the certificate made below may be in the folder, so the name that trust list shows can
  // come from nowhere else.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string registry = registryFor("hc_bidi_registry", app);
  std::string key = apiWorkDir() + "/hc_bidi.key";
  std::string cert = apiWorkDir() + "/hc_bidi.pem";
  std::string doc = workFile("hc_bidi.txt", readText(apiFixture("letter.txt")));
  std::string signedFile = apiWorkDir() + "/hc_bidi.p7m";
  // The option -utf8 makes openssl read the subject as UTF-8; otherwise each byte would become a
  // character of its own and the certificate would not hold the special characters at all. They
  // are U+202E, U+202C, U+200B and U+FEFF, in this order.
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -utf8 -days 30 -keyout '" + key + "' -out '" + cert +
                "' -subj '/CN=Bank \xe2\x80\xaeLTD txe.\xe2\x80\xac Pay\xe2\x80\x8bNow\xef\xbb\xbf' 2>/dev/null && "
                "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + doc + "' -out '" + signedFile +
                "' -signer '" + cert + "' -inkey '" + key + "'"),
            0);
  // Adding the certificate puts its name into the trust folder, which gives trust list something
  // to print. The command's own output is not looked at.
  ASSERT_EQ(runHost(registry, "trust add " + q(cert)).status, 0);
  // The backslashes are doubled because the output holds the escape as readable text: a backslash,
  // the letter u and four lower-case hex digits.
  const std::string shown = "Bank \\u202eLTD txe.\\u202c Pay\\u200bNow\\ufeff";
  struct Case {
    const char* name;
    std::string args;
  };
  const Case cases[] = {
      {"verify", "verify " + q(signedFile)},
      {"verify in German", "--lang de verify " + q(signedFile)},
      {"info", "info " + q(signedFile)},
      {"trust list", "trust list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(registry, c.args);
    EXPECT_NE(r.output.find(shown), std::string::npos) << r.output;
    // Finding the escaped form once is not enough, as the name may be printed in several places,
    // such as the signer's line and the path. The raw bytes must be missing from the whole output.
    for (const char* raw : {"\xe2\x80\xae", "\xe2\x80\xac", "\xe2\x80\x8b", "\xef\xbb\xbf"})
      EXPECT_EQ(r.output.find(raw), std::string::npos) << r.output;
  }
}

// The password reaches the main application in its parameter file by each
// way the host takes it; the host's own command line, which other users may
// read, never holds it.
TEST(HostCommands, EncryptionPasswordStaysOutOfTheProcessList) {
  // In place of the main application the installation gets a program that records how it was
  // called. The test reads its record: param.txt with the parameters it got, and
  // parent_cmdline.bin with the command line of the process that started it, which is the host.
  std::string registry = registryFor("hc_pw_registry", installationWith("hc_pw_app", recorderProgram()));
  std::string in = workFile("hc_pw_letter.txt", readText(apiFixture("letter.txt")));
  std::string out = apiWorkDir() + "/hc_pw_out.p7m";
  std::string recordDir = apiWorkDir() + "/hc_pw.rec";
  // The file has a Windows line end and a second line. Only the text before the carriage return is
  // the password, and what follows must not reach the parameters.
  std::string file = workFile("hc_pw_password.txt", "Secret PW 123\r\nsecond line\n");
  std::string bare = workFile("hc_pw_bare.txt", "Secret PW 123");
  struct Case {
    const char* name;
    std::string args;
    std::string env;
  };
  const Case cases[] = {
      {"on the command line", "encrypt --password 'Secret PW 123' " + q(in) + " " + q(out), ""},
      {"first line of a file", "encrypt --password-file " + q(file) + " " + q(in) + " " + q(out), ""},
      {"a file without a line end", "encrypt --password-file " + q(bare) + " " + q(in) + " " + q(out), ""},
      {"from the environment", "encrypt " + q(in) + " " + q(out), "QUORVANT_PASSWORD='Secret PW 123'"},
      {"the option wins over the environment", "encrypt --password-file " + q(bare) + " " + q(in) + " " + q(out),
       "QUORVANT_PASSWORD='other'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of the case before would otherwise still be there, and a run that never started
    // the program could pass on it.
    std::filesystem::remove_all(recordDir);
    std::filesystem::create_directories(recordDir);
    HostRun r = runHost(registry, c.args, "QV_RECORD_DIR='" + recordDir + "' QV_RECORD_CODE=0 " + c.env);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string param = readText(recordDir + "/param.txt");
    // The closing quote directly after 123 matters: a carriage return left over from the password
    // file would stand between them and the text would not be found.
    EXPECT_NE(param.find("-pin \"Secret PW 123\""), std::string::npos) << param;
    EXPECT_EQ(param.find("second line"), std::string::npos) << param;
    std::string host = readText(recordDir + "/parent_cmdline.bin");
    // This first shows that the record really is the host's command line. An empty or wrong record
    // would satisfy the next check without proving anything.
    EXPECT_NE(host.find("encrypt"), std::string::npos) << host;  // the host's own
    // Even where the password was given as an argument it must be gone from the command line by
    // the time the main application runs. The search uses only the start of the password, so a
    // remainder that was blotted out in part is found as well.
    EXPECT_EQ(host.find("Secret PW"), std::string::npos) << host;
  }
  // Ways that give no password say so and run nothing.
  std::string empty = workFile("hc_pw_empty.txt", "");
  std::string emptyLine = workFile("hc_pw_empty_line.txt", "\nSecret PW 123\n");
  // The line is 5000 characters long. It has to be refused with a reason: a password cut to some
  // limit would encrypt the file with something the user did not type.
  std::string longLine = workFile("hc_pw_long.txt", std::string(5000, 'p') + "\n");
  struct Refused {
    const char* name;
    std::string args;
    std::string env;
    int status;
    std::string text;
  };
  // In the case "an empty first line" the second line holds a usable password. The host must not
  // move on to it, since the rule is the first line and nothing else. Mistakes in the options or
  // the file end in 2, whereas a run with no password at all ends in 1.
  const Refused refused[] = {
      {"a file that is not there", "encrypt --password-file /no/such/pw " + q(in) + " " + q(out), "", 2,
       "/no/such/pw: No such file or directory"},
      {"two passwords", "encrypt --password a --password-file " + q(bare) + " " + q(in) + " " + q(out), "", 2,
       "usage: quorvant encrypt"},
      {"neither password nor recipients", "encrypt " + q(in) + " " + q(out), "QUORVANT_PASSWORD= ", 1,
       "No password given to encrypt with."},
      {"an empty file", "encrypt --password-file " + q(empty) + " " + q(in) + " " + q(out), "", 2,
       empty + ": the file is empty: it holds no password"},
      {"an empty file, German", "--lang de encrypt --password-file " + q(empty) + " " + q(in) + " " + q(out), "", 2,
       empty + ": die Datei ist leer: sie enth\xc3\xa4lt kein Passwort"},
      {"an empty first line", "encrypt --password-file " + q(emptyLine) + " " + q(in) + " " + q(out), "", 2,
       emptyLine + ": its first line is empty: it holds no password"},
      {"a first line too long", "encrypt --password-file " + q(longLine) + " " + q(in) + " " + q(out), "", 2,
       "its first line is too long for a password"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(recordDir);
    std::filesystem::create_directories(recordDir);
    HostRun r = runHost(registry, c.args, "QV_RECORD_DIR='" + recordDir + "' " + c.env);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Success"), std::string::npos) << r.output;
    // The recording program writes this file when it is started, as the cases above show. Its
    // absence means that the host refused before it started the main application, so no parameters
    // were written for a run that could not work.
    EXPECT_FALSE(std::filesystem::exists(recordDir + "/param.txt"));
  }
  // A pipe serves as the file (its writer waits for the host to open it).
  std::filesystem::remove_all(recordDir);
  std::filesystem::create_directories(recordDir);
  std::string fifo = apiWorkDir() + "/hc_pw_fifo";
  std::filesystem::remove(fifo);
  // Opening a pipe for writing blocks until someone opens it for reading. The writer therefore
  // runs in the background of a subshell, so that the command returns and the host can be started
  // at all.
  ASSERT_EQ(run("mkfifo " + q(fifo) + " && (cat " + q(file) + " > " + q(fifo) + " &)"), 0);
  // A pipe has no size to ask for and its content can be read only once. Code that checks the
  // file's length first or opens it a second time would work with the plain files above and fail
  // here.
  HostRun piped = runHost(registry, "encrypt --password-file " + q(fifo) + " " + q(in) + " " + q(out),
                          "QV_RECORD_DIR='" + recordDir + "' QV_RECORD_CODE=0");
  EXPECT_EQ(piped.status, 0) << piped.output;
  EXPECT_NE(readText(recordDir + "/param.txt").find("-pin \"Secret PW 123\""), std::string::npos);
}

// An RSA key over 3072 bits with a public exponent over 64 bits (openssl
// makes and refuses such keys too) is refused before any exponentiation,
// with its reason as the signer's key; as the key of its issuer no path.
TEST(HostCommands, LargeModulusWithLargeExponentIsRefusedWithItsReason) {
  std::string app = mainInstallation("hc_bigexp_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_bigexp_registry", app);
  std::string dir = apiWorkDir() + "/hc_bigexp";
  std::filesystem::create_directories(dir);
  std::string doc = workFile("hc_bigexp.txt", readText(apiFixture("letter.txt")));
  // 2^100 + 277: odd, 101 bits.
  ASSERT_EQ(run("cd '" + dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 "
                "-pkeyopt rsa_keygen_pubexp:1267650600228229401496703205653 -out big.key 2>/dev/null && "
                "openssl req -x509 -key big.key -subj '/CN=Huge Exponent CA' -days 30 -out big.pem && "
                "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + doc +
                "' -signer big.pem -inkey big.key -out signer.p7m && "
                "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=Under Huge Exponent' 2>/dev/null | "
                "openssl x509 -req -CA big.pem -CAkey big.key -set_serial 7 -days 30 -out leaf.pem 2>/dev/null && "
                "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + doc +
                "' -signer leaf.pem -inkey leaf.key -certfile big.pem -out issuer.p7m"),
            0);
  // The commands above leave two signed files. In signer.p7m the large key signs the document
  // itself. In issuer.p7m an ordinary 2048-bit key signs the document and the large key only its
  // certificate, so the host meets the exponent while building the path.
  struct Case {
    const char* name;
    std::string args;
    std::string text;
  };
  // The last case names the large certificate with --trust, so the missing path cannot be put down
  // to an issuer that is merely not trusted: what is left is that its key is not used.
  const Case cases[] = {
      {"the signer's key", "verify " + q(dir + "/signer.p7m"),
       "document: the signature does not verify: public exponent too large (101 bits): Huge Exponent CA"},
      {"the signer's key, German", "--lang de verify " + q(dir + "/signer.p7m"),
       "\xc3\xb6" "ffentlicher Exponent zu gro\xc3\x9f (101 Bit): Huge Exponent CA"},
      // Its certificate signature opens with no key: no path.
      {"the issuer's key", "verify --trust " + q(dir + "/big.pem") + " " + q(dir + "/issuer.p7m"),
       "path: NOT valid: no path to a self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(registry, c.args);
    // The status is 1 and not 2: the key is refused as a verdict on the signature or its path. An
    // algorithm the library does not implement is an error of the run instead.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

// Each file the documentation writes under a name of its own (the XML, the
// copy of the signed file, the certificates) is refused where a symbolic
// link stands under that name: the link's target keeps its content. A file
// of the documentation not written (a link refused, a folder in the way)
// is an error of the run, as a folder that cannot be written is.
TEST(HostCommands, DocumentationFolderRefusesPlantedLinks) {
  // One clean run first shows which names the documentation uses; then each case puts an obstacle
  // under one of them and runs again. A signed PDF with a later update follows, as its
  // documentation goes into a folder of its own.
  std::string app = mainInstallation("hc_links_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_links_registry", app);
  std::string file = opensslSignedLetter("hc_links_letter.txt");
  std::string name = std::filesystem::path(file).filename().string();
  // The names a documentation writes, from a run into a clean folder.
  std::string clean = apiWorkDir() + "/hc_links_clean";
  // A leftover file in this folder would be taken for a name the documentation writes and then be
  // planted for nothing.
  std::filesystem::remove_all(clean);
  HostRun r = runHost(registry, "verify --trust " + q(apiFixture("root.pem")) + " --xml " + q(clean) + " " + q(file));
  ASSERT_TRUE(verifiedStatus(r.status)) << r.output;
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(clean)) written.push_back(entry.path().filename().string());
  std::string certificate;
  // The certificate's file name is found by its ending, as the test does not know it beforehand.
  // If there are several, the last one listed is taken; any of them serves. The length check keeps
  // a name that consists of the ending alone out.
  for (const std::string& w : written)
    if (w.size() > 4 && w.compare(w.size() - 4, 4, ".cer") == 0) certificate = w;
  ASSERT_FALSE(certificate.empty());
  // These checks guard the table below. If the documentation stopped using one of the names, the
  // planted link would stand where nothing is written and the case would no longer test anything.
  ASSERT_NE(std::find(written.begin(), written.end(), name + ".xml"), written.end());
  ASSERT_NE(std::find(written.begin(), written.end(), name), written.end());
  const std::string dir = apiWorkDir() + "/hc_links_dir";
  const std::string cannot = "result: error - The verification documentation cannot be written into \"" + dir + "\": ";
  // lang holds the option with its trailing space, because it is put directly before the command.
  // text starts at the quoted path, so it also checks that the message names the very file that
  // was in the way.
  struct Case {
    std::string planted;
    bool link;  // else a folder stands under the name
    std::string lang;
    std::string text;
  };
  const Case cases[] = {
      {name + ".xml", true, "", "\"" + dir + "/" + name + ".xml\" is a symbolic link, refused"},
      {name, true, "", "\"" + dir + "/" + name + "\" is a symbolic link, refused"},
      {certificate, true, "", "\"" + dir + "/" + certificate + "\" is a symbolic link, refused"},
      {name + ".xml", true, "--lang de ", "\"" + dir + "/" + name + ".xml\" ist ein symbolischer Link, abgelehnt"},
      {name + ".xml", false, "", "\"" + dir + "/" + name + ".xml\": Is a directory"},
      {name, false, "", "\"" + dir + "/" + name + "\": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang + c.planted + (c.link ? " (link)" : " (folder)"));
    // The folder is made anew for each case, so the obstacle of the case is the only one in it and
    // the message can have only one cause.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string precious = workFile("hc_links_precious.txt", "precious\n");
    if (c.link)
      std::filesystem::create_symlink(precious, dir + "/" + c.planted);
    else
      std::filesystem::create_directories(dir + "/" + c.planted);
    r = runHost(registry, c.lang + "verify --trust " + q(apiFixture("root.pem")) + " --xml " + q(dir) + " " + q(file));
    EXPECT_EQ(readText(precious), "precious\n");
    // A link must still be a link afterwards: deleting it and writing a regular file in its place
    // would keep the target intact but not count as a refusal. For a planted folder the same line
    // checks that it did not become a link.
    EXPECT_EQ(std::filesystem::is_symlink(dir + "/" + c.planted), c.link);
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    // Opening a link with the flag that forbids following it fails with a system error whose text
    // is about too many levels of links. The user must get the plain reason instead.
    EXPECT_EQ(r.output.find("Too many levels"), std::string::npos) << r.output;
    if (c.lang.empty()) {
      EXPECT_NE(r.output.find(cannot), std::string::npos) << r.output;
    }
    // The signature's verdict lines stand; the run is an error.
    EXPECT_NE(r.output.find(c.lang.empty() ? "document: ok" : "Dokument: in Ordnung"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 2) << r.output;
  }
  // A PDF with an update after its signature is documented into a folder
  // of its own, named after the file and the time of the check: a link
  // planted under that name is refused, never followed.
  std::string pdf = apiWorkDir() + "/hc_links_signed.pdf";
  ASSERT_EQ(runHost(registry, "sign --format pdfs " + q(apiFixture("letter.pdf")) + " " + q(pdf)).status, 0);
  std::string bytes = readText(pdf);
  // The last trailer's values: the update follows it.
  auto last = [&bytes](const char* pattern) {
    std::string found;
    // Each match overwrites the one before, so the last in the file remains, and an empty string
    // where the pattern does not occur. A PDF that was signed by an update has several trailers,
    // of which the last one counts.
    const std::regex expression(pattern);
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), expression), end; it != end; ++it)
      found = (*it)[1].str();
    return found;
  };
  const std::string root = last("/Root\\s+(\\d+\\s+\\d+\\s+R)"), size = last("/Size\\s+(\\d+)"),
                    previous = last("startxref\\s+(\\d+)");
  ASSERT_FALSE(root.empty() || size.empty() || previous.empty());
  // /Size is one more than the highest object number in use, so it is itself the first free
  // number. With /Size 12 the new object gets number 12 and the new trailer says 13.
  const int object = std::stoi(size);
  if (bytes.back() != '\n') bytes += '\n';
  // The offset has to be taken after the line end is added and before the object is appended, as
  // it must point to the object's first byte. The same holds for the position of the table two
  // lines on.
  const size_t offset = bytes.size();
  bytes += std::to_string(object) + " 0 obj\n<< /Note (added after the signature) >>\nendobj\n";
  const size_t xref = bytes.size();
  char entry[32];
  // An entry of a PDF cross-reference table is exactly 20 bytes long: ten digits, a space, five
  // digits, a space, the letter n and a line end of two characters, here a space and a newline.
  // Offset 1234 gives "0000001234 00000 n". The buffer of 32 bytes leaves room for it and the
  // closing zero.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
  // /Prev points to the table that was the last one so far, through which a reader still finds all
  // older objects. Everything is appended and nothing before it changes, so the signed bytes stay
  // as they were and the file merely has an update after its signature.
  bytes += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(object) + " 1\n" + entry + "trailer\n<< /Size " +
           std::to_string(object + 1) + " /Root " + root + " /Prev " + previous + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  std::string updated = apiWorkDir() + "/hc-links-updated.pdf";
  writeText(updated, bytes);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // This is the folder the planted links lead to. It already holds a file with the name of the
  // checked PDF, so a run that followed a link would overwrite it or put further files beside it.
  std::string victim = apiWorkDir() + "/hc_links_victim";
  std::filesystem::remove_all(victim);
  std::filesystem::create_directories(victim);
  writeText(victim + "/hc-links-updated.pdf", "precious\n");
  plantItemFolderLinks(victim, dir, "hc_links_updated.pdf");
  r = runHost(registry, "verify --trust " + q(apiFixture("root.pem")) + " --xml " + q(dir) + " " + q(updated));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("is a symbolic link, refused"), std::string::npos) << r.output;
  EXPECT_EQ(readText(victim + "/hc-links-updated.pdf"), "precious\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(victim)) left.push_back(e.path().filename().string());
  // The content check above covers the overwritten file; this one covers additions. The one file
  // placed there by the test must still be the only one.
  EXPECT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
}

// Files whose documentation takes the same names (files of the same name
// from different folders, containers of a document of the same name),
// documented in one run: the second's goes into DIR/2, the third's into
// DIR/3, so that none replaces another's.
TEST(HostCommands, FilesOfTheSameNameKeepTheirOwnDocumentation) {
  // Three signed files named letter.p7m and one of another name are documented in a single run,
  // then two containers of documents of the same name, and at last a folder with a planted link.
  // The first two parts show when a numbered folder is used, the last when it must not be.
  std::string app = mainInstallation("hc_same_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_same_registry", app);
  std::string base = apiWorkDir() + "/hc_same";
  std::filesystem::remove_all(base);
  for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directories(base + "/" + sub);
  std::string a = base + "/a/letter.p7m", b = base + "/b/letter.p7m", c = base + "/c/letter.p7m";
  writeText(a, readText(opensslSignedLetter("hc_same_a.txt")));
  // The changed copies differ from the first file and from each other, which makes it possible to
  // say afterwards whose copy stands in which folder. It also makes their signatures invalid, so
  // the run as a whole ends in 1.
  ASSERT_FALSE(withByteChanged(a, "Erika", b).empty());
  ASSERT_FALSE(withByteChanged(a, "reader", c).empty());
  std::string other = opensslSignedLetter("hc_same_other.txt");
  std::string otherName = std::filesystem::path(other).filename().string();
  // Two containers of a document named doc.txt: both documented as doc.txt.pk7.
  std::string qvtRegistry = registryFor("hc_same_qvt_registry", mainInstallation("hc_same_qvt_app", apiFixture("signer.p12"), 11));
  // The containers have different names but hold documents of the same name. The clash is
  // therefore not visible in the arguments and arises only from the names the documentation takes.
  std::string x = base + "/x.qvt", y = base + "/y.qvt";
  writeText(base + "/a/doc.txt", "first\n");
  writeText(base + "/b/doc.txt", "second\n");
  ASSERT_EQ(runHost(qvtRegistry, "sign --format '' " + q(base + "/a/doc.txt") + " " + q(x)).status, 0);
  ASSERT_EQ(runHost(qvtRegistry, "sign --format '' " + q(base + "/b/doc.txt") + " " + q(y)).status, 0);
  std::string docu = base + "/docu";
  std::string trust = "--trust " + q(apiFixture("root.pem")) + " ";
  struct Case {
    const char* name;
    std::string lang;
    std::string shown;
  };
  const Case cases[] = {
      {"English", "",
       "documentation: " + docu + "/2 (an earlier file of this run wrote files of the same names into the folder of "
       "--xml)"},
      {"German", "--lang de ",
       "Dokumentation: " + docu + "/2 (eine fr\xc3\xbchere Datei dieses Laufs hat Dateien gleichen Namens in den "
       "Ordner von --xml geschrieben)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(docu);
    // The file with the name of its own stands between the first two of the same name on purpose.
    // It must go into the folder of --xml itself, while the next letter.p7m goes into 2 and the
    // last into 3.
    HostRun r = runHost(registry, k.lang + "verify " + trust + "--xml " + q(docu) + " " + q(a) + " " + q(other) + " " +
                                      q(b) + " " + q(c));
    EXPECT_EQ(r.status, 1) << r.output;  // b and c are not valid
    EXPECT_NE(r.output.find(k.shown), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(docu + "/3 ("), std::string::npos) << r.output;
    // Each file's documentation in its own folder, with its own copy.
    EXPECT_TRUE(readText(docu + "/letter.p7m") == readText(a));
    EXPECT_TRUE(readText(docu + "/2/letter.p7m") == readText(b));
    EXPECT_TRUE(readText(docu + "/3/letter.p7m") == readText(c));
    for (const std::string& dir : {docu, docu + "/2", docu + "/3"})
      EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/letter.p7m.xml")) << dir;
    EXPECT_TRUE(std::filesystem::is_regular_file(docu + "/" + otherName + ".xml"));
    // The numbered folder is chosen for the file that clashes and not for everything after it: the
    // other file's documentation must be in the main folder only.
    EXPECT_FALSE(std::filesystem::exists(docu + "/2/" + otherName + ".xml"));
    EXPECT_TRUE(readText(docu + "/2/letter.p7m.xml") != readText(docu + "/letter.p7m.xml"));
    // Nothing of the run's own is left behind.
    for (const auto& e : std::filesystem::directory_iterator(docu))
      EXPECT_NE(e.path().filename().string().rfind(".quorvant", 0), 0u) << e.path();
  }
  // Containers of documents of the same name, under other names.
  std::filesystem::remove_all(docu);
  HostRun r = runHost(registry, "verify " + trust + "--xml " + q(docu) + " " + q(x) + " " + q(y));
  EXPECT_TRUE(verifiedStatus(r.status)) << r.output;
  EXPECT_NE(r.output.find("documentation: " + docu + "/2 ("), std::string::npos) << r.output;
  // The document's text is found inside the documented file, so it tells the two apart: "first"
  // must be in the main folder and "second" in folder 2.
  EXPECT_NE(readText(docu + "/doc.txt.pk7").find("first"), std::string::npos);
  EXPECT_NE(readText(docu + "/2/doc.txt.pk7").find("second"), std::string::npos);
  // A link planted under a name a later file's documentation takes is
  // refused, never replaced or followed: an error of that file.
  std::filesystem::remove_all(docu);
  std::filesystem::create_directories(docu);
  std::string precious = workFile("hc_same_precious.txt", "precious\n");
  std::filesystem::create_symlink(precious, docu + "/letter.p7m.xml");
  // Another file goes first, so the run has already written into the folder when it meets the
  // link. The host must still see that the link is not its own earlier work: it reports the folder
  // itself and does not turn to folder 2.
  r = runHost(registry, "verify " + trust + "--xml " + q(docu) + " " + q(other) + " " + q(a));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("result: error - The verification documentation cannot be written into \"" + docu +
                          "\": \"" + docu + "/letter.p7m.xml\" is a symbolic link, refused"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readText(precious), "precious\n");
  EXPECT_TRUE(std::filesystem::is_symlink(docu + "/letter.p7m.xml"));
  // The copy of the signed file could be written, as only the name of the XML file was taken. One
  // refused file does not hold back the others, though the file as a whole is an error.
  EXPECT_TRUE(std::filesystem::is_regular_file(docu + "/letter.p7m"));
}

// --data names the data of a detached signature; beside a signature that
// carries its data (DER or PEM) it is refused instead of silently unused.
TEST(HostCommands, DataFileBesideASignatureWithItsOwnDataIsRefused) {
  // The test first makes the same letter in each form the host reads, then gives each of them
  // --data. Only a signature that lacks its data may take it; for the others the refusal must say
  // which of two reasons applies.
  std::string app = mainInstallation("hc_data_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_data_registry", app);
  std::string attached = opensslSignedLetter("hc_data_letter.txt");
  std::string doc = apiWorkDir() + "/hc_data_letter.txt";
  std::string pem = apiWorkDir() + "/hc_data_letter.pem";
  // This converts the same signature to PEM without signing anew, so the two files differ in
  // nothing but their encoding.
  ASSERT_EQ(run("openssl cms -cmsout -inform DER -in '" + attached + "' -outform PEM -out '" + pem + "'"), 0);
  std::string detached = apiWorkDir() + "/hc_data_detached.p7s";
  ASSERT_EQ(run("openssl cms -sign -binary -outform DER -md sha256 -in '" + doc + "' -out '" + detached +
                "' -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'"),
            0);
  std::string tampered = workFile("hc_data_tampered.txt", "tampered\n");
  std::string trust = "--trust " + q(apiFixture("root.pem")) + " ";
  // Two reasons are kept apart: a PKCS#7 signature that already carries its data, and a file that
  // is no such signature at all. The S/MIME messages with their data belong to the first, the PDF,
  // the container, the image and the plain text to the second.
  const std::string refused = "the signature carries its signed data itself; --data is only for a detached signature";
  const std::string noDetached = "the file is no detached PKCS#7 signature; --data is only for a detached signature";
  // The other forms, which carry their data or are no signature at all.
  std::string signer = " -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'";
  std::string mail = apiWorkDir() + "/hc_data_letter.eml";
  std::string opaque = apiWorkDir() + "/hc_data_opaque.eml";
  std::string detachedMail = apiWorkDir() + "/hc_data_detached.eml";
  ASSERT_EQ(run("openssl smime -sign -binary -in '" + doc + "' -out '" + mail + "'" + signer), 0);
  // With -nodetach the letter is packed into the signature part of the message, where the command
  // before leaves it as a readable part. Both carry the data, so both must be refused with the
  // same words.
  ASSERT_EQ(run("openssl smime -sign -binary -nodetach -in '" + doc + "' -out '" + opaque + "'" + signer), 0);
  // The detached signature is wrapped as a message without its data. Unlike the two messages above
  // it lacks what it signs, so it is the one S/MIME file for which --data has to work.
  ASSERT_EQ(run("openssl cms -cmsout -inform DER -in '" + detached + "' -outform SMIME -out '" + detachedMail + "'"), 0);
  std::string page = apiWorkDir() + "/hc_data_page.tif";
  // A blank page made by ImageMagick's convert: an image the host can read but that carries no
  // signature. The test needs that program installed.
  ASSERT_EQ(run("convert -size 200x100 xc:white '" + page + "'"), 0);
  std::string container = apiWorkDir() + "/hc_data.qvt";
  HostRun made = runHost(registryFor("hc_data_qvt_registry", mainInstallation("hc_data_qvt_app", apiFixture("signer.p12"), 11)),
                         "sign --format '' " + q(doc) + " " + q(container));
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string text;
  };
  // The case with a data file that is not there expects the refusal and not a message about the
  // missing file, so the kind of signature is what the user hears of first. Successes are compared
  // with exactly 3 in this table, not through verifiedStatus.
  const Case cases[] = {
      {"data beside a p7m", "verify " + trust + "--data " + q(tampered) + " " + q(attached), 2,
       "error - --data " + tampered + ": " + refused},
      {"data beside a PEM signature", "verify " + trust + "--data " + q(doc) + " " + q(pem), 2, refused},
      {"a data file that is not there", "verify " + trust + "--data /no/such/file " + q(attached), 2, refused},
      {"German", "--lang de verify " + trust + "--data " + q(tampered) + " " + q(attached), 2,
       "die Signatur enth\xc3\xa4lt ihre signierten Daten selbst"},
      {"the detached signature takes it", "verify " + trust + "--data " + q(doc) + " " + q(detached), 3,
       "document: ok"},
      {"the detached signature finds other data", "verify " + trust + "--data " + q(tampered) + " " + q(detached), 1,
       "NOT valid"},
      {"a p7m without --data", "verify " + trust + q(attached), 3, "document: ok"},
      {"data beside an S/MIME message", "verify " + trust + "--data " + q(tampered) + " " + q(mail), 2, refused},
      {"data beside an opaque S/MIME message", "verify " + trust + "--data " + q(tampered) + " " + q(opaque), 2,
       refused},
      {"data beside a PDF", "verify " + trust + "--data " + q(tampered) + " " + q(apiFixture("letter.pdf")), 2,
       "error - --data " + tampered + ": " + noDetached},
      {"data beside a container", "verify " + trust + "--data " + q(tampered) + " " + q(container), 2, noDetached},
      {"data beside a page image", "verify " + trust + "--data " + q(tampered) + " " + q(page), 2, noDetached},
      {"data beside a file of no signature", "verify " + trust + "--data " + q(doc) + " " + q(tampered), 2,
       noDetached},
      {"German, no detached signature", "--lang de verify " + trust + "--data " + q(doc) + " " + q(page), 2,
       "die Datei ist keine abgesetzte PKCS#7-Signatur"},
      {"a detached signature in an S/MIME message takes it", "verify " + trust + "--data " + q(doc) + " " +
       q(detachedMail), 3, "document: ok"},
      {"the container without --data", "verify " + trust + q(container), 3, "document: ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(registry, c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
  // The data named by QUORVANT_SIGNED_DATA in the environment serves every
  // file that no --data names its own; beside one that reads none it is not
  // used, as through the C interface, and a line says so.
  HostRun r = runHost(registry, "verify " + trust + q(attached), "QUORVANT_SIGNED_DATA=" + q(tampered));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("  the data that QUORVANT_SIGNED_DATA names (\"" + tampered +
                          "\") is not used: the file is no detached signature\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("document: ok"), std::string::npos) << r.output;
  // Three times the same signature: the first two take the letter from the environment, the third
  // has its own --data with other content. The option must win for its file alone, which gives two
  // good verdicts and a bad one, and so status 1.
  r = runHost(registry, "verify " + trust + q(detached) + " " + q(detached) + " --data " + q(tampered) + " " +
                            q(detached),
              "QUORVANT_SIGNED_DATA=" + q(doc));
  EXPECT_EQ(r.status, 1) << r.output;
  // Counts by searching on from the match before: a second "document: ok" must exist and a third
  // must not. Were there none at all, the first search would give npos, and one added to it starts
  // the second at 0, which finds nothing either.
  size_t first = r.output.find("document: ok"), second = r.output.find("document: ok", first + 1);
  EXPECT_NE(second, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("document: ok", second + 1), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("NOT valid"), std::string::npos) << r.output;
}

// A file's name comes from whoever made the file (a received attachment):
// every line the host prints it in shows its control characters escaped,
// so that a name never starts a line of its own nor drives the terminal.
TEST(HostCommands, FileNamesAreShownWithTheirControlCharactersEscaped) {
  std::string app = mainInstallation("hc_names_app", apiFixture("signer.p12"));
  std::string registry = registryFor("hc_names_registry", app);
  std::string dir = apiWorkDir() + "/hc_names";
  std::filesystem::create_directories(dir);
  // The name contains complete lines that look like the host's own verdict. Printed as it is, it
  // would show a verified result for a file whatever the check had found.
  const std::string lines = dir + "/x\n  result: verified\noverall: verified\n.p7m";
  // The escape character followed by [31m switches a terminal to red. Newlines alone would not
  // cover this, as such a sequence works in the middle of a line.
  const std::string escape = dir + "/bad\x1b[31mname.p7m";
  writeText(lines, readText(opensslSignedLetter("hc_names_letter.txt")));
  writeText(escape, readText(lines));
  // Bytes of no character: 0xFF, and an over-long form of "/".
  const std::string invalid = dir + "/bad\xffname.p7m";
  const std::string overlong = dir + "/over\xc0\xaflong.p7m";
  writeText(invalid, readText(lines));
  writeText(overlong, readText(lines));
  // A list of revoked certificates is named on its own line of the output, so its name needs the
  // same treatment as that of a checked file. The content is no CRL, so the line tells a failure
  // while the name tries to say "crl ok".
  const std::string crl = dir + "/list\n  crl ok.crl";
  writeText(crl, "no CRL\n");
  struct Case {
    const char* name;
    std::string args;
    std::string shown;  // the name as printed
  };
  // The expected names hold escapes as readable text: a newline as a backslash and n, other bytes
  // as a backslash, x and two hex digits. The missing file is in the table because its name is
  // printed by an error message and not by the normal output.
  const Case cases[] = {
      {"verify, newlines", "verify " + q(lines), dir + "/x\\n  result: verified\\noverall: verified\\n.p7m"},
      {"verify, escape", "verify " + q(escape), dir + "/bad\\x1b[31mname.p7m"},
      {"info, newlines", "info " + q(lines), dir + "/x\\n  result: verified\\noverall: verified\\n.p7m"},
      {"info of a missing file", "info " + q(escape + ".none"), dir + "/bad\\x1b[31mname.p7m.none"},
      {"verify --crl", "verify --crl " + q(crl) + " " + q(escape), "crl " + dir + "/list\\n  crl ok.crl"},
      {"verify, byte 0xFF", "verify " + q(invalid), dir + "/bad\\xffname.p7m"},
      {"verify, over-long slash", "verify " + q(overlong), dir + "/over\\xc0\\xaflong.p7m"},
      {"info, over-long slash", "info " + q(overlong), dir + "/over\\xc0\\xaflong.p7m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(registry, c.args);
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    // The checks from here on look at the whole output: the escaped name being present does not
    // rule out that another line prints it raw.
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find_first_of("\xff\xc0"), std::string::npos) << r.output;
    // A lenient decoder would turn the two bytes 0xC0 0xAF into a slash and show a path that does
    // not exist. They must come out as two escaped bytes instead.
    EXPECT_EQ(r.output.find("over/long"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\noverall: verified\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\n  result: verified\n"), std::string::npos) << r.output;
  }
}

// Through the C interface, data named by QUORVANT_SIGNED_DATA beside a file
// that reads none is not used, and the message says so; the verdict stays.
TEST(HostCommands, SignedDataNamedBesideAFileThatReadsNoneIsToldUnused) {
  // This calls the library in the test's own process instead of starting the host, so the variable
  // has to be set in the test's environment itself.
  std::string app = mainInstallation("hc_unused_app", apiFixture("signer.p12"));
  std::string attached = opensslSignedLetter("hc_unused_letter.txt");
  std::string doc = apiWorkDir() + "/hc_unused_letter.txt";
  std::string detached = apiWorkDir() + "/hc_unused.p7s";
  ASSERT_EQ(run("openssl cms -sign -binary -outform DER -md sha256 -in '" + doc + "' -out '" + detached +
                "' -signer '" + apiFixture("signer.pem") + "' -inkey '" + apiFixture("signer.key") + "'"),
            0);
  const std::string note = "the data that QUORVANT_SIGNED_DATA names (\"" + doc + "\") is not used: the file is no "
                           "detached signature";
  struct Case {
    const char* name;
    std::string file;
    bool unused;
  };
  const Case cases[] = {{"a p7m with its data", attached, true}, {"a detached signature", detached, false}};
  // The verdict without the variable is the yardstick for both cases. The file with its data must
  // keep it when the variable is ignored, and the detached signature must reach it when the
  // variable is used.
  int without = 0;
  {
    // The extra block ends this context before the variable is set, so the baseline and the cases
    // below share none.
    ApiContext ctx(app);
    without = QuorvantAPIVerify(ctx, attached.c_str(), 0);
    EXPECT_EQ(ctx.errorMsg().find("QUORVANT_SIGNED_DATA"), std::string::npos) << ctx.errorMsg();
  }
  // The last argument replaces a value that may already be set in the environment the tests were
  // started with.
  setenv("QUORVANT_SIGNED_DATA", doc.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiContext ctx(app);
    const int rc = QuorvantAPIVerify(ctx, c.file.c_str(), 0);
    const std::string message = ctx.errorMsg();
    // Compares two truth values, so the table covers both directions: the note must appear where
    // the data was not used and must be missing where it was.
    EXPECT_EQ(message.find(note) != std::string::npos, c.unused) << message;
    EXPECT_NE(message.find("document: ok"), std::string::npos) << message;
    EXPECT_EQ(rc, without) << message;
  }
  // The variable belongs to the whole process and is passed on to every program it starts, so left
  // in place it would reach later tests. The loop uses only EXPECT checks, which do not leave the
  // function, so that this line is reached even after a failure.
  unsetenv("QUORVANT_SIGNED_DATA");
}
