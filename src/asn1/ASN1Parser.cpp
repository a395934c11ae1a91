#include "asn1/ASN1Parser.h"

#include <memory>
#include <utility>

#include "core/Exceptions.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

// At most this many input octets go into a failure report.
constexpr size_t kReportOctets = 256;

std::string reportHex(const ByteVec& bytes, ASN1Object::Input input) {
  std::string text;
  if (input == ASN1Object::Input::Secret) return "(" + std::to_string(bytes.size()) + " octets, not shown)";
  if (bytes.size() <= kReportOctets) {
    bytesToHexString(bytes, text);
    return text;
  }
  ByteVec head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kReportOctets));
  bytesToHexString(head, text);
  text += "... (" + std::to_string(bytes.size()) + " octets)";
  return text;
}

// Hands the children read so far to their parent on every way out, so a
// failed parse keeps the part of the tree that was read. All levels share
// one stack of pending children.
class ChildCollector {
 public:
  ChildCollector(ASN1Object& node, std::vector<ASN1Object*>& pending)
      : node_(node), pending_(pending), start_(pending.size()) {}
  ~ChildCollector() { node_.children.adopt(pending_, start_); }
  ChildCollector(const ChildCollector&) = delete;
  ChildCollector& operator=(const ChildCollector&) = delete;

  ASN1Object* next() {
    auto child = std::make_unique<ASN1Object>();
    child->parent = &node_;
    pending_.push_back(child.get());
    return child.release();
  }
  void dropLast() {
    delete pending_.back();
    pending_.pop_back();
  }

 private:
  ASN1Object& node_;
  std::vector<ASN1Object*>& pending_;
  size_t start_;
};

