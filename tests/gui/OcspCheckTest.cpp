// The interactive OCSP check against openssl ocsp behind a recording front,
// directly and through tinyproxy (Basic) and squid (Digest): the ladder of
// proxy and responder credentials, who sees which credentials, and the
// result dialog that says "good" only for an answer that passed the checks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/StoreConnection.h"
#include "core/Base64.h"
#include "core/TraceTestSupport.h"
#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/DlgAuthCredentials.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "gui/dialogs/PerformUiOcsp.h"
#include "messages/DlgMsgMap.h"
#include "messages/OCSP2StrMap.h"
#include "net/NetPeers.h"
#include "platform/Thread.h"
#include "support/FixtureDir.h"

namespace {

// Takes the place of the real user interface behind the check. Messages are kept as narrow strings
// for comparison, and the question for a file name is answered from saveAs, so no window opens for
// either.
class RecordingGui : public LogicGuiIfc {
 public:
  bool askSaveFileName(const UniString&, UniString& name) override {
    // An empty saveAs plays a user who cancels the file dialog.
    if (saveAs.empty()) return false;
    name = UniString(saveAs);
    return true;
  }
  void showInfo(const std::u16string& text) override { infos.push_back(UniString(text).toString()); }
  void showWarning(const std::u16string& text) override { warnings.push_back(UniString(text).toString()); }
  bool askServerAddress(std::string&, int&, bool&) override { return false; }
  std::string saveAs;
  std::vector<std::string> infos, warnings;
};


// Loads a DER certificate from the fixtures. A failure is only reported and the object is returned
// all the same, because gtest's ASSERT macros can't be used in a function that returns a value.
X509Certificate cert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(peers().fixture(name + ".der"), false) && c.valid) << name;
  return c;
}

// An OCSP request identifies a certificate by its serial number and hashes of its issuer's name
// and key. The entry therefore gets the CA as its path; the certificate alone would not be enough
// to build a request.
RefPtr<CertEntry> entryWithIssuer(const std::string& name) {
  RefPtr<CertEntry> entry(new CertEntry(cert(name)));
  RefPtr<CertEntry> ca(new CertEntry(cert("ca")));
  entry->certStatusProof(TimeItem());
  entry->setCertPath(CertEntryPath{ca});
  return entry;
}

// Sets how the responder's front behaves and empties its log, so that frontHeads() afterwards
// returns only requests sent since this call. Call it before each check whose requests are
// counted. Both streams are temporaries that close at the end of their statement, so the files are
// complete before the check starts.
void setMode(const char* mode) {
  std::ofstream(peers().text("dir") + "/mode") << mode << "\n";
  std::ofstream(peers().text("dir") + "/front.log", std::ios::trunc);
}

// The heads of the requests the responder was sent.
std::vector<std::string> frontHeads() {
  // If the log can't be opened, the loop below doesn't run and the result is an empty list, the
  // same as for no requests.
  std::ifstream in(peers().text("dir") + "/front.log");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // One JSON string a line: only \r, \n, \" and \\ are escaped in heads.
    std::string head;
    // Starting at 1 and stopping one short leaves out the quotes around the JSON string.
    for (size_t i = 1; i + 1 < line.size(); ++i) {
      // The bound makes sure that the character after the backslash is still inside the closing
      // quote. For a line of 4 characters, quote, backslash, n, quote, the backslash is at 1 and 1
      // + 2 < 4 holds, so one line feed is added.
      if (line[i] == '\\' && i + 2 < line.size()) {
        char e = line[++i];
        head += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
      } else {
        head += line[i];
      }
    }
    out.push_back(head);
  }
  return out;
}

// Builds the value that HTTP Basic authentication puts after "Basic ", so that tests can look for
// credentials in their encoded form too. User "a" with password "b" gives the Base64 of "a:b",
// which is "YTpi".
std::string basicToken(const std::string& user, const std::string& password) {
  std::string plain = user + ":" + password;
  Base64 encoder(false);
  ByteVec in(plain.begin(), plain.end()), out, rest;
  encoder.update(in, out);
  encoder.finish(rest);
  // The end of the encoding comes from finish() in a vector of its own and has to be appended, or
  // the token would be cut short.
  out.insert(out.end(), rest.begin(), rest.end());
  return std::string(out.begin(), out.end());
}

