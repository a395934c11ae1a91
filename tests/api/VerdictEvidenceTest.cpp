// A verdict is never stronger than its evidence: a CRL answers only for times
// within its own validity, one that has expired since not for a time the
// signer merely claims, and a revocation it lists wins; a revocation after
// a signing time the signer merely claims, or a CRL issued after the
// certificate expired, never gives "verified"; a revoked issuer is named;
// the signer's purpose, the RSA key lengths along the path and the signed
// attributes are judged; an algorithm the library does not implement is an
// error, not a broken signature. Files and CRLs are made by openssl at the
// test's run (tests/fixtures/make_verdict_evidence.sh) and judged by
// openssl cms -verify where openssl has a view; the host (English and
// German, with and without the documentation) and the C interface tell the
// same verdict.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <sstream>

#include "ApiFixtures.h"
#include "EvidenceFixtures.h"
#include "asn1/Time.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "messages/MsgTextData.h"
#include "platform/UiToolkit.h"

namespace {

// The fixture's times are the clock's at the run: made once per process.
const std::string& evidenceDir() {
  static const std::string dir = makeVerdictEvidence("evidence");
  return dir;
}

std::string fixture(const std::string& name) { return evidenceDir() + "/" + name; }

struct HostRun {
  int exit;
  std::string text;
};

HostRun runHost(const std::string& host, const std::string& args) {
  std::string out = apiWorkDir() + "/evidence_host.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + args + " > '" + out + "' 2>&1");
  return {WEXITSTATUS(status), readText(out)};
}

// The host's verdict of the arguments in English, in German and with the
// documentation written into the folder: the same exit each time, and the
// lines given in each language; the English run.
HostRun expectHostTells(const std::string& host, const std::string& args, int exit,
                        const std::vector<std::string>& english, const std::vector<std::string>& german,
                        const std::string& folder) {
  HostRun told = runHost(host, args);
  EXPECT_EQ(told.exit, exit) << told.text;
  for (const std::string& line : english) EXPECT_NE(told.text.find(line), std::string::npos) << line << "\n" << told.text;
  HostRun inGerman = runHost(host, "--lang de " + args);
  EXPECT_EQ(inGerman.exit, exit) << inGerman.text;
  for (const std::string& line : german)
    EXPECT_NE(inGerman.text.find(line), std::string::npos) << line << "\n" << inGerman.text;
  // Asking for the documentation changes no verdict.
  HostRun documented = runHost(host, "--xml '" + folder + "' " + args);
  EXPECT_EQ(documented.exit, exit) << documented.text;
  return told;
}

// openssl's finding on the file with the root trusted: with these CRLs and
// -crl_check_all when any are named.
std::string opensslVerdict(const std::string& file, const std::vector<std::string>& crls) {
  std::string trust = apiWorkDir() + "/evidence_trust.pem";
  std::string command = "cat '" + fixture("root.pem") + "'";
  for (const std::string& crl : crls) command += " '" + fixture(crl + ".crl.pem") + "'";
  EXPECT_EQ(run(command + " > '" + trust + "'"), 0);
  return readCommand("openssl cms -verify -binary -inform DER -in '" + fixture(file) + "' -CAfile '" + trust + "'" +
                     (crls.empty() ? "" : " -crl_check_all") +
                     " -out /dev/null 2>&1 | grep -o 'Verification successful\\|Verify error: .*\\|attribute error' | "
                     "head -1 | tr -d '\\n'");
}

struct Row {
  std::string name;
  std::vector<std::string> certs;  // handed with --cert, in order
  std::vector<std::string> crls;   // handed with --crl, in order
  std::string file;
  int exit;
  std::vector<std::string> lines;    // in the English output
  std::vector<std::string> german;   // in the German output
  std::string openssl;               // openssl's finding; empty: openssl has no view
};

std::string hostArgs(const Row& row) {
  std::string args;
  for (const std::string& cert : row.certs) args += "--cert '" + fixture(cert + ".cer") + "' ";
  for (const std::string& crl : row.crls) args += "--crl '" + fixture(crl + ".crl") + "' ";
  return args + "'" + fixture(row.file) + "'";
}

// The last line of a file that was read and uses an algorithm the library
// does not implement.
const std::string kNotSupportedEn =
    "result: error - Verify file error: the file uses an algorithm that is not supported.\n";
const std::string kNotSupportedDe =
    "Ergebnis: Fehler - Fehler beim Prüfen der Datei: die Datei verwendet einen nicht unterstützten Algorithmus.\n";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"a CRL not yet valid answers nothing",
       {"inter"},
       {"root_revoking", "inter_future"},
       "good.p7m",
       3,
       {"inter_future.crl: CRL of Verdict Intermediate not taken: the CRL is not yet valid (thisUpdate ",
        "revocation: unknown, Verdict Good Signer: the CRL is not yet valid (thisUpdate "},
       {"Sperrliste von Verdict Intermediate nicht übernommen: die Sperrliste ist noch nicht gültig (thisUpdate "},
       "Verify error: CRL is not yet valid"},
      {"a CRL not yet valid does not replace the current one that revokes",
       {"inter"},
       {"root_revoking", "inter_current", "inter_future"},
       "rev.p7m",
       1,
       {"inter_current.crl: CRL of Verdict Intermediate taken", "revocation: revoked on",
        "reason keyCompromise (CRL inter_current.crl)", "result: NOT valid"},
       {},
       ""},
      {"nor when it is handed first",
       {"inter"},
       {"root_revoking", "inter_future", "inter_current"},
       "rev.p7m",
       1,
       {"inter_current.crl: CRL of Verdict Intermediate taken", "revocation: revoked on", "result: NOT valid"},
       {},
       ""},
      {"revoked after the signing time the signer claims",
       {"inter"},
       {"root_revoking", "inter_current"},
       "late.p7m",
       3,
       {"(keyCompromise), after the signing time the signer claims; no time stamp proves the signature older",
        "verdict: verified locally only", "result: verified locally only"},
       {"(keyCompromise), nach der Signierzeit, die der Signierer angibt; kein Zeitstempel belegt, dass die Signatur "
        "älter ist"},
       "Verify error: certificate revoked"},
      {"an expired CRL that covers only the signing time the signer claims",
       {"inter"},
       {"root_since", "inter_expired"},
       "late.p7m",
       3,
       {"revocation: unknown, the CRL that shows it not revoked has expired (nextUpdate ",
        "it covers only the signing time the signer claims", "result: verified locally only"},
       {"die Sperrliste, nach der es nicht gesperrt ist, ist abgelaufen (nextUpdate ",
        "sie deckt nur die Signierzeit, die der Signierer angibt"},
       "Verify error: CRL has expired"},
      {"the same with the current CRL beside it, which lists the revocation",
       {"inter"},
       {"root_since", "inter_expired", "inter_current"},
       "late.p7m",
       3,
       {"(keyCompromise), after the signing time the signer claims; no time stamp proves the signature older",
        "result: verified locally only"},
       {},
       ""},
      {"the same with a time stamp the signature carries, which is not taken as proof",
       {"inter"},
       {"root_revoking", "inter_current"},
       "late_stamped.p7m",
       3,
       {"(keyCompromise), after the signing time the signer claims; the time stamp the signature carries is not "
        "taken as proof of an older signature",
        "verdict: verified locally only", "result: verified locally only"},
       {"(keyCompromise), nach der Signierzeit, die der Signierer angibt; der Zeitstempel der Signatur wird nicht als "
        "Beleg einer älteren Signatur genommen"},
       "Verify error: certificate revoked"},
      {"a CRL issued after the certificate expired, one not yet valid beside it",
       {"inter"},
       {"root_revoking", "inter_current", "inter_future"},
       "expired.p7m",
       3,
       {"revocation: unknown, Verdict Expired Signer: the CRL was issued after the certificate expired",
        "result: verified locally only"},
       {"die Sperrliste wurde nach dem Ablauf des Zertifikats ausgestellt"},
       "Verify error: certificate has expired"},
      {"the issuing CA revoked by its parent's CRL",
       {"inter2"},
       {"root_revoking", "inter2"},
       "under2.p7m",
       1,
       {"path: NOT valid: The certificate is revoked: Verdict Revoked Intermediate (on ",
        "revocation: revoked on", "reason cACompromise (CRL root_revoking.crl): Verdict Revoked Intermediate",
        "result: NOT valid"},
       {"Zertifikatspfad: NICHT gültig: Das Zertifikat ist gesperrt: Verdict Revoked Intermediate (am "},
       "Verify error: certificate revoked"},
      {"extendedKeyUsage for servers only",
       {},
       {},
       "server.p7m",
       1,
       {"path: NOT valid: The extended key usage of the certificate does not allow document or e-mail signing: "
        "Verdict Server (serverAuth)"},
       {"Die erweiterte Schlüsselverwendung des Zertifikats erlaubt kein Signieren von Dokumenten oder E-Mails: "
        "Verdict Server (serverAuth)"},
       "Verify error: unsuitable certificate purpose"},
      {"signed attributes without contentType",
       {},
       {},
       "no_content_type.p7m",
       1,
       {"document: signed attributes: contentType missing", "result: NOT valid"},
       {"Dokument: signierte Attribute: contentType fehlt"},
       "attribute error"},
      {"an RSA-512 signer",
       {},
       {},
       "short.p7m",
       1,
       {"key too short (512 bits): Verdict Short Signer", "result: NOT valid"},
       {"Schlüssel zu kurz (512 Bit): Verdict Short Signer"},
       ""},
      {"an RSA-512 CA signs the signer's certificate",
       {},
       {},
       "under_short.p7m",
       1,
       {"path: NOT valid: key too short (512 bits): Verdict Short CA", "result: NOT valid"},
       {"Schlüssel zu kurz (512 Bit): Verdict Short CA"},
       ""},
      {"ECDSA",
       {},
       {},
       "ec.p7m",
       2,
       {"signer 1: Verdict EC Signer (not verified)", "document: not supported (ECDSA)",
        "verdict: not verified (algorithm not supported)", kNotSupportedEn},
       {"Verdict EC Signer (nicht verifiziert)", "nicht unterstützt (ECDSA)",
        "nicht verifiziert (Algorithmus nicht unterstützt)", kNotSupportedDe},
       ""},
      {"DSA",
       {},
       {},
       "dsa.p7m",
       2,
       {"signer 1: Verdict DSA Signer (not verified)", "document: not supported (DSA)",
        "verdict: not verified (algorithm not supported)", kNotSupportedEn},
       {"nicht unterstützt (DSA)", kNotSupportedDe},
       ""},
      {"RSA-PSS",
       {},
       {},
       "pss.p7m",
       2,
       {"signer 1: Verdict Good Signer (not verified)", "document: not supported (RSA-PSS)",
        "verdict: not verified (algorithm not supported)", kNotSupportedEn},
       {"nicht unterstützt (RSA-PSS)", kNotSupportedDe},
       ""},
      // The signature verifies; its certificate is signed with an algorithm
      // the library does not implement: the path is not judged, never told
      // as ending or failing (openssl verifies both).
      {"a signer certificate signed with RSA-SHA3-256",
       {},
       {},
       "sha3_path.p7m",
       2,
       {"signer 1: Verdict SHA3 Path Signer\n", "document: ok",
        "path: not supported (RSA-SHA3-256): The certificate is signed with an algorithm that is not supported: "
        "Verdict SHA3 Path Signer (RSA-SHA3-256)\n",
        "verdict: not verified (algorithm not supported)", kNotSupportedEn},
       {"Zertifikatspfad: nicht unterstützt (RSA-SHA3-256): Das Zertifikat ist mit einem nicht unterstützten Algorithmus "
        "signiert: Verdict SHA3 Path Signer (RSA-SHA3-256)\n",
        "nicht verifiziert (Algorithmus nicht unterstützt)", kNotSupportedDe},
       "Verification successful"},
      {"a signer certificate signed with RSA-PSS",
       {},
       {},
       "pss_path.p7m",
       2,
       {"signer 1: Verdict PSS Path Signer\n", "document: ok",
        "path: not supported (RSA-PSS): The certificate is signed with an algorithm that is not supported: "
        "Verdict PSS Path Signer (RSA-PSS)\n",
        "verdict: not verified (algorithm not supported)", kNotSupportedEn},
       {"nicht unterstützt (RSA-PSS): Das Zertifikat", kNotSupportedDe},
       "Verification successful"},
  };
  return table;
}

}  // namespace