class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) {
    if (++depth_ > ASN1Parser::kMaxDepth) {
      --depth_;
      throw BaseException("nesting too deep");
    }
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

int64_t ASN1Parser::parseIdentifier(int64_t position, IdentifierOctets& out) {
  TRACE_SCOPE("ASN1Parser::parseIdentifier");
  if (position < 0) throw BaseException("range error");
  if (position >= size()) throw PE("index Error");
  int64_t end = position + 1;
  if ((data_[static_cast<size_t>(position)] & 0x1F) == 0x1F) {
    // High tag number: up to the first octet with bit 8 clear.
    while (true) {
      if (end >= size()) throw PE("index Error");
      if ((data_[static_cast<size_t>(end++)] & 0x80) == 0) break;
      if (end - position >= 5) throw BaseException("tag number too large");  // 28 bits at most
    }
  }
  out.assign(data_ + position, data_ + end);
  return end;
}

int64_t ASN1Parser::parseLength(int64_t position, LengthOctets& out) {
  TRACE_SCOPE("ASN1Parser::parseLength");
  if (position < 0) throw BaseException("range error");
  if (position >= size()) throw PE("index Error");
  uchar b = data_[static_cast<size_t>(position)];
  int64_t n = 0;
  int64_t value;
  if ((b & 0x80) == 0) {
    value = b;
  } else if (b == 0x80) {
    value = -1;
  } else {
    n = b & 0x7F;
    if (position + n + 1 > size()) throw PE("index Error");
    if (data_[static_cast<size_t>(position + 1)] == 0) throw BaseException("length with leading zero octets");
    if (n > 4) throw BaseException("length too large");
    value = 0;
    for (int64_t i = 1; i <= n; ++i) value = (value << 8) | data_[static_cast<size_t>(position + i)];
    if (value > INT32_MAX) throw BaseException("length too large");
  }
  out.assign(data_ + position, data_ + position + n + 1);
  out.contentLength = static_cast<int32_t>(value);
  return position + n + 1;
}

int64_t ASN1Parser::readElement(int64_t position, ASN1Object& node, int64_t& end) {
  TRACE_SCOPE("ASN1Parser::parseObject");
  DepthGuard depth(depth_);
  int64_t q = parseIdentifier(position, node.identifier);
  int64_t start = parseLength(q, node.length);
  int64_t contentLength = node.length.contentLength;
  if (contentLength >= size()) {
    end = start + contentLength;
    return -1;
  }
  int64_t result;
  if (contentLength == -1) {
    result = parseContent(start, node, -1);
  } else {
    result = start + contentLength;
    parseContent(start, node, result - 1);
  }
  node.valid = true;
  end = result;
  return result;
}

int64_t ASN1Parser::parseObject(int64_t position, ASN1Object& node) {
  TRACE_SCOPE("ASN1Parser::parseObject");
  int64_t end;
  return readElement(position, node, end);
}

int64_t ASN1Parser::parseContent(int64_t start, ASN1Object& node, int64_t last) {
  TRACE_SCOPE("ASN1Parser::parseContent");
  if (!node.isConstructed()) {
    int64_t count = last - start + 1;
    if (count < 0) throw BaseException("range error");
    if (start + count > size()) throw PE("index Error");
    if (source_ != nullptr && static_cast<size_t>(count) >= ASN1Object::kShareOctets) {
      node.content.refer(*source_, source_->bytes.data() + start, static_cast<size_t>(count));
      shared_ += count;
    } else
      node.content.assign(data_ + start, data_ + start + count);
    return start;
  }
  ChildCollector children(node, pending_);
  if (last == -1) {
    for (int64_t p = start;;) {
      ASN1Object* child = children.next();
      int64_t end;
      int64_t next = readElement(p, *child, end);
      if (child->identifier.size() == 1 && child->identifier.front() == 0x00) {
        // End-of-contents is exactly 00 00; it is written back as such.
        bool plain = child->length.size() == 1 && child->length.front() == 0x00;
        children.dropLast();
        if (next < 0) throw BaseException("range error");
        if (!plain) throw BaseException("bad end-of-contents");
        return next;
      }
      if (next < 0) throw BaseException("range error");
      p = next;
    }
  }
  if (start > last) return start;
  for (int64_t p = start;;) {
    ASN1Object* child = children.next();
    int64_t e;
    readElement(p, *child, e);
    if (e > last + 1) {
      // The child runs past its parent.
      std::string text = "Child Size ERROR\r\nObject Start: " + std::to_string(start) +
                         "\r\nObject End  : " + std::to_string(last) + "\r\nChild  End  : " + std::to_string(e) +
                         "\r\n";
      TRACE("%s", text.c_str());
      throw BaseException(text);
    }
    if (e <= last) {
      p = e;
      continue;
    }
    return e;
  }
}

bool ASN1Object::parse(const ByteVec& bytes, Input input) { return parseInput(bytes, nullptr, input); }

bool ASN1Object::parse(ByteVec&& bytes, Input input) {
  if (bytes.empty()) return parseInput(bytes, nullptr, input);
  // The reference of this call; the nodes that refer into it hold theirs.
  AdoptedOctets* source = new AdoptedOctets(std::move(bytes));
  struct Hold {
    AdoptedOctets* source;
    ~Hold() { source->release(); }
  } hold{source};
  return parseInput(source->bytes, source, input);
}

bool ASN1Object::parseInput(const ByteVec& bytes, AdoptedOctets* source, Input input) {
  TRACE_SCOPE("ASN1Object::parse");
  if (bytes.empty()) return false;
  // Read into a fresh tree, read in place: bytes may belong to this tree.
  ASN1Object fresh;
  bool ok = true;
  ASN1Parser parser = source != nullptr ? ASN1Parser(*source) : ASN1Parser(bytes);
  try {
    parser.parseObject(0, fresh);
  } catch (const std::exception& e) {
    TRACE_ERROR("ParseExeption %s bei Objectcode=%s", e.what(), reportHex(bytes, input).c_str());
    ok = false;
  } catch (...) {
    TRACE_ERROR("ParseExeption bei Objectcode=%s", reportHex(bytes, input).c_str());
    ok = false;
  }
  // Long contents that are a small part of the input do not keep all of it:
  // they get copies and the input goes.
  if (source != nullptr && parser.sharedOctets() > 0 &&
      static_cast<uint64_t>(parser.sharedOctets()) * 2 < bytes.size()) {
    std::vector<ASN1Object*> pending{&fresh};
    while (!pending.empty()) {
      ASN1Object* node = pending.back();
      pending.pop_back();
      node->content.unshare();
      for (ASN1Object* child : node->children)
        if (child != nullptr) pending.push_back(child);
    }
  }
  // A failed parse keeps what was read. A child keeps its place in the
  // tree: reset clears the link.
  int64_t before = parent != nullptr ? encodedSize() : 0;
  ASN1Object* up = parent;
  reset();
  parent = up;
  identifier = fresh.identifier;
  length = fresh.length;
  content.swap(fresh.content);
  children.swapItems(fresh.children);
  for (int32_t i = 0; i < children.count(); ++i) children[i]->parent = this;
  valid = ok && fresh.valid;
  // The ancestors' length octets follow the new content.
  if (valid && parent != nullptr) growAncestors(encodedSize() - before);
  return valid;
}

bool ASN1Object::parse(const char* fileName) {
  TRACE_SCOPE("ASN1Object::parse");
  ByteVec bytes;
  TRACE_LINE();
  if (!readFile(bytes, fileName != nullptr ? std::string(fileName) : std::string())) return false;
  return parse(std::move(bytes));
}
