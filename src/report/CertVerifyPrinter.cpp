#include "report/CertVerifyPrinter.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"

namespace {

std::u16string msg(int32_t id) { return getCertMsgText(id); }

std::u16string fmt(int32_t id, const std::u16string& a) { return wformat(msg(id).c_str(), a.c_str()); }

std::u16string fmt(int32_t id, const std::u16string& a, const std::u16string& b) {
  return wformat(msg(id).c_str(), a.c_str(), b.c_str());
}

std::u16string wide(const std::string& text) { return UString(text); }

std::u16string displayTime(const std::string& asn1Time) { return wide(Time::asn1Time2guiTime(asn1Time)); }

std::string wrapped(const std::string& text) { return wrapWords(0, text, 16, "\n"); }

std::vector<UniString> nameValues(const Name& name) {
  std::vector<std::u16string> lines;
  name.toText(lines, false);
  return std::vector<UniString>(lines.begin(), lines.end());
}

// ---- extension values ---------------------------------------------------------------------

using Lines = std::vector<std::u16string>;

std::u16string oidLine(const ObjectIdentifier& oid) { return oid.name.empty() ? wide(oid.oidText) : oid.name; }

void namesInto(const GeneralNames& names, Lines& lines) { names.toText(lines); }

void attributeLines(const std::vector<AttributTypeAndValue>& entries, Lines& lines) {
  for (const AttributTypeAndValue& entry : entries) {
    Lines one;
    entry.toText(one, 0, false);
    lines.insert(lines.end(), one.begin(), one.end());
  }
}

Lines keyUsageLines(const KeyUsage& k) {
  struct Bit {
    bool set;
    int32_t description, name;
  };
  const Bit bits[] = {
      {k.digitalSignature, CE_IFC_KEYUSAGE_V_DIGSIGN_STR, CE_IFC_KEYUSAGE_V_DIGSIGN},
      {k.nonRepudiation, CE_IFC_KEYUSAGE_V_NONREPU_STR, CE_IFC_KEYUSAGE_V_NONREPU},
      {k.keyEncipherment, CE_IFC_KEYUSAGE_V_KEYENCI_STR, CE_IFC_KEYUSAGE_V_KEYENCI},
      {k.dataEncipherment, CE_IFC_KEYUSAGE_V_DATAENC_STR, CE_IFC_KEYUSAGE_V_DATAENC},
      {k.keyAgreement, CE_IFC_KEYUSAGE_V_KEYAGRE_STR, CE_IFC_KEYUSAGE_V_KEYAGRE},
      {k.keyCertSign, CE_IFC_KEYUSAGE_V_KEYCERT_STR, CE_IFC_KEYUSAGE_V_KEYCERT},
      {k.cRLSign, CE_IFC_KEYUSAGE_V_CRLSIGN_STR, CE_IFC_KEYUSAGE_V_CRLSIGN},
      {k.encipherOnly, CE_IFC_KEYUSAGE_V_ENCONLY_STR, CE_IFC_KEYUSAGE_V_ENCONLY},
      {k.decipherOnly, CE_IFC_KEYUSAGE_V_DECONLY_STR, CE_IFC_KEYUSAGE_V_DECONLY},
  };
  Lines lines{msg(CE_IFC_KEYUSAGE_TRUE), u""};
  auto pairs = [&](bool wanted) {
    for (const Bit& b : bits)
      if (b.set == wanted) {
        lines.push_back(msg(b.description));
        lines.push_back(u"\t" + msg(b.name));
      }
  };
  pairs(true);
  lines.insert(lines.end(), {u"", msg(CE_IFC_KEYUSAGE_FALSE), u""});
  pairs(false);
  return lines;
}

// The name-entry form when present, else the general names.
Lines altNameLines(const SubjectAltName& entries, const SubjectAltNameSIGI& names) {
  Lines lines;
  if (entries.present)
    attributeLines(entries.entries, lines);
  else if (names.present)
    namesInto(names.generalNames, lines);
  return lines;
}

Lines policyLines(const CertificatePolicies& c) {
  Lines lines{msg(CE_CERT_EXT_CERTIFICATEPOLICIES) + u": ", u""};
  for (const PolicyInformation& policy : c.policies) {
    lines.push_back(oidLine(policy.policyIdentifier));
    int n = 0;
    for (const PolicyQualifierInfo& q : policy.policyQualifiers) {
      lines.push_back(wide(std::to_string(++n) + "."));
      lines.push_back(oidLine(q.policyQualifierId));
      if (!q.cpsUri.empty()) {
        lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_CPSURI) + wide(q.cpsUri));
      } else if (!q.userNotice.explicitText.empty()) {
        lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_EXPTEXT) + wide(q.userNotice.explicitText));
      } else if (q.userNotice.noticeRef.valid) {
        lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_ORG) + wide(q.userNotice.noticeRef.organization));
        for (size_t k = 0; k < q.userNotice.noticeRef.noticeNumbers.size(); ++k)
          lines.push_back(wide(std::to_string(k) + ". ") + msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_NN) +
                          wide(q.userNotice.noticeRef.noticeNumbers[k]));
      }
    }
  }
  return lines;
}

