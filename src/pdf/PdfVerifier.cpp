/*
 * Collects the signatures of a PDF document, one record per signature, and judges which part of
 * the file each covers. The page annotations are walked first and the form's field list second;
 * both use the same field walk, which appends to one shared vector and drops a signature met
 * again. The records are then sorted by the end of their ranges and matched against the revision
 * ends, found by scanning for "%%EOF". That match needs the file positions of the /Contents
 * strings, so recording them is switched on before the walk. Reading by path tries a second time
 * with a rebuilt object table when the first reading fails.
 */
#include "pdf/PdfVerifier.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "core/ErrorInfo.h"
#include "core/TokenReader.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"

namespace {

// State of one walk, passed by reference through the recursion. The vector belongs to the caller,
// so the form walk sees the records the page walk added and can recognize duplicates. followKids
// is off for page annotations and on for the form's field tree.
struct FieldWalk {
  PdfDocument& doc;
  std::vector<PdfSignatureRecord>& signatures;
  bool skipMissingObjects;
  bool followKids;
  // Object numbers already reached, filled only when followKids is set. It keeps a /Kids entry
  // that points back to an ancestor from being walked again.
  std::unordered_set<int32_t> visited;
};

// There are three outcomes: false ends the walk, true with skip set means a missing object was
// passed over, and true without skip means object holds a dictionary. Callers must test skip
// before they use object.
bool loadElement(FieldWalk& walk, const PdfValue& element, size_t index, RefPtr<PdfObject>& object, bool& skip) {
  TRACE_SCOPE("xtrDictsFromAnnots");
  skip = false;
  if (element.tag != PdfValue::ObjRef)
    return TRACE_ERROR("Non objref %s in Annots-array[%d]", element.typeText(), static_cast<int>(index)), false;
  if (!walk.doc.getObjByNr(element.data.num, object)) {
    // The failed read leaves its kind in the error info. A dangling reference may be passed over
    // when the walk allows it; any other failure is handed on.
    PdfDocumentError* e = PdfDocumentError::find();
    if (e != nullptr && e->kind == PdfDocumentError::Dangling && walk.skipMissingObjects) {
      skip = true;
      return true;
    }
    return false;
  }
  if (object->value->tag != PdfValue::Dictionary) return TRACE_ERROR("Expected dictionary"), false;
  return true;
}

// Copies the values of a signature dictionary into the record. False means the whole extraction
// fails, unlike a malformed /ByteRange, which the caller turns into a coverage value.
bool fillRecord(PdfDocument& doc, PdfSignatureRecord& record, const PdfObject& sigObject) {
  TRACE_SCOPE("xtrDictsFromAnnots");
  const PdfValue& sig = *sigObject.value;
  // No null test here: xtrField has already turned away dictionaries without /Contents or with
  // another type than a string.
  RefPtr<PdfValue> contents = sig.lookup("Contents");
  if (!readHexString(contents->data.str, record.contents)) return false;
  // These positions are compared later with the gap between the two signed ranges.
  record.contentsStart = contents->srcStart;
  record.contentsEnd = contents->srcEnd;
  // A lookup yields a single value, so a repeated key shows only when the entry list itself is
  // walked. With two /Contents entries it would be unclear which string the gap has to match.
  int contentsKeys = 0;
  for (const PdfAVPair* p = sig.data.dict.get(); p != nullptr; p = p->next.get())
    if (p->key == "Contents") ++contentsKeys;
  if (contentsKeys > 1) record.coverage = PdfSignatureRecord::DuplicateContents;
  RefPtr<PdfValue> cert = sig.lookup("Cert");
  if (cert) {
    // /Cert may be one string or an array of strings. Both become a list here so that one loop
    // decodes them; without the key, certs stays empty.
    std::vector<RefPtr<PdfValue>> elements;
    if (cert->tag == PdfValue::Array) {
      elements = cert->data.ar->v;
    } else if (cert->tag == PdfValue::String || cert->tag == PdfValue::HexString) {
      elements.push_back(cert);
    } else {
      return TRACE_ERROR("Invalid type(%d) for cert", cert->tag), false;
    }
    for (const auto& e : elements) {
      ByteBuffer bytes;
      if (e->tag == PdfValue::HexString) {
        if (!readHexString(e->data.str, bytes)) return false;
      } else if (e->tag == PdfValue::String) {
        // A literal string carries escapes that must be undone, while a hex string is decoded from
        // its digits.
        unescapeLiteralString(e->data.str, bytes);
      } else {
        return TRACE_ERROR("Invalid type(%d) for cert", e->tag), false;
      }
      record.certs.push_back(bytes);
    }
  }
  // The key must be there, but a value that is no string is tolerated and leaves signTime empty.
  RefPtr<PdfValue> m = sig.lookup("M");
  if (!m) return TRACE_ERROR("Missing signature time"), false;
  if (m->tag == PdfValue::String || m->tag == PdfValue::HexString) record.signTime = m->data.str;
  RefPtr<PdfValue> subFilter = sig.lookup("SubFilter");
  if (subFilter && subFilter->tag == PdfValue::Literal) record.subFilter = subFilter->data.literal;
  (void)doc;
  return readSigRefDicts(record, sig);
}

// One field (or widget) and, for the form's field list, its /Kids.
bool xtrField(FieldWalk& walk, int32_t objNr, const PdfObject& field, const std::string& inheritedFT, int depth) {
  TRACE_SCOPE("xtrDictsFromAnnots");
  // The visited set stops cycles but not a long chain of distinct objects, so the depth is bounded
  // too. Depths 0 to 64 are accepted; a field at depth 65 fails the extraction.
  if (depth > PdfVerifier::kMaxFieldDepth) return TRACE_ERROR("Fields nested deeper than %d levels", PdfVerifier::kMaxFieldDepth), false;
  const PdfValue& dict = *field.value;
  // The field type is inherited: a kid without its own /FT takes the parent's. With /FT /Sig on
  // the parent and none on the kid, the kid is still handled as a signature field. At the top
  // level the inherited type is empty.
  std::string ft = inheritedFT;
  RefPtr<PdfValue> ftValue = dict.lookup("FT");
  if (ftValue) {
    if (ftValue->tag != PdfValue::Literal) return TRACE_ERROR("Expected literal as value for FT-key"), false;
    ft = ftValue->data.literal;
  }
  // Kids are handled before the field's own /V, and the field goes on to its own value afterwards,
  // since it may have both.
  if (walk.followKids) {
    RefPtr<PdfValue> kids = dict.lookup("Kids");
    if (kids && kids->tag == PdfValue::Array) {
      for (size_t i = 0; i < kids->data.ar->v.size(); ++i) {
        const PdfValue& kid = *kids->data.ar->v[i];
        // insert reports false in second when the number was already there. An element that is no
        // reference is not entered in the set; it goes on to loadElement, which rejects it.
        if (kid.tag == PdfValue::ObjRef && !walk.visited.insert(kid.data.num).second) continue;
        RefPtr<PdfObject> kidObject;
        bool skip = false;
        if (!loadElement(walk, kid, i, kidObject, skip)) return false;
        if (!skip && !xtrField(walk, kid.data.num, *kidObject, ft, depth + 1)) return false;
      }
    }
  }
  if (ft != "Sig") return true;
  RefPtr<PdfValue> v = dict.lookup("V");
  // A signature field without /V has not been signed yet, so it gives no record and is no error.
  if (!v) {
    TRACE("unsigned signature field %d skipped", objNr);
    return true;
  }
  // The value must be a reference because its object number goes into the record and identifies
  // malformed signatures met twice.
  if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("Expected objref for V-value"), false;
  RefPtr<PdfObject> sigObject;
  if (!walk.doc.getObjByNr(v->data.num, sigObject)) return false;
  const PdfValue& sig = *sigObject->value;
  RefPtr<PdfValue> contents = sig.lookup("Contents");
  // A dictionary without /Contents, or below without /ByteRange, is passed over without a record,
  // and the walk continues.
  if (!contents) return true;
  if (contents->tag != PdfValue::String && contents->tag != PdfValue::HexString)
    return TRACE_ERROR("Expected String-type for Contents-value"), false;
  RefPtr<PdfValue> range = sig.lookup("ByteRange");
  if (!range) return true;
  // A malformed /ByteRange makes this signature cover nothing; the others
  // of the document stay verifiable.
  int64_t br[4] = {-1, -1, -1, -1};
  // The stored dimension and the real element count are both checked, since the loop below indexes
  // four elements.
  bool wellFormed = range->tag == PdfValue::Array && range->data.ar->dim == 4 && range->data.ar->v.size() == 4;
  if (range->tag != PdfValue::Array) TRACE("Expected array-type for ByteRange-value");
  else if (!wellFormed) TRACE("ByteRange-array of dimension %d!=4 not supported", range->data.ar->dim);
  for (int i = 0; wellFormed && i < 4; ++i) {
    const PdfValue& e = *range->data.ar->v[static_cast<size_t>(i)];
    if (e.tag != PdfValue::Number) {
      TRACE("Invalid type(%d) in ByteRange-array", e.tag);
      wellFormed = false;
    }
    br[i] = e.data.wide;
  }
  // Values read before the bad element must not survive: [0 100 /X 50] would otherwise keep 0 and
  // 100. With four times -1, signedEnd() is -2, which sorts the record ahead of those with valid
  // ranges.
  if (!wellFormed) std::fill(br, br + 4, -1);
  // A signature is often reached twice, as a widget on a page and as a field of the form, and
  // equal ranges tell that it is the same one. Malformed records all hold -1 four times and would
  // look alike, so they are told apart by the object number of the signature dictionary.
  for (const PdfSignatureRecord& r : walk.signatures) {
    // The same signature met again.
    if (wellFormed && std::equal(br, br + 4, r.byteRange)) return true;
    if (!wellFormed && r.coverage == PdfSignatureRecord::MalformedByteRange && r.sigObjNr == v->data.num) return true;
  }
  // The reference taken next stays valid because nothing is appended to the vector until this
  // record is finished.
  walk.signatures.emplace_back();
  PdfSignatureRecord& record = walk.signatures.back();
  std::copy(br, br + 4, record.byteRange);
  record.fieldObjNr = objNr;
  record.sigObjNr = v->data.num;
  if (!fillRecord(walk.doc, record, *sigObject)) return false;
  // Set after fillRecord, so that it replaces a DuplicateContents result found there.
  if (!wellFormed) record.coverage = PdfSignatureRecord::MalformedByteRange;
  return true;
}

// Starts each element of the array with no inherited type and at depth 0. In a form walk the
// visited set is shared with the kids, so an object listed in both places is handled once.
bool xtrFields(FieldWalk& walk, const PdfArray& array) {
  for (size_t i = 0; i < array.v.size(); ++i) {
    const PdfValue& element = *array.v[i];
    if (walk.followKids && element.tag == PdfValue::ObjRef && !walk.visited.insert(element.data.num).second) continue;
    RefPtr<PdfObject> object;
    bool skip = false;
    if (!loadElement(walk, element, i, object, skip)) return false;
    if (skip) continue;
    if (!xtrField(walk, element.data.num, *object, std::string(), 0)) return false;
  }
  return true;
}

// memchr jumps to the next possible first byte and memcmp decides. The length tests keep the
// comparison inside the buffer, which needs no terminating zero. In "a%b%%EOF" the search for
// "%%EOF" stops at index 1, fails there and matches at index 3. n must be at least 1.
const char* findBytes(const char* from, const char* end, const char* word, size_t n) {
  for (const char* p = from; static_cast<size_t>(end - p) >= n; ++p) {
    p = static_cast<const char*>(std::memchr(p, word[0], static_cast<size_t>(end - p)));
    if (p == nullptr || static_cast<size_t>(end - p) < n) return nullptr;
    if (std::memcmp(p, word, n) == 0) return p;
  }
  return nullptr;
}

// The end of the BER element at `at` (definite or indefinite lengths, as
// signers write them), or -1 when it does not end within the bytes.
int64_t berElementEnd(const uchar* bytes, int64_t size, int64_t at, int depth = 0) {
  // An element needs at least a tag byte and a length byte. The depth limit bounds the recursion,
  // which occurs only for elements nested in indefinite lengths.
  if (depth > 64 || at + 2 > size) return -1;
  int64_t pos = at + 1;
  // All five low bits set mean that the tag number continues in the next bytes. The loop passes
  // those with the top bit set, and the increment steps over the last one, so that pos is at the
  // length byte.
  if ((bytes[at] & 0x1F) == 0x1F) {  // a high tag number
    while (pos < size && (bytes[pos] & 0x80) != 0) ++pos;
    if (++pos >= size) return -1;
  }
  unsigned first = bytes[pos++];
  // A length byte below 0x80 is the length itself: 30 03 at offset 0 gives pos 2 and the end 5.
  if (first < 0x80) return pos + first <= size ? pos + first : -1;
  unsigned count = first & 0x7F;
  if (count == 0) {
    if ((bytes[at] & 0x20) == 0) return -1;  // only a constructed element may be indefinite
    // With an indefinite length the children are stepped over one by one until two zero bytes end
    // the element. For 30 80 02 01 05 00 00 the child at 2 ends at 5, where the zeros are found,
    // and the result is 7.
    while (pos + 2 <= size) {
      if (bytes[pos] == 0 && bytes[pos + 1] == 0) return pos + 2;
      pos = berElementEnd(bytes, size, pos, depth + 1);
      if (pos < 0) return -1;
    }
    return -1;
  }
  // At most four length bytes are taken, so the value fits easily into 64 bits.
  if (count > 4 || pos + count > size) return -1;
  int64_t length = 0;
  // The length is stored with its high byte first: 30 82 01 0A has two length bytes, 01 0A, giving
  // 266 and an end of 4 + 266 = 270.
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | bytes[pos + i];
  pos += count;
  return length <= size - pos ? pos + length : -1;
}

// The gap is signed by no one: after the signature's encoding the hex
// string /Contents may hold "0" digits only, up to its ">". A signature
// whose encoding does not end within it is left to the signature check.
bool zeroPaddedAfterSignature(PdfDocument& doc, const PdfSignatureRecord& r) {
  int64_t der = berElementEnd(r.contents.data(), r.contents.size(), 0);
  if (der <= 0) return true;
  std::string buffer;
  // The span includes both delimiters, so the loop below leaves out the first and the last
  // character.
  const int64_t length = r.contentsEnd - r.contentsStart;
  const char* text = doc.loadPdfObject(r.contentsStart, length, buffer);
  if (text == nullptr || length < 2 || text[0] != '<' || text[length - 1] != '>') return true;
  int64_t digits = 0;
  for (int64_t i = 1; i + 1 < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Each byte of the encoding takes two digits. For an encoding of 3 bytes the first 6 digits
    // are counted and other characters between them ignored; from there on even white space fails.
    // "<3001010000>" passes, "<300101 00>" does not.
    if (digits >= 2 * der) {
      if (c != '0') return false;
    } else if (std::isxdigit(c)) {
      ++digits;
    }
  }
  return true;
}

}  // namespace

