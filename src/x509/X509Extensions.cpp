#include "x509/X509Extensions.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/DerAccess.h"

bool X509Extensions::hasOid(const ASN1Object& element, const std::string& oid) {
  const ASN1Object* first = childOrNull(element, 0);
  if (first == nullptr) return false;
  return decodedText(*first) == oid;
}

namespace {

template <class T>
void resetMember(T& member) {
  member = T();
}

}  // namespace

void X509Extensions::resetExtensions() {
  resetMember(keyUsage);
  resetMember(extKeyUsage);
  resetMember(subjectAltName);
  resetMember(subjectAltNameSIGI);
  resetMember(basicConstraints);
  resetMember(certificatePolicies);
  resetMember(issuerAltName);
  resetMember(issuerAltNameSIGI);
  resetMember(authorityKeyIdentifier);
  resetMember(subjectKeyIdentifier);
  resetMember(crlDistributionPoints);
  resetMember(policyMappings);
  resetMember(policyConstraints);
  resetMember(subjectDirectoryAttributes);
  resetMember(nameConstraints);
  resetMember(privateKeyUsagePeriod);
  resetMember(authorityInfoAccess);
  resetMember(liabilityLimitationFlag);
  resetMember(dateOfCertGen);
  resetMember(procuration);
  resetMember(admission);
  resetMember(monetaryLimit);
  resetMember(declarationOfMajority);
  resetMember(iccsn);
  resetMember(pkReference);
  resetMember(restriction);
  resetMember(qcStatement);
  resetMember(validityModel);
  unknownExtensions.clear();
}

bool X509Extensions::hasUnknownCriticalExtension() const {
  for (const UnknownExtension& unknown : unknownExtensions)
    if (unknown.critical) return true;
  return false;
}

void X509Extensions::recordUnknown(const ASN1Object& element, int index) {
  try {
    UnknownExtension unknown;
    unknown.extnID.parse(childOf(element, 0));
    const ASN1Object& octets = childCount(element) == 3 ? childOf(element, 2) : childOf(element, 1);
    if (childCount(element) == 3) {
      const ASN1Object& flag = childOf(element, 1);
      unknown.critical = flag.getTypeName() == ASN1_BOOLEAN && !flag.content.empty() && flag.content[0] == 0xFF;
    }
    std::ostringstream listing;
    octets.printValues(listing, {});
    unknown.valueTexts.push_back(listing.str());
    unknown.value.node().parse(octets.content);
    tracePrintf("Parse unbekannte Extension [%i] %s", index, unknown.extnID.oidText.c_str());
    tracePrintf("                           %s", unknown.valueTexts.front().c_str());
    unknownExtensions.push_back(std::move(unknown));
    tracePrintf("parsed");
  } catch (...) {
    tracePrintf("!parsed : try->catch");
    tracePrintf("parsed");
  }
}

