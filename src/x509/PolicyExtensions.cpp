/*
 * Decodes the three policy extensions and answers two questions about the listed policies.
 * CertificatePolicies descends through PolicyInformation, PolicyQualifierInfo, UserNotice and
 * NoticeReference, each init reading its own level and handing the child nodes down. Errors travel
 * up as exceptions, and the levels that collect lists empty them and throw their own message. The
 * two exceptions to this are in the notices, where some failures are absorbed. The extension
 * classes set present last, after the whole content has been read.
 */
#include "x509/PolicyExtensions.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

void traceStructure(const ASN1Object& element) {
  if (traceIsOn()) tracePrintf("Struktur:\r\n%s", structureListing(element).c_str());
}

// Wider than the DisplayText of the standard: PrintableString and T61String are accepted as well.
bool isDisplayText(const std::string& type) {
  return type == ASN1_IA5STRING || type == ASN1_UTF8STRING || type == ASN1_UNICODE_STRING || type == "VISIBLESTRING" ||
         type == ASN1_PRINTABLE_STRING || type == ASN1_T61STRING;
}

}  // namespace

// Wrong structure throws, but an unreadable notice number does not: the method then returns with
// valid false, no numbers and the organization kept. Callers must check valid even when nothing
// was thrown.
void NoticeReference::init(const ASN1Object& element) {
  TRACE_SCOPE("NoticeReference::init");
  traceStructure(element);
  valid = false;
  if (!element.isSequence()) throw BaseException("Seq erwartet für NoticeReference");
  int n = childCount(element);
  if (n >= 3) throw BaseException("Zu viele Elemente in Seq");
  const ASN1Object& org = childOf(element, 0);
  // The standard's organization is a DisplayText; an INTEGER is read too.
  std::string orgType = org.getTypeName();
  if (org.isInteger()) {
    decodeInteger(org.content, organization);
  } else if (isDisplayText(orgType) || tagNumberOf(org) == 26) {
    // Wide string types are converted to narrow text first; the octets of the others are decoded
    // directly.
    if (isWideStringType(orgType)) organization = wstring2ansi(UString(decodedText(org), 1));
    else decodeText(org.content, organization);
  } else {
    throw BaseException("Int erwartet für NoticeReference.org");
  }
  const ASN1Object& numbers = childOf(element, 1);
  if (!numbers.isSequence()) throw BaseException("Seq erwartet für NoticeReference.noteNums");
  try {
    for (int i = 0; i < childCount(numbers); ++i) {
      const ASN1Object& number = childOf(numbers, i);
      if (!number.isInteger()) throw BaseException("Int erwartet für NoticeReference.noteNums_i");
      std::string text;
      decodeInteger(number.content, text);
      noticeNumbers.push_back(text);
    }
  } catch (...) {
    // The list is complete or empty, never cut off at the number that failed.
    noticeNumbers.clear();
    return;
  }
  valid = true;
}

// Both members are optional in the encoding, so the child count decides. Two children are a
// reference followed by a text, and a bad reference then throws. One child may be either, and none
// leaves both fields untouched.
void UserNotice::init(const ASN1Object& element) {
  TRACE_SCOPE("UserNotice::init");
  traceStructure(element);
  if (!element.isSequence()) throw BaseException("Seq erwartet für UserNotice");
  int n = childCount(element);
  if (n >= 3) throw BaseException("Zu viele Elemente in Seq");
  if (n == 2) {
    noticeRef.init(childOf(element, 0));
    decodeText(childOf(element, 1).content, explicitText);
  } else if (n == 1) {
    // Tries the reference first: NoticeReference::init throws on anything but a SEQUENCE, so a
    // plain text node lands in the handler and is read as explicitText. A reference with an
    // unreadable number does not throw and is therefore not mistaken for text.
    try {
      noticeRef.init(childOf(element, 0));
    } catch (...) {
      decodeText(childOf(element, 0).content, explicitText);
    }
  }
}

void PolicyQualifierInfo::init(const ASN1Object& element) {
  TRACE_SCOPE("PolicyQualifierInfo::init");
  traceStructure(element);
  if (!element.isSequence()) throw BaseException("Seq erwartet für PolicyQualifierInfo");
  int n = childCount(element);
  if (n == 0) throw BaseException("Fehlerhafte Element Anzahl");
  const ASN1Object& id = childOf(element, 0);
  if (!id.isObjectIdentifier()) throw BaseException("OID erwartet für PolicyQualifierInfo");
  CertParser::parseObjectIdentifier(id, policyQualifierId);
  // An identifier without a value is accepted whatever its OID, since the check of known OIDs
  // comes later. This is how a qualifier naming 1 3 36 8 1 1 can reach isSigGconform; with a value
  // it would end in the exception below.
  if (n < 2) return;
  const ASN1Object& qualifier = childOf(element, 1);
  // The OID selects the type of the value: ...2 1 is the CPS pointer, an IA5String with a URI, and
  // ...2 2 the user notice.
  if (policyQualifierId.oidText == "1 3 6 1 5 5 7 2 1") {
    if (qualifier.getTypeName() != ASN1_IA5STRING) throw BaseException("IA5String für cPSuri erwartet");
    decodeText(qualifier.content, cpsUri);
  } else if (policyQualifierId.oidText == "1 3 6 1 5 5 7 2 2") {
    userNotice.init(qualifier);
  } else {
    throw BaseException("Falscher OID");
  }
}

