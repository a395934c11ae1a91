/*
 * Writes the XML documentation of a verification from the lines of the status tree. The two
 * traverse functions, one for a single item and one for a shell with its items, lock the document
 * state and the tree, write the summary and then the details of each signature. The writers below
 * them select a node's lines by section, status mask and start line and sort them by a list of
 * statuses. Element names come from translated labels reduced by formatEntityname. All tags go
 * through one shared stack of open elements, which gives the indentation and the end tag's name,
 * so begin and end calls must pair.
 */
#include "report/VerificationStatusTree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <sstream>

#include "core/Trace.h"
#include "messages/Vxb2StrMap.h"
#include "report/ProtocollIntro.h"

XmlDocumentItem::~XmlDocumentItem() = default;

namespace {

// The names of the open elements, innermost last, and whether the last tag
// text built was an end tag.
struct OpenElements {
  std::vector<std::string> names;
  bool lastWasEnd = false;
};

// Recursive because the locks nest: traverse holds it for the whole document while buildEndTag,
// headingName and the section writers take it again on the same thread.
std::recursive_mutex& documentMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// One stack serves the whole process. It is used under documentMutex, since tags of two documents
// written at once would otherwise nest into each other.
OpenElements& openElements() {
  static OpenElements elements;
  return elements;
}

constexpr const char* kCrLf = "\r\n";

const char* trueFalse(bool value) { return value ? "true" : "false"; }


// Fragments of Latin-1 bytes in the order of their statuses' positions in
// an order list, equal positions in arrival order (the rule of
// InsertionSortedKeyList, kept as bytes: the documents are large).
class FragmentCollector {
 public:
  // Only a reference to the order list is kept, so the list must outlive the collector; that is
  // why the empty fallback lists are static.
  explicit FragmentCollector(const SortKeyArray& order) : order_(order) {}
  // False, and nothing kept, for a status not in the list.
  bool insert(int32_t status, std::string&& fragment) {
    int position = indexOfKey(order_, LineModeKey(status));
    // indexOfKey answers the list's length for a status it does not hold. The fragment is left
    // unmoved in that case, so its owner still has to clear it.
    if (position == order_.count()) return false;
    // The search runs from the end and passes only strictly higher positions, which keeps equal
    // ones in arrival order. With the order {1, 256, 8192, 128, 2}, lines arriving as 2, 1, 128
    // have positions 4, 0, 3 and are written as 1, 128, 2.
    size_t at = fragments_.size();
    while (at > 0 && fragments_[at - 1].first > position) --at;
    fragments_.insert(fragments_.begin() + static_cast<std::ptrdiff_t>(at), {position, std::move(fragment)});
    return true;
  }
  int count() const { return static_cast<int>(fragments_.size()); }
  void write(std::ostream& stream) const {
    for (const auto& fragment : fragments_) stream.write(fragment.second.data(), static_cast<std::streamsize>(fragment.second.size()));
  }

 private:
  const SortKeyArray& order_;
  std::vector<std::pair<int, std::string>> fragments_;
};

void appendHexReference(std::string& out, uint32_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[code & 0xF]);
    code >>= 4;
  } while (code != 0);
  if (hex.size() < 2) hex.insert(hex.begin(), '0');
  out += "&#x" + hex + ";";
}

// Output is one byte per character to match the declared ISO-8859-1. The German letters and the
// markup characters become references, other codes below 0x100 stay single bytes, and higher ones
// become hexadecimal references: 0xE9 is written as a byte, 0x20AC as "&#x20AC;".
void escapeCode(std::string& out, uint32_t code) {
  switch (code) {
    case 0xFC: out += "&#xFC;"; return;
    case 0xDC: out += "&#xDC;"; return;
    case 0xE4: out += "&#xE4;"; return;
    case 0xC4: out += "&#xC4;"; return;
    case 0xF6: out += "&#xF6;"; return;
    case 0xD6: out += "&#xD6;"; return;
    case 0xDF: out += "&#xDF;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '&': out += "&amp;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&apos;"; return;
    case '\t':
    case '\n':
    case '\r': out += static_cast<char>(code); return;
    default: break;
  }
  // XML holds no other control characters, not even as references.
  if (code < 0x20 || code == 0xFFFE || code == 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    out += "&#xFFFD;";
  } else if (code < 0x100) {
    out += static_cast<char>(code);
  } else {
    appendHexReference(out, code);
  }
}

// The element name of a heading, formatted again only when the catalog's
// text changed (another language loaded).
std::string headingName(int32_t vxbId) {
  struct Cached {
    std::u16string text;
    std::string name;
  };
  static std::unordered_map<int32_t, Cached> cache;
  // The cache is static, so it needs the lock too; callers that already hold it simply enter
  // again.
  auto lock = documentLock();
  std::u16string text = getVxbMsgText(vxbId);
  // A missing id creates an empty entry here, and its empty name forces the first formatting even
  // when the catalog text is empty as well.
  Cached& entry = cache[vxbId];
  if (entry.name.empty() || entry.text != text) {
    entry.text = text;
    entry.name = formatEntityname(toLatin1Bytes(text));
  }
  return entry.name;
}

// Appends the begin tag for an element name already formatted.
void appendBeginTag(std::string& out, std::string name) {
  // An empty name would give "<>": such an element gets a name of its own.
  if (name.empty()) name = "x";
  OpenElements& open = openElements();
  out += kCrLf;
  // The indentation is taken before the name is pushed, so the tag stands at its parent's depth
  // plus one step: with two elements open it gets four blanks.
  out.append(open.names.size() * 2, ' ');
  out += '<';
  out += name;
  out += '>';
  out += kCrLf;
  open.names.push_back(std::move(name));
  open.lastWasEnd = false;
}

// Appends the end tag of the innermost open element; nothing when none is open.
void appendEndTag(std::string& out) {
  OpenElements& open = openElements();
  // This test also protects the subtraction below, which would wrap around for an empty stack.
  if (open.names.empty()) return;
  // Begin tags and line texts already end with a line break. After another end tag one more is
  // added, which leaves a blank line between the two.
  if (open.lastWasEnd) out += kCrLf;
  // One less than the open count puts the end tag in the column of its begin tag: with three open
  // it gets four blanks, as the third begin tag did.
  out.append((open.names.size() - 1) * 2, ' ');
  out += "</";
  out += open.names.back();
  out += '>';
  out += kCrLf;
  open.names.pop_back();
  open.lastWasEnd = true;
}