namespace {

// The rows that rest on CRLs, or those judged by the file alone.
void checkRows(bool withCrls) {
  std::string host = hostTrusting(withCrls ? "evidence_crl_host" : "evidence_host", fixture("root.cer"));
  int n = withCrls ? 100 : 0;
  for (const Row& row : rows()) {
    if (row.crls.empty() == withCrls) continue;
    SCOPED_TRACE(row.name);
    HostRun english = expectHostTells(host, hostArgs(row), row.exit, row.lines, row.german,
                                      apiWorkDir() + "/evidence_xml" + std::to_string(++n));
    // A verdict never stronger than the evidence: nothing of these says "good".
    EXPECT_EQ(english.text.find("revocation: good"), std::string::npos) << english.text;
    // Every file of these was read.
    EXPECT_EQ(english.text.find("Open file error."), std::string::npos) << english.text;
    if (!row.openssl.empty()) {
      EXPECT_EQ(opensslVerdict(row.file, row.crls), row.openssl);
    }
  }
}

}  // namespace

TEST(VerdictEvidence, EachCaseOfCrlsTellsTheVerdictItsEvidenceGivesInEveryForm) { checkRows(true); }

TEST(VerdictEvidence, EachCaseOfTheFileAloneTellsTheVerdictItsEvidenceGivesInEveryForm) { checkRows(false); }

