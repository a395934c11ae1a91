#pragma once
// The text-map parser of the message catalogs.
//
// A catalog text is a sequence of lines such as
//     dlgMsg [ DLG_BUTTON_OK ] = "&OK" ;
// (label, key in brackets, "=", quoted text, ";"). Parsing yields a two-level
// map, label to key to text. Lines that do not have this shape are skipped;
// the trace is their only record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One item of a line.
struct TextItem {
  enum : int32_t { kComment = 0, kName = 1, kQuoted = 2, kSign = 3 };

  std::u16string text;
  int32_t kind = kComment;

  // Reads one item at position (moved past it); false when no item starts there.
  bool parse(const char16_t*& position);
  // Reads a quoted text; position stands on the opening quote.
  bool parseString(const char16_t*& position);
};

using LineItems = std::vector<TextItem>;

// Labels, keys and compared signs keep the low 8 bits of every code unit.
std::string narrowText(const std::u16string& text);

// Key (8-bit) to text (UTF-16), keys in byte-wise order.
class Str2StrMap {
 public:
  using Map = std::map<std::string, std::u16string, std::less<>>;

  // Copies the key's text to out and removes the entry; false (out unchanged)
  // when the key is absent.
  bool take(std::string_view key, std::u16string& out);
  // Reports the keys still in the map to the sink (and the trace).
  void writeRest(std::ostream& sink) const;

  void set(std::string key, const std::u16string& text) { entries_.insert_or_assign(std::move(key), text); }
  void set(std::string key, std::u16string&& text) { entries_.insert_or_assign(std::move(key), std::move(text)); }
  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const Map& entries() const noexcept { return entries_; }

 private:
  Map entries_;
};

// Label (8-bit) to that label's key map.
class Str2StrStrMap {
 public:
  // Adds every entry line of the text (code units, no terminator needed).
  // While nothing is traced (parserTraceIsOff) the lines are read by
  // scanEntries, otherwise by the traced line loop parseText: the same
  // entries either way.
  void parse(const char16_t* text, size_t length);
  void parse(const std::u16string& text) { parse(text.data(), text.size()); }
  // Stores the line if it is an entry line.
  void processLine(const LineItems& items);
  // Stores one entry under its narrowed label and key (a later one of the
  // same label and key replaces the text).
  void store(std::u16string_view label, std::u16string_view key, std::u16string&& text);

  // A copy of the label's map; empty when the label is absent.
  Str2StrMap get(const std::string& label) const;
  // The label's map moved out (the label stays, with an empty map); empty
  // when the label is absent.
  Str2StrMap extract(const std::string& label);
  size_t size() const noexcept { return labels_.size(); }
  const std::map<std::string, Str2StrMap, std::less<>>& labels() const noexcept { return labels_; }

 private:
  std::map<std::string, Str2StrMap, std::less<>> labels_;
};

// True when the items are an entry line (the seven-item pattern).
bool isEntryLine(const LineItems& items);

// The line loop behind Str2StrStrMap::parse.
void parseText(Str2StrStrMap& map, const char16_t* text, size_t length);
// Copies the next line (without LF, every CR dropped) into line; position
// moves one past the LF or the end.
void getLine(const char16_t* text, size_t length, size_t& position, std::u16string& line);
// Splits a line into items; false after an error (items found so far stay).
bool splitLine(LineItems& items, std::u16string line);
// The same on the caller's line, which ends with two more zeros afterwards.
bool splitLineInPlace(LineItems& items, std::u16string& line);

// ---- entry lines without a trace ---------------------------------------------
//
// The grammar above read in one pass over the text, without a copy of each
// line: for the entry lines of the common shape (label, "[", a name or a
// quoted key without escapes, "]", "=", a quoted text, ";", blanks between)
// the items are found in place; every other line that could still be an
// entry line (empty quoted items, quoted signs, CR or zero units inside an
// item, ...) goes through getLine and splitLine as parseText reads it. The
// lines found and their label, key and text are exactly those that
// parseText hands to processLine as entry lines; no trace line is written
// for the lines of the common shape.

// One entry line: what processLine stores for it.
struct ScannedEntry {
  std::u16string_view label;  // the label's code units (a name)
  std::u16string_view key;    // the key's code units, escapes resolved (narrowed for the map)
  std::u16string_view text;   // the text's code units; as written between the quotes when escaped
  bool escaped = false;       // text still holds its backslash escapes (see appendUnescaped)
  bool transient = false;     // the views point into scratch memory valid during the call only;
                              // otherwise into the scanned text
};

class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual void entry(const ScannedEntry& entry) = 0;
};

// Hands every entry line of the text to sink, in text order.
void scanEntries(const char16_t* text, size_t length, EntrySink& sink);
// Appends a quoted text as scanEntries gives it with escaped set (between
// its quotes, no CR, LF or zero unit, no backslash last) with its escapes
// resolved as TextItem::parseString resolves them.
void appendUnescaped(std::u16string& out, std::u16string_view raw);
// True when no trace line of the parser could be written from the calling
// thread now (the trace options in force say off).
bool parserTraceIsOff() noexcept;
