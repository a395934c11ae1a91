/*
 * Turns the extensions of one certificate into display lines, using a fixed slot in sections for a
 * known extension and an entry in unknownExtensions for an unknown one. setExtensions stores its
 * argument in copy, then runs the setters, which read copy and write to their own slot. Presence
 * is told by available and not by lines, because some setters leave a line for an absent
 * extension. Most setters append, and many return early when their extension is absent, so call
 * reset before filling the same object again.
 */
#include "x509/CertExtensionsWex.h"

#include <algorithm>
#include <sstream>

#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/CertASN1.h"

namespace {

std::u16string msg(int key) { return getCertMsgText(key); }
std::u16string widen(const std::string& text) { return UniString::widen(text); }
// Gives one of the two texts, where oidText below can show both. The fallback keeps an identifier
// without a name from leaving a blank label.
std::u16string describe(const ObjectIdentifier& oid) { return oid.getName().empty() ? widen(oid.oidText) : oid.getName(); }

// Lists the granted purposes, then the ones not granted, so the two known purposes appear exactly
// once each. With timeStamping alone set, the result is the "true" heading, the time stamping
// text, an empty line, the "false" heading and the directory service text.
DisplayLines extKeyUsageLines(const ExtKeyUsage& e) {
  DisplayLines lines{msg(CE_IFC_EXTKEYUSAGE_TRUE)};
  if (e.directoryService) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_DIRE));
  if (e.timeStamping) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_TIME));
  lines.insert(lines.end(), {u"", msg(CE_IFC_EXTKEYUSAGE_FALSE)});
  if (!e.directoryService) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_DIRE));
  if (!e.timeStamping) lines.push_back(msg(CE_IFC_EXTKEYUSAGE_V_TIME));
  // Other purposes have no fixed list to be missing from, so they get a block of their own that is
  // left out when there are none.
  if (!e.otherPurposes.empty()) {
    lines.insert(lines.end(), {u"", msg(CE_IFC_EXTKEYUSAGE_V_WEITEREIDS)});
    for (const ObjectIdentifier& oid : e.otherPurposes) lines.push_back(describe(oid));
  }
  return lines;
}

// Yields three lines: the CA statement, an empty one and the path length. The length is kept as
// text, where empty means no limit and is not the same as "0". A value of "3" gives the general
// message followed by " 3".
DisplayLines basicConstraintsLines(const BasicConstraints& b) {
  DisplayLines lines{msg(b.cA ? CE_IFC_BASICCONSTRAINTS_CA_TRUE : CE_IFC_BASICCONSTRAINTS_CA_FALSE), u""};
  if (b.pathLenConstraint.empty())
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_NOPLC));
  else if (b.pathLenConstraint == "0")
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_PLC0));
  else
    lines.push_back(msg(CE_IFC_BASICCONSTRAINTS_PLC) + u" " + widen(b.pathLenConstraint));
  return lines;
}

}  // namespace

// A negative count must not reach the cast, where it would become a huge length; setAltName can
// pass one.
std::u16string blanks(int count) { return count > 0 ? std::u16string(static_cast<size_t>(count), u' ') : u""; }

// Leaves out the brackets when the name is just the dotted text again, so the same number is not
// shown twice.
std::u16string oidText(const ObjectIdentifier& oid) {
  std::u16string text = widen(oid.oidText);
  if (oid.getName() != text) return oid.getName() + u"(" + text + u")";
  return text;
}

// For example, "20240131120000Z" becomes "2024-01-31, 12:00:00", then the catalog's word and "
// (GMT)". The "Z" counts only directly after the seconds, at index 14; with any other character
// there, or none, the suffix is left out.
std::u16string formatDateTime(const std::string& time) {
  // Cuts out up to n characters and gives an empty string past the end, so a short time does not
  // throw: "20240131" gives "2024-01-31, ::". Nothing from index 14 on is taken. The callers'
  // offsets must stay below 14, or the unsigned subtraction wraps.
  auto part = [&](size_t at, size_t n) { return at < time.size() ? time.substr(at, std::min(n, 14 - at)) : ""; };
  std::string text = part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + ", " + part(8, 2) + ":" + part(10, 2) + ":" +
                     part(12, 2);
  // The certificate model's times are UTC ("Z"): the line says so, in every language.
  const bool utc = time.size() > 14 && time[14] == 'Z';
  return widen(text) + u" " + msg(CE_IFC_HOUR) + (utc ? u" (GMT)" : u"");
}

