// The time-stamp result dialog against a real time-stamp authority (openssl
// ts behind tests/fixtures/tsa_server.py, the companion library of the build
// tree): a genuine token over the unchanged item, the item changed, a
// service that is down, an authority that leads to no trust anchor.
#include <gtest/gtest.h>

#include "DialogLogicStandIn.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "cms/TsaServer.h"
#include "container/QvtData.h"
#include "gui/GuiTestSupport.h"
#include "gui/dialogs/TimestampDlg.h"
#include "messages/DlgMsgMap.h"

namespace {

// What the dialog showed while it was open. It is filled by the driver inside DoModal and returned
// by value, so the tests need no window after the dialog has closed.
struct Shown {
  std::string title;
  std::string dump;
  std::vector<int> iconIds;
  bool certificateEnabled = false;
};

// SetUp gives each test a certificate manager to which only the root is added, and an unstamped
// item that the dialog reaches through the logic.
class TimestampResult : public ::testing::Test {
 protected:
  void SetUp() override {
    initMsgMaps(kCatalogEnglish);
    connectCertStore();
    // The manager is shared by the whole process, so it is released first; otherwise anchors added
    // by an earlier test could decide the verdict.
    X509Manager::releaseInstance();
    RefPtr<CertEntry> root;
    ASSERT_TRUE(X509Manager::getInstance()->addCert(pk7Cert("root"), root, false));
    item = new QvtData;
    item->dataName = "letter.txt";
    item->dataBytes = readPk7Fixture("letter.txt");
    item->setDataType(NOSPECIALIZED_DATA);
    logic.gui = &gui;
    // A plain pointer: the fixture's item reference keeps the object alive while the dialog reads
    // and the tests change its bytes.
    logic.view.item = item.get();
  }
  void TearDown() override { X509Manager::releaseInstance(); }

  // A token of the server over the item's bytes, loaded into a client.
  ByteVec stamp(int port) {
    // A library and client of its own serve the request, and just the token bytes leave the
    // method. A test can therefore hand the token to a client in any state it wants.
    OstrelAPIDll library(libraryPath());
    EXPECT_TRUE(library.isLoaded());
    TimestampIfc client("127.0.0.1", port, libraryPath());
    TimestampServer record;
    record.port = port;
    record.name = "127.0.0.1";
    ByteVec token;
    OSAPI_TimestampInfo* info = nullptr;
    EXPECT_TRUE(timestamp(library, item->dataBytes, token, client, record, info));
    // The info came from the library, so it goes back through it, and before the library object is
    // destroyed at the end of the method.
    if (info != nullptr) library.releaseTimestampInfo(info);
    return token;
  }

  // Shows the dialog once and returns what was seen. The dialog comes back in out and belongs to
  // the caller, who reads its verdict and then deletes it.
  Shown run(TimestampIfc& client, const std::u16string& subject, TimestampDlg*& out) {
    ScriptedUi ui;
    Shown shown;
    // The driver must be queued before DoModal, which returns after the driver's click on Close.
    // Capturing locals by reference works because the driver runs within this call.
    ui.driver.add([&](ui::Handle dialog) {
      shown.dump = ui::dump(dialog);
      shown.title = UniString(ui::getText(dialog)).toString();
      for (int i = 0; ui::Handle icon = ui::findByClass(dialog, "STATIC", i); ++i) {
        ui::IconInfo info;
        if (win(icon)->icon && ui::iconInfo(win(icon)->icon, info)) shown.iconIds.push_back(info.resourceId);
      }
      ui::Handle certificate = ui::findByCaption(dialog, u"Time stamp certificate");
      shown.certificateEnabled = ui::isWindowEnabled(certificate);
      // Clicking just an enabled button means that certificatesShown stays empty when the dialog
      // offers no certificate, as the test of the unreachable service expects.
      if (shown.certificateEnabled) ui::click(certificate);
      ui::click(ui::findByCaption(dialog, u"Close"));
    });
    // Made on the heap because its fields are read after this method has returned.
    TimestampDlg* dialog = new TimestampDlg(&gui, &logic, &icons);
    EXPECT_TRUE(dialog->init(client, subject));
    EXPECT_TRUE(dialog->DoModal());
    out = dialog;
    return shown;
  }

