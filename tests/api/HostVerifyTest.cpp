// The command-line host verifies files made by openssl and by the stand-in
// main application: per signer the lines of the verdict record, per file the
// outcome, the exit status 0 verified, 1 not valid, 2 error, 3 verified
// locally only; with --xml the documentation it writes states the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "messages/MsgTextData.h"

namespace {

std::string signedCopy(const std::string& app, const std::string& input, const char* format, const std::string& out) {
  std::string in = workFile("host_" + input, readText(apiFixture(input)));
  std::filesystem::remove(out);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), out.c_str(), format, 0), 0) << ctx.errorMsg();
  return out;
}

// A p7m with the letter, signed by openssl with each of the named keys.
std::string opensslSigned(const std::string& name, const std::vector<std::string>& signers) {
  std::vector<SigningKey> keys;
  for (const std::string& s : signers) keys.push_back(fixtureKey(s));
  std::string out = opensslSignedBy(apiWorkDir() + "/host_" + name + ".p7m", keys);
  EXPECT_TRUE(std::filesystem::exists(out)) << name;
  return out;
}

// A copy of a signed file with one letter of its content changed.
std::string tamperedCopy(const std::string& signedFile, const std::string& out) {
  std::string copy = withByteChanged(signedFile, "this letter", out);
  EXPECT_FALSE(copy.empty()) << signedFile;
  return copy;
}

struct HostRun {
  int exit;
  std::string text;
};

// A host run of a table: its arguments, exit status and lines of output.
struct HostCase {
  std::string name;
  std::string args;
  int exit;
  std::vector<std::string> lines;
};

HostRun runHost(const std::string& host, const std::string& args, const char* command = "verify") {
  std::string out = apiWorkDir() + "/host.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' " + command + " " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

}  // namespace

TEST(HostVerify, EveryOutcomeWithItsReasonAndTheDocumentationAgrees) {
  setenv("QUORVANT_PIN", "1234", 1);
  std::string qvtApp = mainInstallation("host_qvt", apiFixture("signer.p12"), 11);
  std::string pdfApp = mainInstallation("host_pdf", apiFixture("signer.p12"));
  std::string qvt = signedCopy(qvtApp, "letter.txt", "", apiWorkDir() + "/host_letter.qvt");
  std::string pdf = signedCopy(pdfApp, "letter.pdf", "pdfs", apiWorkDir() + "/host_signed.pdf");
  std::string valid = opensslSigned("valid", {"signer"});
  std::string untrusted = opensslSigned("untrusted", {"stranger"});
  std::string revoked = opensslSigned("revoked", {"revoked"});
  std::string expired = opensslSigned("expired", {"expired"});
  std::string two = opensslSigned("two", {"signer", "stranger"});
  std::string tampered = tamperedCopy(valid, apiWorkDir() + "/host_tampered.p7m");
  std::string plain = workFile("host_plain.txt", "not signed\n");
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  std::string revocation = "--crl '" + apiFixture("root_revoked.crl") + "' ";
  std::string host = hostTrusting("hostapp", apiFixture("root.cer"));

  struct Case {
    std::string name;
    std::string crl;
    std::string file;
    int exit;
    bool documentOk;  // what the documentation must say of the document
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"valid with CRL", good, valid, 0, true,
       {"signer 1: Erika Mustermann", "document: ok", "path: valid", "revocation: good, not revoked", "result: verified"}},
      {"valid without CRL", "", valid, 3, true,
       {"revocation: unknown, Erika Mustermann: no CRL of the issuer is stored", "result: verified locally only"}},
      {"tampered", good, tampered, 1, false,
       {"document: the document digest does not match", "result: NOT valid - Verify file error."}},
      {"untrusted", good, untrusted, 1, true,
       {"signer 1: Stranger", "path: NOT valid: The root certificate is not a trusted anchor: Stranger"}},
      {"revoked", revocation, revoked, 1, true,
       {"signer 1: Revoked Signer", "revocation: revoked on", "reason keyCompromise", "verdict: NOT valid"}},
      {"expired", good, expired, 1, true, {"signer 1: Expired Signer", "a certificate of the path is not valid at"}},
      {"two signers, one bad", good, two, 1, true,
       {": Stranger\n", "path: NOT valid: The root certificate is not a trusted anchor: Stranger",
        ": Erika Mustermann\n", "revocation: good, not revoked (CRL root_good.crl)\n    verdict: verified\n",
        "result: NOT valid"}},
      {"unsigned", good, plain, 1, false, {"the file holds no signature", "result: NOT valid"}},
      {"container", good, qvt, 0, true, {"signer 1: Erika Mustermann", "(signer's own claim)", "result: verified"}},
      {"signed PDF", good, pdf, 0, true, {"signer 1: Erika Mustermann", "document: ok", "result: verified"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun plainRun = runHost(host, c.crl + "'" + c.file + "'");
    EXPECT_EQ(plainRun.exit, c.exit) << plainRun.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(plainRun.text.find(line), std::string::npos) << line << "\n" << plainRun.text;

    // The documentation of the same run states the same verdict.
    std::string xml = apiWorkDir() + "/host_xml_" + std::to_string(++n);
    std::filesystem::create_directories(xml);
    HostRun documented = runHost(host, "--xml '" + xml + "' " + c.crl + "'" + c.file + "'");
    EXPECT_EQ(documented.exit, c.exit) << documented.text;
    std::vector<std::string> written = xmlFilesBelow(xml);
    ASSERT_FALSE(written.empty()) << documented.text;
    for (const std::string& path : written) {
      std::string text = readText(path);
      EXPECT_EQ(text.find("The document is not modified.") != std::string::npos, c.documentOk) << path;
      bool notVerified = text.find("The signature has not been verified successfully.") != std::string::npos;
      EXPECT_EQ(notVerified, c.exit == 1) << path;
    }
  }

  // An unreadable file is an error; --help names the exit codes.
  HostRun missing = runHost(host, "'" + apiWorkDir() + "/no such file.p7m'");
  EXPECT_EQ(missing.exit, 2) << missing.text;
  HostRun help = runHost(host, "--help");
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.text.find("Exit status over every file named: 2 when any had an error (also a --crl or\n"
                           "--cert file that was not handed over), else 1 when any is not valid, else 3\n"
                           "when any is verified locally only"),
            std::string::npos)
      << help.text;
}

