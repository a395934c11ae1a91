#pragma once
// Distinguished names compared as a directory compares them: the
// attributes of each RDN in any order, string values without case and
// without insignificant spaces, whatever string type holds them; values of
// other types by their DER.
#include <string>

#include "asn1/ASN1Object.h"

// A key equal for two names exactly when they match; a name that is no
// sequence of attribute sets keys by its DER.
std::string nameMatchKey(const ASN1Object& name);
bool namesMatch(const ASN1Object& first, const ASN1Object& second);
// The key of the base name with one more RDN appended, given as the set of
// its attributes under any tag (a name relative to the base); false when
// the base or the RDN is malformed.
bool relativeNameMatchKey(const ASN1Object& base, const ASN1Object& relative, std::string& key);