// The table is indexed by CertExtensionSection, so its order must match that enum entry for entry;
// index 4, for example, is the basic constraints title. A surplus entry does not compile, but a
// forgotten one shifts the later titles and leaves 0 at the end without any error.
int CertExtensionsWex::titleKey(int section) {
  static const int kKeys[kSectionCount] = {
      CE_CERT_EXT_KEY_USAGE,
      CE_CERT_EXT_EXT_KEY_USAGE,
      CE_CERT_EXT_SUBJECT_ALT_NAME,
      CE_CERT_EXT_ISSUER_ALT_NAME,
      CE_CERT_EXT_BASICCONSTRAINTS,
      CE_CERT_EXT_CERTIFICATEPOLICIES,
      CE_CERT_EXT_SUBJECTKEYIDENTIFIER,
      CE_CERT_EXT_AUTHORITYKEYIDENTIFIER,
      CE_CERT_EXT_POLICYMAPPINGS,
      CE_CERT_EXT_CRLDISTRIBUTIONPOINTS,
      CE_CERT_EXT_POLICYCONSTRAINTS,
      CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES,
      CE_CERT_EXT_NAMECONSTRAINTS,
      CE_CERT_EXT_PRIVATEKEYUSAGEPERIOD,
      CE_CERT_EXT_AUTHORITYINFOACCESS,
      CE_CERT_EXT_LIABILITYLIMITATIONFLAG,
      CE_CERT_EXT_DATEOFCERTGEN,
      CE_CERT_EXT_PROCURATION,
      CE_CERT_EXT_ADMISSION,
      CE_CERT_EXT_MONETARYLIMIT,
      CE_CERT_EXT_DECLARATIONOFMAJORITY,
      CE_CERT_EXT_ICCSN,
      CE_CERT_EXT_PKREFERENCE,
      CE_CERT_EXT_RESTRICTION,
      CE_CERT_EXT_QCSTATEMENT,
      CE_IFC_VALIDITYMODE,
  };
  // Gives 0 for a number outside the enum and does not read past the table.
  return section >= 0 && section < kSectionCount ? kKeys[section] : 0;
}

// copy keeps the last extensions as well, so this clears the shown sections and not the data
// behind them.
void CertExtensionsWex::reset() {
  for (CertSection& section : sections) {
    section.available = false;
    section.lines.clear();
  }
}

void CertExtensionsWex::setExtensions(const X509Extensions& extensions) {
  TRACE_SCOPE("CertExtensionsWex::setExtensions");
  // Must come first, since the setters take no extension argument and read this member. It also
  // makes the lines independent of how long the caller's object lives.
  copy = extensions;
  // The order of these calls does not have to follow the enum, because the setters write to
  // different slots.
  setKeyUsage();
  setExtKeyUsage();
  setSubjectAltName();
  setIssuerAltName();
  setBasicConstraints();
  setCertificatePolicies();
  setAuthorityKeyIdentifier();
  setSubjectKeyIdentifier();
  setPolicyMappings();
  setCRLDistributionPoints();
  setPolicyConstraints();
  setSubjectDirectoryAttributes();
  setNameConstraints();
  setPrivateKeyUsagePeriod();
  setAuthorityInfoAccess();
  setLiabilityLimitationFlag();
  setDateOfCertGen();
  setProcuration();
  setAdmission();
  setQCStatement();
  setMonetaryLimit();
  setDeclarationOfMajority();
  setICCSN();
  setPKReference();
  setUBExtensions();
  setRestriction();
  setValidityModel();
  // Catches sections whose extension is present but gave nothing to print, such as policy
  // constraints with both lists empty. Absent sections are skipped here and stay without lines
  // unless their own setter added one.
  for (int section = 0; section < kSectionCount; ++section)
    if (sections[section].available) closeWithNoInformation(section);
}

// Does nothing once there is a line, so running it in a setter and again at the end of
// setExtensions does not add a second one.
void CertExtensionsWex::closeWithNoInformation(int section) {
  if (sections[section].lines.empty()) sections[section].lines.push_back(msg(CE_IFC_NOVALUES));
}

