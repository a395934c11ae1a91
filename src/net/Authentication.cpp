#include "net/Authentication.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>

#include <cstring>
#include <map>
#include <mutex>

#include "core/Base64.h"
#include "core/Trace.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool startsWithNoCase(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

bool isTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Text with no control characters: fit for a quoted value of a header.
bool isHeaderSafe(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string md5Hex(const std::string& data) {
  TRACE_SCOPE("DigestAuthorization::md5Hex");
  CryptoPP::Weak::MD5 md5;
  unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  secureZero(digest, sizeof digest);
  return out;
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> block(bytes);
  CryptoPP::OS_GenerateRandomBlock(false, block.data(), block.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : block) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The nonce count of each server nonce answered, so a nonce used again
// counts on.
unsigned nextNonceCount(const std::string& nonce) {
  static std::mutex mutex;
  static std::map<std::string, unsigned> counts;
  std::lock_guard<std::mutex> lock(mutex);
  if (counts.size() > 64 && counts.find(nonce) == counts.end()) counts.clear();
  return ++counts[nonce];
}

void wipe(std::string& text) {
  secureZero(text.data(), text.size());
  text.clear();
}

}  // namespace

const char* authFieldName(int type) noexcept {
  switch (type) {
    case kAuthBasicRealm: return "Basic realm";
    case kAuthDigestRealm: return "Digest realm";
    case kAuthDomain: return "domain";
    case kAuthNonce: return "nonce";
    case kAuthOpaque: return "opaque";
    case kAuthStale: return "stale";
    case kAuthAlgorithm: return "algorithm";
    case kAuthQop: return "qop";
    default: return "UNDEF";
  }
}

bool AuthChallenge::getValue(int type, UniString& out) const {
  for (const AuthField& field : fields) {
    if (type == kAuthAnyRealm) {
      if ((field.type == kAuthBasicRealm || field.type == kAuthDigestRealm) && !field.value.empty()) {
        out = field.value;
        return true;
      }
    } else if (field.type == type) {
      out = field.value;
      return true;
    }
  }
  return false;
}

bool AuthChallenge::getValue(int type, std::string& out) const {
  UniString value;
  if (!getValue(type, value)) return false;
  out = utf16ToCp1252(value.wstr());
  return true;
}

void parseChallengeValue(const char* text, size_t length, bool proxy, std::vector<AuthChallenge>& out) {
  size_t i = 0;
  AuthChallenge* current = nullptr;
  bool known = false;  // the current scheme is Basic or Digest
  auto skipSpace = [&]() {
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == '\r' || text[i] == '\n'))
      ++i;
  };
  while (i < length) {
    skipSpace();
    size_t nameStart = i;
    while (i < length && isTokenChar(text[i])) ++i;
    std::string name(text + nameStart, i - nameStart);
    if (name.empty()) {
      ++i;  // a character that starts nothing
      continue;
    }
    size_t look = i;
    while (look < length && (text[look] == ' ' || text[look] == '\t')) ++look;
    if (look < length && text[look] == '=') {
      // A parameter: name = token or quoted string.
      i = look + 1;
      while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
      std::string value;
      if (i < length && text[i] == '"') {
        ++i;
        while (i < length && text[i] != '"') {
          if (text[i] == '\\' && i + 1 < length) ++i;
          value += text[i++];
        }
        if (i < length) ++i;
      } else {
        while (i < length && text[i] != ',' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
               text[i] != '\n')
          value += text[i++];
      }
      if (current == nullptr || !known) continue;
      int type = -1;
      if (equalsNoCase(name, "realm")) type = current->digest ? kAuthDigestRealm : kAuthBasicRealm;
      else if (!current->digest) type = -1;
      else if (equalsNoCase(name, "domain")) type = kAuthDomain;
      else if (equalsNoCase(name, "nonce")) type = kAuthNonce;
      else if (equalsNoCase(name, "opaque")) type = kAuthOpaque;
      else if (equalsNoCase(name, "stale")) type = kAuthStale;
      else if (equalsNoCase(name, "algorithm")) type = kAuthAlgorithm;
      else if (equalsNoCase(name, "qop")) type = kAuthQop;
      if (type < 0) continue;
      bool seen = false;
      for (const AuthField& field : current->fields) seen = seen || field.type == type;
      if (seen) continue;  // the first value of a name counts
      AuthField field;
      field.type = type;
      field.value = UniString(cp1252ToUtf16(value));
      if (type == kAuthBasicRealm || type == kAuthDigestRealm) current->realm = field.value;
      current->fields.push_back(field);
      continue;
    }
    // A scheme name starts the next challenge.
    known = equalsNoCase(name, "Basic") || equalsNoCase(name, "Digest");
    out.emplace_back();
    current = &out.back();
    current->proxy = proxy;
    current->digest = equalsNoCase(name, "Digest");
    // token68 data after the scheme (no "=" pair) belongs to nothing we read
  }
  for (size_t k = out.size(); k-- > 0;)
    if (out[k].fields.empty()) out.erase(out.begin() + static_cast<long>(k));
}

