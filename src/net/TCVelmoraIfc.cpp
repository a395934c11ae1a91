/*
 * Asks a CA directory service over HTTP for a certificate or its status and takes the PEM-style
 * reply apart. A caller encodes serial number and issuer, sends one of the two requests and then
 * calls the matching response method; commit does the network part and leaves the raw bytes in
 * reply for the parsers. A parsed status says nothing about its origin until
 * verifyCertStatusResponse has accepted it.
 */
#include "net/TCVelmoraIfc.h"

#include <algorithm>

#include "cms/HashDigest.h"
#include "core/Base64.h"
#include "core/Trace.h"
#include "net/OnlineChecksBound.h"
#include "core/UniString.h"
#include "messages/DlgMsgMap.h"
#include "messages/EnumStringMap.h"
#include "net/OCSPResponse.h"
#include "net/USocket.h"
#include "x509/Name.h"

namespace {

std::u16string connectionFailed() {
  return UString(catalogTextOr(getDlgMsgText(DLG_TCVELMORA_CONNECTIONFAILED), "Unable to connect to server."));
}

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

ByteVec decodeBlock(const std::string& text) {
  ByteVec bytes(text.begin(), text.end());
  Base64::decodeBASE64(bytes);
  return bytes;
}

const char* labelOf(const std::string& oid) {
  static const struct {
    const char* oid;
    const char* label;
  } kLabels[] = {{"2 5 4 6", "C="},  {"2 5 4 7", "SP="}, {"2 5 4 8", "L="},
                 {"2 5 4 10", "O="}, {"2 5 4 11", "OU="}, {"2 5 4 3", "CN="},
                 {"1 2 840 113549 1 9 1", "E="}, {"0 2 262 1 10 7 20", "CND="}};
  for (const auto& row : kLabels)
    if (oid == row.oid) return row.label;
  return "";
}

// The host goes unescaped into the request line and the Host header, where a space or line break
// would end the field early. Bytes from 0x80 up pass; an empty host does not.
bool fitsUri(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F) return false;
  return !text.empty();
}

}  // namespace

std::string urlEscape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // The unsigned type keeps bytes from 0x80 up positive, so the shift gives a valid index into
  // kHex: 0xE4 becomes %E4, and a space (0x20) becomes %20.
  for (unsigned char c : value) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

TCVelmoraIfc::TCVelmoraIfc(const std::string& hostIn, int portIn, int statusKindIn, int certificateKindIn,
                           int thirdKindIn)
    : host(hostIn), port(portIn), statusKind(statusKindIn), certificateKind(certificateKindIn), thirdKind(thirdKindIn) {}

void TCVelmoraIfc::setProxy(const std::string& proxyHostIn, int proxyPortIn) {
  proxyHost = proxyHostIn;
  proxyPort = proxyPortIn;
}

void TCVelmoraIfc::serialNumberEncode(const X509Certificate& certificate, std::string& out) {
  TRACE_SCOPE("TCVelmoraIfc::serialNumberEncode");
  out = certificate.serialNumberHex;
  if (!out.empty() && out.back() == ' ') out.pop_back();
  TRACE("Ifc / %s", out.c_str());
}

// An attribute's label is written once, before its first value, and a slash follows each value. C
// with DE and O with Test give /C=DE/O=Test/, and the last slash is then cut; two values under OU
// give OU=a/b. An issuer without attributes ends as an empty string.
void TCVelmoraIfc::issuerDNEncode(const X509Certificate& certificate, std::string& out) {
  TRACE_SCOPE("TCVelmoraIfc::issuerDNEncode");
  out = "/";
  for (const AttributTypeAndValue& attribute : certificate.issuer.attributes) {
    out += labelOf(attribute.type.oidText);
    for (const std::string& stored : attribute.values) {
      out += toAnsiString(displayValue(stored));
      out += "/";
    }
  }
  if (!out.empty()) out.pop_back();
  TRACE("Cert / %s", out.c_str());
}

std::string TCVelmoraIfc::buildRequest(const char* script, const std::string& serial, const std::string& issuer) {
  TRACE_SCOPE("TCVelmoraIfc::buildRequest");
  // The values are escaped one by one, so no "&" or "=" of a name can add a parameter.
  std::string query = std::string(script) + "OUTPUT=NOHTML&SN=" + urlEscape(serial) + "&IssuerDN=" + urlEscape(issuer);
  std::string request = "GET http://" + host + "/cgi-bin/" + query + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
  TRACE("%s", request.c_str());
  return request;
}

