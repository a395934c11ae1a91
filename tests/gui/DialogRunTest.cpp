// Dialogs shown under a scripted driver: the script reads the item tree,
// types and clicks; results and out values are as the dialogs give them.
#include <gtest/gtest.h>

#include <string>

#include "core/SecureString.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/DlgUserAuth.h"
#include "gui/GuiTestSupport.h"
#include "gui/MsgBox.h"
#include "gui/ServerParamDlg.h"
#include "platform/UiToolkit.h"

namespace {


// The case tables hold plain char texts, while ui::type and ui::findByCaption take UTF-16.
std::u16string u16(const char* text) { return UniString(text).wstr(); }

// ---- message box ------------------------------------------------------------

TEST(MessageBox, GoldenDumpOfAOneButtonBox) {
  // Puts a scripted driver in the user's place for the length of the test. Each dialog that runs
  // takes the next script that was added.
  ScriptedUi ui;
  MsgBoxTestIcons icons;
  std::string dump;
  // The script is called while RunMsgBox is running, so what it captures by reference is filled
  // when that call returns.
  ui.driver.add([&](ui::Handle dialog) {
    dump = ui::dump(dialog);
    // The button reads "&OK"; the search leaves the mark out of the comparison.
    ui::click(ui::findByCaption(dialog, u"OK"));
  });
  // The numbers come from the text unit of 13: the outer width 709 - 571 = 138 is 10 x 13 plus 8
  // for the frame. "Hello" at 6 pixels a character runs from 16 to 46, and the button of 78 is
  // centred in 130, from 26 to 104.
  EXPECT_TRUE(MfcGui::RunMsgBox(icons, UniString("Note"), UniString("Hello"), 1));
  // 10 units wide (the button row), the text part as high as its label.
  EXPECT_EQ(dump,
            "#32770 id=0 \"Note\" (571,437,709,547) icon=3003\n"
            "  MfcGuiWindow id=1000 (0,0,63,44)\n"
            "    STATIC id=1001 \"Hello\" (16,16,46,31)\n"
            "  BUTTON id=1 \"&OK\" (26,50,104,74)\n");
}

// The kind decides on the buttons, the icon and the answer that Enter gives. The result is true
// only for OK or Yes; closing and Escape count as a no, even where OK is the only button.
TEST(MessageBox, KindsAndEndings) {
  struct Case {
    int kind;
    const char* press;  // caption to click, "enter", "escape" or "close"
    bool expected;
    std::vector<const char*> buttons;
    // Resource number of the icon beside the text, 0 for a box without one.
    int iconId;
  } cases[] = {
      {1, "OK", true, {"&OK"}, 0},
      {1, "close", false, {"&OK"}, 0},
      {3, "Yes", true, {"&Yes", "&No"}, 0},
      {3, "No", false, {"&Yes", "&No"}, 0},
      {3, "enter", true, {"&Yes", "&No"}, 0},
      {3, "escape", false, {"&Yes", "&No"}, 0},
      // A question whose Yes is not to be given lightly: Enter answers No.
      {5, "Yes", true, {"&Yes", "&No"}, 0},
      {5, "enter", false, {"&Yes", "&No"}, 0},
      {5, "escape", false, {"&Yes", "&No"}, 0},
      {7, "Cancel", false, {"&OK", "&Cancel"}, 0},
      {7, "OK", true, {"&OK", "&Cancel"}, 0},
      {0, "OK", true, {"&OK"}, 3001},
      {2, "OK", true, {"&OK"}, 3004},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    MsgBoxTestIcons icons;
    std::vector<std::string> buttons;
    int iconId = 0;
    ui.driver.add([&](ui::Handle dialog) {
      // The loop stops at the first index without a button, where the handle is 0.
      for (int i = 0; ui::Handle b = ui::findByClass(dialog, "BUTTON", i); ++i) buttons.push_back(utf16ToUtf8(ui::getText(b)));
      // In a box with an icon the first STATIC is that icon. Otherwise it is the text, which has
      // none, and iconId stays 0.
      if (ui::Handle icon = ui::findByClass(dialog, "STATIC", 0)) {
        ui::IconInfo info;
        if (ui::iconInfo(win(icon)->icon, info)) iconId = info.resourceId;
      }
      // A std::string, because == on the char pointers would compare addresses.
      std::string press = c.press;
      if (press == "enter") ui::pressEnter(dialog);
      else if (press == "escape") ui::pressEscape(dialog);
      else if (press == "close") ui::close(dialog);
      else EXPECT_TRUE(ui::click(ui::findByCaption(dialog, u16(c.press))));
    });
    EXPECT_EQ(MfcGui::RunMsgBox(icons, UniString("T"), UniString("word"), c.kind), c.expected)
        << c.kind << " " << c.press;
    EXPECT_EQ(buttons, std::vector<std::string>(c.buttons.begin(), c.buttons.end())) << c.kind;
    EXPECT_EQ(iconId, c.iconId) << c.kind;
    // No dialog ran without a script, so the box opened no further one.
    EXPECT_EQ(ui.driver.unanswered, 0);
  }
}

TEST(MessageBox, LongTextIsBoundedAndScrolls) {
  ScriptedUi ui;
  MsgBoxTestIcons icons;
  // The work area is shared by the whole process; it is saved here and put back after the run, so
  // later tests find the usual one.
  ui::Rect area = ui::workArea();
  // Leaves 60 x 40 units inside the frame, more than the maximum of 40 x 10 below, so it is the
  // maximum that binds and not the screen.
  ui::setWorkArea(ui::Rect{0, 0, 8 + 13 * 60, 30 + 13 * 40});
  std::string text;
  for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\n";
  ui::Rect outer;
  bool vbar = false;
  ui.driver.add([&](ui::Handle dialog) {
    // Copied inside the script, while the window is certain to exist.
    outer = win(dialog)->rect;
    ui::Handle scrolling = ui::findByClass(dialog, "MfcGuiWindow", 0);
    vbar = win(scrolling)->vbar.shown;
    ui::pressEnter(dialog);
  });
  ItemSize max{40, 10};
  EXPECT_TRUE(MfcGui::RunMsgBox(icons, UniString("T"), UniString(text), 1, &max));
  ui::setWorkArea(area);
  // At most 40 x 13 + 8 = 528 pixels wide and 10 x 13 + 30 = 160 high; the 80 lines cannot fit,
  // hence the scroll bar.
  EXPECT_LE(outer.width(), 40 * 13 + ui::kFrameWidth);
  EXPECT_LE(outer.height(), 10 * 13 + ui::kFrameHeight);
  EXPECT_TRUE(vbar);
}

TEST(MessageBox, LineFeedsBreakTheText) {
  ScriptedUi ui;
  MsgBoxTestIcons icons;
  icons.windowIcon = false;
  std::u16string shown;
  // Starts at -1, so that the expected 0 proves the script ran and found no icon.
  int dialogIcon = -1;
  ui.driver.add([&](ui::Handle dialog) {
    shown = ui::getText(ui::findByClass(dialog, "STATIC", 0));
    dialogIcon = win(dialog)->icon;
    ui::pressEscape(dialog);
  });
  EXPECT_FALSE(MfcGui::RunMsgBox(icons, UniString("T"), UniString("first\nsecond"), 1));
  EXPECT_EQ(shown, u"first\nsecond");
  EXPECT_EQ(dialogIcon, 0);
}

// ---- the dialog and its context ---------------------------------------------

TEST(DialogRun, NoScriptEndsAsCancelAtOnce) {
  // The two tests that run a dialog without a ScriptedUi load the message catalogue themselves.
  initMsgMaps(kCatalogEnglish);
  ui::DefaultDriver& d = ui::defaultDriver();
  // The default driver outlives the test and keeps a dump of what it showed, so only the growth by
  // one is checked.
  size_t before = d.shown.size();
  MsgBoxTestIcons icons;
  EXPECT_FALSE(MfcGui::RunMsgBox(icons, UniString("Warning"), UniString("Nobody answers"), 0));
  ASSERT_EQ(d.shown.size(), before + 1);
  EXPECT_NE(d.shown.back().find("\"Nobody answers\""), std::string::npos);
  // A run that ends at once still has to take its dialog off the stack.
  EXPECT_EQ(DlgContextHandler::getDefaultContext()->depth(), 0);
}

TEST(DialogRun, NestedDialogsGetTheirParentAndLeaveTheStackEmpty) {
  ScriptedUi ui;
  MsgBoxTestIcons icons;
  ui::Handle first = 0, secondOwner = 0;
  int depthInside = 0;
  // Scripts are taken in the order of the runs: this one gets the outer box, and the box it opens
  // gets the one added next. The inner RunMsgBox returns before the outer box is ended by Enter.
  ui.driver.add([&](ui::Handle dialog) {
    first = dialog;
    // The second box opens from the first one.
    EXPECT_TRUE(MfcGui::RunMsgBox(icons, UniString("Inner"), UniString("inner"), 1));
    ui::pressEnter(dialog);
  });
  ui.driver.add([&](ui::Handle dialog) {
    secondOwner = win(dialog)->owner;
    // Both boxes are on the stack at this moment, the outer one waiting below the inner.
    depthInside = DlgContextHandler::getDefaultContext()->depth();
    ui::pressEnter(dialog);
  });
  EXPECT_TRUE(MfcGui::RunMsgBox(icons, UniString("Outer"), UniString("outer"), 1));
  EXPECT_EQ(secondOwner, first);
  EXPECT_EQ(depthInside, 2);
  EXPECT_EQ(DlgContextHandler::getDefaultContext()->depth(), 0);
  EXPECT_EQ(ui.driver.runs, 2);
}

TEST(DialogRun, MainWindowIsTheParentAndStaysDisabled) {
  ScriptedUi ui;
  MsgBoxTestIcons icons;
  ui::Handle main = ui::createWindow("Main", u"main", ui::WS_VISIBLE, 0, ui::Rect{0, 0, 500, 500}, 0, 0);
  ui::setMainWindow(main);
  // The second round matters most: a main window that was disabled before the dialog must not come
  // back enabled.
  for (bool disabledBefore : {false, true}) {
    ui::enableWindow(main, !disabledBefore);
    ui::Handle owner = 0;
    bool disabledDuring = false;
    ui.driver.add([&](ui::Handle dialog) {
      owner = win(dialog)->owner;
      // Read inside the script, since the state is put back when the dialog ends.
      disabledDuring = !ui::isWindowEnabled(main);
      ui::pressEnter(dialog);
    });
    EXPECT_TRUE(MfcGui::RunMsgBox(icons, UniString("T"), UniString("x"), 1));
    EXPECT_EQ(owner, main);
    EXPECT_TRUE(disabledDuring);
    EXPECT_EQ(ui::isWindowEnabled(main), !disabledBefore) << disabledBefore;
  }
  // Taken out before it is destroyed, or a later dialog would get a dead handle as its owner.
  ui::setMainWindow(0);
  ui::destroyWindow(main);
}

TEST(DialogRun, ExitDlgTakesOutItsOwnEntry) {
  // Neither dialog is ever shown; the context only needs their addresses, so the stack can be
  // tried without windows.
  Dialog a, b;
  DlgContextHandler* context = DlgContextHandler::getDefaultContext();
  context->addDlg(&a);
  context->addDlg(&b);
  context->exitDlg(&a);  // the lower one ends first
  EXPECT_EQ(context->depth(), 1);
  context->exitDlg(&a);  // not there any more: nothing
  EXPECT_EQ(context->depth(), 1);
  context->exitDlg(&b);
  EXPECT_EQ(context->depth(), 0);
  context->exitDlg(&b);  // empty: nothing
  // With nothing on the stack both answers are 0, no window.
  EXPECT_EQ(context->getTopMost(), 0u);
  EXPECT_EQ(context->getParent(), 0u);
}

TEST(DialogRun, WorkAreaBoundsATallMiddleItem) {
  ScriptedUi ui;
  ui::Rect area = ui::workArea();
  // The outer area is 60 x 13 + 8 = 788 by 40 x 13 + 30 = 550 pixels. The item of 10 x 80 units
  // below fits its width but needs twice its height.
  ui::setWorkArea(ui::Rect{0, 0, 8 + 13 * 60, 30 + 13 * 40});
  struct Case {
    bool limit;
    // A 0 sets no maximum in that direction.
    ItemSize max;
    // Expected outer size, frame included. The 17 in the first case is the width of the vertical
    // scroll bar, needed because the height was cut from 1070 to 550.
    int width, height;
  } cases[] = {
      {true, {0, 0}, 10 * 13 + 8 + 17, 40 * 13 + 30},   // outer height = the work area's
      {true, {5, 0}, 5 * 13 + 8, 40 * 13 + 30},         // the maximum width holds
      {false, {0, 0}, 10 * 13 + 8, 80 * 13 + 30},       // without the flag: the content's size
  };
  for (const auto& c : cases) {
    Dialog dialog;
    dialog.setLimitToWorkArea(c.limit);
    dialog.setMaximumSize(c.max.width, c.max.height);
    dialog.setMiddleItem(new Probe(10, 80));
    ui::Rect outer;
    ui.driver.add([&](ui::Handle d) {
      outer = win(d)->rect;
      ui::close(d);
    });
    EXPECT_FALSE(dialog.DoModal());
    // The width may be off by one pixel; the height has to be exact.
    EXPECT_NEAR(outer.width(), c.width, 1) << c.limit << " " << c.max.width;
    EXPECT_EQ(outer.height(), c.height) << c.limit << " " << c.max.width;
  }
  ui::setWorkArea(area);
}

TEST(DialogRun, EmptyDialogHoldsTheScrollingWindow) {
  ScriptedUi ui;
  // No middle item is set, yet the window that would scroll it is still made, with no size.
  Dialog dialog;
  dialog.setTitle(UniString("Empty"));
  RefPtr<Button> ok(new Button(UniString("&OK"), StandardButtonSize, ui::IDOK));
  dialog.setBottomItem(ok.get());
  std::string dump;
  ui.driver.add([&](ui::Handle d) {
    dump = ui::dump(d);
    ui::click(ui::findById(d, ui::IDOK));
  });
  // The outer size is 78 + 8 = 86 by 46 + 30 = 76. The button takes 23 of the 46, and the empty
  // part above it gets the same 23.
  EXPECT_TRUE(dialog.DoModal());
  // The default layout flags give both parts of the column the same height.
  EXPECT_EQ(dump,
            "#32770 id=0 \"Empty\" (597,454,683,530)\n"
            "  MfcGuiWindow id=1000 (0,0,0,0)\n"
            "  BUTTON id=1 \"&OK\" (0,23,78,46)\n");
}

// ---- user authentication ------------------------------------------------------

struct AuthCase {
  const char* user;
  std::string password;
  const char* end;  // "ok", "cancel", "escape"
  // Read after the typing and just before the ending is pressed.
  bool okEnabledBeforeEnd;
  bool expected;
};

// A password of 255 characters passes and one of 256 disables OK. In that case the script returns
// without having ended the dialog, which then counts as cancelled.
TEST(UserAuth, ScriptedEntries) {
  const AuthCase cases[] = {
      {"alice", "s3cret", "ok", true, true},
      {"", "", "ok", true, true},  // OK at once: enabled until a first edit
      {"bob", std::string(255, 'p'), "ok", true, true},
      {"bob", std::string(256, 'p'), "ok", false, false},  // OK disabled: the click does nothing
      {"carol", "pw", "cancel", true, false},
      {"carol", "pw", "escape", true, false},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    bool okEnabled = false;
    std::string title;
    ui.driver.add([&](ui::Handle dialog) {
      title = utf16ToUtf8(ui::getText(dialog));
      ui::Handle user = ui::findByClass(dialog, "EDIT", 0);
      ui::Handle pass = ui::findByClass(dialog, "EDIT", 1);
      EXPECT_EQ(ui::focus(), user);
      EXPECT_NE(win(pass)->style & ui::ES_PASSWORD, 0u);
      // Empty entries are not typed at all: typing an empty text is an edit too, and in the
      // password field it would disable OK.
      if (*c.user) ui::type(user, u16(c.user));
      if (!c.password.empty()) ui::type(pass, u16(c.password.c_str()));
      // The window dump shows the field as a password, never its text.
      std::string shownTree = ui::dump(dialog);
      EXPECT_NE(shownTree.find(" password"), std::string::npos) << shownTree;
      // A text as short as "pw" might stand in the dump for some other reason, so only longer ones
      // are searched for.
      if (c.password.size() > 2) {
        EXPECT_EQ(shownTree.find(c.password), std::string::npos) << shownTree;
      }
      ui::Handle ok = ui::findByCaption(dialog, u"OK");
      okEnabled = ui::isWindowEnabled(ok);
      std::string end = c.end;
      if (end == "ok") ui::click(ok);
      else if (end == "cancel") ui::click(ui::findByCaption(dialog, u"Cancel"));
      else ui::pressEscape(dialog);
    });
    // Both start with a value of their own, to show that they are written on OK and left alone on
    // any other ending. OK without typing gives two empty texts, so the old values are not offered
    // as defaults.
    UniString user("previous");
    SecureString password(std::string("previous"));
    bool result = DlgUserAuth::userAuthDlg(UniString("Proxy wants credentials"), user, password);
    EXPECT_EQ(title, "User Authentication");
    EXPECT_EQ(okEnabled, c.okEnabledBeforeEnd) << c.password.size();
    EXPECT_EQ(result, c.expected) << c.user << " " << c.end;
    if (c.expected) {
      EXPECT_EQ(user.toString(), c.user);
      EXPECT_EQ(std::string(password.c_str()), c.password);
    } else {
      EXPECT_EQ(user.toString(), "previous");
      EXPECT_EQ(std::string(password.c_str()), "previous");
    }
  }
}

TEST(UserAuth, ClearingThePasswordDisablesOk) {
  ScriptedUi ui;
  std::vector<bool> states;
  ui.driver.add([&](ui::Handle dialog) {
    ui::Handle pass = ui::findByClass(dialog, "EDIT", 1);
    ui::Handle ok = ui::findByCaption(dialog, u"OK");
    ui::type(pass, u"x");
    states.push_back(ui::isWindowEnabled(ok));
    // ui::type replaces the whole text, so an empty one clears the field.
    ui::type(pass, u"");
    states.push_back(ui::isWindowEnabled(ok));
    ui::type(pass, u"y");
    states.push_back(ui::isWindowEnabled(ok));
    ui::click(ok);
  });
  UniString user;
  SecureString password;
  EXPECT_TRUE(DlgUserAuth::userAuthDlg(UniString("m"), user, password));
  // The state follows each edit: an empty password disables OK and the next character brings it
  // back.
  EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(std::string(password.c_str()), "y");
}

TEST(UserAuth, TheTypedPasswordNeverReachesTheTrace) {
  // Has to stand before the dialog is made, so that everything from its construction on is
  // captured.
  TraceCapture capture("all");
  ScriptedUi ui;
  ui.driver.add([&](ui::Handle dialog) {
    ui::type(ui::findByClass(dialog, "EDIT", 0), u"dave");
    ui::type(ui::findByClass(dialog, "EDIT", 1), u"Tr4ceM3Not");
    ui::pressEnter(dialog);
  });
  UniString user;
  SecureString password;
  EXPECT_TRUE(DlgUserAuth::userAuthDlg(UniString("m"), user, password));
  EXPECT_EQ(std::string(password.c_str()), "Tr4ceM3Not");
  std::string trace = capture.text();
  EXPECT_NE(trace.find("Dialog::DoModal"), std::string::npos);  // traced at all
  // Proves that the edits themselves were traced; without that, the missing password would say
  // nothing.
  EXPECT_NE(trace.find("EN_UPDATE"), std::string::npos);
  EXPECT_EQ(trace.find("Tr4ceM3Not"), std::string::npos);
}

// ---- server parameters -----------------------------------------------------------

TEST(ServerParam, ScriptedEntries) {
  // One row per call of showParamDlg; port and option appear only where their flags ask for them.
  struct Case {
    bool withPort, withOption;
    const char* prompt;
    const char* server;
    const char* port;
    bool check;
    bool confirm;
    bool expected;
    // The caller's -1 stays where the call fails.
    int expectedPort;
    // One for the server field, one more for the port field and one more for a prompt that is not
    // empty: 1, 2 or 3.
    int labels;  // STATIC windows shown
  } cases[] = {
      {false, false, "", "ldap.example", "", false, true, true, 0, 1},
      {true, false, "Which server?", "ldap.example", "389x", false, true, true, 389, 3},
      {true, true, "", "ldap.example", "636", true, true, true, 636, 2},
      {true, false, "", "ldap.example", "70000", false, true, false, -1, 2},  // refused, not cut to 16 bits
      {true, false, "", "ldap.example", "0", false, true, false, -1, 2},
      {true, false, "", "ldap.example", "389", false, false, false, -1, 2},  // Cancel
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    int labels = 0;
    ui.driver.add([&](ui::Handle dialog) {
      for (int i = 0; ui::findByClass(dialog, "STATIC", i); ++i) ++labels;
      ui::type(ui::findByClass(dialog, "EDIT", 0), u16(c.server));
      if (c.withPort) ui::type(ui::findByClass(dialog, "EDIT", 1), u16(c.port));
      // The box exists only with withOption, so check may be set only together with it.
      if (c.check) ui::click(ui::findByCaption(dialog, u"Use it"));
      ui::click(ui::findByCaption(dialog, c.confirm ? u"OK" : u"Cancel"));
    });
    std::string server = "unchanged";
    int port = -1;
    bool option = false;
    bool result = showParamDlg("Server", c.prompt, c.withPort, c.withOption, "Use it", server, port, option);
    EXPECT_EQ(result, c.expected) << c.port;
    // "389x" gives 389, the digits up to the first other character. 70000 has to fail, whereas cut
    // to 16 bits it would turn into 4464.
    EXPECT_EQ(port, c.expectedPort) << c.port;
    EXPECT_EQ(server, c.expected ? c.server : "unchanged");
    // A ticked box counts only when the dialog was confirmed.
    EXPECT_EQ(option, c.expected && c.check);
    EXPECT_EQ(labels, c.labels) << c.prompt;
  }
}

}  // namespace

