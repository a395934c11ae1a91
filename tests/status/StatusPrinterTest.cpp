#include "status/StatusPrinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/TraceTestSupport.h"

namespace {

// Remembers every text it is given.
class RecordingOutput : public StatusOutput {
 public:
  bool isOpen() override { return true; }
  bool wantsRestart() override { return false; }
  bool write(UniString text) override {
    texts.push_back(text.toString());
    return true;
  }
  std::vector<std::string> texts;
};

class StatusPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { StatusOutputSettings::getInstance()->set(nullptr, false); }
  void TearDown() override { StatusOutputSettings::getInstance()->set(nullptr, false); }
};

std::string text(const StatusLine* line) { return line == nullptr ? "<null>" : line->text.toString(); }

TEST_F(StatusPrinterTest, ModeSelectionByMaskModeAndPrintAll) {
  struct Case {
    int32_t mask;
    bool printAll;
    int32_t mode;
    bool stored;
  };
  const Case cases[] = {
      {0, false, 0, true},  {0, false, 4, false}, {0, true, 4, true},   {6, false, 2, true},
      {6, false, 4, true},  {6, false, 6, true},  {6, false, 3, false}, {6, false, -1, true},
      {0, false, -1, true}, {-1, false, 8, true}, {-1, false, 0, true}, {6, true, 9, true},
  };
  for (const Case& c : cases) {
    StatusOutputSettings::getInstance()->set(nullptr, c.printAll);
    StatusPrinter printer;
    printer.setModeMask(c.mask);
    StatusLine* line = printer.print(UniString("line"), c.mode);
    SCOPED_TRACE("mask " + std::to_string(c.mask) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(printer.isModeSet(c.mode), c.stored);
    EXPECT_EQ(line != nullptr, c.stored);
    EXPECT_EQ(printer.lineCount(), c.stored ? 1 : 0);
    if (line != nullptr) {
      EXPECT_EQ(line, &printer.lineAt(0));
      EXPECT_EQ(line->status, c.mode);
      EXPECT_FALSE(line->separator);
    }
  }
}

TEST_F(StatusPrinterTest, PrintOperationsFormatTheirLines) {
  StatusPrinter printer;
  struct Case {
    StatusLine* line;
    const char* expected;
  };
  const Case cases[] = {
      {printer.printText(UniString("Name: %ls"), UniString("Ann"), 0), "Name: Ann"},
      {printer.printText(UniString("Name: %ls"), UniString(), 0), "Name:  "},
      {printer.printNumber(UniString("Count %ls."), -42, 0), "Count -42."},
      {printer.printAnsiText(UniString("File %s"), std::string("gr\xC3\xBC\xC3\x9F" "e.txt"), 0),
       "File gr\xC3\xBC\xC3\x9F" "e.txt"},
      {printer.printAnsiText(UniString("File %ls"), std::string(), 0), "File  "},
      {printer.printBytes(UniString("Hash: %ls"), ByteVec{0x0A, 0xFF}, 0), "Hash: 0A FF "},
      {printer.printBytes(UniString("Hash: %ls"), ByteVec{}, 0), "Hash:  "},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(text(cases[i].line), cases[i].expected) << i;
    EXPECT_EQ(text(&printer.lineAt(static_cast<int>(i))), cases[i].expected) << i;
  }
  EXPECT_EQ(printer.lineCount(), static_cast<int32_t>(std::size(cases)));
  // Refused modes make every operation answer null.
  EXPECT_EQ(printer.printText(UniString("%ls"), UniString("x"), 4), nullptr);
  EXPECT_EQ(printer.printNumber(UniString("%ls"), 1, 4), nullptr);
  EXPECT_EQ(printer.printBytes(UniString("%ls"), ByteVec{1}, 4), nullptr);
  EXPECT_EQ(printer.lineCount(), static_cast<int32_t>(std::size(cases)));
}

TEST_F(StatusPrinterTest, BytesBreakAfterEverySixteenthPair) {
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "11 ";
  EXPECT_EQ(statusBytesText(ByteVec(16, 0x11)), sixteen);
  EXPECT_EQ(statusBytesText(ByteVec(17, 0x11)), sixteen + "\n11 ");
  EXPECT_EQ(statusBytesText(ByteVec(32, 0x11)), sixteen + "\n" + sixteen);
  EXPECT_EQ(statusBytesText(ByteVec{0x00, 0xAB, 0x7F}), "00 AB 7F ");
}

// The byte lines read the same whether the thread traces or not, and a
// traced one still goes the way of every 8-bit text, so the trace shows it.
TEST_F(StatusPrinterTest, BytesLinesAreTheSameTracedOrNot) {
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 256u, 257u}) {
    ByteVec bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uchar>(i * 37 + 5);
    std::string hex = statusBytesText(bytes);
    EXPECT_EQ(statusBytesWideText(bytes), UString(hex)) << size;
    std::string expected = "Signature: " + (hex.empty() ? std::string(" ") : hex);
    for (bool traced : {false, true}) {
      std::optional<TraceCapture> capture;
      if (traced) capture.emplace("all");
      StatusPrinter printer;
      StatusLine* line = printer.printBytes(UniString("Signature: %ls"), bytes, 0);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->text.toString(), expected) << size << (traced ? " traced" : "");
      if (traced && !hex.empty()) {
        EXPECT_NE(capture->text().find("str=" + hex.substr(0, hex.find('\n'))), std::string::npos) << size;
      }
    }
  }
}