// Takes the plain integer the record stores, so a value outside the enumeration gives "unknown".
// The texts are literals and need no release.
const char* PdfSignatureRecord::coverageText(int32_t coverage) {
  switch (coverage) {
    case Covered: return "covers its revision";
    case ByteRangeNotAtStart: return "ByteRange does not start at 0";
    case GapNotContents: return "ByteRange gap is not the Contents string";
    case NotAtRevisionEnd: return "ByteRange does not end at the end of a revision";
    case InvalidByteRange: return "ByteRange outside the file";
    case DuplicateContents: return "signature dictionary holds Contents twice";
    case MalformedByteRange: return "ByteRange is not four integers";
    case PaddingNotZeros: return "Contents holds other bytes than zeros after the signature";
    default: return "unknown";
  }
}

// Handles the elements of one page's annotation array without descending into /Kids, so a widget
// counts here only if it carries /FT itself. Fields that inherit their type are left to the form
// walk.
bool xtrDictsFromAnnots(PdfDocument& doc, const PdfArray& array, std::vector<PdfSignatureRecord>& signatures,
                        bool skipMissingObjects) {
  TRACE_SCOPE("xtrDictsFromAnnots");
  FieldWalk walk{doc, signatures, skipMissingObjects, false, {}};
  return xtrFields(walk, array);
}