// The documentation of the files judged by their own content names the
// reason, in English and German. Its summary tells the document modified only
// where the data do not match the signature's digest; a signature refused for
// another reason is told not verified.
TEST(VerdictEvidence, TheDocumentationNamesTheReason) {
  std::string host = hostTrusting("evidence_docu", fixture("root.cer"));
  enum Document { kNotModified, kModified, kNotVerified };
  struct Case {
    std::string file;
    std::string english;
    std::string german;
    Document document;
  };
  const Case cases[] = {
      {"no_content_type.p7m", "signed attributes: contentType missing", "signierte Attribute: contentType fehlt",
       kNotVerified},
      {"short.p7m", "key too short (512 bits): Verdict Short Signer", "Schl&#xFC;ssel zu kurz (512 Bit)", kNotModified},
      {"server.p7m", "does not allow document or e-mail signing: Verdict Server (serverAuth)",
       "erlaubt kein Signieren von Dokumenten oder E-Mails", kNotModified},
      {"ec.p7m", "not supported (ECDSA)", "nicht unterst&#xFC;tzt (ECDSA)", kNotVerified},
      {"sha3_path.p7m", "not supported (RSA-SHA3-256)", "nicht unterst&#xFC;tzt (RSA-SHA3-256)", kNotModified},
      {"tampered.p7m", "The signature has not been verified successfully.",
       "Die Signatur konnte nicht erfolgreich gepr&#xFC;ft werden.", kModified},
  };
  // The summary's document line: its heading, then the state.
  const std::string heading[] = {"State of documents signature verification.\r\n",
                                 "Status der Signaturpr&#xFC;fung des Dokumentes.\r\n"};
  const std::string state[2][3] = {
      {"The document is not modified.", "Warning, the document is modified.",
       "The signature has not been verified successfully."},
      {"Das Dokument ist nicht ver&#xE4;ndert.", "Achtung, das Dokument ist ver&#xE4;ndert.",
       "Die Signatur konnte nicht erfolgreich gepr&#xFC;ft werden."}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (bool de : {false, true}) {
      std::string folder = apiWorkDir() + "/evidence_docu" + std::to_string(++n);
      HostRun r = runHost(host, std::string(de ? "--lang de " : "") + "--xml '" + folder + "' '" + fixture(c.file) + "'");
      std::string xml;
      for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
      ASSERT_FALSE(xml.empty()) << r.text;
      EXPECT_NE(xml.find(de ? c.german : c.english), std::string::npos) << xml;
      EXPECT_NE(xml.find(heading[de] + state[de][c.document]), std::string::npos) << xml;
      if (c.document != kModified) {
        EXPECT_EQ(xml.find(state[de][kModified]), std::string::npos) << xml;
      }
    }
  }
}

// A signer revoked after the time it claims: the documentation's revocation
// line of its certificate names that revocation, never "not revoked"; the
// summary's revocation state names it too, not a failed online check.
TEST(VerdictEvidence, TheDocumentationTellsARevocationAfterTheClaimedTime) {
  std::string host = hostTrusting("evidence_docu_late", fixture("root.cer"));
  std::string args = "--cert '" + fixture("inter.cer") + "' --crl '" + fixture("root_revoking.crl") + "' --crl '" +
                     fixture("inter_current.crl") + "' '" + fixture("late.p7m") + "'";
  int n = 0;
  for (bool de : {false, true}) {
    SCOPED_TRACE(de ? "de" : "en");
    std::string folder = apiWorkDir() + "/evidence_docu_late" + std::to_string(++n);
    HostRun r = runHost(host, std::string(de ? "--lang de " : "") + "--xml '" + folder + "' " + args);
    EXPECT_EQ(r.exit, 3) << r.text;
    std::string xml;
    for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
    ASSERT_FALSE(xml.empty()) << r.text;
    std::string later = de ? "(keyCompromise), nach dem Pr&#xFC;fzeitpunkt (CRL inter_current.crl)"
                           : "(keyCompromise), after the check time (CRL inter_current.crl)";
    EXPECT_NE(xml.find(later), std::string::npos) << xml;
    std::string silent = de ? "nicht gesperrt (CRL inter_current.crl)" : "not revoked (CRL inter_current.crl)";
    EXPECT_EQ(xml.find(silent), std::string::npos) << xml;
    std::string summary = de ? "Der Sperrstatus wurde erfolgreich gepr&#xFC;ft: gesperrt am "
                             : "The revocation status has been checked successfully: revoked on ";
    std::string claimed = de ? "(keyCompromise), nach der Signierzeit, die der Signierer angibt; kein Zeitstempel "
                               "belegt, dass die Signatur &#xE4;lter ist"
                             : "(keyCompromise), after the signing time the signer claims; no time stamp proves the "
                               "signature older";
    size_t at = xml.find(summary);
    ASSERT_NE(at, std::string::npos) << xml;
    std::string line = xml.substr(at, xml.find('<', at) - at);
    EXPECT_NE(line.find(claimed), std::string::npos) << line;
    // Still verified locally only, and no failed online check is claimed.
    EXPECT_NE(xml.find(de ? "Die Signatur wurde lokal erfolgreich gepr&#xFC;ft."
                          : "The signature has been verified local successfully."),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find(de ? "Die Online-Zertifikatspr&#xFC;fung ist fehlgeschlagen." : "The online certificate verification failed."),
              std::string::npos)
        << xml;
  }
}

// A PKCS#7 signature's time stamp is documented with what the verification
// made of it: its time is not the signing time, and a token over other
// bytes than the signature value is told so (openssl ts -verify agrees).
TEST(VerdictEvidence, TheDocumentationTellsWhatASignaturesTimeStampIsTakenFor) {
  std::string host = hostTrusting("evidence_docu_ts", fixture("root.cer"));
  struct Case {
    std::string file;
    std::string token;
    bool overSignature;
  };
  const Case cases[] = {{"late_stamped.p7m", "late.tst", true}, {"late_wrongts.p7m", "stamped_early.tst", false}};
  const std::string notTaken[] = {
      "The time of this time stamp is not taken as proof of the signing time: the signature is judged at the time the "
      "signer claims.",
      "Die Zeit dieses Zeitstempels wird nicht als Beleg der Signierzeit genommen: die Signatur wird zu der Zeit "
      "gepr&#xFC;ft, die der Signierer angibt."};
  const std::string otherData[] = {
      "This time stamp is not over this signature (its imprint is not the digest of the signature value): its time "
      "is not the signing time.",
      "Dieser Zeitstempel gilt nicht dieser Signatur (sein Hashwert ist nicht der des Signaturwerts): seine Zeit ist "
      "nicht die Signierzeit."};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string opensslSays =
        readCommand("openssl ts -verify -data '" + fixture("late.sig") + "' -in '" + fixture(c.token) +
                    "' -token_in -CAfile '" + fixture("root.pem") + "' -untrusted '" + fixture("tsa.pem") +
                    "' 2>&1 | grep -c '^Verification: OK'");
    EXPECT_EQ(opensslSays, c.overSignature ? "1\n" : "0\n");
    for (int de : {0, 1}) {
      std::string folder = apiWorkDir() + "/evidence_docu_ts" + std::to_string(++n);
      HostRun r = runHost(host, std::string(de ? "--lang de " : "") + "--xml '" + folder + "' --cert '" +
                                    fixture("inter.cer") + "' '" + fixture(c.file) + "'");
      EXPECT_EQ(r.exit, 3) << r.text;
      std::string xml;
      for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
      ASSERT_FALSE(xml.empty()) << r.text;
      // The note stands with the token's time.
      size_t time = xml.find(de ? "<Signaturzeitpunkt>" : "<TimeOfSigning>", xml.find("<TSP>"));
      ASSERT_NE(time, std::string::npos) << xml;
      std::string block = xml.substr(time, xml.find("</", time) - time);
      EXPECT_NE(block.find(c.overSignature ? notTaken[de] : otherData[de]), std::string::npos) << block;
      EXPECT_EQ(block.find(c.overSignature ? otherData[de] : notTaken[de]), std::string::npos) << block;
    }
  }
}

