/*
 * Turns a certificate into labelled detail lines and decides which of them a selector mask shows.
 * readCertData has a CertificateGUIInterfaceWex prepare the texts, then adds the certificate's own
 * fields, the known extensions it carries and the unknown ones, in that order. Own fields are
 * selected by categoryBits and extensions by alternateCategoryBits. The two sets reuse values,
 * 0x10 being both the serial number and the restriction extension, so useAlternate records which
 * set a line belongs to.
 */
#include "gui/dialogs/CertDlg.h"

#include <exception>

#include "core/Trace.h"
#include "core/UniString.h"
#include "gui/dialogs/CertificateGUIInterfaceWex.h"
#include "messages/CertMsgMap.h"

CertDlgLine::CertDlgLine(int32_t labelId, uint32_t alternateBits, uint32_t viewBits)
    : labelId(labelId), viewBits(viewBits), alternateCategoryBits(alternateBits), useAlternate(true) {}

// CE_EMPTY as the id makes label() return the given text instead of a catalog entry. Unknown
// extensions need this, as their titles come from the model.
CertDlgLine::CertDlgLine(const std::u16string& labelText, uint32_t alternateBits, uint32_t viewBits)
    : labelId(CE_EMPTY), labelText(labelText), viewBits(viewBits), alternateCategoryBits(alternateBits),
      useAlternate(true) {}

bool CertDlgLine::isShownFor(uint32_t mask) const {
  if (mask == 0) return true;
  // Only one bit set counts for a line, joined with its view bits. The serial number line has 0x10
  // and view 0x1, so mask 0x10 or 0x1 shows it and mask 0x4000 does not.
  uint32_t selected = useAlternate ? alternateCategoryBits : categoryBits;
  return (mask & (viewBits | selected)) != 0;
}

std::u16string CertDlgLine::label() const { return labelId == CE_EMPTY ? labelText : getCertMsgText(labelId); }

std::u16string CertDlg::detailsOf(const std::vector<std::u16string>& section) {
  std::u16string text;
  for (const std::u16string& line : section) text += line + u"\r\n";
  return text;
}