bool Authentication::parse(const ByteVec& reply) { return parse(reply.data(), reply.size()); }

bool Authentication::parse(const unsigned char* reply, size_t size) {
  TRACE_SCOPE("Authentication::parse");
  challenges_.clear();
  current_ = -1;
  const char* text = reinterpret_cast<const char*>(reply);
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    size_t lineEnd = end < size ? end + 1 : end;
    const char* line = text + pos;
    size_t length = lineEnd - pos;
    pos = lineEnd;
    if (length == 2 && line[0] == '\r') break;  // the header block ends
    if (length <= 18) continue;
    bool proxy = false;
    size_t nameLength = 0;
    for (int h = 0; h < 2; ++h) {
      if (!startsWithNoCase(line, length, kHeaderNames[h])) continue;
      size_t n = std::strlen(kHeaderNames[h]);
      size_t k = n;
      while (k < length && (line[k] == ' ' || line[k] == '\t')) ++k;
      if (k < length && line[k] == ':') {
        proxy = h == 0;
        nameLength = k + 1;
      }
      break;
    }
    if (nameLength == 0) continue;
    if (traceIsOn()) {
      std::string shown(line, length);
      tracePrintf("Authenticate Field: %s", shown.c_str());
    }
    std::vector<AuthChallenge> found;
    parseChallengeValue(line + nameLength, length - nameLength, proxy, found);
    for (AuthChallenge& challenge : found) {
      challenges_.push_back(challenge);
      int index = static_cast<int>(challenges_.size()) - 1;
      bool hasRealm = false;
      for (const AuthField& field : challenge.fields)
        hasRealm = hasRealm || field.type == kAuthBasicRealm || field.type == kAuthDigestRealm;
      if (!hasRealm) continue;
      if (challenge.digest) current_ = index;
      else if (current_ < 0) current_ = index;
    }
  }
  if (traceIsOn()) {
    tracePrintf("Authenticate Data: %d (Cur=%d)", count(), current_);
    for (size_t c = 0; c < challenges_.size(); ++c) {
      for (size_t f = 0; f < challenges_[c].fields.size(); ++f) {
        AuthField& field = challenges_[c].fields[f];
        tracePrintf("Authenticate[%d][%d].Type =%s", static_cast<int>(c), static_cast<int>(f),
                    authFieldName(field.type));
        tracePrintf("Authenticate[%d][%d].Value=%s", static_cast<int>(c), static_cast<int>(f), field.value.c_str());
      }
    }
  }
  return !challenges_.empty();
}

void Authentication::markFromProxy() {
  for (AuthChallenge& challenge : challenges_) challenge.proxy = true;
}

void Authentication::keepProxyChallenges() {
  std::vector<AuthChallenge> kept;
  for (AuthChallenge& challenge : challenges_)
    if (challenge.proxy) kept.push_back(std::move(challenge));
  challenges_.swap(kept);
  current_ = -1;
  for (size_t i = 0; i < challenges_.size(); ++i) {
    bool hasRealm = false;
    for (const AuthField& field : challenges_[i].fields)
      hasRealm = hasRealm || field.type == kAuthBasicRealm || field.type == kAuthDigestRealm;
    if (!hasRealm) continue;
    if (challenges_[i].digest) current_ = static_cast<int>(i);
    else if (current_ < 0) current_ = static_cast<int>(i);
  }
}

const AuthChallenge& Authentication::getChallenge(int index) const {
  if (index < 0 || index >= count()) return spare_;
  return challenges_[static_cast<size_t>(index)];
}

bool Authentication::hasRealm(UniString& text) const {
  text = UniString();
  for (const AuthChallenge& challenge : challenges_)
    for (const AuthField& field : challenge.fields)
      if (field.type == kAuthBasicRealm || field.type == kAuthDigestRealm) return true;
  return false;
}

bool BasicAuthentication::buildLine(std::string& line, const AuthChallenge& challenge) {
  TRACE_SCOPE("BasicAuthentication::buildLine");
  if (user_.empty()) {
    TRACE("BasicAuthentication error: no username!");
    return false;
  }
  if (password_.empty()) {
    TRACE("BasicAuthentication error: no password!");
    return false;
  }
  std::string user = utf16ToCp1252(user_.wstr());
  if (user.find(':') != std::string::npos) {
    TRACE("BasicAuthentication error: user name holds a colon");
    return false;
  }
  const char* password = password_.c_str();
  ByteVec plain(user.begin(), user.end());
  plain.push_back(':');
  plain.insert(plain.end(), password, password + std::strlen(password));
  Base64 encoder(false);
  ByteVec token;
  encoder.update(plain, token);
  ByteVec rest;
  encoder.finish(rest);
  token.insert(token.end(), rest.begin(), rest.end());
  secureZero(plain.data(), plain.size());
  line = challenge.proxy ? "Proxy-" : "";
  line += kHeaderName;
  line += ": Basic ";
  line.append(token.begin(), token.end());
  line += "\r\n";
  secureZero(token.data(), token.size());
  return true;
}