// The C interface: the return value, the file's status, the message and the
// signer getters of the files judged by their own content.
TEST(VerdictEvidence, TheCInterfaceTellsTheSameVerdictAndReason) {
  initMsgMaps(kCatalogEnglish);
  X509Manager::getInstance()->addCertFiles({fixture("root.cer")}, evidenceDir());
  std::string app = mainInstallation("evidence_c", apiFixture("signer.p12"));
  struct Case {
    std::string file;
    int rc;
    int status;
    std::string reason;
    std::string signer;  // the name the getter gives; empty (the call fails) when no key verified
  };
  const Case cases[] = {
      {"server.p7m", -1, 0, "The extended key usage of the certificate does not allow document or e-mail signing",
       "Verdict Server"},
      {"no_content_type.p7m", -1, 0, "signed attributes: contentType missing", "Verdict Good Signer"},
      {"short.p7m", -1, 0, "key too short (512 bits): Verdict Short Signer", "Verdict Short Signer"},
      {"under_short.p7m", -1, 0, "key too short (512 bits): Verdict Short CA", "Verdict Under Short CA"},
      // An algorithm the library does not implement fails the file, as one
      // that cannot be read; no certificate verified, so none is the signer.
      {"ec.p7m", -1, 3, "not supported (ECDSA)", ""},
      {"dsa.p7m", -1, 3, "not supported (DSA)", ""},
      {"pss.p7m", -1, 3, "not supported (RSA-PSS)", ""},
      // The signature verifies, its certificate's path is not judged: the
      // signer is named.
      {"sha3_path.p7m", -1, 3, "not supported (RSA-SHA3-256)", "Verdict SHA3 Path Signer"},
      {"pss_path.p7m", -1, 3, "not supported (RSA-PSS)", "Verdict PSS Path Signer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ApiContext ctx(app);
    std::string file = fixture(c.file);
    EXPECT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), c.rc) << ctx.errorMsg();
    if (c.status == 3) EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 3);
    else EXPECT_NE(QuorvantAPIFileStatus(ctx, 0), 3);
    std::string message = ctx.errorMsg();
    // The file was read: its error is the algorithm, not the opening.
    if (c.status == 3) {
      EXPECT_EQ(message.rfind("Verify file error: the file uses an algorithm that is not supported.", 0), 0u) << message;
      EXPECT_EQ(ctx.statusMsg(0), "Verify file \"" + file + "\" error. It uses an algorithm that is not supported.");
    }
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find("verdict: verified"), std::string::npos) << message;
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, file.c_str()), 1);
    EXPECT_EQ(signerText(ctx, file, 0, false), c.signer);
  }
}

// Files of the same chain that are valid keep their verdict: a current CRL
// that does not list the signer gives "good" also beside one not yet valid,
// and an extendedKeyUsage that names e-mail protection beside serverAuth
// allows signing.
TEST(VerdictEvidence, ValidFilesKeepTheirVerdict) {
  std::string host = hostTrusting("evidence_valid", fixture("root.cer"));
  std::string crls = "--cert '" + fixture("inter.cer") + "' --crl '" + fixture("root_revoking.crl") + "' --crl '" +
                     fixture("inter_future.crl") + "' --crl '" + fixture("inter_current.crl") + "' ";
  HostRun good = runHost(host, crls + "'" + fixture("good.p7m") + "'");
  EXPECT_EQ(good.exit, 0) << good.text;
  EXPECT_NE(good.text.find("revocation: good, not revoked (CRL inter_current.crl)"), std::string::npos) << good.text;
  EXPECT_EQ(opensslVerdict("good.p7m", {"root_revoking", "inter_current"}), "Verification successful");
  HostRun mail = runHost(host, crls + "'" + fixture("mail.p7m") + "'");
  EXPECT_EQ(mail.exit, 0) << mail.text;
  EXPECT_EQ(opensslVerdict("mail.p7m", {"root_revoking", "inter_current"}), "Verification successful");
}