Lines authorityKeyLines(const AuthorityKeyIdentifier& a) {
  Lines lines;
  if (a.hasKeyIdentifier) lines.insert(lines.end(), {msg(CE_IFC_AUTHORITYKEYIDENTIFIER_KID), wide(a.keyIdentifier)});
  if (a.hasAuthorityCertIssuer) {
    lines.push_back(msg(CE_IFC_AUTHORITYKEYIDENTIFIER_CI));
    namesInto(a.authorityCertIssuer, lines);
  }
  if (a.hasAuthorityCertSerialNumber)
    lines.insert(lines.end(), {msg(CE_IFC_AUTHORITYKEYIDENTIFIER_KCS), wide(a.authorityCertSerialNumber),
                               wide(a.authorityCertSerialNumberHex)});
  return lines;
}

Lines policyMappingLines(const PolicyMappings& m) {
  Lines lines;
  for (size_t i = 0; i < m.issuerDomainPolicies.size() && i < m.subjectDomainPolicies.size(); ++i)
    lines.insert(lines.end(), {msg(CE_IFC_POLICYMAPPING_I) + wide(m.issuerDomainPolicies[i].oidText),
                               msg(CE_IFC_POLICYMAPPING_S) + wide(m.subjectDomainPolicies[i].oidText), u""});
  return lines;
}

Lines distributionPointLines(const CRLDistributionPoints& c) {
  Lines lines;
  for (const DistributionPoint& point : c.distributionPoints) {
    if (point.distributionPoint.present) {
      lines.push_back(msg(CE_IFC_CRLDISTRIBUTIONPOINT_DPNAME));
      namesInto(point.distributionPoint.fullName, lines);
      lines.push_back(u"");
    }
    if (point.reasons.present) lines.insert(lines.end(), {msg(CE_IFC_CRLDISTRIBUTIONPOINT_REASONFLAGS), u""});
    if (!point.cRLIssuer.names.empty()) {
      lines.push_back(msg(CE_IFC_CRLDISTRIBUTIONPOINT_CRLISSUER));
      namesInto(point.cRLIssuer, lines);
      lines.push_back(u"");
    }
    lines.push_back(u"");
  }
  return lines;
}

Lines policyConstraintLines(const PolicyConstraints& p) {
  Lines lines;
  for (const std::string& skip : p.requireExplicitPolicy) lines.push_back(msg(CE_IFC_POLICYCONSTRAINT_REQ) + u" " + wide(skip));
  for (const std::string& skip : p.inhibitPolicyMapping) lines.push_back(msg(CE_IFC_POLICYCONSTRAINT_INH) + u" " + wide(skip));
  return lines;
}

Lines nameConstraintLines(const NameConstraints& n) {
  Lines lines;
  auto subtree = [&](const GeneralSubtree& tree, int32_t title) {
    if (!tree.valid) return;
    lines.push_back(msg(title));
    lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_BASE));
    namesInto(tree.base, lines);
    lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_MIN) + u" " + wide(tree.minimum));
    if (!tree.maximum.empty()) lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_MAX) + u" " + wide(tree.maximum));
  };
  subtree(n.permittedSubtrees, CE_IFC_NAMECONSTRAINTS_PERM);
  subtree(n.excludedSubtrees, CE_IFC_NAMECONSTRAINTS_EXCL);
  return lines;
}

