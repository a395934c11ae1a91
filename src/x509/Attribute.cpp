/*
 * Splits certificate attributes into type and values and expands the values into typed objects
 * that can be shown as text. Attribute::parse must run first: it puts the leading OID into type
 * and collects the other children in values, normally a single SET. From there two paths lead on.
 * Extension-like attributes wrap each SET element in an OCTET STRING and pass it to addExtension,
 * with the results read from valueObjects; the other forms run expandRecords, which fills one
 * record per SET element. Each toText then writes what its path produced.
 */
#include "x509/Attribute.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1ObjectFactory.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/DerAccess.h"

// ---- base ------------------------------------------------------------------------------

void Attribute::clear() {
  values.reset();
  valueObjects.clear();
}

bool Attribute::parse(const ASN1Object& element) {
  if (!element.isSequence()) {
    tracePrintf("Attribute ist keine SEQUENCE.");
    return false;
  }
  int n = childCount(element);
  if (n == 0) {
    tracePrintf("Keine Elemente im Attribut.");
    return false;
  }
  // values is made a SEQUENCE that serves as container for everything after the OID, so the SET of
  // a regular attribute becomes its child 0.
  ASN1ObjectFactory().createSequence(&values.node(), nullptr);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& child = childOf(element, i);
    bool isOid = child.isObjectIdentifier();
    // Only an OID in first place is the type. A later OID, or a first child of another kind, is
    // stored as a value.
    if (i == 0 && isOid) {
      type.parse(child);
      continue;
    }
    if (isOid) tracePrintf("Push OBJECT IDENTIFIER %s Value.", child.getTypeName().c_str());
    else tracePrintf("Push %s Value.", child.getTypeName().c_str());
    values.node().addObject(child);
  }
  return true;
}

// Turns each element of the SET into an extension object. Afterwards values holds the last OCTET
// STRING built and no longer the SET, so the expansion works once per parse. An empty SET adds
// nothing and still gives true.
bool Attribute::expandExtensionAttribute() {
  try {
    // The copy is needed because the loop resets and refills values while it still reads from the
    // SET.
    ASN1Object copy = values.node();
    const ASN1Object& set = childOf(copy, 0);
    for (int i = 0; i < childCount(set); ++i) {
      ByteVec encoded;
      // The complete encoding of the element becomes the content of the OCTET STRING, the form in
      // which X.509 carries an extension value.
      childOf(set, i).getData(encoded);
      values.node().reset();
      ASN1ObjectFactory().createOctetString(&values.node(), nullptr, encoded);
      addExtension(values.node());
    }
  } catch (const BaseException& e) {
    // Extension objects added before the exception stay in valueObjects.
    tracePrintf("Exception %s", e.what());
    return false;
  }
  tracePrintf("expand finished");
  return true;
}

void Attribute::toText(TextLines& lines) const {
  std::ostringstream listing;
  values.node().printValues(listing, {});
  lines.push_back(UString(listing.str()));
}

// Runs the base expansion and, when tracing is on, lists the resulting objects line by line. The
// listing does not affect the result and also covers the objects gathered before a failure.
template <class T>
bool ExtensionAttribute<T>::expandExtensionAttribute() {
  TRACE_SCOPE("Attribute::expandExtensionAttribute");
  bool result = Attribute::expandExtensionAttribute();
  if (traceScope_.enabled()) {
    TRACE("%s", heading());
    for (size_t i = 0; i < valueObjects.size(); ++i) {
      TextLines lines;
      bool filled = false;
      // The cast is unchecked, so addExtension must put nothing but objects of type T into
      // valueObjects.
      static_cast<const T&>(*valueObjects[i]).toText(filled, lines);
      for (const std::u16string& line : lines) TRACE("%d/%s", static_cast<int>(i), wstring2ansi(line).c_str());
    }
  }
  return result;
}

// The template body above is visible only here, so each extension type used with it needs its own
// instantiation in this list.
template class ExtensionAttribute<Restriction>;
template class ExtensionAttribute<AdditionalInformation>;
template class ExtensionAttribute<Admission>;
template class ExtensionAttribute<Procuration>;
template class ExtensionAttribute<DeclarationOfMajority>;

