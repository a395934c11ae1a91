#include "x509/X509Certificate.h"

#include "asn1/ASN1ObjectFactory.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

// ---- TBSCertificate ------------------------------------------------------------------

void TBSCertificate::reset() {
  serialNumber.clear();
  validity.reset();
  issuer.clear();
  subject.clear();
  resetExtensions();
}

// ---- life cycle ------------------------------------------------------------------------

// The members' own initial values are the reset state.
X509Certificate::X509Certificate() = default;

void X509Certificate::reset() {
  signatureAlgorithm.reset();
  signatureValue.clear();
  TBSCertificate::reset();
  certificateTree.reset();
  issuerIndex = serialNumberIndex = subjectPublicKeyInfoIndex = subjectIndex = 0;
  valid = false;
  isQualifiedState = false;
}

bool X509Certificate::init(const ASN1Object& element, bool addToCache) {
  TRACE_SCOPE("X509Certificate::init");
  if (!element.valid) return false;
  try {
    reset();
    CertParser::instance().parseCertificate(element, *this, addToCache);
    return true;
  } catch (...) {
    valid = false;
    return false;
  }
}

bool X509Certificate::init(const ByteVec& bytes, bool addToCache) {
  TRACE_SCOPE("X509Certificate::init");
  if (bytes.empty()) return false;
  try {
    auto tree = std::make_unique<ASN1Object>();
    if (!tree->parse(bytes)) return false;
    reset();
    ASN1Object* root = tree.get();
    CertParser::instance().parseCertificateTree(*root, *this, addToCache, &tree);
    return true;
  } catch (...) {
    valid = false;
    return false;
  }
}

// ---- labels ------------------------------------------------------------------------------

void getLabelLocal(const Name& name, const std::string& oid, std::u16string& label) {
  TRACE_SCOPE("getLabelLocal");
  TRACE("OID %s", oid.c_str());
  label.clear();
  for (const AttributTypeAndValue& attribute : name.attributes) {
    if (attribute.type.oidText != oid || attribute.values.empty() || attribute.values.front().empty()) continue;
    TRACE("[0] %s", attribute.values.front().c_str());
    label = displayValue(attribute.values.front());
    break;
  }
  if (traceScope_.enabled()) TRACE("%s", wstring2ansi(label).c_str());
}

std::string getLabelLocal(const Name& name, const std::string& oid) {
  std::u16string label;
  getLabelLocal(name, oid, label);
  return wstring2ansi(label);
}

std::string X509Certificate::getSubjectLabel(const std::string& oid) const {
  for (const char* candidate : {oid.c_str(), "2 5 4 3", "2 5 4 65", "2 5 4 4", "2 5 4 11", "2 5 4 10"}) {
    std::u16string label;
    getLabelLocal(subject, candidate, label);
    if (!label.empty()) return wstring2ansi(label);
  }
  return std::string();
}

void X509Certificate::getIssuerLabel(std::u16string& label, const std::string& oid) const {
  TRACE_SCOPE("X509Certificate::getIssuerLabel");
  label.clear();
  for (const char* candidate : {oid.c_str(), "2 5 4 10", "2 5 4 11", "2 5 4 3", "2 5 4 4"}) {
    getLabelLocal(issuer, candidate, label);
    if (!label.empty()) break;
  }
  TRACE("label.size()=%d", static_cast<int>(label.size()));
}

std::string X509Certificate::getIssuerLabelText(const std::string& oid) const {
  std::u16string label;
  getIssuerLabel(label, oid);
  return wstring2ansi(label);
}

// ---- revocation and responder addresses ---------------------------------------------------

namespace {

// The text of a general name that the CRL queries search.
std::string candidateText(const GeneralName& name) {
  TRACE_SCOPE("X509Certificate::getAddress");
  if (name.hasDNSName) return name.dNSName;
  if (name.hasIPAddress) return name.iPAddress;
  if (name.hasUniformResourceIdentifier) return name.uniformResourceIdentifier;
  if (name.hasDirectoryName) {
    std::string text;
    const auto& attributes = name.directoryName.attributes;
    for (size_t i = 0; i < attributes.size(); ++i) {
      if (attributes[i].values.empty()) continue;
      TRACE("DirectoryName[%i]= %s", static_cast<int>(i), attributes[i].values.front().c_str());
      text = attributes[i].values.front();
    }
    return text;
  }
  return std::string();
}

template <class Visit>
void forEachCandidate(const CRLDistributionPoints& points, Visit visit) {
  for (const DistributionPoint& point : points.distributionPoints)
    for (const GeneralName& name : point.distributionPoint.fullName.names)
      if (!visit(candidateText(name))) return;
}

}  // namespace

std::string X509Certificate::getAddress(const std::string& scheme, const CRLDistributionPoints& points) const {
  TRACE_SCOPE("X509Certificate::getAddress");
  std::string result;
  std::string needle = scheme + ":";
  forEachCandidate(points, [&](const std::string& candidate) {
    TRACE("Adresse: %s", candidate.c_str());
    if (candidate.empty()) return true;
    size_t at = candidate.find(needle);
    if (at == std::string::npos) return true;
    TRACE("Found \"%s\" at %i (Value=%s)", needle.c_str(), static_cast<int>(at), candidate.c_str());
    result = candidate.substr(at);
    TRACE("Result: %s", result.c_str());
    return false;
  });
  return result;
}