Lines accessLines(const AuthorityInfoAccess& a) {
  Lines lines;
  for (const AccessDescription& d : a.accessDescriptions) {
    lines.push_back(msg(CE_IFC_AUTHORITYINFOACCESS_METHOD) + u" " + d.accessMethod.name + u" (" +
                    wide(d.accessMethod.oidText) + u")");
    lines.push_back(msg(CE_IFC_AUTHORITYINFOACCESS_LOCATION));
    d.accessLocation.toText(lines);
  }
  return lines;
}

Lines iccsnLines(const ICCSN& i) {
  return {msg(CE_IFC_PKREFERENCE_LAND) + u" " + wide(i.countryCode), msg(CE_IFC_PKREFERENCE_ACRO) + u" " + wide(i.issuerAcronym),
          msg(CE_IFC_PKREFERENCE_SERNO) + u" " + wide(i.serialNumber)};
}

// Lines of a record that renders itself.
template <typename T>
Lines ownLines(const T& record) {
  bool filled = false;
  Lines lines;
  record.toText(filled, lines);
  return lines;
}

// Every extension the certificate carries, in the printer's order, each
// with the lines of its value ("No information" when it yields none).
void printExtensions(StatusPrinter& printer, const X509Certificate& cert, std::u16string& out) {
  auto add = [&](bool present, int32_t label, const Lines& lines) {
    if (!present) return;
    std::vector<UniString> values(lines.begin(), lines.end());
    if (values.empty()) values.emplace_back(msg(CE_IFC_NOVALUES));
    out += labeledValues(printer, UniString(msg(label)), values, 0x10000).wstr();
  };
  add(cert.keyUsage.present, CE_CERT_EXT_KEY_USAGE, keyUsageLines(cert.keyUsage));
  add(cert.extKeyUsage.present, CE_CERT_EXT_EXT_KEY_USAGE, extKeyUsageLines(cert.extKeyUsage));
  add(cert.subjectAltName.present || cert.subjectAltNameSIGI.present, CE_CERT_EXT_SUBJECT_ALT_NAME,
      altNameLines(cert.subjectAltName, cert.subjectAltNameSIGI));
  add(cert.issuerAltName.present || cert.issuerAltNameSIGI.present, CE_CERT_EXT_ISSUER_ALT_NAME,
      altNameLines(cert.issuerAltName, cert.issuerAltNameSIGI));
  add(cert.basicConstraints.present, CE_CERT_EXT_BASICCONSTRAINTS, basicConstraintsLines(cert.basicConstraints));
  add(cert.certificatePolicies.present, CE_CERT_EXT_CERTIFICATEPOLICIES, policyLines(cert.certificatePolicies));
  add(cert.subjectKeyIdentifier.present, CE_CERT_EXT_SUBJECTKEYIDENTIFIER,
      {msg(CE_IFC_SUBJECTKEYIDENTIFIER_KID), wide(cert.subjectKeyIdentifier.keyIdentifier)});
  add(cert.authorityKeyIdentifier.present, CE_CERT_EXT_AUTHORITYKEYIDENTIFIER,
      authorityKeyLines(cert.authorityKeyIdentifier));
  add(cert.policyMappings.present, CE_CERT_EXT_POLICYMAPPINGS, policyMappingLines(cert.policyMappings));
  add(cert.crlDistributionPoints.present, CE_CERT_EXT_CRLDISTRIBUTIONPOINTS,
      distributionPointLines(cert.crlDistributionPoints));
  add(cert.policyConstraints.present, CE_CERT_EXT_POLICYCONSTRAINTS, policyConstraintLines(cert.policyConstraints));
  Lines attributes;
  attributeLines(cert.subjectDirectoryAttributes.attributes, attributes);
  add(cert.subjectDirectoryAttributes.present, CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES, attributes);
  add(cert.nameConstraints.present, CE_CERT_EXT_NAMECONSTRAINTS, nameConstraintLines(cert.nameConstraints));
  add(cert.privateKeyUsagePeriod.present, CE_CERT_EXT_PRIVATEKEYUSAGEPERIOD,
      {msg(CE_IFC_VAL_PRE) + u" " + wide(cert.privateKeyUsagePeriod.notBefore),
       msg(CE_IFC_VAL_POST) + u" " + wide(cert.privateKeyUsagePeriod.notAfter)});
  add(cert.authorityInfoAccess.present, CE_CERT_EXT_AUTHORITYINFOACCESS, accessLines(cert.authorityInfoAccess));
  add(cert.liabilityLimitationFlag.present, CE_CERT_EXT_LIABILITYLIMITATIONFLAG,
      {msg(cert.liabilityLimitationFlag.limitationSet ? CE_IFC_LIAB_SET : CE_IFC_LIAB_NOTSET)});
  add(cert.dateOfCertGen.present, CE_CERT_EXT_DATEOFCERTGEN, {displayTime(cert.dateOfCertGen.genTime)});
  add(cert.procuration.present, CE_CERT_EXT_PROCURATION, ownLines(cert.procuration));
  add(cert.admission.present, CE_CERT_EXT_ADMISSION, ownLines(cert.admission));
  add(cert.monetaryLimit.present, CE_CERT_EXT_MONETARYLIMIT, ownLines(cert.monetaryLimit));
  add(cert.declarationOfMajority.present, CE_CERT_EXT_DECLARATIONOFMAJORITY, ownLines(cert.declarationOfMajority));
  add(cert.iccsn.present, CE_CERT_EXT_ICCSN, iccsnLines(cert.iccsn));
  add(cert.pkReference.present, CE_CERT_EXT_PKREFERENCE, {wide(cert.pkReference.reference)});
  add(cert.restriction.present, CE_CERT_EXT_RESTRICTION, ownLines(cert.restriction));
  add(cert.qcStatement.present, CE_CERT_EXT_QCSTATEMENT, ownLines(cert.qcStatement));
  // Then the extensions no member knows, titled by their description or OID.
  for (const UnknownExtension& unknown : cert.unknownExtensions) {
    std::u16string title = unknown.extnID.name.size() >= 2 ? unknown.extnID.name : wide(unknown.extnID.oidText);
    std::vector<UniString> values(unknown.valueTexts.begin(), unknown.valueTexts.end());
    if (values.empty()) values.emplace_back(msg(CE_IFC_NOVALUES));
    out += labeledValues(printer, UniString(title), values, 0x10000).wstr();
  }
}

}  // namespace