void ProcurationAttribute::toText(TextLines& lines) const {
  // Every object writes into a list of its own, which is then appended, so the texts follow each
  // other in the order of valueObjects. The filled flag is required by the call but not looked at.
  for (const auto& object : valueObjects) {
    TextLines own;
    bool filled = false;
    static_cast<const Procuration&>(*object).toText(filled, own);
    lines.insert(lines.end(), own.begin(), own.end());
  }
}

Extension* DeclarationOfMajorityAttribute::addExtension(const ASN1Object& node) {
  TRACE_SCOPE("DeclarationOfMajorityAttribute::addExtension");
  return ExtensionAttribute<DeclarationOfMajority>::addExtension(node);
}

// ---- the frame of the attribute forms ------------------------------------------------------

namespace {

// Exactly one SET in values; one record per element, read by read(record,
// element, position).
template <class Record, class Read>
bool expandRecords(const DerTree& values, std::vector<Record>& records, Read read, const char* failure) {
  // The container made by Attribute::parse must hold exactly the SET. When this or the SET check
  // fails, records keeps its former content.
  int n = childCount(values.node());
  if (n != 1) {
    tracePrintf("Flasche Anzahl von Elementen im Object (%d).", n);
    return false;
  }
  const ASN1Object& set = childOf(values.node(), 0);
  if (!set.isSet()) {
    tracePrintf("Object ist keine SET");
    return false;
  }
  // Cleared only after the shape is accepted, so a repeated expansion replaces the records. If an
  // element fails later, the records read before it remain.
  records.clear();
  for (int i = 0; i < childCount(set); ++i) {
    // A fresh record for each element; the parse methods rely on this where they append to lists
    // or leave optional fields alone.
    Record record;
    // The reader gets the position counted from 1, matching the trace texts.
    if (!read(record, childOf(set, i), i + 1)) {
      // The failure text must contain one %d for the position; null means no trace line.
      if (failure != nullptr) tracePrintf(failure, i + 1);
      return false;
    }
    records.push_back(std::move(record));
  }
  return true;
}

std::u16string msg(int32_t id) { return getCertMsgText(id); }

}  // namespace

// ---- ServiceAuthenticationInformation ------------------------------------------------------

bool ServiceAuthenticationInformation::expandAttribute() {
  TRACE_SCOPE("ServiceAuthenticationInformation::expandAttribute");
  return expandRecords(
      values, records,
      [](SvceAuthInfo& record, const ASN1Object& element, int i) {
        tracePrintf("parse %d service...", i);
        // Service and ident are taken by position, and a third child, if there is one, is the
        // optional authInfo.
        record.service.init(childOf(element, 0));
        tracePrintf("parse %d ident...", i);
        record.ident.init(childOf(element, 1));
        if (childCount(element) == 3) {
          tracePrintf("parse %d authInfo...", i);
          record.authInfo = decodedText(childOf(element, 2));
        }
        // This reader never reports failure, which is why no failure text is passed below.
        return true;
      },
      nullptr);
}

void ServiceAuthenticationInformation::toText(TextLines& lines) const {
  for (const SvceAuthInfo& record : records) {
    lines.push_back(msg(CE_CERT_SERVICE));
    record.service.toText(lines);
    lines.push_back(msg(CE_CERT_IDENT));
    record.ident.toText(lines);
    // An absent authInfo and an empty one look the same here; neither gets a heading.
    if (!record.authInfo.empty()) {
      lines.push_back(msg(CE_CERT_AUTHINFO));
      lines.push_back(UString(record.authInfo));
    }
  }
}

// ---- ChargingIdentity ------------------------------------------------------------------------