// Cancel or OK pressed while the dialog comes up (on a desktop the window
// shows before its run) ends the run at once with that answer; a second
// run of the same window starts afresh.
TEST(DialogRun, AnEndWhileTheDialogComesUpEndsItsRun) {
  ScriptedUi ui;
  ui::Handle window = ui::createWindow("#32770", u"early", ui::WS_CAPTION, 0, ui::Rect{0, 0, 100, 50}, 0, 0);
  // Comes before any run; the window has to hold the answer until runModal asks for it.
  ui::endModal(window, ui::IDOK);
  EXPECT_EQ(ui::runModal(window), ui::IDOK);
  // The waiting answer was used without turning to the driver.
  EXPECT_EQ(ui.driver.unanswered, 0);
  // The first run has used up the answer. With no script added, this one goes unanswered and ends
  // as a cancel.
  EXPECT_EQ(ui::runModal(window), ui::IDCANCEL);
  EXPECT_EQ(ui.driver.unanswered, 1);
  ui::destroyWindow(window);
}

namespace {

// A field that takes the first focus, OK as the default button and Cancel.
class FieldDialog : public Dialog {
 public:
  // Stacks the field, OK and Cancel in one column. The local references end with the constructor,
  // so from then on the containers keep the buttons alive; the field is held by the dialog as
  // well.
  FieldDialog() {
    RefPtr<ItemLine> column(new ItemLine(false, true, true));
    field = new Edit(UniString(), ItemSize{10.0, 1.0});
    column->add(field.get());
    RefPtr<Button> ok(new Button(UniString("OK"), StandardButtonSize, ui::IDOK));
    // OK is the default on purpose: Enter with the focus lost from Cancel would press it and turn
    // the result to true.
    ok->setDefault(true);
    column->add(ok.get());
    column->add(new Button(UniString("Cancel"), StandardButtonSize, ui::IDCANCEL));
    focusItem = field.get();
    setBottomItem(column.get());
  }
  RefPtr<Edit> field;
};

// A desktop whose window takes input as soon as it shows: the user tabs to
// Cancel while the window comes up and presses Enter once the run is on.
// As a window system does, what the dialog posted goes before the input.
class EarlyTabDesktop : public ui::Backend {
 public:
  // Called when the window shows, before the run begins. It notes where the focus stands and then
  // moves it to Cancel, as the Tab key would.
  void topLevelShown(ui::Handle window, bool shown) override {
    if (!shown) return;
    ui::pumpMessages();
    field = ui::findByClass(window, "EDIT", 0);
    focusAtShow = ui::focus();
    ui::setFocus(ui::findByCaption(window, u"Cancel"));
  }
  int runModal(ui::Handle window) override {
    // Whatever was posted while the window came up is handled first. A late request for the first
    // focus would take it back from Cancel here and show in focusAtRun.
    ui::pumpMessages();
    focusAtRun = ui::focus();
    ui::Window* focused = ui::find(focusAtRun);
    // Enter presses the button that has the focus; from any other place it goes to the window and
    // its default button.
    if (focused != nullptr && focused->className == "BUTTON")
      ui::click(focusAtRun);
    else
      ui::pressEnter(window);
    // Looked up again, because the click has run handlers and the old pointer may no longer hold.
    ui::Window* w = ui::find(window);
    // Should the input not have ended the window, it ends as cancelled, so a run always comes
    // back.
    if (w != nullptr && !w->ended) ui::endModal(window, w->cancelResult);
    return w != nullptr ? w->result : ui::IDCANCEL;
  }
  void windowDestroyed(ui::Handle) override {}
  void poll() override {}
  std::string nativeDump(ui::Handle) override { return std::string(); }
  ui::Handle field = 0, focusAtShow = 0, focusAtRun = 0;
};

}  // namespace

// The dialog's first focus is in place when its window shows, so a Tab
// typed at once moves on from there and the run keeps where it went.
TEST(DialogRun, AFocusMovedWhileTheDialogComesUpIsKept) {
  initMsgMaps(kCatalogEnglish);
  EarlyTabDesktop desktop;
  ui::setBackend(&desktop);
  FieldDialog dialog;
  const bool ok = dialog.DoModal(0);
  // Taken out before the checks: a failing ASSERT returns at once, and the toolkit would keep a
  // pointer to a desktop that is gone.
  ui::setBackend(nullptr);
  // Shows that the window came up and its field was found; otherwise the comparisons below would
  // be between zeros.
  ASSERT_NE(desktop.field, 0u);
  EXPECT_EQ(desktop.focusAtShow, desktop.field);
  EXPECT_NE(desktop.focusAtRun, desktop.field);
  EXPECT_FALSE(ok) << "Enter pressed the default button, not the focused Cancel";
}