// Shared with the certificate viewer.
Lines extKeyUsageLines(const ExtKeyUsage& e) {
  Lines lines{msg(CE_IFC_EXTKEYUSAGE_TRUE)};
  if (e.directoryService) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_DIRE));
  if (e.timeStamping) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_TIME));
  lines.insert(lines.end(), {u"", msg(CE_IFC_EXTKEYUSAGE_FALSE)});
  if (!e.directoryService) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_DIRE));
  if (!e.timeStamping) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_TIME));
  if (!e.otherPurposes.empty()) {
    lines.insert(lines.end(), {u"", msg(CE_IFC_EXTKEYUSAGE_V_WEITEREIDS)});
    for (const ObjectIdentifier& oid : e.otherPurposes) lines.push_back(oidLine(oid));
  }
  return lines;
}

Lines basicConstraintsLines(const BasicConstraints& b) {
  Lines lines{msg(b.cA ? CE_IFC_BASICCONSTRAINTS_CA_TRUE : CE_IFC_BASICCONSTRAINTS_CA_FALSE), u""};
  if (b.pathLenConstraint.empty())
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_NOPLC));
  else if (b.pathLenConstraint == "0")
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_PLC0));
  else
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_PLC) + u" " + wide(b.pathLenConstraint));
  return lines;
}

UniString labeledValues(StatusPrinter& printer, const UniString& label, const std::vector<UniString>& values,
                        int32_t mode) {
  TRACE_SCOPE("labeledValues");
  std::u16string joined;
  TRACE("************************");
  TRACE("Label %s", label.toString().c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    TRACE("Value [%d/%d] %s", static_cast<int>(i) + 1, static_cast<int>(values.size()), values[i].toString().c_str());
    if (i > 0 && !values[i].empty()) joined += u" * \r\n";
    joined += values[i].wstr();
  }
  if (!joined.empty()) printer.print(UniString(label.wstr() + u" * \r\n" + joined), mode);
  return UniString(joined);
}

// ---- certificate fields ---------------------------------------------------------------------