bool IetfAttrSyntax::parse(const ASN1Object& element) {
  TRACE_SCOPE("IetfAttrSyntax::parse");
  // Earlier results are dropped before the shape is checked, so after a failure no old values
  // remain.
  values.clear();
  hasPolicyAuthority = false;
  policyAuthority.clear();
  if (!element.isSequence()) {
    TRACE("IetfAttrSyntax keine SEQUENCE");
    return false;
  }
  const ASN1Object& first = childOf(element, 0);
  int k = 0;
  // 0xA0 is the constructed context tag [0], the optional policyAuthority. If it is there, the
  // list of values moves from child 0 to child 1, which k records.
  if (firstOctet(first) == 0xA0) {
    if (!policyAuthority.set(first)) {
      TRACE("policyAuthority konnte nicht geparst werden.");
      return false;
    }
    hasPolicyAuthority = true;
    k = 1;
  }
  // Reads the list only when it is the one child left. A lone policyAuthority, for example, gives
  // count 1 and k = 1; 1 is not 2, so parse succeeds with no values.
  if (childCount(element) != k + 1) return true;
  const ASN1Object& list = childOf(element, k);
  for (int j = 0; j < childCount(list); ++j) {
    const ASN1Object& v = childOf(list, j);
    // OIDs and octet strings are taken as decoded text, while UTF-8 strings go through
    // displayValue. Another type fails the whole record.
    if (v.isObjectIdentifier() || v.isOctetString()) {
      values.push_back(UString(decodedText(v)));
    } else if (v.isUTF8String()) {
      values.push_back(displayValue(v.getValueText(true)));
    } else {
      TRACE("Fehlerhafter Type für Value %d", j + 1);
      return false;
    }
  }
  return true;
}

void IetfAttrSyntax::toText(TextLines& lines) const {
  // The authority is optional and its heading goes with it; the heading for the values is always
  // written.
  if (hasPolicyAuthority) {
    lines.push_back(msg(CE_CERT_POLICYAUTHORITY));
    policyAuthority.toText(lines);
  }
  lines.push_back(msg(CE_CERT_VALUES));
  for (const std::u16string& value : values) lines.push_back(value);
}

bool ChargingIdentity::expandAttribute() {
  TRACE_SCOPE("ChargingIdentity::expandAttribute");
  return expandRecords(
      values, records, [](IetfAttrSyntax& record, const ASN1Object& element, int) { return record.parse(element); },
      "Fehler beim parsen von Attr %d");
}

void ChargingIdentity::toText(TextLines& lines) const {
  // Records are numbered from 1, so the first is headed "1.:".
  for (size_t n = 0; n < records.size(); ++n) {
    lines.push_back(UString(std::to_string(n + 1) + ".:"));
    records[n].toText(lines);
  }
}

// ---- Role ----------------------------------------------------------------------------------------

bool RoleSyntax::parse(const ASN1Object& element) {
  TRACE_SCOPE("RoleSyntax::parse");
  if (!element.isSequence()) return false;
  hasRoleAuthority = false;
  roleAuthority.clear();
  const ASN1Object& first = childOf(element, 0);
  int k = 0;
  // As in IetfAttrSyntax::parse, a leading [0] is the optional authority and shifts the name to
  // child 1.
  if (firstOctet(first) == 0xA0) {
    if (!roleAuthority.set(first)) return false;
    hasRoleAuthority = true;
    k = 1;
  }
  const ASN1Object& name = childOf(element, k);
  // The GeneralName inside an explicit [1] is read; a [1] that is itself
  // the name (implicit form) is read as it stands.
  if (firstOctet(name) == 0xA1) {
    // An only child whose first octet has bit 0x80 is itself context-tagged and so a GeneralName:
    // 0x86 passes, 0x30 does not. In the second case the [1] is read as the name.
    if (childCount(name) == 1 && (firstOctet(childOf(name, 0)) & 0x80) != 0) roleName.init(childOf(name, 0));
    else roleName.init(name);
  }
  // Also reached when the child is no [1]; roleName is then left as constructed.
  return true;
}

void RoleSyntax::toText(TextLines& lines) const {
  if (hasRoleAuthority) {
    lines.push_back(msg(CE_CERT_ROLE_AUTHORITY));
    roleAuthority.toText(lines);
  }
  lines.push_back(msg(CE_CERT_ROLE_NAME));
  roleName.toText(lines);
}

bool Role::expandAttribute() {
  TRACE_SCOPE("Role::expandAttribute");
  return expandRecords(
      values, records, [](RoleSyntax& record, const ASN1Object& element, int) { return record.parse(element); },
      "Fehler beim parsen von Attr %d");
}

void Role::toText(TextLines& lines) const {
  for (size_t n = 0; n < records.size(); ++n) {
    lines.push_back(UString(std::to_string(n + 1) + ".:"));
    records[n].toText(lines);
  }
}

