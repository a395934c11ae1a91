/*
 * Reads the qualified-certificate statements and the validity model out of their extension values.
 * In both classes init lets Extension::init take the element apart and then passes the stored
 * value to setExtnValue, which decodes it and sets present last. QCStatement keeps the statement
 * OIDs in order and stores the values of two of them separately; toText joins them again by OID.
 */
#include "x509/QCStatement.h"

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1ObjectFactory.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

void QCStatement::init(const ASN1Object& element) {
  TRACE_SCOPE("QCStatement::init");
  statements.clear();
  Extension::init(element, "QCStatement", "1 3 6 1 5 5 7 1 3");
  TRACE("super init finish");
  setExtnValue(std::as_const(extnValue).node());
}

// Appends to statements, which init empties beforehand. Child 1 is read just for the limit and the
// retention period, so a statement made of an OID alone is accepted.
void QCStatement::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("QCStatement::setExtnValue");
  retentionPeriod.clear();
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (traceScope_.enabled()) TRACE("QCStatement:\r\n%s", structureListing(tree).c_str());
  if (!tree.isSequence()) throw BaseException("Keine Sequence für QCStatement");
  for (int i = 0; i < childCount(tree); ++i) {
    const ASN1Object& statement = childOf(tree, i);
    ObjectIdentifier id;
    CertParser::parseObjectIdentifier(childOf(statement, 0), id);
    statements.push_back(id);
    if (id.oidText == "0 4 0 1862 1 2") {
      TRACE("Parse MonetaryLimit");
      ByteVec encoded;
      childOf(statement, 1).getData(encoded);
      ASN1Object octets;
      // MonetaryLimit::setExtnValue expects an extension value, that is, an octet string around
      // the encoded sequence. The statement holds the bare sequence, so its encoding is wrapped
      // first.
      ASN1ObjectFactory().createOctetString(&octets, nullptr, encoded);
      limitValue.setExtnValue(octets);
    } else if (id.oidText == "0 4 0 1862 1 3") {
      retentionPeriod = UString(decodedText(childOf(statement, 1)));
    }
  }
  present = true;
  TRACE("parse qcstatement finish");
}

bool QCStatement::hasQcComplience() const {
  for (const ObjectIdentifier& id : statements)
    if (id.oidText == "0 4 0 1862 1 1") return true;
  return false;
}

// Writes one line for each statement, its name or else its OID, followed by its value. A limit
// that was parsed adds four lines, so that statement takes five in all; a retention period takes
// two.
void QCStatement::toText(bool& filled, TextLines& lines) const {
  filled = present;
  if (!present) return;
  for (const ObjectIdentifier& id : statements) {
    lines.push_back(id.getName().empty() ? UString(id.oidText) : id.getName());
    if (id.oidText == "0 4 0 1862 1 2") {
      // Taken separately so that the answer of the limit does not overwrite filled.
      bool shown = false;
      limitValue.toText(shown, lines);
    } else if (id.oidText == "0 4 0 1862 1 3") {
      lines.push_back(retentionPeriod);
    }
  }
}

void ValidityModel::init(const ASN1Object& element) {
  Extension::init(element, "ValidityModel", "1 3 6 1 4 1 8301 3 5");
  setExtnValue(std::as_const(extnValue).node());
}

void ValidityModel::setExtnValue(const ASN1Object& value) {
  TRACE_SCOPE("ValidityModel::setExtnValue");
  ASN1Object tree;
  parseExtensionContent(value, tree);
  // Other shapes and unknown model OIDs end quietly without setting present, where QCStatement
  // throws.
  if (childCount(tree) > 2 || !tree.isSequence()) return;
  ObjectIdentifier id;
  CertParser::parseObjectIdentifier(childOf(tree, 0), id);
  TRACE("Validity Model OID: %s", id.oidText.c_str());
  if (id.oidText == "1 3 6 1 4 1 8301 3 5 1") chainModel = true;
  else if (id.oidText == "1 3 6 1 4 1 8301 3 5 2") chainModel = false;
  else return;
  TRACE("Validity Model    : %s", chainModel ? "kette" : "schale");
  present = true;
  TRACE("available");
}