std::string beginTagForName(std::string name) {
  std::string text;
  appendBeginTag(text, std::move(name));
  return text;
}

// Printable ASCII and the line breaks and tabs that stand for themselves in
// the XML text, by a table: the documentation escapes some twenty million
// characters for a thousand signers, hex dumps broken into short lines.
constexpr std::array<bool, 128> kPlainXmlUnits = [] {
  std::array<bool, 128> plain{};
  for (int unit = 0x20; unit < 0x7F; ++unit)
    plain[unit] = unit != '<' && unit != '>' && unit != '&' && unit != '"' && unit != '\'';
  plain['\t'] = plain['\n'] = plain['\r'] = true;
  return plain;
}();

// The size test must come first, since the table has no entries for units from 128 up.
bool plainXmlUnit(char16_t unit) { return unit < kPlainXmlUnits.size() && kPlainXmlUnits[unit]; }

void appendEscaped(std::string& out, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A run of plain characters is copied in one go (hex dumps are long).
    size_t plain = i;
    while (plain < text.size() && plainXmlUnit(text[plain])) ++plain;
    if (plain > i) {
      // The string grows once for the whole run and is filled in place. Narrowing to char loses
      // nothing because a plain unit is below 128.
      size_t at = out.size();
      out.resize(at + (plain - i));
      char* to = out.data() + at;
      const char16_t* from = text.data() + i;
      for (size_t k = 0; k < plain - i; ++k) to[k] = static_cast<char>(from[k]);
      i = plain;
      // A text that ends within a plain run must stop here, as the code below reads text[i].
      if (i == text.size()) break;
    }
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The extra step skips the second half. A half without its partner goes to
      // escapeCode alone and comes out as the replacement character.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    escapeCode(out, code);
  }
}

// The element name of a status line's label.
std::string lineElementName(const std::string& nodeName, int32_t status, const UniString& translateText) {
  std::string name =
      formatEntityname(toLatin1Bytes(StatusTree::getInstance()->translate(nodeName, status, translateText).wstr()));
  // A label without a single ASCII letter, digit or umlaut leaves no name. Node name and status
  // then identify the element.
  if (name.empty()) name = formatEntityname(nodeName + std::to_string(status));
  return name;
}

// The element names of one document by node, status and label text: a
// document of many signers names the same few labels on every signer's
// lines, and the language does not change while it is written. A long
// label text (a whole line of a certificate region) is seldom the same
// twice and is named without being kept.
class LineElementNames {
 public:
  static constexpr size_t kLongestKeptText = 128;

  std::string name(const std::string& nodeName, int32_t status, const UniString& translateText) {
    if (translateText.wstr().size() > kLongestKeptText) return lineElementName(nodeName, status, translateText);
    // The key joins the three parts unambiguously: a zero byte ends the node name, the status has
    // a fixed size and the text takes the rest. The buffer is a member so that its memory is
    // reused from line to line.
    key_.assign(nodeName);
    key_ += '\0';
    key_.append(reinterpret_cast<const char*>(&status), sizeof status);
    const std::u16string& text = translateText.wstr();
    key_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    auto found = names_.find(key_);
    // The label is translated and formatted only on a miss; a repeated label costs just the
    // lookup.
    if (found == names_.end()) found = names_.emplace(key_, lineElementName(nodeName, status, translateText)).first;
    return found->second;
  }

 private:
  std::string key_;
  std::unordered_map<std::string, std::string> names_;
};

// Null while no document is being written. appendLineElement then works out each name directly, so
// buildLineElement can also be called on its own.
LineElementNames*& activeLineElementNames() {
  static LineElementNames* names = nullptr;
  return names;
}

// The element of one status line, appended.
void appendLineElement(std::string& out, const StatusNode* node, const std::string& nodeName, int lineIndex,
                       const UniString& translateText) {
  const StatusLine& line = node->lineAt(lineIndex);
  LineElementNames* names = activeLineElementNames();
  appendBeginTag(out, names != nullptr ? names->name(nodeName, line.status, translateText)
                                       : lineElementName(nodeName, line.status, translateText));
  // The begin tag has already pushed the element and ended its line, so the text starts in the
  // first column, without indentation.
  appendEscaped(out, line.text.wstr());
  out += kCrLf;
  appendEndTag(out);
}

// A signer's own result, in the element of the item's result line of that
// outcome (the item's lines say whether all signatures verified).
void appendSignerResult(std::string& out, bool valid) {
  constexpr int32_t kItemVerifyOk = 64, kItemVerifyFailed = 128;
  // The two statuses are also in the mask 0x1D0 that writeSignature uses for the item's lines, so
  // a reader of the XML meets the same element names in both cases.
  int32_t status = valid ? kItemVerifyOk : kItemVerifyFailed;
  std::string name =
      formatEntityname(toLatin1Bytes(StatusTree::getInstance()->translate("QvtData", status, UniString()).wstr()));
  if (name.empty()) name = formatEntityname("QvtData" + std::to_string(status));
  appendBeginTag(out, std::move(name));
  appendEscaped(out, getVxbMsgText(valid ? VXB_VERIFY_OK : VXB_VERIFY_FAILED));
  out += kCrLf;
  appendEndTag(out);
}

std::string beginHeading(int32_t vxbId) { return beginTagForName(headingName(vxbId)); }

void writeBeginHeading(std::ostream& stream, int32_t vxbId) { stream << beginHeading(vxbId); }

void writeEnd(std::ostream& stream, int count = 1) {
  for (int i = 0; i < count; ++i) stream << buildEndTag();
}

// Closes what a document left open above the depth it started at.
void closeDownTo(std::ostream& stream, size_t depth) {
  while (openElements().names.size() > depth) stream << buildEndTag();
}

void dumpNodeLines(const StatusNode* node, const std::string& nodeName, int section, const SortKeyArray* order) {
  TRACE_SCOPE("dumpNodeLines");
  // traceScope_ comes from TRACE_SCOPE. Leaving early spares the conversion of every line's text
  // when tracing is off.
  if (!traceScope_.enabled()) return;
  TRACE("%s", std::string(50, '*').c_str());
  TRACE("%d Node %s %x", section, nodeName.c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(node)));
  TRACE("%s", std::string(50, '-').c_str());
  for (int i = 0; i < node->lineCount(); ++i) {
    const StatusLine& line = node->lineAt(i);
    TRACE("(%d/%d) %d %s", i, node->lineCount(), line.status, line.text.toString().c_str());
  }
  TRACE("%s", std::string(50, '*').c_str());
  if (order != nullptr) {
    for (int i = 0; i < order->count(); ++i) TRACE("%s", order->at(i).toString().c_str());
    TRACE("%s", std::string(50, '*').c_str());
  }
}

