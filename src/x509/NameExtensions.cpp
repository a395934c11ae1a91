/*
 * Turns the content of alternative-name, directory-attribute and name-constraint extensions into
 * C++ fields. For each extension class, init hands the element to Extension::init and then passes
 * the base's extnValue node to setExtnValue, so the base call has to come first. setExtnValue
 * parses that node into a local tree, walks it by child position and tag, and sets present as its
 * last state change. A caller therefore reads the decoded fields only after checking present;
 * structural errors leave as BaseException, often with an empty text.
 */
#include "x509/NameExtensions.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

// ---- SubjectAltName -------------------------------------------------------------

void SubjectAltName::init(const ASN1Object& element, const std::string& oid) {
  Extension::init(element, "SubjectAltName", oid);
  setExtnValue(std::as_const(extnValue).node());
}

// Accepts one exact nesting per entry: [0] { OID, [0] { SEQUENCE { SET { SEQUENCE { OID, T61String
// } } } } }. The inner part is a Name holding one RDN with one attribute, and each such attribute
// becomes one element of entries. Any deviation throws, so a single entry of another form, such as
// a DNS name, rejects the extension.
void SubjectAltName::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("SubjectAltName::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) throw BaseException("!!! SEQ erwartet für SubjectAltName.setExtnValue");
  int n = childCount(tree);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& g = childOf(tree, i);
    if (tagNumberOf(g) != 0) throw BaseException("!!! [0] erwartet für SubjectAltName.setExtnValue");
    if (childCount(g) < 2) throw BaseException("!!! size zu klein für SubjectAltName.setExtnValue");
    const ASN1Object& typeNode = childOf(g, 0);
    if (!typeNode.isObjectIdentifier()) throw BaseException("!!! OID erwartet für SubjectAltName.setExtnValue");
    // This otherName type is the one whose value has the layout checked below; another OID could
    // carry any structure, so it is refused before its value is touched.
    if (decodedText(typeNode) != "0 2 262 1 10 3 0") throw BaseException("!!! OID nicht unterstützt");
    const ASN1Object& val2 = childOf(g, 1);
    if (tagNumberOf(val2) != 0) throw BaseException("!!! [0] erwartet für SubjectAltName.setExtnValue val2");
    // From here down each level must hold exactly one child, because the entry has room for a
    // single attribute and a second RDN or attribute would be lost unnoticed.
    if (childCount(val2) != 1) throw BaseException("!!! size ist zu klein für SubjectAltName.setExtnValue val2");
    const ASN1Object& val3 = childOf(val2, 0);
    if (!val3.isSequence()) throw BaseException("!!! SEQ erwartet für SubjectAltName.setExtnValue val3");
    if (childCount(val3) != 1) throw BaseException("!!! size ist zu klein für SubjectAltName.setExtnValue val3");
    const ASN1Object& val4 = childOf(val3, 0);
    if (!val4.isSet()) throw BaseException("!!! SET erwartet für SubjectAltName.setExtnValue val4");
    if (childCount(val4) != 1) throw BaseException("!!! size ist zu klein für SubjectAltName.setExtnValue val4");
    const ASN1Object& val5 = childOf(val4, 0);
    if (!val5.isSequence()) throw BaseException("!!! SEQ erwartet für SubjectAltName.setExtnValue val5");
    if (childCount(val5) != 2) throw BaseException("!!! size ist zu klein für SubjectAltName.setExtnValue val6");
    const ASN1Object& oidNode = childOf(val5, 0);
    if (!oidNode.isObjectIdentifier())
      throw BaseException("!!! OID erwartet für SubjectAltName.setExtnValue val6.0");
    const ASN1Object& t61 = childOf(val5, 1);
    if (t61.getTypeName() != ASN1_T61STRING)
      throw BaseException("!!! T61 erwartet für SubjectAltName.setExtnValue val6.1");
    // Built only after all levels have passed, so entries never receives a half-read attribute.
    AttributTypeAndValue entry;
    std::string oid = decodedText(oidNode);
    entry.type.setText(oid);
    entry.values.push_back(t61.getValueText(true));
    entries.push_back(std::move(entry));
  }
  present = true;
}

// ---- SubjectAltNameSIGI ---------------------------------------------------------

