#pragma once
// The field reader of the certificate details dialog: one line per field,
// per known extension the certificate carries and per unknown extension,
// each with its label, details text and the views it is listed under.
#include <cstdint>
#include <string>
#include <vector>

#include "x509/X509Certificate.h"

// Views of the display selector.
enum : uint32_t { kViewTbs = 0x1, kViewExtensions = 0x4000, kViewSignature = 0x10000 };

class CertDlgLine {
 public:
  CertDlgLine() = default;
  CertDlgLine(int32_t labelId, uint32_t alternateBits, uint32_t viewBits);
  CertDlgLine(const std::u16string& labelText, uint32_t alternateBits, uint32_t viewBits);

  // Mask 0 shows every line.
  bool isShownFor(uint32_t mask) const;
  // The catalog text of the label id, or the own label text.
  std::u16string label() const;

  int32_t labelId = 0;
  std::u16string labelText;
  std::u16string detailsText;
  uint32_t categoryBits = 0;
  uint32_t viewBits = 0;
  uint32_t alternateCategoryBits = 0;
  bool useAlternate = false;
};

class CertDlg {
 public:
  // Replaces the lines; false (lines kept) when the model cannot be filled.
  static bool readCertData(const X509Certificate& cert, std::vector<CertDlgLine>& lines, std::u16string& subjectLabel);
  // Each display line followed by CR LF.
  static std::u16string detailsOf(const std::vector<std::u16string>& section);
};
