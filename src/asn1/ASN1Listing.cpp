// Structure and values listings of ASN1Object trees, and their comparison.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "core/File.h"
#include "core/Trace.h"
#include "core/UniString.h"

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kStructureValueWidth = 40;

std::string hexText(const ShortOctets& octets) {
  std::string text;
  bytesToHexString(octets.toVector(), text);
  return text;
}

bool isHexValueType(const std::string& type) {
  return type == ASN1_OCTET_STRING || type == ASN1_UNICODE_STRING || type == ASN1_UTF8STRING ||
         type == ASN1_T61STRING;
}

// Bits in groups of 8, five groups a line.
std::string bitGroups(const std::string& bits, int indent) {
  std::string out;
  for (size_t i = 0, group = 0; i < bits.size(); i += 8) {
    out += bits.substr(i, 8);
    out += ' ';
    if (++group % 5 == 0 && i + 8 < bits.size()) {
      out += kCrLf;
      out.append(static_cast<size_t>(indent), ' ');
    }
  }
  return out;
}

}  // namespace

void traverse(std::ostream& out, const ASN1Object& node, const std::vector<int>& path, bool details) {
  TRACE_SCOPE("traverse");
  const bool primitive = !node.isConstructed();
  const int depth = static_cast<int>(path.size());
  if (details) {
    for (int index : path) out << '-' << index;
    out << "  (" << node.children.count() << ")";
  } else if (primitive) {
    out << std::string(static_cast<size_t>(depth), ' ');
  }

  if (node.identifier.empty()) {
    out << "********" << kCrLf;
  } else {
    std::string type = node.getTypeName();
    if (details) {
      out << type << '[' << node.identifier.getTagNumber() << ',' << hexText(node.identifier) << ':'
          << node.content.size() << ',' << hexText(node.length) << ']';
    }
    std::string value;
    if (ASN1DecoderInterface::derDecode(node, value)) {
      bool timeShown = type == ASN1_UTCTIME || (!details && type == ASN1_UTCTIME_SHORT);
      if (timeShown) {
        // The decoded text has the four-digit year and the seconds of the
        // value's own type.
        if (!node.content.empty()) out << Time::asn1Time2guiTime(value);
      } else if (!details && type == ASN1_NULL) {
        out << "NULL";
      } else if (!details && primitive && isHexValueType(type)) {
        out << "[ " << wrapWords(depth + 2, value, 16, kCrLf) << ']';
      } else if (!details && primitive && type == ASN1_BIT_STRING) {
        out << "[ " << bitGroups(value, depth + 2) << ']';
      } else if (details && value.size() > kStructureValueWidth) {
        out << value.substr(0, kStructureValueWidth) << " ... ";
      } else {
        out << value;
      }
      if (type == ASN1_OBJECT_IDENTIFIER) {
        ObjectIdentifier oid;
        if (oid.parse(node)) {
          std::string name = toAnsiString(oid.getName());
          if (name != oid.getOidText()) out << " (" << name << ')';
        }
      }
    }
    if (details || primitive) out << kCrLf;
  }

  std::vector<int> childPath = path;
  childPath.push_back(0);
  const int32_t count = node.children.count();
  for (int32_t i = 0; i < count; ++i) {
    childPath.back() = i;
    const ASN1Object& child = *node.children[i];
    traverse(out, child, childPath, details);
    if (details) continue;
    bool childPrimitive = !child.isConstructed();
    if (i + 1 < count) {
      if (childPrimitive && node.children[i + 1]->isConstructed()) out << kCrLf;
    } else if (childPrimitive) {
      out << kCrLf;
    }
  }
}

void ASN1Object::printStructure(std::ostream& out, const std::vector<int>& path) const {
  TRACE_SCOPE("ASN1Object::printStructure");
  traverse(out, *this, path, true);
}

void ASN1Object::printValues(std::ostream& out, const std::vector<int>& path) const {
  TRACE_SCOPE("ASN1Object::printValues");
  traverse(out, *this, path, false);
}

void ASN1Object::printStructureToFile(const char* fileName) const {
  TRACE_SCOPE("ASN1Object::printStructureToFile");
  if (fileName == nullptr) return;
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) return;
  printStructure(file, std::vector<int>());
}

void ASN1Object::dump() const {
  TRACE_SCOPE("ASN1Object::dump");
  if (!traceScope_.enabled()) return;
  TRACE("ADR %p %s", static_cast<const void*>(this), getTypeName().c_str());
  TRACE("ID");
  TRACE_HEX(identifier.data(), identifier.size());
  TRACE("LENGTH");
  TRACE_HEX(length.data(), length.size());
  TRACE("CONTENT");
  TRACE_HEX(content.data(), static_cast<int32_t>(content.size()));
  std::ostringstream listing;
  printStructure(listing, std::vector<int>());
  TRACE("%s", listing.str().c_str());
}

