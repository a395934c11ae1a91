/*
 * Reads the content of six certificate extensions into plain fields. Each init passes its element,
 * a fixed name and an OID to Extension::init, then hands the stored extnValue to the class's own
 * setExtnValue. That method unpacks the value with parseExtensionContent and walks the resulting
 * tree. Setting present is the last step of a read, so one that throws does not get that far.
 */
#include "x509/KeyExtensions.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

// ---- KeyUsage ---------------------------------------------------------------------

void KeyUsage::clearFlags() {
  digitalSignature = nonRepudiation = keyEncipherment = dataEncipherment = keyAgreement = false;
  keyCertSign = cRLSign = encipherOnly = decipherOnly = false;
}

void KeyUsage::init(const ASN1Object& element) {
  Extension::init(element, "KeyUsage", "2 5 29 15");
  clearFlags();
  // Reset before the read: if setExtnValue throws, the allows... queries answer false instead of
  // reporting an earlier value.
  present = false;
  // std::as_const gives a const view of extnValue, so only a const node() can be chosen here.
  setExtnValue(std::as_const(extnValue).node());
}

void KeyUsage::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // Stored ahead of the type check, so bitString holds the parsed content even when the next line
  // throws.
  bitString = tree;
  if (tree.getTypeName() != ASN1_BIT_STRING) throw BaseException("Kein Bitstring");
  std::string bits;
  decodeBitString(tree.content, bits);
  // The array position is the bit number, with bit 0 first. printFlags lists the flags in the same
  // order, and the two lists must stay in step.
  bool* flags[] = {&digitalSignature, &nonRepudiation, &keyEncipherment, &dataEncipherment, &keyAgreement,
                   &keyCertSign,      &cRLSign,        &encipherOnly,    &decipherOnly};
  // A short bit string leaves the remaining flags false, and bits past the ninth are ignored. With
  // bits "101", digitalSignature and keyEncipherment become true and the other seven false.
  for (size_t k = 0; k < 9; ++k) *flags[k] = bits.size() > k && bits[k] == '1';
  present = true;
}

// Writes the nine flags in bit order, separated by colons. The bits "101" come out as
// 1:0:1:0:0:0:0:0:0. It does not look at present.
std::ostream& KeyUsage::printFlags(std::ostream& out) const {
  const bool flags[] = {digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement,
                        keyCertSign,      cRLSign,        encipherOnly,    decipherOnly};
  for (size_t k = 0; k < 9; ++k) {
    if (k > 0) out << ":";
    out << (flags[k] ? 1 : 0);
  }
  return out;
}

// ---- ExtKeyUsage ------------------------------------------------------------------

void ExtKeyUsage::clearFlags() {
  // Covers the purpose flags only; otherPurposes is emptied by setExtnValue.
  timeStamping = directoryService = serverAuth = clientAuth = codeSigning = emailProtection = ocspSigning = false;
}

void ExtKeyUsage::init(const ASN1Object& element) {
  Extension::init(element, "ExtKeyUsage", "2 5 29 37");
  setExtnValue(std::as_const(extnValue).node());
}

void ExtKeyUsage::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("ExtKeyUsage::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // Emptied before the list is read, so that unknown OIDs of an earlier read do not pile up.
  otherPurposes.clear();
  if (!tree.isSequence()) throw BaseException("Keine SEQ!");
  int n = childCount(tree);
  TRACE("Subs: %i", n);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& child = childOf(tree, i);
    TRACE("Sub: %i=%s", i, child.getTypeName().c_str());
    if (!child.isObjectIdentifier()) throw BaseException("Kein OID!");
    // The comparisons below are exact, so they rely on decodedText giving the arcs separated by
    // single blanks.
    std::string oid = decodedText(child);
    TRACE("Found OID %s", oid.c_str());
    if (oid == "1 3 6 1 5 5 7 3 8") timeStamping = true;
    else if (oid == "1 3 6 1 5 5 7 3 1") serverAuth = true;
    else if (oid == "1 3 6 1 5 5 7 3 2") clientAuth = true;
    else if (oid == "1 3 6 1 5 5 7 3 3") codeSigning = true;
    else if (oid == "1 3 6 1 5 5 7 3 4") emailProtection = true;
    else if (oid == "1 3 6 1 5 5 7 3 9") ocspSigning = true;
    else if (oid == "1 3 36 8 2 1") directoryService = true;
    else {
      // An OID without a flag is no error. It is kept in otherPurposes in the order read, and one
      // that occurs twice is listed twice.
      ObjectIdentifier other;
      CertParser::parseObjectIdentifier(child, other);
      TRACE("Found undefined OID %s %s", other.oidText.c_str(), wstring2ansi(other.getName()).c_str());
      otherPurposes.push_back(other);
    }
  }
  present = true;
}

// ---- BasicConstraints -------------------------------------------------------------

void BasicConstraints::init(const ASN1Object& element) {
  // Both fields are reset after the base class is filled, because setExtnValue writes them only
  // when the SEQUENCE holds them.
  Extension::init(element, "BasicConstraints", "2 5 29 19");
  cA = false;
  pathLenConstraint.clear();
  setExtnValue(std::as_const(extnValue).node());
}

