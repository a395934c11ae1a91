// The message dialog and showInfo under a scripted driver: label sizes from
// the measured text, buttons and icons by kind, results by ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/DlgIconSet.h"
#include "gui/GuiTestSupport.h"
#include "gui/ServiceDialogSupport.h"
#include "gui/dialogs/MessageDialog.h"
#include "messages/DlgMsgMap.h"

namespace {

// The driver looks captions up as UTF-16 text, so the narrow captions in the test tables are
// widened here. The lookup takes "OK" for a button whose text is "&OK".
std::u16string u16(const char* text) { return UniString(text).wstr(); }

ItemSize labelSize(const char16_t* text) { return MessageDialog::createTextLabel(text)->getSize(true); }

}  // namespace

// Sizes are in units of the stock font's line height, not in pixels. A width is the pixel width of
// the widest line cut to whole units, plus one; a height is the number of lines plus one. Empty
// text is the exception, at 1 by 1.
TEST(MessageDialog, LabelIsSizedToTheMeasuredLines) {
  ServiceUi ui;
  ui::Font font = DefaultFont::getInstance()->createStockFont();
  ui::TextExtent w = ui::textExtent(u"W", font);
  ui::TextExtent line = ui::textExtent(u"first line", font);
  struct Case {
    const char16_t* text;
    double width, height;
  } cases[] = {
      {u"", 1.0, 1.0},
      // Three line heights plus one; the carriage returns stay in their lines.
      {u"first line\r\nb\r\nc", static_cast<double>(ui::textExtent(u"first line\r", font).cx / w.cy + 1), 4.0},
      // A final line feed adds no empty line; an empty line in between counts.
      {u"first line\n", static_cast<double>(line.cx / w.cy + 1), 2.0},
      {u"first line\n\nx", static_cast<double>(line.cx / w.cy + 1), 4.0},
      {u"\n", static_cast<double>(ui::textExtent(u" ", font).cx / w.cy + 1), 2.0},
  };
  for (const Case& c : cases) {
    ItemSize s = labelSize(c.text);
    // The expected sizes are whole numbers, so plain equality on doubles is enough.
    EXPECT_EQ(s.width, c.width) << UniString(c.text).toString();
    EXPECT_EQ(s.height, c.height) << UniString(c.text).toString();
  }
  // The label shows the text unchanged.
  RefPtr<Label> label = MessageDialog::createTextLabel(u"a\r\nb\n");
  EXPECT_EQ(label->getCaption().wstr(), u"a\r\nb\n");
}

// Kinds 0 to 2 have OK alone and differ in the large icon, 3 asks Yes or No, and 4 offers OK and
// Cancel. The rows with 7 and -1 are outside that range: they get OK and Cancel but no window
// icon.
TEST(MessageDialog, KindsGiveTheirButtonsIconsAndResults) {
  struct Case {
    int kind;
    const char* press;  // a caption, or "close"
    bool expected;
    std::vector<std::string> buttons;
    bool windowIcon;
    int largeIcon;  // 0 none, 1 ok, 2 error
  } cases[] = {
      {0, "OK", true, {"&OK"}, true, 0},
      {0, "close", false, {"&OK"}, true, 0},
      {1, "OK", true, {"&OK"}, true, 1},
      {2, "OK", true, {"&OK"}, true, 2},
      {3, "Yes", true, {"&Yes", "&No"}, true, 0},
      {3, "No", false, {"&Yes", "&No"}, true, 0},
      {4, "OK", true, {"&OK", "&Cancel"}, true, 0},
      {4, "Cancel", false, {"&OK", "&Cancel"}, true, 0},
      {7, "Cancel", false, {"&OK", "&Cancel"}, false, 0},
      {-1, "OK", true, {"&OK", "&Cancel"}, false, 0},
  };
  for (const Case& c : cases) {
    ServiceUi ui;
    std::vector<std::string> buttons;
    // The -1 matches neither expected window icon, so a callback that never ran can't pass as "no
    // icon".
    int windowIcon = -1, iconRole = 0, statics = 0;
    // The callback runs while run() below holds the dialog open, so the captured locals are filled
    // by the time run() returns.
    ui.driver.add([&](ui::Handle dialog) {
      for (int i = 0; ui::Handle b = ui::findByClass(dialog, "BUTTON", i); ++i) buttons.push_back(text8(b));
      windowIcon = iconResource(dialog);
      for (int i = 0; ui::findByClass(dialog, "STATIC", i); ++i) ++statics;
      std::vector<int> shown = iconResources(dialog);
      // 3 stands for an icon that is neither of the two known ones. No row expects it, so such an
      // icon fails the comparison.
      if (!shown.empty()) iconRole = shown[0] == kOkLarge ? 1 : shown[0] == kErrorLarge ? 2 : 3;
      if (std::string(c.press) == "close")
        ui::close(dialog);
      else
        EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u16(c.press)))) << c.kind;
    });
    MessageDialog dialog;
    dialog.title = UniString("T");
    dialog.text = UniString("text");
    dialog.kind = c.kind;
    EXPECT_EQ(dialog.run(), c.expected) << c.kind << " " << c.press;
    EXPECT_EQ(buttons, c.buttons) << c.kind;
    EXPECT_EQ(windowIcon, c.windowIcon ? kDialogIcon : 0) << c.kind;
    EXPECT_EQ(iconRole, c.largeIcon) << c.kind;
    // The text label is one STATIC and a large icon is a second.
    EXPECT_EQ(statics, c.largeIcon != 0 ? 2 : 1) << c.kind;
    EXPECT_EQ(ui.driver.unanswered, 0);
  }
}