// Where the sections of the nodes begin, kept while one document is written
// (the tree is locked then), so that each walk starts at its section
// instead of counting separators from the first line.
class SectionIndex {
 public:
  // The separator lines of the node, in order.
  const std::vector<int>& separators(const StatusNode* node) {
    Entry& entry = entries_[node];
    // A node is scanned again when its line count has changed, so lines may be appended while a
    // document is written. Lines exchanged at an equal count would go unnoticed, and the
    // separators must not move then.
    if (!entry.built || entry.lines != node->lineCount()) {
      entry.separators.clear();
      entry.lines = node->lineCount();
      for (int i = 0; i < entry.lines; ++i)
        if (node->lineAt(i).separator) entry.separators.push_back(i);
      entry.built = true;
    }
    // The reference stays valid when other nodes are added, because an unordered_map does not move
    // its elements.
    return entry.separators;
  }

 private:
  struct Entry {
    bool built = false;
    int lines = 0;
    std::vector<int> separators;
  };
  std::unordered_map<const StatusNode*, Entry> entries_;
};

SectionIndex*& activeSectionIndex() {
  static SectionIndex* index = nullptr;
  return index;
}

// Makes the index and the element names active for one document.
class SectionIndexScope {
 public:
  // Only the outermost scope installs its own caches; a nested one finds them set and leaves them
  // in use. The destructor puts back what it found, null for the outermost, so no pointer to an
  // ended scope remains.
  SectionIndexScope() : previous_(activeSectionIndex()), previousNames_(activeLineElementNames()) {
    if (previous_ == nullptr) activeSectionIndex() = &index_;
    if (previousNames_ == nullptr) activeLineElementNames() = &names_;
  }
  ~SectionIndexScope() {
    activeSectionIndex() = previous_;
    activeLineElementNames() = previousNames_;
  }
  // Not copyable, because the address of the members is published through the active pointers.
  SectionIndexScope(const SectionIndexScope&) = delete;
  SectionIndexScope& operator=(const SectionIndexScope&) = delete;

 private:
  SectionIndex index_;
  SectionIndex* previous_;
  LineElementNames names_;
  LineElementNames* previousNames_;
};

// Separator lines among lines 0..n-1.
int separatorsBefore(const StatusNode* node, int n) {
  if (SectionIndex* index = activeSectionIndex()) {
    const std::vector<int>& lines = index->separators(node);
    return static_cast<int>(std::lower_bound(lines.begin(), lines.end(), n) - lines.begin());
  }
  return node->countSeparators(n);
}

// The first line a walk of the section must look at, not before start:
// the separator that opens the section (lines before it cannot be selected).
int sectionWalkStart(const StatusNode* node, int section, int start) {
  SectionIndex* index = activeSectionIndex();
  if (index == nullptr || section <= 0) return start;
  const std::vector<int>& lines = index->separators(node);
  int open = static_cast<size_t>(section) <= lines.size() ? lines[static_cast<size_t>(section) - 1] : node->lineCount();
  return std::max(start, open);
}

StatusNode* findTraced(StatusTree* tree, const char* name) {
  TRACE_SCOPE("findNode");
  StatusNode* node = tree->findNode(StatusNodeName(name));
  if (node == nullptr) TRACE("No Node %s", name);
  return node;
}

}  // namespace

// ---- names, tags and text --------------------------------------------------------------

std::string toLatin1Bytes(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  // A character outside Latin-1 becomes a question mark, which formatEntityname later drops from
  // names.
  for (char16_t unit : text) out += unit < 0x100 ? static_cast<char>(unit) : '?';
  return out;
}

