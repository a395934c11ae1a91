// The verification printer and the certificate dialog show the same lines
// of every extension: for a certificate that carries every extension the
// certificate model knows, the printer's extension lines are the dialog's
// extension field list, field by field, in English and in German.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/CertDlgFixtures.h"
#include "gui/dialogs/CertDlg.h"
#include "messages/CertMsgMap.h"
#include "report/CertVerifyPrinter.h"
#include "status/StatusTree.h"
#include "x509/CertExtensionsWex.h"

namespace {

// The non-empty lines of a text, split at every separator.
std::vector<std::string> linesOf(std::u16string text, const std::u16string& separator) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t end = text.find(separator, at);
    std::u16string part = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    // A value may hold line breaks of its own.
    size_t from = 0;
    while (true) {
      size_t brk = part.find(u"\r\n", from);
      std::u16string piece = part.substr(from, brk == std::u16string::npos ? std::u16string::npos : brk - from);
      if (!piece.empty()) out.push_back(utf8(piece));
      if (brk == std::u16string::npos) break;
      from = brk + 2;
    }
    if (end == std::u16string::npos) break;
    at = end + separator.size();
  }
  return out;
}

using Fields = std::map<std::string, std::vector<std::string>>;

Fields printerFields(const X509Certificate& cert) {
  StatusPrinter printer;
  printer.setModeMask(0x10000);
  UniString out;
  EXPECT_TRUE(CertStatus::cert2string(printer, cert, out));
  Fields fields;
  for (int i = 0; i < printer.lineCount(); ++i) {
    const std::u16string& text = printer.lineAt(i).text.wstr();
    EXPECT_EQ(printer.lineAt(i).status, 0x10000);
    size_t star = text.find(u" * \r\n");
    EXPECT_NE(star, std::u16string::npos) << utf8(text);
    if (star == std::u16string::npos) continue;
    const std::string label = utf8(CertStatus::getLabel(0x10000, UniString(text)).wstr());
    EXPECT_EQ(label, utf8(text.substr(0, star)));
    EXPECT_EQ(fields.count(label), 0u) << label;
    fields[label] = linesOf(text.substr(star + 5), u" * \r\n");
  }
  return fields;
}

Fields dialogFields(const X509Certificate& cert) {
  std::vector<CertDlgLine> lines;
  std::u16string subject;
  EXPECT_TRUE(CertDlg::readCertData(cert, lines, subject));
  Fields fields;
  for (const CertDlgLine& line : lines) {
    if (line.viewBits != kViewExtensions) continue;
    EXPECT_EQ(fields.count(utf8(line.label())), 0u) << utf8(line.label());
    fields[utf8(line.label())] = linesOf(line.detailsText, u"\r\n");
  }
  return fields;
}

}  // namespace

TEST(CertLinesAgree, PrinterLinesAreTheDialogsExtensionFields) {
  const X509Certificate cert = certDlgCert("every");
  for (int catalog : {kCatalogEnglish, kCatalogGerman}) {
    SCOPED_TRACE(catalog);
    initMsgMaps(catalog);
    const Fields printed = printerFields(cert);
    const Fields shown = dialogFields(cert);
    // Every section of the model and the one unknown extension.
    for (int section = 0; section < kSectionCount; ++section) {
      const std::string title = utf8(getCertMsgText(CertExtensionsWex::titleKey(section)));
      ASSERT_EQ(printed.count(title), 1u) << title;
      EXPECT_FALSE(printed.at(title).empty()) << title;
    }
    EXPECT_EQ(printed.count("1 3 6 1 4 1 99999 8"), 1u);
    EXPECT_EQ(printed.size(), static_cast<size_t>(kSectionCount) + 1);
    EXPECT_EQ(printed, shown);
  }
  initMsgMaps(kCatalogEnglish);
}

// The values the printer used to render on its own now read as the
// dialog's: the decoded records, not their raw text.
TEST(CertLinesAgree, SignatureLawValuesAreDecoded) {
  initMsgMaps(kCatalogEnglish);
  const Fields printed = printerFields(certDlgCert("every"));
  auto has = [&](int32_t title, const std::string& line) {
    const std::vector<std::string>& lines = printed.at(utf8(getCertMsgText(title)));
    for (const std::string& l : lines)
      if (l.find(line) != std::string::npos) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& l : lines) all += l + "|";
    return ::testing::AssertionFailure() << line << " not in " << all;
  };
  EXPECT_TRUE(has(CE_CERT_EXT_ADMISSION, "Notar"));
  EXPECT_TRUE(has(CE_CERT_EXT_ADMISSION, "http://naming.example/"));
  EXPECT_TRUE(has(CE_CERT_EXT_DECLARATIONOFMAJORITY, "DE"));
  EXPECT_TRUE(has(CE_CERT_EXT_PROCURATION, "Proc CA"));
  EXPECT_TRUE(has(CE_CERT_EXT_MONETARYLIMIT, utf8(getCertMsgText(CE_IFC_MONETARYLIMIT_LIM)) + " 25000"));
  EXPECT_TRUE(has(CE_CERT_EXT_QCSTATEMENT, utf8(getCertMsgText(CE_IFC_MONETARYLIMIT_LIM)) + " 10000"));
  EXPECT_TRUE(has(CE_CERT_EXT_RESTRICTION, "Nur fuer Tests"));
  EXPECT_TRUE(has(CE_CERT_EXT_ICCSN, "ABC"));
  EXPECT_TRUE(has(CE_CERT_EXT_POLICYCONSTRAINTS, utf8(getCertMsgText(CE_IFC_POLICYCONSTRAINT_INH)) + " 2"));
  EXPECT_TRUE(has(CE_IFC_VALIDITYMODE, utf8(getCertMsgText(CE_IFC_VALIDITYMODE_CHAIN))));
}
