/*
 * Decodes the procuration and declaration-of-majority extensions and renders them as lines of
 * display text. In both classes init runs the base init and then setExtnValue, which fills the
 * fields and sets present at the end; toText reads only those fields and yields nothing while
 * present is false. Procuration hands its last element to SigningFor, which settles whether a
 * third person or a reference to a certificate is meant. Flags record which alternative was
 * decoded, and toText chooses its lines by them.
 */
#include "x509/Procuration.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/DerAccess.h"

namespace {

// Joins the message text and the value with one space; the value is widened to UTF-16 to match the
// message.
std::u16string labelled(int32_t id, const std::string& value) { return getCertMsgText(id) + u" " + UString(value); }

}  // namespace

// The alternative is found by trial: the element is read as the third person's name, and only if
// that throws is it read as a certificate reference. hasThirdPerson is the sole sign of which
// fields count, because a failed attempt may have touched thirdPerson.
void SigningFor::init(const ASN1Object& element) {
  TRACE_SCOPE("SigningFor::init");
  if (traceScope_.enabled()) TRACE("SigningFor=\n%s", structureListing(element).c_str());
  hasThirdPerson = false;
  try {
    thirdPerson.init(element);
    // Reached only if the name was read without an exception, so the flag cannot be set for a
    // failed attempt.
    hasThirdPerson = true;
    return;
  } catch (...) {
  }
  const ASN1Object& issuerSerial = childOf(element, 0);
  int n = childCount(issuerSerial);
  if (n < 1 || n > 2) {
    TRACE("throw BaseException()");
    throw BaseException("");
  }
  // Read into a local, so certRefIssuer changes only after the serial number has been decoded as
  // well.
  GeneralNames issuer;
  issuer.init(childOf(issuerSerial, 0));
  certRefSerialNumber = decodedText(childOf(issuerSerial, 1));
  certRefIssuer = std::move(issuer);
}

void Procuration::init(const ASN1Object& element) {
  Extension::init(element, "Procuration", "1 3 36 8 3 2");
  setExtnValue(std::as_const(extnValue).node());
}

void Procuration::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("Procuration::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (traceScope_.enabled()) {
    TRACE("Bytes %d", static_cast<int>(value.content.size()));
    TRACE_HEX(value.content.data(), static_cast<int32_t>(value.content.size()));
    TRACE("Struktur=\n%s", structureListing(tree).c_str());
  }
  int n = childCount(tree);
  // The signingFor element is mandatory and is fetched at n - 1, which would be -1 for an empty
  // sequence.
  if (n == 0) throw IndexException(0, 0, "Procuration");
  // Stops before the last child, which is signingFor. With one child the loop does not run, and
  // country and typeOfSubstitution are left alone.
  for (int i = 0; i + 1 < n; ++i) {
    // The optional fields are explicitly tagged, so the actual string is the first child inside
    // the tag.
    const ASN1Object& inner = childOf(childOf(tree, i), 0);
    std::string text;
    if (!ASN1DecoderInterface::derDecode(inner, text)) {
      TRACE("throw BaseException(decode err)");
      throw BaseException("decode err");
    }
    std::string tmp;
    // The length of the text, not the tag, picks the field: "DE" goes to country, "Prokura" to
    // typeOfSubstitution.
    if (text.size() == 2) {
      tmp = country = text;
    } else {
      bool hex = false;
      std::string part;
      // The type name is put in front because the splitter takes type and text as one string; it
      // returns the bare text and whether that text is hex, which selects the conversion in the
      // next step.
      splitStringData(inner.getTypeName() + " " + text, hex, part);
      tmp = typeOfSubstitution = wstring2ansi(UString(part, hex ? 1 : 0));
    }
    TRACE("tmp.size()=%d  /  tmp=%s", static_cast<int>(tmp.size()), tmp.c_str());
  }
  signingFor.init(childOf(tree, n - 1));
  present = true;
}