// What one check showed.
struct Outcome {
  // Stays 0 when a check ends without a result, as after a cancel or an abort.
  int resultDialogs = 0;
  // In the order of the dialog: first the icon for the certificate's status, then the one for the
  // signature.
  std::vector<int> icons;
  std::vector<std::string> prompts;
  std::string certText, signatureText;
  bool certButton = false, saveButton = false;
};

// Runs the user-authentication dialogs (typing the next pair of `typed`, or
// cancelling when they run out) and the result dialog (closed).
struct Check {
  // The check works on these records through pointers, so a change made after construction, as in
  // viaProxy(), still takes effect. They are declared before address and check because members are
  // destroyed in reverse order, and what is pointed to must go last.
  ServerParams server;
  ProxyParams proxy;
  RecordingGui gui;
  std::unique_ptr<OcspAddress> address;
  std::unique_ptr<PerformUiOcsp> check;
  ServiceUi ui;
  std::vector<std::pair<std::string, std::string>> typed;
  Outcome outcome;
  // Called while the result dialog is still open, just before Close is clicked.
  std::function<void(ui::Handle)> inResult;

  Check() {
    server.disable = true;  // the certificate names its responder
    address = std::make_unique<OcspAddress>(server, proxy);
    check = std::make_unique<PerformUiOcsp>(&gui, address.get(), &server, &proxy);
    check->transport().setConnectAttempts(3, 50);
    check->transport().setTimeouts(3000, 3000, 8000);
  }
  // An empty user means a proxy without authentication: the proxy is used, but proxyAuth stays
  // false.
  void viaProxy(const char* name, const std::string& user, const std::string& password) {
    proxy.useProxy = true;
    proxy.proxyServer = "127.0.0.1";
    proxy.proxyPort = peers().port(name);
    proxy.proxyAuth = !user.empty();
    proxy.proxyUser = UniString(user);
    proxy.proxyPwd = SecureString(password);
  }
  // Queues one answer for each dialog a test expects. The same callback serves both kinds of
  // dialog and tells them apart by title, so a test gives only the total: 2 stands for one
  // credentials prompt and the result.
  void script(int dialogs) {
    for (int i = 0; i < dialogs; ++i)
      ui.driver.add([this](ui::Handle dialog) {
        std::string title = text8(dialog);
        if (title == UniString(getDlgMsgText(DLG_USERAUTH_TITLE)).toString()) {
          // Only the sentence that says who asks is kept, and the other labels of the dialog are
          // passed over.
          for (int k = 0; ui::Handle s = ui::findByClass(dialog, "STATIC", k); ++k)
            if (text8(s).find("asks for") != std::string::npos) outcome.prompts.push_back(text8(s));
          // The prompt has been recorded by now, so a cancelled question still counts in
          // outcome.prompts.
          if (typed.empty()) {
            ui::click(ui::findByCaption(dialog, u"Cancel"));
            return;
          }
          // The pair is copied, so erasing the front element on the next line leaves user and
          // password intact.
          auto [user, password] = typed.front();
          typed.erase(typed.begin());
          // Widened by hand: a UniString made from the text would trace it.
          ui::type(ui::findByClass(dialog, "EDIT", 0), std::u16string(user.begin(), user.end()));
          ui::type(ui::findByClass(dialog, "EDIT", 1), std::u16string(password.begin(), password.end()));
          ui::click(ui::findByCaption(dialog, u"OK"));
          return;
        }
        // Any title other than that of the credentials dialog is taken to be the result.
        ++outcome.resultDialogs;
        outcome.icons = iconResources(dialog);
        outcome.certButton = ui::isWindowEnabled(ui::findByCaption(dialog, u"OCSP certificate"));
        outcome.saveButton = ui::isWindowEnabled(ui::findByCaption(dialog, u"Save response"));
        if (inResult) inResult(dialog);
        ui::click(ui::findByCaption(dialog, u"Close"));
      });
  }
  // Runs one complete check. The answers must be queued first, because the dialogs open inside
  // proofOcsp(). A failed ASSERT here leaves only this function, and the calling test goes on with
  // an unchanged outcome.
  void run(const std::string& certName, int dialogs) {
    script(dialogs);
    RefPtr<CertEntry> entry = entryWithIssuer(certName);
    ASSERT_TRUE(check->enableProofOcsp(entry));
    check->proofOcsp(entry);
    outcome.certText = check->lastShown().certStatusText.toString();
    outcome.signatureText = check->lastShown().signatureText.toString();
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives false for an empty list as well, so "no head contains this" says something only if
// requests did arrive.
bool anyHas(const std::vector<std::string>& heads, const std::string& part) {
  for (const std::string& h : heads)
    if (contains(h, part)) return true;
  return false;
}

}  // namespace

// Proxy credentials that are stored while no proxy is in use must neither be sent nor lead to a
// question.
TEST(OcspCheck, DirectAnswerIsShownGoodWithoutAnyQuestion) {
  setMode("pass");
  Check c;
  c.proxy.proxyAuth = true;  // stored, but no proxy in use
  c.proxy.proxyUser = UniString("quser");
  c.proxy.proxyPwd = SecureString(std::string("qpass"));
  c.run("good", 1);
  EXPECT_EQ(c.outcome.resultDialogs, 1);
  EXPECT_TRUE(c.outcome.prompts.empty());
  EXPECT_EQ(c.outcome.icons, (std::vector<int>{kOkLarge, kOkLarge}));
  EXPECT_EQ(c.outcome.certText, "The queried certificate is known.");
  EXPECT_EQ(c.outcome.signatureText, "Successful local signature verification of OCSP response.");
  EXPECT_TRUE(c.outcome.certButton);
  EXPECT_TRUE(c.outcome.saveButton);
  EXPECT_TRUE(c.proxy.proxyAuth);  // the record as before
  std::vector<std::string> heads = frontHeads();
  ASSERT_EQ(heads.size(), 1u);
  // Without its first letter the word matches either case, and Proxy-Authorization as well.
  EXPECT_FALSE(contains(heads[0], "uthorization"));
  EXPECT_TRUE(c.gui.warnings.empty());
}

// The two proxies cover both schemes. The proxy has to accept the stored credentials without a
// prompt, and they must show up neither in the trace nor at the responder.
TEST(OcspCheck, StoredProxyCredentialsReachTheProxyOnly) {
  struct Case {
    const char* proxy;
  } cases[] = {{"tinyproxy"}, {"squid"}};
  for (const Case& pc : cases) {
    setMode("pass");
    Check c;
    c.viaProxy(pc.proxy, peers().text("user"), peers().text("password"));
    TraceCapture trace("all");
    c.run("good", 1);
    EXPECT_EQ(c.outcome.resultDialogs, 1) << pc.proxy;
    EXPECT_TRUE(c.outcome.prompts.empty()) << pc.proxy;
    EXPECT_EQ(c.outcome.icons, (std::vector<int>{kOkLarge, kOkLarge})) << pc.proxy;
    std::string log = trace.text();
    // This line has to be present, which shows that the trace was recorded. Without it the two
    // checks for absent text below would also pass on an empty trace.
    EXPECT_TRUE(contains(log, "Perform with auth and orginal user/pwd")) << pc.proxy;
    EXPECT_FALSE(contains(log, peers().text("password"))) << pc.proxy;
    EXPECT_FALSE(contains(log, basicToken(peers().text("user"), peers().text("password")))) << pc.proxy;
    // The responder got the request, and no credentials of any kind.
    std::vector<std::string> heads = frontHeads();
    // Asserted first, since the anyHas() checks that follow would pass on an empty list.
    ASSERT_FALSE(heads.empty()) << pc.proxy;
    EXPECT_FALSE(anyHas(heads, "uthorization")) << pc.proxy;
    EXPECT_FALSE(anyHas(heads, peers().text("password"))) << pc.proxy;
    // After the check the record is as stored.
    EXPECT_TRUE(c.proxy.proxyAuth);
    EXPECT_EQ(c.proxy.proxyUser.toString(), peers().text("user"));
  }
}

// The proxy refuses the stored password, so the user is asked once and the typed pair gets the
// request through. That makes two dialogs: the prompt and the result.
TEST(OcspCheck, RejectedStoredCredentialsAskTheUserForTheProxys) {
  for (const char* proxy : {"tinyproxy", "squid"}) {
    setMode("pass");
    Check c;
    c.viaProxy(proxy, "quser", "wrong");
    c.typed = {{peers().text("user"), peers().text("password")}};
    TraceCapture trace("all");
    c.run("good", 2);
    ASSERT_EQ(c.outcome.prompts.size(), 1u) << proxy;
    // The prompt must name the proxy with its port, so that the user knows whose credentials are
    // wanted.
    EXPECT_TRUE(contains(c.outcome.prompts[0], "proxy 127.0.0.1:" + std::to_string(peers().port(proxy))))
        << c.outcome.prompts[0];
    EXPECT_EQ(c.outcome.resultDialogs, 1) << proxy;
    EXPECT_EQ(c.outcome.icons, (std::vector<int>{kOkLarge, kOkLarge})) << proxy;
    EXPECT_FALSE(contains(trace.text(), peers().text("password")));
    EXPECT_FALSE(anyHas(frontHeads(), "uthorization")) << proxy;
    // The typed values were for this check only.
    EXPECT_EQ(std::string(c.proxy.proxyPwd.c_str()), "wrong");
  }
}

// Nothing is in typed, so the single scripted answer cancels the prompt. The check then reports
// the failed sending as a warning and opens no result dialog.
TEST(OcspCheck, CancelledCredentialsEndTheLadderWithTheLastOutcome) {
  setMode("pass");
  Check c;
  c.viaProxy("tinyproxy", "quser", "wrong");
  TraceCapture trace("all");
  c.run("good", 1);
  EXPECT_EQ(c.outcome.prompts.size(), 1u);
  EXPECT_EQ(c.outcome.resultDialogs, 0);
  EXPECT_FALSE(contains(trace.text(), "End Perform"));
  ASSERT_EQ(c.gui.warnings.size(), 1u);
  // rfind with position 0 tests for a prefix: the warning begins with the catalogue text, and
  // whatever follows it is left open.
  EXPECT_EQ(c.gui.warnings[0].rfind(UniString(getDlgMsgText(DLG_OCSP_SENDERROR)).toString(), 0), 0u);
  // The proxy never let the request through, so the responder saw nothing.
  EXPECT_TRUE(frontHeads().empty());
}

TEST(OcspCheck, ARespondersChallengeGetsOnlyWhatTheUserTypedForIt) {
  // The empty name stands for a direct connection.
  for (const char* proxy : {"", "tinyproxy"}) {
    setMode("auth");
    Check c;
    if (*proxy) c.viaProxy(proxy, peers().text("user"), peers().text("password"));
    else {
      // Stored but unused proxy credentials must not reach the responder either.
      c.proxy.proxyAuth = true;
      c.proxy.proxyUser = UniString(peers().text("user"));
      c.proxy.proxyPwd = SecureString(peers().text("password"));
    }
    c.typed = {{peers().text("responder_user"), peers().text("responder_password")}};
    TraceCapture trace("all");
    c.run("good", 2);
    ASSERT_EQ(c.outcome.prompts.size(), 1u) << proxy;
    EXPECT_TRUE(contains(c.outcome.prompts[0], "OCSP responder 127.0.0.1:" + std::to_string(peers().port("front"))))
        << c.outcome.prompts[0];
    EXPECT_EQ(c.outcome.resultDialogs, 1) << proxy;
    EXPECT_EQ(c.outcome.icons, (std::vector<int>{kOkLarge, kOkLarge})) << proxy;
    std::vector<std::string> heads = frontHeads();
    // The first request goes out without credentials and is challenged, and the last one carries
    // the typed pair. The number of requests in between is left open.
    ASSERT_GE(heads.size(), 2u) << proxy;
    std::string own = basicToken(peers().text("responder_user"), peers().text("responder_password"));
    std::string proxys = basicToken(peers().text("user"), peers().text("password"));
    EXPECT_FALSE(contains(heads[0], "uthorization")) << proxy;
    EXPECT_TRUE(contains(heads.back(), "Authorization: Basic " + own)) << heads.back();
    // The proxy's credentials must not reach the responder in the Authorization header either, so
    // their encoded form is searched for in every head.
    EXPECT_FALSE(anyHas(heads, proxys)) << proxy;
    EXPECT_FALSE(anyHas(heads, "Proxy-Authorization")) << proxy;
    std::string log = trace.text();
    EXPECT_FALSE(contains(log, peers().text("responder_password")));
    EXPECT_FALSE(contains(log, own));
  }
}

// Both runs use the same check object, so anything it kept from the first would show in the
// second. The first run used up the only typed pair, which is why the second prompt is cancelled.
TEST(OcspCheck, TypedResponderCredentialsAreNotOfferedToTheNextCheck) {
  setMode("auth");
  Check c;
  c.typed = {{peers().text("responder_user"), peers().text("responder_password")}};
  c.run("good", 2);
  ASSERT_EQ(c.outcome.resultDialogs, 1);
  // Empties the log again, so that the single request expected below is the second run's.
  setMode("auth");
  // The counters add up over runs and have to start again from zero.
  c.outcome = Outcome();
  c.run("good", 1);  // asked again, cancelled
  EXPECT_EQ(c.outcome.prompts.size(), 1u);
  EXPECT_EQ(c.outcome.resultDialogs, 0);
  std::vector<std::string> heads = frontHeads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_FALSE(contains(heads[0], "uthorization"));
}

// An answer counts as good only if everything holds. "other" and "stale" are correctly signed and
// still refused, while "pass" with the revoked certificate is a valid answer with bad news.
TEST(OcspCheck, OnlyAnAnswerThatPassedTheChecksIsShownGood) {
  struct Case {
    const char* mode;
    const char* cert;
    bool good;
    const char* certText;  // a part of it
    bool signatureOk;
  } cases[] = {
      {"pass", "good", true, "The queried certificate is known.", true},
      {"pass", "revoked", false, "The queried certificate is revoked.", true},
      {"rogue", "good", false, "its signer is not authorised", false},
      {"other", "revoked", false, "it does not answer the queried certificate", true},
      {"stale", "good", false, "it is not current", true},
      {"badsig", "good", false, "its signature could not be verified", false},
  };
  for (const Case& k : cases) {
    setMode(k.mode);
    Check c;
    c.run(k.cert, 1);
    EXPECT_EQ(c.outcome.resultDialogs, 1) << k.mode;
    ASSERT_EQ(c.outcome.icons.size(), 2u) << k.mode;
    EXPECT_EQ(c.outcome.icons[0], k.good ? kOkLarge : kErrorLarge) << k.mode;
    EXPECT_EQ(c.check->lastShown().good, k.good) << k.mode;
    EXPECT_TRUE(contains(c.outcome.certText, k.certText)) << k.mode << ": " << c.outcome.certText;
    if (!k.good && std::string(k.mode) != "pass") {
      // A refused answer must not repeat the responder's statement next to the reason for the
      // refusal.
      EXPECT_FALSE(contains(c.outcome.certText, "is known")) << k.mode;
    }
    EXPECT_EQ(c.check->lastShown().signatureOk, k.signatureOk && std::string(k.mode) != "rogue") << k.mode;
    EXPECT_EQ(c.outcome.icons[1], c.check->lastShown().signatureOk ? kOkLarge : kErrorLarge) << k.mode;
  }
}

TEST(OcspCheck, SaveAndResponderCertificateFromTheResultDialog) {
  setMode("pass");
  Check c;
  // Must be set before the run, because the save button asks for the file name while the dialog is
  // open.
  c.gui.saveAs = peers().text("dir") + "/saved.ocsp";
  c.inResult = [](ui::Handle dialog) {
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"Save response")));
    EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u"OCSP certificate")));
  };
  TraceCapture trace("all");
  c.run("good", 1);
  // The file must hold the response byte for byte as received. The next line rules out that both
  // sides are merely empty.
  EXPECT_EQ(readFixtureFile(c.gui.saveAs), c.check->response.rawBytes);
  EXPECT_FALSE(c.check->response.rawBytes.empty());
  // The details dialog was asked for the responder's certificate.
  EXPECT_TRUE(contains(trace.text(), "Cert Example OCSP Responder")) << "no details dialog";
}

