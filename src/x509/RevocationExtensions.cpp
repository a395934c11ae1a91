/*
 * Decodes CRL distribution points and authority information access from their ASN.1 trees. For
 * both extensions init clears the list, has Extension::init take the element apart and calls
 * setExtnValue, which builds one object per child of the decoded content. The parts report bad
 * input by throwing; the list classes then drop the entries collected so far and throw a
 * BaseException, so a failed parse leaves an empty list. findCRLIssuer works on the list of a
 * finished parse.
 */
#include "x509/RevocationExtensions.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

// ---- CRLDistributionPoints ------------------------------------------------------

void DistributionPointName::init(const ASN1Object& element) {
  TRACE_SCOPE("DistributionPointName::init");
  // The element wraps a choice, so exactly one child is expected: tag 0 for the full name, tag 1
  // for the relative name. The relative name is kept as a raw node and not decoded.
  if (childCount(element) != 1) throw BaseException("");
  const ASN1Object& name = childOf(element, 0);
  if (tagNumberOf(name) == 0) {
    TRACE("init fullName...");
    fullName.init(name);
    TRACE("init fullName ok");
  } else if (tagNumberOf(name) == 1) {
    relativeName = name;
  } else {
    throw BaseException("");
  }
  // Reached only after one of the two forms was accepted, since other paths throw.
  present = true;
}

// Bit k of the string belongs to entry k of the flags array. Bits that the string does not contain
// count as false: "0110" sets keyCompromise and cACompromise and leaves the other five false.
void ReasonFlags::init(const ASN1Object& element) {
  TRACE_SCOPE("ReasonFlags::init");
  unused = keyCompromise = cACompromise = affiliationChanged = superseded = cessationOfOperation = certificateHold =
      false;
  std::string bits;
  decodeBitString(element.content, bits);
  bool* flags[] = {&unused, &keyCompromise, &cACompromise, &affiliationChanged,
                   &superseded, &cessationOfOperation, &certificateHold};
  for (size_t k = 0; k < 7; ++k) *flags[k] = bits.size() > k && bits[k] == '1';
  if (traceScope_.enabled()) {
    // Indexed by the same k as flags, so both arrays must keep the same order.
    const char* names[] = {"unuset = %s", "keyCompromise = %s", "cACompromise = %s", "affiliationChanged = %s",
                           "superseded = %s", "cessationOfOperation = %s", "certificateHold = %s"};
    for (size_t k = 0; k < 7; ++k) traceWriteLine(&traceScope_.scope, names[k], *flags[k] ? "true" : "false");
  }
  present = true;
}

// The parts are told apart by tag number alone. Each may be absent, so an empty sequence gives a
// point with nothing set, while a tag number above 2 is refused.
void DistributionPoint::init(const ASN1Object& element) {
  TRACE_SCOPE("DistributionPoint::init");
  if (!element.isSequence()) throw BaseException("");
  TRACE("sequence ok");
  for (int i = 0; i < childCount(element); ++i) {
    const ASN1Object& part = childOf(element, i);
    switch (tagNumberOf(part)) {
      case 0:
        TRACE("init name...");
        distributionPoint.init(part);
        TRACE("init name ok");
        break;
      case 1:
        TRACE("init reason...");
        reasons.init(part);
        TRACE("init reason ok");
        break;
      case 2:
        TRACE("init issuer...");
        cRLIssuer.init(part);
        // The undecoded node is kept as well because findCRLIssuer hands it out.
        cRLIssuerObject = part;
        TRACE("init issuer ok");
        break;
      default:
        TRACE("unhandled id!!!");
        throw BaseException("");
    }
  }
}

void CRLDistributionPoints::init(const ASN1Object& element) {
  TRACE_SCOPE("CRLDistributionPoints::init");
  if (traceScope_.enabled()) TRACE("Struktur:\r\n%s", structureListing(element).c_str());
  Extension::init(element, "cRLDistributionPoints", "2 5 29 31");
  distributionPoints.clear();
  setExtnValue(std::as_const(extnValue).node());
}