void PolicyInformation::init(const ASN1Object& element) {
  TRACE_SCOPE("PolicyInformation::init");
  traceStructure(element);
  CertParser::parseObjectIdentifier(childOf(element, 0), policyIdentifier);
  // Qualifiers are optional; a policy with only its identifier is complete here.
  if (childCount(element) < 2) return;
  const ASN1Object& qualifiers = childOf(element, 1);
  try {
    for (int i = 0; i < childCount(qualifiers); ++i) {
      PolicyQualifierInfo info;
      info.init(childOf(qualifiers, i));
      policyQualifiers.push_back(std::move(info));
    }
  } catch (...) {
    // One bad qualifier discards the others and makes the policy fail, which in turn empties the
    // policy list in CertificatePolicies::setExtnValue.
    policyQualifiers.clear();
    throw BaseException("ERROR pqi");
  }
}

void CertificatePolicies::init(const ASN1Object& element) {
  Extension::init(element, "CertificatePolicies", "2 5 29 32");
  setExtnValue(std::as_const(extnValue).node());
}

void CertificatePolicies::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("CertificatePolicies::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  try {
    for (int i = 0; i < childCount(tree); ++i) {
      PolicyInformation info;
      // Filled as a local and moved in when complete, so policies holds no half-read element.
      info.init(childOf(tree, i));
      policies.push_back(std::move(info));
    }
  } catch (...) {
    policies.clear();
    throw BaseException("Fehler bei PolicyInformation");
  }
  present = true;
}

bool CertificatePolicies::hasRepeatedPolicy() const {
  // Compares each pair once by OID text, with k starting behind i so that no policy meets itself.
  // For the list A, B, A the hit comes at i = 0, k = 2; lists of zero or one policy give false.
  for (size_t i = 0; i < policies.size(); ++i)
    for (size_t k = i + 1; k < policies.size(); ++k)
      if (policies[i].policyIdentifier.oidText == policies[k].policyIdentifier.oidText) return true;
  return false;
}

bool CertificatePolicies::isSigGconform() const {
  for (const PolicyInformation& policy : policies) {
    // The identifier may stand as the policy itself or as one of its qualifiers, and either place
    // is enough.
    if (policy.policyIdentifier.oidText == "1 3 36 8 1 1") return true;
    for (const PolicyQualifierInfo& qualifier : policy.policyQualifiers)
      if (qualifier.policyQualifierId.oidText == "1 3 36 8 1 1") return true;
  }
  return false;
}

void PolicyMappings::init(const ASN1Object& element) {
  Extension::init(element, "PolicyMappings", "2 5 29 33");
  setExtnValue(std::as_const(extnValue).node());
}

void PolicyMappings::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) throw BaseException("");
  try {
    for (int i = 0; i < childCount(tree); ++i) {
      const ASN1Object& mapping = childOf(tree, i);
      // A mapping is exactly the pair of issuer policy and subject policy.
      if (!mapping.isSequence() || childCount(mapping) != 2) throw BaseException("PolicyMappings err");
      ObjectIdentifier issuerPolicy;
      ObjectIdentifier subjectPolicy;
      CertParser::parseObjectIdentifier(childOf(mapping, 0), issuerPolicy);
      CertParser::parseObjectIdentifier(childOf(mapping, 1), subjectPolicy);
      // Stored only after both identifiers are parsed, which keeps the two vectors the same
      // length; element i of one belongs to element i of the other.
      issuerDomainPolicies.push_back(issuerPolicy);
      subjectDomainPolicies.push_back(subjectPolicy);
    }
  } catch (...) {
    // Both are emptied together, since clearing one alone would break the pairing.
    issuerDomainPolicies.clear();
    subjectDomainPolicies.clear();
    throw BaseException("PolicyMappings err");
  }
  present = true;
}

void PolicyConstraints::init(const ASN1Object& element) {
  Extension::init(element, "PolicyConstraints", "2 5 29 36");
  // setExtnValue appends, so values of an earlier init have to go first.
  requireExplicitPolicy.clear();
  inhibitPolicyMapping.clear();
  setExtnValue(std::as_const(extnValue).node());
}

void PolicyConstraints::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) throw BaseException("");
  try {
    for (int i = 0; i < childCount(tree); ++i) {
      const ASN1Object& child = childOf(tree, i);
      std::string text;
      // The fields are implicitly tagged integers, so the content octets are decoded without an
      // inner INTEGER header. 80 01 00 is requireExplicitPolicy with the content octet 00.
      decodeInteger(child.content, text);
      if (tagNumberOf(child) == 0) requireExplicitPolicy.push_back(text);
      else if (tagNumberOf(child) == 1) inhibitPolicyMapping.push_back(text);
      else throw BaseException("");
    }
  } catch (...) {
    requireExplicitPolicy.clear();
    inhibitPolicyMapping.clear();
    throw BaseException("");
  }
  present = true;
}
