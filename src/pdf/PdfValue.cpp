#include "pdf/PdfValue.h"

#include "core/Trace.h"

const char* PdfValue::typeText(int32_t tag) noexcept {
  switch (tag) {
    case Array: return "Array";
    case Dictionary: return "Dictionary";
    case Number: return "Number";
    case Float: return "Float";
    case Literal: return "Literal";
    case String: return "String";
    case Boolean: return "Boolean";
    case ObjRef: return "ObjRef";
    case Null: return "Null";
    default: return "Unknown";
  }
}

bool PdfValue::getLiteral(std::string& name) const {
  TRACE_SCOPE("PdfValue::getLiteral");
  if (tag != Literal) return TRACE_ERROR("Literal expected"), false;
  name = data.literal;
  return true;
}

bool PdfValue::getNumber(int32_t& n) const {
  TRACE_SCOPE("PdfValue::getNumber");
  if (tag != Number) return TRACE_ERROR("Number expected"), false;
  n = data.num;
  return true;
}

RefPtr<PdfValue> PdfValue::lookup(const char* key) const {
  RefPtr<PdfValue> found;
  int64_t position = -1;
  if (tag == Dictionary) lookupAVList(data.dict.get(), key, found, position);
  return found;
}

PdfAVPair::~PdfAVPair() {
  RefPtr<PdfAVPair> rest = std::move(next);
  while (rest && rest->refCount() == 1) {
    RefPtr<PdfAVPair> after = std::move(rest->next);
    rest = std::move(after);
  }
}

bool PdfObject::lookupDictionary(const char* key, RefPtr<PdfValue>& out) const {
  TRACE_SCOPE("PdfObject::lookupDictionary");
  if (!value || value->tag != PdfValue::Dictionary) return TRACE_ERROR("Dictionary expected"), false;
  out = value->lookup(key);
  return true;
}

bool PdfObject::getType(std::string& name) const {
  TRACE_SCOPE("PdfObject::getType");
  name.clear();
  if (!value || value->tag != PdfValue::Dictionary) return true;
  RefPtr<PdfValue> type = value->lookup("Type");
  if (!type) return true;
  if (type->tag != PdfValue::Literal) return TRACE_ERROR("Expected literal"), false;
  name = type->data.literal;
  return true;
}

bool lookupAVList(const PdfAVPair* first, const char* key, RefPtr<PdfValue>& value, int64_t& position) {
  for (const PdfAVPair* p = first; p != nullptr; p = p->next.get()) {
    if (p->key == key) {
      value = p->value;
      position = p->srcPos;
      return true;
    }
  }
  return false;
}

void unescapeLiteralString(const std::string& raw, ByteBuffer& bytes) {
  size_t n = raw.size();
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<uchar>(raw[i]);
    if (c != '\\') {
      bytes.append(c);
      continue;
    }
    if (++i >= n) break;  // a trailing backslash is dropped
    c = static_cast<uchar>(raw[i]);
    switch (c) {
      case 'n': bytes.append(10); break;
      case 'r': bytes.append(13); break;
      case 't': bytes.append(9); break;
      case 'b': bytes.append(8); break;
      case 'f': bytes.append(12); break;
      case '(': case ')': case '\\': bytes.append(c); break;
      case '\n': break;
      case '\r':
        if (i + 1 < n && raw[i + 1] == '\n') ++i;
        break;
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = 0;
          size_t k = 0;
          while (k < 3 && i < n && raw[i] >= '0' && raw[i] <= '7') {
            v = v * 8 + static_cast<unsigned>(raw[i] - '0');
            ++i;
            ++k;
          }
          --i;
          bytes.append(static_cast<uchar>(v & 0xFF));
        } else {
          --i;  // the backslash is dropped, the byte read normally
        }
    }
  }
}