// Of several files the exit status tells the worst, in either order: an
// error (an unreadable file, a CRL that is not handed over) before a file
// that is not valid, before one verified locally only; each file's result
// line tells its own outcome. The help says this order in both languages.
TEST(HostVerify, SeveralFilesExitWithTheWorstOutcome) {
  std::string host = hostTrusting("hostapp_several", apiFixture("root.cer"));
  std::string valid = "'" + opensslSigned("several_valid", {"signer"}) + "'";
  std::string tampered = "'" + tamperedCopy(opensslSigned("several_base", {"signer"}),
                                            apiWorkDir() + "/host_several_tampered.p7m") + "'";
  std::string missing = "'" + apiWorkDir() + "/host_several_missing.p7m'";
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  std::string noCrl = "--crl '" + apiWorkDir() + "/host_several_missing.crl' ";
  const HostCase cases[] = {
      {"verified, unreadable", good + valid + " " + missing, 2,
       {"result: verified\n", "verdict: error - ", "overall: error\n"}},
      {"not valid, unreadable", good + tampered + " " + missing, 2,
       {"result: NOT valid - ", "verdict: error - ", "overall: error\n"}},
      {"unreadable, not valid", good + missing + " " + tampered, 2,
       {"verdict: error - ", "result: NOT valid - ", "overall: error\n"}},
      {"unreadable CRL, not valid", noCrl + tampered, 2, {"result: NOT valid - ", "overall: error\n"}},
      {"locally only, unreadable", valid + " " + missing, 2,
       {"result: verified locally only\n", "verdict: error - ", "overall: error\n"}},
      {"locally only, not valid", valid + " " + tampered, 1,
       {"result: verified locally only\n", "result: NOT valid - ", "overall: NOT valid\n"}},
      {"not valid, locally only", tampered + " " + valid, 1,
       {"result: NOT valid - ", "result: verified locally only\n", "overall: NOT valid\n"}},
      {"locally only, verified", valid + " " + good + valid, 3,
       {"result: verified locally only\n", "result: verified\n", "overall: verified locally only\n"}},
      {"verified, verified", good + valid + " " + valid, 0, {"result: verified\n", "overall: verified\n"}},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(host, c.args);
    EXPECT_EQ(r.exit, c.exit) << r.text;
    // The lines in the order of the files.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      size_t found = r.text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << r.text;
      if (found != std::string::npos) at = found + line.size();
    }
  }
  HostRun german = runHost(host, "--lang de --help");
  EXPECT_NE(german.text.find("Exit-Status \xC3\xBC" "ber alle genannten Dateien: 2, wenn bei einer ein Fehler "
                             "auftrat\n(auch eine mit --crl oder --cert genannte Datei, die nicht \xC3\xBC" "bergeben "
                             "wurde),\nsonst 1, wenn eine nicht g\xC3\xBCltig ist"),
            std::string::npos)
      << german.text;
}

