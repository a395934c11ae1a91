/*
 * Turns the ASN.1 tree of an attribute certificate into fields and supplies the bytes for matching
 * its holder with a certificate. X509AttributeCertificate::parse is the entry; it calls
 * parseChecked and reports exceptions as false. parseChecked tests the outer sequence of three,
 * lets AttributeCertificateInfo::parse read the body by position, then takes the signature
 * algorithm and value. The body parser hands the holder node back through its second parameter,
 * and getHolderCompareData uses that node or the parsed names, so it needs a successful parse
 * first.
 */
#include "x509/X509AttributeCertificate.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"
#include "x509/X509Certificate.h"

// ---- IssuerAndSerial ------------------------------------------------------------------

void IssuerAndSerial::reset() {
  issuer.clear();
  serial.clear();
  issuerUID.clear();
  hasIssuerUID = false;
}

// Accepts issuer, serial number and an optional unique ID. The count is tested before child 1 is
// touched, and serial and the ID are written only once the issuer was accepted. With two children
// issuerUID is emptied, so nothing remains from an earlier parse.
bool IssuerAndSerial::parse(const ASN1Object& element) {
  tracePrintf("Check IssuerAndSerial-Object...");
  if (!element.isSequence()) {
    tracePrintf("IssuerAndSerial Object keine SEQUENCE.");
    return false;
  }
  int n = childCount(element);
  if (n != 2 && n != 3) {
    tracePrintf("IssuerAndSerial hat falsche Anzahl von Childs.");
    return false;
  }
  if (!childOf(element, 1).isInteger()) {
    tracePrintf("SerialNumber kein INTEGER.");
    return false;
  }
  tracePrintf("Parse IssuerAndSerial-Object...");
  if (!issuer.set(childOf(element, 0))) {
    tracePrintf("GeneralNames konnten nicht geparst werden.");
    return false;
  }
  serial = decodedText(childOf(element, 1));
  hasIssuerUID = n == 3;
  issuerUID = hasIssuerUID ? decodedText(childOf(element, 2)) : std::string();
  if (traceIsOn()) {
    std::ostringstream names;
    issuer.print(names);
    tracePrintf("Name   : %s", names.str().c_str());
    tracePrintf("Serial : %s", serial.c_str());
    tracePrintf("has ID : %s", hasIssuerUID ? "true" : "false");
    tracePrintf("ID     : %s", issuerUID.c_str());
  }
  return true;
}

// ---- AttributeCertificateInfo -----------------------------------------------------------

void AttributeCertificateInfo::reset() {
  version = -1;
  holderIsIssuerAndSerial = false;
  holderNames.clear();
  holderIssuerAndSerial.reset();
  issuer.clear();
  signature.reset();
  serialNumber.clear();
  validity.reset();
  attributes.clear();
  issuerUniqueID.clear();
  hasIssuerUniqueID = false;
}

namespace {

// Links an attribute OID to its class. extensionForm selects expandExtensionAttribute instead of
// expandAttribute after parsing.
struct AttributeRow {
  const char* oid;
  const char* found;
  bool extensionForm;
  RefPtr<Attribute> (*create)();
};

// Gives each attribute class a creator of the same signature, so that a plain function pointer
// fits in the table.
template <class T>
RefPtr<Attribute> make() {
  return RefPtr<Attribute>(new T());
}

// OIDs are compared as whole strings with the output of decodedText, so a new row must use the
// same blank-separated form.
const AttributeRow kAttributeRows[] = {
    {"1 3 36 8 3 2", "found ProcurationAttribute(1 3 36 8 3 2)", true, make<ProcurationAttribute>},
    {"1 3 36 8 3 3", "found AdmissionAttribute(1 3 36 8 3 3)", true, make<AdmissionAttribute>},
    {"1 3 36 8 3 15", "found AdditionalInformationAttribute(1 3 36 8 3 15)", true,
     make<AdditionalInformationAttribute>},
    {"1 3 36 8 3 8", "found RestrictionAttribute(1 3 36 8 3 8)", true, make<RestrictionAttribute>},
    {"1 3 36 8 3 5", "found DeclarationOfMajorityAttribute(1 3 36 8 3 5)", true,
     make<DeclarationOfMajorityAttribute>},
    {"1 3 6 1 5 5 7 10 1", "found ServiceAuthenticationInformation(1 3 6 1 5 5 7 10 1)", false,
     make<ServiceAuthenticationInformation>},
    {"1 3 6 1 5 5 7 10 2", "found AccessIdentity(1 3 6 1 5 5 7 10 2)", false, make<AccessIdentity>},
    {"1 3 6 1 5 5 7 10 3", "found ChargingIdentity(1 3 6 1 5 5 7 10 3)", false, make<ChargingIdentity>},
    {"1 3 6 1 5 5 7 10 4", "found Group(1 3 6 1 5 5 7 10 4)", false, make<Group>},
    {"2 5 24 72", "found Role(2 5 24 72)", false, make<Role>},
    {"2 5 1 5 55", "found Clearance(2 5 1 5 55)", false, make<Clearance>},
};

}  // namespace

