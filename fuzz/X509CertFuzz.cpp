// The certificate parser on hostile input, then every query and text
// output of the record, its copy and its move.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "x509/NameConstraintCheck.h"
#include "x509/NameMatch.h"
#include "x509/X509Certificate.h"

namespace {

// Takes one certificate record through its life: parsed, copied, moved and reset, with exercise
// run on it at each stage. exercise calls the queries, path checks and text outputs and drops most
// results, but traps where a valid certificate lacks its tree elements or a subject does not match
// itself. It also runs when init has failed, so it must hold for a record that is not valid.
void exercise(X509Certificate& cert) {
  std::vector<std::string> addresses;
  cert.getCRLAddresses(addresses);
  (void)cert.hasCRLAddresses();
  (void)cert.getCRLAddressLdap();
  (void)cert.getCRLAddressHttp();
  (void)cert.getOCSPAddress();
  (void)cert.getSubjectLabel("2 5 4 3");
  (void)cert.getIssuerLabelText("2 5 4 10");
  std::string text;
  cert.getCertSignTime(text, true);
  (void)cert.isQualified();
  (void)cert.isGerman();
  (void)cert.isTCCertificate();
  (void)cert.isRegTPOrganisation();
  (void)cert.validity.getRemainingHours();
  // These calls reach into the parsed tree, which a failed or reset record may lack, so an
  // IndexException is accepted there and traps only when valid is set.
  try {
    cert.getTBSFingerprint(text);
    (void)cert.isKelvarCertWithWrongPadding();
    ASN1Object target;
    cert.addIssuerAndSerialNumber(target, true);
    cert.addIssuerAndSerialNumber(target, false);
    (void)cert.getSubjectPublicKeyInfoObject();
  } catch (const IndexException&) {
    // Only a certificate without tree has no elements.
    if (cert.valid) __builtin_trap();
  }
  (void)cert.crlDistributionPoints.findCRLIssuer("http");
  // The path checks read the certificate's own tree: its name constraints
  // applied to its own names, the algorithm fields, the policies.
  try {
    // Here an IndexException ends the block quietly even for a valid certificate, unlike in the
    // block above; the name matching after this call is then skipped.
    if (cert.valid) (void)nameConstraintsPermit(cert, cert);
    // Issuer and subject as the path search matches them; a name matches itself.
    if (cert.valid) {
      const ASN1Object& subject = cert.getTBSChild(cert.subjectIndex);
      (void)namesMatch(cert.getTBSChild(cert.issuerIndex), subject);
      if (!namesMatch(subject, subject)) __builtin_trap();
    }
  } catch (const IndexException&) {
  }
  (void)cert.signatureAlgorithmsAgree();
  (void)cert.hasWeakSignatureAlgorithm();
  (void)cert.certificatePolicies.hasRepeatedPolicy();

  // The toText calls below share lines and filled and nothing clears them in between, so each call
  // after the first may meet what earlier ones left.
  std::vector<std::u16string> lines;
  bool filled = false;
  cert.subject.toText(lines, true);
  cert.issuer.toText(lines, false);
  cert.subjectAltNameSIGI.generalNames.toText(lines);
  cert.issuerAltNameSIGI.generalNames.toText(lines);
  cert.authorityKeyIdentifier.authorityCertIssuer.toText(lines);
  cert.monetaryLimit.toText(filled, lines);
  cert.restriction.toText(filled, lines);
  cert.admission.toText(filled, lines);
  cert.qcStatement.toText(filled, lines);
  cert.declarationOfMajority.toText(filled, lines);
  cert.procuration.toText(filled, lines);
  for (const AccessDescription& d : cert.authorityInfoAccess.accessDescriptions) d.accessLocation.toText(lines);
  for (const DistributionPoint& p : cert.crlDistributionPoints.distributionPoints) {
    p.distributionPoint.fullName.toText(lines);
    p.cRLIssuer.toText(lines);
  }
  std::ostringstream out;
  cert.subject.print(out);
  cert.issuer.print(out);
  cert.signatureAlgorithm.print(out);
  cert.subjectAltNameSIGI.generalNames.print(out);
  cert.keyUsage.printFlags(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool loaded = (initMsgMaps(3005), true);
  (void)loaded;
  TRACE_SCOPE("X509CertFuzz");
  ByteVec bytes(data, data + size);
  X509Certificate cert;
  bool ok = cert.init(bytes, false);
  // The return value of init and the valid flag must agree, since callers may test either one.
  if (ok != cert.valid) __builtin_trap();
  exercise(cert);
  // Copied while cert is still alive, so memory shared by mistake would show when both are used
  // and destroyed.
  X509Certificate copy(cert);
  exercise(copy);
  X509Certificate moved(std::move(copy));
  exercise(moved);
  // The same queries must also hold on a record that was filled once and then emptied.
  cert.reset();
  exercise(cert);
  return 0;
}
