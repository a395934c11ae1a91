// Protocol introductions, their labels and the verdict records.
#include <gtest/gtest.h>

#include "messages/MsgTextData.h"
#include "report/DlgVerificationProtocollParams.h"
#include "messages/Vxb2StrMap.h"
#include "report/ProtocollIntro.h"

namespace {

// googletest runs SetUp after main has started and before the first test, so the message catalog
// is loaded by the time a test asks for a text.
struct Catalog : ::testing::Environment {
  void SetUp() override { initMsgMaps(3005); }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Catalog());

// Expected texts are taken from the same catalog as the printed ones, so the tests pin which
// message is chosen and survive a change of its wording.
std::u16string vxb(int32_t id) { return getVxbMsgText(id); }

// A new record starts with verdict 1, and reset brings it to 0. reset also empties the per-signer
// lists, so the flags of the one signer have to be added after it.
ProtocollResult allGood() {
  ProtocollResult r(true, true);
  r.reset();
  r.text0 = UniString("open.p7m");
  r.text1 = UniString("verified.txt");
  r.text2 = UniString("item");
  r.text3 = UniString("20200601120000Z");
  r.certCheckFlags.push_back(CertCheckFlags());
  r.certCheckFlags.back().certGood = true;
  r.certCheckFlags.back().responseSuccessful = true;
  r.certCheckFlags.back().responderUnverified = false;
  return r;
}

TEST(ProtocollIntro, AllGroupsInOrderForAValidRecord) {
  ProtocollResult r = allGood();
  // The second argument is a bit mask of groups, and -1 has every bit set.
  std::u16string text = getIntroText(r, -1).wstr();
  std::vector<std::u16string> parts = {
      wformat(vxb(VXB_VLOG_OPENFILENAME).c_str(), u"open.p7m"),
      wformat(vxb(VXB_VLOG_VERIFYFILENAME).c_str(), u"verified.txt"),
      wformat(vxb(VXB_VLOG_ITEMFILENAME).c_str(), u"item"),
      vxb(VXB_VLOG_TIME),
      vxb(VXB_VLOG_STATUS_OK),
      vxb(VXB_VLOG_VERIFIED),
      vxb(VXB_VLOG_FILESIGN_OK),
      vxb(VXB_VLOG_CERTSTATUS_OK),
      vxb(VXB_VLOG_CERTONLINESTATUS_OK),
  };
  // Each search starts behind the previous hit, so a text that is present but stands too early
  // counts as missing; this is what checks the order.
  size_t at = 0;
  for (const std::u16string& part : parts) {
    size_t found = text.find(part, at);
    ASSERT_NE(found, std::u16string::npos) << UniString(part).toString();
    at = found + part.size();
  }
}

TEST(ProtocollIntro, FailedOnlineCheckNamesTheReason) {
  ProtocollResult r = allGood();
  r.verdict = 1;
  r.onlineVerified = false;
  r.certCheckFlags.assign(1, CertCheckFlags());
  // The record now has neither an answer nor a good status, but its responder is not the reason
  // for the failure.
  r.certCheckFlags[0].responderUnverified = false;
  std::u16string failed = vxb(VXB_VLOG_CERTONLINESTATUS_FAILED);
  EXPECT_EQ(getIntroText(r, 4).wstr(), vxb(VXB_VLOG_STATUS_FAILED) + u" " + failed);
  // The failure text is expected twice: once as the result of the group and once as the reason,
  // since without an answer the reason is the same message.
  EXPECT_EQ(getIntroText(r, 0x40).wstr(), vxb(VXB_VLOG_CERTONLINESTATUS) + u"\r\n" + failed + u" " + failed);
  // Revoked: the reason follows the failure text.
  r.certCheckFlags[0].responseSuccessful = true;
  r.certCheckFlags[0].responseReceived = true;
  r.certCheckFlags[0].hasRevocationTime = true;
  EXPECT_EQ(getIntroText(r, 4).wstr(), vxb(VXB_VLOG_STATUS_FAILED) + u" " + vxb(VXB_VLOG_CERTONLINESTATUS_REVOCEDCERT));
  // Verdict 2 gives its own text without a reason, although the record still carries the
  // revocation.
  r.verdict = 2;
  EXPECT_EQ(getIntroText(r, 4).wstr(), vxb(VXB_VLOG_STATUS_OK_FAILED));
  // With the online check switched off, its group says that none was made, whatever the flags left
  // over from above contain.
  r.onlineCheck = false;
  EXPECT_EQ(getIntroText(r, 0x40).wstr(), vxb(VXB_VLOG_CERTONLINESTATUS) + u"\r\n" + vxb(VXB_VLOG_NO_CERTONLINESTATUS));
  EXPECT_TRUE(getIntroText(r, 3).empty());
}

// Only data that do not match a signature's digest are told modified; a
// signature refused for another reason (its signed attributes, an algorithm
// not implemented) is told not verified, in the summary and the dialog.
TEST(ProtocollIntro, TheDocumentIsToldModifiedOnlyWhenItsDigestDoesNotMatch) {
  // The two expected texts are separate because they can differ for one record: unsigned data are
  // told not signed in the summary, while the dialog shows the failed file signature.
  struct Case {
    const char* name;
    bool dataVerified, dataSigned, dataModified;
    int32_t summary;  // group 8's text after its heading
    int32_t dialog;   // the dialog's text of a document that did not verify
  } cases[] = {
      {"verified", true, true, false, VXB_VLOG_FILESIGN_OK, VXB_VLOG_STATUS_FAILED},
      {"digest does not match", false, true, true, VXB_VLOG_FILESIGN_FAILED, VXB_VLOG_FILESIGN_FAILED},
      {"refused for another reason", false, true, false, VXB_VLOG_STATUS_FAILED, VXB_VLOG_STATUS_FAILED},
      {"not signed", false, false, false, VXB_VERIFY_NOTSIGNED, VXB_VLOG_FILESIGN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocollResult r = allGood();
    r.dataVerified = c.dataVerified;
    r.dataSigned = c.dataSigned;
    r.dataModified = c.dataModified;
    EXPECT_EQ(UniString(getIntroText(r, 8).wstr()).toString(),
              UniString(vxb(VXB_VLOG_FILESIGN) + u"\r\n" + vxb(c.summary)).toString());
    DlgVerificationProtocollParams p;
    fillDialogParams(r, p);
    EXPECT_EQ(p.documentOk, c.dataVerified);
    // The failure text is compared only where the document did not verify, so the dialog column of
    // the verified row is not used.
    if (!c.dataVerified) {
      EXPECT_EQ(UniString(p.documentFailedText).toString(), UniString(vxb(c.dialog)).toString());
    }
  }
}

TEST(ProtocollIntro, PrintersStoreOneLinePerGroupAndASeparator) {
  struct Case {
    bool pdf;
    int lines;
  } cases[] = {{true, 4}, {false, 5}};
  // The separator is stored as a line of its own behind the groups. A PDF has 4 group lines, so
  // lineCount is 5 and index 4 is the separator; other items have 5, 6 and index 5.
  for (const Case& c : cases) {
    ProtocollResult r = allGood();
    r.isPdf = c.pdf;
    ProtocollIntro intro(r);
    ASSERT_EQ(intro.lineCount(), c.lines + 1) << c.pdf;
    EXPECT_TRUE(intro.lineAt(c.lines).separator);
  }
  ProtocollResult r = allGood();
  ProtocollResultIntro result(r);
  // A group without text keeps its line, as the empty one at index 2 shows, so the positions of
  // the lines behind it do not move.
  ASSERT_EQ(result.lineCount(), 5);
  EXPECT_EQ(result.lineAt(0).status, 8);
  EXPECT_TRUE(result.lineAt(2).text.empty());  // 0x20 only without the path check
  ShellProtocollIntro shell(r);
  EXPECT_EQ(shell.lineCount(), 8);
}

// A number that is one of the groups gets its catalog text. 3 and 5 are no single group bit, so
// they fall back to the class name followed by the number in decimal.
TEST(ProtocollIntro, Labels) {
  EXPECT_EQ(getShellIntroLabel(8).wstr(), vxb(VXB_VLOG_FILESIGN));
  EXPECT_EQ(getShellIntroLabel(3).toString(), "ProtocollResultIntro3");
  EXPECT_EQ(getIntroLabel(0x100).wstr(), vxb(VXB_VLOG_ITEMFILENAME));
  EXPECT_EQ(getIntroLabel(5).toString(), "ProtocollIntro5");
  EXPECT_EQ(getShellIntroLabel(1).wstr(), vxb(VXB_VLOG_OPENFILENAME));
}

TEST(ProtocollResult, MergeOfVerdicts) {
  struct Case {
    int into, other, result;
  } cases[] = {{0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {0, 0, 0}, {2, 0, 2}};
  // The verdicts do not rank by size: 1 outweighs 2, and 2 outweighs 0. Merging 1 into 2 gives 1,
  // and so does merging 2 into 1, so taking the larger number would be wrong. The order of merging
  // does not matter.
  for (const Case& c : cases) {
    ProtocollResult a(true, true), b(true, true);
    a.verdict = c.into;
    b.verdict = c.other;
    a.merge(b);
    EXPECT_EQ(a.verdict, c.result) << c.into << " " << c.other;
  }
  // The flags combine in opposite directions: one item that is not verified or not signed clears
  // the flag of the whole, while one modified item sets it. The text of b fills the one that a has
  // not set.
  ProtocollResult a(true, true), b(true, true);
  a.reset();
  b.dataVerified = false;
  b.dataSigned = false;
  b.dataModified = true;
  b.text0 = UniString("x");
  a.merge(b);
  EXPECT_FALSE(a.dataVerified);
  EXPECT_FALSE(a.dataSigned);
  EXPECT_TRUE(a.dataModified);  // one modified item makes the whole modified
  EXPECT_EQ(a.text0.toString(), "x");
  a.reset();
  EXPECT_FALSE(a.dataModified);
}

TEST(ProtocollResult, SpareSnapshotAndReset) {
  ProtocollResult r(true, true);
  // The list is still empty, so index 5 has no entry; the record then answers with a spare one
  // that reads as not good and with an unverified responder, and the caller needs no bounds check.
  const CertCheckFlags& spare = r.certFlagsAt(5);
  EXPECT_TRUE(spare.flag4);
  EXPECT_TRUE(spare.hasOcspAddress);
  EXPECT_TRUE(spare.responderUnverified);
  EXPECT_FALSE(spare.certGood);
  EXPECT_EQ(r.verdict, 1);
  // Each list gets entries before the reset, as an empty list would pass the checks below even if
  // reset skipped it.
  r.pathResponderCerts.resize(2);
  r.certCheckFlags.resize(3);
  r.pathCheckFlags.resize(1);
  r.responderCerts.resize(1);
  r.reset();
  // All four per-signer lists start afresh, so they stay in step.
  EXPECT_TRUE(r.pathResponderCerts.empty());
  EXPECT_TRUE(r.certCheckFlags.empty());
  EXPECT_TRUE(r.pathCheckFlags.empty());
  EXPECT_TRUE(r.responderCerts.empty());
  EXPECT_EQ(r.verdict, 0);
}

TEST(ProtocollResult, Queries) {
  ProtocollResult r(true, true);
  CertCheckFlags unknown;
  unknown.responseReceived = true;
  unknown.responseSuccessful = true;
  unknown.responderUnverified = false;
  // The list holds a copy, so the later steps change certCheckFlags[0] and not the local variable.
  r.certCheckFlags.push_back(unknown);
  // An answer that arrived and was successful, but is neither good nor a revocation, means
  // unknown; it does not count as failed, revoked or unverified.
  EXPECT_TRUE(r.hasUnknownCertificates());
  EXPECT_FALSE(r.hasRevocedCertificates());
  EXPECT_FALSE(r.hasFailedCertificates());
  EXPECT_FALSE(r.hasUnverifiedCertificates());
  r.certCheckFlags[0].hasRevocationTime = true;
  EXPECT_TRUE(r.hasRevocedCertificates());
  // A revocation that took effect only after signing no longer counts against the certificate,
  // although its revocation time is still set.
  r.certCheckFlags[0].revokedAfterSigning = true;
  EXPECT_FALSE(r.hasRevocedCertificates());
  r.certCheckFlags[0].answerBeforeSigning = true;
  EXPECT_TRUE(r.hasAnswersBeforeSigning());
}

}  // namespace