bool CertStatus::cert2string(StatusPrinter& printer, const X509Certificate& cert, UniString& out) {
  TRACE_SCOPE("CertStatus::cert2string");
  out = UniString();
  if (!cert.valid) return false;
  std::u16string text;
  auto print = [&](const std::u16string& line, int32_t mode) {
    printer.print(UniString(line), mode);
    text += line;
  };
  if (printer.isModeSet(0x1))
    text += labeledValues(printer, UniString(msg(CE_CERT_SUBJECT_INFO)), nameValues(cert.subject), 0x1).wstr();
  if (printer.isModeSet(0x2))
    print(fmt(CE_VCERT_SERIAL_NUMBER, wide(cert.serialNumber) + u" (" + wide(cert.serialNumberHex) + u")"), 0x2);
  if (printer.isModeSet(0x2000))
    text += labeledValues(printer, UniString(msg(CE_CERT_ISSUER_INFO)), nameValues(cert.issuer), 0x2000).wstr();
  if (printer.isModeSet(0x4))
    print(fmt(CE_VCERT_TBS_SIGNATURE, cert.signature.algorithm.name, wide(cert.signature.algorithm.oidText)), 0x4);
  const PublicKeyValue& key = cert.subjectPublicKeyInfo.publicKey;
  if (printer.isModeSet(0x8)) print(fmt(CE_VCERT_PUBKEY_MOD, wide(wrapped(key.modulusText))), 0x8);
  if (printer.isModeSet(0x10)) print(fmt(CE_VCERT_PUBKEY_EXP, wide(wrapped(key.publicExponentText))), 0x10);
  if (printer.isModeSet(0x20))
    print(fmt(CE_VCERT_SIGNATURE_ALGORITHM, cert.signatureAlgorithm.algorithm.name,
              wide(cert.signatureAlgorithm.algorithm.oidText)),
          0x20);
  ByteVec der;
  cert.certificateTree.node().getData(der);
  if (printer.isModeSet(0x40)) {
    std::string hex;
    decodeHex(der, hex);
    print(fmt(CE_VCERT_SIGNATURE, wide(wrapped(hex))), 0x40);
  }
  if (printer.isModeSet(0x400)) {
    HashDigest digest;
    if (digest.init(cert.signatureAlgorithm.algorithm.oidText, der)) {
      std::string hex;
      decodeHex(digest.bytes(), hex);
      print(fmt(CE_VCERT_FINGERPRINT, wide(wrapped(hex))), 0x400);
    } else {
      print(u"Error fingerprint", 0x400);
    }
  }
  if (printer.isModeSet(0x80)) {
    print(fmt(CE_VCERT_VAL_PRE, displayTime(cert.validity.notBefore)), 0x200000);
    print(fmt(CE_VCERT_VAL_POST, displayTime(cert.validity.notAfter)), 0x100000);
  }
  if (printer.isModeSet(0x10000)) printExtensions(printer, cert, text);
  out = UniString(text);
  return true;
}

UniString CertStatus::getLabel(int32_t mode, const UniString& lineText) {
  int32_t key = 0;
  switch (mode) {
    case 0x1: key = CE_IFC_SUBJECTNAME_INFO; break;
    case 0x2: key = CE_CERT_SERIAL_NUMBER; break;
    case 0x4: key = CE_CERT_SIGNATURE_ALGORITHM; break;
    case 0x8: key = CE_IFC_PUBKEY_MOD; break;
    case 0x10: key = CE_IFC_PUBKEY_EXP; break;
    case 0x20: key = CE_CERT_TBS_SIGNATURE; break;
    case 0x21:
    case 0x22: key = CE_CERT_VALIDITY_RESULT; break;
    case 0x40: key = CE_CERT_SIGNATURE; break;
    case 0x100: key = CE_IFC_ISSUERNAME_INFO; break;
    case 0x400: key = CE_IFC_FINGERPRINT; break;
    case 0x800: key = CE_IFC_VALIDITYMODE; break;
    case 0x1000: key = CE_IFC_PATHINFO; break;
    case 0x2000: key = CE_IFC_ISSUERNAME_INFO; break;
    case 0x4000: key = CE_IFC_SIGNINFO; break;
    case 0x8000: key = CE_IFC_QCINFO; break;
    case 0x10000: {
      const std::u16string& text = lineText.wstr();
      size_t p = text.find(u'*');
      if (p != std::u16string::npos && p > 1) return UniString(text.substr(0, p - 1));
      key = CE_CERT_EXTENSIONS;
      break;
    }
    case 0x20000: key = CE_CERT_VALIDITY_RESULT; break;
    case 0x40000: key = CE_CERT_VALIDITY_TIME; break;
    case 0x80000: key = CE_IFC_SIGNINFO; break;
    case 0x100000: key = CE_CERT_VALIDITY_NOT_AFTER; break;
    case 0x200000: key = CE_CERT_VALIDITY_NOT_BEFORE; break;
    case 0x400000: key = CE_VCERT_STATUSVALIDITYINFOFULL; break;
    case 0x800000: key = CE_IFC_CERTGRADE; break;
    default: return UniString("CertStatus" + std::to_string(mode));
  }
  return UniString(msg(key));
}