bool DigestAuthorization::buildLine(std::string& line, const AuthChallenge& challenge) {
  TRACE_SCOPE("DigestAuthorization::buildLine");
  if (user_.empty()) {
    TRACE("DigestAuthorization error: no username!");
    return false;
  }
  if (password_.empty()) {
    TRACE("DigestAuthorization error: no password!");
    return false;
  }
  if (challenge.fields.empty()) {
    TRACE("DigestAuthorization error: no authentication");
    return false;
  }
  std::string realm, nonce, opaque, algorithm, qopOffered;
  if (!challenge.getValue(kAuthDigestRealm, realm)) {
    TRACE("DigestAuthorization error: no realm specified in authenticate fields.");
    return false;
  }
  if (!challenge.getValue(kAuthNonce, nonce)) {
    TRACE("DigestAuthorization error: no nonce specified in authenticate fields.");
    return false;
  }
  bool hasOpaque = challenge.getValue(kAuthOpaque, opaque);
  bool hasAlgorithm = challenge.getValue(kAuthAlgorithm, algorithm);
  bool hasQop = challenge.getValue(kAuthQop, qopOffered);
  std::string user = utf16ToCp1252(user_.wstr());
  std::string uri = utf16ToCp1252(uri_.wstr());
  std::string method = utf16ToCp1252(method_.wstr());
  if (!isHeaderSafe(user) || !isHeaderSafe(uri) || !isHeaderSafe(method) || !isHeaderSafe(realm) ||
      !isHeaderSafe(nonce) || !isHeaderSafe(opaque) || !isHeaderSafe(algorithm)) {
    TRACE("DigestAuthorization error: control characters in a value");
    return false;
  }
  bool session = false;
  if (hasAlgorithm) {
    if (equalsNoCase(algorithm, "MD5-sess")) {
      session = true;
    } else if (!equalsNoCase(algorithm, "MD5")) {
      TRACE("DigestAuthorization error: algorithm %s not supported", algorithm.c_str());
      return false;
    }
  }
  // The qop we answer: one the server offered, "auth" before "auth-int".
  std::string qop;
  if (hasQop) {
    bool auth = false, authInt = false;
    size_t start = 0;
    while (start <= qopOffered.size()) {
      size_t comma = qopOffered.find(',', start);
      std::string item = qopOffered.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
      item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
      auth = auth || equalsNoCase(item, "auth");
      authInt = authInt || equalsNoCase(item, "auth-int");
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (auth) qop = "auth";
    else if (authInt) qop = "auth-int";
    else {
      TRACE("DigestAuthorization error: no quality of protection supported (%s)", qopOffered.c_str());
      return false;
    }
  }
  cnonce_ = fixedCnonce_.empty() ? randomHex(8) : fixedCnonce_;
  char nc[16];
  std::snprintf(nc, sizeof nc, "%08x", nextNonceCount(nonce));

  std::string a1 = user + ":" + realm + ":" + password_.c_str();
  std::string ha1 = md5Hex(a1);
  wipe(a1);
  if (session) {
    std::string sessionA1 = ha1 + ":" + nonce + ":" + cnonce_;
    wipe(ha1);
    ha1 = md5Hex(sessionA1);
    wipe(sessionA1);
  }
  std::string a2 = method + ":" + uri;
  if (qop == "auth-int") a2 += ":" + md5Hex(std::string(entityBody.begin(), entityBody.end()));
  TRACE("A2:");
  TRACE_HEX(a2.data(), static_cast<int32_t>(a2.size()));
  std::string ha2 = md5Hex(a2);
  TRACE("HexString: %s", ha2.c_str());
  std::string seed = qop.empty() ? ha1 + ":" + nonce + ":" + ha2
                                 : ha1 + ":" + nonce + ":" + nc + ":" + cnonce_ + ":" + qop + ":" + ha2;
  wipe(ha1);
  std::string response = md5Hex(seed);
  wipe(seed);

  line = challenge.proxy ? "Proxy-" : "";
  line += kHeaderName;
  line += ": Digest ";
  line += "username=" + quoted(user);
  line += ", realm=" + quoted(realm);
  line += ", nonce=" + quoted(nonce);
  line += ", uri=" + quoted(uri);
  if (hasAlgorithm) line += ", algorithm=" + algorithm;
  line += ", response=" + quoted(response);
  if (hasOpaque) line += ", opaque=" + quoted(opaque);
  if (!qop.empty()) {
    line += ", qop=" + qop;
    line += ", nc=";
    line += nc;
    line += ", cnonce=" + quoted(cnonce_);
  }
  line += "\r\n";
  wipe(response);
  return true;
}

namespace {

// One answer sent: to the proxy or the server at target ("host:port") for
// the realm that asked.
struct CacheEntry {
  std::string line;
  std::string realm;
  bool proxy;
  std::string target;
};

struct AuthCache {
  std::mutex mutex;
  std::vector<CacheEntry> entries;
};

AuthCache& authCache() {
  static AuthCache cache;
  return cache;
}

// A header line shown without its credential value.
std::string withoutCredentials(const std::string& lines) {
  std::string shown;
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t end = lines.find("\r\n", pos);
    std::string line = lines.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? lines.size() : end + 2;
    size_t colon = line.find(':');
    size_t scheme = colon == std::string::npos ? std::string::npos : line.find_first_not_of(' ', colon + 1);
    size_t blank = scheme == std::string::npos ? std::string::npos : line.find(' ', scheme);
    shown += blank == std::string::npos ? line : line.substr(0, blank) + " ...";
    shown += "\r\n";
    secureZero(line.data(), line.size());
  }
  return shown;
}

}  // namespace