// Feeds the annotations of one page into the shared vector. A page without /Annots succeeds and
// adds nothing; the array may stand in the page itself or in an object of its own.
bool SignExtractor::visitPage(int32_t, const PdfObject& page) {
  TRACE_SCOPE("SignExtractor::visitPage");
  RefPtr<PdfValue> annots = page.value->lookup("Annots");
  if (!annots) return true;
  RefPtr<PdfArray> array;
  if (annots->tag == PdfValue::ObjRef) {
    RefPtr<PdfObject> object;
    if (!doc.getObjByNr(annots->data.num, object)) return false;
    if (object->value->tag != PdfValue::Array) return TRACE_ERROR("Expected array for Annots-object"), false;
    array = object->value->data.ar;
  } else if (annots->tag == PdfValue::Array) {
    array = annots->data.ar;
  } else {
    return TRACE_ERROR("Bad tag %s", annots->typeText()), false;
  }
  return xtrDictsFromAnnots(doc, *array, signatures, skipMissingObjects);
}

// Reads the /Reference array into the record. A signature without one is accepted, but an entry
// that is present must have its transform method, digest method and digest value, or the
// extraction fails.
bool readSigRefDicts(PdfSignatureRecord& record, const PdfValue& sig) {
  TRACE_SCOPE("readSigRefDicts");
  RefPtr<PdfValue> refs = sig.lookup("Reference");
  if (!refs) return true;
  if (refs->tag != PdfValue::Array) return TRACE_ERROR("Array expected"), false;
  // Sized before the loop, so that entry i belongs to element i and the references taken below
  // stay valid.
  record.references.resize(refs->data.ar->v.size());
  for (size_t i = 0; i < refs->data.ar->v.size(); ++i) {
    const PdfValue& e = *refs->data.ar->v[i];
    SignatureReference& r = record.references[i];
    if (e.tag != PdfValue::Dictionary) return TRACE_ERROR("Dictionary expected"), false;
    RefPtr<PdfValue> v = e.lookup("TransformMethod");
    if (!v) return TRACE_ERROR("TransformMethod-key missing"), false;
    if (v->tag != PdfValue::Literal) return TRACE_ERROR("Expected literal"), false;
    r.transformMethod = v->data.literal;
    v = e.lookup("DigestMethod");
    if (!v) return TRACE_ERROR("DigestMethod-key missing"), false;
    if (v->tag != PdfValue::Literal) return TRACE_ERROR("Expected Literal"), false;
    r.digestMethod = v->data.literal;
    v = e.lookup("DigestValue");
    if (!v) return TRACE_ERROR("DigestValue-key missing"), false;
    if (v->tag != PdfValue::HexString) return TRACE_ERROR("Expected HexString"), false;
    if (!readHexString(v->data.str, r.digestValue)) return false;
    // Only this method requires /Data to be an object reference; for the others dataObjNr stays 0.
    if (r.transformMethod == "DocMDP") {
      v = e.lookup("Data");
      if (!v) return TRACE_ERROR("Data-key missing"), false;
      if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("ObjRef expected"), false;
      r.dataObjNr = v->data.num;
    }
  }
  return true;
}