bool X509Extensions::parseExtensions(const ASN1Object& extensions) {
  if (!extensions.isSequence()) {
    tracePrintf("Extensions Object keine SEQUENCE.");
    return false;
  }
  struct Row {
    const char* oid;
    Extension* member;
    void (*init)(X509Extensions&, const ASN1Object&);
  };
  const Row rows[] = {
      {"2 5 29 15", &keyUsage, [](X509Extensions& b, const ASN1Object& e) { b.keyUsage.init(e); }},
      {"2 5 29 37", &extKeyUsage, [](X509Extensions& b, const ASN1Object& e) { b.extKeyUsage.init(e); }},
      {"2 5 29 19", &basicConstraints, [](X509Extensions& b, const ASN1Object& e) { b.basicConstraints.init(e); }},
      {"2 5 29 32", &certificatePolicies,
       [](X509Extensions& b, const ASN1Object& e) { b.certificatePolicies.init(e); }},
      {"2 5 29 14", &subjectKeyIdentifier,
       [](X509Extensions& b, const ASN1Object& e) { b.subjectKeyIdentifier.init(e); }},
      {"2 5 29 33", &policyMappings, [](X509Extensions& b, const ASN1Object& e) { b.policyMappings.init(e); }},
      {"2 5 29 36", &policyConstraints, [](X509Extensions& b, const ASN1Object& e) { b.policyConstraints.init(e); }},
      {"2 5 29 9", &subjectDirectoryAttributes,
       [](X509Extensions& b, const ASN1Object& e) { b.subjectDirectoryAttributes.init(e); }},
      {"2 5 29 31", &crlDistributionPoints,
       [](X509Extensions& b, const ASN1Object& e) { b.crlDistributionPoints.init(e); }},
      {"2 5 29 35", &authorityKeyIdentifier,
       [](X509Extensions& b, const ASN1Object& e) { b.authorityKeyIdentifier.init(e); }},
      {"2 5 29 30", &nameConstraints, [](X509Extensions& b, const ASN1Object& e) { b.nameConstraints.init(e); }},
      {"2 5 29 16", &privateKeyUsagePeriod,
       [](X509Extensions& b, const ASN1Object& e) { b.privateKeyUsagePeriod.init(e); }},
      {"1 3 6 1 5 5 7 1 1", &authorityInfoAccess,
       [](X509Extensions& b, const ASN1Object& e) { b.authorityInfoAccess.init(e); }},
      {"0 2 262 1 10 12", &liabilityLimitationFlag,
       [](X509Extensions& b, const ASN1Object& e) { b.liabilityLimitationFlag.init(e); }},
      {"0 2 262 1 10 12 0", &liabilityLimitationFlag,
       [](X509Extensions& b, const ASN1Object& e) { b.liabilityLimitationFlag.init(e); }},
      {"1 3 36 8 3 1", &dateOfCertGen, [](X509Extensions& b, const ASN1Object& e) { b.dateOfCertGen.init(e); }},
      {"1 3 36 8 3 2", &procuration, [](X509Extensions& b, const ASN1Object& e) { b.procuration.init(e); }},
      {"1 3 36 8 3 11", &admission, [](X509Extensions& b, const ASN1Object& e) { b.admission.init(e); }},
      {"1 3 36 8 3 3", &admission, [](X509Extensions& b, const ASN1Object& e) { b.admission.init(e); }},
      {"1 3 36 8 3 4", &monetaryLimit, [](X509Extensions& b, const ASN1Object& e) { b.monetaryLimit.init(e); }},
      {"1 3 36 8 3 5", &declarationOfMajority,
       [](X509Extensions& b, const ASN1Object& e) { b.declarationOfMajority.init(e); }},
      {"1 3 36 8 3 6", &iccsn, [](X509Extensions& b, const ASN1Object& e) { b.iccsn.init(e); }},
      {"1 3 36 8 3 7", &pkReference, [](X509Extensions& b, const ASN1Object& e) { b.pkReference.init(e); }},
      {"1 3 36 8 3 8", &restriction, [](X509Extensions& b, const ASN1Object& e) { b.restriction.init(e); }},
      {"1 3 6 1 5 5 7 1 3", &qcStatement, [](X509Extensions& b, const ASN1Object& e) { b.qcStatement.init(e); }},
      {"1 3 6 1 4 1 8301 3 5", &validityModel,
       [](X509Extensions& b, const ASN1Object& e) { b.validityModel.init(e); }},
  };
  struct AltRow {
    Extension* member;
    const char* oid;
    bool sigi;
    bool issuer;
  };
  const AltRow altRows[] = {{&subjectAltName, "2 5 29 17", false, false},
                            {&subjectAltNameSIGI, "2 5 29 17", true, false},
                            {&issuerAltName, "2 5 29 18", false, true},
                            {&issuerAltNameSIGI, "2 5 29 18", true, true}};
  int n = childCount(extensions);
  for (int i = 0; i < n; ++i) {
    const ASN1Object& element = childOf(extensions, i);
    tracePrintf("try parse %i", i);
    bool handled = false;
    // The element's OID, decoded once for the whole table.
    const ASN1Object* first = childOrNull(element, 0);
    std::string oid = first != nullptr ? decodedText(*first) : std::string();
    for (const Row& row : rows) {
      if (row.member->present || first == nullptr || oid != row.oid) continue;
      try {
        row.init(*this, element);
        handled = true;
        if (traceIsOn()) tracePrintf("parse %s %s", "##ext##", wstring2ansi(row.member->extnID.getName()).c_str());
      } catch (...) {
        row.member->present = false;
      }
    }
    for (const AltRow& row : altRows) {
      // Another OID fails the class's own OID test; skip the attempt.
      if (row.member->present || first == nullptr || oid != row.oid) continue;
      try {
        if (row.sigi) static_cast<SubjectAltNameSIGI*>(row.member)->init(element, row.oid);
        else static_cast<SubjectAltName*>(row.member)->init(element, row.oid);
        handled = true;
      } catch (...) {
        row.member->present = false;
      }
    }
    if (!handled) recordUnknown(element, i);
  }
  if (subjectAltName.present) subjectAltNameSIGI.present = false;
  if (issuerAltName.present) issuerAltNameSIGI.present = false;
  tracePrintf("fertig");
  return true;
}