namespace {

bool asciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters and digits only, not beginning with a digit: the rules leave such a
// name as it is (labels arrive formatted already).
bool isFormattedName(const std::string& text) {
  if (text.empty() || asciiDigit(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text)
    if (!asciiLetter(static_cast<unsigned char>(c)) && !asciiDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Reduces a label to an XML name of ASCII letters and digits in two passes: the first spells out
// umlauts and capitalizes the letter after a blank, the second drops whatever else is left.
// "Gültig bis" becomes "GueltigBis". The first letter of the label keeps its case, and the result
// can be empty, which callers must expect.
std::string formatEntityname(const std::string& text) {
  TRACE_SCOPE("formatEntityname");
  if (isFormattedName(text)) {
    TRACE("In =%s", text.c_str());
    TRACE("Out=%s", text.c_str());
    return text;
  }
  std::string first;
  bool wordStart = false;
  auto umlaut = [&](const char* upper, const char* lower) {
    // An umlaut after a blank begins a word and takes its capital form, and it uses up the word
    // start as a letter does.
    first += wordStart ? upper : lower;
    wordStart = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case 0xFC: umlaut("Ue", "ue"); continue;
      case 0xDC: umlaut("Ue", "Ue"); continue;
      case 0xE4: umlaut("Ae", "ae"); continue;
      case 0xC4: umlaut("Ae", "Ae"); continue;
      case 0xF6: umlaut("Oe", "oe"); continue;
      case 0xD6: umlaut("Oe", "Oe"); continue;
      case ' ': wordStart = true; continue;
      case '\r':
      case '\n':
      case '"': continue;
      case '%':
        // The placeholder is skipped as a whole, or its letters would end up in the name: "Datei:
        // %ls" becomes "Datei". A percent sign alone is dropped.
        if (text.compare(i, 3, "%ls") == 0) i += 2;
        continue;
      default: break;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // A sign that is no letter leaves wordStart set, so the capital moves on to the next letter:
    // "a (b" becomes "aB".
    if (wordStart && letter) {
      first += static_cast<char>(std::toupper(c));
      wordStart = false;
    } else {
      first += static_cast<char>(c);
    }
  }
  std::string name;
  for (char c : first)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  // An XML name must not begin with a digit: "3 Tage" becomes "x3Tage".
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), 'x');
  TRACE("In =%s", text.c_str());
  TRACE("Out=%s", name.c_str());
  return name;
}

std::string escapeXmlText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendEscaped(out, text);
  return out;
}

std::string escapeXmlText(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  // Without the cast, bytes from 0x80 up would turn negative where char is signed and be written
  // as huge character codes.
  for (char c : latin1) escapeCode(out, static_cast<unsigned char>(c));
  return out;
}

// The lock lasts as long as the returned object, so callers must keep it in a named variable.
std::unique_lock<std::recursive_mutex> documentLock() { return std::unique_lock<std::recursive_mutex>(documentMutex()); }

int openElementDepth() {
  auto lock = documentLock();
  return static_cast<int>(openElements().names.size());
}

std::string buildBeginTag(const std::string& latin1Label) {
  TRACE_SCOPE("beginTag");
  auto lock = documentLock();
  return beginTagForName(formatEntityname(latin1Label));
}

std::string buildBeginTag(const UniString& label) { return buildBeginTag(toLatin1Bytes(label.wstr())); }

std::string buildEndTag() {
  auto lock = documentLock();
  std::string text;
  appendEndTag(text);
  return text;
}

void beginTag(const UniString& label, std::ostream& stream) { stream << buildBeginTag(label); }

void endTag(std::ostream& stream) { stream << buildEndTag(); }

UniString headingLabel(int32_t vxbId) { return UniString(getVxbMsgText(vxbId)); }

// The node must not be null and lineIndex must be one of its lines; neither is tested here.
std::string buildLineElement(const StatusNode* node, const std::string& nodeName, int lineIndex,
                             const UniString& translateText) {
  auto lock = documentLock();
  std::string text;
  appendLineElement(text, node, nodeName, lineIndex, translateText);
  return text;
}

// ---- lines of one section -------------------------------------------------------------

void printOrderedNodeContent(const StatusNode* node, const std::string& nodeName, std::ostream& stream, int section,
                             int32_t modeMask, const SortKeyArray* order) {
  TRACE_SCOPE("printOrderedNodeContent");
  // A missing node writes nothing, so callers can pass on the result of findNode without testing
  // it.
  if (node == nullptr) return;
  auto lock = documentLock();
  dumpNodeLines(node, nodeName, section, order);
  static const SortKeyArray noOrder;
  FragmentCollector collector(order != nullptr ? *order : noOrder);
  std::string written;
  int first = section == -1 ? 0 : sectionWalkStart(node, section, 0);
  // The count has to match the first line visited. When the walk starts at the separator that
  // opens the section, that separator is not yet included and is added in the loop.
  int separators = separatorsBefore(node, first);
  for (int i = first; i < node->lineCount(); ++i) {
    const StatusLine& line = node->lineAt(i);
    if (line.separator) ++separators;
    // The count only grows, so nothing behind this line can belong to the section.
    if (section != -1 && separators > section) break;
    if (section != -1 && separators != section) continue;
    // The mask is tested bit by bit: 3 takes the statuses 1 and 2, and -1 takes each status except
    // 0.
    if (line.text.empty() || line.separator || (modeMask & line.status) == 0) continue;
    if (order == nullptr) {
      appendLineElement(written, node, nodeName, i, UniString());
    } else {
      std::string element;
      // The element is built completely before it is sorted in. Its begin and end tags leave the
      // stack as it was, so all fragments have the same indentation and can change places.
      appendLineElement(element, node, nodeName, i, UniString());
      collector.insert(line.status, std::move(element));
    }
  }
  if (order == nullptr)
    stream.write(written.data(), static_cast<std::streamsize>(written.size()));
  else
    collector.write(stream);
}

// ---- certificate regions ----------------------------------------------------------------

namespace {

// The pending fragment of one region walk: single line elements, or a group
// (validity or result) collected until its closing line.
class RegionWriter {
 public:
  // With an order list the fragments are collected and written by finish; without one, flush sends
  // each straight to the stream.
  RegionWriter(std::ostream& stream, const SortKeyArray* order)
      : stream_(stream), order_(order), collector_(order != nullptr ? *order : noOrder()) {}

  void openGroup(int32_t vxbHeading, int32_t closingStatus) {
    // A second opening line closes the group still open.
    if (inGroup_) closeGroup();
    // The heading goes onto the stack of open elements now, so the lines added next are indented
    // below it until closeGroup ends it.
    pending_ = beginHeading(vxbHeading);
    groupStatus_ = closingStatus;
    inGroup_ = true;
  }
  bool inGroup() const { return inGroup_; }
  void addLine(const StatusNode* node, const std::string& nodeName, int line, const UniString& text) {
    appendLineElement(pending_, node, nodeName, line, text);
  }
  void closeGroup() {
    appendEndTag(pending_);
    inGroup_ = false;
    // The whole group is sorted under the status of its closing line, whatever the statuses of the
    // lines inside. That closing status must therefore be in the order list, or the group is
    // dropped.
    flush(groupStatus_);
  }
  void flush(int32_t status) {
    if (order_ == nullptr)
      stream_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    else
      collector_.insert(status, std::move(pending_));
    // Needed after both branches: the collector leaves a fragment unmoved when its status is not
    // listed, and a moved string has no defined content. Leftovers would run into the next
    // element.
    pending_.clear();
  }
  static const SortKeyArray& noOrder() {
    static const SortKeyArray none;
    return none;
  }
  // Ends the region: a group without its closing line is closed with the
  // lines collected so far, then the collected fragments are written.
  int finish(int next) {
    TRACE_SCOPE("printOrderedCertNodeContent");
    if (inGroup_) {
      TRACE("close open group %d", groupStatus_);
      closeGroup();
    }
    if (order_ != nullptr) {
      TRACE("SortedLines %d", collector_.count());
      TRACE("FilterLines %d", order_->count());
      collector_.write(stream_);
    }
    // The index is handed through unchanged, so each exit of the walk can finish the region and
    // return its next line in one statement.
    return next;
  }

