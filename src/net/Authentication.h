#pragma once
// HTTP authentication: the challenges of a reply ("Proxy-Authenticate",
// "WWW-Authenticate"), the Basic and Digest answers, the process-wide cache
// of answers sent, and the Content-Length of a reply.
#include <cstddef>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/SecureString.h"
#include "core/UniString.h"

enum AuthFieldType : int {
  kAuthBasicRealm = 0,
  kAuthDigestRealm = 1,
  kAuthAnyRealm = 2,
  kAuthDomain = 3,
  kAuthNonce = 4,
  kAuthOpaque = 5,
  kAuthStale = 6,
  kAuthAlgorithm = 7,
  kAuthQop = 8,
};

// "Basic realm", "Digest realm", ... or "UNDEF".
const char* authFieldName(int type) noexcept;

struct AuthField {
  int type = 0;
  UniString value;
};

class AuthChallenge {
 public:
  // Type kAuthAnyRealm: the first realm field with a value.
  bool getValue(int type, UniString& out) const;
  bool getValue(int type, std::string& out) const;

  std::vector<AuthField> fields;
  bool digest = false;
  UniString realm;
  bool proxy = false;
};

// The challenges of one header value (after the colon): schemes with their
// parameters, values quoted or not, names in any letter case. Only the
// Basic and Digest schemes give challenges.
void parseChallengeValue(const char* text, size_t length, bool proxy, std::vector<AuthChallenge>& out);

class Authentication {
 public:
  static constexpr const char* kHeaderNames[2] = {"Proxy-Authenticate", "WWW-Authenticate"};

  // True when the reply held at least one challenge. A Digest challenge
  // becomes current (the last one), else the first Basic one.
  bool parse(const ByteVec& reply);
  bool parse(const unsigned char* reply, size_t size);
  const AuthChallenge& getCurrent() const { return getChallenge(current_); }
  const AuthChallenge& getChallenge(int index) const;
  // True when any challenge names a realm; text is set to the empty text.
  bool hasRealm(UniString& text) const;
  int count() const noexcept { return static_cast<int>(challenges_.size()); }
  // Drops the challenges of the server behind a proxy (WWW-Authenticate),
  // so only the proxy's own are answered; the current one is chosen again.
  void keepProxyChallenges();
  // Counts every challenge as the proxy's (a proxy that rejects its own
  // credentials with 401 and its own realm).
  void markFromProxy();
  int currentIndex() const noexcept { return current_; }

 private:
  std::vector<AuthChallenge> challenges_;
  int current_ = -1;
  AuthChallenge spare_;
};

class AuthorizationHeader {
 public:
  static constexpr const char* kHeaderName = "Authorization";
  virtual ~AuthorizationHeader() = default;
  virtual bool isValid() const = 0;
  // The whole header line, ended by CR LF.
  virtual bool buildLine(std::string& line, const AuthChallenge& challenge) = 0;
};

class BasicAuthentication : public AuthorizationHeader {
 public:
  BasicAuthentication(const UniString& user, const SecureString& password) : user_(user), password_(password) {}
  bool isValid() const override { return !user_.empty() && !password_.empty(); }
  bool buildLine(std::string& line, const AuthChallenge& challenge) override;

 private:
  UniString user_;
  SecureString password_;
};

class DigestAuthorization : public AuthorizationHeader {
 public:
  DigestAuthorization(const UniString& uri, const UniString& method, const UniString& user,
                      const SecureString& password)
      : uri_(uri), method_(method), user_(user), password_(password) {}
  bool isValid() const override { return !user_.empty() && !password_.empty() && !uri_.empty() && !method_.empty(); }
  bool buildLine(std::string& line, const AuthChallenge& challenge) override;

  // The client nonce of the last line built (hex).
  const std::string& clientNonce() const noexcept { return cnonce_; }
  // For a fixed client nonce in checks against known answers.
  void setClientNonceForTest(const std::string& cnonce) { fixedCnonce_ = cnonce; }
  ByteVec entityBody;

 private:
  UniString uri_;
  UniString method_;
  UniString user_;
  SecureString password_;
  std::string cnonce_;
  std::string fixedCnonce_;
};

// Adds the header line to the cache and gives back at most one line per
// header: the new line, else the latest cached line of its kind for the same
// peer (proxy lines of the same proxy, server lines of the same server;
// targets "host:port"), whatever realm it answered. A peer keeps one line
// per kind; a line for an empty target is sent this once and never kept,
// and no cached line goes to an empty target. Safe from several threads.
void mergeAuthenticationCache(std::string& headerLines, const UniString& realm, const std::string& proxyTarget,
                              const std::string& serverTarget);
void clearAuthenticationCache();
// Zeros over the text, then empties it.
void wipeText(std::string& text) noexcept;
int authenticationCacheSize();

class AuthCredentials {
 public:
  bool getUser(UniString& out) const {
    out = user_;
    return !user_.empty();
  }
  bool getPassword(SecureString& out) const {
    out = password_;
    return !password_.empty();
  }
  bool setUser(const UniString& text) {
    user_ = text;
    return !user_.empty();
  }
  bool setPassword(const SecureString& text) {
    password_ = text;
    return !password_.empty();
  }

 private:
  UniString user_;
  SecureString password_;
};

class ContentLength {
 public:
  // Reads the value of the first Content-Length line; true.
  bool parse(const ByteVec& reply);
  int value = 0;
};