std::string X509Certificate::getCRLAddressLdap() const {
  return crlDistributionPoints.present ? getAddress("ldap", crlDistributionPoints) : std::string();
}

std::string X509Certificate::getCRLAddressHttp() const {
  return crlDistributionPoints.present ? getAddress("http", crlDistributionPoints) : std::string();
}

bool X509Certificate::getCRLAddresses(std::vector<std::string>& addresses) const {
  TRACE_SCOPE("X509Certificate::getCRLAddresses");
  addresses.clear();
  if (!crlDistributionPoints.present) return false;
  forEachCandidate(crlDistributionPoints, [&](const std::string& candidate) {
    if (candidate.empty()) return true;
    size_t at = candidate.find("ldap:");
    if (at != std::string::npos) {
      TRACE("Found \"ldap:\" at %i", static_cast<int>(at));
    } else {
      at = candidate.find("http:");
      if (at != std::string::npos) TRACE("Found \"http:\" at %i", static_cast<int>(at));
    }
    if (at != std::string::npos) {
      addresses.push_back(candidate.substr(at));
      TRACE("Result: %s", addresses.back().c_str());
    }
    return true;
  });
  return !addresses.empty();
}

bool X509Certificate::hasCRLAddresses() const {
  if (!crlDistributionPoints.present) return false;
  bool found = false;
  forEachCandidate(crlDistributionPoints, [&](const std::string& candidate) {
    found = candidate.find("ldap:") != std::string::npos || candidate.find("http:") != std::string::npos;
    return !found;
  });
  return found;
}

std::string X509Certificate::getOCSPAddress() const {
  TRACE_SCOPE("X509Certificate::getOCSPAddress");
  std::string result;
  if (!authorityInfoAccess.present) return result;
  for (const AccessDescription& description : authorityInfoAccess.accessDescriptions) {
    if (description.accessMethod.oidText != "1 3 6 1 5 5 7 48 1") continue;
    const GeneralName& location = description.accessLocation;
    if (location.hasUniformResourceIdentifier) result = location.uniformResourceIdentifier;
    if (location.hasDirectoryName)
      for (const AttributTypeAndValue& attribute : location.directoryName.attributes)
        if (!attribute.values.empty()) result = attribute.values.front();
    if (location.hasDNSName) result = location.dNSName;
    if (location.hasIPAddress) result = location.iPAddress;
  }
  TRACE("Address=%s", result.c_str());
  return result;
}

// ---- time and elements ----------------------------------------------------------------------

void X509Certificate::getCertSignTime(std::string& text, bool useDateOfCertGen) const {
  TRACE_SCOPE("X509Certificate::getCertSignTime");
  if (useDateOfCertGen && dateOfCertGen.present) {
    text = dateOfCertGen.genTime;
    TRACE("dateofcertgen:%s", text.c_str());
    return;
  }
  text = validity.notBefore;
}

const ASN1Object& X509Certificate::getTBSObject() const { return childOf(certificateTree.node(), 0); }

const ASN1Object& X509Certificate::getTBSChild(int index) const { return childOf(getTBSObject(), index); }

// The elements for changing: the tree becomes this certificate's own first.
ASN1Object* X509Certificate::getTBSObject() {
  if (!certificateTree.empty()) certificateTree.node();
  return const_cast<ASN1Object*>(&static_cast<const X509Certificate*>(this)->getTBSObject());
}
ASN1Object* X509Certificate::getIssuerObject() { return &editableChild(getTBSObject(), issuerIndex); }
ASN1Object* X509Certificate::getSerialNumberObject() { return &editableChild(getTBSObject(), serialNumberIndex); }
ASN1Object* X509Certificate::getSubjectPublicKeyInfoObject() {
  return &editableChild(getTBSObject(), subjectPublicKeyInfoIndex);
}
ASN1Object* X509Certificate::getSubjectObject() { return &editableChild(getTBSObject(), subjectIndex); }

ASN1Object& X509Certificate::editableChild(ASN1Object* node, int index) {
  return const_cast<ASN1Object&>(::childOf(*node, index));
}

bool X509Certificate::addIssuerAndSerialNumber(ASN1Object& target, bool issuerSerial) const {
  const ASN1Object& issuerElement = getTBSChild(issuerIndex);
  const ASN1Object& serialElement = getTBSChild(serialNumberIndex);
  ASN1ObjectFactory factory;
  factory.createSequence(&target, nullptr);
  if (issuerSerial) {
    ASN1Object names;
    factory.createSequence(&names, nullptr);
    uchar tag = 4;
    uchar cls = ASN1_CLASS_CONTEXT;
    ASN1Object* wrapper = factory.createConstuctedExplicipTagged(nullptr, &names, &tag, &cls);
    if (wrapper != nullptr) wrapper->addObject(issuerElement);
    target.addObject(names);
  } else {
    target.addObject(issuerElement);
  }
  target.addObject(serialElement);
  return true;
}
