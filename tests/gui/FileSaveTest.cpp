// The save dialog's extension rules as tables, and the dialog run by script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "core/File.h"
#include "gui/FileSaveDlg.h"
#include "gui/GuiTestSupport.h"

namespace {

const char* kFilter =
    "Signed file (*.p7s)|*.p7s|PKCS#7 file (*.pk7)|*.pk7|PDF document (*.pdf)|*.pdf|Text (*.txt)|*.txt|"
    "All files (*.*)|*.*||";

TEST(FileSaveRules, TypeChangeTable) {
  struct Case {
    const char* current;
    const char* typeExt;
    const char* source;
    const char* expected;
  } cases[] = {
      {"report.doc", ".p7s", "report.doc", "report.doc.p7s"},       // unsigned name, signed type
      {"report.doc.p7s", ".pk7", "report.doc", "report.doc.pk7"},   // two extensions replaced
      {"report.doc.pk7", ".pdf", "report.doc", "report.doc.pk7.pdf"},
      {"x.pdf", ".p7s", "x.p7s", "x.p7s"},                          // last extension replaced
      {"report.p7s", ".pdf", "report.doc", "report.pdf"},
      {"anything", ".*", "report.doc", "*.*"},
      {"anything", "", "report.doc", "anything"},
      {"a.p7s.old", ".p7s", "a.doc", "a.p7s"},                      // cut after the type's extension
      {"report.p7s", ".pk7", "", "report.pk7"},                     // no source: last one replaced
      {"report", ".txt", "report.doc", "report.txt"},               // unsigned type, no extension
  };
  for (const auto& c : cases) {
    UniString source(c.source);
    UniString sourceExt = UniString(File::getExtension(c.source));
    EXPECT_EQ(fileNameForType(UniString(c.current), UniString(c.typeExt), source, sourceExt).toString(), c.expected)
        << c.current << " " << c.typeExt;
  }
}

// Runs the dialog with a script that picks a type and leaves the field.
std::string runDialog(ScriptedUi& ui, const std::string& initial, int typeIndex, bool leaveField, bool confirm,
                      bool* result, const char* source = "report.doc") {
  std::string seen;
  ui.driver.add([&](ui::Handle dialog) {
    ui::Handle field = ui::findById(dialog, CFileDialogExt::kFileNameField);
    ui::Handle types = ui::findById(dialog, CFileDialogExt::kFileTypeList);
    if (typeIndex >= 0) ui::select(types, typeIndex);
    if (leaveField) ui::killFocus(field);
    seen = utf16ToUtf8(ui::getText(field));
    if (confirm)
      ui::click(ui::findById(dialog, ui::IDOK));
    else
      ui::pressEscape(dialog);
  });
  std::string path = "untouched";
  *result = showFileSaveDlg(kFilter, path, initial, "p7s", UniString(source));
  return seen + "|" + path;
}

TEST(FileSaveDialog, ScriptedRuns) {
  ScriptedUi ui;
  bool ok = false;
  // Type change.
  EXPECT_EQ(runDialog(ui, "report.doc", 0, false, false, &ok), "report.doc.p7s|untouched");
  EXPECT_FALSE(ok);
  // Leaving the field: a whole extension is replaced, the base name stays.
  EXPECT_EQ(runDialog(ui, "my.company.txt", -1, true, false, &ok), "my.company.p7s|untouched");
  EXPECT_EQ(runDialog(ui, "letter.doc", 1, true, false, &ok), "letter.pk7|untouched");
  EXPECT_EQ(runDialog(ui, "*.p7s", -1, true, false, &ok), "|untouched");
  EXPECT_EQ(runDialog(ui, "notes", 3, true, false, &ok), "notes.txt|untouched");
  // The all-files type puts "*.*" in the field.
  EXPECT_EQ(runDialog(ui, "report.doc", 4, false, false, &ok), "*.*|untouched");
  std::string path;
  char dir[] = "/tmp/qvsaveXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  // Confirmed: the path, with the default extension when the name has none.
  std::string r = runDialog(ui, d + "/out.p7s", -1, false, true, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r, d + "/out.p7s|" + d + "/out.p7s");
  r = runDialog(ui, d + "/plain", -1, false, true, &ok);
  EXPECT_EQ(r, d + "/plain|" + d + "/plain.p7s");
  // An existing file is replaced only when the prompt is answered with Yes.
  std::string existing = std::string(dir) + "/there.p7s";
  FILE* f = std::fopen(existing.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  for (bool replace : {false, true}) {
    std::string prompt;
    ui.driver.add([&](ui::Handle dialog) { ui::click(ui::findById(dialog, ui::IDOK)); });
    ui.driver.add([&](ui::Handle box) {
      prompt = utf16ToUtf8(ui::getText(ui::findByClass(box, "STATIC", 0)));
      ui::click(ui::findByCaption(box, replace ? u"Yes" : u"No"));
    });
    path = "untouched";
    EXPECT_EQ(showFileSaveDlg(kFilter, path, existing, "p7s", UniString("x.doc")), replace);
    EXPECT_EQ(path, replace ? existing : "untouched");
    EXPECT_EQ(prompt, existing + " already exists.\nDo you want to replace it?");
  }
  std::remove(existing.c_str());
  rmdir(dir);

  // A run no script answers ends as cancel at once.
  path = "untouched";
  EXPECT_FALSE(showFileSaveDlg(kFilter, path, "x.doc", "p7s", UniString("x.doc")));
  EXPECT_EQ(path, "untouched");
  EXPECT_GE(ui.driver.unanswered, 1);
}

}  // namespace
