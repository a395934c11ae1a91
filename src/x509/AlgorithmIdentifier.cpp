/*
 * Reads algorithm identifiers and validity periods from ASN.1 elements and answers a wrong shape
 * with a trace line and false. AlgorithmIdentifier checks the whole element before it replaces OID
 * and parameters together through set. Validity keeps its two times as text, and the
 * remaining-time methods read notAfter anew at each call.
 */
#include "x509/AlgorithmIdentifier.h"

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"
#include "x509/Name.h"

bool AlgorithmIdentifier::parse(const ASN1Object& element) {
  if (!hasIdentifier(element, 0x30)) {
    tracePrintf("AlgorithmIdentifier Object ist keine SEQUENCE.");
    return false;
  }
  int n = childCount(element);
  if (n == 0 || !hasIdentifier(childOf(element, 0), 0x06)) {
    tracePrintf("AlgorithmIdentifier Object hat falsche Anzahl von Childs (%d).", n);
    return false;
  }
  // Parsed into a local object, so that a failure here or in the parameter check below leaves the
  // members as they were.
  ObjectIdentifier oid;
  if (!oid.parse(childOf(element, 0))) {
    tracePrintf("ObjectIdentifier Object konnte nicht geparst werden.");
    return false;
  }
  // A NULL parameter is 05 00 and nothing else.
  for (int i = 1; i < n; ++i) {
    const ASN1Object& param = childOf(element, i);
    if (param.getTypeName() == ASN1_NULL && (!hasIdentifier(param, 0x05) || !param.content.empty())) {
      tracePrintf("AlgorithmIdentifier Parameter ist kein NULL.");
      return false;
    }
  }
  std::vector<std::string> params;
  for (int i = 1; i < n; ++i) params.push_back(childOf(element, i).getValueText(true));
  // An identifier without parameters gets the single text "NULL", so parameters is never empty
  // after a successful parse.
  if (params.empty()) params.emplace_back("NULL");
  set(oid, params);
  return true;
}

void AlgorithmIdentifier::set(const ObjectIdentifier& oid, const std::vector<std::string>& params) {
  algorithm = oid;
  parameters = params;
}

void AlgorithmIdentifier::reset() {
  algorithm.clear();
  parameters.clear();
}

void AlgorithmIdentifier::print(std::ostream& out) const {
  out << "Algorithm: ";
  printObjectIdentifier(out, algorithm);
  out << "\n" << std::flush;
  for (size_t i = 0; i < parameters.size(); ++i) out << "Parameter[" << i << "]=" << parameters[i] << "\n" << std::flush;
}

namespace {

// The two type names accepted as times; the short one stands for a two-digit year, which parse
// reports in the trace.
bool isTime(const std::string& typeName) { return typeName == ASN1_UTCTIME_SHORT || typeName == ASN1_UTCTIME; }

}  // namespace

bool Validity::parse(const ASN1Object& element) {
  if (!element.isSequence()) {
    tracePrintf("Validity keine SEQUENCE");
    return false;
  }
  int n = childCount(element);
  if (n != 2) {
    tracePrintf("Validity falsche Anzahl von Childs (%d)", n);
    return false;
  }
  const ASN1Object& first = childOf(element, 0);
  const ASN1Object& second = childOf(element, 1);
  std::string firstType = first.getTypeName();
  std::string secondType = second.getTypeName();
  // Both types are checked before either text is written, so a refused element leaves notBefore
  // and notAfter unchanged.
  if (!isTime(firstType) || !isTime(secondType)) {
    tracePrintf("Validity Falsche Object Typen (%s/%s)", firstType.c_str(), secondType.c_str());
    return false;
  }
  // First the texts as they stand in the certificate, for the trace line below; derDecode then
  // writes the formatted ones into the same members.
  decodeText(first.content, notBefore);
  decodeText(second.content, notAfter);
  tracePrintf("Gültig (im Zertifikat) von %s bis %s", notBefore.c_str(), notAfter.c_str());
  if (firstType == ASN1_UTCTIME_SHORT) tracePrintf("notBefore time jahreszahl ist 2stellig");
  if (secondType == ASN1_UTCTIME_SHORT) tracePrintf("notAfter time jahreszahl ist 2stellig");
  // Each time read by its own tag: a UTCTime gets its century, a
  // GeneralizedTime of 10 or 12 digits its missing minutes and seconds.
  ASN1DecoderInterface::derDecode(first, notBefore);
  ASN1DecoderInterface::derDecode(second, notAfter);
  tracePrintf("Gültig (formatiert) von %s bis %s", notBefore.c_str(), notAfter.c_str());
  return true;
}

void Validity::reset() {
  notBefore.clear();
  notAfter.clear();
}

// Needs a notAfter text as parse leaves it. The difference in seconds is multiplied by 1/60, so
// 7200 seconds give 120 minutes and fractions are kept.
double Validity::getRemainingMinutes() const {
  TRACE_SCOPE("Validity::getRemainingMinutes");
  Time now;
  Time end;
  end.setTime(notAfter);
  // Reading the time back serves only the trace, to compare it with the stored text, and is
  // skipped when tracing is off.
  if (traceScope_.enabled()) {
    std::string back;
    end.getTimeText(back);
    TRACE("NotAfter     : %s", notAfter.c_str());
    TRACE("NotAfter(back): %s", back.c_str());
  }
  double seconds = end.secDifference(now);
  TRACE("SecDiv        : %f", seconds);
  return seconds * 0.016666666666666666;
}

// Again 1/60, now from minutes: 120 minutes give 2 hours.
double Validity::getRemainingHours() const { return getRemainingMinutes() * 0.016666666666666666; }