// Finds signatures through the catalog's form, including fields that no page lists. A document
// without a form or without /Fields succeeds with nothing added.
bool extractSignaturesViaAcroForm(PdfDocument& doc, std::vector<PdfSignatureRecord>& signatures, bool skipMissingObjects) {
  TRACE_SCOPE("extractSignaturesViaAcroForm");
  RefPtr<PdfObject> catalog;
  if (!doc.getObjByNr(doc.root_obj, catalog)) return false;
  RefPtr<PdfValue> form = catalog->value->lookup("AcroForm");
  if (!form) return true;
  if (form->tag == PdfValue::ObjRef) {
    RefPtr<PdfObject> object;
    if (!doc.getObjByNr(form->data.num, object)) return false;
    form = object->value;
  } else if (form->tag != PdfValue::Dictionary) {
    return TRACE_ERROR("Could not expand AcroForm key"), false;
  }
  RefPtr<PdfValue> fields = form->lookup("Fields");
  if (!fields) return true;
  RefPtr<PdfArray> array;
  if (!PdfTravertor::getArrayByKey(doc, *fields, array)) return false;
  // This walk starts with its own empty visited set, but it keeps the records of the page walk in
  // signatures, where equal ranges reveal duplicates.
  FieldWalk walk{doc, signatures, skipMissingObjects, true, {}};
  return xtrFields(walk, *array);
}

