/*
 * Gets the DER signature, and for multipart/signed also the signed part, out of the bytes of an
 * S/MIME message. smimeMessageToDer finds the header block with headerEnd, reads the Content-Type
 * through headerValue and parameter, and cuts the parts at the boundary lines before decodeBody
 * runs. smimeHeadersNamePkcs7 and smimeFieldLinesEnd judge the beginning of a message and can
 * answer that more bytes are needed. canonicalLineEnds stands apart and rewrites the line ends of
 * a part.
 */
#include "container/SmimeMessage.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "core/Base64.h"
#include "core/Trace.h"

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, hence the unsigned char. The length
  // stays the same, and parameter relies on that for its positions.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Position after the empty line that ends the headers starting at begin,
// and the end of the header text; npos when there is none.
size_t headerEnd(std::string_view text, size_t begin, size_t& headersEnd) {
  for (size_t i = begin; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      headersEnd = i;
      return i + 2;
    }
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      // For "A: b", CR LF, CR LF and then the body, headersEnd is 5, the line feed of the last
      // field, and the body starts at 8.
      headersEnd = i;
      return i + 3;
    }
  }
  return std::string_view::npos;
}

// The unfolded value of a header, empty when absent.
std::string headerValue(std::string_view headers, const std::string& name) {
  std::string wanted = lower(name) + ":";
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t eol = headers.find('\n', pos);
    if (eol == std::string_view::npos) eol = headers.size();
    std::string_view line = headers.substr(pos, eol - pos);
    if (lower(line.substr(0, wanted.size())) == wanted) {
      std::string value(line.substr(wanted.size()));
      size_t next = eol + 1;
      // A line that begins with a space or tab continues the value. Without this loop a boundary
      // on a folded line would not be found.
      while (next < headers.size() && (headers[next] == ' ' || headers[next] == '\t')) {
        size_t end = headers.find('\n', next);
        if (end == std::string_view::npos) end = headers.size();
        value += " " + std::string(headers.substr(next, end - next));
        next = end + 1;
      }
      value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
      return value;
    }
    pos = eol + 1;
  }
  return std::string();
}

// A parameter of a header value (boundary="..."), empty when absent.
std::string parameter(const std::string& value, const std::string& name) {
  std::string low = lower(value);
  size_t at = low.find(lower(name) + "=");
  if (at == std::string::npos) return std::string();
  // The search ran on the lower-case copy, but the result is cut from value, because a boundary
  // has to be matched in its own case.
  size_t start = at + name.size() + 1;
  if (start < value.size() && value[start] == '"') {
    size_t end = value.find('"', start + 1);
    return end == std::string::npos ? std::string() : value.substr(start + 1, end - start - 1);
  }
  size_t end = value.find_first_of("; \t", start);
  return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Expects lower case. A multipart/signed type can match too, through its protocol parameter, so
// smimeMessageToDer asks isMultipartSigned first.
bool isPkcs7Type(const std::string& type) {
  return type.find("application/pkcs7-mime") != std::string::npos ||
         type.find("application/x-pkcs7-mime") != std::string::npos ||
         type.find("application/pkcs7-signature") != std::string::npos ||
         type.find("application/x-pkcs7-signature") != std::string::npos;
}

bool decodeBody(std::string_view body, ByteVec& der) {
  der.assign(body.begin(), body.end());
  Base64::decodeBASE64(der);
  return !der.empty();
}

// The message's body and its Content-Type (lower case); npos when its
// headers do not end within the bytes.
size_t messageType(std::string_view text, size_t& headersEnd, std::string& type) {
  size_t body = headerEnd(text, 0, headersEnd);
  if (body != std::string_view::npos) type = lower(headerValue(text.substr(0, headersEnd), "Content-Type"));
  return body;
}

bool isMultipartSigned(const std::string& type) { return type.find("multipart/signed") != std::string::npos; }

}  // namespace

bool smimeHeadersNamePkcs7(const ByteVec& head, bool& ended) {
  std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  size_t headersEnd = 0;
  std::string type;
  // A false result with ended false means undecided: the headers run past head, and a longer piece
  // may give another answer.
  ended = messageType(text, headersEnd, type) != std::string_view::npos;
  return ended && (isMultipartSigned(type) || isPkcs7Type(type));
}

