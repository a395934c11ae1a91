#pragma once
// Random catalog texts for the differential tests of the parser: lines near
// the entry-line shape with the grammar's corners mixed in (blanks, tabs
// and CR between and inside items, quoted signs and keys, units whose low
// byte is a sign or a key character, escapes, empty and unterminated
// quoted items, comments, zero units, characters above 0x7F outside
// quotes, later lines of the same key).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CatalogLineGenerator {
 public:
  explicit CatalogLineGenerator(uint32_t seed) : random_(seed) {}

  // The labels and keys the lines use.
  static std::vector<std::string> labels() { return {"tst", "oid", "other", "t"}; }
  static std::vector<std::string> keys() { return {"T_A", "T_B", "T_C", "2 5 4 6", "1 2 840", "K", "T_UNLISTED"}; }

  std::u16string text(int lines) {
    std::u16string out;
    for (int i = 0; i < lines; ++i) {
      out += line();
      int end = pick(10);
      if (end < 7) out += u"\r\n";
      else if (end < 9) out += u"\n";
      else if (end == 9 && i + 1 < lines) out += u"\r\r\n";
    }
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  static std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  std::u16string blanks() {
    static const char16_t kBlanks[] = {u' ', u'\t', u'\r', 0x01, 0x1F, 0x20};
    std::u16string out;
    int n = chance(60) ? 1 : pick(3);
    for (int i = 0; i < n; ++i) out.push_back(kBlanks[chance(70) ? 0 : pick(6)]);
    return out;
  }

  // A unit whose low byte is c, but for the unit itself.
  char16_t alias(char c) { return static_cast<char16_t>(0x100 * (1 + pick(3)) + static_cast<unsigned char>(c)); }

  std::u16string quotedText() {
    static const char16_t* kPieces[] = {u"text", u"a b", u"\\\"", u"\\\\", u"\\n", u"\\r", u"\\t", u"\\q", u"\u00e4",
                                        u"\u20ac", u";", u"]", u"=", u"[", u"//", u"\t", u"x"};
    std::u16string out;
    int n = pick(4);
    for (int i = 0; i < n; ++i) out += kPieces[pick(17)];
    if (chance(3)) out.push_back(u'\r');
    if (chance(2)) out.push_back(0);
    if (chance(3)) out.push_back(u'\\');  // before the closing quote: escapes it
    return out;
  }

  std::u16string sign(char c) {
    int form = pick(100);
    if (form < 90) return std::u16string(1, static_cast<char16_t>(c));
    if (form < 95) return u"\"" + std::u16string(1, static_cast<char16_t>(c)) + u"\"";
    if (form < 98) return u"\"" + std::u16string(1, alias(c)) + u"\"";
    return u"";  // missing
  }

  std::u16string key() {
    std::string k = keys()[static_cast<size_t>(pick(static_cast<int>(keys().size())))];
    bool hasBlank = k.find(' ') != std::string::npos;
    int form = pick(100);
    if (!hasBlank && form < 60) {
      std::u16string name = widen(k);
      if (chance(3)) name.insert(name.begin() + 1, u'\r');
      if (chance(2)) name.push_back(0x00E4);
      return name;
    }
    std::u16string quoted = widen(k);
    if (form >= 92) quoted[0] = alias(k[0]);
    if (form >= 97) quoted.insert(0, u"\\");
    return u"\"" + quoted + (chance(97) ? u"\"" : u"");
  }

  std::u16string line() {
    int shape = pick(100);
    if (shape < 5) return blanks();
    if (shape < 9) return blanks() + u"// " + widen(labels()[0]) + u" [T_A] = \"c\";";
    if (shape < 11) return u"/\r/ tst [T_A] = \"c\";";
    std::vector<std::u16string> items;
    std::string label = labels()[static_cast<size_t>(pick(static_cast<int>(labels().size())))];
    items.push_back(chance(97) ? widen(label) : u"\"" + widen(label) + u"\"");
    items.push_back(sign('['));
    items.push_back(key());
    items.push_back(sign(']'));
    items.push_back(sign('='));
    items.push_back(u"\"" + quotedText() + (chance(95) ? u"\"" : u""));
    items.push_back(sign(';'));
    if (chance(4)) items.insert(items.begin() + pick(7), u"\"\"");
    if (chance(3)) items.insert(items.begin() + pick(7), u"\"x\"");
    if (chance(2)) items.insert(items.begin() + pick(7), std::u16string(1, static_cast<char16_t>(pick(2) ? 0x00FC : u'#')));
    if (chance(2)) items.erase(items.begin() + pick(static_cast<int>(items.size())));
    if (chance(10)) items.push_back(u"// comment");
    if (chance(5)) items.push_back(u"] = \"more\" ;");
    std::u16string out = chance(30) ? blanks() : u"";
    for (const std::u16string& item : items) out += item + (chance(50) ? blanks() : u"");
    // A CR or a zero unit anywhere: after a backslash, inside a name, ...
    if (chance(8) && !out.empty()) out.insert(out.begin() + pick(static_cast<int>(out.size())), u'\r');
    if (chance(2) && !out.empty()) out.insert(out.begin() + pick(static_cast<int>(out.size())), char16_t{0});
    return out;
  }

  std::mt19937 random_;
};