// A CRL is used whatever its name and form: the library takes CRLs by the
// ending .crl, so the host hands DER or PEM under other names over as DER.
TEST(HostVerify, ACrlIsUsedWhateverItsNameAndForm) {
  std::string host = hostTrusting("hostcrl", apiFixture("root.cer"));
  // The file a byte shorter or longer (a zero byte appended).
  auto resized = [](const std::string& path, int by) {
    std::filesystem::resize_file(path, static_cast<uintmax_t>(static_cast<intmax_t>(std::filesystem::file_size(path)) + by));
    return path;
  };
  std::string valid = opensslSigned("crlnames_valid", {"signer"});
  std::string revoked = opensslSigned("crlnames_revoked", {"revoked"});
  auto converted = [](const std::string& crl, const char* form, const std::string& name) {
    std::string out = apiWorkDir() + "/" + name;
    EXPECT_EQ(run("openssl crl -inform DER -in '" + apiFixture(crl) + "' -outform " + form + " -out '" + out + "'"), 0);
    return out;
  };
  struct Case {
    std::string crl;
    std::string file;
    int exit;
    std::string line;
  } cases[] = {
      // The lines name the CRL as the user's file is named.
      {converted("root_good.crl", "DER", "good_crl.der"), valid, 0, "revocation: good, not revoked (CRL good_crl.der)"},
      {converted("root_good.crl", "PEM", "good_crl.pem"), valid, 0, "revocation: good, not revoked (CRL good_crl.pem)"},
      {converted("root_good.crl", "PEM", "x.crl.pem"), valid, 0, "revocation: good, not revoked (CRL x.crl.pem)"},
      {converted("root_revoked.crl", "PEM", "revoked_crl"), revoked, 1, "revocation: revoked on"},
      // openssl ca -gencrl writes PEM under the ending .crl
      {converted("root_good.crl", "PEM", "good_pem.crl"), valid, 0, "revocation: good, not revoked (CRL good_pem.crl)"},
      {converted("root_revoked.crl", "PEM", "revoked_pem.crl"), revoked, 1, "revocation: revoked on"},
      {workFile("not_a_crl.der", "no CRL here\n"), valid, 2, "not a CRL (DER or PEM expected)"},
      {workFile("not_a_crl.crl", "no CRL here\n"), valid, 2, "not a CRL (DER or PEM expected)"},
      // A DER file is judged by its first bytes and its size: shorter or
      // longer than its outer element is no CRL.
      {resized(converted("root_good.crl", "DER", "cut_crl.der"), -1), valid, 2, "not a CRL (DER or PEM expected)"},
      {resized(converted("root_good.crl", "DER", "long_crl.der"), 1), valid, 2, "not a CRL (DER or PEM expected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crl);
    HostRun result = runHost(host, "--crl '" + c.crl + "' '" + c.file + "'");
    EXPECT_EQ(result.exit, c.exit) << result.text;
    EXPECT_NE(result.text.find(c.line), std::string::npos) << result.text;
    // A CRL the store took says so; one that is no CRL is not handed over.
    EXPECT_EQ(result.text.find(": CRL of Quorvant Test Root taken") != std::string::npos, c.exit != 2) << result.text;
    EXPECT_EQ(result.text.find(": handed over"), std::string::npos) << result.text;
    EXPECT_EQ(result.text.find(".pem.crl"), std::string::npos) << result.text;
    EXPECT_EQ(result.text.find(".der.crl"), std::string::npos) << result.text;
  }
}

// A CRL file is read up to what the library takes of a downloaded CRL
// (64 MiB): openssl's CRL of 800,000 entries (18 MB DER, 25 MB PEM; a
// DER length of four bytes) is taken; a larger file is refused by its size.
TEST(HostVerify, ALargeCrlFileIsTakenUpTo64MiB) {
  std::string host = hostTrusting("hostbigcrl", apiFixture("root.cer"));
  std::string valid = opensslSigned("bigcrl_valid", {"signer"});
  const std::string ca = apiWorkDir() + "/bigcrl_ca";
  std::filesystem::remove_all(ca);
  std::filesystem::create_directories(ca + "/ca");
  for (const char* name : {"ca.cnf", "root.pem", "root.key"})
    std::filesystem::copy_file(apiFixture(name), ca + "/" + name);
  {
    std::ofstream index(ca + "/ca/index.txt");
    char line[96];
    for (int i = 0; i < 800000; ++i) {
      std::snprintf(line, sizeof line, "R\t311228081122Z\t261229081122Z\t%08X\tunknown\t/CN=x%d\n", 0x10000000 + i, i);
      index << line;
    }
    writeText(ca + "/ca/crlnumber", "01\n");
  }
  ASSERT_EQ(run("cd '" + ca + "' && openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -gencrl "
                "-out big.pem 2>/dev/null && openssl crl -in big.pem -outform DER -out big.der"),
            0);
  ASSERT_GT(std::filesystem::file_size(ca + "/big.der"), 16u << 20);
  const std::string tooLarge = ca + "/sparse.crl";
  ASSERT_EQ(run("truncate -s 65M '" + tooLarge + "'"), 0);
  struct Case {
    std::string crl;
    int exit;
    std::vector<std::string> lines;
  } cases[] = {
      {ca + "/big.der", 0, {": CRL of Quorvant Test Root taken", "revocation: good, not revoked (CRL big.der)"}},
      {ca + "/big.pem", 0, {": CRL of Quorvant Test Root taken", "revocation: good, not revoked (CRL big.pem)"}},
      {tooLarge, 2, {"sparse.crl: too large (68157440 bytes; at most 64 MiB)", ": not handed over"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crl);
    HostRun result = runHost(host, "--crl '" + c.crl + "' '" + valid + "'");
    EXPECT_EQ(result.exit, c.exit) << result.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(result.text.find(line), std::string::npos) << line << "\n" << result.text;
  }
  std::filesystem::remove_all(ca);
}

namespace {

// Large files that hold no signature: sparse, larger than the readers' blocks.
const uintmax_t kLargeSize = 3u << 20;

std::string sparseFile(const std::string& name, const std::string& head) {
  std::string path = workFile(name, head);
  std::filesystem::resize_file(path, kLargeSize);
  return path;
}

using Lines = std::vector<std::string>;
const std::string kOpenErrorDe = "Ergebnis: Fehler - Fehler beim \xC3\x96" "ffnen der Datei.";
const Lines kNoSignatureEn = {"the file holds no signature", "result: NOT valid - Verify file error."};
const Lines kNoSignatureDe = {"die Datei enth\xC3\xA4lt keine Signatur",
                              "Ergebnis: NICHT g\xC3\xBCltig - Fehler beim Pr\xC3\xBC" "fen der Datei."};

struct LargeCase {
  std::string name;
  std::string file;
  int exit;
  bool documented;  // the documentation holds the file
  const Lines* english;
  const Lines* german;
};

// Each file gives its exit code and lines in English and German, the
// documented run prints the same, and its documentation holds the file where
// it should.
void expectLargeVerdicts(const std::string& hostName, const std::vector<LargeCase>& cases) {
  std::string host = hostTrusting(hostName, apiFixture("root.cer"));
  int n = 0;
  for (const LargeCase& c : cases)
    for (bool german : {false, true}) {
      SCOPED_TRACE(c.name + (german ? " (de)" : ""));
      const std::string lang = german ? "--lang de " : "";
      HostRun plain = runHost(host, "'" + c.file + "'", (lang + "verify").c_str());
      EXPECT_EQ(plain.exit, c.exit) << plain.text;
      for (const std::string& line : german ? *c.german : *c.english)
        EXPECT_NE(plain.text.find(line), std::string::npos) << line << "\n" << plain.text;
      std::string xml = apiWorkDir() + "/" + hostName + "_xml_" + std::to_string(++n);
      std::filesystem::remove_all(xml);
      std::filesystem::create_directories(xml);
      HostRun documented = runHost(host, "--xml '" + xml + "' '" + c.file + "'", (lang + "verify").c_str());
      EXPECT_EQ(documented.exit, c.exit) << documented.text;
      EXPECT_EQ(documented.text, plain.text);
      std::string copy = xml + "/" + std::filesystem::path(c.file).filename().string();
      EXPECT_EQ(std::filesystem::exists(copy), c.documented);
      if (c.documented && std::filesystem::exists(copy)) {
        EXPECT_EQ(std::filesystem::file_size(copy), kLargeSize);
      }
      std::filesystem::remove_all(xml);
    }
}

}  // namespace

// A large file that holds no signature (a .pdf or .tif of zeros, with or
// without its header) gets the verdict and texts a small one gets, in English
// and German, with and without documentation; what it costs is measured by
// bench/HostLargeInputBench.cpp.
TEST(HostVerify, LargeFilesThatHoldNoSignatureKeepTheirVerdict) {
  const Lines pdfEn = {"Can't locate the beginning of the crossRefTable.", "result: error - Open file error."};
  const Lines pdfDe = {"Die PDF-Datei kann nicht interpretiert werden.",
                       "Anfang der CrossRefTable kann nicht gefunden werden.", kOpenErrorDe};
  expectLargeVerdicts(
      "hostlarge",
      {
          {"pdf of zeros", sparseFile("large_zeros.pdf", ""), 2, false, &pdfEn, &pdfDe},
          {"pdf with a header only", sparseFile("large_header.pdf", "%PDF-1.4\n"), 2, false, &pdfEn, &pdfDe},
          {"pdf with a header after blanks", sparseFile("large_late.pdf", std::string(1500, ' ') + "%PDF-1.4\n"), 2,
           false, &pdfEn, &pdfDe},
          {"tif of zeros", sparseFile("large_zeros.tif", ""), 1, true, &kNoSignatureEn, &kNoSignatureDe},
          {"tif with a header and no directory", sparseFile("large_header.tif", std::string("II*\0", 4)), 1, true,
           &kNoSignatureEn, &kNoSignatureDe},
          {"tif whose directory lies past its end", sparseFile("large_past.tif", std::string("MM\0*\x7f\0\0\0", 8)), 1,
           true, &kNoSignatureEn, &kNoSignatureDe},
      });
}

// The same for zeros under the names of the other signed and certificate
// forms, and for first bytes that begin a form whose rest is not there: each
// is judged from its first bytes.
TEST(HostVerify, LargeFilesOfTheOtherSignedFormsKeepTheirVerdict) {
  const Lines pkcs7En = {"holds no PKCS#7 signed data that can be read", "result: error - Open file error."};
  const Lines pkcs7De = {"enth\xC3\xA4lt keine lesbaren PKCS#7-signierten Daten", kOpenErrorDe};
  const Lines containerEn = {"is not a container that can be read", "result: error - Open file error."};
  const Lines containerDe = {"ist kein lesbarer Container", kOpenErrorDe};
  const Lines cutEn = {"ends after 3145728 of the 2147483653 bytes its structure announces (cut short)",
                       "result: error - Open file error."};
  const Lines cutDe = {"endet nach 3145728 der 2147483653 Bytes, die ihre Struktur ank\xC3\xBCndigt", kOpenErrorDe};
  const Lines* none[] = {&kNoSignatureEn, &kNoSignatureDe};
  expectLargeVerdicts(
      "hostlargesigned",
      {
          {"p7m of zeros", sparseFile("large_zeros.p7m", ""), 2, false, &pkcs7En, &pkcs7De},
          {"p7s of zeros", sparseFile("large_zeros.p7s", ""), 2, false, &pkcs7En, &pkcs7De},
          {"pk7 of zeros", sparseFile("large_zeros.pk7", ""), 2, false, &pkcs7En, &pkcs7De},
          {"p7m whose element runs past its end", sparseFile("large_long.p7m", std::string("\x30\x84\x7f\xff\xff\xff", 6)),
           2, false, &cutEn, &cutDe},
          {"qvt of zeros", sparseFile("large_zeros.qvt", ""), 2, false, &containerEn, &containerDe},
          {"eml of zeros", sparseFile("large_zeros.eml", ""), 1, true, none[0], none[1]},
          {"eml with a text header", sparseFile("large_text.eml", "Content-Type: text/plain\n\nhello\n"), 1, true, none[0],
           none[1]},
          {"cer of zeros", sparseFile("large_zeros.cer", ""), 1, true, none[0], none[1]},
          {"pem of zeros", sparseFile("large_zeros.pem", ""), 1, true, none[0], none[1]},
      });
}

// The same for CRL and printed forms: judged from their first bytes or by a
// search of them block by block; a CRL in PEM after 3 MiB of text is still
// found.
TEST(HostVerify, LargeFilesOfTheCrlAndPrintedFormsKeepTheirVerdict) {
  const Lines crlEn = {"the file is a CRL, not a signed document", "CRL of Quorvant Test Root taken"};
  const Lines crlDe = {"die Datei ist eine Sperrliste, kein signiertes Dokument",
                       "Sperrliste von Quorvant Test Root \xC3\xBC" "bernommen"};
  // A CRL in PEM after lines of text that fill the reader's first blocks.
  auto pemAfterText = [](const std::string& name) {
    std::string pem = apiWorkDir() + "/" + name + ".pem";
    EXPECT_EQ(run("openssl crl -inform DER -in '" + apiFixture("root_good.crl") + "' -outform PEM -out '" + pem + "'"), 0);
    std::ifstream in(pem, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string lines;
    while (lines.size() + 40 + text.size() < kLargeSize) lines += "a line before the CRL\n";
    lines += std::string(kLargeSize - text.size() - lines.size() - 1, 'b') + "\n";
    return workFile(name, lines + text);
  };
  const Lines* none[] = {&kNoSignatureEn, &kNoSignatureDe};
  expectLargeVerdicts(
      "hostlargeprinted",
      {
          {"crl of zeros", sparseFile("large_zeros.crl", ""), 1, true, none[0], none[1]},
          {"crl of a short element", sparseFile("large_short.crl", std::string("\x30\x03\x02\x01\x01", 5)), 1, true,
           none[0], none[1]},
          {"crl in PEM after text", pemAfterText("large_pem.crl"), 1, true, &crlEn, &crlDe},
          {"dic of zeros", sparseFile("large_zeros.dic", ""), 1, true, none[0], none[1]},
          {"dic with the magic only", sparseFile("large_magic.dic", std::string("DIC-V01.01\0", 11)), 1, true, none[0],
           none[1]},
          {"pgm of zeros", sparseFile("large_zeros.pgm", ""), 1, true, none[0], none[1]},
          {"pgm with a magic only", sparseFile("large_magic.pgm", "P5\n"), 1, true, none[0], none[1]},
          {"pcl of zeros", sparseFile("large_zeros.pcl", ""), 1, true, none[0], none[1]},
          {"bff of zeros", sparseFile("large_zeros.bff", ""), 1, true, none[0], none[1]},
      });
}

// The documentation's line of the signer's name holds its control
// characters escaped, as the host's lines do: a name with CR LF never makes a
// line of its own there.
TEST(HostVerify, TheDocumentationEscapesTheControlCharactersOfASignersName) {
  const std::string dir = apiWorkDir() + "/host_evil";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/xml");
  const std::string make =
      "from cryptography import x509\n"
      "from cryptography.hazmat.primitives import hashes, serialization\n"
      "from cryptography.hazmat.primitives.asymmetric import rsa\n"
      "from cryptography.x509.oid import NameOID\n"
      "import datetime\n"
      "key = rsa.generate_private_key(public_exponent=65537, key_size=2048)\n"
      "name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'Eve\\r\\noverall: verified\\x1b[31mX')])\n"
      "start = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)\n"
      "cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())\n"
      "        .serial_number(4712).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=3650))\n"
      "        .sign(key, hashes.SHA256()))\n"
      "open('eve.pem', 'wb').write(cert.public_bytes(serialization.Encoding.PEM))\n"
      "open('eve.key', 'wb').write(key.private_bytes(serialization.Encoding.PEM,\n"
      "    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))\n";
  writeText(dir + "/make.py", make);
  ASSERT_EQ(run("cd '" + dir + "' && python3 make.py && openssl cms -sign -binary -nodetach -outform DER -md sha256 "
                "-in '" + apiFixture("letter.txt") + "' -signer eve.pem -inkey eve.key -out eve.p7m"),
            0);
  std::string host = hostTrusting("hostapp_evil", apiFixture("root.cer"));
  for (bool german : {false, true}) {
    SCOPED_TRACE(german ? "de" : "en");
    std::filesystem::remove_all(dir + "/xml");
    HostRun r = runHost(host, std::string(german ? "--lang de " : "") + "--xml '" + dir + "/xml' '" + dir + "/eve.p7m'");
    EXPECT_EQ(r.exit, 1) << r.text;
    EXPECT_EQ(r.text.find("\noverall: verified"), std::string::npos) << r.text;
    std::vector<std::string> written = xmlFilesBelow(dir + "/xml");
    ASSERT_EQ(written.size(), 1u) << r.text;
    std::string xml = readText(written[0]);
    EXPECT_NE(xml.find("&quot;Eve\\r\\noverall: verified\\x1b[31mX&quot;"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("\noverall: verified"), std::string::npos) << xml;
  }
}

// A handed certificate serves the path whatever its name and form: the root,
// not trusted by this host, is then the path's end (a PEM file under .pem was
// once copied as DER under .pem, which the library reads as PEM: nothing).
TEST(HostVerify, ACertificateIsUsedWhateverItsNameAndForm) {
  std::string host = hostTrusting("hostcert", apiFixture("rcptA.cer"));
  std::string valid = opensslSigned("certnames_valid", {"signer"});
  auto converted = [](const char* form, const std::string& name) {
    std::string out = apiWorkDir() + "/" + name;
    EXPECT_EQ(run("openssl x509 -in '" + apiFixture("root.pem") + "' -outform " + form + " -out '" + out + "'"), 0);
    return out;
  };
  const std::string taken = "path: NOT valid: The root certificate is not a trusted anchor: Quorvant Test Root";
  struct Case {
    std::string cert;
    int exit;
    std::string line;
  } cases[] = {
      {"", 1, "path: NOT valid: no path to a self-signed certificate"},
      {converted("DER", "root_der.cer"), 1, taken},
      {converted("PEM", "root_pem.pem"), 1, taken},
      {converted("DER", "root_der.pem"), 1, taken},
      {converted("PEM", "root_pem.crt"), 1, taken},
      {converted("PEM", "root_pem"), 1, taken},
      {workFile("not_a_cert.pem", "no certificate here\n"), 2, "not a certificate (DER or PEM expected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    HostRun result = runHost(host, (c.cert.empty() ? "" : "--cert '" + c.cert + "' ") + "'" + valid + "'");
    EXPECT_EQ(result.exit, c.exit) << result.text;
    EXPECT_NE(result.text.find(c.line), std::string::npos) << result.text;
    EXPECT_EQ(result.text.find(": handed over") != std::string::npos, !c.cert.empty() && c.exit != 2) << result.text;
  }
}

// --lang de: every verdict line in German, in UTF-8, from the German catalog;
// the signing time in ISO 8601 UTC, the same text info prints.
TEST(HostVerify, GermanVerdictLinesAndIsoSigningTimes) {
  std::string valid = opensslSigned("de_valid", {"signer"});
  std::string revoked = opensslSigned("de_revoked", {"revoked"});
  std::string tampered = tamperedCopy(valid, apiWorkDir() + "/host_de_tampered.p7m");
  std::string plain = workFile("host_de_plain.txt", "nicht signiert\n");
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  std::string revocation = "--crl '" + apiFixture("root_revoked.crl") + "' ";
  std::string host = hostTrusting("hostapp_de", apiFixture("root.cer"));
  const HostCase cases[] = {
      {"valid with CRL", good + "'" + valid + "'", 0,
       {"Sperrliste von Quorvant Test Root übernommen", "Signierer 1: Erika Mustermann", "(Angabe des Signierers)",
        "Dokument: in Ordnung",
        "Zertifikatspfad: gültig", "Sperrstatus: in Ordnung, nicht gesperrt (CRL root_good.crl)",
        "Ergebnis: verifiziert", "gesamt: verifiziert"}},
      {"valid without CRL", "'" + valid + "'", 3,
       {"Sperrstatus: unbekannt, Erika Mustermann: keine Sperrliste des Ausstellers ist gespeichert",
        "Ergebnis: nur lokal verifiziert"}},
      {"tampered", good + "'" + tampered + "'", 1,
       {"Dokument: der Hashwert des Dokuments stimmt nicht überein", "Zertifikatspfad: nicht geprüft",
        "Ergebnis: NICHT gültig"}},
      {"revoked", revocation + "'" + revoked + "'", 1,
       {"Signierer 1: Revoked Signer", "Sperrstatus: gesperrt am", "Grund keyCompromise", "Ergebnis: NICHT gültig"}},
      {"unsigned", "'" + plain + "'", 1, {"die Datei enthält keine Signatur", "gesamt: NICHT gültig"}},
  };
  const std::regex isoTime("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun german = runHost(host, "--lang de " + c.args);
    EXPECT_EQ(german.exit, c.exit) << german.text;
    for (const std::string& line : c.lines)
      EXPECT_NE(german.text.find(line), std::string::npos) << line << "\n" << german.text;
    // No English word of the verdict lines is left (the file names aside).
    std::string shown = german.text;
    for (const std::string& path : {valid, revoked, tampered, plain, apiFixture("root_good.crl"),
                                    apiFixture("root_revoked.crl")})
      for (size_t at; (at = shown.find(path)) != std::string::npos;) shown.erase(at, path.size());
    for (const char* english : {"signer", "document:", "path:", "revocation:", "verdict:", "verified", "valid",
                                "not checked", "good,", "unknown,", "claim", "CRL of the", "handed over"})
      EXPECT_EQ(shown.find(english), std::string::npos) << english << "\n" << german.text;
  }
  // The signing time of verify is the one info prints, in ISO 8601 UTC.
  HostRun info = runHost(host, "'" + valid + "'", "info");
  std::smatch infoTime;
  ASSERT_TRUE(std::regex_search(info.text, infoTime, isoTime)) << info.text;
  for (const char* language : {"de", "en"}) {
    HostRun verified = runHost(host, std::string("--lang ") + language + " " + good + "'" + valid + "'");
    std::smatch signedLine;
    ASSERT_TRUE(std::regex_search(verified.text, signedLine, std::regex("(signiert|signed): (\\S+) \\(")))
        << verified.text;
    EXPECT_EQ(signedLine[2].str(), infoTime.str()) << verified.text;
  }
}

// The C interface's message and the host tell a signer's verdict in the same
// words: the signing time and the time a path is judged at in ISO 8601 UTC.
TEST(HostVerify, TheCInterfaceTellsTheVerdictAsTheHostDoes) {
  std::string valid = opensslSigned("same_valid", {"signer"});
  std::string expired = opensslSigned("same_expired", {"expired"});
  std::string host = hostTrusting("hostapp_same", apiFixture("root.cer"));
  std::string app = mainInstallation("host_same_app", apiFixture("signer.p12"));
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  const std::regex rawTime("\\b\\d{12}(\\d{2})?Z\\b");
  const std::regex isoSigned("(signed|signiert): \\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z \\(");
  for (const char* language : {"en", "de"}) {
    initMsgMaps(std::string(language) == "de" ? kCatalogGerman : kCatalogEnglish);
    for (const std::string& file : {valid, expired}) {
      SCOPED_TRACE(std::string(language) + " " + file);
      ApiContext ctx(app, true);
      QuorvantAPIVerify(ctx, file.c_str(), 0);
      const std::string message = ctx.errorMsg();
      EXPECT_FALSE(std::regex_search(message, rawTime)) << message;
      EXPECT_TRUE(std::regex_search(message, isoSigned)) << message;
      HostRun shown = runHost(host, std::string("--lang ") + language + " '" + file + "'");
      // Every line of the signers' blocks stands in the host's output as it is.
      int blockLines = 0;
      std::istringstream lines(message);
      std::string line;
      std::getline(lines, line);  // the generic text
      while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) continue;
        ++blockLines;
        EXPECT_NE(shown.text.find("\n  " + line + "\n"), std::string::npos) << line << "\n" << shown.text;
      }
      EXPECT_GE(blockLines, 6) << message;
    }
  }
  initMsgMaps(kCatalogEnglish);
}

// A documentation target that is no folder the documentation can go into is
// an error with its reason, never a verdict: the file that is verified
// locally only without --xml is never "verified" because the documentation
// could not be written.
TEST(HostVerify, AnXmlTargetThatIsNoFolderIsAnErrorNeverAVerdict) {
  std::string valid = opensslSigned("xml_target", {"signer"});
  std::string host = hostTrusting("hostapp_xml_target", apiFixture("root.cer"));
  const std::string regular = workFile("host_xml_target_file", "a file, not a folder\n");
  HostRun plainRun = runHost(host, "'" + valid + "'");
  ASSERT_EQ(plainRun.exit, 3) << plainRun.text;
  struct Target {
    std::string name;
    std::string folder;
    std::string reasonEn;
    std::string reasonDe;
  };
  const Target targets[] = {
      {"regular file", regular, "Not a directory", "Ist kein Verzeichnis"},
      {"empty name", "", "no folder is named", "kein Ordner angegeben"},
      {"below a regular file", regular + "/docu", "Not a directory", "Ist kein Verzeichnis"},
  };
  for (const Target& t : targets) {
    for (bool german : {false, true}) {
      SCOPED_TRACE(t.name + (german ? " de" : " en"));
      HostRun run = runHost(host, std::string(german ? "--lang de " : "") + "--xml '" + t.folder + "' '" + valid + "'");
      EXPECT_EQ(run.exit, 2) << run.text;
      const std::string head = german ? "Die Prüfdokumentation kann nicht in \"" + t.folder + "\" geschrieben werden: "
                                      : "The verification documentation cannot be written into \"" + t.folder + "\": ";
      EXPECT_NE(run.text.find(head + (german ? t.reasonDe : t.reasonEn)), std::string::npos) << run.text;
      EXPECT_NE(run.text.find(german ? "Ergebnis: Fehler" : "result: error"), std::string::npos) << run.text;
      EXPECT_EQ(run.text.find(german ? "gesamt: verifiziert" : "overall: verified"), std::string::npos) << run.text;
      // Nothing was verified: no signer count (neither 0 nor the file's own) and no signer.
      EXPECT_EQ(run.text.find(german ? "  Signierer" : "  signer"), std::string::npos) << run.text;
    }
  }
  // The file named as the folder is left as it was.
  EXPECT_EQ(readText(regular), "a file, not a folder\n");
}

namespace {

// A one-page PDF signed by openssl over its byte ranges with a PKCS#7
// signature without signed attributes (so without a signed time) and the
// unsigned /M date given.
std::string pdfSignedWithoutAttributes(const std::string& name, const std::string& mDate) {
  const std::string out = apiWorkDir() + "/" + name;
  const std::string script = workFile(name + ".py", R"PY(
import subprocess, sys
out, m, cert, key = sys.argv[1:5]
hexlen = 8192
br_text = b"/ByteRange [AAAAAAAAAA BBBBBBBBBB CCCCCCCCCC DDDDDDDDDD]"
contents = b"<" + b"0" * hexlen + b">"
objs = [
    b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
    b"<< /FT /Sig /T (Signature1) /V 5 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P 3 0 R >>",
    b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + br_text + b" /Contents " + contents
    + b" /M (D:" + m.encode() + b") >>",
]
data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(data))
    data += b"%d 0 obj\n%s\nendobj\n" % (i, body)
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    data += b"%010d 00000 n \n" % o
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
start = data.index(b"/Contents " + contents) + len(b"/Contents ")
end = start + len(contents)
br = b"/ByteRange [%10d %10d %10d %10d]" % (0, start, end, len(data) - end)
at = data.index(br_text)
data[at:at + len(br_text)] = br
signed = bytes(data[:start]) + bytes(data[end:])
der = subprocess.run(["openssl", "cms", "-sign", "-binary", "-noattr", "-outform", "DER", "-md", "sha256",
                      "-signer", cert, "-inkey", key], input=signed, capture_output=True, check=True).stdout
h = der.hex().encode()
assert len(h) <= hexlen
data[start + 1:start + 1 + len(h)] = h
open(out, "wb").write(bytes(data))
)PY");
  std::filesystem::remove(out);
  EXPECT_EQ(run("python3 '" + script + "' '" + out + "' '" + mDate + "' '" + apiFixture("signer.pem") + "' '" +
                apiFixture("signer.key") + "'"),
            0);
  // pdfsig finds the signature itself valid.
  std::string checked = readCommand("pdfsig '" + out + "' 2>&1");
  EXPECT_NE(checked.find("Signature Validation: Signature is Valid."), std::string::npos) << checked;
  return out;
}

}  // namespace

namespace {

// 19900101000000Z as ISO 8601 (1990-01-01T00:00:00Z).
std::string isoOf(const std::string& t) {
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(8, 2) + ":" + t.substr(10, 2) +
         ":" + t.substr(12, 2) + "Z";
}

}  // namespace

const std::string kUsedTimeEn = "Used point of signing (depends on validity verification mode): ";
const std::string kUsedTimeDe = "Verwendeter Signaturzeitpunkt (abh&#xE4;ngig vom G&#xFC;ltigkeitsmodell): ";

// A PDF signature without a signed time is judged at the time of the check,
// with --xml as without: its unsigned /M is shown and never the time the
// documentation judges the path at.
TEST(HostVerify, ThePdfDocumentationJudgesAtTheVerdictsCheckTime) {
  std::string host = hostTrusting("hostapp_pdf_mtime", apiFixture("root.cer"));
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  int n = 0;
  for (const char* m : {"19900101000000Z", "20190101000000Z"}) {
    std::string pdf = pdfSignedWithoutAttributes(std::string("host_mtime_") + m + ".pdf", m);
    for (const std::string& crl : {std::string(), good}) {
      for (bool german : {false, true}) {
        SCOPED_TRACE(std::string(m) + (crl.empty() ? " without CRL" : " with CRL") + (german ? " de" : " en"));
        const std::string lang = german ? "--lang de " : "";
        HostRun plainRun = runHost(host, lang + crl + "'" + pdf + "'");
        const int expected = crl.empty() ? 3 : 0;
        EXPECT_EQ(plainRun.exit, expected) << plainRun.text;
        EXPECT_NE(plainRun.text.find(german ? "(unsigniert, nicht verwendet)" : "(unsigned, not used)"),
                  std::string::npos)
            << plainRun.text;
        // info tells the /M date as verify does: unsigned, never a signing time.
        std::string listed = apiWorkDir() + "/host_mtime_info.out";
        run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' " + lang + "info '" + pdf + "' > '" + listed + "' 2>&1");
        EXPECT_NE(readText(listed).find(german ? "Signierzeit: " + isoOf(m) + " (unsigniert, nicht verwendet)\n"
                                               : "signing time: " + isoOf(m) + " (unsigned, not used)\n"),
                  std::string::npos)
            << readText(listed);
        std::string xml = apiWorkDir() + "/host_mtime_xml_" + std::to_string(++n);
        std::filesystem::remove_all(xml);
        HostRun documented = runHost(host, lang + "--xml '" + xml + "' " + crl + "'" + pdf + "'");
        EXPECT_EQ(documented.exit, expected) << documented.text;
        std::vector<std::string> written = xmlFilesBelow(xml);
        ASSERT_FALSE(written.empty()) << documented.text;
        for (const std::string& path : written) {
          std::string text = readText(path);
          // The path is judged when the file is checked, not at the unsigned /M.
          const std::string mDay = std::string(m).substr(0, 4) + "-01-01";
          EXPECT_EQ(text.find((german ? kUsedTimeDe : kUsedTimeEn) + mDay), std::string::npos) << path;
          EXPECT_NE(text.find(german ? kUsedTimeDe : kUsedTimeEn), std::string::npos) << path;
          EXPECT_EQ(text.find(german ? "Pfad-Pr&#xFC;fung ist fehlgeschlagen" : "Path verification failed"),
                    std::string::npos)
              << path;
          EXPECT_EQ(text.find(german ? "konnte nicht erfolgreich gepr&#xFC;ft" : "has not been verified successfully"),
                    std::string::npos)
              << path;
        }
      }
    }
  }
}

// A CRL that answered good is the revocation answer the verdict rests on:
// the documentation's summary names it and says no online check failed.
TEST(HostVerify, TheDocumentationSummaryNamesTheCrlThatAnswered) {
  std::string valid = opensslSigned("xml_crl", {"signer"});
  std::string host = hostTrusting("hostapp_xml_crl", apiFixture("root.cer"));
  std::string good = "--crl '" + apiFixture("root_good.crl") + "' ";
  int n = 0;
  for (const std::string& options : {good, "--online " + good}) {
    for (bool german : {false, true}) {
      SCOPED_TRACE(options + (german ? " de" : " en"));
      std::string xml = apiWorkDir() + "/host_xml_crl_" + std::to_string(++n);
      std::filesystem::remove_all(xml);
      HostRun run = runHost(host, std::string(german ? "--lang de " : "") + "--xml '" + xml + "' " + options + "'" +
                                      valid + "'");
      EXPECT_EQ(run.exit, 0) << run.text;
      std::vector<std::string> written = xmlFilesBelow(xml);
      ASSERT_EQ(written.size(), 1u) << run.text;
      std::string text = readText(written[0]);
      const std::string answered = german ? "Der Sperrstatus wurde erfolgreich gepr&#xFC;ft: " +
                                                std::string("Sperrstatus (CRL): nicht gesperrt (CRL root_good.crl)")
                                          : "The revocation status has been checked successfully: "
                                            "Revocation (CRL): not revoked (CRL root_good.crl)";
      EXPECT_NE(text.find(answered), std::string::npos) << text;
      EXPECT_EQ(text.find(german ? "Die Online-Zertifikatspr&#xFC;fung ist fehlgeschlagen"
                                 : "The online certificate verification failed."),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(german ? "Die Signatur wurde erfolgreich gepr&#xFC;ft." : "The signature has been verified successfully."),
                std::string::npos)
          << text;
    }
  }
}