// Throws every text away.
class DiscardingOutput : public RecordingOutput {
 public:
  bool discardsText() const override { return true; }
};

// A discarding output is handed no line while nothing is traced; the lines
// are stored all the same. Traced, it gets each line as before.
TEST_F(StatusPrinterTest, DiscardingOutputIsHandedLinesOnlyWhileTraced) {
  for (bool traced : {false, true}) {
    std::optional<TraceCapture> capture;
    if (traced) capture.emplace("all");
    DiscardingOutput discarding;
    RecordingOutput recording;
    for (RecordingOutput* output : {static_cast<RecordingOutput*>(&discarding), &recording}) {
      ASSERT_TRUE(StatusOutputSettings::getInstance()->set(output, false));
      StatusPrinter printer;
      printer.setModeMask(kStatusAllModes);
      printer.print(UniString("one"), 1);
      printer.printBytes(UniString("Hash: %ls"), ByteVec{0x0A}, 2);
      EXPECT_EQ(printer.lineCount(), 2);
      EXPECT_EQ(printer.lineAt(1).text.toString(), "Hash: 0A ");
    }
    EXPECT_EQ(recording.texts, (std::vector<std::string>{"one", "Hash: 0A "}));
    EXPECT_EQ(discarding.texts, traced ? recording.texts : std::vector<std::string>{}) << traced;
  }
}

TEST_F(StatusPrinterTest, CurrentLineJoinsTextsAndFlags) {
  struct Step {
    const char* text;
    int32_t flags;
    const char* line;
    int32_t status;
  };
  const Step steps[] = {
      {"a", 1, "a", 1},
      {"b", 2, "a b", 3},
      {"", 8, "a b ", 8},
      {"c", 4, "a b  c", 12},
  };
  StatusPrinter printer;
  for (const Step& s : steps) {
    printer.appendText(UniString(s.text), s.flags);
    EXPECT_EQ(printer.getText().toString(), s.line);
    EXPECT_EQ(printer.getLineStatus(), s.status);
  }
  EXPECT_EQ(printer.lineCount(), 0);
  printer.clearLine();
  EXPECT_TRUE(printer.getText().empty());
  EXPECT_EQ(printer.getLineStatus(), 0);
  // The first text after clearing gets no blank; an empty first text sets the flags.
  printer.appendText(UniString(), 16);
  EXPECT_EQ(printer.getText().toString(), "");
  EXPECT_EQ(printer.getLineStatus(), 16);
  printer.appendText(UniString("x"), 1);
  EXPECT_EQ(printer.getText().toString(), "x");
  EXPECT_EQ(printer.getLineStatus(), 17);
}

TEST_F(StatusPrinterTest, LabeledTextFormatsOnlyNonEmptyTexts) {
  StatusPrinter printer;
  printer.appendLabeledText(UniString("Signer %ls"), "Bo", 2);
  EXPECT_EQ(printer.getText().toString(), "Signer Bo");
  printer.appendLabeledText(UniString("Issuer %ls"), "", 4);
  EXPECT_EQ(printer.getText().toString(), "Signer Bo Issuer %ls");
  EXPECT_EQ(printer.getLineStatus(), 6);
  EXPECT_EQ(printer.getCurrentLine()->status, 6);
  EXPECT_FALSE(printer.getCurrentLine()->separator);
}