bool PdfVerifier::revisionEnds(PdfDocument& doc, std::vector<int64_t>& ends) {
  TRACE_SCOPE("PdfVerifier::revisionEnds");
  ends.clear();
  constexpr int64_t kChunk = 65536;
  std::vector<int64_t> sections = doc.sectionOffsets;
  std::sort(sections.begin(), sections.end());
  // Each section's revision ends after the first "%%EOF" behind it. The file
  // is scanned forward once, whatever the number of sections.
  std::vector<int64_t> markers;
  int64_t scanned = 0;
  for (int64_t section : sections) {
    // The scan moves forward only, so markers is ascending and can be searched. With sections at
    // 100 and 900 and the first marker at 1200, the second section finds 1200 known and adds
    // nothing.
    auto known = std::lower_bound(markers.begin(), markers.end(), section);
    if (known != markers.end()) continue;
    int64_t at = std::max(section, scanned);
    bool found = false;
    while (!found && at < doc.fileSize) {
      std::string buffer;
      int64_t n = std::min(kChunk, doc.fileSize - at);
      const char* text = doc.loadPdfObject(at, n, buffer);
      if (text == nullptr) return false;
      const char* hit = findBytes(text, text + n, "%%EOF", 5);
      if (hit != nullptr) {
        markers.push_back(at + (hit - text));
        scanned = markers.back() + 5;
        found = true;
      } else {
        scanned = at + n;
        // Stepping back 4 bytes, one less than the marker's length, keeps a whole marker from
        // fitting in the overlap: after the chunk at 0 the next starts at 65532. A short chunk has
        // reached the end of the file and must end the loop, because stepping back from it would
        // read the same last bytes over and over.
        at = n < kChunk ? doc.fileSize : at + n - 4;  // a marker may straddle two chunks
      }
    }
  }
  for (int64_t marker : markers) {
    int64_t end = marker + 5;
    // The end of line after the marker belongs to the revision.
    std::string tail;
    // Up to two bytes are looked at, fewer at the end of the file. For a marker at 1000 the
    // revision ends at 1005 with nothing after it, at 1006 with a single line end character and at
    // 1007 with "\r\n".
    const char* t = end < doc.fileSize ? doc.loadPdfObject(end, std::min<int64_t>(2, doc.fileSize - end), tail) : nullptr;
    if (t != nullptr) {
      if (t[0] == '\r') end += (end + 1 < doc.fileSize && t[1] == '\n') ? 2 : 1;
      else if (t[0] == '\n') end += 1;
    }
    ends.push_back(end);
  }
  // Ascending order without repeats matters, since the index in this list becomes the revision
  // number.
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return true;
}

