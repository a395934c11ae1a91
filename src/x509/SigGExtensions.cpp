/*
 * Decodes a group of single-value certificate extensions and turns some of them into display
 * lines. Where a class has an init, it gives Extension::init the expected OID and passes the
 * stored value on to setExtnValue. The setExtnValue methods set present as their last step, after
 * any check that can throw. The toText methods copy present to filled and add lines only if it is
 * true, so they belong after parsing.
 */
#include "x509/SigGExtensions.h"

#include <cmath>
#include <cstdlib>

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/DerAccess.h"
#include "x509/Name.h"

// Restriction calls this when it is displayed, without a blank; AdditionalInformation calls it
// while parsing, with one.
std::u16string typedTextToDisplay(const std::string& typedText, bool appendBlank) {
  bool hex = false;
  std::string value;
  splitStringData(typedText, hex, value);
  if (appendBlank) value += ' ';
  return UString(value, hex ? 1 : 0);
}

namespace {

std::u16string labelled(int32_t id, const std::string& value) { return getCertMsgText(id) + u" " + UString(value); }

}  // namespace

// ---- LiabilityLimitationFlag ------------------------------------------------------

void LiabilityLimitationFlag::init(const ASN1Object& element) {
  // Set before Extension::init so that the base class knows both OIDs while it handles the
  // element.
  setAlternativeExtnID("0 2 262 1 10 12 0");
  Extension::init(element, "LiabilityLimitationFlag", "0 2 262 1 10 12");
  // Cleared before decoding, so a value that is refused leaves the flag false.
  limitationSet = false;
  setExtnValue(std::as_const(extnValue).node());
}

void LiabilityLimitationFlag::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("LiabilityLimitationFlag::setExtnValue");
  if (traceScope_.enabled()) TRACE("Struktur:\r\n%s", structureListing(value).c_str());
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (tree.getTypeName() != ASN1_BOOLEAN) throw BaseException("");
  std::string text;
  if (!ASN1DecoderInterface::derDecode(tree, text)) throw BaseException("");
  // Any decoded text other than ASN1_TRUE counts as no limitation.
  limitationSet = text == ASN1_TRUE;
  present = true;
  TRACE("available");
}

// ---- DateOfCertGen ------------------------------------------------------------------

void DateOfCertGen::init(const ASN1Object& element) {
  Extension::init(element, "DateOfCertGen", "1 3 36 8 3 1");
  setExtnValue(std::as_const(extnValue).node());
}

void DateOfCertGen::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("DateOfCertGen::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!ASN1DecoderInterface::derDecode(tree, genTime)) throw BaseException("");
  present = true;
  TRACE("available");
}

// ---- MonetaryLimit ------------------------------------------------------------------

void MonetaryLimit::init(const ASN1Object& element) {
  Extension::init(element, "MonetaryLimit", "1 3 36 8 3 4");
  setExtnValue(std::as_const(extnValue).node());
}

// Also called by QCStatement without init, with a limit that it has wrapped as an octet string.
void MonetaryLimit::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("MonetaryLimit::setExtnValue");
  TRACE(" ");
  ASN1Object tree;
  const char* error = nullptr;
  // The order of the chain matters: the children are looked at only after the value is known to be
  // a sequence of three. The first failed test supplies the message, and since the fields are
  // assigned after the chain, a refused value leaves them as they were.
  if (!parseExtensionContent(value, tree)) error = "Content Octets sind nicht ASN1";
  else if (!tree.isSequence()) error = "Content Octets sind keine Sequence";
  else if (childCount(tree) != 3) error = "Sequence muss 3 Elemente beinhalten";
  // The currency is a PrintableString code or, as the standard also allows,
  // an INTEGER (ISO 4217 number).
  else if (!childOf(tree, 0).isPrintableString() && !childOf(tree, 0).isInteger())
    error = "1. Element ist kein Printable String";
  else if (!childOf(tree, 1).isInteger()) error = "2. Element ist kein Integer";
  else if (!childOf(tree, 2).isInteger()) error = "3. Element ist kein Integer";
  if (error != nullptr) {
    TRACE("ERROR: %s", error);
    throw BaseException(error);
  }
  currency = decodedText(childOf(tree, 0));
  amount = decodedText(childOf(tree, 1));
  exponent = decodedText(childOf(tree, 2));
  present = true;
  TRACE("Extension OK");
}