// ---- Clearance -----------------------------------------------------------------------------------

bool SecurityCategory::parse(const ASN1Object& element) {
  TRACE_SCOPE("SecurityCategory::parse");
  if (!element.isSequence()) return false;
  if (!type.parse(childOf(element, 0))) return false;
  // Keeps the whole second element without looking into it, since its form depends on the type;
  // toText prints it generically.
  value = childOf(element, 1);
  return true;
}

void SecurityCategory::toText(TextLines& lines) const {
  lines.push_back(msg(CE_CERT_TYPE));
  lines.push_back(type.getName());
  lines.push_back(msg(CE_CERT_VALUE));
  std::ostringstream listing;
  // printValues writes to a stream, so the listing is collected there and added as one entry of
  // lines.
  value.node().printValues(listing, {});
  lines.push_back(UString(listing.str()));
}

// Stores the bits as a text of digits and pads it with zeros to six, so that classListToText finds
// a digit for each of its six levels: "01" becomes "010000".
bool ClearanceSyntax::readClassList(const ASN1Object& node) {
  if (!node.isBitString()) return false;
  decodeBitString(node.content, classList);
  while (classList.size() < 6) classList += '0';
  return true;
}

bool ClearanceSyntax::parse(const ASN1Object& element) {
  TRACE_SCOPE("ClearanceSyntax::parse");
  if (!element.isSequence()) return false;
  if (!policyId.parse(childOf(element, 0))) return false;
  const ASN1Object& second = childOf(element, 1);
  int k = 1;
  // The class list is optional. With a [1] in second place the categories are child 2, otherwise
  // the second child already is the list of categories.
  if (firstOctet(second) == 0xA1) {
    if (childCount(second) > 0) readClassList(childOf(second, 0));
    k = 2;
  }
  const ASN1Object& categories = childOf(element, k);
  for (int j = 0; j < childCount(categories); ++j) {
    SecurityCategory category;
    if (!category.parse(childOf(categories, j))) {
      TRACE("SecurityCategory %d fehlerhaft", j + 1);
      return false;
    }
    // Categories are appended without clearing first, so parse expects a new object, as
    // expandRecords supplies.
    securityCategories.push_back(std::move(category));
  }
  return true;
}

void ClearanceSyntax::classListToText(TextLines& lines) const {
  // The position in this array is the bit number in classList, so the order must not change: bit 0
  // is unmarked, bit 5 top secret.
  const int32_t keys[] = {CE_CERT_CLASSLIST_UNMARKED,     CE_CERT_CLASSLIST_UNCLASSIFIED, CE_CERT_CLASSLIST_RESTRICTED,
                          CE_CERT_CLASSLIST_CONFIDENTIAL, CE_CERT_CLASSLIST_SECRET,       CE_CERT_CLASSLIST_TOPSECRET};
  // Several levels may be set and each gets its line; "010000" gives only the one for
  // unclassified.
  for (size_t i = 0; i < 6; ++i)
    if (bit(i)) lines.push_back(msg(keys[i]));
}

void ClearanceSyntax::toText(TextLines& lines) const {
  lines.push_back(msg(CE_CERT_POLICY_IDENTIFIER));
  lines.push_back(policyId.getName());
  lines.push_back(msg(CE_CERT_CLASSLIST));
  classListToText(lines);
  // Categories are numbered from 1 within their clearance, apart from the numbering of the
  // clearances in Clearance::toText.
  for (size_t m = 0; m < securityCategories.size(); ++m) {
    lines.push_back(UString(std::to_string(m + 1) + ". ") + msg(CE_CERT_SECURITYCATEGORIE));
    securityCategories[m].toText(lines);
  }
}

bool Clearance::expandAttribute() {
  TRACE_SCOPE("Clearance::expandAttribute");
  // One unreadable clearance ends the expansion with false; its position goes into the trace text.
  return expandRecords(
      values, records, [](ClearanceSyntax& record, const ASN1Object& element, int) { return record.parse(element); },
      "Clearance %d fehlerhaft");
}

void Clearance::toText(TextLines& lines) const {
  for (size_t n = 0; n < records.size(); ++n) {
    lines.push_back(UString(std::to_string(n + 1) + ".:"));
    records[n].toText(lines);
  }
}
