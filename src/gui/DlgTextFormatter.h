#pragma once
// Breaks a text into lines that fit a width in text units, measuring every
// candidate line with the dialog font.
#include <string>

#include "gui/DlgItem.h"

class DlgTextFormatter {
 public:
  explicit DlgTextFormatter(std::string separator) : separator_(std::move(separator)) {}
  // Wraps the text in place; answers the size it needs.
  ItemSize widthAdjustment(UniString& text, double width, const ui::Font* font, double scale, bool fixedWidth);
  std::string getNextLine(const std::string& rest, bool& endsWithNewline);
  std::string getNextWord(const std::string& rest, bool& endsWithNewline);
  double calculateWidth(const std::string& text);
  static std::string removeLeadingNonPrintableChars(const std::string& text);
  int countLines(const std::string& text) const;

 private:
  const ui::Font* font_ = nullptr;
  double scale_ = 0.0;
  double width_ = 0.0;
  std::string separator_;
};