void wipeText(std::string& text) noexcept {
  secureZero(text.data(), text.size());
  text.clear();
}

void mergeAuthenticationCache(std::string& headerLines, const UniString& realm, const std::string& proxyTarget,
                              const std::string& serverTarget) {
  TRACE_SCOPE("mergeAuthenticationCache");
  CacheEntry entry;
  entry.line = headerLines;
  entry.realm = utf16ToCp1252(realm.wstr());
  entry.proxy = headerLines.rfind("Proxy-", 0) == 0;
  entry.target = entry.proxy ? proxyTarget : serverTarget;
  if (traceIsOn()) tracePrintf("Cache In: %s", withoutCredentials(entry.line).c_str());
  AuthCache& cache = authCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::vector<CacheEntry>& entries = cache.entries;
  // A cached line goes only to the peer that asked for it: the same proxy,
  // or the same server; a line whose peer is not known goes nowhere.
  auto samePeer = [&](const CacheEntry& cached) {
    const std::string& target = cached.proxy ? proxyTarget : serverTarget;
    return !cached.target.empty() && cached.target == target;
  };
  // One line per header: the new one, else the peer's latest cached one of
  // its kind, whatever realm it was made for (a proxy that names a new
  // realm with every challenge still gets one Proxy-Authorization line).
  std::string result;
  result.reserve(headerLines.size() + 1024);
  for (bool proxy : {true, false}) {
    if (!entry.line.empty() && entry.proxy == proxy) {
      result += entry.line;
      continue;
    }
    for (size_t i = entries.size(); i-- > 0;) {
      const CacheEntry& cached = entries[i];
      if (traceIsOn())
        tracePrintf("Cache: %d/%d %s", static_cast<int>(i + 1), static_cast<int>(entries.size()),
                    withoutCredentials(cached.line).c_str());
      if (cached.proxy != proxy || !samePeer(cached)) continue;
      result += cached.line;
      break;
    }
  }
  if (traceIsOn()) tracePrintf("Cache Res: %s", withoutCredentials(result).c_str());
  if (!entry.line.empty() && !entry.target.empty()) {
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->proxy == entry.proxy && it->target == entry.target) {
        wipeText(it->line);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    entries.push_back(std::move(entry));
  }
  wipeText(entry.line);
  wipeText(headerLines);
  headerLines.swap(result);
}

void clearAuthenticationCache() {
  AuthCache& cache = authCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  for (CacheEntry& entry : cache.entries) wipeText(entry.line);
  cache.entries.clear();
}

int authenticationCacheSize() {
  AuthCache& cache = authCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return static_cast<int>(cache.entries.size());
}

bool ContentLength::parse(const ByteVec& reply) {
  TRACE_SCOPE("ContentLength::parse");
  const char* text = reinterpret_cast<const char*>(reply.data());
  size_t size = reply.size();
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    size_t length = end - pos;
    if (length == 0 || (length == 1 && text[pos] == '\r')) break;
    static const char kName[] = "content-length:";
    if (startsWithNoCase(text + pos, length, kName)) {
      size_t i = pos + sizeof kName - 1;
      while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
      long long number = 0;
      bool digits = false;
      while (i < end && text[i] >= '0' && text[i] <= '9') {
        number = number * 10 + (text[i] - '0');
        if (number > 0x7FFFFFFF) number = 0x7FFFFFFF;
        digits = true;
        ++i;
      }
      if (digits) value = static_cast<int>(number);
      break;
    }
    pos = end + 1;
  }
  return true;
}