// Reads the fields by position. k is 1 when a version number comes first and 0 otherwise; the
// later indexes are offsets from it. On false, the fields read up to then keep their new values.
bool AttributeCertificateInfo::parse(const ASN1Object& body, ASN1Object& holderOut) {
  if (childCount(body) == 0) throw IndexException(0, 0, "ASN1Object unsigned []");
  int k = 0;
  const ASN1Object& first = childOf(body, 0);
  if (first.isInteger()) {
    std::string text = decodedText(first);
    int32_t value = 0;
    for (char c : text) {
      // Stops at the first character that is no digit. The bound keeps the next step within 32
      // bits: from at most 100000000 it reaches at most 1000000009.
      if (c < '0' || c > '9' || value > 100000000) break;
      value = value * 10 + (c - '0');
    }
    // The encoded number is one less than the version, so 1 means version 2. Without a number the
    // version is 1.
    version = value + 1;
    k = 1;
  } else {
    version = 1;
  }
  tracePrintf("Version: %d", version);

  const ASN1Object& holderElement = childOf(body, k);
  // Static, so that the reference stays valid when the holder element has no children. The parsers
  // below then get an empty object.
  static const ASN1Object kEmpty;
  const ASN1Object& inner = childCount(holderElement) > 0 ? childOf(holderElement, 0) : kEmpty;
  unsigned octet = firstOctet(holderElement);
  // 0xA0 is the constructed context tag [0] and 0xA1 is [1]. The tag is an outer wrapper, which is
  // why its first child is parsed.
  if (octet == 0xA0) {
    holderIsIssuerAndSerial = true;
    if (!holderIssuerAndSerial.parse(inner)) {
      tracePrintf("Subject IssuerAndSerial konnten nicht geparset werden.");
      return false;
    }
  } else if (octet == 0xA1) {
    holderIsIssuerAndSerial = false;
    if (!holderNames.set(inner)) {
      tracePrintf("Subject GeneralNames konnten nicht geparset werden.");
      return false;
    }
  } else {
    tracePrintf("Wrong Tag Numbere %x.", octet);
    return false;
  }
  // Assigned only after the holder was accepted, so the caller never gets the node of a refused
  // one.
  holderOut = inner;
  tracePrintf("Subject: %s", holderIsIssuerAndSerial ? "IssuerAndSerial" : "GeneralNames");

  if (!issuer.set(childOf(body, k + 1))) {
    tracePrintf("Issuer GeneralNames konnten nicht geparset werden.");
    return false;
  }
  if (traceIsOn()) {
    std::ostringstream names;
    issuer.print(names);
    tracePrintf("Issuer GeneralNames : %s", names.str().c_str());
  }
  if (!signature.parse(childOf(body, k + 2))) {
    tracePrintf("SignatureAlgorithm konnte nicht geparset werden.");
    return false;
  }
  if (traceIsOn()) {
    std::ostringstream text;
    signature.print(text);
    tracePrintf("SignatureAlgorithm : %s", text.str().c_str());
  }
  serialNumber = decodedText(childOf(body, k + 3));
  tracePrintf("SerialNumber : %s", serialNumber.c_str());
  if (!validity.parse(childOf(body, k + 4))) {
    tracePrintf("Validity konnte nicht geparset werden.");
    return false;
  }
  const ASN1Object& list = childOf(body, k + 5);
  int n = childCount(list);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& element = childOf(list, i);
    std::string oid = decodedText(childOf(element, 0));
    tracePrintf("Attribute [%d/%d] = %s", i + 1, n, oid.c_str());
    // An OID without a row is traced and skipped; it does not make the parse fail.
    for (const AttributeRow& row : kAttributeRows) {
      if (oid != row.oid) continue;
      tracePrintf("%s", row.found);
      RefPtr<Attribute> attribute = row.create();
      // Stored before it is parsed, so after a failure the list still contains the attribute that
      // caused it.
      attributes.addHandle(attribute);
      tracePrintf("parse %s...", oid.c_str());
      attribute->parse(element);
      bool expanded;
      if (row.extensionForm) {
        tracePrintf("expandExtensionAttribute %s...", oid.c_str());
        expanded = attribute->expandExtensionAttribute();
      } else {
        tracePrintf("expandAttribute %s...", oid.c_str());
        expanded = attribute->expandAttribute();
      }
      if (!expanded) {
        tracePrintf("Fehler beim expandieren der Daten");
        return false;
      }
      break;
    }
  }
  // Index 7 with a version number, 6 without. The two fields from here on are optional: a bit
  // string is the unique ID and moves the index on by one, and a sequence is taken as the
  // extensions.
  int next = k + 6;
  const ASN1Object* after = childOrNull(body, next);
  if (after != nullptr && after->isBitString()) {
    issuerUniqueID = decodedText(*after);
    hasIssuerUniqueID = true;
    after = childOrNull(body, ++next);
  }
  if (after != nullptr && after->isSequence() && !parseExtensions(*after)) {
    tracePrintf("Fehler beim Parsen der Extensions.");
    return false;
  }
  return true;
}

