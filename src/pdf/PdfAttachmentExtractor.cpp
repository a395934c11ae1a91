#include "pdf/PdfAttachmentExtractor.h"

#include "core/FileIO.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTravertor.h"

std::string PdfAttachmentExtractor::safeFileName(const std::string& text) {
  size_t cut = text.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string("<>\"|?*").find(c) != std::string::npos) c = '_';
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty() || name == "." || name == "..") name = "attachment";
  return name;
}

bool PdfAttachmentExtractor::extractAttachments(const std::string& path) {
  TRACE_SCOPE("PdfAttachmentExtractor::extractAttachments");
  PdfDocument doc;
  if (!doc.open(path, 0)) return false;
  return extractAttachments(doc);
}

bool PdfAttachmentExtractor::extractAttachments(PdfDocument& doc) {
  TRACE_SCOPE("PdfAttachmentExtractor::extractAttachments");
  if (nestingLevel_ > kMaxNesting) return TRACE_ERROR("Embedded files nested deeper than %d levels", kMaxNesting), false;
  RefPtr<PdfObject> catalog;
  if (!doc.getObjByNr(doc.root_obj, catalog)) return false;
  RefPtr<PdfValue> names = catalog->value->lookup("Names");
  if (!names) return true;
  if (names->tag == PdfValue::ObjRef) {
    if (!PdfTravertor::dereference(doc, names)) return false;
    if (names->tag != PdfValue::Dictionary) return true;  // no entries
  } else if (names->tag != PdfValue::Dictionary) {
    return TRACE_ERROR("Could not expand /Names key"), false;
  }
  RefPtr<PdfValue> files = names->lookup("EmbeddedFiles");
  if (!files) return true;
  if (!PdfTravertor::dereference(doc, files)) return false;
  if (files->tag != PdfValue::Dictionary)
    return TRACE_ERROR("Dictionary for /EmbeddedFiles value expected. Found %s", files->typeText()), false;
  PdfNameTreeIterator it(doc, files);
  ByteBuffer key;
  RefPtr<PdfValue> spec;
  bool hasItem = false;
  if (!it.firstItem(key, spec, hasItem)) return false;
  while (hasItem) {
    if (spec->tag != PdfValue::Dictionary) return TRACE_ERROR("File specification should be dictionary"), false;
    RefPtr<PdfValue> f = spec->lookup("F");
    RefPtr<PdfValue> ef = spec->lookup("EF");
    if (f && ef) {
      if (f->tag != PdfValue::String) return TRACE_ERROR("file specification string expected"), false;
      if (!PdfTravertor::dereference(doc, ef)) return false;
      if (ef->tag != PdfValue::Dictionary) return TRACE_ERROR("/EF-value should be dictionary"), false;
      RefPtr<PdfValue> file = ef->lookup("F");
      if (!file) return TRACE_ERROR("No /F-key"), false;
      if (file->tag != PdfValue::ObjRef) return TRACE_ERROR("Indirect object expected"), false;
      RefPtr<PdfObject> stream;
      if (!doc.getObjByNr(file->data.num, stream)) return false;
      if (!stream->uncompressStream()) return false;
      AttachmentRecord record;
      record.holder = new TempFile();
      if (!record.holder->getNameWithBlockLifeTime(record.path)) return false;
      if (!writeFile(stream->stream->bytes, record.path)) return false;
      record.name = safeFileName(f->data.str);
      attachments.push_back(record);
    } else {
      TRACE("file specification without /F or /EF skipped");
    }
    if (!it.nextItem(key, spec, hasItem)) return false;
  }
  return true;
}