bool TCVelmoraIfc::getTCCertStatus(const std::string& serial, const std::string& issuer) {
  TRACE_SCOPE("TCVelmoraIfc::getTCCertStatus");
  std::string request = buildRequest("CertStatus.cgi?", serial, issuer);
  // Set along with the request, because getCertStatusResponse refuses a reply whose kind is not
  // statusKind.
  requestKind = statusKind;
  return commit(ByteVec(request.begin(), request.end()));
}

bool TCVelmoraIfc::getTCCertificate(const std::string& serial, const std::string& issuer) {
  TRACE_SCOPE("TCVelmoraIfc::getTCCertificate");
  std::string request = buildRequest("Retrieve.cgi?", serial, issuer);
  requestKind = certificateKind;
  return commit(ByteVec(request.begin(), request.end()));
}

// Runs one request on a fresh socket and fills reply. Failures up to the connection put a
// ServiceError into lastError; a failed send or receive is reported by the return value alone.
bool TCVelmoraIfc::commit(const ByteVec& request) {
  TRACE_SCOPE("TCVelmoraIfc::commit");
  USocket socket;
  socket.setTimeouts(connectMs_, sendMs_, receiveMs_);
  // One deadline for the request: 30 s, or the sum of the time-outs when less.
  int deadline = std::min(deadlineMs_, connectMs_ + sendMs_ + receiveMs_);
  // The default time-outs of 10 s each add up to the 30 s bound; with 2, 2 and 5 s the deadline is
  // 9 s.
  socket.setReplyBounds(static_cast<int64_t>(kMaxReplySize), deadline);
  socket.setCallDeadline(OnlineChecksBound::deadlineIn(deadline));
  TRACE("Erzeuge Socket... %s:%i", host.c_str(), port);
  // Cleared before the first way out, so a failed request cannot leave an older reply to be
  // parsed.
  reply.clear();
  if (!fitsUri(host)) {
    lastError = new ServiceError(connectionFailed(), nullptr);
    return false;
  }
  if (!socket.Create()) {
    TRACE("%s", traceGetError());
    lastError = new ServiceError(connectionFailed(), socket.lastError().get());
    return false;
  }
  TRACE("Socket erzeugt\nErzeuge Verbindung zu %s:%i", host.c_str(), port);
  std::string target = host;
  if (!proxyHost.empty()) {
    target = proxyHost;
    port = proxyPort;
    TRACE("Verbinde zu Proxy %s", proxyHost.c_str());
  } else {
    TRACE("Verbinde zu Server %s", host.c_str());
  }
  if (!socket.Connect(target.c_str(), port)) {
    TRACE("Verbindung zu %s:%i konnte nicht erzeugt werden(%s)", host.c_str(), port, traceGetError());
    lastError = new ServiceError(connectionFailed(), socket.lastError().get());
    return false;
  }
  TRACE("Verbindung wurde aufgebaut. Sende Daten (Bytes=%i)...", static_cast<int>(request.size()));
  if (!socket.Send(request)) {
    TRACE("Fehler beim Senden(%s)", traceGetError());
    socket.Close();
    return false;
  }
  TRACE("Sende Daten beendet. Empfange Daten...");
  if (!socket.ReceivePEM(reply, kMaxReplySize)) {
    TRACE("Receive (%s)", traceGetError());
    reply.clear();
    socket.Close();
    return false;
  }
  if (traceIsOn()) TRACE("Response=\r\n%s", std::string(reply.begin(), reply.end()).c_str());
  socket.Close();
  return true;
}