// Runs the extraction on the file as its table describes it and, if that fails, once more on a
// rebuilt table. If both fail, signatures is empty and the error of the first reading is reported.
bool PdfVerifier::extractPdfSignatures(const std::string& path, std::vector<PdfSignatureRecord>& signatures, bool& isSignAble,
                                       PdfSignatureSummary* summary) {
  TRACE_SCOPE("PdfVerifier::extractPdfSignatures");
  PdfDocument doc;
  doc.options |= PdfDocument::RebuildDamagedTable;
  if (!doc.open(path, 0)) return false;
  isSignAble = doc.isSignAble;
  bool extracted = extractPdfSignatures(doc, signatures, summary);
  // If opening already rebuilt the table, a second reading would gain nothing.
  if (extracted || doc.rebuilt) return extracted;
  // A table that reads but points an object elsewhere: the objects where
  // the file's text has them.
  std::string firstError = traceGetError();
  // A damaged signature value the first reading found stays the reason.
  const auto* damaged = dynamic_cast<const PdfContentsError*>(PdfDocumentError::find());
  // The values are copied now because the error info that damaged points into is cleared before
  // the second reading.
  const bool illegal = damaged != nullptr && damaged->code == PdfContentsError::IllegalCharacter;
  const int32_t damagedObject = illegal ? damaged->objNr : -1;
  const int64_t damagedAt = illegal ? damaged->filePos : -1;
  PdfDocument rebuilt;
  rebuilt.options |= PdfDocument::RebuildTable;
  // Records from the failed reading must go, or the duplicate test would keep them in place of the
  // new ones.
  signatures.clear();
  traceClearErrorInfo();
  traceClearError();
  if (!rebuilt.open(path, 0) || !extractPdfSignatures(rebuilt, signatures, summary)) {
    signatures.clear();
    TRACE_ERROR("%s", firstError.c_str());
    if (illegal) PdfContentsError::raiseIllegalCharacter(false, damagedObject, damagedAt);
    return false;
  }
  isSignAble = false;
  return true;
}

