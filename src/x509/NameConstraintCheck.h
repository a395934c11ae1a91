#pragma once
// Name constraints of a CA certificate (RFC 5280 4.2.1.10) applied to a
// certificate below it: directory names, DNS names, e-mail addresses, IP
// addresses and URI hosts are checked against the permitted and excluded
// subtrees.
#include <string>

#include "asn1/ASN1Object.h"
#include "x509/X509Certificate.h"

// The parsed content of the extension with the OID text ("2 5 29 17") in
// the certificate's own tree; false when it has none.
bool certificateExtensionValue(const X509Certificate& cert, const std::string& oid, ASN1Object& value);

// True when the names of cert (subject, e-mail attributes of the subject,
// subjectAltName) lie inside what the nameConstraints of ca permit and
// outside what they exclude. A name form the constraints restrict but this
// code cannot compare (otherName, X.400, EDI, registeredID) present in
// cert is a violation; a ca without name constraints permits everything.
// Malformed constraints permit nothing.
bool nameConstraintsPermit(const X509Certificate& ca, const X509Certificate& cert);