// ---- X509AttributeCertificate ---------------------------------------------------------------

void X509AttributeCertificate::reset() {
  TRACE_SCOPE("X509AttributeCertificate::reset");
  signatureValue.clear();
  signatureAlgorithm.reset();
}

bool X509AttributeCertificate::parse(ASN1Object element) {
  TRACE_SCOPE("X509AttributeCertificate::parse");
  bool result = false;
  try {
    result = parseChecked(element);
  } catch (const std::exception& e) {
    // Missing elements and malformed names inside the body end the parse.
    TRACE("Exception %s", e.what());
    result = false;
  } catch (...) {
    result = false;
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}

bool X509AttributeCertificate::parseChecked(const ASN1Object& element) {
  encoded = element;
  // Emptied first, so a failed parse does not leave the holder of an earlier certificate behind.
  holder.node().reset();
  tracePrintf("Check Object...");
  if (!element.isSequence()) {
    tracePrintf("AttributeCertificate Object ist keine SEQUENCE.");
    return false;
  }
  if (childCount(element) != 3) {
    tracePrintf("AttributeCertificate Object falsche Anzahl von Childs (%d).", childCount(element));
    return false;
  }
  // Tested before the body is parsed, so a bad signature field leaves info untouched.
  if (!isOctetAlignedBitString(childOf(element, 2))) {
    tracePrintf("Signature ist kein BITSTRING.");
    return false;
  }
  tracePrintf("Parse Object...");
  if (!info.parse(childOf(element, 0), holder.node())) {
    tracePrintf("AttributeCertificateInfo Object konnte nicht geparst werden.");
    return false;
  }
  if (!signatureAlgorithm.parse(childOf(element, 1))) {
    tracePrintf("SignatureAlgorithm Object konnte nicht geparst werden.");
    return false;
  }
  signatureValue = decodedText(childOf(element, 2));
  return true;
}

// Supplies the certificate's side of the comparison with getHolderCompareData. The flag must equal
// info.holderIsIssuerAndSerial, or the two results describe different things: issuer and serial
// number in one case, the subject name in the other.
bool X509AttributeCertificate::getCompareCertData(const X509Certificate& cert, bool holderIsIssuerAndSerial,
                                                  ByteVec& out) {
  TRACE_SCOPE("X509AttributeCertificate::getCompareCertData");
  out.clear();
  ASN1Object node;
  if (holderIsIssuerAndSerial) {
    TRACE("Get IssuerAndSerial from %s", cert.getSubjectLabel("2 5 4 3").c_str());
    cert.addIssuerAndSerialNumber(node, true);
  } else {
    TRACE("Get Subject from %s", cert.getSubjectLabel("2 5 4 3").c_str());
    node = cert.getTBSChild(cert.subjectIndex);
  }
  node.getData(out);
  if (traceScope_.enabled()) {
    // Parsed again for the trace only; out is already complete.
    ASN1Object again;
    again.parse(out);
    TRACE("%s", structureListing(again).c_str());
  }
  return true;
}

// For issuer and serial number the encoding of the holder node is returned. Otherwise the holder
// must contain a directory name, since only that can be compared with a subject; without one the
// result is false and out stays empty.
bool X509AttributeCertificate::getHolderCompareData(ByteVec& out) const {
  out.clear();
  if (info.holderIsIssuerAndSerial) return holder.node().getData(out);
  const Name* name = info.holderNames.getDirectoryName();
  if (name == nullptr) return false;
  return name->der.node().getData(out);
}