void CertStatus::getCurrentCertStatus(const X509Certificate& cert, CertVerifyStatus& status, CertEntryPath& path) {
  TRACE_SCOPE("CertStatus::getCurrentCertStatus");
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, cert, true, true);
  CertStatusProof proof{TimeItem()};
  proof.certStatusProof(entry);
  status = entry->getVerifyStatus();
  entry->getCertPath(path);
}

void CertStatus::getCurrentStatus(const X509Certificate& cert, CertVerifyStatus& status) {
  CertEntryPath path;
  getCurrentCertStatus(cert, status, path);
}

// ---- the printer ----------------------------------------------------------------------------

CertVerifyPrinter::CertVerifyPrinter(bool verifyValidity, bool verifyPath, const std::string& name)
    : TreePrinter(nullptr, StatusNodeName(name.c_str())), verifyValidity(verifyValidity), verifyPath(verifyPath) {}

void CertVerifyPrinter::printCertVerification(const X509Certificate& cert) {
  TRACE_SCOPE("CertVerifyPrinter::printCertVerification");
  if (!cert.valid) return;
  TRACE("OutputMode %d", getModeMask());
  X509Manager* store = X509Manager::getInstance();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  store->setCompareMode(cert.isTCCertificate() ? kCompareByValues : kCompareByBytes);
  RefPtr<CertEntry> entry;
  store->getOrCreateEntry(entry, cert, true, true);
  if (!entry) {
    store->setCompareMode(kCompareByBytes);
    return;
  }
  CertEntryPath path;
  entry->getCertPath(path);
  const CertVerifyStatus status = entry->getVerifyStatus();
  TRACE("Using TimeToCheck %s %s", status.signTime ? "signTime" : "local",
        Time::asn1Time2guiTime(status.timeToCheckAgainst).c_str());
  TRACE("Verify mit Validity %s", verifyValidity ? "true" : "false");
  TRACE("Verify mit Path     %s", verifyPath ? "true" : "false");
  TRACE("Verify mit Mode     %d", getModeMask());
  print(UniString(msg(status.schale ? CE_VCERT_VALIDITY_SCHALE : CE_VCERT_VALIDITY_KETTE)), 0x800);
  TRACE("ValidityMode: %s", status.schale ? "SCHALE" : "KETTE");
  print(UniString(msg(CE_VCERT_CERT)), 0);
  UniString fields;
  CertStatus::cert2string(*this, cert, fields);
  print(UniString(fmt(CE_VCERT_VALIDITY_USEDTIME, displayTime(status.timeToCheckAgainst))), 0x40000);
  std::u16string timeWord = msg(status.signTime ? CE_LABEL_VAL_SIGNTIME : CE_LABEL_VAL_LOCALTIME);
  switch (status.validityResult) {
    case 1:
      TRACE("cert' validity not started");
      appendText(UniString(msg(CE_LABEL_VAL_1)), 0x21);
      break;
    case 3:
      TRACE("cert' validity end reached");
      appendText(UniString(fmt(CE_LABEL_VAL_2, timeWord)), 0x22);
      break;
    case 2:
      TRACE("cert' validity ok %s", status.signTime ? "signTime" : "localTime");
      print(UniString(fmt(CE_LABEL_VAL_3, timeWord)), 0x20000);
      break;
    default: break;
  }
  if (!status.hasFullCertPath) {
    TRACE("NOT HASFULLCERTPATH");
    TRACE("Pfad nicht ganz bekannt (hasSignatureStatus invalid)!");
  }
  if (status.QCStatus) {
    print(UniString(msg(CE_QUALIFIED_HASQC)), 0x8000);
    print(UniString(msg(CE_QUALIFIED_GRADE_QC)), 0x800000);
  } else {
    print(UniString(msg(CE_QUALIFIED_GRADE_NOQC)), 0x800000);
  }
  std::u16string pathText;
  if (!status.signatureStatus) {
    appendText(UniString(msg(status.hasFullCertPath ? CE_VCERT_CERT_FAILURE : CE_SIGNATURE_HASNOFULLPATH)), 0x4000);
    TRACE("Signatur falsch!");
  } else {
    print(UniString(msg(CE_VCERT_CERT_OK)), 0x4000);
    TRACE("Signatur des aktuellen Zertifikats ok!");
    TRACE("VERIFY PATH");
    if (verifyPath) {
      for (size_t i = 0; i < path.size(); ++i) {
        bool last = i + 1 == path.size();
        print(UniString(), status.hasFullCertPath && last ? 100 : 99);
        CertStatus::cert2string(*this, path[i]->cert, fields);
        const CertVerifyStatus& p = path[i]->getVerifyStatus();
        if (verifyValidity) {
          print(UniString(fmt(CE_VCERT_VALIDITY_USEDTIME, displayTime(p.timeToCheckAgainst))), 0x40000);
          std::u16string word = msg(p.signTime ? CE_LABEL_VAL_SIGNTIME : CE_LABEL_VAL_LOCALTIME);
          if (p.validityResult == 1) {
            TRACE("validity from path[%i]=-1", static_cast<int>(i));
            appendText(UniString(msg(last ? CE_LABEL_VALIDITY_ROOT_1 : CE_LABEL_VALIDITY_ISSUER_1)), 0x21);
          } else if (p.validityResult == 3) {
            TRACE("validity from path[%i]=1", static_cast<int>(i));
            appendText(UniString(fmt(last ? CE_LABEL_VALIDITY_ROOT_2 : CE_LABEL_VALIDITY_ISSUER_2, word)), 0x22);
          } else if (p.validityResult == 2) {
            print(UniString(fmt(last ? CE_LABEL_VALIDITY_ROOT_3 : CE_LABEL_VALIDITY_ISSUER_3, word)), 0x20000);
          }
        }
        print(UniString(msg(p.signatureStatus ? CE_VCERT_CERT_OK : CE_VCERT_CERT_FAILURE)), 0x4000);
      }
      pathText = msg(CE_VCERT_PATH_OK);
      TRACE("Signatur aller Zertifikate (mit Pfad) %s!", "ok");
    }
  }
  if (status.hasFullCertPath) pathText += msg(CE_SIGNATURE_HASFULLPATH);
  if (!pathText.empty()) print(UniString(pathText), 0x80000);
  switch (status.validityResultHD) {
    case 3: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_AFTER)), 0x400000); break;
    case 2: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_OK)), 0x400000); break;
    case 1: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_BEFORE)), 0x400000); break;
    case 0: print(UniString(msg(CE_VCERT_CERT_PATH_VALIDITY_NOT_FULL)), 0x400000); break;
    default: break;
  }
  // What the stored CRLs say about the certificate.
  if (status.revocation.state != RevocationState::kUnknown)
    print(UniString(revocationStatusText(status.revocation)), 0x400000);
  // Findings beside the model's results: issuers, extensions, trust.
  for (const CertVerifyReason& reason : status.reasons) print(UniString(certVerifyReasonText(reason)), 0x400000);
  entry->certStatus = status.isPathValid() ? 0 : 1;
  TRACE("");
  TRACE("signatur %s", status.signatureStatus ? "OK" : "INVALID");
  TRACE("validity %s", status.validityStatus ? "OK" : "INVALID?");
  TRACE("validity HeritageDependent %s", status.validityStatusHD ? "OK" : "INVALID");
  TRACE("hasQCStatement=%s", status.QCStatus ? "OK" : "INVALID");
  TRACE("lines: %u", static_cast<unsigned>(lineCount()));
  store->setCompareMode(kCompareByBytes);
  if (path.empty()) print(UniString(), 100);
  printSeparator();
}