// Shows the nine usage bits as a "set" list followed by a "not set" list. The table copies the
// flags beside their message keys, so both loops run over the same rows and a bit lands in exactly
// one list. A new bit needs just a new row.
void CertExtensionsWex::setKeyUsage() {
  TRACE_SCOPE("CertExtensionsWex::setKeyUsage");
  const KeyUsage& usage = copy.keyUsage;
  CertSection& section = sections[kSectionKeyUsage];
  if (usage.present) {
    section.available = true;
    struct Bit {
      bool set;
      int description, name;
    } const bits[] = {
        {usage.digitalSignature, CE_IFC_KEYUSAGE_V_DIGSIGN_STR, CE_IFC_KEYUSAGE_V_DIGSIGN},
        {usage.nonRepudiation, CE_IFC_KEYUSAGE_V_NONREPU_STR, CE_IFC_KEYUSAGE_V_NONREPU},
        {usage.keyEncipherment, CE_IFC_KEYUSAGE_V_KEYENCI_STR, CE_IFC_KEYUSAGE_V_KEYENCI},
        {usage.dataEncipherment, CE_IFC_KEYUSAGE_V_DATAENC_STR, CE_IFC_KEYUSAGE_V_DATAENC},
        {usage.keyAgreement, CE_IFC_KEYUSAGE_V_KEYAGRE_STR, CE_IFC_KEYUSAGE_V_KEYAGRE},
        {usage.keyCertSign, CE_IFC_KEYUSAGE_V_KEYCERT_STR, CE_IFC_KEYUSAGE_V_KEYCERT},
        {usage.cRLSign, CE_IFC_KEYUSAGE_V_CRLSIGN_STR, CE_IFC_KEYUSAGE_V_CRLSIGN},
        {usage.encipherOnly, CE_IFC_KEYUSAGE_V_ENCONLY_STR, CE_IFC_KEYUSAGE_V_ENCONLY},
        {usage.decipherOnly, CE_IFC_KEYUSAGE_V_DECONLY_STR, CE_IFC_KEYUSAGE_V_DECONLY},
    };
    section.lines.push_back(msg(CE_IFC_KEYUSAGE_TRUE));
    section.lines.push_back(u"");
    // A bit takes two lines, its description and then its name. Starting from an empty section,
    // the total is 23 lines whatever the bits are: 18 for the bits plus 5 headings and empty
    // lines.
    for (const Bit& bit : bits)
      if (bit.set) {
        section.lines.push_back(msg(bit.description));
        section.lines.push_back(msg(bit.name));
      }
    section.lines.push_back(u"");
    section.lines.push_back(msg(CE_IFC_KEYUSAGE_FALSE));
    section.lines.push_back(u"");
    for (const Bit& bit : bits)
      if (!bit.set) {
        section.lines.push_back(msg(bit.description));
        section.lines.push_back(msg(bit.name));
      }
  }
  // Runs for an absent extension too. After a reset the section then holds the "no values" line
  // while available stays false.
  closeWithNoInformation(kSectionKeyUsage);
}

void CertExtensionsWex::setExtKeyUsage() {
  TRACE_SCOPE("CertExtensionsWex::setExtKeyUsage");
  const ExtKeyUsage& usage = copy.extKeyUsage;
  CertSection& section = sections[kSectionExtKeyUsage];
  if (usage.present) {
    section.available = true;
    // Assigns the whole list, so unlike the appending setters this one replaces lines from an
    // earlier call.
    section.lines = extKeyUsageLines(usage);
  }
  closeWithNoInformation(kSectionExtKeyUsage);
}

