/*
 * Converts one certificate into lines of display text, a separate list for each part. init clears
 * the lists, copies the certificate and runs the setters, which read that copy and append to their
 * lists. Clearing must therefore come first, or a second init would add to the old lines. The
 * label is the subject's common name, with a fallback in init when that yields nothing.
 * Parameters, serial numbers and the label pass through escapeControls, so control characters in a
 * certificate do not reach them raw.
 */
#include "gui/dialogs/CertificateGUIInterfaceWex.h"

#include "core/ShownText.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"

namespace {

std::u16string msg(int key) { return getCertMsgText(key); }
std::u16string widen(const std::string& text) { return UniString::widen(text); }
// An identifier without a known name is shown by its number text, so the line is not left blank.
std::u16string describe(const ObjectIdentifier& oid) { return oid.getName().empty() ? widen(oid.oidText) : oid.getName(); }

}  // namespace

DisplayLines toHexLines(const std::string& hex) {
  DisplayLines lines;
  std::u16string line;
  int inLine = 0;
  // Each byte takes three characters, two digits and a separator. The last byte needs no
  // separator, and a single leftover digit is ignored.
  for (size_t at = 0; at + 1 < hex.size(); at += 3) {
    if (inLine > 0) line += u' ';
    line += widen(hex.substr(at, 2));
    if (++inLine == 16) {
      lines.push_back(line);
      line.clear();
      inLine = 0;
    }
  }
  // Adds the unfinished last line: 17 bytes give lines of 16 and 1. Exactly 16 bytes leave nothing
  // over and add no blank line, while empty input still gives one empty line.
  if (inLine > 0 || lines.empty()) lines.push_back(line);
  return lines;
}

std::u16string parameterLine(const std::vector<std::string>& parameters) {
  std::u16string line = msg(CE_IFC_PARAM);
  for (const std::string& parameter : parameters) line += widen(escapeControls(parameter)) + u"\t";
  return line;
}

// ---- the certificate's own fields ----------------------------------------------

bool CertificateGUIInterfaceWex::init(const X509Certificate& cert) {
  TRACE_SCOPE("CertificateGUIInterfaceWex::init");
  reset();
  setCertificate(cert);
  // Reached when setSubject found no common name or an empty one. The flag tells how the value is
  // encoded and selects the matching UString form.
  if (label.empty()) {
    bool wide = false;
    std::string value;
    certificate.subject.findOrganisationOrCommonName(value, wide);
    if (!value.empty()) label = escapeControls(UString(value, wide ? 1 : 0));
  }
  return true;
}

// Leaves label and certificate alone, as setCertificate replaces both.
void CertificateGUIInterfaceWex::reset() {
  for (DisplayLines* section : {&signature, &signatureAlgorithm, &version, &serialNumber, &tbsSignatureAlgorithm,
                                &issuer, &validity, &subject, &publicKey})
    section->clear();
  extensions.reset();
}

void CertificateGUIInterfaceWex::setCertificate(const X509Certificate& cert) {
  certificate = cert;
  // Works on the stored copy, so the assignment above has to come first.
  extensions.setExtensions(certificate);
  // Must precede setSubject, which writes the label only if it finds a common name; otherwise the
  // previous certificate's label would remain.
  label.clear();
  setSignature();
  setSignatureAlgorithm();
  setVersion();
  setSerialNumber();
  setTBSSignatureAlgorithm();
  setIssuer();
  setValidity();
  setSubject();
  setPublicKey();
}