void Procuration::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  // Earlier content of lines is dropped, but only when there is something to show; with present
  // false the caller's lines stay.
  lines.clear();
  if (!country.empty()) lines.push_back(labelled(CE_IFC_PROCURATION_COUNTRY, country));
  if (!typeOfSubstitution.empty()) lines.push_back(labelled(CE_IFC_PROCURATION_TOS, typeOfSubstitution));
  lines.push_back(getCertMsgText(CE_IFC_PROCURATION_SIGNINGFOR));
  if (signingFor.hasThirdPerson) {
    lines.push_back(getCertMsgText(CE_IFC_PROCURATION_THIRDPERSON));
    signingFor.thirdPerson.toText(lines);
  } else {
    lines.push_back(getCertMsgText(CE_IFC_PROCURATION_CERTREF));
    lines.push_back(getCertMsgText(CE_IFC_PROCURATION_ISSUER));
    signingFor.certRefIssuer.toText(lines);
    lines.push_back(labelled(CE_IFC_PROCURATION_SERNO, signingFor.certRefSerialNumber));
  }
}

void DeclarationOfMajority::init(const ASN1Object& element) {
  Extension::init(element, "DeclarationOfMajority", "1 3 36 8 3 5");
  setExtnValue(std::as_const(extnValue).node());
}

void DeclarationOfMajority::setExtnValue(const ASN1Object& value) {
  // Reset first so that decoding again leaves no flag from the previous value. Each flag is set
  // only after its field has been decoded, and present falls to false until the end.
  hasNotYoungerThan = hasFullAgeAtCountry = hasDateOfBirth = false;
  present = false;
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // The content is a choice, so the tag number of the root selects the field and at most one flag
  // becomes true.
  switch (tagNumberOf(tree)) {
    case 0:
      // Implicit tagging hides the type of the value, so it is named to the decoder explicitly;
      // the date of birth below needs the same.
      if (!ASN1DecoderInterface::derDecode(std::string(ASN1_INTEGER), tree.content, notYoungerThan))
        throw BaseException("");
      hasNotYoungerThan = true;
      break;
    case 1: {
      int n = childCount(tree);
      if (n > 2) throw BaseException("");
      if (n == 0) throw IndexException(0, 0, "DeclarationOfMajority");
      // fullAge has the default TRUE and may be left out. Two children are the flag and the
      // country, while a single child is the country alone and fullAge becomes true.
      if (n == 2) {
        std::string flag;
        if (!ASN1DecoderInterface::derDecode(childOf(tree, 0), flag)) throw BaseException("");
        fullAge = flag != ASN1_FALSE;
      } else {
        fullAge = true;
      }
      // The country is the last child in both forms: index 1 with the flag, index 0 without it.
      if (!ASN1DecoderInterface::derDecode(childOf(tree, n - 1), country)) throw BaseException("");
      hasFullAgeAtCountry = true;
      break;
    }
    case 2:
      if (!ASN1DecoderInterface::derDecode(std::string(ASN1_UTCTIME), tree.content, dateOfBirth))
        throw BaseException("");
      hasDateOfBirth = true;
      break;
    default:
      break;
  }
  present = true;
}

void DeclarationOfMajority::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  // Lines are appended here without clearing, so the text can follow what the caller has already
  // collected.
  if (hasNotYoungerThan) lines.push_back(labelled(CE_IFC_DECLARATIONOFMAJORITY_NYT, notYoungerThan));
  if (hasFullAgeAtCountry) {
    lines.push_back(getCertMsgText(CE_IFC_DECLARATIONOFMAJORITY_FAAC_FA) + u" " +
                    getCertMsgText(fullAge ? CE_IFC_LIAB_SET : CE_IFC_UNSET));
    lines.push_back(labelled(CE_IFC_DECLARATIONOFMAJORITY_FAAC_C, country));
  }
  if (hasDateOfBirth) lines.push_back(labelled(CE_IFC_DECLARATIONOFMAJORITY_DOB, dateOfBirth));
}