// Shared by the subject and issuer names, which differ in slot and source. The typed entries win:
// the general names are printed only if the first form is absent, so the two are never mixed in
// one section.
void CertExtensionsWex::setAltName(int index, const SubjectAltName& entries, const SubjectAltNameSIGI& names) {
  CertSection& section = sections[index];
  if (entries.present) {
    int width = 0;
    // First pass: finds the longest type name so that the colons line up. With names of 3 and 10
    // characters, width ends as 11 and the padding is 8 and 1 blanks.
    for (const AttributTypeAndValue& entry : entries.entries)
      width = std::max(width, static_cast<int>(entry.type.getName().size()));
    width += 1;
    for (const AttributTypeAndValue& entry : entries.entries) {
      std::u16string description = describe(entry.type);
      // The width was measured on names, while description may be the longer dotted text of a
      // nameless type. The count can then be negative, in which case blanks returns nothing and
      // the colon follows at once.
      std::u16string line = description + blanks(width - static_cast<int>(description.size())) + u": ";
      // All values of one type share a line. splitStringData is called for its wide flag, which
      // decides about the separating blank; the text itself comes from displayValue.
      for (const std::string& value : entry.values) {
        bool wide = false;
        std::string text;
        splitStringData(value, wide, text);
        if (!wide) line += u' ';
        line += displayValue(value);
      }
      section.lines.push_back(line);
    }
    section.available = true;
  } else if (names.present) {
    names.generalNames.toText(section.lines);
    section.available = true;
  }
  closeWithNoInformation(index);
}

void CertExtensionsWex::setSubjectAltName() {
  TRACE_SCOPE("CertExtensionsWex::setSubjectAltName");
  setAltName(kSectionSubjectAltName, copy.subjectAltName, copy.subjectAltNameSIGI);
}

void CertExtensionsWex::setIssuerAltName() {
  TRACE_SCOPE("CertExtensionsWex::setIssuerAltName");
  setAltName(kSectionIssuerAltName, copy.issuerAltName, copy.issuerAltNameSIGI);
}

void CertExtensionsWex::setBasicConstraints() {
  TRACE_SCOPE("CertExtensionsWex::setBasicConstraints");
  const BasicConstraints& constraints = copy.basicConstraints;
  CertSection& section = sections[kSectionBasicConstraints];
  if (constraints.present) {
    section.available = true;
    // Three lines are assigned here, so the call below matters just for an absent extension.
    section.lines = basicConstraintsLines(constraints);
  }
  closeWithNoInformation(kSectionBasicConstraints);
}

void CertExtensionsWex::setCertificatePolicies() {
  TRACE_SCOPE("CertExtensionsWex::setCertificatePolicies");
  const CertificatePolicies& policies = copy.certificatePolicies;
  // Returns without touching the section, so after a reset an absent extension has no lines at
  // all, unlike the setters above that close their section themselves.
  if (!policies.present) return;
  CertSection& section = sections[kSectionCertificatePolicies];
  section.available = true;
  section.lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES) + u": ");
  section.lines.push_back(u"");
  for (const PolicyInformation& policy : policies.policies) {
    section.lines.push_back(oidText(policy.policyIdentifier));
    // Qualifiers are numbered from 1, and the count starts again for the next policy.
    int n = 0;
    for (const PolicyQualifierInfo& qualifier : policy.policyQualifiers) {
      section.lines.push_back(widen(std::to_string(++n)) + u".");
      section.lines.push_back(oidText(qualifier.policyQualifierId));
      const UserNotice& notice = qualifier.userNotice;
      // Shows at most one form per qualifier, in this order: the CPS address, the explicit text,
      // the notice reference. A notice that has both a text and a reference therefore shows its
      // text. With none of the three, the number and identifier lines stand alone.
      if (!qualifier.cpsUri.empty()) {
        section.lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_CPSURI) + widen(qualifier.cpsUri));
      } else if (!notice.explicitText.empty()) {
        section.lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_EXPTEXT) + UString(notice.explicitText));
      } else if (notice.noticeRef.valid) {
        section.lines.push_back(msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_ORG) + UString(notice.noticeRef.organization));
        for (size_t k = 0; k < notice.noticeRef.noticeNumbers.size(); ++k)
          section.lines.push_back(widen(std::to_string(k)) + u". " + msg(CE_CERT_EXT_CERTIFICATEPOLICIES_UN_NN) +
                                  widen(notice.noticeRef.noticeNumbers[k]));
      }
    }
  }
}

