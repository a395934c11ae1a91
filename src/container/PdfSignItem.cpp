#include "container/PdfSignItem.h"

#include <algorithm>
#include <cstdio>

#include "core/File.h"
#include "core/TempFile.h"
#include "core/Trace.h"

PdfSignItem::~PdfSignItem() {
  TRACE_SCOPE("PdfSignItem::~PdfSignItem");
  TRACE("keepFiles=%s", keepFiles ? "true" : "false");
  if (keepFiles || traceIsOnFor("keep-pdf-item-tmpfils")) return;
  for (const std::string& name : tempFiles) {
    if (name.empty()) continue;
    TRACE("removing %s", name.c_str());
    if (!File::removeFile(name)) TRACE("failed");
  }
}

bool PdfSignItem::getTempFile(std::string& out) {
  TRACE_SCOPE("PdfSignItem::getTempFile");
  if (!TempFile::getName(out)) return false;
  tempFiles.push_back(out);
  return true;
}

bool PdfSignItem::cutItemFile(const std::string& pdfPath, int64_t n) {
  TRACE_SCOPE("PdfSignItem::cutItemFile");
  if (n < 0 || !getTempFile(revisionFile)) return false;
  FILE* in = std::fopen(pdfPath.c_str(), "rb");
  if (in == nullptr) return TRACE_ERROR("Can't open %s", pdfPath.c_str()) == 0;
  FILE* out = std::fopen(revisionFile.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return TRACE_ERROR("Can't open %s", revisionFile.c_str()) == 0;
  }
  char buffer[65536];
  int64_t left = n;
  bool ok = true;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(sizeof buffer)));
    size_t got = std::fread(buffer, 1, want, in);
    if (got != want || std::fwrite(buffer, 1, got, out) != got) {
      ok = false;
      break;
    }
    left -= static_cast<int64_t>(got);
  }
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) return TRACE_ERROR("Can't copy %lld bytes of %s", static_cast<long long>(n), pdfPath.c_str()) == 0;
  return true;
}

bool PdfSignItem::cloneItemFile(const std::string& pdfPath, std::string& target) {
  TRACE_SCOPE("PdfSignItem::cloneItemFile");
  if (!getTempFile(target)) return false;
  traceClearError();
  if (!File::copy(UniString(pdfPath.c_str()), UniString(target.c_str()))) {
    if (traceNoError()) TRACE_ERROR("Can't copy %s to %s", pdfPath.c_str(), target.c_str());
    return false;
  }
  return true;
}