void CRLDistributionPoints::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("CRLDistributionPoints::setExtnValue");
  if (traceScope_.enabled()) TRACE("Struktur:\r\n%s", structureListing(value).c_str());
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (traceScope_.enabled()) TRACE("ContentOct Struktur:\r\n%s", structureListing(tree).c_str());
  try {
    int n = childCount(tree);
    for (int i = 0; i < n; ++i) {
      TRACE("init distributionPoint %i von %i...", i + 1, n);
      // Built locally and moved into the list after init succeeds, so a half-read point is never
      // stored.
      DistributionPoint point;
      point.init(childOf(tree, i));
      distributionPoints.push_back(std::move(point));
      TRACE("init ok");
    }
  } catch (...) {
    distributionPoints.clear();
    throw BaseException("");
  }
  TRACE("CRLDP ********************************** FINISH");
  present = true;
}

// The first point whose name matches decides. If it has no issuer node the result is null, even
// when a later point would match too. The pointer refers into distributionPoints and is valid only
// as long as that list is unchanged.
const ASN1Object* CRLDistributionPoints::findCRLIssuer(std::string address) const {
  if (address.empty()) return nullptr;
  for (const DistributionPoint& point : distributionPoints) {
    if (point.distributionPoint.fullName.contains(address))
      return point.cRLIssuerObject.empty() ? nullptr : &point.cRLIssuerObject.node();
  }
  return nullptr;
}

// ---- AuthorityInfoAccess ----------------------------------------------------------

void AccessDescription::init(const ASN1Object& element) {
  TRACE_SCOPE("AccessDescription::init");
  TRACE(" ");
  if (traceScope_.enabled()) TRACE("Struktur=%s", structureListing(element).c_str());
  std::string error;
  if (!element.isSequence()) {
    error = "no asn1 secquence";
  } else if (childCount(element) < 1 || childCount(element) > 2) {
    error = "element count != 2";
  } else {
    CertParser::parseObjectIdentifier(childOf(element, 0), accessMethod);
    try {
      accessLocation.init(childOf(element, 1));
    } catch (const BaseException&) {
      error = "location failed";
    } catch (const OtherNameError&) {
      error = "location failed";
    }
  }
  if (!error.empty()) {
    TRACE("ERROR: %s", error.c_str());
    throw BaseException(error);
  }
  TRACE("AccessDescription OK");
}

void AuthorityInfoAccess::init(const ASN1Object& element) {
  TRACE_SCOPE("AuthorityInfoAccess::init");
  if (traceScope_.enabled()) TRACE("Struktur=%s", structureListing(element).c_str());
  TRACE("start clearing");
  accessDescriptions.clear();
  TRACE("init object");
  Extension::init(element, "AuthorityInfoAccess", "1 3 6 1 5 5 7 1 1");
  TRACE("set values");
  setExtnValue(std::as_const(extnValue).node());
  TRACE("finish");
}

void AuthorityInfoAccess::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("AuthorityInfoAccess::setExtnValue");
  // Reset first, so that a failure on a second call does not leave the extension marked as
  // present.
  present = false;
  std::string error;
  TRACE("parsing content octs");
  ASN1Object tree;
  if (!parseExtensionContent(value, tree)) {
    error = "content octets not asn1";
    if (traceScope_.enabled()) TRACE("Struktur=%s", structureListing(tree).c_str());
  } else {
    TRACE("parsing descriptions (%i)", childCount(tree));
    try {
      for (int i = 0; i < childCount(tree); ++i) {
        AccessDescription description;
        description.init(childOf(tree, i));
        accessDescriptions.push_back(std::move(description));
      }
      // Also reached when the sequence has no children: the extension is then present with an
      // empty list.
      present = true;
      TRACE("AuthorityInfoAccess OK");
      return;
    } catch (const BaseException& e) {
      accessDescriptions.clear();
      error += e.message();
    }
  }
  TRACE("ERROR: %s", error.c_str());
  throw BaseException(error);
}
