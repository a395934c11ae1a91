// The host's verify against openssl ocsp responders and the CA's CRL: the
// revocation state per signer, online (--online) or by a CRL handed over
// (--crl), and the exit status it gives.
#include <gtest/gtest.h>
#include <signal.h>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "core/TraceTestSupport.h"
#include "net/NetPeers.h"

namespace {

::testing::Environment* const gPeers =
    ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "ocsp"}, "revocation_peers.py"));

std::string peerFile(const std::string& name) { return NetPeers::instance()->text("dir") + "/" + name; }

std::string signedBy(const std::string& user) {
  std::string out = apiWorkDir() + "/online_" + user.substr(user.rfind('/') + 1) + ".p7m";
  std::string command = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                        "' -out '" + out + "' -signer '" + peerFile(user + ".pem") + "' -inkey '" +
                        peerFile(user + ".key") + "' 2>/dev/null";
  EXPECT_EQ(run(command), 0) << command;
  return out;
}

// A user certificate of the peers' CA whose OCSP address names the port given.
std::string signedWithResponderAt(const std::string& name, int port) {
  std::string dir = apiWorkDir() + "/online_" + name;
  std::filesystem::create_directories(dir);
  writeText(dir + "/ext.cnf", "[e]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature, nonRepudiation\n"
                              "authorityInfoAccess = OCSP;URI:http://127.0.0.1:" + std::to_string(port) + "/\n");
  std::string steps = "cd '" + dir + "' && openssl genrsa -out u.key 2048 2>/dev/null && openssl req -new -key u.key -subj "
                      "'/C=DE/O=Example CA/CN=" + name + "' -out u.csr && openssl x509 -req -in u.csr -CA '" +
                      peerFile("ca.pem") + "' -CAkey '" + peerFile("ca.key") +
                      "' -set_serial 0x1001 -days 30 -sha256 -extfile ext.cnf -extensions e -out u.pem 2>/dev/null && "
                      "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") +
                      "' -signer u.pem -inkey u.key -out signed.p7m";
  EXPECT_EQ(run(steps), 0) << steps;
  return dir + "/signed.p7m";
}

// One file signed count times, each signer a certificate of its own (one
// key) whose OCSP address names the port given.
std::string signedManyTimesWithResponderAt(const std::string& name, int port, int count) {
  std::string dir = apiWorkDir() + "/online_" + name;
  std::filesystem::create_directories(dir);
  writeText(dir + "/ext.cnf", "[e]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature, nonRepudiation\n"
                              "authorityInfoAccess = OCSP;URI:http://127.0.0.1:" + std::to_string(port) + "/\n");
  std::string steps = "cd '" + dir + "' && openssl genrsa -out u.key 2048 2>/dev/null";
  std::string signers;
  for (int i = 1; i <= count; ++i) {
    std::string cert = "u" + std::to_string(i) + ".pem";
    steps += " && openssl req -new -key u.key -subj '/C=DE/O=Example CA/CN=" + name + " " + std::to_string(i) +
             "' -out u.csr && openssl x509 -req -in u.csr -CA '" + peerFile("ca.pem") + "' -CAkey '" +
             peerFile("ca.key") + "' -set_serial " + std::to_string(0x2000 + i) +
             " -days 30 -sha256 -extfile ext.cnf -extensions e -out " + cert + " 2>/dev/null";
    signers += " -signer " + cert + " -inkey u.key";
  }
  steps += " && openssl cms -sign -binary -nodetach -outform DER -md sha256 -in '" + apiFixture("letter.txt") + "'" +
           signers + " -out signed.p7m";
  EXPECT_EQ(run(steps), 0) << steps;
  return dir + "/signed.p7m";
}

}  // namespace

