#include "pdf/PdfRecoverer.h"

#include <algorithm>
#include <string>

#include "core/TokenReader.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfParser.h"

bool PdfRecoverer::getObjects() {
  TRACE_SCOPE("PdfRecoverer::getObjects");
  std::ifstream& in = doc->iPdfFile;
  in.clear();
  auto endPos = in.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
  if (endPos == std::streampos(-1)) return TRACE_ERROR("failed to seek eof"), false;
  int64_t size = static_cast<int64_t>(endPos);
  if (size >= (int64_t{1} << 31) - 1) return TRACE_ERROR("failed to read %d bytes at %d", static_cast<int>(size), 0), false;
  content.setSize(static_cast<int32_t>(size) + 1);
  if (content.size() != size + 1 || in.rdbuf()->pubseekpos(0, std::ios::in) != std::streampos(0) ||
      in.rdbuf()->sgetn(reinterpret_cast<char*>(content.data()), size) != size)
    return TRACE_ERROR("failed to read %d bytes at %d", static_cast<int>(size), 0), false;
  content.data()[size] = 0;
  const char* base = reinterpret_cast<const char*>(content.data());
  const char* end = base + size;
  const char* p = base;
  char token[1024];
  objs.clear();
  for (;;) {
    const char* tokenStart = pdflex::skipWhite(p, end);
    int kind = 0;
    int eof = 0;
    int error = 0;
    const char* q = getPSToken(p, token, sizeof token, &kind, &eof, &error);
    if (q == nullptr) {
      // A token the reader does not take (binary stream data, a zero
      // byte) is stepped over.
      if (skipUnreadable && tokenStart < end) {
        traceClearError();
        p = tokenStart + 1;
        continue;
      }
      if (error != 0) return false;
      break;  // the end of the content
    }
    if (kind == kTokenDecimal) {
      PdfParser parser(doc, scanFlags);
      RefPtr<PdfObject> object;
      int parseError = 0;
      const char* after = parser.object(tokenStart, end, object, parseError);
      if (parseError != 0 && !skipUnreadable) return false;
      if (parseError != 0) {
        TRACE("object at %lld not read", static_cast<long long>(tokenStart - base));
        traceClearError();
      } else if (after == nullptr) {
        TRACE("Object incomplete");
      } else {
        // No file holds more objects than bytes.
        if (object->objNr >= 0 && object->objNr < PdfDocument::kMaxObjects && object->objNr <= size) {
          auto nr = static_cast<size_t>(object->objNr);
          if (objs.size() <= nr) objs.resize(nr + 1, {-1, 0});
          objs[nr] = {tokenStart - base, after - tokenStart};
          std::string type;
          if (!object->getType(type)) {
            if (!skipUnreadable) return false;
            traceClearError();
          }
          if (type == "Catalog") catalogNr = object->objNr;
          if (type == "XRef" && object->value && object->value->lookup("Encrypt")) namesEncrypt = true;
        }
        q = after;
      }
    }
    p = q;
  }
  TRACE("found %d objs", static_cast<int>(objs.size()));
  return true;
}

bool PdfRecoverer::getXRefs() {
  TRACE_SCOPE("PdfRecoverer::getXRefs");
  std::vector<std::pair<int64_t, int64_t>> places;
  for (const auto& o : objs)
    if (o.first != -1) places.push_back(o);
  std::sort(places.begin(), places.end());  // lessByStart
  const char* base = reinterpret_cast<const char*>(content.data());
  int64_t total = content.size();  // the zero byte included
  std::vector<std::pair<int64_t, int64_t>> gaps;
  int64_t from = 0;
  for (const auto& o : places) {
    if (o.first > from) gaps.emplace_back(from, o.first);
    from = std::max(from, o.first + o.second);
  }
  if (total > from) gaps.emplace_back(from, total);
  xrefs.clear();
  char token[1024];
  for (const auto& gap : gaps) {
    const char* p = base + gap.first;
    const char* gapEnd = base + gap.second;
    // Trailers stand between the objects.
    static const char kEncrypt[] = "/Encrypt";
    if (std::search(p, gapEnd, kEncrypt, kEncrypt + sizeof kEncrypt - 1) != gapEnd) namesEncrypt = true;
    while (p < gapEnd) {
      const char* tokenStart = pdflex::skipWhite(p, base + total - 1);
      if (tokenStart >= gapEnd) break;
      int kind = 0;
      int eof = 0;
      int error = 0;
      const char* q = getPSToken(p, token, sizeof token, &kind, &eof, &error);
      if (q == nullptr) {
        if (error != 0) return false;
        break;
      }
      if (kind == kTokenIdentifier && std::string(token) == "xref") xrefs.push_back(tokenStart - base);
      p = q;
    }
  }
  for (size_t i = 0; i < xrefs.size(); ++i) TRACE("xrefs[%d]=%d", static_cast<int>(i), static_cast<int>(xrefs[i]));
  return true;
}
