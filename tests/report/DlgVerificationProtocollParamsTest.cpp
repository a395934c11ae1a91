// The protocol result dialog's parameters: filled from the verdict record,
// and the button that opens the protocol file through the shell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "asn1/Time.h"
#include "core/TraceTestSupport.h"
#include "messages/MsgTextData.h"
#include "messages/Vxb2StrMap.h"
#include "platform/UiToolkit.h"
#include "report/DlgVerificationProtocollParams.h"
#include "report/ProtocollIntro.h"

namespace {

// The German catalog: there every text the dialog gets is distinct (the
// English one has "Information" for both VXB_VLOG_INFO and VXB_VLOG_INFOTEXT),
// so a text copied into the wrong field shows.
struct Catalog : ::testing::Environment {
  // googletest runs a global environment's SetUp once before the first test, so vxb() and
  // fillDialogParams read the same loaded catalog in each test below.
  void SetUp() override { initMsgMaps(3006); }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Catalog());

// Expected texts are looked up by key at run time, so a reworded catalog does not break the tests;
// a text taken under the wrong key does.
std::u16string vxb(int32_t id) { return getVxbMsgText(id); }

// One bit per query, so reasons combine with | and compare as one number: kFailed | kRevoked is 5.
// queriesOf() answers in the same bits.
enum Reason : unsigned { kNone = 0, kFailed = 1, kUnverified = 2, kRevoked = 4, kUnknown = 8 };

// One signer snapshot that makes exactly one of the result's queries true.
CertCheckFlags snapshot(Reason reason) {
  CertCheckFlags f;
  // Cleared by hand so that the snapshot does not lean on the type's default; of the cases below
  // just kUnverified sets it again.
  f.responderUnverified = false;
  switch (reason) {
    case kNone: f.certGood = true; f.responseSuccessful = true; f.responseReceived = true; break;
    case kFailed: break;  // neither good nor a successful response
    // certGood and responseSuccessful stay true here, otherwise the failed query would answer as
    // well and the snapshot would stand for two reasons.
    case kUnverified: f.certGood = true; f.responseSuccessful = true; f.responderUnverified = true; break;
    // Differs from kUnknown in the revocation time alone: both have a successful, received
    // response and a certificate that is not good.
    case kRevoked:
      f.responseSuccessful = true;
      f.responseReceived = true;
      f.hasRevocationTime = true;
      break;
    case kUnknown: f.responseSuccessful = true; f.responseReceived = true; break;
  }
  return f;
}

// Puts a good signer first and then one signer per reason, so a query has to look past the first
// entry. Reasons 3 give three snapshots: good, failed, unverified.
ProtocollResult resultWith(unsigned reasons, bool onlineCheck) {
  ProtocollResult r(onlineCheck, true);
  r.reset();
  r.verdict = 1;
  r.certCheckFlags.push_back(snapshot(kNone));
  for (Reason reason : {kFailed, kUnverified, kRevoked, kUnknown})
    if (reasons & reason) r.certCheckFlags.push_back(snapshot(reason));
  return r;
}

// Turns the four queries back into the mask given to resultWith, which lets a test prove its
// fixture before it relies on it.
unsigned queriesOf(const ProtocollResult& r) {
  return (r.hasFailedCertificates() ? kFailed : 0u) | (r.hasUnverifiedCertificates() ? kUnverified : 0u) |
         (r.hasRevocedCertificates() ? kRevoked : 0u) | (r.hasUnknownCertificates() ? kUnknown : 0u);
}

// The shell opener is global state. The destructor takes the pointer out again even when an ASSERT
// leaves the test early, so no later test calls an opener that is gone. Declare the guard after
// the opener, so that it is destroyed first.
class ShellOpenerGuard {
 public:
  explicit ShellOpenerGuard(ui::ShellOpener* opener) { ui::setShellOpener(opener); }
  // Sets null and not the opener that was there before, so guards cannot be nested.
  ~ShellOpenerGuard() { ui::setShellOpener(nullptr); }
};

TEST(DlgVerificationProtocollParams, EveryTextGoesIntoItsOwnField) {
  ProtocollResult r = resultWith(kNone, false);
  r.dataModified = true;  // the failed document text is the modified document's
  // text0 and text1 differ just in their extension; the fileName check below fails if the dialog
  // takes text1.
  r.text0 = UniString("Vertrag.qvt");
  r.text1 = UniString("Vertrag.pdf");
  r.text3 = UniString("20200601120000Z");
  DlgVerificationProtocollParams p;
  p.logFilePath = UniString("/home/u/Protokolle/Vertrag/Vertrag.xml");
  fillDialogParams(r, p);

  using Field = std::u16string DlgVerificationProtocollParams::*;
  struct Case {
    const char* name;
    Field field;
    int32_t key;
  } cases[] = {
      {"fileNameLabel", &DlgVerificationProtocollParams::fileNameLabel, VXB_VLOG_OPENFILENAME_LABEL},
      {"timeLabel", &DlgVerificationProtocollParams::timeLabel, VXB_VLOG_TIME},
      {"infoButtonText", &DlgVerificationProtocollParams::infoButtonText, VXB_VLOG_INFO},
      {"infoText", &DlgVerificationProtocollParams::infoText, VXB_VLOG_INFOTEXT},
      {"resultTitle", &DlgVerificationProtocollParams::resultTitle, VXB_VLOG_PROOFRESULT},
      {"statusOkText", &DlgVerificationProtocollParams::statusOkText, VXB_VLOG_STATUS_OK},
      {"statusFailedText", &DlgVerificationProtocollParams::statusFailedText, VXB_VLOG_STATUS_FAILED},
      {"statusLocalOnlyText", &DlgVerificationProtocollParams::statusLocalOnlyText, VXB_VLOG_STATUS_OK_FAILED},
      {"documentHeading", &DlgVerificationProtocollParams::documentHeading, VXB_VLOG_FILESIGN},
      {"documentOkText", &DlgVerificationProtocollParams::documentOkText, VXB_VLOG_FILESIGN_OK},
      {"documentFailedText", &DlgVerificationProtocollParams::documentFailedText, VXB_VLOG_FILESIGN_FAILED},
      {"certHeading", &DlgVerificationProtocollParams::certHeading, VXB_VLOG_CERTSTATUS},
      {"certOkText", &DlgVerificationProtocollParams::certOkText, VXB_VLOG_CERTSTATUS_OK},
      {"certFailedText", &DlgVerificationProtocollParams::certFailedText, VXB_VLOG_CERTSTATUS_FAILED},
      {"onlineHeading", &DlgVerificationProtocollParams::onlineHeading, VXB_VLOG_CERTONLINESTATUS},
      {"onlineOkText", &DlgVerificationProtocollParams::onlineOkText, VXB_VLOG_CERTONLINESTATUS_OK},
      {"onlineFailedText", &DlgVerificationProtocollParams::onlineFailedText, VXB_VLOG_CERTONLINESTATUS_FAILED},
      {"qualifiedText", &DlgVerificationProtocollParams::qualifiedText, VXB_VLOG_DATAQUALIFIEDSIGNED},
      {"qualifiedTitle", &DlgVerificationProtocollParams::qualifiedTitle, VXB_VLOG_DATAQUALIFIEDSIGNED_GRP},
  };
  // Starts with the path label's text, which the table leaves out because pathLabel is not a
  // std::u16string and does not fit Field.
  std::set<std::u16string> distinct{vxb(VXB_VLOG_PATH)};
  for (const Case& c : cases) {
    // With an empty catalog text, a field that was left unset would compare equal and the test
    // would prove nothing.
    ASSERT_FALSE(vxb(c.key).empty()) << c.name;
    distinct.insert(vxb(c.key));
  }
  // 19 table rows and the path label make 20 different texts; one text shared by two keys would
  // lower the count.
  ASSERT_EQ(distinct.size(), std::size(cases) + 1);  // no two fields could be confused
  for (const Case& c : cases) EXPECT_EQ(UniString(p.*c.field).toString(), UniString(vxb(c.key)).toString()) << c.name;

  EXPECT_EQ(p.pathLabel.wstr(), vxb(VXB_VLOG_PATH));
  EXPECT_EQ(p.fileName.toString(), "Vertrag.qvt");  // the opened file, not the verified one
  std::string shown = Time::asn1Time2guiTime("20200601120000Z");
  ASSERT_FALSE(shown.empty());
  // If the conversion returned its input, a dialog that copied the raw time would pass the next
  // check.
  ASSERT_NE(shown, "20200601120000Z");
  EXPECT_EQ(p.verificationTime.toString(), shown);
  EXPECT_EQ(p.logDirectory.toString(), "/home/u/Protokolle/Vertrag");
  EXPECT_EQ(p.logFilePath.toString(), "/home/u/Protokolle/Vertrag/Vertrag.xml");
}

TEST(DlgVerificationProtocollParams, VerdictAndFlagsAreCopiedEachToItsOwn) {
  // The first four rows set one flag each, so a flag copied from its neighbour shows; the last two
  // set all four and none.
  struct Case {
    int32_t verdict;
    bool onlineVerified, dataCertSignStatus, dataVerified, qualified;
  } cases[] = {
      {0, true, false, false, false}, {1, false, true, false, false}, {2, false, false, true, false},
      {1, false, false, false, true}, {0, true, true, true, true},    {2, false, false, false, false},
  };
  for (const Case& c : cases) {
    ProtocollResult r = resultWith(kNone, true);
    r.verdict = c.verdict;
    r.onlineVerified = c.onlineVerified;
    r.dataCertSignStatus = c.dataCertSignStatus;
    r.dataVerified = c.dataVerified;
    r.qualified = c.qualified;
    DlgVerificationProtocollParams p;
    // -7 is no verdict in the table, and p.qualified starts as the opposite of what is expected,
    // so values that fillDialogParams leaves alone are noticed.
    p.resultState = -7;
    p.onlineOk = p.certOk = p.documentOk = p.qualified = !c.qualified;
    fillDialogParams(r, p);
    SCOPED_TRACE(testing::Message() << c.verdict << c.onlineVerified << c.dataCertSignStatus << c.dataVerified
                                    << c.qualified);
    EXPECT_EQ(p.resultState, c.verdict);
    EXPECT_EQ(p.onlineOk, c.onlineVerified);
    EXPECT_EQ(p.certOk, c.dataCertSignStatus);
    EXPECT_EQ(p.documentOk, c.dataVerified);
    EXPECT_EQ(p.qualified, c.qualified);
  }
}

TEST(DlgVerificationProtocollParams, OnlineReasonInTheFailedTextAndByItself) {
  const std::u16string failed = vxb(VXB_VLOG_CERTONLINESTATUS_FAILED);
  const std::u16string unverified = vxb(VXB_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT);
  const std::u16string revoked = vxb(VXB_VLOG_CERTONLINESTATUS_REVOCEDCERT);
  const std::u16string unknown = vxb(VXB_VLOG_CERTONLINESTATUS_UNKNOWNCERT);
  // The order tested is failed, unverified, revoked, unknown. With kRevoked | kUnknown the revoked
  // text wins; without a reason onlineFailedText falls back to the general failed text.
  struct Case {
    unsigned reasons;
    const std::u16string* appended;  // after a blank, when the online check ran; null: nothing
    const std::u16string* byItself;
  } cases[] = {
      {kNone, nullptr, &failed},
      {kFailed, &failed, &failed},
      {kUnverified, &unverified, &unverified},
      {kRevoked, &revoked, &revoked},
      {kUnknown, &unknown, &unknown},
      {kFailed | kUnverified, &failed, &failed},
      {kFailed | kRevoked | kUnknown, &failed, &failed},
      // An unverified responder comes before revoked and unknown here,
      // unlike in the introduction's verdict group.
      {kUnverified | kRevoked, &unverified, &unverified},
      {kUnverified | kUnknown, &unverified, &unverified},
      {kRevoked | kUnknown, &revoked, &revoked},
      {kFailed | kUnverified | kRevoked | kUnknown, &failed, &failed},
  };
  const std::u16string statusFailed = vxb(VXB_VLOG_STATUS_FAILED);
  for (bool onlineCheck : {true, false}) {
    for (const Case& c : cases) {
      ProtocollResult r = resultWith(c.reasons, onlineCheck);
      // Stops if a snapshot triggers a query it was not built for; the expectations below would
      // then test another combination.
      ASSERT_EQ(queriesOf(r), c.reasons) << c.reasons;
      DlgVerificationProtocollParams p;
      fillDialogParams(r, p);
      std::u16string expected = statusFailed;
      // The online check decides just about the appended reason: kRevoked gives "<failed>
      // <revoked>" with it and "<failed>" without it. onlineFailedText is expected to be the same
      // in both runs.
      if (onlineCheck && c.appended != nullptr) expected += u" " + *c.appended;
      SCOPED_TRACE(testing::Message() << "reasons " << c.reasons << " onlineCheck " << onlineCheck);
      EXPECT_EQ(UniString(p.statusFailedText).toString(), UniString(expected).toString());
      EXPECT_EQ(UniString(p.onlineFailedText).toString(), UniString(*c.byItself).toString());
    }
  }
}

TEST(DlgVerificationProtocollParams, FolderIsTheDirectoryPartOfTheProtocolPath) {
  // The directory comes without a trailing slash, except for a file in the root, where "/" itself
  // remains. A bare file name or an empty path gives an empty directory.
  struct Case {
    const char* path;
    const char* directory;
  } cases[] = {
      {"/tmp/prot/Vertrag.xml", "/tmp/prot"},
      {"/tmp/mit Leerzeichen/Prüfprotokoll.xml", "/tmp/mit Leerzeichen"},
      {"/Vertrag.xml", "/"},
      {"Vertrag.xml", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    ProtocollResult r = resultWith(kNone, true);
    DlgVerificationProtocollParams p;
    // A leftover value has to be replaced, also where the new directory is empty.
    p.logDirectory = UniString("stale");
    p.logFilePath = UniString(std::string(c.path));
    fillDialogParams(r, p);
    EXPECT_EQ(p.logDirectory.toString(), c.directory) << c.path;
    EXPECT_EQ(p.logFilePath.toString(), c.path);
  }
}

TEST(DlgVerificationProtocollParams, ShowOpensTheProtocolFileOnceAndTracesIt) {
  // The shell's answer must not matter: a refused open is expected to be traced like a successful
  // one. Blanks, non-ASCII letters and shell characters such as ; and $( must arrive unchanged.
  struct Case {
    const char* path;
    bool shellAnswer;
  } cases[] = {
      {"/tmp/prot/Vertrag.xml", true},
      {"/tmp/mit Leerzeichen/Prüfprotokoll.xml", false},
      {"/tmp/a;b$(x)/p.xml", true},
  };
  for (const Case& c : cases) {
    ui::RecordingShellOpener opener;
    opener.answer = c.shellAnswer;
    ShellOpenerGuard guard(&opener);
    ProtocollResult r = resultWith(kFailed, true);
    DlgVerificationProtocollParams p;
    p.logFilePath = UniString(std::string(c.path));
    fillDialogParams(r, p);
    std::vector<std::string> lines;
    {
      // The capture lives in its own block and its lines are copied out before it ends, so just
      // the click is recorded, not fillDialogParams.
      TraceCapture capture("all");
      p.showClicked();
      lines = capture.lines();
    }
    // Comparing the whole vector checks two things at once: one call, and the path passed on as it
    // was.
    EXPECT_EQ(opener.opened, std::vector<std::string>{c.path});
    int traced = 0;
    for (const std::string& line : lines) {
      if (line.find("DlgVerificationProtocollParams::showClicked[") == std::string::npos) continue;
      size_t at = line.find("Log.: ");
      // The comparison runs from the marker to the end of the line, so a path that is cut, quoted
      // or followed by other text is not counted.
      if (at != std::string::npos && line.substr(at) == std::string("Log.: ") + c.path) ++traced;
    }
    EXPECT_EQ(traced, 1) << c.path;
  }
}

}  // namespace