// Walks the lines with a state: 1 gathers the originator certificate, 2 the MIC, 3 the text.
// Base64 lines are known by their leading space and pile up in buffer until the next header or the
// blank line closes the block. The text is appended to what status already holds, so pass a fresh
// object.
bool TCVelmoraIfc::getCertStatusResponse(TCStatusResponse& status) {
  TRACE_SCOPE("TCVelmoraIfc::getCertStatusResponse");
  if (requestKind != statusKind) return false;
  if (reply.empty()) {
    TRACE("Response: response.size () == 0\r\n");
    return false;
  }
  TRACE("Response:\r\n");
  TRACE_HEX(reply.data(), static_cast<int32_t>(reply.size()));
  std::vector<std::string> lines = splitLines(reply);
  int state = 0;
  std::string buffer;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    TRACE("Line= (%i) %s", static_cast<int>(line.size()), line.c_str());
    bool emptyLineTaken = false;
    if (startsWith(line, "Originator-Certificate:")) {
      TRACE("Found originator at %i = %s", static_cast<int>(i), line.c_str());
      state = 1;
      buffer.clear();
      continue;
    }
    if (startsWith(line, "MIC-Info:")) {
      TRACE("Found mic at %i = %s", static_cast<int>(i), line.c_str());
      status.originatorCertificate = decodeBlock(buffer);
      state = 2;
      size_t colon = line.find(':');
      // The value starts after the colon and one space. The colon is at 8, so a bare header of 9
      // characters would make substr start at 10, past the end, and throw; it gives an empty value
      // instead.
      status.micInfo = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
      buffer.clear();
      continue;
    }
    // A line under three characters counts as blank and closes the MIC. It goes on to the state 3
    // branch below, so the separator itself becomes the start of the text.
    if (state == 2 && line.size() < 3) {
      TRACE("Found text at %i = %s", static_cast<int>(i), line.c_str());
      status.mic = decodeBlock(buffer);
      state = 3;
      buffer.clear();
      emptyLineTaken = true;
    }
    if (!emptyLineTaken && (state == 1 || state == 2)) {
      if (!line.empty() && line[0] == ' ') buffer += line.substr(1);
      continue;
    }
    if (state == 3) {
      status.text += line;
      TRACE("Text (%i) = *%s*", static_cast<int>(line.size()), line.c_str());
    }
  }
  TRACE("Text:\r\n");
  TRACE_HEX(reinterpret_cast<const uchar*>(status.text.data()), static_cast<int32_t>(status.text.size()));
  // The erase takes off a two-character separator line. What is left goes into textBytes, the
  // bytes whose hash is checked against the MIC. A text under three characters counts as no
  // answer.
  if (status.text.size() >= 3) {
    status.text.erase(0, 2);
    status.textBytes.assign(status.text.begin(), status.text.end());
    TRACE("Text=%s", status.text.c_str());
    return true;
  }
  TRACE("status.textResponse.size () < 3\r\n");
  return false;
}

bool TCVelmoraIfc::verifyCertStatusResponse(const TCStatusResponse& status, TrustAnchorIfc& anchors) {
  TRACE_SCOPE("TCVelmoraIfc::verifyCertStatusResponse");
  X509Certificate originator;
  if (status.originatorCertificate.empty() || !originator.init(status.originatorCertificate, false) ||
      !originator.valid) {
    TRACE("no originator certificate");
    return false;
  }
  HashDigest digest;
  std::string info = status.micInfo;
  if (startsWith(info, "RSA-SHA256"))
    digest.initSHA256(status.textBytes);
  else if (startsWith(info, "RSA-SHA1") || startsWith(info, "RSA-SHA,"))
    digest.initSHA1(status.textBytes);
  else if (startsWith(info, "RSA-MD5"))
    digest.initMD5(status.textBytes);
  else {
    TRACE("unknown MIC algorithm %s", info.c_str());
    return false;
  }
  // This ties the text to the key in the originator certificate, but that certificate came in the
  // same reply. The anchor test below is therefore needed as well: a matching MIC alone would not
  // say who signed.
  if (!X509Certificate::verifyHash(digest.bytes(), status.mic, status.originatorCertificate)) {
    TRACE("MIC does not verify");
    return false;
  }
  if (!anchors.leadsToTrustAnchor(originator)) {
    TRACE("originator does not lead to a trust anchor");
    return false;
  }
  return true;
}

bool TCVelmoraIfc::getCertificateResponse(ByteVec& out) {
  TRACE_SCOPE("TCVelmoraIfc::getCertificateResponse");
  std::vector<std::string> lines = splitLines(reply);
  TRACE("Anzahl Zeilen=%i / Bytes=%i", static_cast<int>(lines.size()), static_cast<int>(reply.size()));
  int start = 0;
  int end = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (startsWith(lines[i], "-----BEGIN CERTIFICATE-----")) {
      start = static_cast<int>(i) + 1;
      TRACE("found start at %i", start);
    }
    if (startsWith(lines[i], "-----END CERTIFICATE-----")) {
      end = static_cast<int>(i) - 1;
      TRACE("found end at %i", end);
    }
  }
  if (end <= 0 || end < start) return false;
  TRACE("start: %s", lines[start].c_str());
  TRACE("end: %s", lines[end].c_str());
  std::vector<std::string> part(lines.begin() + start, lines.begin() + end + 1);
  ByteVec joined = joinLines(part, 0);
  Base64::decodeBASE64(joined);
  out = joined;
  return true;
}