void BasicConstraints::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) throw BaseException("Keine Sequence für BasicConstraints");
  // An empty SEQUENCE is accepted: cA and pathLenConstraint stay as they were and present becomes
  // true.
  int n = childCount(tree);
  // cA is DEFAULT FALSE: a SEQUENCE that starts with the INTEGER holds only
  // the path length.
  int next = 0;
  // next is the index where the path length is expected. For {TRUE, 3} it becomes 1 and child 1 is
  // read; for {3} it stays 0 and child 0 is read.
  if (n > 0 && childOf(tree, 0).getTypeName() == ASN1_BOOLEAN) {
    std::string text;
    if (!ASN1DecoderInterface::derDecode(std::string(ASN1_BOOLEAN), childOf(tree, 0).content, text))
      throw BaseException("Kein Boolean");
    cA = text == ASN1_TRUE;
    next = 1;
  }
  if (n > next) {
    const ASN1Object& length = childOf(tree, next);
    if (length.getTypeName() != ASN1_INTEGER) throw BaseException("Kein Integer");
    if (!ASN1DecoderInterface::derDecode(std::string(ASN1_INTEGER), length.content, pathLenConstraint))
      throw BaseException("Kein Integer");
  }
  present = true;
}

// ---- SubjectKeyIdentifier ---------------------------------------------------------

void SubjectKeyIdentifier::init(const ASN1Object& element) {
  Extension::init(element, "SubjectKeyIdentifier", "2 5 29 14");
  setExtnValue(std::as_const(extnValue).node());
}

// The parsed tree itself is decoded, as this extension has no SEQUENCE around its one value.
void SubjectKeyIdentifier::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!ASN1DecoderInterface::derDecode(tree, keyIdentifier)) throw BaseException("decode err");
  present = true;
}

// ---- AuthorityKeyIdentifier -------------------------------------------------------

void AuthorityKeyIdentifier::init(const ASN1Object& element) {
  Extension::init(element, "AuhtorityKeyIdentifier", "2 5 29 35");
  setExtnValue(std::as_const(extnValue).node());
}

void AuthorityKeyIdentifier::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("AuthorityKeyIdentifier::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // The listing is built only while this scope traces, which spares the work otherwise.
  if (traceScope_.enabled()) TRACE("set authorityKeyIdentifier: %s", structureListing(tree).c_str());
  // Only the flags are reset, not the texts. A text or issuer is therefore meaningful only while
  // its has... flag is true.
  hasKeyIdentifier = hasAuthorityCertIssuer = hasAuthorityCertSerialNumber = false;
  int n = childCount(tree);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& child = childOf(tree, i);
    TRACE("Tag(%i/%i)=%s", i + 1, n, child.identifier.getTagNumberHex().c_str());
    // The parts are told apart by tag number, not by position, so each may be absent. Other tag
    // numbers are skipped.
    switch (tagNumberOf(child)) {
      case 0:
        if (!ASN1DecoderInterface::derDecode(child, keyIdentifier)) throw BaseException("decode err");
        TRACE("KeyID=%s", keyIdentifier.c_str());
        hasKeyIdentifier = true;
        break;
      case 1:
        try {
          authorityCertIssuer.init(child);
        } catch (const BaseException& e) {
          TRACE("Exception in certIssuer: %s", e.what());
          // Traces and passes the message on in a new BaseException. An OtherNameError is not a
          // BaseException and goes past this handler unchanged.
          throw BaseException(e.message());
        }
        hasAuthorityCertIssuer = true;
        break;
      case 2:
        // The context tag stands in place of the INTEGER tag, so the content octets are decoded
        // directly, once as a number and once as hex text.
        decodeInteger(child.content, authorityCertSerialNumber);
        decodeHex(child.content, authorityCertSerialNumberHex);
        // Drops one blank at the end, so "01 A2 " is kept as "01 A2".
        if (!authorityCertSerialNumberHex.empty() && authorityCertSerialNumberHex.back() == ' ')
          authorityCertSerialNumberHex.pop_back();
        TRACE("CertSerialNumber=%s", authorityCertSerialNumber.c_str());
        hasAuthorityCertSerialNumber = true;
        break;
      default:
        break;
    }
  }
  TRACE("authorityKeyIdentifier FINISH*********************************");
  present = true;
}

// ---- PrivateKeyUsagePeriod --------------------------------------------------------

void PrivateKeyUsagePeriod::init(const ASN1Object& element) {
  Extension::init(element, "PrivateKeyUsagePeriod", "2 5 29 16");
  setExtnValue(std::as_const(extnValue).node());
}

void PrivateKeyUsagePeriod::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  int n = childCount(tree);
  // Only two parts are defined, so a third child is rejected, here with an empty message text.
  if (n > 2) throw BaseException("");
  for (int i = 0; i < n; ++i) {
    const ASN1Object& child = childOf(tree, i);
    // Tag 0 fills notBefore and tag 1 notAfter, whatever their order; a period with just one of
    // them is accepted.
    if (tagNumberOf(child) == 0) ASN1DecoderInterface::derDecode(child, notBefore);
    else if (tagNumberOf(child) == 1) ASN1DecoderInterface::derDecode(child, notAfter);
  }
  present = true;
}
