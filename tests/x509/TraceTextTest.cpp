// The trace lines that name why a structure was refused.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/CertParser.h"
#include "x509/X509AttributeCertificate.h"
#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"

namespace {

// Searches the whole captured text, not just the newest line. Each check therefore needs wording
// that no earlier step has already traced.
bool contains(TraceCapture& capture, const std::string& text) {
  return capture.text().find(text) != std::string::npos;
}

// Builds an attribute certificate in which only the holder varies. It is passed as a finished
// element so that a test can choose its tag as well as its content.
ByteVec acWithHolder(const ByteVec& holder) {
  ByteVec issuer = derSeq({derTlv(0xA4, derSeq({}))});
  ByteVec alg = derSeq({derOid("1.2.840.113549.1.1.11")});
  ByteVec validity = derSeq({derText(0x18, "20240101000000Z"), derText(0x18, "20250101000000Z")});
  ByteVec body = derSeq({hexToBytes("02 01 01"), holder, issuer, alg, hexToBytes("02 01 05"), validity, derSeq({})});
  return derSeq({body, alg, hexToBytes("03 01 00")});
}

}  // namespace

TEST(TraceTextTest, RefusalsAreNamed) {
  ByteVec der = readX509Fixture("ac-full.der");  // makes the fixtures before the capture starts
  TraceCapture capture("all nohdr");
  TRACE_SCOPE("TraceTextTest");
  // The expected text is compared letter for letter with the trace, so changing the wording of a
  // message means changing it here too.
  struct Case {
    ByteVec holder;
    const char* text;
  };
  for (const Case& c : {Case{derSeq({}), "Wrong Tag Numbere 30."}, Case{hexToBytes("A2 00"), "Wrong Tag Numbere a2."}}) {
    X509AttributeCertificate ac;
    EXPECT_FALSE(ac.parse(derNode(acWithHolder(c.holder))));
    EXPECT_TRUE(contains(capture, c.text)) << c.text;
  }
  X509AttributeCertificate four;
  // Four top-level elements are one too many; the message gives the number found in parentheses.
  EXPECT_FALSE(four.parse(derNode(derSeq({hexToBytes("30 00"), hexToBytes("30 00"), hexToBytes("03 01 00"), hexToBytes("05 00")}))));
  EXPECT_TRUE(contains(capture, "AttributeCertificate Object falsche Anzahl von Childs (4)."));

  Validity validity;
  EXPECT_FALSE(validity.parse(derNode(derSeq({derText(0x17, "990101000000Z"), hexToBytes("02 01 01")}))));
  // Both types found are named, although only the second, the INTEGER, is out of place.
  EXPECT_TRUE(contains(capture, "Validity Falsche Object Typen (UTCTIME_SHORT/INTEGER)"));
  AlgorithmIdentifier id;
  EXPECT_FALSE(id.parse(derNode(derSeq({}))));
  EXPECT_TRUE(contains(capture, "AlgorithmIdentifier Object hat falsche Anzahl von Childs (0)."));

  ASN1Object tree = derNode(readX509Fixture("ee.der"));
  ASN1Object tbs = *tree.children[0];
  // Two further elements are added to a real TBS part so that its field count no longer fits the
  // version. The parser is called directly on the changed tree, and the refusal must come as an
  // exception as well as a trace line.
  tbs.addObject(derNode(hexToBytes("81 01 00")));
  tbs.addObject(derNode(hexToBytes("82 01 00")));
  X509Certificate cert;
  EXPECT_THROW(CertParser::instance().parseTBSCertificate(tbs, cert, cert), BaseException);
  EXPECT_TRUE(contains(capture, "X509v3 Zertifikate muessen 8 TBS Felder haben"));

  X509Extensions block;
  // The second extension has an identifier but no value. Its failure has to be caught inside and
  // traced, since an exception leaving this call would fail the test; the first extension is still
  // reported.
  block.parseExtensions(derNode(derSeq({derExtension("1.3.6.1.4.1.8301.3.5", derSeq({derOid("1.3.6.1.4.1.8301.3.5.1")})),
                                        derSeq({derOid("1.2.3")})})));
  EXPECT_TRUE(contains(capture, "Validity Model    : kette"));
  EXPECT_TRUE(contains(capture, "!parsed : try->catch"));
  EXPECT_TRUE(contains(capture, "fertig"));

  RefPtr<Attribute> charging(new ChargingIdentity());
  // Reading is done in two steps: parse takes the attribute apart, and expandAttribute then checks
  // the values and refuses this one.
  charging->parse(derNode(derSeq({derOid("1.3.6.1.5.5.7.10.3"), derSet({derSeq({derSeq({hexToBytes("02 01 07")})})})})));
  EXPECT_FALSE(charging->expandAttribute());
  // The count in the messages starts at 1, so the only value is number 1. The inner step reports
  // first what was wrong, the outer one which attribute it concerns.
  EXPECT_TRUE(contains(capture, "Fehlerhafter Type für Value 1"));
  EXPECT_TRUE(contains(capture, "Fehler beim parsen von Attr 1"));
  RefPtr<Attribute> clearance(new Clearance());
  // The clearance itself has a valid policy identifier; the fault sits one level deeper, in its
  // only security category, and must make the whole clearance fail.
  clearance->parse(derNode(derSeq({derOid("2.5.1.5.55"),
                                   derSet({derSeq({derOid("1.2.3"), derSet({derSeq({hexToBytes("02 01 01"), hexToBytes("05 00")})})})})})));
  EXPECT_FALSE(clearance->expandAttribute());
  EXPECT_TRUE(contains(capture, "SecurityCategory 1 fehlerhaft"));
  EXPECT_TRUE(contains(capture, "Clearance 1 fehlerhaft"));
}