// Works on a document that is already open. Records already in signatures take part in the
// duplicate test and are judged again, so the vector should come in empty.
bool PdfVerifier::extractPdfSignatures(PdfDocument& doc, std::vector<PdfSignatureRecord>& signatures, PdfSignatureSummary* summary) {
  TRACE_SCOPE("PdfVerifier::extractPdfSignatures");
  bool positions = doc.recordPositions;
  doc.recordPositions = true;  // for the place of each /Contents string
  SignExtractor extractor(doc, true, signatures);
  bool ok = extractor.travert() && extractSignaturesViaAcroForm(doc, signatures, true);
  // Restored before the result is tested, so that a failure too leaves the document's flag as it
  // was.
  doc.recordPositions = positions;
  if (!ok) return false;
  std::stable_sort(signatures.begin(), signatures.end(),
                   [](const PdfSignatureRecord& a, const PdfSignatureRecord& b) { return a.signedEnd() < b.signedEnd(); });
  std::vector<int64_t> ends;
  if (!revisionEnds(doc, ends)) return false;
  int64_t lastSignedEnd = 0;
  for (PdfSignatureRecord& r : signatures) {
    const int64_t* br = r.byteRange;
    r.revision = 0;
    // These two results were settled while the dictionary was read and must not be overwritten by
    // the tests below. The revision stays 0.
    if (r.coverage == PdfSignatureRecord::DuplicateContents || r.coverage == PdfSignatureRecord::MalformedByteRange)
      continue;
    // The tests run from the basic to the specific, and the first that fails names the result. In
    // a file of 250 bytes, [0 100 200 50] signs 0 to 99 and 200 to 249 and passes; [0 300 200 50]
    // overlaps and is invalid.
    if (br[0] < 0 || br[1] < 0 || br[2] < 0 || br[3] < 0 || br[0] + br[1] > br[2] || br[2] + br[3] > doc.fileSize) {
      r.coverage = PdfSignatureRecord::InvalidByteRange;
    } else if (br[0] != 0) {
      r.coverage = PdfSignatureRecord::ByteRangeNotAtStart;
    } else if (r.contentsStart != br[1] || r.contentsEnd != br[2]) {
      r.coverage = PdfSignatureRecord::GapNotContents;
    } else if (!zeroPaddedAfterSignature(doc, r)) {
      r.coverage = PdfSignatureRecord::PaddingNotZeros;
    } else {
      // Holds unless the loop finds a revision end that fits.
      r.coverage = PdfSignatureRecord::NotAtRevisionEnd;
      int64_t end = r.signedEnd();
      for (size_t i = 0; i < ends.size(); ++i) {
        // A range may stop before the end of line that follows "%%EOF".
        if (end == ends[i] || (end < ends[i] && end + 2 >= ends[i] && end >= 5)) {
          std::string marker;
          // A range that stops short must stop right behind the marker. With "%%EOF" at 1000 and
          // "\r\n" after it, the revision ends at 1007: a signed end of 1005 or 1007 is accepted,
          // but 1006 is not, as the five bytes before it are not the marker.
          const char* t = doc.loadPdfObject(end - 5, 5, marker);
          if (end != ends[i] && (t == nullptr || std::memcmp(t, "%%EOF", 5) != 0)) continue;
          r.coverage = PdfSignatureRecord::Covered;
          r.revision = static_cast<int32_t>(i) + 1;
          // The revision's end is taken rather than the range's, so a line end left out of the
          // range does not count as an addition. Signed up to 1005 in a file of 1007 bytes, the
          // result is 1007.
          lastSignedEnd = std::max(lastSignedEnd, ends[i]);
          break;
        }
      }
    }
    TRACE("signature of field %d: %s", r.fieldObjNr, PdfSignatureRecord::coverageText(r.coverage));
  }
  // A missing object passed over during the walk may have left an error behind, which must not
  // outlast a successful result.
  traceClearError();
  if (summary != nullptr) {
    summary->fileSize = doc.fileSize;
    summary->revisionEnds = ends;
    summary->lastSignedEnd = lastSignedEnd;
    // Without signatures this is false. With signatures of which none is covered, lastSignedEnd is
    // 0 and the whole file counts as added.
    summary->unsignedAdditions = !signatures.empty() && doc.fileSize > lastSignedEnd;
  }
  return true;
}