TEST_F(StatusPrinterTest, SeparatorIsStoredWhateverTheMaskAndNeverWritten) {
  RecordingOutput output;
  StatusOutputSettings::getInstance()->set(&output, false);
  StatusPrinter printer;
  StatusLine* line = printer.printSeparator();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text.toString(), "SEPERATOR");
  EXPECT_EQ(line->status, -1);
  EXPECT_TRUE(line->separator);
  EXPECT_EQ(printer.lineCount(), 1);
  EXPECT_TRUE(output.texts.empty());
}

TEST_F(StatusPrinterTest, SettingsOutputWinsAndIsAdoptedWhileNone) {
  RecordingOutput own, shared, later;
  // The settings' null output wins over the argument.
  StatusPrinter withoutSettings(&own);
  EXPECT_EQ(withoutSettings.getOutput(), nullptr);
  withoutSettings.print(UniString("one"), 0);
  EXPECT_TRUE(own.texts.empty());

  // A printer without output adopts the settings' output at its next print.
  StatusOutputSettings::getInstance()->set(&shared, false);
  EXPECT_EQ(StatusOutputSettings::getInstance()->getOutput(), &shared);
  withoutSettings.print(UniString("two"), 0);
  EXPECT_EQ(withoutSettings.getOutput(), &shared);
  EXPECT_EQ(shared.texts, std::vector<std::string>{"two"});

  // Refused lines reach no output; the printer keeps its output after the
  // settings change.
  withoutSettings.print(UniString("refused"), 4);
  StatusOutputSettings::getInstance()->set(&later, true);
  EXPECT_TRUE(StatusOutputSettings::getInstance()->isPrintAll());
  withoutSettings.print(UniString("three"), 4);
  EXPECT_EQ(shared.texts, (std::vector<std::string>{"two", "three"}));
  EXPECT_TRUE(later.texts.empty());
  StatusPrinter fresh(&own);
  EXPECT_EQ(fresh.getOutput(), &later);
}

TEST_F(StatusPrinterTest, ClearEmptiesLinesAndCurrentLine) {
  StatusPrinter printer;
  printer.print(UniString("a"), 0);
  printer.printSeparator();
  printer.appendText(UniString("err"), 5);
  printer.clear();
  EXPECT_EQ(printer.lineCount(), 0);
  EXPECT_TRUE(printer.getText().empty());
  EXPECT_EQ(printer.getLineStatus(), 0);
  // Bad indexes read an empty line.
  for (int index : {-1, 0, 7}) {
    const StatusLine& line = printer.lineAt(index);
    EXPECT_TRUE(line.text.empty());
    EXPECT_EQ(line.status, 0);
    EXPECT_FALSE(line.separator);
  }
  // Addresses of stored lines survive later prints.
  StatusLine* first = printer.print(UniString("first"), 0);
  for (int i = 0; i < 1000; ++i) printer.print(UniString("more"), 0);
  EXPECT_EQ(first, &printer.lineAt(0));
  EXPECT_EQ(first->text.toString(), "first");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(StatusPrinterTest, FileOutputWritesLinesAndRestartsEmpty) {
  std::string path = std::string(QV_BINARY_DIR) + "/report_status_output_" + std::to_string(getpid()) + ".txt";
  std::remove(path.c_str());
  {
    StatusFileOutput output{UniString(path)};
    EXPECT_FALSE(output.isOpen());
    EXPECT_TRUE(output.wantsRestart());
    StatusOutputSettings::getInstance()->set(&output, false);
    StatusPrinter printer;
    printer.print(UniString("one"), 0);
    printer.print(UniString(u"\u00fcber"), 0);
    EXPECT_TRUE(output.isOpen());
    EXPECT_EQ(readFile(path), "one\n\xC3\xBC" "ber\n");
    EXPECT_TRUE(output.restart());
    EXPECT_EQ(readFile(path), "");
    printer.print(UniString("two"), 0);
    EXPECT_EQ(readFile(path), "two\n");
    output.setEnabled(false);
    EXPECT_FALSE(output.wantsRestart());
    EXPECT_FALSE(output.restart());
    EXPECT_FALSE(output.write(UniString("three")));
    StatusOutputSettings::getInstance()->set(nullptr, false);
  }
  EXPECT_EQ(readFile(path), "two\n");
  std::remove(path.c_str());

  StatusFileOutput missing{UniString(std::string(QV_BINARY_DIR) + "/no/such/dir/out.txt")};
  EXPECT_FALSE(missing.write(UniString("x")));
  EXPECT_FALSE(missing.restart());
  EXPECT_FALSE(missing.isOpen());
}

}  // namespace