void ASN1Object::listPrimitivValues(std::vector<std::string>& values) const {
  TRACE_SCOPE("ASN1Object::listPrimitivValues");
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i) children[i]->listPrimitivValues(values);
    return;
  }
  std::string value;
  ASN1DecoderInterface::derDecode(identifier, content, value);
  std::string type = getTypeName();
  TRACE("Value = %s %s", type.c_str(), value.c_str());
  TRACE("Type  = %s", type.c_str());
  bool wide = isWideStringType(type);
  TRACE("isHex = %i", wide ? 1 : 0);
  TRACE("Val   = %s", value.c_str());
  std::string real = wide ? toAnsiString(UString(value, 1)) : value;
  TRACE("realV = %s", real.c_str());
  values.push_back(real);
}

namespace {

void collectPrimitives(const ASN1Object& node, std::vector<const ASN1Object*>& out) {
  if (node.isConstructed()) {
    for (int32_t i = 0; i < node.children.count(); ++i) collectPrimitives(*node.children[i], out);
    return;
  }
  out.push_back(&node);
}

bool isPlainInteger(const ASN1Object& node) { return node.identifier.size() == 1 && node.identifier.front() == 0x02; }

// Two INTEGERs have the same decimal text when their octets agree after
// leading zero octets: no conversion needed.
bool sameIntegerValue(const ASN1Object& a, const ASN1Object& b) {
  const uchar* p = a.content.begin();
  const uchar* q = b.content.begin();
  while (p != a.content.end() && *p == 0) ++p;
  while (q != b.content.end() && *q == 0) ++q;
  return a.content.end() - p == b.content.end() - q && std::equal(p, a.content.end(), q);
}

std::string listedValue(const ASN1Object& node) {
  std::vector<std::string> one;
  node.listPrimitivValues(one);
  strToLower(one[0]);
  return one[0];
}

}  // namespace

bool ASN1Object::comparePrimitivValues(const ASN1Object& other) const {
  TRACE_SCOPE("ASN1Object::comparePrimitivValues");
  if (!valid || !other.valid) return false;
  if (!traceScope_.enabled()) {
    std::vector<const ASN1Object*> mine, theirs;
    collectPrimitives(*this, mine);
    collectPrimitives(other, theirs);
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
      if (isPlainInteger(*mine[i]) && isPlainInteger(*theirs[i])) {
        if (!sameIntegerValue(*mine[i], *theirs[i])) return false;
      } else if (listedValue(*mine[i]) != listedValue(*theirs[i])) {
        return false;
      }
    }
    return true;
  }
  std::vector<std::string> mine, theirs;
  listPrimitivValues(mine);
  other.listPrimitivValues(theirs);
  if (traceScope_.enabled()) {
    std::string text = "\r\nObject 1: ";
    for (const std::string& v : mine) text += v + " ";
    text += "\r\nObject 2: ";
    for (const std::string& v : theirs) text += v + " ";
    TRACE("%s", text.c_str());
  }
  if (mine.size() != theirs.size()) {
    TRACE("Unterschiedliche Anzahl von Werten -> FALSE");
    return false;
  }
  for (size_t i = 0; i < mine.size(); ++i) {
    strToLower(mine[i]);
    strToLower(theirs[i]);
    if (mine[i] != theirs[i]) return false;
  }
  TRACE("Objekte sind wertegleich");
  return true;
}

bool ASN1Object::comparePrimitivValues(const ByteVec& bytes) const {
  TRACE_SCOPE("ASN1Object::comparePrimitivValues");
  ASN1Object other;
  other.parse(bytes);
  return comparePrimitivValues(other);
}

bool ASN1Object::compareBytes(const ByteVec& bytes) const {
  TRACE_SCOPE("ASN1Object::compareBytes");
  ByteVec mine;
  getData(mine);
  if (traceScope_.enabled()) {
    TRACE("This Bytes:");
    TRACE_HEX(mine.data(), static_cast<int32_t>(mine.size()));
    TRACE("Compare Bytes:");
    TRACE_HEX(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return compareByteVec(mine, bytes);
}

bool ASN1Object::compareBytes(const ASN1Object& other) const {
  TRACE_SCOPE("ASN1Object::compareBytes");
  ByteVec mine, theirs;
  getData(mine);
  other.getData(theirs);
  if (traceScope_.enabled()) {
    TRACE("This Bytes:");
    TRACE_HEX(mine.data(), static_cast<int32_t>(mine.size()));
    TRACE("Compare Bytes from Object:");
    TRACE_HEX(theirs.data(), static_cast<int32_t>(theirs.size()));
  }
  return compareByteVec(mine, theirs);
}
