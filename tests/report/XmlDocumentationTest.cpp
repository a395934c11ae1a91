// The XML verification documentation: element names, tags, escaping, section
// selection, certificate regions and the two document layouts.
#include <algorithm>

#include "report/XmlTestSupport.h"

namespace {

// gtest runs SetUp once before the first test, so tests start with the English message maps. The
// maps are shared by the whole process: a test that loads another catalog has to load English
// again before it ends.
struct Catalog : ::testing::Environment {
  void SetUp() override { initMsgMaps(kCatalogEnglish); }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Catalog());

// Takes UTF-16 literals so that an umlaut reaches formatEntityname as one Latin-1 byte; a narrow
// literal in a UTF-8 source would hold two.
std::string latin1(const char16_t* text) { return toLatin1Bytes(text); }

// The rows fix the naming rule: a blank is dropped and the next letter capitalised, while the
// first letter of the name keeps its case. Umlauts become two letters ("a ü" gives "aUe"), and
// other characters, ß among them, vanish without capitalising what follows ("a--b" gives "ab"). A
// placeholder such as %ls goes as a whole. A leading digit gets an x in front, because an XML name
// cannot start with a digit.
TEST(XmlElementNames, FormatEntityname) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Accomplished proofs", "AccomplishedProofs"},
      {latin1(u"Prüfdokumentation"), "Pruefdokumentation"},
      {latin1(u"über alles"), "ueberAlles"},
      {latin1(u"a ü"), "aUe"},
      {"Signature %ls", "Signature"},
      {"Label ", "Label"},
      {"2 x", "x2X"},
      {"a--b", "ab"},
      {"", ""},
      {"Shell_3", "Shell3"},
      {"2 paths", "x2Paths"},
      {latin1(u"Prüfergebnis"), "Pruefergebnis"},
      {latin1(u"Gültigkeitszeitraum"), "Gueltigkeitszeitraum"},
      {latin1(u"Straße \"x\"\r\n"), "StraeX"},
      {latin1(u"Ä Ö Ü ä ö ü"), "AeOeUeAeOeUe"},
      {"VXB_VDOC_MATCODE_HINT_LABEL", "VXBVDOCMATCODEHINTLABEL"},
      {"100 % sure", "x100Sure"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatEntityname(c.in), c.out) << c.in;
}

