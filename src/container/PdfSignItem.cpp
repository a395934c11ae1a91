/*
 * Marks a PDF revision as the first n bytes of its file and copies those bytes out on request.
 * cutItemFile checks and stores path and length, and writeRevision later reads through that pair,
 * so the source has to stay in place and unshortened in between. Names made by getTempFile collect
 * in tempFiles, which the destructor works through, so keepFiles has to be set before the item
 * dies.
 */
#include "container/PdfSignItem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/File.h"
#include "core/FileIO.h"
#include "core/TempFile.h"
#include "core/Trace.h"

PdfSignItem::~PdfSignItem() {
  TRACE_SCOPE("PdfSignItem::~PdfSignItem");
  TRACE("keepFiles=%s", keepFiles ? "true" : "false");
  if (keepFiles || traceIsOnFor("keep-pdf-item-tmpfils")) return;
  // A file that can't be removed is traced and the loop goes on with the rest.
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
  struct stat st {};
  if (n < 0 || ::stat(pdfPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return TRACE_ERROR("Can't open %s", pdfPath.c_str()) == 0;
  if (static_cast<int64_t>(st.st_size) < n)
    return TRACE_ERROR("Can't copy %lld bytes of %s", static_cast<long long>(n), pdfPath.c_str()) == 0;
  revisionSource = pdfPath;
  revisionLength = n;
  return true;
}

bool PdfSignItem::writeRevision(const std::string& target) const {
  TRACE_SCOPE("PdfSignItem::writeRevision");
  if (!hasRevision()) return TRACE_ERROR("no revision") == 0;
  FILE* in = std::fopen(revisionSource.c_str(), "rb");
  if (in == nullptr) return TRACE_ERROR("Can't open %s", revisionSource.c_str()) == 0;
  bool ok = writeFileReplacing(
      [&](FILE* out) {
        std::vector<char> buffer(1 << 20);
        int64_t left = revisionLength;
        while (left > 0) {
          // The last block is shorter: 2500000 bytes go as 1048576, 1048576 and 402848.
          size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
          // A short read, as when the source has shrunk since cutItemFile, fails the whole copy.
          if (std::fread(buffer.data(), 1, want, in) != want || std::fwrite(buffer.data(), 1, want, out) != want)
            return false;
          left -= static_cast<int64_t>(want);
        }
        return true;
      },
      target);
  std::fclose(in);
  if (!ok)
    return TRACE_ERROR("Can't copy %lld bytes of %s", static_cast<long long>(revisionLength), revisionSource.c_str()) ==
           0;
  return true;
}

bool PdfSignItem::cloneItemFile(const std::string& pdfPath, std::string& target) {
  TRACE_SCOPE("PdfSignItem::cloneItemFile");
  if (!getTempFile(target)) return false;
  // Cleared so that the check after the copy sees errors of this copy alone.
  traceClearError();
  if (!File::copy(UniString(pdfPath.c_str()), UniString(target.c_str()))) {
    if (traceNoError()) TRACE_ERROR("Can't copy %s to %s", pdfPath.c_str(), target.c_str());
    return false;
  }
  return true;
}