// A verified time stamp proves the signature older than a revocation after
// it: the signer stays valid, the revocation named; a revocation before the
// time stamp's time leaves it revoked. The tokens are openssl's over the
// signed data, and openssl ts -verify confirms each. A genuine token over
// other bytes (the signature value) proves nothing: the revocation then
// counts at the check time.
TEST(VerdictEvidence, ATimeStampedSigningTimeDecidesARevocationAgainstIt) {
  initMsgMaps(kCatalogEnglish);
  std::string host = hostTrusting("evidence_stamped", fixture("root.cer"));
  struct Case {
    std::string name;
    std::string token;
    std::string data;  // what openssl ts -verify finds the token over
    int exit;
    std::vector<std::string> lines;
    std::vector<std::string> german;
  };
  const Case cases[] = {
      {"stamped_late",
       "stamped_late",
       "letter.txt",
       0,
       {"(time stamp)", "revocation: good, not revoked (CRL inter_stamped.crl); revoked on ",
        "(keyCompromise), after the time-stamped signing time", "result: verified"},
       {"(Zeitstempel)", "(keyCompromise), nach der durch Zeitstempel belegten Signierzeit"}},
      {"stamped_early",
       "stamped_early",
       "letter.txt",
       1,
       {"(time stamp)", "revocation: revoked on", "reason keyCompromise (CRL inter_stamped.crl)", "result: NOT valid"},
       {"(Zeitstempel)", "Grund keyCompromise"}},
      {"stamped_late",
       "stamped_late_over_signature",
       "stamped_late.sig",
       1,
       {"signed: - (none)", "revocation: revoked on", "reason keyCompromise (CRL inter_stamped.crl)",
        "result: NOT valid"},
       {"Grund keyCompromise"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(readCommand("openssl ts -verify -data '" + fixture(c.data) + "' -in '" + fixture(c.token + ".tst") +
                          "' -token_in -CAfile '" + fixture("root.pem") + "' -untrusted '" + fixture("tsa.pem") +
                          "' 2>/dev/null | tr -d '\\n'"),
              "Verification: OK");
    std::string file = stampedContainer(evidenceDir(), c.name, c.token);
    ASSERT_FALSE(file.empty());
    std::string args = "--cert '" + fixture("inter.cer") + "' --crl '" + fixture("root_revoking.crl") + "' --crl '" +
                       fixture("inter_stamped.crl") + "' '" + file + "'";
    HostRun english =
        expectHostTells(host, args, c.exit, c.lines, c.german, apiWorkDir() + "/evidence_stamped_" + c.token);
    EXPECT_EQ(english.text.find("the signer claims"), std::string::npos) << english.text;
    // The signing time that info and the C getter give is the one the
    // verification takes: the token's time, or none for a token over other
    // bytes (they gave that token's time).
    const bool taken = c.data == "letter.txt";
    size_t at = english.text.find("signed: ");
    ASSERT_NE(at, std::string::npos) << english.text;
    const std::string verified = english.text.substr(at + 8, english.text.find(' ', at + 8) - at - 8);
    EXPECT_EQ(verified == "-", !taken) << english.text;
    // info tells it as verify does, with what it is taken for.
    const std::string told = english.text.substr(at + 8, english.text.find('\n', at) - at - 8);
    EXPECT_EQ(told, verified + (taken ? " (time stamp)" : " (none)"));
    const std::string out = apiWorkDir() + "/evidence_stamped_info.out";
    run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' info '" + file + "' > '" + out + "' 2>&1");
    EXPECT_NE(readText(out).find("signing time: " + told + "\n"), std::string::npos) << readText(out);
    X509Manager::getInstance()->addCertFiles({fixture("root.cer")}, evidenceDir());
    ApiContext ctx(host.substr(0, host.rfind('/') + 1));
    // An empty text fits the probe's capacity of 0: the helper gives "" for it.
    std::string time = signerText(ctx, file, 0, true);
    EXPECT_EQ(time.empty() || time == "<none>", !taken) << time;
    if (taken) {
      EXPECT_EQ(time.size(), 15u) << time;  // YYYYMMDDHHMMSSZ
    }
  }
}

namespace {

// A port of 127.0.0.1 that nothing listens on at the moment.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// tests/fixtures/make_ocsp_evidence.sh over the evidence folder with the
// arguments after it, its output in NAME.log there; false when it failed.
bool makeOcspEvidence(const std::string& arguments, const std::string& name) {
  const std::string log = evidenceDir() + "/" + name + ".log";
  const int status = run("bash '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/make_ocsp_evidence.sh' '" +
                         evidenceDir() + "' " + arguments + " > '" + log + "' 2>&1");
  EXPECT_EQ(status, 0) << readText(log);
  return status == 0;
}

// openssl ocsp over the database of a CA of the fixture (the root's by
// default), the CA signing its answers; ready once it answers an OCSP
// request for its good certificate, stopped at the end.
class RootResponder {
 public:
  explicit RootResponder(int port, std::string issuer = "root", const std::string& probe = "ocsp_good")
      : port_(port), issuer_(std::move(issuer)) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string index = fixture("ca_" + issuer_ + "/index.txt"), ca = fixture(issuer_ + ".pem"),
                  key = fixture(issuer_ + ".key");
      std::string where = std::to_string(port);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execlp("openssl", "openssl", "ocsp", "-index", index.c_str(), "-CA", ca.c_str(), "-rsigner", ca.c_str(),
             "-rkey", key.c_str(), "-port", where.c_str(), "-nmin", "10", static_cast<char*>(nullptr));
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) ready_ = ask(probe) == "good";
  }
  ~RootResponder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  // openssl's own client: the status the responder gives for the certificate.
  std::string ask(const std::string& name) const {
    return readCommand("openssl ocsp -url http://127.0.0.1:" + std::to_string(port_) + " -issuer '" +
                       fixture(issuer_ + ".pem") + "' -cert '" + fixture(name + ".pem") + "' -CAfile '" +
                       fixture("root.pem") + "' -verify_other '" + fixture(issuer_ + ".pem") +
                       "' -no_nonce -timeout 2 2>/dev/null | sed -n 's/^.*\\.pem: //p' | tr -d '\\n'");
  }

 private:
  int port_;
  std::string issuer_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A responder that refuses every request with responseStatus tryLater
// (python3 on the port): its answer carries no certificate status.
class RefusingResponder {
 public:
  explicit RefusingResponder(int port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      const char* script =
          "import http.server, sys\n"
          "class H(http.server.BaseHTTPRequestHandler):\n"
          "    def do_POST(self):\n"
          "        self.rfile.read(int(self.headers.get('Content-Length', '0')))\n"
          "        body = bytes.fromhex('30030a0103')\n"
          "        self.send_response(200)\n"
          "        self.send_header('Content-Type', 'application/ocsp-response')\n"
          "        self.send_header('Content-Length', str(len(body)))\n"
          "        self.end_headers()\n"
          "        self.wfile.write(body)\n"
          "    def log_message(self, *args):\n"
          "        pass\n"
          "http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n";
      std::string where = std::to_string(port);
      execlp("python3", "python3", "-c", script, where.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ready_ && std::chrono::steady_clock::now() < deadline) ready_ = ask() == "30030a0103";
  }
  ~RefusingResponder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  // What a POST to the responder answers, in hex.
  std::string ask() const {
    return readCommand("python3 -c \"import urllib.request; print(urllib.request.urlopen(urllib.request.Request("
                       "'http://127.0.0.1:" + std::to_string(port_) +
                       "/', data=b'x'), timeout=2).read().hex())\" 2>/dev/null | tr -d '\\n'");
  }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace

// A real responder's revocation against the signing time: a revocation
// before it makes the signer not valid; one after a time the signer merely
// claims proves nothing good, the signer is verified locally only (it was
// "verified"), while the good signer is verified.
TEST(VerdictEvidence, AnOcspRevocationIsJudgedAgainstTheSigningTime) {
  int port = freePort();
  int busyPort = freePort();
  ASSERT_TRUE(makeOcspEvidence(std::to_string(port) + " " + std::to_string(busyPort), "ocsp"));
  RootResponder responder(port);
  ASSERT_TRUE(responder.ready());
  RefusingResponder busy(busyPort);
  ASSERT_TRUE(busy.ready());
  EXPECT_EQ(responder.ask("ocsp_revoked"), "revoked");
  std::string host = hostTrusting("evidence_ocsp", fixture("root.cer"));
  struct Case {
    std::string file;
    int exit;
    std::vector<std::string> lines;
    std::vector<std::string> german;
    // The documentation's summary of the online check and its OCSP
    // section's revocation line; empty: not looked for.
    std::string summary;
    std::string revokedLine;
  };
  const std::string claimed = ", after the signing time the signer claims; no time stamp proves the signature older";
  const Case cases[] = {
      {"ocsp_good.p7m",
       0,
       {"online check: good", "revocation: good, not revoked (OCSP http://", "verdict: verified\n", "result: verified\n"},
       {},
       "A online certificate verification has been carried out successfully.",
       ""},
      {"ocsp_revoked_now.p7m",
       1,
       {"online check: revoked on ", " GMT (keyCompromise)", "revocation: revoked on ", "verdict: NOT valid",
        "result: NOT valid"},
       {"Ergebnis: NICHT gültig", " GMT (keyCompromise)"},
       "",
       " GMT (keyCompromise)"},
      {"ocsp_revoked_claimed.p7m",
       3,
       {"online check: revoked on ", " GMT (keyCompromise)" + claimed, "revocation: revoked on ",
        " GMT (keyCompromise)" + claimed + " (OCSP http://127.0.0.1:" + std::to_string(port) + "/)",
        "verdict: verified locally only", "result: verified locally only"},
       {" GMT (keyCompromise), nach der Signierzeit, die der Signierer angibt; kein Zeitstempel belegt, dass die "
        "Signatur älter ist",
        "Ergebnis: nur lokal verifiziert"},
       // The summary names the answer, as it does a CRL's, not a failed check.
       "The revocation status has been checked successfully: revoked on ",
       " GMT (keyCompromise)" + claimed},
      // A refusal carries no certificate status: nothing is known of the
      // revocation, verified locally only, never "NOT valid" or "unknown".
      {"ocsp_busy.p7m",
       3,
       {"online check: Please try later again.\n", "verdict: verified locally only", "result: verified locally only"},
       {"Online-Prüfung: Bitte versuchen Sie es spaeter noch einmal.\n", "Ergebnis: nur lokal verifiziert"},
       "",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string args = "--online --timeout 20 '" + fixture(c.file) + "'";
    std::string folder = apiWorkDir() + "/evidence_ocsp_xml" + std::to_string(++n);
    expectHostTells(host, args, c.exit, c.lines, c.german, folder);
    // The documentation's summary judges the same.
    std::string xml;
    for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
    ASSERT_FALSE(xml.empty()) << folder;
    EXPECT_EQ(xml.find("The signature has been verified successfully.") != std::string::npos, c.exit == 0) << xml;
    if (!c.summary.empty()) {
      EXPECT_NE(xml.find(c.summary), std::string::npos) << xml;
    }
    if (c.file == "ocsp_revoked_claimed.p7m") {
      EXPECT_EQ(xml.find("The online certificate verification failed."), std::string::npos) << xml;
    }
    if (!c.revokedLine.empty()) {
      size_t at = xml.find("Revoked time:");
      ASSERT_NE(at, std::string::npos) << xml;
      std::string line = xml.substr(at, xml.find('\r', at) - at);
      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.revokedLine.size())), c.revokedLine) << line;
    }
  }
}

namespace {

// What the C interface tells of a file: the documentation call's answers,
// the signer getters and the result dialog the call shows.
struct InterfaceTold {
  int rc = -2;
  int value = -1;
  int status = 0;
  int signers = -1;
  std::string message;
  std::string signer;
  std::string time;
  std::string dialog;
};

std::string field(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

bool readField(const std::string& all, size_t& at, std::string& out) {
  size_t colon = all.find(':', at);
  if (colon == std::string::npos) return false;
  size_t length = std::stoul(all.substr(at, colon - at));
  out = all.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

// The C interface in a process of its own (its certificate and CRL stores
// are the process's, so the files handed over for one row stay out of the
// next): the certificates and CRLs handed over as the host does, by
// verifying their files, then QuorvantAPIVerifyDocumentation of the file
// with its result dialog, in the catalog's language.
InterfaceTold interfaceTells(const std::string& installation, const std::vector<std::string>& handed,
                             const std::string& file, const std::string& folder, int catalog) {
  const std::string out = apiWorkDir() + "/agreement_interface.out";
  std::filesystem::remove(out);
  pid_t child = fork();
  if (child == 0) {
    ui::ScriptedDriver driver;
    ui::setDriver(&driver);
    InterfaceTold told;
    X509Manager::getInstance()->addCertFiles({fixture("root.cer")}, evidenceDir());
    {
      ApiContext ctx(installation);
      initMsgMaps(catalog);
      for (const std::string& path : handed) QuorvantAPIVerify(ctx, path.c_str(), 0);
      told.rc = QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 1, folder.c_str(), &told.value);
      told.status = QuorvantAPIFileStatus(ctx, 0);
      told.message = ctx.errorMsg();
      told.signers = QuorvantAPIGetSignerCount(ctx, file.c_str());
      told.signer = signerText(ctx, file, 0, false);
      told.time = signerText(ctx, file, 0, true);
    }
    if (!driver.shown.empty()) told.dialog = driver.shown.front();
    writeText(out, field(std::to_string(told.rc)) + field(std::to_string(told.value)) +
                       field(std::to_string(told.status)) + field(std::to_string(told.signers)) +
                       field(told.message) + field(told.signer) + field(told.time) + field(told.dialog));
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  InterfaceTold told;
  std::string all = readText(out), rc, value, fileStatus, signers;
  size_t at = 0;
  if (readField(all, at, rc) && readField(all, at, value) && readField(all, at, fileStatus) &&
      readField(all, at, signers) && readField(all, at, told.message) && readField(all, at, told.signer) &&
      readField(all, at, told.time) && readField(all, at, told.dialog)) {
    told.rc = std::stoi(rc);
    told.value = std::stoi(value);
    told.status = std::stoi(fileStatus);
    told.signers = std::stoi(signers);
  } else {
    ADD_FAILURE() << "no answers of the C interface: " << all;
  }
  return told;
}

// The host's line that starts (after its indentation) with the label; empty when none.
std::string hostLine(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, label.size(), label) == 0) return line.substr(start);
  }
  return std::string();
}

// The icons of the certificate panel's three status lines in a dump.
std::vector<int> statusLineIcons(const std::string& dump) {
  std::vector<int> icons;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(" icon=");
    if (line.find("STATIC id=0 ") == std::string::npos || at == std::string::npos) continue;
    icons.push_back(std::atoi(line.c_str() + at + 6));
  }
  return icons;
}