// Amount "5" with exponent "3" gives 5000; "1234" with "-2" gives 12.34 and so 12. Empty fields
// read as 0.
long long MonetaryLimit::limitValue() const {
  double a = static_cast<double>(std::strtoll(amount.c_str(), nullptr, 10));
  double e = static_cast<double>(std::strtoll(exponent.c_str(), nullptr, 10));
  double limit = std::trunc(a * std::pow(10.0, e));
  // Values beyond 64 bits are shown at the bound.
  if (!(limit < 9.2e18)) return INT64_MAX;
  if (!(limit > -9.2e18)) return INT64_MIN;
  return static_cast<long long>(limit);
}

// Adds four lines: the three fields as decoded, then the computed limit, for example 5, 3 and 5000
// after the currency.
void MonetaryLimit::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  lines.push_back(labelled(CE_IFC_MONETARYLIMIT_CUR, currency));
  lines.push_back(labelled(CE_IFC_MONETARYLIMIT_AMO, amount));
  lines.push_back(labelled(CE_IFC_MONETARYLIMIT_EXP, exponent));
  lines.push_back(labelled(CE_IFC_MONETARYLIMIT_LIM, std::to_string(limitValue())));
}

// ---- ICCSN --------------------------------------------------------------------------

void ICCSN::init(const ASN1Object& element) {
  Extension::init(element, "ICCSN", "1 3 36 8 3 6");
  setExtnValue(std::as_const(extnValue).node());
}

// Reads the octets of the value directly, with no inner ASN.1: two for the country, three for the
// issuer, the rest as an integer. Ten octets split into 2, 3 and 5. With exactly five the serial
// number is "0". A country or issuer for which the octets do not suffice keeps its former content,
// and present is set in every case.
void ICCSN::setExtnValue(const ASN1Object& value) {
  const ByteVec& octets = value.content;
  if (octets.size() >= 2) countryCode.assign(octets.begin(), octets.begin() + 2);
  if (octets.size() > 4) issuerAcronym.assign(octets.begin() + 2, octets.begin() + 5);
  if (octets.size() > 5) decodeInteger(ByteVec(octets.begin() + 5, octets.end()), serialNumber);
  else serialNumber = "0";
  present = true;
}

// ---- PKReference --------------------------------------------------------------------

void PKReference::init(const ASN1Object& element) {
  Extension::init(element, "PKReference", "1 3 36 8 3 7");
  setExtnValue(std::as_const(extnValue).node());
}

void PKReference::setExtnValue(const ASN1Object& value) {
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // The content must be another octet string inside the extension value; the reference is the text
  // form of its bytes.
  if (!tree.isOctetString()) throw BaseException("");
  decodeHex(tree.content, reference);
  present = true;
}

// ---- Restriction --------------------------------------------------------------------

void Restriction::init(const ASN1Object& element) {
  Extension::init(element, "Restriction", "1 3 36 8 3 8");
  setExtnValue(std::as_const(extnValue).node());
}

void Restriction::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("Restriction::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // Kept with its type prefix, because typedTextToDisplay needs that to choose the conversion in
  // toText.
  restrictionText = tree.getValueText(true);
  present = true;
  TRACE("available");
}

void Restriction::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  lines.push_back(typedTextToDisplay(restrictionText, false));
}

// ---- AdditionalInformation ----------------------------------------------------------

void AdditionalInformation::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("AdditionalInformation::setExtnValue");
  TRACE(" ");
  ASN1Object tree;
  if (!parseExtensionContent(value, tree)) {
    TRACE("ERROR: %s", "Content Octets sind nicht ASN1");
    throw BaseException("Content Octets sind nicht ASN1");
  }
  // Converted here already, so toText only copies the finished text.
  information = typedTextToDisplay(tree.getValueText(true), true);
  present = true;
  TRACE("Extension OK");
}

void AdditionalInformation::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  lines.push_back(information);
}
