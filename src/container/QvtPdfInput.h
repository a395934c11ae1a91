#pragma once
// The reader of the "pdf" row: one item per signature (newest first), one
// for unsigned data after the newest signature, one for an unsigned PDF;
// embedded files are read as inputs of their own. The matrix codes on the
// pages of a PDF the product made (its printable shell) are read back into
// the document they carry.
#include <string>

#include "container/QvtReadIO.h"

class QvtPdfInput {
 public:
  // Embedded files inside embedded files: deeper levels are refused.
  static constexpr int kMaxAttachmentDepth = 8;

  // Installs openPdf as the reader of the pdf row.
  static void install();
  static bool openPdf(QvtReadIO& reader, QvtDataList& list, const std::string& path);
  static bool parsePdfItemString(QvtReadIO& reader, const std::string& pdfPath, const std::string& itemName,
                                 QvtDataList& list, int insertPos, bool discardPrintableShell);
};
