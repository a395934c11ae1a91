// "Generate protocol" of the result dialog under a scripted driver: the
// documentation is written for every kind of signed file the dialog shows
// (p7m, a PDF signed twice, a PDF with an update after its signature), and
// the protocol dialog's lines say what the documentation it wrote says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"
#include "messages/Vxb2StrMap.h"
#include "platform/UiToolkit.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string desktopFixture(const std::string& name) {
  static const std::string dir = makeFixtureDir("desktop", "make_desktop_fixtures.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}
std::string pdfFixture(const std::string& name) {
  static const std::string dir =
      makeFixtureDir("pdfverdict", "make_pdf_verdict_fixtures.sh", FixtureLocking::LockAndWait);
  return dir + "/" + name;
}

std::string documentationIn(const std::string& folder) {
  std::string xml;
  for (const std::string& path : xmlFilesBelow(folder)) xml += readText(path);
  return xml;
}

class ProtocolDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& root :
         {desktopFixture("root.der"), pdfFixture("install/certificates/issuer_certificates/root.cer")})
      X509Manager::getInstance()->addCertFiles({root}, fs::path(root).parent_path());
    app = installationWith("protocol_dialog_app", "");
    ApiContext startUp(app);
    ui::setDriver(&driver);
  }
  void TearDown() override { ui::setDriver(nullptr); }

  // Verifies with the result dialog and a documentation folder, clicks
  // "Generate protocol" and answers the dump of the window it opened
  // (empty when the button opened none).
  std::string protocolOf(const std::string& file, const std::string& folder, std::string* resultDump = nullptr) {
    std::string opened;
    driver.add([&](ui::Handle dialog) {
      if (resultDump != nullptr) *resultDump = ui::dump(dialog);
      ui::Handle button = ui::findByCaption(dialog, u"Generate protocol");
      ASSERT_NE(button, ui::Handle{}) << ui::dump(dialog);
      // Clicked as a user does: the button takes the focus, and has it again
      // once the protocol dialog is closed.
      ui::setFocus(button);
      ui::click(button);
      EXPECT_EQ(ui::focus(), button);
    });
    driver.add([&](ui::Handle window) { opened = ui::dump(window); });
    ApiContext ctx(app);
    int verdict = 0;
    QuorvantAPIVerifyDocumentation(ctx, file.c_str(), 1, folder.c_str(), &verdict);
    return opened;
  }

  std::string app;
  ui::ScriptedDriver driver;
};

}  // namespace

// The document line of the protocol dialog is the documentation's: an
// untrusted signer leaves the document unchanged, a changed byte does not,
// unsigned bytes after a PDF's signed revision are a modified file.
TEST_F(ProtocolDialog, EverySignedFileIsDocumentedAndTheDialogSaysWhatTheDocumentationSays) {
  const std::string unchanged = UniString(getVxbMsgText(VXB_VLOG_FILESIGN_OK)).toString();
  const std::string modified = UniString(getVxbMsgText(VXB_VLOG_FILESIGN_FAILED)).toString();
  const std::string title = UniString(getVxbMsgText(VXB_VLOG)).toString();
  ASSERT_EQ(unchanged, "The document is not modified.");
  ASSERT_EQ(modified, "Warning, the document is modified.");
  struct Case {
    std::string file;
    bool documentOk;
  } cases[] = {
      {desktopFixture("valid.p7m"), true},          {desktopFixture("untrusted.p7m"), true},
      {desktopFixture("tampered.p7m"), false},      {desktopFixture("two-signers.pdf"), true},
      {desktopFixture("one-signer.pdf"), true},     {pdfFixture("appended.pdf"), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string folder = apiWorkDir() + "/protocol-dialog-" + std::to_string(n++);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string resultDump;
    const std::string shown = protocolOf(c.file, folder, &resultDump);
    ASSERT_TRUE(has(shown, "\"" + title + "\"")) << "no protocol dialog:\n" << shown << "\n" << resultDump;
    EXPECT_FALSE(has(shown, "could not be written")) << shown;
    EXPECT_EQ(has(shown, unchanged), c.documentOk) << shown;
    EXPECT_EQ(has(shown, modified), !c.documentOk) << shown;
    // The folder the dialog names holds a documentation with the same line.
    const std::string xml = documentationIn(folder);
    ASSERT_FALSE(xml.empty()) << "nothing written into " << folder;
    EXPECT_EQ(has(xml, unchanged), c.documentOk);
    EXPECT_EQ(has(xml, modified), !c.documentOk);
    EXPECT_TRUE(has(shown, folder)) << shown;
  }
}

// The dialog writes its protocol into a folder named after the file and the
// time: a link planted under that name is refused, never followed, and the
// dialog says the protocol was not written.
TEST_F(ProtocolDialog, AProtocolFolderThroughAPlantedLinkIsRefused) {
  const std::string title = UniString(getVxbMsgText(VXB_VLOG)).toString();
  const std::string folder = apiWorkDir() + "/protocol-dialog-links";
  const std::string victim = apiWorkDir() + "/protocol-dialog-victim";
  for (const std::string& dir : {folder, victim}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  writeText(victim + "/valid.p7m", "precious\n");
  plantItemFolderLinks(victim, folder, "valid.p7m");
  const std::string shown = protocolOf(desktopFixture("valid.p7m"), folder);
  EXPECT_FALSE(has(shown, "\"" + title + "\"")) << shown;
  EXPECT_TRUE(has(shown, "The verification protocol could not be written")) << shown;
  EXPECT_EQ(readText(victim + "/valid.p7m"), "precious\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(victim)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
}