void SubjectAltNameSIGI::init(const ASN1Object& element, const std::string& oid) {
  Extension::init(element, "SubjectAltNameSIGI", oid);
  setExtnValue(std::as_const(extnValue).node());
}

void SubjectAltNameSIGI::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  // Content that does not parse is not an error in this reading: the method returns without
  // throwing and leaves present as it was.
  if (!parseExtensionContent(value, tree)) return;
  try {
    generalNames.init(tree);
  } catch (...) {
    // Whatever GeneralNames throws is replaced by one BaseException, so callers need a single
    // handler.
    throw BaseException("Fehler bei GeneralNames");
  }
  present = true;
}

// ---- SubjectDirectoryAttributes -------------------------------------------------

void SubjectDirectoryAttributes::init(const ASN1Object& element) {
  Extension::init(element, "SubjectDirectoryAttributes", "2 5 29 9");
  // Emptied before decoding because setExtnValue appends; a second init would otherwise add to the
  // first result.
  attributes.clear();
  setExtnValue(std::as_const(extnValue).node());
}

void SubjectDirectoryAttributes::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("SubjectDirectoryAttributes::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) {
    TRACE("!asn1obj.hasDescr(ASN1DEF::SEQUENCE_OF_DESCR)");
    throw BaseException("");
  }
  int n = childCount(tree);
  try {
    for (int i = 0; i < n; ++i) {
      AttributTypeAndValue attribute;
      // Parsed into a local and moved in afterwards, so an attribute that fails to parse is not
      // stored.
      CertParser::parseAttributTypeAndValue(childOf(tree, i), attribute);
      attributes.push_back(std::move(attribute));
    }
  } catch (...) {
    TRACE("ERROR BaseException");
    // All or nothing: if the third of five attributes fails, the two already stored are dropped
    // too.
    attributes.clear();
    throw BaseException("");
  }
  present = true;
  // The listing is an argument built on the spot, so the check spares that work when tracing is
  // off.
  if (traceScope_.enabled()) TRACE("ASN1:\r\n%s", structureListing(tree).c_str());
}

// ---- NameConstraints ------------------------------------------------------------

void GeneralSubtree::init(const ASN1Object& element) {
  minimum = "0";
  valid = false;
  // GeneralSubtrees ::= SEQUENCE OF GeneralSubtree, each SEQUENCE {base,
  // minimum [0] DEFAULT 0, maximum [1] OPTIONAL}; the [0]/[1] element holds
  // the subtrees (implicit tagging of the SEQUENCE OF).
  try {
    int n = childCount(element);
    for (int i = 0; i < n; ++i) {
      const ASN1Object& subtree = childOf(element, i);
      if (!subtree.isSequence() || childCount(subtree) < 1) throw BaseException("");
      GeneralName name;
      name.init(childOf(subtree, 0));
      base.names.push_back(std::move(name));
      // Child 0 is the base name, so the optional distances start at 1; the bound is read from
      // this subtree, which may have none.
      for (int j = 1; j < childCount(subtree); ++j) {
        const ASN1Object& distance = childOf(subtree, j);
        // Implicit tagging replaces the INTEGER header, so the content octets go straight to the
        // decoder. In 80 01 02 the tag is [0] and the integer is the single octet 02. Without a
        // [0] element minimum keeps its default.
        if (tagNumberOf(distance) == 0) decodeInteger(distance.content, minimum);
        else if (tagNumberOf(distance) == 1) decodeInteger(distance.content, maximum);
        else throw BaseException("");
      }
    }
  } catch (const BaseException&) {
    throw BaseException("");
  } catch (const OtherNameError&) {
    throw BaseException("");
  }
  base.parsed = true;
  valid = true;
}

void NameConstraints::init(const ASN1Object& element) {
  Extension::init(element, "NameConstraints", "2 5 29 30");
  setExtnValue(std::as_const(extnValue).node());
}

void NameConstraints::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  int n = childCount(tree);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& child = childOf(tree, i);
    // Both lists are optional. One that is absent keeps valid false, which tells it apart from a
    // list that was present but empty.
    if (tagNumberOf(child) == 0) permittedSubtrees.init(child);
    else if (tagNumberOf(child) == 1) excludedSubtrees.init(child);
    else throw BaseException("");
  }
  present = true;
}
