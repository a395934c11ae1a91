/*
 * Decides whether the names in a certificate lie within the name constraints of a CA certificate.
 * nameConstraintsPermit fetches the constraints with certificateExtensionValue, reads them into
 * permitted and excluded bases, collects the certificate's names with namesOf and compares names
 * and bases of the same form through within. Directory names are held as pointers into the parsed
 * trees, so those trees must outlive the lists. Constraints or names that the readers reject lead
 * to a refusal.
 */
#include "x509/NameConstraintCheck.h"

#include <cstdint>
#include <vector>

#include "x509/DerAccess.h"

namespace {

const char* const kSubjectAltName = "2 5 29 17";
const char* const kNameConstraints = "2 5 29 30";
const char* const kEmailAddress = "1 2 840 113549 1 9 1";

// GeneralName choices by their context tag number.
enum NameForm : int {
  kOtherName = 0,
  kRfc822 = 1,
  kDns = 2,
  kX400 = 3,
  kDirectory = 4,
  kEdi = 5,
  kUri = 6,
  kIp = 7,
  kRegisteredId = 8,
};

struct FormName {
  int form = -1;
  ByteVec bytes;            // the IA5 text, the address octets
  // Not owned: it points into a tree that must stay alive and unmoved while this record is used.
  const ASN1Object* node = nullptr;  // a directory name: the Name SEQUENCE
};

// Changes A to Z only and ignores the locale, so other octets, including those of UTF-8 sequences,
// stay as they are.
char lowerAscii(uchar c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

std::string lowerText(const ByteVec& bytes) {
  std::string out;
  for (uchar c : bytes) out.push_back(lowerAscii(c));
  return out;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// dNSName: the constraint itself or a name below it at a label boundary; a
// leading dot names the subdomains only.
bool dnsWithin(const std::string& name, const std::string& base) {
  if (base.empty()) return true;
  if (base.front() == '.') return endsWith(name, base);
  if (name == base) return true;
  return endsWith(name, "." + base);
}

// rfc822Name: a mailbox, a host, or with a leading dot every host below.
bool mailWithin(const std::string& name, const std::string& base) {
  if (base.empty()) return true;
  size_t at = name.rfind('@');
  // A base with an @ names a single mailbox, so the whole address must be equal.
  if (base.find('@') != std::string::npos) return name == base;
  std::string host = at == std::string::npos ? name : name.substr(at + 1);
  if (base.front() == '.') return endsWith(host, base);
  return host == base;
}

// uniformResourceIdentifier: the host of the authority, compared as a
// host; a URI without an authority lies in no subtree.
bool uriWithin(const std::string& uri, const std::string& base) {
  size_t colon = uri.find(':');
  if (colon == std::string::npos || uri.compare(colon, 3, "://") != 0) return false;
  std::string authority = uri.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority.substr(0, authority.rfind(':') == std::string::npos ? authority.size()
                                                                                     : authority.rfind(':'));
  // Tested before the empty base, so a URI without a host does not match even a base that takes in
  // every host.
  if (host.empty()) return false;
  if (base.empty()) return true;
  if (base.front() == '.') return endsWith(host, base);
  return host == base;
}

bool ipWithin(const ByteVec& address, const ByteVec& base) {
  // A base is an address followed by a mask of equal length, 8 octets for IPv4 and 32 for IPv6.
  // The size test thus also keeps the two families apart.
  if (base.size() != address.size() * 2 || address.empty()) return false;
  for (size_t i = 0; i < address.size(); ++i) {
    uchar mask = base[address.size() + i];
    // Both sides are masked, so host bits set in the base do not matter. With the mask octet F0,
    // the octets 25 and 20 (hex) agree, as both give 20.
    if ((address[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

// Two RelativeDistinguishedNames: the same bytes, or the same attribute
// types with string values equal without regard to ASCII case.
bool sameRdn(const ASN1Object& a, const ASN1Object& b) {
  if (a.compareBytes(b)) return true;
  if (childCount(a) != childCount(b)) return false;
  // Attributes are compared pairwise in stored order.
  for (int i = 0; i < childCount(a); ++i) {
    const ASN1Object& x = childOf(a, i);
    const ASN1Object& y = childOf(b, i);
    if (childCount(x) != 2 || childCount(y) != 2) return false;
    if (!childOf(x, 0).compareBytes(childOf(y, 0))) return false;
    const ASN1Object& vx = childOf(x, 1);
    const ASN1Object& vy = childOf(y, 1);
    if (vx.isConstructed() || vy.isConstructed()) return false;
    // Content octets are compared without the string tag, so a PrintableString and a UTF8String
    // holding the same ASCII letters match.
    if (lowerText(vx.content.toVector()) != lowerText(vy.content.toVector())) return false;
  }
  return true;
}

// directoryName: the constraint's RDNs begin the name's.
bool directoryWithin(const ASN1Object& name, const ASN1Object& base) {
  if (childCount(base) > childCount(name)) return false;
  for (int i = 0; i < childCount(base); ++i)
    if (!sameRdn(childOf(name, i), childOf(base, i))) return false;
  return true;
}

// Expects both records to have the same form; the caller checks that, as only name.form is looked
// at here.
bool within(const FormName& name, const FormName& base) {
  switch (name.form) {
    case kDns: return dnsWithin(lowerText(name.bytes), lowerText(base.bytes));
    case kRfc822: return mailWithin(lowerText(name.bytes), lowerText(base.bytes));
    case kIp: return ipWithin(name.bytes, base.bytes);
    case kUri: return uriWithin(lowerText(name.bytes), lowerText(base.bytes));
    case kDirectory: return name.node != nullptr && base.node != nullptr && directoryWithin(*name.node, *base.node);
    default: return false;
  }
}

// The forms for which within() has a rule; a form added there has to be added here too. For the
// others the caller refuses when a constraint of that form applies.
bool comparable(int form) {
  return form == kDns || form == kRfc822 || form == kIp || form == kDirectory || form == kUri;
}

// One GeneralName element; false for one that cannot be read.
bool readGeneralName(const ASN1Object& element, FormName& out) {
  unsigned first = firstOctet(element);
  // The top two bits must mark a context-specific tag; the low five give the choice. The octet 82
  // (hex) gives 2, a DNS name, and A4 gives 4, a directory name.
  if ((first & 0xC0) != 0x80) return false;
  out.form = static_cast<int>(first & 0x1F);
  out.node = nullptr;
  out.bytes.clear();
  if (out.form == kDirectory) {
    // The directory choice wraps the Name in a tag of its own, so the SEQUENCE is its single
    // child.
    if (childCount(element) != 1 || !childOf(element, 0).isSequence()) return false;
    out.node = &childOf(element, 0);
  } else if (out.form == kRfc822 || out.form == kDns || out.form == kUri || out.form == kIp) {
    if (element.isConstructed()) return false;
    out.bytes = element.content.toVector();
  }
  // Other forms succeed with only form set, so that the caller can still see that such a name or
  // base exists.
  return true;
}

struct Subtrees {
  std::vector<FormName> permitted;
  std::vector<FormName> excluded;
};

bool readSubtrees(const ASN1Object& list, std::vector<FormName>& out) {
  for (int i = 0; i < childCount(list); ++i) {
    const ASN1Object& subtree = childOf(list, i);
    if (!subtree.isSequence() || childCount(subtree) < 1) return false;
    // minimum other than 0 and maximum are not used by any profile (RFC
    // 5280 says MUST NOT); such a subtree is not understood.
    for (int k = 1; k < childCount(subtree); ++k) {
      const ASN1Object& bound = childOf(subtree, k);
      // Accepts only an explicitly written minimum of zero, the octets 80 01 00; a maximum has
      // another tag and fails.
      bool zeroMinimum = firstOctet(bound) == 0x80 && bound.content.size() == 1 && bound.content[0] == 0;
      if (!zeroMinimum) return false;
    }
    FormName base;
    if (!readGeneralName(childOf(subtree, 0), base)) return false;
    out.push_back(base);
  }
  return true;
}

bool readConstraints(const ASN1Object& value, Subtrees& out) {
  if (!value.isSequence()) return false;
  for (int i = 0; i < childCount(value); ++i) {
    const ASN1Object& part = childOf(value, i);
    // Tag A0 holds the permitted subtrees and A1 the excluded ones; any other part makes the
    // constraints unreadable.
    if (firstOctet(part) == 0xA0) {
      if (!readSubtrees(part, out.permitted)) return false;
    } else if (firstOctet(part) == 0xA1) {
      if (!readSubtrees(part, out.excluded)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The names of the certificate the constraints apply to; false when its
// subjectAltName cannot be read.
bool namesOf(const X509Certificate& cert, ASN1Object& altNames, std::vector<FormName>& out) {
  const ASN1Object& subject = cert.getTBSChild(cert.subjectIndex);
  // An empty subject adds no directory name, so directory constraints then have nothing in the
  // subject to test.
  if (childCount(subject) > 0) {
    FormName dn;
    dn.form = kDirectory;
    dn.node = &subject;
    out.push_back(dn);
    // E-mail addresses in the subject count as rfc822 names.
    for (int i = 0; i < childCount(subject); ++i) {
      const ASN1Object& rdn = childOf(subject, i);
      for (int k = 0; k < childCount(rdn); ++k) {
        const ASN1Object& ava = childOf(rdn, k);
        if (childCount(ava) == 2 && decodedText(childOf(ava, 0)) == kEmailAddress) {
          FormName mail;
          mail.form = kRfc822;
          mail.bytes = childOf(ava, 1).content.toVector();
          out.push_back(mail);
        }
      }
    }
  }
  // Without a subjectAltName the list holds just what the subject supplied.
  if (certificateExtensionValue(cert, kSubjectAltName, altNames)) {
    if (!altNames.isSequence()) return false;
    for (int i = 0; i < childCount(altNames); ++i) {
      FormName name;
      if (!readGeneralName(childOf(altNames, i), name)) return false;
      out.push_back(name);
    }
  }
  return true;
}

}  // namespace

bool certificateExtensionValue(const X509Certificate& cert, const std::string& oid, ASN1Object& value) {
  if (cert.certificateTree.empty()) return false;
  try {
    const ASN1Object& tbs = cert.getTBSObject();
    for (int i = 0; i < childCount(tbs); ++i) {
      const ASN1Object& part = childOf(tbs, i);
      // Tag A3 marks the wrapper of the extension list, whose single child is the list itself.
      if (firstOctet(part) != 0xA3 || childCount(part) != 1) continue;
      const ASN1Object& list = childOf(part, 0);
      for (int k = 0; k < childCount(list); ++k) {
        const ASN1Object& extension = childOf(list, k);
        int n = childCount(extension);
        if (n < 2 || decodedText(childOf(extension, 0)) != oid) continue;
        // The value is the last child, which steps over an optional critical flag: index 2 of
        // three children, index 1 of two. The first extension with the OID decides the result.
        return parseContentOctets(childOf(extension, n - 1), value);
      }
    }
  } catch (const std::exception&) {
  }
  return false;
}

bool nameConstraintsPermit(const X509Certificate& ca, const X509Certificate& cert) {
  ASN1Object value;
  if (!certificateExtensionValue(ca, kNameConstraints, value)) return true;
  try {
    Subtrees constraints;
    if (!readConstraints(value, constraints)) return false;
    ASN1Object altNames;
    std::vector<FormName> names;
    if (!namesOf(cert, altNames, names)) return false;
    for (const FormName& name : names) {
      // Kept per name, so a permitted name cannot make up for another one that is not.
      bool restricted = false, permitted = false;
      for (const FormName& base : constraints.excluded) {
        if (base.form != name.form) continue;
        // Exclusion comes first and wins over any permitted subtree. A form that cannot be
        // compared is refused, since a match cannot be ruled out.
        if (!comparable(name.form) || within(name, base)) return false;
      }
      for (const FormName& base : constraints.permitted) {
        if (base.form != name.form) continue;
        restricted = true;
        if (!comparable(name.form)) return false;
        if (within(name, base)) permitted = true;
      }
      if (restricted && !permitted) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