size_t smimeFieldLinesEnd(const ByteVec& bytes) {
  const size_t size = bytes.size();
  size_t at = 0;
  while (at < size) {
    const unsigned char first = bytes[at];
    // A CR as the last byte may be the first half of an empty line, so the answer stays open. The
    // test also keeps bytes[at + 1] below in range.
    if (first == '\r' && at + 1 == size) break;
    if (first == '\n' || (first == '\r' && bytes[at + 1] == '\n'))  // the empty line
      return at == 0 ? 0 : at + (first == '\r' ? 2 : 1);
    if (first == ' ' || first == '\t') {
      if (at == 0) return 0;  // folded, with no field before it
    } else {
      // A field name is one or more printable characters up to the colon, without spaces, so
      // "Subject : x" gives 0. A name cut off by the end of the bytes leaves the answer open.
      size_t name = at;
      while (name < size && bytes[name] >= 33 && bytes[name] <= 126 && bytes[name] != ':') ++name;
      if (name == size) break;
      if (name == at || bytes[name] != ':') return 0;
    }
    while (at < size && bytes[at] != '\n') ++at;
    ++at;
  }
  return kSmimeFieldsGoOn;
}

bool smimeMessageToDer(const ByteVec& message, ByteVec& der, ByteVec& content, bool& hasContent) {
  TRACE_SCOPE("smimeMessageToDer");
  hasContent = false;
  std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
  size_t headersEnd = 0;
  std::string type;
  size_t body = messageType(text, headersEnd, type);
  if (body == std::string_view::npos) return false;
  // multipart/signed names the signature type in its protocol parameter.
  if (!isMultipartSigned(type)) {
    return isPkcs7Type(type) && decodeBody(text.substr(body), der);
  }
  std::string boundary = parameter(headerValue(text.substr(0, headersEnd), "Content-Type"), "boundary");
  // An empty boundary would make the delimiter a bare "--", which ordinary text may contain.
  if (boundary.empty() || boundary.size() > 200) return false;
  std::string delimiter = "--" + boundary;
  // The first part starts after the first delimiter line.
  size_t first = text.find(delimiter, body);
  if (first == std::string_view::npos) return false;
  size_t partStart = text.find('\n', first);
  if (partStart == std::string_view::npos) return false;
  ++partStart;
  size_t second = text.find("\n" + delimiter, partStart);
  if (second == std::string_view::npos) return false;
  // The CR LF before the delimiter belongs to the delimiter.
  size_t partEnd = second > partStart && text[second - 1] == '\r' ? second - 1 : second;
  // second is the line feed before the delimiter, so the search starts one further on to find the
  // end of the delimiter line.
  size_t sigStart = text.find('\n', second + 1);
  if (sigStart == std::string_view::npos) return false;
  ++sigStart;
  size_t sigHeadersEnd = 0;
  size_t sigBody = headerEnd(text, sigStart, sigHeadersEnd);
  if (sigBody == std::string_view::npos) return false;
  if (!isPkcs7Type(lower(headerValue(text.substr(sigStart, sigHeadersEnd - sigStart), "Content-Type"))))
    return false;
  size_t sigEnd = text.find("\n" + delimiter, sigBody);
  // Without a closing delimiter the signature runs to the end of the text, whereas a missing
  // second delimiter has already led to false.
  if (sigEnd == std::string_view::npos) sigEnd = text.size();
  if (!decodeBody(text.substr(sigBody, sigEnd - sigBody), der)) return false;
  content.assign(message.begin() + static_cast<long>(partStart), message.begin() + static_cast<long>(partEnd));
  hasContent = true;
  TRACE("multipart/signed: %d content bytes", static_cast<int>(content.size()));
  return true;
}

ByteVec canonicalLineEnds(const ByteVec& part) {
  ByteVec out;
  out.reserve(part.size() + part.size() / 32);
  for (size_t i = 0; i < part.size(); ++i) {
    // Only a line feed with no CR before it gets one, so "a" LF "b" CR LF becomes "a" CR LF "b" CR
    // LF, and a second pass changes nothing.
    if (part[i] == '\n' && (i == 0 || part[i - 1] != '\r')) out.push_back('\r');
    out.push_back(part[i]);
  }
  return out;
}
