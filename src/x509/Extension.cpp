/*
 * Reads the OID, critical flag and value of an extension and checks the OID against the expected
 * one. init leaves present false, because the content is decoded separately by the setExtnValue of
 * the derived class.
 */
#include "x509/Extension.h"

#include <sstream>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

bool parseExtensionContent(const ASN1Object& value, ASN1Object& tree) { return tree.parse(value.content); }

std::string structureListing(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

void Extension::resetBase() {
  present = false;
  extnID.clear();
  // The alternative OID is lost here, so it has to be set again before the next init that needs
  // it.
  alternativeExtnID.clear();
  critical = false;
  extnValue.reset();
}

void Extension::init(const ASN1Object& element, const std::string& displayName, const std::string& oid) {
  if (!element.isSequence()) throw BaseException("SEQ erwartet!");
  int n = childCount(element);
  // The critical flag may be left out, so the value is child 1 of 2 or child 2 of 3.
  if (n != 2 && n != 3) throw BaseException("Falsche Anzahl Elemente in SEQ!");
  try {
    CertParser::parseObjectIdentifier(childOf(element, 0), extnID);
    if (extnID.oidText != oid && (alternativeExtnID.empty() || extnID.oidText != alternativeExtnID))
      throw BaseException("Falscher OID");
    if (n == 3) {
      const ASN1Object& flag = childOf(element, 1);
      if (flag.getTypeName() != ASN1_BOOLEAN) throw BaseException(displayName + " kein Boolean gefunden!");
      // DER encodes TRUE as FF; another octet, such as 01, reads as not critical.
      critical = !flag.content.empty() && flag.content[0] == 0xFF;
      const ASN1Object& octets = childOf(element, 2);
      if (!octets.isOctetString()) throw BaseException("Kein OctetString gefunden!");
      extnValue = octets;
    } else {
      const ASN1Object& octets = childOf(element, 1);
      if (!octets.isOctetString()) throw BaseException("Kein OctetString gefunden!");
      extnValue = octets;
      critical = false;
    }
  } catch (const IndexException&) {
    throw BaseException("Kein ObjectIdentifier gefunden!");
  }
  present = false;
}
