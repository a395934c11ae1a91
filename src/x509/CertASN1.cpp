/*
 * Writes an ASN.1 tree depth first as UTF-16 text, indenting primitive values by their depth.
 * traverse hands its path to the recursive dumpNode, which takes the path's length as the current
 * depth and appends to one shared stream. Constructed nodes normally show up just through their
 * children.
 */
#include "x509/CertASN1.h"

#include "asn1/ASN1Decoder.h"
#include "asn1/ObjectIdentifier.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"

namespace {

void traceStream(const char* label, const WideStream& out) {
  // The test comes first because str() copies all the text written so far, and this runs several
  // times per node.
  if (traceIsOn()) tracePrintf("%s %s", label, utf16ToUtf8(out.str()).c_str());
}

void dumpNode(WideStream& out, const ASN1Object& node, std::vector<int>& path) {
  TRACE_SCOPE("CertASN1::traverse");
  const int depth = static_cast<int>(path.size());
  traceStream("at start:", out);
  const bool primitive = !node.isConstructed();
  if (primitive) {
    TRACE("appending %d blanks", depth);
    out << std::u16string(static_cast<size_t>(depth), u' ');
    traceStream("wrote prefix:", out);
  }
  if (node.identifier.empty()) {
    TRACE("appending ******** + \\n");
    out << u"********" << u"\r\n";
  }
  std::string text;
  if (!node.identifier.empty() && ASN1DecoderInterface::derDecode(node, text)) {
    const std::string type = node.getTypeName();
    if (type != "OBJECT_IDENTIFIER" && primitive) {
      out << UString(text, isWideStringType(type) ? 1 : 0) << u"\r\n";
      traceStream("wrote value:", out);
    } else if (type == "OBJECT_IDENTIFIER") {
      traceStream("before writing descriptor:", out);
      // A malformed identifier writes nothing; the dump goes on.
      try {
        ObjectIdentifier oid;
        CertParser::parseObjectIdentifier(node, oid);
        TRACE("descriptor=%s", utf16ToUtf8(oid.getName()).c_str());
        out << (oid.getName().empty() ? UniString::widen(oid.oidText) : oid.getName()) << u":";
        traceStream("wrote descriptor:", out);
      } catch (const std::exception& e) {
        TRACE("unreadable identifier: %s", e.what());
      }
    }
  }
  // Ends the line of an identifier or of a value that could not be decoded, since neither wrote a
  // line end.
  if (primitive) out << u"\r\n";
  const int n = node.children.count();
  if (n == 0) return;
  // This bounds the recursion. Starting from an empty path, a node at depth 64 is still written,
  // but its children give way to one marker behind 65 blanks.
  if (depth >= CertASN1::kMaxDepth) {
    // Deeper levels stay out: one marker line in their place.
    out << std::u16string(static_cast<size_t>(depth + 1), u' ') << u"..." << u"\r\n";
    TRACE("depth %d reached, %d children left out", depth, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const ASN1Object* child = node.children[i];
    if (child == nullptr) continue;
    // Push and pop must stay paired: the length left behind is the depth the next sibling gets.
    path.push_back(i);
    dumpNode(out, *child, path);
    path.pop_back();
  }
}

}  // namespace

bool CertASN1::traverse(WideStream& out, const ASN1Object& node, std::vector<int> path) {
  dumpNode(out, node, path);
  return true;
}
