#pragma once
// Export of a PDF item: its signed revision (or the unsigned PDF) written
// into a directory the caller names, under a base name only.
#include <string>

#include "container/QvtPagedData.h"
#include "core/UniString.h"

// "<name>_Revision_NN.pdf" of a PDF item; empty for an item without one.
std::string pdfRevisionFileName(const QvtExtendedData& item);
// Fills signedItemFilename / verifiedItemFilename of a PDF item; false for others.
bool createPdfSignedItemFilename(QvtExtendedData& item);
bool createPdfVerifiedItemFilename(QvtExtendedData& item);

// The item's file in directory: a signed revision through the signed-PDF
// writer, an unsigned PDF as a copy. The name is reduced to a base name,
// so the file lands inside the directory; a failed write is false with the
// error recorded and the out path empty.
bool xportPdfSignObject(QvtExtendedData& item, const std::string& directory, std::string& outPath);

// A signed item as PKCS#7 signed data with its content, into directory
// under its signed item file name (a base name) plus ".pk7" or ".p7m".
bool xportSignObject(QvtData& item, const std::string& directory, std::string& outPath);
// The item's signed data into directory under its signed item file name;
// a detached ".p7s" item without data copies the file beside the signature.
// An item of a print shell writes nothing and answers true.
bool copySignObject(QvtData& item, const std::string& directory, std::string& outPath);

// The catalog text of the PDF reading error in the thread's chain.
bool pdfErrorToText(void* context, UniString& text);
// The catalog text of that error appended to messageText; false when the
// chain holds no PDF reading error.
bool appendPdfErrorMessage(UniString& messageText);