void CertExtensionsWex::setAuthorityKeyIdentifier() {
  TRACE_SCOPE("CertExtensionsWex::setAuthorityKeyIdentifier");
  const AuthorityKeyIdentifier& identifier = copy.authorityKeyIdentifier;
  if (!identifier.present) return;
  CertSection& section = sections[kSectionAuthorityKeyIdentifier];
  // Starts from an empty list, so calling this twice does not double the lines.
  section.lines.clear();
  section.available = true;
  // The three parts are optional and independent, each behind its own flag. If none is set, the
  // section is available but empty, and the closing loop of setExtensions supplies its line.
  if (identifier.hasKeyIdentifier) {
    section.lines.push_back(msg(CE_IFC_AUTHORITYKEYIDENTIFIER_KID));
    section.lines.push_back(widen(identifier.keyIdentifier));
  }
  if (identifier.hasAuthorityCertIssuer) {
    section.lines.push_back(msg(CE_IFC_AUTHORITYKEYIDENTIFIER_CI));
    identifier.authorityCertIssuer.toText(section.lines);
  }
  if (identifier.hasAuthorityCertSerialNumber) {
    section.lines.push_back(msg(CE_IFC_AUTHORITYKEYIDENTIFIER_KCS));
    // The serial number is shown twice on purpose, as the two stored texts, the second being the
    // hexadecimal one.
    section.lines.push_back(widen(identifier.authorityCertSerialNumber));
    section.lines.push_back(widen(identifier.authorityCertSerialNumberHex));
  }
}

void CertExtensionsWex::setSubjectKeyIdentifier() {
  const SubjectKeyIdentifier& identifier = copy.subjectKeyIdentifier;
  if (!identifier.present) return;
  CertSection& section = sections[kSectionSubjectKeyIdentifier];
  section.available = true;
  section.lines.push_back(msg(CE_IFC_SUBJECTKEYIDENTIFIER_KID));
  section.lines.push_back(widen(identifier.keyIdentifier));
}

void CertExtensionsWex::setPolicyMappings() {
  const PolicyMappings& mappings = copy.policyMappings;
  if (!mappings.present) return;
  CertSection& section = sections[kSectionPolicyMappings];
  section.available = true;
  // The two lists are read as pairs by index, so the shorter one sets the limit and keeps the
  // index valid in both. With 3 issuer and 2 subject policies, two pairs are printed, which makes
  // 6 lines with the separators.
  size_t n = std::min(mappings.issuerDomainPolicies.size(), mappings.subjectDomainPolicies.size());
  for (size_t i = 0; i < n; ++i) {
    section.lines.push_back(msg(CE_IFC_POLICYMAPPING_I) + widen(mappings.issuerDomainPolicies[i].oidText));
    section.lines.push_back(msg(CE_IFC_POLICYMAPPING_S) + widen(mappings.subjectDomainPolicies[i].oidText));
    section.lines.push_back(u"");
  }
}

void CertExtensionsWex::setCRLDistributionPoints() {
  TRACE_SCOPE("CertExtensionsWex::setCRLDistributionPoints");
  const CRLDistributionPoints& points = copy.crlDistributionPoints;
  if (!points.present) return;
  CertSection& section = sections[kSectionCRLDistributionPoints];
  section.available = true;
  // The parts of a point are optional, and a printed part ends with an empty line. One more empty
  // line closes the point, so a point with just a name is followed by two.
  for (const DistributionPoint& point : points.distributionPoints) {
    if (point.distributionPoint.present) {
      section.lines.push_back(msg(CE_IFC_CRLDISTRIBUTIONPOINT_DPNAME));
      point.distributionPoint.fullName.toText(section.lines);
      section.lines.push_back(u"");
    }
    if (point.reasons.present) {
      section.lines.push_back(msg(CE_IFC_CRLDISTRIBUTIONPOINT_REASONFLAGS));
      section.lines.push_back(u"");
    }
    if (!point.cRLIssuer.names.empty()) {
      section.lines.push_back(msg(CE_IFC_CRLDISTRIBUTIONPOINT_CRLISSUER));
      point.cRLIssuer.toText(section.lines);
      section.lines.push_back(u"");
    }
    section.lines.push_back(u"");
  }
}

void CertExtensionsWex::setPolicyConstraints() {
  const PolicyConstraints& constraints = copy.policyConstraints;
  if (!constraints.present) return;
  CertSection& section = sections[kSectionPolicyConstraints];
  section.available = true;
  // The skip counts are lists of texts, so a missing constraint is an empty list and prints
  // nothing, while a stored "0" still gets its line.
  for (const std::string& skip : constraints.requireExplicitPolicy)
    section.lines.push_back(msg(CE_IFC_POLICYCONSTRAINT_REQ) + u" " + widen(skip));
  for (const std::string& skip : constraints.inhibitPolicyMapping)
    section.lines.push_back(msg(CE_IFC_POLICYCONSTRAINT_INH) + u" " + widen(skip));
}