// Joins the two signed spans in out and leaves the gap away. For [0 100 200 50] out gets 150
// bytes: file bytes 0 to 99 at the start, then 200 to 249 from offset 100.
bool PdfVerifier::extractByteRange(const std::string& path, const PdfSignatureRecord& record, ByteBuffer& out) {
  TRACE_SCOPE("PdfVerifier::extractByteRange");
  const int64_t* br = record.byteRange;
  // The sum is bounded because the buffer takes its size as a 32-bit integer.
  if (br[1] < 0 || br[2] < 0 || br[3] < 0 || br[1] + br[3] > 0x7FFFFFFF) return TRACE_ERROR("Invalid ByteRange"), false;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) return TRACE_ERROR("fopen(%s,rb) failed", path.c_str()), false;
  out.setSize(static_cast<int32_t>(br[1] + br[3]));
  // A failed allocation shows as a size other than the one asked for.
  if (out.size() != br[1] + br[3]) return TRACE_ERROR("out-of-memory"), false;
  // The first span always starts at the beginning of the file.
  if (in.rdbuf()->sgetn(reinterpret_cast<char*>(out.data()), br[1]) != br[1]) return TRACE_ERROR("read(%lld) failed", static_cast<long long>(br[1])), false;
  if (in.rdbuf()->pubseekpos(br[2], std::ios::in) != std::streampos(br[2])) return TRACE_ERROR("fseek(..,%lld,..) failed", static_cast<long long>(br[2])), false;
  // The second span goes directly behind the first. A file that ends too early gives a short read
  // and fails.
  if (in.rdbuf()->sgetn(reinterpret_cast<char*>(out.data()) + br[1], br[3]) != br[3]) return TRACE_ERROR("read(%lld) failed", static_cast<long long>(br[3])), false;
  return true;
}