// A signed time as the host prints it (2026-12-29T13:15:05Z) from the
// signer getter's UTCTime (261229131505Z).
std::string isoOfUtcTime(const std::string& utc) {
  if (utc.size() != 13 || utc.back() != 'Z') return "<" + utc + ">";
  int year = std::stoi(utc.substr(0, 2));
  return std::to_string(year < 50 ? 2000 + year : 1900 + year) + "-" + utc.substr(2, 2) + "-" + utc.substr(4, 2) +
         "T" + utc.substr(6, 2) + ":" + utc.substr(8, 2) + ":" + utc.substr(10, 2) + "Z";
}

}  // namespace

// Each file of this table carries one weak piece of evidence. Its verdict
// is told alike by the host (English, German, with the documentation), the
// C interface (return value, the documentation's value, the verdict lines
// of its message, the signer's name and time), the documentation's summary
// and the result dialog (the file's mark, the certificate's marks, the kind
// and value of the signing time); none of them tells a stronger verdict
// than the evidence gives.
TEST(VerdictEvidence, EveryFormTellsTheSameVerdictOfEachWeakPiece) {
  const int port = freePort();
  ASSERT_TRUE(makeOcspEvidence(std::to_string(port), "agreement_ocsp"));
  RootResponder responder(port);
  ASSERT_TRUE(responder.ready());
  ASSERT_EQ(responder.ask("ocsp_unknown"), "unknown");
  const std::string host = hostTrusting("agreement_host", fixture("root.cer"));
  const std::string installation = host.substr(0, host.rfind('/') + 1);
  struct Case {
    std::string name;
    std::vector<std::string> handed;  // files handed over (certificates .cer, CRLs .crl), in order
    bool online;
    std::string file;
    int exit;
    std::vector<std::string> english;  // lines of the host's English verdict block
    std::vector<std::string> german;
  };
  const std::vector<std::string> current = {"inter.cer", "root_revoking.crl", "inter_current.crl"};
  const Case cases[] = {
      {"a signing time the signer claims, its CRLs current",
       current,
       false,
       "good.p7m",
       0,
       {"(signer's own claim)", "revocation: good, not revoked (CRL inter_current.crl)"},
       {"(Angabe des Signierers)"}},
      {"a CRL not yet valid at that time",
       {"inter.cer", "root_revoking.crl", "inter_future.crl"},
       false,
       "good.p7m",
       3,
       {"revocation: unknown, Verdict Good Signer: the CRL is not yet valid (thisUpdate "},
       {"die Sperrliste ist noch nicht gültig"}},
      {"an expired CRL",
       {"inter.cer", "root_since.crl", "inter_expired.crl"},
       false,
       "late.p7m",
       3,
       {"revocation: unknown, the CRL that shows it not revoked has expired (nextUpdate "},
       {"die Sperrliste, nach der es nicht gesperrt ist, ist abgelaufen"}},
      {"a keyUsage without digitalSignature or nonRepudiation",
       current,
       false,
       "encipher.p7m",
       1,
       {"path: NOT valid: the key usage of the signer certificate does not allow signing"},
       {"die Schlüsselverwendung des Signiererzertifikats erlaubt kein Signieren"}},
      {"an extendedKeyUsage without a signing purpose",
       current,
       false,
       "server.p7m",
       1,
       {"path: NOT valid: The extended key usage of the certificate does not allow document or e-mail signing"},
       {"erlaubt kein Signieren von Dokumenten oder E-Mails"}},
      {"a certificate expired at the signing time",
       current,
       false,
       "expired_now.p7m",
       1,
       // The certificate outside its validity is named with it.
       {"path: NOT valid: a certificate of the path is not valid at ",
        ": Verdict Expired Signer (2019-01-01T00:00:00Z - 2021-01-01T00:00:00Z)"},
       {"Zertifikatspfad: NICHT gültig: ein Zertifikat des Pfads ist zum Zeitpunkt ",
        "nicht gültig: Verdict Expired Signer (2019-01-01T00:00:00Z - 2021-01-01T00:00:00Z)"}},
      {"the signer's issuing CA expired at the signing time",
       {},
       false,
       "under_expired.p7m",
       1,
       // The issuer outside its validity is named, the signer within it not.
       {"path: NOT valid: a certificate of the path is not valid at ",
        "Z: Verdict Expired CA (2019-01-01T00:00:00Z - 2021-01-01T00:00:00Z)\n"},
       {"nicht gültig: Verdict Expired CA (2019-01-01T00:00:00Z - 2021-01-01T00:00:00Z)\n"}},
      {"a time stamp over other data",
       current,
       false,
       "good_wrongts.p7m",
       0,
       {"(signer's own claim)"},
       {"(Angabe des Signierers)"}},
      {"an OCSP answer unknown",
       {},
       true,
       "ocsp_unknown.p7m",
       1,
       {"online check: unknown to the responder",
        "revocation: unknown, unknown to the responder (OCSP http://127.0.0.1:" + std::to_string(port) + "/)"},
       {"Sperrstatus: unbekannt, dem Responder unbekannt (OCSP http://"}},
      {"an OCSP revocation after the signing time the signer claims",
       {},
       true,
       "ocsp_revoked_claimed.p7m",
       3,
       {"(keyCompromise), after the signing time the signer claims; no time stamp proves the signature older"},
       {"nach der Signierzeit, die der Signierer angibt"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    std::string args = c.online ? "--online --timeout 20 " : "";
    std::vector<std::string> handed;
    for (const std::string& name : c.handed) {
      handed.push_back(fixture(name));
      args += (name.find(".crl") != std::string::npos ? "--crl '" : "--cert '") + fixture(name) + "' ";
    }
    args += "'" + fixture(c.file) + "'";
    const std::string folder = apiWorkDir() + "/agreement_xml" + std::to_string(n);
    HostRun told = expectHostTells(host, args, c.exit, c.english, c.german, folder);
    // Never stronger than the evidence: "verified" only for the files whose evidence holds.
    EXPECT_EQ(told.text.find("result: verified\n") != std::string::npos, c.exit == 0) << told.text;

    // The documentation's summary.
    std::string xml;
    for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
    ASSERT_FALSE(xml.empty()) << folder;
    EXPECT_EQ(xml.find("The signature has been verified successfully.") != std::string::npos, c.exit == 0) << xml;

    // The signer's verdict line agrees with the file's.
    const std::string signerVerdict = hostLine(told.text, "verdict: ");
    const std::string fileVerdict = hostLine(told.text, "result: ");
    EXPECT_EQ(signerVerdict == "verdict: verified", c.exit == 0) << told.text;
    EXPECT_EQ(signerVerdict.rfind("verdict: verified locally only", 0) == 0, c.exit == 3) << told.text;
    EXPECT_EQ(signerVerdict.rfind("verdict: NOT valid", 0) == 0, c.exit == 1) << told.text;
    EXPECT_EQ(fileVerdict.rfind("result: NOT valid", 0) == 0, c.exit == 1) << told.text;

    for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
      SCOPED_TRACE(catalog == kCatalogGerman ? "C interface, de" : "C interface, en");
      InterfaceTold api = interfaceTells(installation, handed, fixture(c.file),
                                         folder + (catalog == kCatalogGerman ? "_c_de" : "_c_en"), catalog);
      // Return value and the documentation's value: 0 verified, 2 verified locally only; not valid fails.
      EXPECT_EQ(api.rc, c.exit == 1 ? -1 : 0) << api.message;
      if (c.exit != 1) {
        EXPECT_EQ(api.value, c.exit == 0 ? 0 : 2) << api.message;
      }
      EXPECT_EQ(api.signers, 1);
      std::string signerLine = hostLine(told.text, "signer 1: ");
      EXPECT_EQ("signer 1: " + api.signer, signerLine) << told.text;
      EXPECT_EQ("signed: " + isoOfUtcTime(api.time) + " (signer's own claim)", hostLine(told.text, "signed: "))
          << api.time;
      if (catalog == kCatalogEnglish)
        // The host's verdict block is the library's.
        for (const char* label : {"signed: ", "document: ", "path: ", "revocation: ", "online check: ", "verdict: "})
          if (std::string line = hostLine(told.text, label); !line.empty()) {
            EXPECT_NE(api.message.find(line), std::string::npos) << line << "\n" << api.message;
          }
      // The result dialog: the file's mark, the certificate's marks and the signing time.
      ASSERT_FALSE(api.dialog.empty()) << api.message;
      std::vector<int> marks = statusLineIcons(api.dialog);
      ASSERT_EQ(marks.size(), 3u) << api.dialog;
      // The certificate's validity: held (3007) only for a verified file;
      // a path not valid, a revocation or an answer that makes the file not
      // valid the error mark (3008); a revocation nothing decided the
      // information mark (3010).
      const bool pathValid = hostLine(told.text, "path: ") == "path: valid";
      const std::string revocation = hostLine(told.text, "revocation: ");
      const int validity = c.exit == 0 ? 3007
                           : !pathValid || c.exit == 1 || revocation.find("revoked on") != std::string::npos ? 3008
                                                                                                             : 3010;
      EXPECT_EQ(marks[1], validity) << api.dialog;
      EXPECT_NE(api.dialog.find(catalog == kCatalogGerman ? "\"Lokale Systemzeit: \"" : "\"Local system time: \""),
                std::string::npos)
          << api.dialog;
      EXPECT_NE(api.dialog.find("\"" + Time::asn1Time2guiTime(api.time) + "\""), std::string::npos) << api.dialog;
    }
  }
}

// A signing time is told as the time the verification takes it as: a
// UTCTime without its "Z" is judged as UTC, and the host, the C interface's
// getter and message, the documentation and the result dialog give it as
// that UTC time. A signing time that is no time makes the path not valid
// with that reason, never as a time some certificate is not valid at.
TEST(VerdictEvidence, ASigningTimeIsToldAsTheTimeItIsTakenAs) {
  const std::string host = hostTrusting("signing_time_host", fixture("root.cer"));
  const std::string installation = host.substr(0, host.rfind('/') + 1);
  std::string claimed = readText(fixture("claimed_at"));
  while (!claimed.empty() && claimed.back() == '\n') claimed.pop_back();
  ASSERT_EQ(claimed.size(), 12u) << claimed;
  const std::string iso = isoOfUtcTime(claimed + "Z");
  {
    SCOPED_TRACE("zoneless.p7m");
    const std::string folder = apiWorkDir() + "/signing_time_xml";
    HostRun told = expectHostTells(host, "'" + fixture("zoneless.p7m") + "'", 3,
                                   {"signed: " + iso + " (signer's own claim)\n", "path: valid\n"},
                                   {iso + " (Angabe des Signierers)\n"}, folder);
    EXPECT_EQ(told.text.find(claimed + " "), std::string::npos) << told.text;
    // info tells the time as verify does, with what it is taken for.
    const std::string out = apiWorkDir() + "/signing_time_info.out";
    for (bool de : {false, true}) {
      run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' " + (de ? "--lang de " : "") + "info '" + fixture("zoneless.p7m") +
          "' > '" + out + "' 2>&1");
      EXPECT_NE(readText(out).find(de ? "Signierzeit: " + iso + " (Angabe des Signierers)\n"
                                      : "signing time: " + iso + " (signer's own claim)\n"),
                std::string::npos)
          << readText(out);
    }
    std::string xml;
    for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
    const std::string shown = Time::asn1Time2guiTime(claimed + "Z");
    EXPECT_NE(xml.find("Signing time: \r\n" + shown), std::string::npos) << xml;
    EXPECT_NE(xml.find("Used point of signing (depends on validity verification mode): " + shown), std::string::npos)
        << xml;
    for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
      InterfaceTold api = interfaceTells(installation, {}, fixture("zoneless.p7m"),
                                         folder + (catalog == kCatalogGerman ? "_c_de" : "_c_en"), catalog);
      EXPECT_EQ(api.time, claimed + "Z");
      if (catalog == kCatalogEnglish) {
        EXPECT_NE(api.message.find("signed: " + iso + " (signer's own claim)"), std::string::npos) << api.message;
      }
      EXPECT_NE(api.dialog.find("\"" + shown + "\""), std::string::npos) << api.dialog;
    }
  }
  const std::pair<const char*, const char*> unreadable[] = {
      {"bad_digits_time.p7m", "99999999999Z"},   {"bad_second_time.p7m", "261229235960Z"},
      {"bad_day_time.p7m", "261232000000Z"},     {"bad_leap_time.p7m", "260229120000Z"},
      {"bad_hour_time.p7m", "261229250000Z"},    {"bad_letter_time.p7m", "26122912000AZ"},
  };
  int n = 0;
  for (const auto& [file, text] : unreadable) {
    SCOPED_TRACE(file);
    const std::string folder = apiWorkDir() + "/signing_time_bad" + std::to_string(++n);
    HostRun told = expectHostTells(host, "'" + fixture(file) + "'", 1,
                                   {"path: NOT valid: the signing time " + std::string(text) + " cannot be read"},
                                   {"die Signierzeit " + std::string(text) + " lässt sich nicht lesen"}, folder);
    EXPECT_EQ(told.text.find("not valid at"), std::string::npos) << told.text;
    // The documentation judges at the same time and names it so: never at
    // the time of the verification in its place.
    std::string xml;
    for (const std::string& written : xmlFilesBelow(folder)) xml += readText(written);
    EXPECT_NE(xml.find("Used point of signing (depends on validity verification mode): the signing time " +
                       std::string(text) + " cannot be read"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("has not been exceeded"), std::string::npos) << xml;
    InterfaceTold api = interfaceTells(installation, {}, fixture(file), folder + "_c", kCatalogEnglish);
    EXPECT_EQ(api.rc, -1) << api.message;
    EXPECT_NE(api.message.find(hostLine(told.text, "path: ")), std::string::npos) << api.message;
  }
}

