#pragma once
// The embedded files of a PDF document, written to temporary files.
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/TempFile.h"

class PdfDocument;

struct AttachmentRecord {
  RefPtr<TempFile> holder;  // removes the file with the last reference
  std::string path;
  std::string name;  // the last component of /F, made a valid file name
};

class PdfAttachmentExtractor {
 public:
  // Embedded documents read as further inputs may hold files again; deeper
  // levels than this are refused.
  static constexpr int kMaxNesting = 8;

  explicit PdfAttachmentExtractor(int nestingLevel = 0) : nestingLevel_(nestingLevel) {}

  bool extractAttachments(const std::string& path);
  bool extractAttachments(PdfDocument& doc);

  // The file name a /F text stands for: its last path component with the
  // characters unfit for a file name replaced by "_".
  static std::string safeFileName(const std::string& text);

  std::vector<AttachmentRecord> attachments;

 private:
  int nestingLevel_;
};