// Element names are derived from the message texts, so rewording a catalog entry renames an
// element in the document. This table pins the names that readers of the XML see in either
// language.
TEST(XmlElementNames, HeadingsInBothLanguages) {
  struct Case {
    int32_t id;
    const char* english;
    const char* german;
  } cases[] = {
      {VXB_VDOC_VALIDITY, "PeriodOfValidity", "Gueltigkeitszeitraum"},
      {VXB_VDOC_RESULT, "Result", "Ergebnis"},
      {VXB_VDOC_SUMMARY, "Summary", "Zusammenfassung"},
      {VXB_VDOC_ACCOMPLISHED_PROOFS, "AccomplishedProofs", "DurchgefuehrtePruefungen"},
      {VXB_VDOC_DETAILS, "Details", "Details"},
      {VXB_VDOC_CERTCONTENT, "CertificateContent", "Zertifikatsinhalte"},
      {VXB_VDOC_PROOFDOCU, "VerificationDocumentation", "Pruefdokumentation"},
      {VXB_VDOC_SIGNATURE, "Signature", "Signatur"},
      {VXB_VDOC_CERTPATH, "CertificatePath", "Zertifikatspfad"},
      {VXB_VDOC_SIGNCERT, "SignatureCertificate", "Signaturzertifikat"},
      {VXB_VDOC_PROOF, "Proof", "Pruefung"},
      {VXB_VDOC_ISSUERCERTS, "IssuerCertificates", "Ausstellerzertifikate"},
      {VXB_VDOC_ISSUERCERT, "IssuerCertificate", "Ausstellerzertifikat"},
      {VXB_VDOC_ROOTCERT, "RootCertificate", "Wurzelzertifikat"},
      {VXB_VDOC_PROOFRESULT, "ProofResult", "Pruefergebnis"},
      {VXB_VDOC_OCSP, "OCSP", "OCSP"},
      {VXB_VDOC_TSP, "TSP", "TSP"},
      {VXB_VDOC_FILESIGNATURE, "FileSignature", "Dateisignatur"},
      {VXB_VDOC_MATCODE_HINT_LABEL, "VXBVDOCMATCODEHINTLABEL", "WichtigerHinweis"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatEntityname(toLatin1Bytes(headingLabel(c.id).wstr())), c.english) << c.id;
  // Replaces the maps that headingLabel reads, so the same ids now have to yield the German names.
  initMsgMaps(kCatalogGerman);
  for (const Case& c : cases)
    EXPECT_EQ(formatEntityname(toLatin1Bytes(headingLabel(c.id).wstr())), c.german) << c.id;
  // The loops use EXPECT and not ASSERT, so a failing row cannot leave the test before English is
  // back for the tests that follow.
  initMsgMaps(kCatalogEnglish);
}

TEST(XmlText, Escapes) {
  struct Case {
    // Some inputs are split into two literals because a hex escape takes in every hex digit after
    // it: "\x01b" would be one character, not U+0001 and b. The emoji is a surrogate pair in
    // UTF-16, D83D DE00, which must be joined before it is written: 0x10000 + 0x3D * 0x400 + 0x200
    // = 0x1F600.
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"<b>&'", "&lt;b&gt;&amp;&apos;"},
      {u"\"q\"", "&quot;q&quot;"},
      {u"ä ß", "&#xE4; &#xDF;"},
      {u"ÄÖÜöü", "&#xC4;&#xD6;&#xDC;&#xF6;&#xFC;"},
      {u"é", "\xE9"},
      {u"a\r\nb\tc", "a\r\nb\tc"},
      // Beyond Latin-1: a character reference; controls and lone
      // surrogates cannot stand in XML and become U+FFFD.
      {u"€", "&#x20AC;"},
      {u"\U0001F600", "&#x1F600;"},
      {std::u16string(u"a\x01" "b\x1F"), "a&#xFFFD;b&#xFFFD;"},
      {std::u16string(1, char16_t(0xD800)), "&#xFFFD;"},
      {std::u16string(1, char16_t(0xFFFE)), "&#xFFFD;"},
      // Runs of plain characters around the others, at either end.
      {u"A1 B2 C3 D4 E5 F6", "A1 B2 C3 D4 E5 F6"},
      {u" ~<~ ", " ~&lt;~ "},
      {u"<0A 1B>", "&lt;0A 1B&gt;"},
      {u"ab\U0001F600cd\u00e4", "ab&#x1F600;cd&#xE4;"},
      {std::u16string(u"x\x7F" "y"), "x\x7Fy"},
      {std::u16string(u"end") + char16_t(0xD800), "end&#xFFFD;"},
      {std::u16string(u"a\x1F") + u"bc\r", "a&#xFFFD;bc\r"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeXmlText(c.in), c.out);
  // The overload for byte strings reads Latin-1, one character per byte: E4 and DF give the same
  // references as ä and ß above.
  EXPECT_EQ(escapeXmlText(std::string("\xE4\xDF<")), "&#xE4;&#xDF;&lt;");
}

// Begin and end tags work on one shared stack of open elements, which supplies both the
// indentation (two blanks per open element) and the name to close. An end tag that directly
// follows its own begin tag has no line break in front; one that follows a child's end tag has.
TEST(XmlTags, IndentationAndEndTagRule) {
  // Kept in a local so that it lasts to the end of the test, while the shared stack is in use.
  auto lock = documentLock();
  // The expected strings count their indentation from depth 0, so an element left open earlier
  // would shift all of them. Hence ASSERT.
  ASSERT_EQ(openElementDepth(), 0);
  std::ostringstream out;
  beginTag(UniString("a"), out);
  beginTag(UniString("b"), out);
  EXPECT_EQ(out.str(), "\r\n<a>\r\n\r\n  <b>\r\n");
  // Empties the buffer so that the next comparison sees the output of one call alone.
  out.str("");
  // The label runs through the naming rule, so "Verified file" becomes VerifiedFile. With a and b
  // open the depth is 2, which gives four blanks.
  beginTag(UniString("Verified file"), out);
  EXPECT_EQ(out.str(), "\r\n    <VerifiedFile>\r\n");
  out.str("");
  endTag(out);
  EXPECT_EQ(out.str(), "    </VerifiedFile>\r\n");
  out.str("");
  endTag(out);
  EXPECT_EQ(out.str(), "\r\n  </b>\r\n");
  endTag(out);
  EXPECT_EQ(openElementDepth(), 0);
  // No open element: nothing.
  EXPECT_EQ(buildEndTag(), "");
  // A label without letters or digits still names its element.
  std::string tag = buildBeginTag(std::string("--"));
  EXPECT_EQ(tag, "\r\n<x>\r\n");
  EXPECT_EQ(buildEndTag(), "</x>\r\n");
}

// A status of -1 prints a separator, so the lines form section 0 (A), section 1 (B, C) and section
// 2 (D and an empty line). Section -1 stands for all of them. The mask is matched against the line
// status: section 1 with mask 4 leaves just C. Section 2 with mask 16 picks the line with the
// empty text, and an empty text gives no element.
TEST(XmlSections, SectionSelectionAndOrder) {
  XmlTreeScope scope;
  printLines("SectionNode", {{1, "A"}, {-1, ""}, {2, "B"}, {4, "C"}, {-1, ""}, {8, "D"}, {16, ""}});
  StatusNode* node = StatusTree::getInstance()->findNode(StatusNodeName("SectionNode"));
  ASSERT_NE(node, nullptr);
  struct Case {
    int section;
    int32_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {1, -1, {"SectionNode2", "SectionNode4"}},
      {-1, -1, {"SectionNode1", "SectionNode2", "SectionNode4", "SectionNode8"}},
      {0, -1, {"SectionNode1"}},
      {1, 4, {"SectionNode4"}},
      {2, 16, {}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    printOrderedNodeContent(node, "SectionNode", out, c.section, c.mask, nullptr);
    std::string text = out.str();
    size_t elements = 0;
    // Each element written has one end tag, so counting "</" counts the elements and shows any
    // that the name search below would miss.
    for (size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 1)) ++elements;
    EXPECT_EQ(elements, c.names.size()) << c.section;
    // Carried from one name to the next, so the names must also appear in this order.
    size_t at = 0;
    for (const std::string& name : c.names) {
      at = text.find("<" + name + ">", at);
      EXPECT_NE(at, std::string::npos) << name;
    }
    EXPECT_EQ(text.find("SEPERATOR"), std::string::npos);
  }
  printLines("OrderNode", {{1, "one"}, {2, "two"}, {4, "four"}});
  std::ostringstream out;
  // The key list both sorts and selects: status 2 comes before 1, and status 4, which is not in
  // the list, is left out.
  SortKeyArray order = SortKeyArray::ofStatuses({2, 1});
  printOrderedNodeContent(StatusTree::getInstance()->findNode(StatusNodeName("OrderNode")), "OrderNode", out, 0, -1,
                          &order);
  EXPECT_EQ(out.str(),
            "\r\n<OrderNode2>\r\ntwo\r\n</OrderNode2>\r\n\r\n<OrderNode1>\r\none\r\n</OrderNode1>\r\n");
  EXPECT_EQ(openElementDepth(), 0);
}

TEST(XmlSections, LineWithoutLabelFallsBackToNodeAndStatus) {
  StatusTree::getInstance()->getRoot()->clearTexts();
  // No XmlTreeScope here, as it would install a translator. The texts are therefore cleared by
  // hand, and the element name has to come from node and status: Unlabelled and 8.
  StatusTree::getInstance()->setTranslator(nullptr);
  printLines("Unlabelled", {{8, "text"}});
  std::ostringstream out;
  printOrderedNodeContent(StatusTree::getInstance()->findNode(StatusNodeName("Unlabelled")), "Unlabelled", out, -1,
                          -1, nullptr);
  EXPECT_EQ(out.str(), "\r\n<Unlabelled8>\r\ntext\r\n</Unlabelled8>\r\n");
  EXPECT_EQ(out.str().find("<>"), std::string::npos);
}

// ---- certificate regions -----------------------------------------------------------------

class CertRegions : public ::testing::Test {
 protected:
  StatusNode* node(const char* name) { return StatusTree::getInstance()->findNode(StatusNodeName(name)); }
  // Prints one certificate region and returns its XML. The printer's result, the line index to go
  // on from, goes to next if given; root reports whether the root marker was reached.
  std::string walk(const char* name, int section, int start, int32_t select, bool& root, int32_t mask,
                   const SortKeyArray* order, int* next = nullptr) {
    std::ostringstream out;
    int n = printOrderedCertNodeContent(node(name), name, out, section, start, select, &root, mask, order);
    if (next != nullptr) *next = n;
    return out.str();
  }
  std::string document(VerificationStatusTree& doc, int section, int* start = nullptr) {
    std::ostringstream out;
    int begin = 0;
    VerificationStatusTree::CertStatusWalk w;
    w.tree = StatusTree::getInstance();
    w.section = section;
    w.start = start != nullptr ? start : &begin;
    w.stream = &out;
    doc.traverseCertStatus(w);
    return out.str();
  }
  // gtest builds a new fixture object for each test, so each one starts with an empty tree and the
  // translator installed.
  XmlTreeScope scope_;
};

TEST_F(CertRegions, SignatureIssuerRootAndProofResult) {
  // Status 99 opens an issuer certificate and 100 the root; the lines before the first marker
  // belong to the signature certificate. The 0x80000 line stands in the root's region but comes
  // out under the path's own ProofResult.
  printLines("CertStatus", {{1, "S1"}, {2, "S2"}, {99, ""}, {1, "I1"}, {256, "I2"}, {100, ""}, {1, "R1"},
                            {0x80000, "P1"}, {-1, ""}, {1, "second"}, {-1, ""}});
  VerificationStatusTree doc;
  int start = 0;
  std::string xml = document(doc, 0, &start);
  EXPECT_EQ(start, 8);  // the separator that ends section 0
  EXPECT_EQ(openElementDepth(), 0);
  // XML allows a single top-level element, so the fragment is wrapped in r before it is parsed.
  std::string paths = elementPaths("<r>" + xml + "</r>");
  EXPECT_NE(paths.find("/r/CertificatePath/SignatureCertificate/CertificateContent/Subject\tS1"), std::string::npos)
      << paths;
  EXPECT_NE(paths.find("/r/CertificatePath/SignatureCertificate/CertificateContent/SerialNumber\tS2"),
            std::string::npos);
  EXPECT_NE(paths.find("/r/CertificatePath/IssuerCertificates/IssuerCertificate/CertificateContent/Subject\tI1"),
            std::string::npos);
  EXPECT_NE(paths.find("/r/CertificatePath/IssuerCertificates/IssuerCertificate/CertificateContent/Issuer\tI2"),
            std::string::npos);
  EXPECT_NE(paths.find("/r/CertificatePath/RootCertificate/CertificateContent/Subject\tR1"), std::string::npos);
  EXPECT_NE(paths.find("/r/CertificatePath/ProofResult/SignatureInformations\tP1"), std::string::npos);
  // elementPaths writes one line per element, r included, and turns line feeds inside a text into
  // "|". The count therefore catches extra or lost elements that the single searches cannot see.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), '\n'), 19) << paths;
  EXPECT_EQ(paths.find("second"), std::string::npos);
  start = 8;
  document(doc, 1, &start);
  EXPECT_EQ(start, 10);
  // The last section ends at the line count.
  document(doc, 2, &start);
  EXPECT_EQ(start, 11);
}

TEST_F(CertRegions, TwoIssuersInPathOrder) {
  // Each 99 opens another issuer element, so two of them before the 100 give two issuers in the
  // order printed.
  printLines("CertStatus", {{1, "S"}, {99, ""}, {1, "First"}, {99, ""}, {1, "Second"}, {100, ""}, {1, "Root"},
                            {-1, ""}});
  VerificationStatusTree doc;
  std::string paths = elementPaths("<r>" + document(doc, 0) + "</r>");
  size_t first = paths.find("IssuerCertificate/CertificateContent/Subject\tFirst");
  size_t second = paths.find("IssuerCertificate/CertificateContent/Subject\tSecond");
  ASSERT_NE(first, std::string::npos) << paths;
  ASSERT_NE(second, std::string::npos);
  // elementPaths follows document order, so a smaller text position means an earlier element.
  EXPECT_LT(first, second);
  EXPECT_NE(paths.find("RootCertificate/CertificateContent/Subject\tRoot"), std::string::npos);
}

TEST_F(CertRegions, ValidityGroupSortedAtNotAfter) {
  // The validity dates are printed first on purpose. Without sort keys the output keeps this
  // order; the full document sorts the subject to the front and the key usage behind the validity
  // group.
  printLines("CertStatus", {{0x200000, "from"}, {0x100000, "to"}, {1, "subject"}, {0x10000, "Key usage * x"},
                            {-1, ""}});
  // The mask lets all four lines through: their bits add up to 0x310001, and 0xB1A183 has each of
  // them set.
  bool root = false;
  std::string xml = walk("CertStatus", 0, 0, kCertSelectSignature, root, 0xB1A183,
                         nullptr);  // unsorted: in line order
  EXPECT_LT(xml.find("<PeriodOfValidity>"), xml.find("<NotBefore>"));
  EXPECT_LT(xml.find("</NotAfter>"), xml.find("</PeriodOfValidity>"));
  VerificationStatusTree doc;
  std::string paths = elementPaths("<r>" + document(doc, 0) + "</r>");
  size_t subject = paths.find("CertificateContent/Subject\tsubject");
  size_t validity = paths.find("CertificateContent/PeriodOfValidity\t");
  size_t usage = paths.find("CertificateContent/KeyUsage\t");
  ASSERT_NE(validity, std::string::npos) << paths;
  EXPECT_LT(subject, validity);
  EXPECT_LT(validity, usage);
  EXPECT_NE(paths.find("PeriodOfValidity/NotBefore\tfrom"), std::string::npos);
  EXPECT_NE(paths.find("PeriodOfValidity/NotAfter\tto"), std::string::npos);
}

TEST_F(CertRegions, ResultGroupAndTheUnclosedGroup) {
  // 0x4022: an expired certificate whose signature fails carries the flags
  // appended before its result, so no line closes the group.
  printLines("CertStatus", {{4, "alg"}, {0x40000, "used time"}, {0x20000, "valid"}, {0x4000, "sig ok"}, {-1, ""},
                            {4, "alg2"}, {0x40000, "used time 2"}, {0x4022, "expired and failed"}, {-1, ""},
                            {0x40000, "first"}, {0x40000, "second"}, {99, ""}, {-1, ""}});
  VerificationStatusTree doc;
  int start = 0;
  std::string xml = document(doc, 0, &start);
  std::string paths = elementPaths("<r>" + xml + "</r>");
  EXPECT_NE(paths.find("SignatureCertificate/Proof/Result/PeriodOfValidity\tused time"), std::string::npos) << paths;
  EXPECT_NE(paths.find("SignatureCertificate/Proof/Result/ValidityVerificationResult\tvalid"), std::string::npos);
  EXPECT_NE(paths.find("SignatureCertificate/Proof/Result/SignatureInformations\tsig ok"), std::string::npos);
  EXPECT_LT(paths.find("Proof/SignatureAlgorithm\talg"), paths.find("Proof/Result\t"));
  // start carries on from section to section (4 after section 0, then 8), so the sections have to
  // be walked in ascending order.
  for (int section : {1, 2}) {
    std::string unclosed = document(doc, section, &start);
    // The writer must close a group that no line closed. An element left on the shared stack would
    // indent and nest everything written later.
    EXPECT_EQ(openElementDepth(), 0) << section;
    std::string p = elementPaths("<r>" + unclosed + "</r>", "unclosed.xml");
    EXPECT_NE(p.find("/r/CertificatePath/ProofResult"), std::string::npos) << p;
    if (section == 1) {
      // 0x4022 is 0x4000 + 0x20 + 0x2 = 16418. It is not equal to 0x4000, which closes the group
      // in section 0, and as no label fits the sum the element is named after node and number.
      EXPECT_NE(p.find("SignatureCertificate/Proof/Result/CertStatus16418\texpired and failed"), std::string::npos)
          << p;
    } else {
      // A second opening line closes the first group.
      EXPECT_NE(p.find("Result/PeriodOfValidity\tfirst"), std::string::npos) << p;
      EXPECT_NE(p.find("Result/PeriodOfValidity\tsecond"), std::string::npos) << p;
    }
  }
}

TEST_F(CertRegions, SelectOneAtAnIssuerMarkerWritesNothing) {
  printLines("CertStatus", {{1, "S"}, {99, ""}, {1, "I"}, {-1, ""}});
  bool root = true;
  int next = 0;
  std::string xml = walk("CertStatus", 0, 1, kCertSelectSignature, root, -1, nullptr, &next);
  EXPECT_EQ(next, 2);
  EXPECT_FALSE(root);
  EXPECT_EQ(xml, "");
  // A missing node: -1 and the root flag set.
  root = false;
  EXPECT_EQ(printOrderedCertNodeContent(nullptr, "none", std::cout, 0, 0, 1, &root, -1, nullptr), -1);
  EXPECT_TRUE(root);
}

// The OCSP nodes run in step with the path: their section 0 belongs to the signature certificate,
// section 1 to the issuer and section 2 to the root. A responder certificate gets a certificate
// path of its own, nested inside the OCSP element.
TEST_F(CertRegions, IssuerOcspOnlyWhenAsked) {
  printLines("CertStatus", {{1, "S"}, {99, ""}, {1, "I"}, {100, ""}, {1, "R"}, {-1, ""}});
  printLines("OCSPProtocoll", {{8, "host a"}, {-1, ""}, {8, "host b"}, {-1, ""}, {8, "host c"}, {-1, ""}});
  printLines("OCSPCerts", {{1, "responder a"}, {100, ""}, {-1, ""}, {1, "responder b"}, {-1, ""}, {-1, ""}});
  VerificationStatusTree doc;
  std::string all = elementPaths("<r>" + document(doc, 0) + "</r>");
  EXPECT_NE(all.find("SignatureCertificate/OCSP/OCSPProtocoll8\thost a"), std::string::npos) << all;
  EXPECT_NE(all.find("SignatureCertificate/OCSP/CertificatePath/SignatureCertificate/CertificateContent/Subject\t"
                     "responder a"),
            std::string::npos);
  EXPECT_NE(all.find("IssuerCertificate/OCSP/OCSPProtocoll8\thost b"), std::string::npos);
  EXPECT_NE(all.find("RootCertificate/OCSP/OCSPProtocoll8\thost c"), std::string::npos);
  // The same object writes a second document, and the signature certificate gets host a again, so
  // the OCSP sections are counted afresh for each walk.
  doc.withIssuerOcsp = false;
  std::string signerOnly = elementPaths("<r>" + document(doc, 0) + "</r>", "signer.xml");
  EXPECT_NE(signerOnly.find("SignatureCertificate/OCSP/OCSPProtocoll8\thost a"), std::string::npos);
  EXPECT_EQ(signerOnly.find("host b"), std::string::npos);
  EXPECT_EQ(signerOnly.find("IssuerCertificate/OCSP"), std::string::npos);
}

TEST_F(CertRegions, SectionWithoutMarkersAndMissingNode) {
  printLines("CertStatus", {{1, "S"}, {-1, ""}});
  VerificationStatusTree doc;
  std::string paths = elementPaths("<r>" + document(doc, 0) + "</r>");
  // One empty issuer element, an empty root element.
  EXPECT_EQ(paths.find("/r/CertificatePath/IssuerCertificates/IssuerCertificate/CertificateContent\t"),
            paths.rfind("/r/CertificatePath/IssuerCertificates/IssuerCertificate/CertificateContent\t"));
  // The tab ends the path, so this finds the IssuerCertificate element itself and not one of its
  // children.
  EXPECT_NE(paths.find("/r/CertificatePath/IssuerCertificates/IssuerCertificate\t"), std::string::npos) << paths;
  EXPECT_NE(paths.find("/r/CertificatePath/RootCertificate\t"), std::string::npos);
  StatusTree::getInstance()->getRoot()->clearTexts();
  std::ostringstream out;
  int start = 0;
  // Filled in by hand because document() offers no way to name another node.
  VerificationStatusTree::CertStatusWalk w;
  w.tree = StatusTree::getInstance();
  w.start = &start;
  w.stream = &out;
  w.nodeName = "NoSuchNode";
  EXPECT_TRUE(doc.traverseCertStatus(w));
  // Whatever is written for a missing node must still be balanced; no output at all passes too, as
  // an empty r element.
  EXPECT_TRUE(xmllintAccepts("<r>" + out.str() + "</r>", "missing.xml"));
}

}  // namespace