void CertificateGUIInterfaceWex::setSignature() {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string& bits = certificate.signatureBits;
  std::string hex;
  for (size_t at = 0; at < bits.size(); at += 8) {
    int byte = 0;
    // The signature is text of '0' and '1' characters, eight to a byte, highest bit first.
    // "01000001" becomes 0x41. Positions past the end count as 0, so a final "101" is read as
    // 10100000 and shown as A0.
    for (size_t i = 0; i < 8; ++i) byte = (byte << 1) | (at + i < bits.size() && bits[at + i] == '1' ? 1 : 0);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
    hex += ' ';
  }
  // Drops one leading zero byte at most: "00 00 1F " becomes "00 1F ".
  if (hex.compare(0, 3, "00 ") == 0) hex.erase(0, 3);
  // Removes the trailing space. The test matters because pop_back on an empty string is undefined.
  if (!hex.empty()) hex.pop_back();
  signature.push_back(msg(CE_IFC_SIGN));
  signature.push_back(u"");
  for (std::u16string& line : toHexLines(hex)) signature.push_back(std::move(line));
}

void CertificateGUIInterfaceWex::setSignatureAlgorithm() {
  const AlgorithmIdentifier& algorithm = certificate.signatureAlgorithm;
  signatureAlgorithm.push_back(describe(algorithm.algorithm));
  if (!algorithm.parameters.empty()) signatureAlgorithm.push_back(parameterLine(algorithm.parameters));
}

void CertificateGUIInterfaceWex::setTBSSignatureAlgorithm() {
  const AlgorithmIdentifier& algorithm = certificate.signature;
  tbsSignatureAlgorithm.push_back(describe(algorithm.algorithm));
  // Always gives two lines, the second empty without parameters, whereas setSignatureAlgorithm
  // leaves that line out.
  tbsSignatureAlgorithm.push_back(algorithm.parameters.empty() ? u"" : parameterLine(algorithm.parameters));
}

void CertificateGUIInterfaceWex::setVersion() {
  for (int32_t number : certificate.versionNumbers)
    version.push_back(msg(CE_IFC_VERSION) + widen(std::to_string(static_cast<long long>(number) + 1)));
}

void CertificateGUIInterfaceWex::setSerialNumber() {
  serialNumber.push_back(msg(CE_IFC_DEZ) + widen(escapeControls(certificate.serialNumber)));
  serialNumber.push_back(msg(CE_IFC_HEX) + widen(escapeControls(certificate.serialNumberHex)));
}

void CertificateGUIInterfaceWex::setIssuer() { certificate.issuer.toText(issuer, true); }

void CertificateGUIInterfaceWex::setValidity() {
  validity.push_back(msg(CE_IFC_VAL_PRE) + formatDateTime(certificate.validity.notBefore));
  validity.push_back(msg(CE_IFC_VAL_POST) + formatDateTime(certificate.validity.notAfter));
}

void CertificateGUIInterfaceWex::setSubject() {
  certificate.subject.toText(subject, true);
  // Later matches overwrite earlier ones, so with two common names the last one, and its last
  // value, becomes the label.
  for (const AttributTypeAndValue& attribute : certificate.subject.attributes)
    if (attribute.type.oidText == "2 5 4 3" && !attribute.values.empty())
      label = escapeControls(displayValue(attribute.values.back()));
}

void CertificateGUIInterfaceWex::setPublicKey() {
  const SubjectPublicKeyInfo& info = certificate.subjectPublicKeyInfo;
  // Without key data the list stays empty, without even a title.
  if (!info.present) return;
  publicKey.push_back(msg(CE_IFC_PUBKEY));
  publicKey.push_back(u"");
  publicKey.push_back(describe(info.algorithm.algorithm));
  // The empty line keeps the exponent in fifth place whether or not there are parameters.
  publicKey.push_back(info.algorithm.parameters.empty() ? u"" : parameterLine(info.algorithm.parameters));
  publicKey.push_back(msg(CE_IFC_PUBKEY_EXP) + widen(info.publicKey.publicExponentText));
  publicKey.push_back(u"");
  publicKey.push_back(msg(CE_IFC_PUBKEY_MOD));
  for (std::u16string& line : toHexLines(info.publicKey.modulusText)) publicKey.push_back(std::move(line));
  if (info.algorithm.algorithm.oidText == "2 5 8 1 1" && !info.publicKey.keySizeText.empty())
    publicKey.push_back(msg(CE_IFC_PUBKEY_SIZ) + widen(info.publicKey.keySizeText));
}
