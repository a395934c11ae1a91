/*
 * Reads GeneralName elements and offers them as display lines, for text search and for printing.
 * GeneralNames walks the children of its element, and GeneralName::init picks the kind by tag
 * number, fills the matching field and sets its flag. toText and matches go by these flags.
 * GeneralNames::set is the entry that starts from an empty list and reports a BaseException as
 * false, while init lets it through.
 */
#include "x509/GeneralName.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

std::string structureText(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

std::u16string label(int32_t id) { return getCertMsgText(id); }

}  // namespace

void OtherName::set(const ASN1Object& element) {
  TRACE_SCOPE("OtherName::set");
  // The element carries the tag [0] in place of SEQUENCE, so its constructed form is tested
  // instead of the SEQUENCE tag.
  if (!element.isConstructed()) throw OtherNameError("!!! SEQ erwartet für OtherName");
  if (childCount(element) < 2) throw OtherNameError("!!! SEQ falsche Anzahl Elemente für OtherName");
  const ASN1Object& typeNode = childOf(element, 0);
  if (typeNode.getTypeName() != ASN1_OBJECT_IDENTIFIER) throw OtherNameError("!!! OID erwartet für OtherName");
  CertParser::parseObjectIdentifier(typeNode, type);
  TRACE("Type: %s %s", type.oidText.c_str(), wstring2ansi(type.getName()).c_str());
  const ASN1Object& wrapper = childOf(element, 1);
  value.clear();
  // The value sits inside an explicit wrapper, so its own type is one level further down; a
  // wrapper without children leaves value empty.
  if (childCount(wrapper) > 0) {
    const ASN1Object& inner = childOf(wrapper, 0);
    std::string text = decodedText(inner);
    value = UString(text, isWideStringType(inner.getTypeName()) ? 1 : 0);
  }
  TRACE("Value: %s", wstring2ansi(value).c_str());
}

void OtherName::print(std::ostream& out) const {
  printObjectIdentifier(out, type);
  out << ":" << wstring2ansi(value);
}

void GeneralName::init(const ASN1Object& element) {
  TRACE_SCOPE("GeneralName::init");
  // Only the flags are reset, not the fields. GeneralNames::init uses a new object for each child,
  // so no text of an earlier name remains there.
  hasOtherName = hasRfc822Name = hasDNSName = hasX400Address = hasDirectoryName = false;
  hasEdiPartyName = hasUniformResourceIdentifier = hasIPAddress = hasRegisteredID = false;
  if (traceScope_.enabled()) TRACE("Struktur\r\n%s", structureText(element).c_str());
  std::string text;
  // The low five bits leave out the class and the constructed bit: 82 gives 2 (DNS name) and A4
  // gives 4 (directory name).
  switch (tagNumberOf(element)) {
    case 0:
      otherName.set(element);
      hasOtherName = true;
      break;
    case 1:
      decodeText(element.content, rfc822Name);
      hasRfc822Name = true;
      break;
    case 2:
      decodeText(element.content, dNSName);
      hasDNSName = true;
      break;
    case 3:
      decodeHex(contentOctetsOf(element), x400Address);
      hasX400Address = true;
      break;
    case 4: {
      TRACE("try parse Name (directoryName)...");
      // A Name is a CHOICE, so its [4] tag is explicit and the Name is child 0. If there is no
      // child, or parsing it throws, the element itself is read as the Name; an exception from
      // that second attempt reaches the caller.
      bool done = false;
      if (childCount(element) > 0) {
        try {
          CertParser::parseName(childOf(element, 0), directoryName);
          done = true;
        } catch (...) {
        }
      }
      if (!done) CertParser::parseName(element, directoryName);
      TRACE("try parse Name (directoryName)... FINISH");
      hasDirectoryName = true;
      break;
    }
    case 5:
      hasEdiPartyName = true;
      break;
    case 6:
      decodeText(element.content, uniformResourceIdentifier);
      hasUniformResourceIdentifier = true;
      break;
    case 7:
      decodeHex(element.content, iPAddress);
      hasIPAddress = true;
      break;
    case 8:
      decodeObjectIdentifier(element.content, text);
      registeredID.setText(text);
      hasRegisteredID = true;
      break;
    default:
      throw BaseException("!!! GeneralNames id Fehler");
  }
}