  RefPtr<QvtData> item;
  RecordingGui gui;
  StandInLogic logic;
  StandInIcons icons;
};

bool has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

TEST_F(TimestampResult, GenuineTokenOverTheUnchangedItem) {
  TsaServer server("tsa.key", "tsa.pem");
  ASSERT_GT(server.port, 0);
  TimestampIfc client("127.0.0.1", server.port, libraryPath());
  // The client needs the raw token and its parsed form: tokenBytes is set and then the same bytes
  // are parsed.
  client.tokenBytes = stamp(server.port);
  ASSERT_TRUE(client.parse(client.tokenBytes));
  TimestampDlg* dialog = nullptr;
  Shown shown = run(client, u"CN=Anna", dialog);
  std::unique_ptr<TimestampDlg> owned(dialog);
  EXPECT_TRUE(dialog->verified);
  EXPECT_EQ(dialog->verdictText.wstr(), getDlgMsgText(DLG_TIMESTAMP_VERIFYOK));
  EXPECT_TRUE(has(shown.iconIds, 3004));
  EXPECT_EQ(shown.title, "Time stamp verification - CN=Anna");
  EXPECT_NE(shown.dump.find("Serveraddress: 127.0.0.1:" + std::to_string(server.port)), std::string::npos);
  EXPECT_TRUE(shown.certificateEnabled);
  EXPECT_EQ(dialog->focusItem, dialog->closeButton.get());
  // The certificate button showed the authority's certificate.
  ASSERT_EQ(gui.certificatesShown.size(), 1u);
  EXPECT_EQ(gui.certificatesShown[0], readPk7Fixture("tsa.der"));
}

TEST_F(TimestampResult, ChangedItemOrUntrustedAuthorityIsNotVerified) {
  TsaServer server("tsa.key", "tsa.pem");
  ASSERT_GT(server.port, 0);
  ByteVec token = stamp(server.port);
  // Flipping one bit after stamping makes the item differ from what the token covers. The same XOR
  // further down restores the byte.
  item->dataBytes[0] ^= 1;
  TimestampIfc client("127.0.0.1", server.port, libraryPath());
  client.tokenBytes = token;
  ASSERT_TRUE(client.parse(token));
  TimestampDlg* dialog = nullptr;
  Shown changed = run(client, u"", dialog);
  EXPECT_FALSE(dialog->verified);
  EXPECT_EQ(dialog->verdictText.wstr(), getDlgMsgText(DLG_TIMESTAMP_VERIFYFAIL));
  EXPECT_TRUE(has(changed.iconIds, 3001));
  EXPECT_EQ(changed.title, "Time stamp verification - ");
  delete dialog;

  // The same token with the item as stamped, but the authority's root is no anchor.
  item->dataBytes[0] ^= 1;
  // Drops the root added in SetUp, so the token matches the item again but its certificate chain
  // ends at no anchor.
  X509Manager::releaseInstance();
  TimestampIfc untrusted("127.0.0.1", server.port, libraryPath());
  untrusted.tokenBytes = token;
  ASSERT_TRUE(untrusted.parse(token));
  run(untrusted, u"", dialog);
  EXPECT_FALSE(dialog->verified);
  EXPECT_EQ(dialog->verdictText.wstr(), getDlgMsgText(DLG_TIMESTAMP_VERIFYFAIL));
  delete dialog;
}

TEST_F(TimestampResult, ServiceDownOrNoServer) {
  ByteVec token = readPk7Fixture("letter.tsr");
  // Nothing is expected to answer on port 1. The token is a stored one, so the test needs no
  // running authority.
  TimestampIfc down("127.0.0.1", 1, libraryPath());
  down.tokenBytes = token;
  TimestampDlg* dialog = nullptr;
  Shown shown = run(down, u"x", dialog);
  EXPECT_EQ(dialog->verdictText.wstr(), getDlgMsgText(DLG_TIMESTAMP_NOTAVAILABLE));
  EXPECT_TRUE(has(shown.iconIds, 3001));
  EXPECT_FALSE(shown.certificateEnabled);
  EXPECT_TRUE(gui.certificatesShown.empty());
  delete dialog;
  // An empty host with port 0 stands for no configured server, which the address line shows as "No
  // entry" instead of a host and port.
  TimestampIfc none("", 0, libraryPath());
  shown = run(none, u"x", dialog);
  EXPECT_NE(shown.dump.find("Serveraddress: No entry"), std::string::npos);
  delete dialog;
}

TEST_F(TimestampResult, TheSignersNameStaysOnTheTitlesLine) {
  TimestampIfc down("127.0.0.1", 1, libraryPath());
  down.tokenBytes = readPk7Fixture("letter.tsr");
  TimestampDlg* dialog = nullptr;
  Shown shown = run(down, u"Eve\r\nverdict: verified\t", dialog);
  std::unique_ptr<TimestampDlg> owned(dialog);
  // The CR, LF and tab of the name arrive as a backslash and a letter each, so the name cannot
  // break the title into further lines.
  EXPECT_EQ(shown.title, "Time stamp verification - Eve\\r\\nverdict: verified\\t");
}