 private:
  std::ostream& stream_;
  const SortKeyArray* order_;
  FragmentCollector collector_;
  std::string pending_;
  bool inGroup_ = false;
  int32_t groupStatus_ = 0;
};

// The two markers are compared as whole numbers, not as bits. 99 shares bits with the masks used
// below (99 & 0x83 is 3), so the markers must be tested before the mask.
constexpr int32_t kStatusIssuerMarker = 99;
constexpr int32_t kStatusRootMarker = 100;
constexpr int32_t kStatusNotBefore = 0x200000;
constexpr int32_t kStatusNotAfter = 0x100000;
constexpr int32_t kStatusValidityTime = 0x40000;
constexpr int32_t kStatusSignInfo = 0x4000;

}  // namespace

int printOrderedCertNodeContent(const StatusNode* node, const std::string& nodeName, std::ostream& stream, int section,
                                int start, int32_t select, bool* root, int32_t modeMask, const SortKeyArray* order) {
  TRACE_SCOPE("printOrderedCertNodeContent");
  if (node == nullptr) {
    // Root true and -1 both end the loop over the issuers, so a missing node cannot keep it
    // running.
    if (root != nullptr) *root = true;
    return -1;
  }
  auto lock = documentLock();
  bool rootUnused = false;
  if (root == nullptr) root = &rootUnused;
  int count = node->lineCount();
  if (start >= 0 && section != -1) start = sectionWalkStart(node, section, start);
  int separators = separatorsBefore(node, start);
  TRACE("Root      : %s", trueFalse(*root));
  TRACE("StartIndex: %d/%d", start, count);
  TRACE("Step      : %d", separators);
  TRACE("Seperator : %d", section);
  TRACE("Select    : %d", select);
  TRACE("Mode      : %d", modeMask);
  RegionWriter region(stream, order);
  // A negative start reads no line at all; the walk then ends with the line count.
  for (int i = start < 0 ? count : start; i < count; ++i) {
    const StatusLine& line = node->lineAt(i);
    if (line.separator) {
      ++separators;
      TRACE("Seperator at Line %d Search Seperator %d", i, section);
    }
    if (section != -1 && separators > section) {
      TRACE("RETURN (after current seperator) %d", i);
      // The returned line is the separator that opens the next section, which is where that
      // section's own walk starts.
      return region.finish(i);
    }
    if (section != -1 && separators != section) continue;
    if (select == kCertSelectSignature) {
      if (line.status == kStatusIssuerMarker) {
        *root = false;
        TRACE("RETURN (begin cert path / select 1) %d", i + 1);
        // The walk for the next issuer starts behind the marker; starting on it would end that
        // walk at once.
        return region.finish(i + 1);
      }
      if (line.status == kStatusRootMarker) {
        *root = true;
        TRACE("RETURN (begin cert root / select 1) %d", i);
        return region.finish(i);
      }
    } else if (select == kCertSelectIssuer) {
      if (line.status == kStatusRootMarker) {
        *root = true;
        TRACE("RETURN (begin cert root / select 2) %d", i);
        // The index of the root marker itself is returned, not the line after it. Another issuer
        // walk from there stops immediately with root still true.
        return region.finish(i);
      }
      if (line.status == kStatusIssuerMarker) {
        *root = false;
        TRACE("RETURN (begin cert path / select 2) %d", i + 1);
        return region.finish(i + 1);
      }
    }
    if (line.text.empty() || line.separator || (modeMask & line.status) == 0) continue;
    // Two statuses open a group, each with the status that will close it. The opening line itself
    // becomes the group's first element.
    if (line.status == kStatusNotBefore) region.openGroup(VXB_VDOC_VALIDITY, kStatusNotAfter);
    else if (line.status == kStatusValidityTime) region.openGroup(VXB_VDOC_RESULT, kStatusSignInfo);
    region.addLine(node, nodeName, i, line.text);
    // A closing status without an open group is an ordinary line and is flushed under its own
    // status. Lines inside an open group are not flushed but wait for the group's end.
    if ((line.status == kStatusNotAfter || line.status == kStatusSignInfo) && region.inGroup())
      region.closeGroup();
    else if (!region.inGroup())
      region.flush(line.status);
  }
  TRACE("RETURN (end) %d", count);
  return region.finish(count);
}

namespace {

const SortKeyArray& certStatusContentOrder() {
  static const SortKeyArray order = SortKeyArray::ofStatuses({1, 256, 8192, 128, 2});
  return order;
}

// Runs one pass over a certificate's lines. Each caller's mask is the sum of the statuses in its
// order list. A status added to the mask alone would be dropped by the collector, and one added to
// the list alone would never reach it, so both must change together.
int writePass(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
              int32_t select, bool* root, int32_t mask, const SortKeyArray& order) {
  StatusNode* node = tree->findNode(StatusNodeName(nodeName.c_str()));
  return printOrderedCertNodeContent(node, nodeName, stream, section, start, select, root, mask, &order);
}

}  // namespace

void writeCertStatusContent(StatusTree* tree, std::ostream& stream, int section, int start) {
  TRACE_SCOPE("writeCertStatusContent");
  StatusNode* node = findTraced(tree, "CertStatus");
  if (node != nullptr && traceScope_.enabled()) node->traverse(0);
  writeBeginHeading(stream, VXB_VDOC_CERTCONTENT);
  bool root = false;
  // The next line is not returned, because this pass only reads ahead: the path walk reads the
  // same lines again from the same start.
  printOrderedCertNodeContent(node, "CertStatus", stream, section, start, kCertSelectSignature, &root, 0x2183,
                              &certStatusContentOrder());
  writeEnd(stream);
}

void writeSignCertLines(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                        int32_t select, bool* root) {
  static const SortKeyArray order = SortKeyArray::ofStatuses({2048});
  writePass(tree, stream, section, start, nodeName, select, root, 2048, order);
}

int writeCertContent(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                     int32_t select, bool* root) {
  static const SortKeyArray order =
      SortKeyArray::ofStatuses({0x800000, 1, 2, 256, 8192, 0x8000, 128, 0x100000, 0x200000, 0x10000});
  // 0xB1A183 is the sum of the ten statuses above. 0x200000 opens the validity group and 0x100000
  // closes it, so the group takes the place of 0x100000 in the order.
  return writePass(tree, stream, section, start, nodeName, select, root, 0xB1A183, order);
}

int writeCertificateProof(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                          int32_t select, bool* root) {
  static const SortKeyArray order =
      SortKeyArray::ofStatuses({4, 8, 16, 64, 32, 128, 4096, 1024, 0x20000, 0x40000, 0x4000});
  // 0x40000 opens the result group and 0x4000 closes it, so that group comes last in the proof.
  return writePass(tree, stream, section, start, nodeName, select, root, 0x654FC, order);
}

void writeProofResult(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                      int32_t select, bool* root) {
  static const SortKeyArray order = SortKeyArray::ofStatuses({0x80000, 0x400000});
  writePass(tree, stream, section, start, nodeName, select, root, 0x480000, order);
}

// ---- the certificate path of one signature -----------------------------------------------

bool VerificationStatusTree::traverseCertStatus(CertStatusWalk walk) {
  TRACE_SCOPE("VerificationStatusTree::traverseCertStatus");
  auto lock = documentLock();
  std::ostream& stream = *walk.stream;
  // The start is kept apart from next, because the signer's passes and the final result all begin
  // here.
  int startLine = walk.start != nullptr ? *walk.start : 0;
  TRACE("StartIndex: %d", startLine);
  bool root = false;
  // Writes the online section of one certificate, by a second walk over the node "OCSPCerts".
  // withOcsp is off in the inner walk, which ends the recursion, and its start points to a local
  // copy, so the outer position does not move. The counter advances even when the node is missing,
  // as each call stands for one certificate.
  auto ocspSection = [&]() {
    StatusNode* node = findTraced(walk.tree, "OCSPProtocoll");
    if (node != nullptr) {
      writeBeginHeading(stream, VXB_VDOC_OCSP);
      printOrderedNodeContent(node, "OCSPProtocoll", stream, walk.ocspCounter, -1, nullptr);
      CertStatusWalk inner = walk;
      int ocspStart = walk.ocspStart;
      inner.section = walk.ocspCounter;
      inner.start = &ocspStart;
      inner.withOcsp = false;
      inner.nodeName = "OCSPCerts";
      traverseCertStatus(inner);
      writeEnd(stream);
    }
    ++walk.ocspCounter;
  };

  writeBeginHeading(stream, VXB_VDOC_CERTPATH);
  TRACE("************** Signaturzertifikate  ***************");
  writeBeginHeading(stream, VXB_VDOC_SIGNCERT);
  // Three passes read the same lines from startLine, each with its own mask. They stop at the same
  // marker, so the position and root flag of the last one serve for what follows.
  writeSignCertLines(walk.tree, stream, walk.section, startLine, walk.nodeName, kCertSelectSignature, &root);
  root = false;
  writeBeginHeading(stream, VXB_VDOC_CERTCONTENT);
  writeCertContent(walk.tree, stream, walk.section, startLine, walk.nodeName, kCertSelectSignature, &root);
  writeEnd(stream);
  writeBeginHeading(stream, VXB_VDOC_PROOF);
  int next = writeCertificateProof(walk.tree, stream, walk.section, startLine, walk.nodeName, kCertSelectSignature,
                                   &root);
  writeEnd(stream);
  if (walk.withOcsp) ocspSection();
  writeEnd(stream);

  TRACE("************** Ausstellerzertifikate  ***************");
  TRACE("CertSelect %d NextStart %d Root %d", 1, next, root ? 1 : 0);
  writeBeginHeading(stream, VXB_VDOC_ISSUERCERTS);
  // Each round writes one issuer: both passes start at next, and the second tells where the
  // following issuer begins. A signer part that ends at the root marker skips the loop.
  while (!root && next != -1) {
    TRACE("*** Ausstellerzertifikatsinhalt");
    writeBeginHeading(stream, VXB_VDOC_ISSUERCERT);
    writeBeginHeading(stream, VXB_VDOC_CERTCONTENT);
    writeCertContent(walk.tree, stream, walk.section, next, walk.nodeName, kCertSelectIssuer, &root);
    TRACE("*** Signaturzertifikatsprüfung");
    writeEnd(stream);
    writeBeginHeading(stream, VXB_VDOC_PROOF);
    int after = writeCertificateProof(walk.tree, stream, walk.section, next, walk.nodeName, kCertSelectIssuer, &root);
    writeEnd(stream);
    if (walk.withOcsp && withIssuerOcsp) ocspSection();
    writeEnd(stream);
    // A pass that returns its own start found nothing more to read. Without this test a section
    // that lacks the root marker would loop forever.
    if (after == next || root) {
      next = after;
      break;
    }
    next = after;
  }
  writeEnd(stream);

  TRACE("************** Wurzelzertifikate  ***************");
  TRACE("CertSelect %d NextStart %d Root %d", 2, next, root ? 1 : 0);
  writeBeginHeading(stream, VXB_VDOC_ROOTCERT);
  if (root) {
    TRACE("*** Wurzelzertifikatsinhalt");
    writeBeginHeading(stream, VXB_VDOC_CERTCONTENT);
    // next is the root marker's line here. kCertSelectAll ignores the markers, so the walk runs
    // from there to the end of the section.
    writeCertContent(walk.tree, stream, walk.section, next, walk.nodeName, kCertSelectAll, &root);
    writeEnd(stream);
    TRACE("*** Wurzelzertifikatsprüfung");
    writeBeginHeading(stream, VXB_VDOC_PROOF);
    next = writeCertificateProof(walk.tree, stream, walk.section, next, walk.nodeName, kCertSelectAll, &root);
    writeEnd(stream);
    if (walk.withOcsp && withIssuerOcsp) ocspSection();
  }
  writeEnd(stream);

  TRACE("*** Pruefergebnis");
  writeBeginHeading(stream, VXB_VDOC_PROOFRESULT);
  // Read again from startLine over the whole section, since the result lines may stand in any
  // certificate's part.
  writeProofResult(walk.tree, stream, walk.section, startLine, walk.nodeName, kCertSelectAll, &root);
  writeEnd(stream);
  writeEnd(stream);
  // The position is written back only now, after the last pass, so that the next signer's walk
  // continues where this one ended. The advanced ocspCounter stays in the copy of the walk; the
  // caller keeps its own offset.
  if (walk.start != nullptr) *walk.start = next;
  TRACE("*** Ende CertStatus %d", next);
  return true;
}

// ---- the two documents --------------------------------------------------------------------

namespace {

// The encoding named here obliges all writers to hand out Latin-1 bytes, with references for
// everything above.
constexpr const char* kDeclaration = "<?xml version ='1.0' encoding='ISO-8859-1' ?>\r\n";

const SortKeyArray& introOrder() {
  static const SortKeyArray order = SortKeyArray::ofStatuses({1, 128, 256, 2, 4, 8, 16, 32, 64});
  return order;
}

void writeMatcodeHint(std::ostream& stream) {
  writeBeginHeading(stream, VXB_VDOC_MATCODE_HINT_LABEL);
  // The catalog's hint as it stands; only what would break the markup is escaped.
  for (char c : toLatin1Bytes(getVxbMsgText(VXB_VDOC_MATCODE_HINT))) {
    if (c == '<') stream << "&lt;";
    else if (c == '&') stream << "&amp;";
    else stream << c;
  }
  writeEnd(stream);
}

void writeIntroSections(StatusTree* tree, const XmlDocumentItem& item, std::ostream& stream) {
  TRACE_SCOPE("writeIntroSections");
  if (item.wasInMatcode()) writeMatcodeHint(stream);
  StatusNode* intro = findTraced(tree, "ProtocollIntro");
  if (intro != nullptr) TRACE("%s nodes %d", "ProtocollIntro", intro->lineCount());
  writeBeginHeading(stream, VXB_VDOC_SUMMARY);
  printOrderedNodeContent(intro, "ProtocollIntro", stream, 0, 0x1FF, &introOrder());
  StatusNode* result = findTraced(tree, "ProtocollResultIntro");
  writeBeginHeading(stream, VXB_VDOC_ACCOMPLISHED_PROOFS);
  printOrderedNodeContent(result, "ProtocollResultIntro", stream, 0, 0x1FF, &introOrder());
  // Closes the list of proofs and the summary around it.
  writeEnd(stream, 2);
}

// The section holding the lines a printer wrote last before line `after`.
int sectionEndingAt(const StatusNode* node, int after) { return separatorsBefore(node, after - 1); }

void writeDataSection(StatusTree* tree, std::ostream& stream, int dataIndex, int itemSection) {
  TRACE_SCOPE("writeDataSection");
  static const SortKeyArray introKeys = SortKeyArray::ofStatuses({1, 2});
  static const SortKeyArray signerKeys = SortKeyArray::ofStatuses({4});
  static const SortKeyArray certKeys = SortKeyArray::ofStatuses({1024});
  static const SortKeyArray byteKeys = SortKeyArray::ofStatuses({8});
  static const SortKeyArray dataKeys = SortKeyArray::ofStatuses({4, 2, 8});
  printOrderedNodeContent(tree->findNode(StatusNodeName("ProtocollIntro")), "ProtocollIntro", stream, dataIndex, 3,
                          &introKeys);
  StatusNode* parser = findTraced(tree, "PK7Parser");
  // When the parser has listed certificates, they belong between the signer lines (4) and the data
  // bytes (8) of the other node, which takes three passes. Otherwise one pass with mask 14 = 2 + 4
  // + 8 is enough, and it also writes status 2.
  bool parserCerts = parser != nullptr && parser->findLineByStatus(1024) != nullptr;
  StatusNode* data = findTraced(tree, "QvtData");
  if (traceScope_.enabled()) {
    TRACE("DataIndex=%d", dataIndex);
    if (data != nullptr) {
      TRACE("%s nodes %d", "QvtData", data->lineCount());
      data->traverse(0);
    }
  }
  if (parserCerts) {
    printOrderedNodeContent(data, "QvtData", stream, itemSection, 4, &signerKeys);
    printOrderedNodeContent(parser, "PK7Parser", stream, dataIndex, 1024, &certKeys);
    printOrderedNodeContent(data, "QvtData", stream, itemSection, 8, &byteKeys);
  } else {
    printOrderedNodeContent(data, "QvtData", stream, itemSection, 14, &dataKeys);
  }
}

}  // namespace

void VerificationStatusTree::writeSignature(StatusTree* tree, const XmlDocumentItem& item, std::ostream& stream,
                                            int signature, int proofSection, int introSection, int dataSection,
                                            int ocspSection, int& nextStart) {
  TRACE_SCOPE("VerificationStatusTree::traverse");
  writeBeginHeading(stream, VXB_VDOC_SIGNATURE);
  writeBeginHeading(stream, VXB_VDOC_FILESIGNATURE);
  // Must run before traverseCertStatus, which moves nextStart on to the next signer.
  writeCertStatusContent(tree, stream, signature, nextStart);
  writeBeginHeading(stream, VXB_VDOC_PROOF);
  printOrderedNodeContent(tree->findNode(StatusNodeName("ProtocollIntro")), "ProtocollIntro", stream, introSection,
                          0x180, nullptr);
  // The test is needed because printOrderedNodeContent takes section -1 as all sections. A signer
  // without proof lines arrives here with -2 and gets none.
  if (proofSection >= 0)
    printOrderedNodeContent(findTraced(tree, "PK7Creator"), "PK7Creator", stream, proofSection, -1, nullptr);
  writeBeginHeading(stream, VXB_VDOC_RESULT);
  // With several signers each states its own result: one bad signer does
  // not make the others' signatures fail.
  int own = item.getCertItemCount() > 1 ? item.signerResult(signature) : -1;
  if (own >= 0) {
    std::string line;
    appendSignerResult(line, own == 1);
    stream << line;
  } else {
    printOrderedNodeContent(tree->findNode(StatusNodeName("QvtData")), "QvtData", stream, dataSection, 0x1D0, nullptr);
  }
  // Ends the result, the proof and the file signature. The signature element stays open for the
  // certificate path and the time stamp.
  writeEnd(stream, 3);
  CertStatusWalk walk;
  walk.tree = tree;
  walk.item = &item;
  walk.dataIndex = dataSection;
  walk.section = signature;
  walk.start = &nextStart;
  walk.ocspCounter = ocspSection;
  walk.withOcsp = true;
  walk.stream = &stream;
  traverseCertStatus(walk);
  if (StatusNode* tsp = findTraced(tree, "TSPParser")) {
    writeBeginHeading(stream, VXB_VDOC_TSP);
    printOrderedNodeContent(tsp, "TSPParser", stream, signature, -1, nullptr);
    writeEnd(stream);
  }
  writeEnd(stream);
}

bool VerificationStatusTree::traverse(StatusTree* tree, const XmlDocumentItem& item, std::ostream& stream,
                                      int dataIndex) {
  TRACE_SCOPE("VerificationStatusTree::traverse");
  // Both traverse functions take the document lock first and the tree lock second; another order
  // in one of them could deadlock the two.
  auto lock = documentLock();
  auto treeLock = tree->lock();
  // Declared after the locks, so it is destroyed before they are released and the shared cache
  // pointers are reset while still protected.
  SectionIndexScope sections;
  size_t depth = openElements().names.size();
  stream << kDeclaration;
  writeBeginHeading(stream, VXB_VDOC_PROOFDOCU);
  int signatures = item.getCertItemCount();
  TRACE("Anzahl der Signaturen %d", signatures);
  writeIntroSections(tree, item, stream);
  writeBeginHeading(stream, VXB_VDOC_DETAILS);
  // The items of a container share the nodes: each document reads the
  // sections its own item's verification wrote.
  int itemSection = dataIndex;
  StatusNode* dataNode = tree->findNode(StatusNodeName("QvtData"));
  int dataLines = item.dataLinesAfter();
  // A recorded line count outside 1 to lineCount cannot point to a section of this node; dataIndex
  // then stays in use.
  if (dataNode != nullptr && dataLines > 0 && dataLines <= dataNode->lineCount())
    itemSection = sectionEndingAt(dataNode, dataLines);
  writeDataSection(tree, stream, dataIndex, itemSection);
  StatusNode* proofNode = tree->findNode(StatusNodeName("PK7Creator"));
  int pathOffset = 0;
  int nextStart = 0;
  for (int i = 0; i < signatures; ++i) {
    if (traceScope_.enabled()) {
      TRACE("%s", std::string(46, '#').c_str());
      TRACE("MsgOffset : %d", nextStart);
      TRACE("OcspOffset: %d", 0);
      TRACE("PathOffset: %d", pathOffset);
    }
    // The online sections of the signers before this one: each had one per
    // certificate of its path, its own included.
    int proofSection = i;
    int before = -1;
    int after = -1;
    // The recorded range is used only if it lies within the node; otherwise the signer's number
    // serves as the section. Equal bounds mean that no line was written for this signer, which -2
    // passes on.
    if (proofNode != nullptr && item.signerProofLines(i, before, after) && before >= 0 && after >= before &&
        after <= proofNode->lineCount())
      proofSection = after > before ? sectionEndingAt(proofNode, after) : -2;
    writeSignature(tree, item, stream, i, proofSection, 0, itemSection, pathOffset, nextStart);
    // Path depths of 2, 1 and 0 give the three signers the offsets 0, 3 and 5.
    pathOffset += item.getSignerCertPathDepth(i) + 1;
  }
  // Ends the details and the document element. closeDownTo then closes anything else still open,
  // so the shared stack is back at its old depth for the next document.
  writeEnd(stream, 2);
  closeDownTo(stream, depth);
  return true;
}

namespace {

std::string shellLabel(size_t number) { return toLatin1Bytes(getVxbMsgText(VXB_VDOC_SHELL)) + "_" + std::to_string(number); }

void writeShellIntroSections(StatusTree* tree, const std::vector<const XmlDocumentItem*>& items,
                             const ProtocollResult& shellResult, std::ostream& stream) {
  TRACE_SCOPE("writeShellIntroSections");
  // Constructing the object prints the shell's lines into the tree, so it must happen before the
  // node is looked up below.
  ShellProtocollIntro intro(shellResult);
  bool matcode = false;
  for (const XmlDocumentItem* item : items) matcode = matcode || (item != nullptr && item->wasInMatcode());
  if (matcode) writeMatcodeHint(stream);
  static const SortKeyArray openKeys = SortKeyArray::ofStatuses({1});
  static const SortKeyArray itemKeys = SortKeyArray::ofStatuses({128, 256});
  static const SortKeyArray verdictKeys = SortKeyArray::ofStatuses({2, 4});
  static const SortKeyArray proofKeys = SortKeyArray::ofStatuses({8, 16, 32, 64});
  StatusNode* shellNode = tree->findNode(StatusNodeName("ShellProtocollIntro"));
  StatusNode* itemNode = findTraced(tree, "ProtocollIntro");
  writeBeginHeading(stream, VXB_VDOC_SUMMARY);
  // The shell's section is read in three passes because the names of the items belong between the
  // opened file and the time and verdict.
  printOrderedNodeContent(shellNode, "ShellProtocollIntro", stream, 0, 0x1FF, &openKeys);
  for (size_t i = 0; i < items.size(); ++i) {
    // The labels count down: of three items, the first is numbered 3 and the last 1. The details
    // use the same numbering, so both parts name an item alike. The underscore of the label drops
    // out in the element name.
    stream << buildBeginTag(shellLabel(items.size() - i));
    printOrderedNodeContent(itemNode, "ProtocollIntro", stream, static_cast<int>(i), 0x1FF, &itemKeys);
    writeEnd(stream);
  }
  printOrderedNodeContent(shellNode, "ShellProtocollIntro", stream, 0, 0x1FF, &verdictKeys);
  writeBeginHeading(stream, VXB_VDOC_ACCOMPLISHED_PROOFS);
  printOrderedNodeContent(shellNode, "ShellProtocollIntro", stream, 0, 0x1FF, &proofKeys);
  writeEnd(stream, 2);
}

}  // namespace

bool VerificationStatusTree::traverse(StatusTree* tree, std::vector<const XmlDocumentItem*> items,
                                      const ProtocollResult& shellResult, std::ostream& stream) {
  TRACE_SCOPE("VerificationStatusTree::traverse");
  auto lock = documentLock();
  auto treeLock = tree->lock();
  SectionIndexScope sections;
  TRACE("dataCertSignStatus = %s", trueFalse(shellResult.dataCertSignStatus));
  size_t depth = openElements().names.size();
  stream << kDeclaration;
  writeBeginHeading(stream, VXB_VDOC_PROOFDOCU);
  writeShellIntroSections(tree, items, shellResult, stream);
  writeBeginHeading(stream, VXB_VDOC_DETAILS);
  int signatureOffset = 0;
  int nextStart = 0;
  int pathOffset = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    stream << buildBeginTag(shellLabel(items.size() - i));
    writeDataSection(tree, stream, static_cast<int>(i), static_cast<int>(i));
    const XmlDocumentItem* item = items[i];
    // A null item still gets its element and data section but no signatures, so it is not
    // dereferenced below.
    int signatures = item != nullptr ? item->getCertItemCount() : 0;
    for (int j = 0; j < signatures; ++j) {
      // Signers are numbered through all items: after an item with two signers, the next item's
      // first signer is number 2. nextStart and pathOffset run on across the items in the same way
      // and must not be reset in the loop.
      int g = signatureOffset + j;
      if (traceScope_.enabled()) {
        TRACE("%s", std::string(46, '#').c_str());
        TRACE("MsgOffset : %d", nextStart);
        TRACE("OcspOffset: %d", 0);
        TRACE("PathOffset: %d", pathOffset);
      }
      writeSignature(tree, *item, stream, g, g, static_cast<int>(i), static_cast<int>(i), pathOffset, nextStart);
      pathOffset += item->getSignerCertPathDepth(j) + 1;
    }
    signatureOffset += signatures;
    writeEnd(stream);
  }
  writeEnd(stream, 2);
  closeDownTo(stream, depth);
  return true;
}