void CertExtensionsWex::setSubjectDirectoryAttributes() {
  const SubjectDirectoryAttributes& attributes = copy.subjectDirectoryAttributes;
  if (!attributes.present) return;
  CertSection& section = sections[kSectionSubjectDirectoryAttributes];
  section.available = true;
  for (const AttributTypeAndValue& attribute : attributes.attributes) attribute.toText(section.lines, 0, false);
}

void CertExtensionsWex::setNameConstraints() {
  TRACE_SCOPE("CertExtensionsWex::setNameConstraints");
  const NameConstraints& constraints = copy.nameConstraints;
  if (!constraints.present) return;
  CertSection& section = sections[kSectionNameConstraints];
  section.available = true;
  // Prints one subtree under the given title and appends to the enclosing section. A subtree that
  // is not valid leaves no title behind, so permitted and excluded parts can appear alone or
  // together.
  auto subtree = [&](const GeneralSubtree& tree, int title) {
    if (!tree.valid) return;
    section.lines.push_back(msg(title));
    section.lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_BASE));
    tree.base.toText(section.lines);
    section.lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_MIN) + u" " + widen(tree.minimum));
    // The maximum is optional and empty means no upper limit was given, so its line is left out;
    // the minimum is printed in any case.
    if (!tree.maximum.empty()) section.lines.push_back(msg(CE_IFC_NAMECONSTRAINTS_MAX) + u" " + widen(tree.maximum));
  };
  subtree(constraints.permittedSubtrees, CE_IFC_NAMECONSTRAINTS_PERM);
  subtree(constraints.excludedSubtrees, CE_IFC_NAMECONSTRAINTS_EXCL);
}

void CertExtensionsWex::setPrivateKeyUsagePeriod() {
  const PrivateKeyUsagePeriod& period = copy.privateKeyUsagePeriod;
  if (!period.present) return;
  CertSection& section = sections[kSectionPrivateKeyUsagePeriod];
  section.available = true;
  // Both bounds are printed as stored, without going through formatDateTime.
  section.lines.push_back(msg(CE_IFC_VAL_PRE) + u" " + widen(period.notBefore));
  section.lines.push_back(msg(CE_IFC_VAL_POST) + u" " + widen(period.notAfter));
}

void CertExtensionsWex::setAuthorityInfoAccess() {
  TRACE_SCOPE("CertExtensionsWex::setAuthorityInfoAccess");
  const AuthorityInfoAccess& access = copy.authorityInfoAccess;
  if (!access.present) return;
  CertSection& section = sections[kSectionAuthorityInfoAccess];
  section.available = true;
  for (const AccessDescription& description : access.accessDescriptions) {
    // The method shows its name and its dotted number side by side; the location adds as many
    // lines as its own toText writes.
    section.lines.push_back(msg(CE_IFC_AUTHORITYINFOACCESS_METHOD) + u" " + description.accessMethod.getName() + u" (" +
                            widen(description.accessMethod.oidText) + u")");
    section.lines.push_back(msg(CE_IFC_AUTHORITYINFOACCESS_LOCATION));
    description.accessLocation.toText(section.lines);
  }
}

void CertExtensionsWex::setLiabilityLimitationFlag() {
  const LiabilityLimitationFlag& flag = copy.liabilityLimitationFlag;
  if (!flag.present) return;
  CertSection& section = sections[kSectionLiabilityLimitationFlag];
  section.available = true;
  // A flag that is present but not set gets its own message, which keeps it apart from a missing
  // extension, where available stays false.
  section.lines.push_back(msg(flag.limitationSet ? CE_IFC_LIAB_SET : CE_IFC_LIAB_NOTSET));
}

void CertExtensionsWex::setDateOfCertGen() {
  const DateOfCertGen& date = copy.dateOfCertGen;
  if (!date.present) return;
  CertSection& section = sections[kSectionDateOfCertGen];
  section.available = true;
  section.lines.push_back(formatDateTime(date.genTime));
}