TEST(HostOnline, RevocationOnlineAndByTheCrlOfTheCa) {
  std::string host = hostTrusting("onlineapp", peerFile("ca.der"));
  std::string good = signedBy("good");
  std::string revoked = signedBy("revoked");
  std::string crl = "--crl '" + peerFile("ca.crl") + "' ";
  struct Case {
    std::string name;
    std::string args;
    std::string file;
    int exit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"good, CRL", crl, good, 0, {"signer 1: Anna Muster", "revocation: good, not revoked (CRL ca.crl)"}},
      {"revoked, CRL", crl, revoked, 1,
       {"signer 1: Rolf Revoked", "revocation: revoked on", "reason keyCompromise", "result: NOT valid"}},
      {"revoked, no revocation data", "", revoked, 3,
       {"revocation: unknown, Rolf Revoked: no CRL of the issuer is stored", "result: verified locally only"}},
      {"revoked, online", "--online ", revoked, 1,
       {"online check: a certificate is revoked", "result: NOT valid - Verify file error."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = apiWorkDir() + "/online.out";
    int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify " + c.args + "'" + c.file + "' > '" + out +
                     "' 2>&1");
    std::string text = readText(out);
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// --online: each signer's block carries its online answer, and a check that
// gave no counted answer names its cause.
TEST(HostOnline, EachSignerCarriesItsOnlineAnswerAndTheCauseOfAFailure) {
  std::string host = hostTrusting("onlineapp_answers", peerFile("ca.der"));
  NetPeers& peers = *NetPeers::instance();
  struct Case {
    std::string name;
    std::string file;
    int exit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The trusted root names no responder: nothing to ask it, nothing missing.
      {"good", signedBy("good"), 0, {"    online check: good", "    verdict: verified\n", "  result: verified\n"}},
      {"revoked", signedBy("revoked"), 1, {"    online check: revoked on ", "    verdict: NOT valid"}},
      {"responder unreachable", signedWithResponderAt("Rita Refused", peers.port("ocsp_stopped")), 3,
       {"    online check: Unable to send OCSP query", "    verdict: verified locally only"}},
      {"answer from an unauthorised responder", signedWithResponderAt("Roger Rogue", peers.port("ocsp_rogue")), 3,
       {"    online check: signer not authorised by the issuer", "    verdict: verified locally only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = apiWorkDir() + "/online_answers.out";
    int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --online --timeout 30 '" + c.file + "' > '" +
                     out + "' 2>&1");
    std::string text = readText(out);
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("Example CA:"), std::string::npos) << "the trusted root is counted as unanswered:\n" << text;
    // The online line stands inside the signer's block, before its verdict.
    size_t online = text.find("    online check: "), verdict = text.find("    verdict: ");
    EXPECT_LT(online, verdict) << text;
  }
}

// The CA's delegated responder answers for the signer and for the CA's own
// certificate: each certificate of the path is asked, whoever answered the
// one before, and a file good throughout is verified.
TEST(HostOnline, EveryCertificateOfThePathIsAskedAfterADelegatedResponderAnswered) {
  std::string host = hostTrusting("onlineapp_delegating", peerFile("dca/dca.der"));
  std::string file = signedBy("dca/dgood");
  std::string out = apiWorkDir() + "/online_delegating.out";
  int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --online --timeout 30 '" + file + "' > '" + out +
                   "' 2>&1");
  std::string text = readText(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  for (const char* line : {"signer 1: Dora Delegated", "    online check: good\n", "    verdict: verified",
                           "  result: verified"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("Delegating CA:"), std::string::npos) << "the CA's own check gave no good answer:\n" << text;
}

// The cause of a failed online check is told in the language of the run,
// never in another: an unreachable responder in English and in German.
TEST(HostOnline, AnUnreachableResponderIsToldInTheLanguageOfTheRun) {
  std::string host = hostTrusting("onlineapp_language", peerFile("ca.der"));
  std::string file = signedWithResponderAt("Lena Language", NetPeers::instance()->port("ocsp_stopped"));
  struct Case {
    const char* language;
    std::string line;
    std::vector<std::string> foreign;
  } cases[] = {
      {"en", "    online check: Unable to send OCSP query: No OCSP connection available.",
       {"Verbindung", "nicht", "Anfrage", "möglich"}},
      {"de", "    Online-Prüfung: Die OCSP-Anfrage konnte nicht gesendet werden: Keine OCSP Verbindung möglich.",
       {"Unable", "connection", "query"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string out = apiWorkDir() + "/online_language.out";
    run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --lang " + c.language + " --online --timeout 30 '" + file +
        "' > '" + out + "' 2>&1");
    std::string text = readText(out);
    size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos) << text;
    std::string online = text.substr(at, text.find('\n', at) - at);
    for (const std::string& word : c.foreign) EXPECT_EQ(online.find(word), std::string::npos) << word << "\n" << online;
  }
}

// Why an answer does not count is told in the language of the run: an
// answer signed by a responder the issuer did not authorise.
TEST(HostOnline, AnAnswerThatDoesNotCountIsToldInTheLanguageOfTheRun) {
  std::string host = hostTrusting("onlineapp_rogue_language", peerFile("ca.der"));
  std::string file = signedWithResponderAt("Rudi Rogue", NetPeers::instance()->port("ocsp_rogue"));
  struct Case {
    const char* language;
    std::string line;
  } cases[] = {
      {"en", "    online check: signer not authorised by the issuer\n"},
      {"de", "    Online-Pr\xc3\xbc" "fung: Signierer nicht vom Aussteller autorisiert\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string out = apiWorkDir() + "/online_rogue_language.out";
    int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --lang " + c.language +
                     " --online --timeout 30 '" + file + "' > '" + out + "' 2>&1");
    std::string text = readText(out);
    EXPECT_EQ(WEXITSTATUS(status), 3) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

// A responder that refuses the connection is tried (three connects) for the
// first signer only: the other signers of the same verification are told the
// same at once. A later verification tries it again.
TEST(HostOnline, ARefusedResponderIsTriedOncePerVerification) {
  const int port = NetPeers::instance()->port("ocsp_stopped");
  const int signers = 20;
  std::string file = signedManyTimesWithResponderAt("Many Refused", port, signers);
  const std::string caCer = apiWorkDir() + "/online_refused_issuers/ca.cer";
  std::filesystem::create_directories(apiWorkDir() + "/online_refused_issuers");
  std::filesystem::copy_file(peerFile("ca.der"), caCer, std::filesystem::copy_options::overwrite_existing);
  const std::string app = installationWith("online_refused_app", "");
  {
    ApiContext startUp(app);
  }
  X509Manager::getInstance()->addCertFiles({caCer}, apiWorkDir() + "/online_refused_issuers");
  const std::string connect = "usocket connect to host 127.0.0.1:" + std::to_string(port);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    std::string folder = apiWorkDir() + "/online_refused_docu";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ApiContext ctx(app, true);
    int extra = -1;
    std::string message;
    int tries = 0;
    {
      TraceCapture trace("all");
      EXPECT_EQ(QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 0, folder.c_str(), &extra), 0);
      message = ctx.errorMsg();
      for (const std::string& line : trace.lines())
        if (line.find(connect) != std::string::npos) ++tries;
    }
    EXPECT_EQ(tries, 3) << message;
    EXPECT_EQ(extra, 2) << message;  // verified locally only
    size_t told = 0;
    const std::string line = "  online check: Unable to send OCSP query: No OCSP connection available.";
    for (size_t at = message.find(line); at != std::string::npos; at = message.find(line, at + 1)) ++told;
    EXPECT_EQ(told, static_cast<size_t>(signers)) << message;
    EXPECT_NE(message.find("signer 20: Many Refused 20"), std::string::npos) << message;
  }
}

// Where the online answer decided the signer's state (no CRL of the issuer
// is stored), the revocation line tells that answer and its responder, in
// the language of the run; the verdict is the online answer's as before.
TEST(HostOnline, TheRevocationLineTellsTheOnlineAnswer) {
  std::string host = hostTrusting("onlineapp_revocation", peerFile("ca.der"));
  std::string good = signedBy("good"), revoked = signedBy("revoked");
  struct Case {
    const char* language;
    std::string file;
    int exit;
    std::vector<std::string> lines;
  } cases[] = {
      {"en", good, 0, {"    revocation: good, not revoked (OCSP http://127.0.0.1:", "    verdict: verified\n"}},
      {"en", revoked, 1, {"    revocation: revoked on ", "    verdict: NOT valid"}},
      {"de", good, 0, {"    Sperrstatus: ", "nicht gesperrt (OCSP http://127.0.0.1:"}},
      {"de", revoked, 1, {"    Sperrstatus: gesperrt am "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.file);
    std::string out = apiWorkDir() + "/online_revocation.out";
    int status = run("ASAN_OPTIONS=detect_leaks=0 '" + host + "' verify --lang " + c.language +
                     " --online --timeout 30 '" + c.file + "' > '" + out + "' 2>&1");
    std::string text = readText(out);
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // No CRL state beside the online answer.
    for (const char* stale : {"no CRL of the issuer is stored", "unknown,", "unbekannt,"})
      EXPECT_EQ(text.find(stale), std::string::npos) << stale << "\n" << text;
    size_t revocation = text.find("(OCSP http://127.0.0.1:");
    EXPECT_NE(revocation, std::string::npos) << text;
    EXPECT_LT(revocation, text.find(c.language == std::string("en") ? "    online check: " : "    Online-Prüfung: "))
        << text;
  }
}

// A run the --timeout alarm ends (a responder that takes the request and
// never answers, the alarm rung as the host waits for it) leaves nothing
// half-made: no private folder of a file's documentation in the folder of
// --xml, nor the private folder of an online check without --xml; what an
// earlier file of the run documented stays.
TEST(HostOnline, ARunEndedByTheAlarmLeavesNoPrivateFolder) {
  std::string host = hostTrusting("onlineapp_alarm", peerFile("ca.der"));
  std::string good = signedBy("good");
  std::string silent = signedWithResponderAt("Sam Silent", NetPeers::instance()->port("ocsp_silent"));
  std::string log = peerFile("ocsp_silent.log");
  std::string base = apiWorkDir() + "/online_alarm";
  std::string xml = base + "/xml", tmp = base + "/tmp";
  struct Case {
    const char* name;
    std::string args;
    std::string folder;  // the private folder there while the host waits
    std::string message;
    std::vector<std::string> kept;  // in the folder of --xml after the run
  } cases[] = {
      {"a later file of --xml waits", "--xml '" + xml + "' '" + good + "' '" + silent + "'",
       xml + "/.quorvant-documentation.", "quorvant verify: online checks exceeded the time limit\n",
       {"online_good.p7m", "online_good.p7m.xml"}},
      {"German", "--lang de --xml '" + xml + "' '" + good + "' '" + silent + "'", xml + "/.quorvant-documentation.",
       "quorvant verify: die Online-Pr\xc3\xbc" "fungen haben das Zeitlimit \xc3\xbc" "berschritten\n",
       {"online_good.p7m", "online_good.p7m.xml"}},
      {"no --xml", "'" + silent + "'", tmp + "/quorvant-verify.",
       "quorvant verify: online checks exceeded the time limit\n", {}},
      // The first file is documented into the folder itself: nothing of it
      // is there while it waits, nothing after.
      {"the first file of --xml waits", "--xml '" + xml + "' '" + silent + "'", "",
       "quorvant verify: online checks exceeded the time limit\n", {}},
  };
  auto entries = [&] {
    std::vector<std::string> found;
    for (const std::string& dir : {xml, tmp})
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  auto until = [](auto condition) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      if (condition()) return true;
    return condition();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base);
    for (const std::string& dir : {xml, tmp}) std::filesystem::create_directories(dir);
    size_t requests = std::filesystem::exists(log) ? readText(log).size() : 0;
    // The host's own process id and its exit status, from a shell that waits.
    run("( TMPDIR='" + tmp + "' ASAN_OPTIONS=detect_leaks=0 sh -c 'echo $$ > \"$0\"; exec \"$@\"' '" + base +
        "/pid' '" + host + "' verify --online --timeout 60 " + c.args + " > '" + base + "/out' 2>&1; echo $? > '" +
        base + "/status' ) &");
    // The silent responder has the host's request: the host waits for it.
    ASSERT_TRUE(until([&] { return std::filesystem::exists(log) && readText(log).size() > requests; }))
        << readText(base + "/out");
    std::vector<std::string> waiting = entries();
    bool privateThere = std::any_of(waiting.begin(), waiting.end(),
                                    [&](const std::string& e) { return e.rfind(c.folder, 0) == 0; });
    EXPECT_EQ(privateThere, !c.folder.empty());
    ASSERT_EQ(kill(std::stoi(readText(base + "/pid")), SIGALRM), 0);
    ASSERT_TRUE(until([&] { return !readText(base + "/status").empty(); }));
    std::string text = readText(base + "/out");
    EXPECT_EQ(std::stoi(readText(base + "/status")), 2) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    std::vector<std::string> expected;
    for (const std::string& name : c.kept) expected.push_back(xml + "/" + name);
    std::vector<std::string> left;
    for (const std::string& e : entries())
      if (e.find(".cer") == std::string::npos && e.find(".ocsp") == std::string::npos) left.push_back(e);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << text;
  }
}