TEST(OcspCheck, AnAbortShowsOnlyTheAbortMessage) {
  setMode("silent");
  Check c;
  // The silent responder never answers, so the third limit is raised from 8000 to 30000. Otherwise
  // a time-out could end the check instead of the Escape key.
  c.check->transport().setTimeouts(3000, 3000, 30000);
  // Read here because inside the lambda it would give the id of the presser thread, and the key
  // would never reach the check.
  uint32_t guiThread = platform::currentThreadId();
  std::thread presser([&] {
    // Escape once the responder holds the request.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frontHeads().empty() && std::chrono::steady_clock::now() < end) platform::sleepMs(10);
    platform::sleepMs(200);
    ui::postThreadMessage(guiThread, ui::WM_KEYUP, ui::VK_ESCAPE);
  });
  auto start = std::chrono::steady_clock::now();
  c.run("good", 1);
  presser.join();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(c.outcome.resultDialogs, 0);
  EXPECT_EQ(c.gui.infos, (std::vector<std::string>{"Operation aborted by user."}));
  EXPECT_TRUE(c.gui.warnings.empty());
  // Well below the limit of 30000 set above, so it was the key that ended the check.
  EXPECT_LT(ms, 10000) << "the check did not end soon after the abort";
}

// Without an address, or without an entry, the check has to return quietly: no dialog, no message,
// and nothing to save or show afterwards.
TEST(OcspCheck, NullEntryAndMissingCollaboratorsShowNothing) {
  ServiceUi ui;
  RecordingGui gui;
  ServerParams server;
  ProxyParams proxy;
  OcspAddress address(server, proxy);
  PerformUiOcsp missing(&gui, nullptr, &server, &proxy);
  EXPECT_FALSE(missing.couldProofOcsp(RefPtr<CertEntry>()));
  missing.proofOcsp(entryWithIssuer("good"));
  PerformUiOcsp check(&gui, &address, &server, &proxy);
  // Started after the calls on "missing", so the traced line below can come only from the null
  // entry.
  TraceCapture trace("all");
  check.proofOcsp(RefPtr<CertEntry>());
  EXPECT_TRUE(contains(trace.text(), "cert not present RP invalid"));
  EXPECT_FALSE(check.hasOcspCert());
  EXPECT_FALSE(check.couldSaveOcspResponse());
  EXPECT_EQ(ui.driver.runs, 0);
  EXPECT_TRUE(gui.infos.empty() && gui.warnings.empty());
}

namespace {
// The comma expression makes both calls while static objects are initialised, before any test
// runs. The value true serves only to give the constant something to hold.
const bool gStore = (connectCertStore(), initMsgMaps(kCatalogEnglish), true);
// gtest takes ownership of the environment, starts it before the first test and ends it after the
// last. The pointer is kept only so that the call can stand in an initialiser.
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "../gui/ocsp_dialog_peers.py"));
}  // namespace