TEST(MessageDialog, EmptyTextShowsTheButtonsOnly) {
  ServiceUi ui;
  std::string dump;
  ui.driver.add([&](ui::Handle dialog) {
    dump = ui::dump(dialog);
    // Enter stands for OK here, which is why run() gives true below.
    ui::pressEnter(dialog);
  });
  MessageDialog dialog;
  dialog.kind = 0;
  EXPECT_TRUE(dialog.run());
  EXPECT_NE(dump.find("STATIC id="), std::string::npos);
  EXPECT_NE(dump.find("\"&OK\""), std::string::npos);
  // An empty text still creates its label. The label must have been laid out like a filled one,
  // not left at the origin.
  EXPECT_EQ(dump.find("STATIC id=1001 \"\" (0,0"), std::string::npos) << dump;
}

TEST(ShowInfo, GoldenDumpOfAnInformation) {
  ServiceUi ui;
  std::string dump;
  ui.driver.add([&](ui::Handle dialog) {
    dump = ui::dump(dialog);
    ui::click(ui::findById(dialog, ui::IDOK));
  });
  EXPECT_TRUE(showInfo(UniString("Line one\r\nLine two")));
  // Two lines of the label, no large icon, the OK button centred below.
  EXPECT_EQ(dump,
            "#32770 id=0 \"Information\" (567,422,712,561) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,137,109)\n"
            "    STATIC id=1001 \"Line one\r\nLine two\" (16,16,81,55)\n"
            "    BUTTON id=1 \"&OK\" (29,75,107,98)\n");
}

TEST(MessageDialog, GoldenDumpOfAGermanQuestion) {
  // The catalogue has to be chosen before getDlgMsgText is asked for the title, and the button
  // captions come from it too.
  ServiceUi ui(kCatalogGerman);
  std::string dump;
  ui.driver.add([&](ui::Handle dialog) {
    dump = ui::dump(dialog);
    ui::click(ui::findByCaption(dialog, u"Nein"));
  });
  MessageDialog dialog;
  dialog.title = UniString(getDlgMsgText(DLG_DEFAULT_INFO_TITLE));
  dialog.text = UniString(u"Weiter?");
  dialog.kind = 3;
  EXPECT_FALSE(dialog.run());
  // The two buttons one unit apart.
  EXPECT_EQ(dump,
            "#32770 id=0 \"Information\" (522,429,758,555) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,228,96)\n"
            "    STATIC id=1001 \"Weiter?\" (16,16,68,42)\n"
            "    BUTTON id=1 \"&Ja\" (29,62,107,85)\n"
            "    BUTTON id=2 \"&Nein\" (120,62,198,85)\n");
}

TEST(ShowInfo, WindowClosedAnswersFalse) {
  ServiceUi ui;
  // Closing the window is not the same as OK, although OK is the only button.
  ui.driver.add([&](ui::Handle dialog) { ui::close(dialog); });
  EXPECT_FALSE(showInfo(UniString("x")));
}