// An issuing CA that only its responder revokes (openssl ocsp over the
// root's database; the signer's own responder answers good) is told as a
// CRL's revocation of it is: the path not valid with the CA named, the
// revocation line the CA's, the file's reason "a certificate is revoked";
// the C interface's message and the result dialog's validity mark agree.
TEST(VerdictEvidence, AnIssuerRevokedAtItsResponderIsToldAsByACrl) {
  const int port = freePort(), caPort = freePort();
  ASSERT_TRUE(makeOcspEvidence(std::to_string(port) + " '' " + std::to_string(caPort), "ocsp_ca"));
  RootResponder root(port);
  ASSERT_TRUE(root.ready());
  RootResponder ca(caPort, "ocsp_ca", "ocsp_under_ca");
  ASSERT_TRUE(ca.ready());
  ASSERT_EQ(root.ask("ocsp_ca"), "revoked");
  const std::string host = hostTrusting("evidence_ocsp_ca", fixture("root.cer"));
  const std::string args = "--online --timeout 20 '" + fixture("ocsp_under_ca.p7m") + "'";
  const std::string folder = apiWorkDir() + "/evidence_ocsp_ca_xml";
  HostRun told = expectHostTells(
      host, args, 1,
      {"path: NOT valid: The certificate is revoked: Verdict Online CA (on ", " GMT, keyCompromise)\n",
       "revocation: revoked on ", " GMT (keyCompromise) (OCSP http://127.0.0.1:" + std::to_string(port) +
                                      "/): Verdict Online CA\n",
       "verdict: NOT valid", "online check: a certificate is revoked\n", "result: NOT valid"},
      {"Zertifikatspfad: NICHT gültig: Das Zertifikat ist gesperrt: Verdict Online CA (am "},
      folder);
  EXPECT_EQ(told.text.find("path: valid"), std::string::npos) << told.text;
  EXPECT_EQ(told.text.find("revocation: good"), std::string::npos) << told.text;
  EXPECT_EQ(told.text.find("no good answer"), std::string::npos) << told.text;
  // The same CA in a certificate its responder does not know: unknown, the
  // CA named; not valid, as the signer's own "unknown" is.
  ASSERT_EQ(root.ask("ocsp_ca_twin"), "unknown");
  told = expectHostTells(host, "--online --timeout 20 '" + fixture("ocsp_under_twin.p7m") + "'", 1,
                         {"revocation: unknown, unknown to the responder (OCSP http://127.0.0.1:" +
                              std::to_string(port) + "/): Verdict Online CA\n",
                          "verdict: NOT valid", "online check: a certificate is unknown to its responder\n"},
                         {"Sperrstatus: unbekannt, dem Responder unbekannt (OCSP http://"}, folder + "_twin");
  EXPECT_EQ(told.text.find("revocation: good"), std::string::npos) << told.text;
  EXPECT_EQ(told.text.find("no good answer"), std::string::npos) << told.text;
}

