// Builds a status tree from the input (node names, line statuses, texts,
// separators, appended texts, nesting and hostile labels), writes both XML
// documents of it and checks inside the target that each is well-formed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "messages/MsgTextData.h"
#include "report/VerificationStatusTree.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Gives 0 once the input is used up, so callers may read on without a check and loops must test
  // done() to stop.
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    // Most significant byte first: 00 00 01 00 gives 256.
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // UTF-16 units, two bytes each.
  std::u16string text(size_t units) {
    std::u16string out;
    for (size_t i = 0; i < units && !done(); ++i) out += static_cast<char16_t>(byte() << 8 | byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Labels straight from the line texts: every kind of character reaches the
// element-name rules.
class FuzzTranslator : public StatusTranslator {
 public:
  UniString translate(const std::string& node, int32_t mode, const UniString& text) override {
    // Only the two low bits count: mode 6 gives 6 & 3 = 2, so the label is the node name, a space
    // and "6", and the space is no name character.
    switch (mode & 3) {
      case 0: return UniString();
      case 1: return text;
      case 2: return UniString(node + " " + std::to_string(mode));
      default: return UniString(text.wstr().substr(0, 3));
    }
  }
};

class FuzzItem : public XmlDocumentItem {
 public:
  int getCertItemCount() const override { return signers; }
  // With at most four signers, indexes 0 to 3 give path depths 0 to 3.
  int getSignerCertPathDepth(int index) const override { return index % 4; }
  bool wasInMatcode() const override { return matcode; }
  int signers = 0;
  bool matcode = false;
};

// Holds ten names, the modulus used where a printer is opened; change both together.
const char* const kNodes[] = {"CertStatus",   "OCSPCerts",           "OCSPProtocoll", "ProtocollIntro",
                              "QvtData",      "ProtocollResultIntro", "PK7Creator",    "PK7Parser",
                              "TSPParser",    "ShellProtocollIntro"};
const int32_t kStatuses[] = {1,       2,        4,        8,        16,       32,       64,       99,
                             100,     128,      256,      1024,     2048,     4096,     8192,     0x4000,
                             0x4022,  0x8000,   0x10000,  0x20000,  0x40000,  0x80000,  0x100000, 0x200000,
                             0x400000, 0x800000, -1,       0};

// Narrower than XML itself: a name with '-', '.', ':' or a letter beyond ASCII is refused.
bool nameChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return first ? letter : letter || (c >= '0' && c <= '9');
}

// Leaves out the surrogates, U+FFFE, U+FFFF and the control characters other than tab, line feed
// and carriage return.
bool xmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Well-formed as the documents are written: the declaration, one root,
// balanced tags with valid names, references that name XML characters, and
// no character XML cannot hold.
bool wellFormed(const std::string& s) {
  // Compared byte for byte, including the space before the equals sign and the line end.
  static const std::string declaration = "<?xml version ='1.0' encoding='ISO-8859-1' ?>\r\n";
  if (s.compare(0, declaration.size(), declaration) != 0) return false;
  std::vector<std::string> open;
  bool rootSeen = false;
  size_t i = declaration.size();
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '<') {
      bool end = i + 1 < s.size() && s[i + 1] == '/';
      size_t from = i + (end ? 2 : 1);
      size_t close = s.find('>', from);
      if (close == std::string::npos || close == from) return false;
      std::string name = s.substr(from, close - from);
      // The whole text between the brackets must be a name, so attributes, comments and
      // empty-element tags fail here.
      for (size_t k = 0; k < name.size(); ++k)
        if (!nameChar(name[k], k == 0)) return false;
      if (end) {
        if (open.empty() || open.back() != name) return false;
        open.pop_back();
      } else {
        // A start tag with nothing open after the first root would be a second root.
        if (open.empty() && rootSeen) return false;
        open.push_back(name);
        rootSeen = true;
      }
      i = close + 1;
      continue;
    }
    // Outside the root only white space may stand.
    if (open.empty() && c != '\r' && c != '\n' && c != ' ' && c != '\t') return false;
    if (c == '&') {
      size_t semi = s.find(';', i);
      // Leaves room for the longest hexadecimal reference, &#x10FFFF; where the distance is 9.
      // Decimal references are refused below.
      if (semi == std::string::npos || semi - i > 10) return false;
      std::string ref = s.substr(i + 1, semi - i - 1);
      if (ref.size() > 2 && ref[0] == '#' && ref[1] == 'x') {
        char* stop = nullptr;
        unsigned long code = std::strtoul(ref.c_str() + 2, &stop, 16);
        if (*stop != 0 || !xmlChar(static_cast<uint32_t>(code))) return false;
      } else if (ref != "lt" && ref != "gt" && ref != "amp" && ref != "quot" && ref != "apos") {
        return false;
      }
      i = semi + 1;
      continue;
    }
    // The encoding is ISO-8859-1, so a byte's value is its code point and needs no decoding.
    if (!xmlChar(c)) return false;
    ++i;
  }
  return rootSeen && open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = (initMsgMaps(kCatalogEnglish), true);
  (void)loaded;
  if (size > 4096) return 0;
  Input in(data, size);
  StatusTree* tree = StatusTree::getInstance();
  tree->getRoot()->clearTexts();
  FuzzTranslator translator;
  uint8_t mode = in.byte();
  tree->setTranslator((mode & 1) ? &translator : nullptr);
  FuzzItem item;
  item.signers = in.byte() % 5;
  item.matcode = (mode & 2) != 0;
  {
    // Printers nest while the input says so; each lives until its record ends.
    std::vector<std::unique_ptr<TreePrinter>> printers;
    while (!in.done()) {
      uint8_t op = in.byte();
      // Both top bits set close the newest printer; with none open the same byte opens one
      // instead.
      if ((op & 0xC0) == 0xC0 && !printers.empty()) {
        printers.pop_back();
        continue;
      }
      // The ninth printer pushes out the oldest, so printers also end out of their nesting order.
      if (printers.size() >= 8) printers.erase(printers.begin());
      printers.push_back(std::make_unique<TreePrinter>(nullptr, StatusNodeName(kNodes[op % 10])));
      TreePrinter& printer = *printers.back();
      int lines = in.byte() % 12;
      for (int l = 0; l < lines && !in.done(); ++l) {
        uint8_t kind = in.byte();
        if (kind % 5 == 0) {
          printer.printSeparator();
          continue;
        }
        // Top bit set takes any 32-bit status from the input, otherwise the table gives one: kind
        // 29 picks entry 29 % 28 = 1, status 2, and as 29 % 7 = 1 its text is appended.
        int32_t status = (kind & 0x80) ? static_cast<int32_t>(in.u32())
                                       : kStatuses[kind % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
        UniString text(in.text(in.byte() % 24));
        if (kind % 7 == 1)
          printer.appendText(text, status);
        else
          printer.print(text, status);
      }
    }
  }
  // The block above has ended every printer, so the tree is written with no record still in
  // progress.
  std::ostringstream single;
  VerificationStatusTree doc;
  doc.withIssuerOcsp = (mode & 4) == 0;
  doc.traverse(tree, item, single, 0);
  if (!wellFormed(single.str())) std::abort();
  // Checked apart from the text, because a depth left over would carry into the next document.
  if (openElementDepth() != 0) std::abort();
  std::ostringstream shell;
  FuzzItem second;
  second.signers = mode % 3;
  ProtocollResult result(true, true);
  doc.traverse(tree, {&item, &second}, result, shell);
  if (!wellFormed(shell.str())) std::abort();
  if (openElementDepth() != 0) std::abort();
  // The translator is a local of this call; the tree must not keep a pointer to it.
  tree->setTranslator(nullptr);
  return 0;
}
