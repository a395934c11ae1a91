#include "gui/DlgTextFormatter.h"

#include "core/Trace.h"

std::string DlgTextFormatter::getNextWord(const std::string& rest, bool& endsWithNewline) {
  endsWithNewline = false;
  bool visible = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\n') {
      endsWithNewline = true;
      return rest.substr(0, i + 1);
    }
    if (!separator_.empty() && rest.compare(i, separator_.size(), separator_) == 0) {
      endsWithNewline = true;
      return rest.substr(0, i + separator_.size());
    }
    if (rest[i] == ' ') {
      if (visible) return rest.substr(0, i);
    } else {
      visible = true;
    }
  }
  return rest;
}

std::string DlgTextFormatter::getNextLine(const std::string& rest, bool& endsWithNewline) {
  std::string line;
  std::string remaining = rest;
  double w = calculateWidth(line);
  bool lastEnds = false;
  std::string word;
  bool taken = false;
  while (w < width_ && !remaining.empty() && !lastEnds) {
    word = getNextWord(remaining, lastEnds);
    remaining.erase(0, word.size());
    line += word;
    taken = true;
    w = calculateWidth(line);
  }
  if (w > width_ && taken) {
    line.erase(line.size() - word.size());
    endsWithNewline = false;
  } else {
    endsWithNewline = lastEnds;
  }
  if (line.empty() && taken) {
    // One word wider than the line: cut it, on a character boundary.
    size_t n = width_ > 0 ? static_cast<size_t>(width_) : 0;
    if (n > word.size()) n = word.size();
    while (n > 0 && n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
    line = word.substr(0, n);
  }
  return line;
}

double DlgTextFormatter::calculateWidth(const std::string& text) {
  return calculateTextSize(UniString(text), false, font_, scale_).width;
}

std::string DlgTextFormatter::removeLeadingNonPrintableChars(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
  return text.substr(i);
}

int DlgTextFormatter::countLines(const std::string& text) const {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!separator_.empty() && text.compare(i, separator_.size(), separator_) == 0)
      ++count;
    else if (i > 0 && (text[i] == '\r' || text[i] == '\n') && text[i - 1] != '\r')
      ++count;
  }
  return count;
}

ItemSize DlgTextFormatter::widthAdjustment(UniString& text, double width, const ui::Font* font, double scale,
                                           bool fixedWidth) {
  TRACE_SCOPE("DlgTextFormatter::widthAdjustment");
  font_ = font;
  scale_ = scale;
  width_ = width;
  std::string input = text.toString();
  std::string output;
  int lineCount = 0;
  double widest = 0.0;
  double givenWidth = width < 0 ? 0.0 : width;
  bool endsWithAdded = false;  // the output ends with a separator put there here
  while (!input.empty()) {
    bool endsWithNewline = false;
    std::string line = getNextLine(input, endsWithNewline);
    if (endsWithNewline) ++lineCount;
    double w = calculateWidth(line);
    if (w >= widest) widest = w;
    std::string shown = removeLeadingNonPrintableChars(line);
    output += shown;
    endsWithAdded = false;
    if (endsWithNewline) {
      if (line.empty() || line == "\n") {
        output += separator_;
        endsWithAdded = !separator_.empty();
      }
    } else {
      if (separator_.empty()) break;
      output += separator_;
      endsWithAdded = true;
    }
    if (line.empty()) {
      TRACE("could not format the text");
      break;
    }
    input.erase(0, line.size());
  }
  lineCount = std::max(lineCount, countLines(output));
  // Only a separator put after the last line goes again, never text of the input.
  if (endsWithAdded) output.erase(output.size() - separator_.size());
  text = UniString(output);
  return ItemSize{fixedWidth ? givenWidth : widest, lineCount * 1.1};
}