void GeneralName::toText(std::vector<std::u16string>& lines) const {
  // Names and addresses as the certificate holds them, each on its own line.
  if (hasRfc822Name) lines.push_back(label(CE_IFC_SUBALT_EMAIL) + UString(escapeControls(rfc822Name)));
  if (hasDNSName) lines.push_back(label(CE_IFC_SUBALT_DNS) + UString(escapeControls(dNSName)));
  if (hasX400Address) lines.push_back(label(CE_IFC_SUBALT_X400) + UString(escapeControls(x400Address)));
  // The address is the hexadecimal text from decodeHex and needs no escaping.
  if (hasIPAddress) lines.push_back(label(CE_IFC_SUBALT_IP) + UString(iPAddress));
  if (hasRegisteredID)
    lines.push_back(label(CE_IFC_SUBALT_REGID) + registeredID.getName() + u" (" + UString(registeredID.oidText) + u")");
  if (hasUniformResourceIdentifier) lines.push_back(label(CE_IFC_SUBALT_URID) + UString(escapeControls(uniformResourceIdentifier)));
  if (hasOtherName) {
    lines.push_back(label(CE_IFC_SUBALT_OTHERNAME));
    lines.push_back(otherName.type.getName() + u":" + escapeControls(otherName.value));
  }
  if (hasDirectoryName) {
    lines.push_back(label(CE_IFC_SUBALT_DIRECTORYNAME));
    directoryName.toText(lines, true);
    // The empty line closes the block of name lines.
    lines.emplace_back();
  }
  if (hasEdiPartyName) {
    lines.push_back(label(CE_IFC_SUBALT_EDIPARTYNAME));
    lines.push_back(label(CE_IFC_SUBALT_EDIPARTYNAME_NAMEASSIGNER) + u" " + UString(ediPartyName.nameAssigner));
    lines.push_back(label(CE_IFC_SUBALT_EDIPARTYNAME_PARTYNAME) + u" " + UString(ediPartyName.partyName));
  }
}

bool GeneralName::matches(const std::string& text) const {
  // init sets one flag, so one branch at most applies. The search is case-sensitive and finds
  // parts of a text; in a directory name it covers only the common name or organisation.
  // Registered IDs, other names and EDI party names give false. An empty text is found in the
  // kinds that are searched.
  if (hasDirectoryName) {
    std::u16string name;
    directoryName.getCommonNameOrOrganisation(name);
    return wstring2ansi(name).find(text) != std::string::npos;
  }
  if (hasRfc822Name) return rfc822Name.find(text) != std::string::npos;
  if (hasDNSName) return dNSName.find(text) != std::string::npos;
  if (hasX400Address) return x400Address.find(text) != std::string::npos;
  if (hasUniformResourceIdentifier) return uniformResourceIdentifier.find(text) != std::string::npos;
  if (hasIPAddress) return iPAddress.find(text) != std::string::npos;
  return false;
}

void GeneralName::print(std::ostream& out) const {
  // The flags are not asked here, so fields that init did not fill are written as they stand.
  out << "\r\notherName:";
  otherName.print(out);
  out << "\r\nDNSName:" << dNSName;
  out << "\r\nX400:" << x400Address;
  out << "\r\ndirName:";
  directoryName.print(out);
  out << "\r\nuniID:" << uniformResourceIdentifier;
  out << "\r\nIP:" << iPAddress;
  out << "\r\nRID:";
  printObjectIdentifier(out, registeredID);
}

// ---- GeneralNames -------------------------------------------------------------------

void GeneralNames::init(const ASN1Object& element) {
  TRACE_SCOPE("GeneralNames::init");
  // Appends to names without clearing them; set does that first. If the third of four children
  // throws, the two names before it stay in the list and parsed remains false.
  parsed = false;
  if (traceScope_.enabled()) TRACE("Struktur\r\n%s", structureText(element).c_str());
  int n = childCount(element);
  for (int i = 0; i < n; ++i) {
    GeneralName name;
    name.init(childOf(element, i));
    names.push_back(std::move(name));
  }
  parsed = true;
  TRACE("gnames ********************** ok");
}

bool GeneralNames::set(const ASN1Object& element) {
  names.clear();
  try {
    init(element);
  } catch (const BaseException&) {
    tracePrintf("Exception beim parsen.");
    return false;
  }
  return true;
}

void GeneralNames::toText(std::vector<std::u16string>& lines) const {
  for (const GeneralName& name : names) name.toText(lines);
}

const Name* GeneralNames::getDirectoryName() const {
  // Goes by the attributes, not by the flag, and takes the first name that has some. The pointer
  // refers into names and is valid only until that list is changed.
  for (const GeneralName& name : names)
    if (!name.directoryName.attributes.empty()) return &name.directoryName;
  return nullptr;
}

bool GeneralNames::contains(const std::string& text) const {
  for (const GeneralName& name : names)
    if (name.matches(text)) return true;
  return false;
}

void GeneralNames::print(std::ostream& out) const {
  for (const GeneralName& name : names) name.print(out);
}