void CertExtensionsWex::setProcuration() {
  CertSection& section = sections[kSectionProcuration];
  // The extension object fills the section itself: it receives available and lines by reference
  // and sets both, so no presence test is needed here. The admission, majority, statement,
  // monetary limit and restriction setters work the same way.
  copy.procuration.toText(section.available, section.lines);
}

void CertExtensionsWex::setAdmission() {
  CertSection& section = sections[kSectionAdmission];
  copy.admission.toText(section.available, section.lines);
}

void CertExtensionsWex::setDeclarationOfMajority() {
  CertSection& section = sections[kSectionDeclarationOfMajority];
  copy.declarationOfMajority.toText(section.available, section.lines);
}

void CertExtensionsWex::setICCSN() {
  const ICCSN& iccsn = copy.iccsn;
  if (!iccsn.present) return;
  CertSection& section = sections[kSectionICCSN];
  section.available = true;
  // The labels come from the CE_IFC_PKREFERENCE_ keys although this is the ICCSN section;
  // setPKReference uses none of them, so changing those texts changes this section.
  section.lines.push_back(msg(CE_IFC_PKREFERENCE_LAND) + u" " + widen(iccsn.countryCode));
  section.lines.push_back(msg(CE_IFC_PKREFERENCE_ACRO) + u" " + widen(iccsn.issuerAcronym));
  section.lines.push_back(msg(CE_IFC_PKREFERENCE_SERNO) + u" " + widen(iccsn.serialNumber));
}

void CertExtensionsWex::setPKReference() {
  const PKReference& reference = copy.pkReference;
  if (!reference.present) return;
  CertSection& section = sections[kSectionPKReference];
  section.available = true;
  section.lines.push_back(widen(reference.reference));
}

void CertExtensionsWex::setQCStatement() {
  CertSection& section = sections[kSectionQCStatement];
  // available must be passed as the section's own member and not as a temporary copy, because the
  // final loop of setExtensions reads it to decide whether a "no values" line is due.
  copy.qcStatement.toText(section.available, section.lines);
}

void CertExtensionsWex::setMonetaryLimit() {
  CertSection& section = sections[kSectionMonetaryLimit];
  copy.monetaryLimit.toText(section.available, section.lines);
}

void CertExtensionsWex::setRestriction() {
  CertSection& section = sections[kSectionRestriction];
  copy.restriction.toText(section.available, section.lines);
}

void CertExtensionsWex::setValidityModel() {
  const ValidityModel& model = copy.validityModel;
  if (!model.present) return;
  CertSection& section = sections[kSectionValidityModel];
  section.available = true;
  // There are two answers and no third state: a present extension that does not select the chain
  // model is shown as the shell model.
  section.lines.push_back(msg(model.chainModel ? CE_IFC_VALIDITYMODE_CHAIN : CE_IFC_VALIDITYMODE_SHELL));
}

// Handles the extensions without a slot in sections. Their number is open, so views are appended
// in the order of the copy, and entries from an earlier call stay in front of them.
void CertExtensionsWex::setUBExtensions() {
  TRACE_SCOPE("CertExtensionsWex::setUBExtensions");
  for (const UnknownExtension& extension : copy.unknownExtensions) {
    UnknownExtensionView view;
    // A name shorter than two characters is not accepted as a title, which covers the empty one
    // too; the dotted number takes its place.
    view.title = extension.extnID.getName().size() >= 2 ? extension.extnID.getName() : widen(extension.extnID.oidText);
    WideStream out;
    // The empty path makes the value's top node depth 0, so the direct children of a constructed
    // value are indented by one blank. The result needs no test because traverse returns true in
    // every case.
    CertASN1::traverse(out, extension.value.node(), {});
    // The whole dump becomes a single entry with line breaks inside it. Code that shows these
    // lines must not assume, as it may for the key usage section, that one entry is one line.
    view.lines.push_back(out.str());
    // Has to stay ahead of the move below, after which the title and lines of view can no longer
    // be relied on.
    TRACE("%s: %s", utf16ToUtf8(view.title).c_str(), utf16ToUtf8(view.lines.back()).c_str());
    unknownExtensions.push_back(std::move(view));
  }
}