// A signer its CRL revokes before the signing time: the documentation's
// summary names that revocation, once, and no failed online check.
TEST(VerdictEvidence, TheDocumentationSummaryNamesACrlsRevocation) {
  std::string host = hostTrusting("evidence_docu_rev", fixture("root.cer"));
  std::string args = "--cert '" + fixture("inter.cer") + "' --crl '" + fixture("root_revoking.crl") + "' --crl '" +
                     fixture("inter_current.crl") + "' '" + fixture("rev.p7m") + "'";
  int n = 0;
  for (bool de : {false, true}) {
    SCOPED_TRACE(de ? "de" : "en");
    std::string folder = apiWorkDir() + "/evidence_docu_rev" + std::to_string(++n);
    HostRun r = runHost(host, std::string(de ? "--lang de " : "") + "--xml '" + folder + "' " + args);
    EXPECT_EQ(r.exit, 1) << r.text;
    std::string xml;
    for (const std::string& file : xmlFilesBelow(folder)) xml += readText(file);
    ASSERT_FALSE(xml.empty()) << r.text;
    // As the summary names a CRL's good answer.
    const std::string answered = de ? "Der Sperrstatus wurde erfolgreich gepr&#xFC;ft: Sperrstatus (CRL): gesperrt am "
                                    : "The revocation status has been checked successfully: Revocation (CRL): revoked on ";
    size_t at = xml.find(answered);
    ASSERT_NE(at, std::string::npos) << xml;
    EXPECT_NE(xml.substr(at, xml.find('<', at) - at).find("(CRL inter_current.crl)"), std::string::npos) << xml;
    EXPECT_EQ(xml.find(answered, at + 1), std::string::npos) << xml;
    EXPECT_EQ(xml.find(de ? "Die Online-Zertifikatspr&#xFC;fung ist fehlgeschlagen." : "The online certificate verification failed."),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(de ? "Die Signatur konnte nicht erfolgreich gepr&#xFC;ft werden."
                          : "The signature has not been verified successfully."),
              std::string::npos)
        << xml;
  }
}