bool CertDlg::readCertData(const X509Certificate& cert, std::vector<CertDlgLine>& lines, std::u16string& subjectLabel) {
  TRACE_SCOPE("CertDlg::readCertData");
  CertificateGUIInterfaceWex model;
  // Must stay ahead of the writes below: on this return the caller's lines and subject label are
  // still unchanged.
  if (!model.init(cert)) {
    TRACE("!cert.init (%s)", cert.getSubjectLabel("2 5 4 3").c_str());
    return false;
  }
  subjectLabel = model.label;
  lines.clear();
  try {
    struct Field {
      int32_t label;
      uint32_t category, view;
      // Points into the local model, which lives until the function returns; detailsOf copies the
      // text out before that.
      const DisplayLines* section;
    } const fields[] = {
        {CE_CERT_VERSION, 0x8, kViewTbs, &model.version},
        {CE_CERT_SERIAL_NUMBER, 0x10, kViewTbs, &model.serialNumber},
        {CE_CERT_ISSUER_INFO, 0x20, kViewTbs, &model.issuer},
        {CE_CERT_SUBJECT_INFO, 0x80, kViewTbs, &model.subject},
        {CE_CERT_VALIDITY, 0x40, kViewTbs, &model.validity},
        {CE_CERT_TBS_SIGNATURE, 0x200, kViewTbs, &model.tbsSignatureAlgorithm},
        {CE_CERT_KEY_INFO, 0x100, kViewTbs, &model.publicKey},
        {CE_CERT_SIGNATURE_ALGORITHM, 0x2000, kViewSignature, &model.signatureAlgorithm},
        {CE_CERT_SIGNATURE, 0x2, kViewSignature, &model.signature},
    };
    // Each own field gets a line even if its section is empty. A certificate without a public key
    // still lists that field, with empty details.
    for (const Field& field : fields) {
      // The default constructor leaves useAlternate false, so the category bits set here are the
      // ones isShownFor reads.
      CertDlgLine line;
      line.labelId = field.label;
      line.categoryBits = field.category;
      line.viewBits = field.view;
      line.detailsText = detailsOf(*field.section);
      lines.push_back(line);
    }
    // The extension lines in the dialog's order, with the model's sections.
    struct Known {
      int32_t label;
      uint32_t bits;
      // Index into model.extensions.sections. The table order sets the order of the lines and is
      // independent of these indexes. Admission has bits 0, so only mask 0 or the extensions view
      // shows it.
      int section;
    } const known[] = {
        {CE_CERT_EXT_SUBJECT_ALT_NAME, 0x400, kSectionSubjectAltName},
        {CE_CERT_EXT_ISSUER_ALT_NAME, 0x80000, kSectionIssuerAltName},
        {CE_CERT_EXT_KEY_USAGE, 0x800, kSectionKeyUsage},
        {CE_CERT_EXT_EXT_KEY_USAGE, 0x1000, kSectionExtKeyUsage},
        {CE_CERT_EXT_BASICCONSTRAINTS, 0x20000, kSectionBasicConstraints},
        {CE_CERT_EXT_CERTIFICATEPOLICIES, 0x40000, kSectionCertificatePolicies},
        {CE_CERT_EXT_SUBJECTKEYIDENTIFIER, 0x200000, kSectionSubjectKeyIdentifier},
        {CE_CERT_EXT_AUTHORITYKEYIDENTIFIER, 0x100000, kSectionAuthorityKeyIdentifier},
        {CE_CERT_EXT_POLICYMAPPINGS, 0x400000, kSectionPolicyMappings},
        {CE_CERT_EXT_CRLDISTRIBUTIONPOINTS, 0x800000, kSectionCRLDistributionPoints},
        {CE_CERT_EXT_POLICYCONSTRAINTS, 0x1000000, kSectionPolicyConstraints},
        {CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES, 0x2000000, kSectionSubjectDirectoryAttributes},
        {CE_CERT_EXT_NAMECONSTRAINTS, 0x4000000, kSectionNameConstraints},
        {CE_CERT_EXT_PRIVATEKEYUSAGEPERIOD, 0x8000000, kSectionPrivateKeyUsagePeriod},
        {CE_CERT_EXT_AUTHORITYINFOACCESS, 0x10000000, kSectionAuthorityInfoAccess},
        {CE_CERT_EXT_LIABILITYLIMITATIONFLAG, 0x20000000, kSectionLiabilityLimitationFlag},
        {CE_CERT_EXT_DATEOFCERTGEN, 0x40000000, kSectionDateOfCertGen},
        {CE_CERT_EXT_PROCURATION, 0x80000000u, kSectionProcuration},
        {CE_CERT_EXT_ADMISSION, 0, kSectionAdmission},
        {CE_CERT_EXT_MONETARYLIMIT, 0x1, kSectionMonetaryLimit},
        {CE_CERT_EXT_DECLARATIONOFMAJORITY, 0x2, kSectionDeclarationOfMajority},
        {CE_CERT_EXT_ICCSN, 0x4, kSectionICCSN},
        {CE_CERT_EXT_PKREFERENCE, 0x8, kSectionPKReference},
        {CE_CERT_EXT_RESTRICTION, 0x10, kSectionRestriction},
        {CE_CERT_EXT_QCSTATEMENT, 0xFFE, kSectionQCStatement},
        {CE_IFC_VALIDITYMODE, 0x4000, kSectionValidityModel},
    };
    for (const Known& extension : known) {
      const CertSection& section = model.extensions.sections[extension.section];
      // Unlike the own fields, an extension the certificate lacks gets no line at all.
      if (!section.available) continue;
      CertDlgLine line(extension.label, extension.bits, kViewExtensions);
      line.detailsText = detailsOf(section.lines);
      lines.push_back(line);
      TRACE("Parse #val#");
    }
    static const uint32_t kUnknownBits[] = {0x20, 0x40, 0x80, 0x100, 0x200, 0x3FF, 0x7FF, 0xFFF};
    const std::vector<UnknownExtensionView>& unknown = model.extensions.unknownExtensions;
    // The limit of 8 is the length of kUnknownBits and must change with it. With ten unknown
    // extensions the first eight get lines, while the trace below reports 10.
    for (size_t i = 0; i < unknown.size() && i < 8; ++i) {
      CertDlgLine line(unknown[i].title, kUnknownBits[i], kViewExtensions);
      line.detailsText = detailsOf(unknown[i].lines);
      lines.push_back(line);
    }
    TRACE("nUnnownExtensions=%d", static_cast<int>(unknown.size()));
  } catch (const std::exception&) {
    // The lines added before the exception stay in the list, and the caller still gets true.
    TRACE("try->catch");
  }
  return true;
}
