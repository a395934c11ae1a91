/*
 * Looks up certificates and revocation lists in an LDAP directory over a fresh anonymous
 * connection for each look-up. The init call sets the server and base, and the search methods and
 * getCRLList then pass them to LDAPLookup::verify, which connects, binds, searches and hands each
 * answer entry to takeEntry. Network waits for answers go through awaitResult, so abort, deadline
 * and least rate are checked in one place. An LDAPSearchBudget carries the deadline and the
 * remaining bytes and entries from one look-up to the next, and tells the caller why a search
 * ended early.
 */
#include "net/LDAPInterface.h"

#include <ldap.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "asn1/ASN1DEREncoder.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "net/EscapeQuery.h"
#include "net/LowSpeedLimit.h"
#include "net/OnlineChecksBound.h"
#include "platform/SocketApi.h"
#include "x509/Name.h"

namespace {

constexpr int kTimeLimitSeconds = 30;
// Values are copied in steps of this size so that the progress moves during a large CRL.
constexpr size_t kProgressStep = 64 * 1024;
// The largest message read: a value of the largest size with its entry.
constexpr ber_len_t kMaxMessageSize = LDAPLookup::kMaxValueBytes + 64 * 1024;
using Clock = std::chrono::steady_clock;

// The least rate of one operation's answer (the bind's, a search's
// messages), by the bytes the system counts on the connection.
class AnswerRate {
 public:
  // False once the answer stayed under the rate for a whole window, which
  // starts when the connection stands. While it connects, or where the
  // system does not count, the deadline alone bounds the answer.
  bool keepsUp(LDAP* ld) {
    int fd = -1;
    // The count comes from the socket, so a large message that is still incomplete already shows
    // as progress, long before ldap_result returns it.
    int64_t received = ldap_get_option(ld, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS ? platform::socketBytesReceived(fd) : -1;
    if (received < 0) return true;
    if (!limit_) limit_.emplace();
    // The first reading only sets the starting point; after that the growth alone is added.
    // Readings of 500 and then 800 add 300.
    if (seen_ >= 0 && received > seen_) limit_->add(static_cast<size_t>(received - seen_));
    seen_ = received;
    // Asked even when nothing new arrived, so a silent peer is caught too.
    return !limit_->tooSlow();
  }

 private:
  std::optional<LowSpeedLimit> limit_;
  // -1 until the first reading, which keeps bytes from before this answer out of the rate.
  int64_t seen_ = -1;
};

// Waits for a result of the operation in short slices, so that an abort,
// the overall deadline or an answer under the least rate ends it (the
// operation is then abandoned): the result type, 0 when it ran out of time,
// was too slow or was aborted, -1 on failure.
int awaitResult(LDAP* ld, int msgid, int all, Clock::time_point deadline, LDAPMessage** result, bool& aborted,
                AnswerRate& rate, bool& tooSlow) {
  TRACE_SCOPE("LDAP::verify");
  *result = nullptr;
  for (;;) {
    if (!rate.keepsUp(ld)) {
      TRACE("ldap: under the least rate, too slow");
      tooSlow = true;
      ldap_abandon_ext(ld, msgid, nullptr, nullptr);
      return 0;
    }
    // The abort is checked before every slice, so it takes effect after about a tenth of a second
    // at the latest, even if the server says nothing.
    if (netShouldEscape()) {
      TRACE("shouldEscape () : true -> abbort");
      aborted = true;
      ldap_abandon_ext(ld, msgid, nullptr, nullptr);
      return 0;
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      TRACE("ldap: time limit reached");
      ldap_abandon_ext(ld, msgid, nullptr, nullptr);
      return 0;
    }
    // At most 100000 microseconds, and less near the end: with 40 ms left the slice is 40000, so
    // the wait does not run past the deadline.
    timeval slice{0, static_cast<suseconds_t>(std::min<long long>(left, 100000))};
    int rc = ldap_result(ld, msgid, all, &slice, result);
    // 0 means only that this slice ran out, and the loop checks its limits again. A type above 0
    // or the -1 of a failure goes to the caller, who frees the message.
    if (rc != 0) return rc;
  }
}

// A write of the LDAP library on a connection that failed while it was
// connected without blocking raises SIGPIPE on this thread: it is held
// back for the call, and one raised here is taken before it ends.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before belongs to someone else. The destructor must not take it,
    // so its presence is noted before the signal is blocked.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec none{0, 0};
      // The zero time-out makes this a poll. It has to run while SIGPIPE is still blocked:
      // restoring the mask first would deliver the signal, and its default action ends the
      // process.
      sigtimedwait(&pipe, nullptr, &none);
    }
    // The mask belongs to the thread, so the object must be destroyed on the thread that created
    // it.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

// Changes ASCII letters only, independent of the locale. LDAP attribute names ignore case, and the
// comparisons in takeEntry expect lower case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Expects a name already in lower case. These are the attributes whose values go into the shown
// result text.
bool isNameAttribute(const std::string& name) {
  static const char* kNames[] = {"serialnumber", "ser", "cn", "o", "ou", "c", "mail"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// "{tag}hexpairs" becomes the bytes; any other value stays as it is.
bool decodeRevocationValue(const ByteVec& value, ByteVec& out) {
  if (value.empty() || value[0] != '{') {
    out = value;
    return true;
  }
  size_t close = 0;
  while (close < value.size() && value[close] != '}') ++close;
  // Fails without a closing brace or with an odd number of digits. For "{crl}3082" the brace is at
  // 4 and 9 - 4 - 1 = 4 digits remain, which give the bytes 30 82.
  if (close == value.size() || (value.size() - close - 1) % 2 != 0) return false;
  out.clear();
  for (size_t i = close + 1; i + 1 < value.size(); i += 2) {
    uchar b = 0;
    // Bytes decoded before a bad pair stay in out; copyValue clears them.
    if (hexPair2Byte(&b, static_cast<char>(value[i]), static_cast<char>(value[i + 1])) != 0) return false;
    out.push_back(b);
  }
  return true;
}

// Copies a value under the guard; the progress runs from step 2 to n + 1.
// A value "{tag}hexpairs" is decoded on the way.
bool copyValue(const berval& value, ByteVec& out, const ProgressInfo* progress, const char* what) {
  // A binary DER CRL or certificate starts with the byte 30 hex, not with a brace, so the two
  // forms cannot be confused.
  if (value.bv_len > 0 && value.bv_val[0] == '{') {
    ByteVec raw(reinterpret_cast<const uchar*>(value.bv_val), reinterpret_cast<const uchar*>(value.bv_val) + value.bv_len);
    bool ok = decodeRevocationValue(raw, out);
    if (!ok) out.clear();
    return ok;
  }
  TRACE_SCOPE("LDAP::verify");
  size_t n = value.bv_len;
  size_t copied = 0;
  try {
    out.clear();
    // One allocation up front. If it fails, the exception ends in the handler below and the value
    // counts as not copied, instead of the whole search being torn down.
    out.reserve(n);
    const uchar* data = reinterpret_cast<const uchar*>(value.bv_val);
    while (copied < n) {
      size_t step = std::min(kProgressStep, n - copied);
      out.insert(out.end(), data + copied, data + copied + step);
      copied += step;
      // With n = 100000 the steps are 65536 and 34464 bytes, reported as 65537 and then 100001 of
      // 100001.
      if (progress != nullptr) progress->set(static_cast<unsigned>(copied + 1), static_cast<unsigned>(n + 1));
    }
    return true;
  } catch (...) {
    TRACE("%s : bytes read %i", what, static_cast<int>(copied));
    out.clear();
    return false;
  }
}

// The attributes of one answer entry; false when the values kept would pass
// the size bound (taken counts the bytes kept, also those of the text).
bool takeEntry(LDAP* ld, LDAPMessage* entry, bool downloadCrl, const std::string& revocation,
               const ProgressInfo* progress, UniString& resultText, std::vector<ByteVec>& certificates, ByteVec& crl,
               std::vector<ByteVec>* furtherCrls, size_t& taken, size_t budget) {
  TRACE_SCOPE("LDAP::verify");
  bool fits = true;
  // The values are read where they lie in the message: no copy but the one
  // that is kept.
  BerElement* ber = nullptr;
  berval dn{0, nullptr};
  // Needed for its side effect: it sets ber to the first attribute of the entry, and the name
  // itself is not used. An entry that cannot be read is skipped and does not fail the search.
  if (ldap_get_dn_ber(ld, entry, &ber, &dn) != LDAP_SUCCESS) {
    if (ber != nullptr) ber_free(ber, 0);
    return true;
  }
  for (;;) {
    berval attribute{0, nullptr};
    berval* values = nullptr;
    // The end of the attributes shows as success with a null name, so both conditions end the
    // loop.
    if (ldap_get_attribute_ber(ld, entry, ber, &attribute, &values) != LDAP_SUCCESS || attribute.bv_val == nullptr) {
      if (values != nullptr) ber_memfree(values);
      break;
    }
    std::string name = lower(std::string(attribute.bv_val, attribute.bv_len));
    TRACE("Attribut: %s", name.c_str());
    int count = 0;
    while (values != nullptr && values[count].bv_val != nullptr) ++count;
    // A server may return the attribute with the ";binary" option in its name; both spellings are
    // the same attribute.
    bool isRevocation = name == revocation || name == revocation + ";binary";
    bool isCertificate = name == "usercertificate" || name == "usercertificate;binary";
    if (downloadCrl && isRevocation) {
      TRACE("In der Antwort ist das Feld certificateRevocationList enthalten (%s)!", name.c_str());
      // A later matching attribute or entry replaces the earlier first value.
      crl.clear();
      TRACE("Values=%i", count);
      if (count > 0) {
        TRACE("Length=%i", static_cast<int>(values[0].bv_len));
        // Checked before the copy, so a value over the bound is never allocated. The check uses
        // the length as sent, while taken grows by the length kept, which is smaller for a hex
        // value.
        fits = taken + values[0].bv_len <= budget;
        if (fits) {
          copyValue(values[0], crl, progress, "crl");
          taken += crl.size();
        }
        TRACE("certificateRevocationList wurde erfolgreich empfangen (%i Bytes)Cert=\n%s",
              static_cast<int>(crl.size()), "");
        // An entry may hold several CRLs of its issuer: each is one.
        for (int i = 1; furtherCrls != nullptr && fits && i < count; ++i) {
          // Further values share the same bound as the first. One that cannot be decoded is left
          // out and the rest are still tried.
          fits = taken + values[i].bv_len <= budget;
          ByteVec further;
          if (fits && copyValue(values[i], further, nullptr, "crl")) {
            taken += further.size();
            furtherCrls->push_back(std::move(further));
          }
        }
      }
    } else if (!downloadCrl && isNameAttribute(name)) {
      std::string joined;
      for (int i = 0; i < count && fits; ++i) {
        std::string value(values[i].bv_val, values[i].bv_len);
        TRACE("Antwortfeld %s erhalten. Wert=%s(%d)", name.c_str(), value.c_str(), static_cast<int>(value.size()));
        if (i > 0) joined += ",\r\n\t              ";
        // The directory's value stays on its line of the shown answer.
        joined += escapeControls(value);
        // The text keeps each character twice (wide and narrow).
        taken += 3 * value.size() + 32;
        fits = taken <= budget;
      }
      std::string line = name;
      // Pads to the length of "serialnumber", the longest name accepted here, so that the values
      // line up in one column.
      if (line.size() < 12) line.append(12 - line.size(), ' ');
      line += ": ";
      UniString piece;
      piece.assignUtf8((line + joined + "\r\n").c_str());
      resultText.append(piece.wstr());
    } else if (!downloadCrl && isCertificate) {
      TRACE("In der Antwort ist das Feld userCertificate enthalten (%s)!", name.c_str());
      TRACE("Values=%i", count);
      if (count > 0) {
        TRACE("Length=%i", static_cast<int>(values[0].bv_len));
        fits = taken + values[0].bv_len <= budget;
        ByteVec bytes;
        // Only the first certificate of an attribute is taken.
        if (fits && copyValue(values[0], bytes, nullptr, "userCertificate")) {
          TRACE("userCertificate wurde erfolgreich empfangen (%i Bytes)Cert=\n%s", static_cast<int>(bytes.size()), "");
          taken += bytes.size();
          certificates.push_back(std::move(bytes));
        }
      }
    }
    // Frees the array only, since the values themselves lie in the message. This must come before
    // the break below, or the array would leak when the bound is reached.
    if (values != nullptr) ber_memfree(values);
    if (!fits) break;
  }
  // The 0 keeps the buffer, which belongs to the message that the caller frees.
  if (ber != nullptr) ber_free(ber, 0);
  resultText.append(std::u16string(u"\r\n"));
  return fits;
}

}  // namespace

// One pass over the value, so the backslashes it inserts are not escaped again: "a*(b)" becomes
// "a\2a\28b\29". A raw NUL would cut the filter short, because verify passes it as a C string.
std::string escapeFilterValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '*': out += "\\2a"; break;
      case '(': out += "\\28"; break;
      case ')': out += "\\29"; break;
      case '\\': out += "\\5c"; break;
      case '\0': out += "\\00"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Returns a reference to one process-wide value, so a change applies to every later search. It is
// atomic because searches may read it on other threads.
std::atomic<int>& LDAPLookup::networkTimeoutSeconds() {
  static std::atomic<int> seconds{kTimeLimitSeconds};
  return seconds;
}

std::atomic<int>& LDAPLookup::timeLimitSeconds() {
  static std::atomic<int> seconds{kTimeLimitSeconds};
  return seconds;
}

std::string LDAPLookup::replaceAll(std::string text, const std::string& pattern, const std::string& replacement) {
  size_t at = 0;
  // An empty pattern would match forever, so it leaves the text as it is. The position moves past
  // each replacement, so a replacement that contains the pattern is not replaced again.
  while (!pattern.empty() && (at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), replacement);
    at += replacement.size();
  }
  return text;
}

std::string LDAPLookup::buildFilter(const std::string& commonName, const std::string& serialNumber,
                                    const std::string& serialAttribute, bool downloadCrl,
                                    const std::string& revocationAttribute) {
  // For a CRL the base already names the entry, so the filter only asks that the attribute be
  // present. The name and serial number play no part.
  if (downloadCrl) return "(" + revocationAttribute + "=*)";
  std::string name = commonName.empty() ? std::string() : "(cn=" + escapeFilterValue(commonName) + ")";
  std::string serial =
      serialNumber.empty() ? std::string() : "(" + serialAttribute + "=" + escapeFilterValue(serialNumber) + ")";
  if (!name.empty() && serial.empty()) return name;
  if (name.empty() && !serial.empty()) return serial;
  // Both parts must match: name "A" and serial number "5" in "uid" give "(&(cn=A) (uid=5))".
  return "(&" + name + " " + serial + ")";
}

// Runs one look-up on its own connection and returns an LdapResult. It makes up to three searches
// with different forms of the base, keeps what takeEntry accepts, and charges that to the budget.
// Once ldap_initialize has succeeded, each way out has to unbind, because that also frees the
// handle.
int LDAPLookup::verify(const std::string& host, int port, const std::string& baseIn, const std::string& commonName,
                       const std::string& serialNumber, const std::string& serialAttribute, UniString& resultText,
                       X509Certificate& certificate, std::vector<ByteVec>& certificates, ByteVec& crl,
                       bool downloadCrl, const ProgressInfo* progress, LDAPSearchBudget* budgetIn,
                       std::vector<ByteVec>* furtherCrls) {
  TRACE_SCOPE("LDAP::verify");
  // Without a budget from the caller, this look-up gets one with the default limits.
  LDAPSearchBudget own = budgetIn == nullptr ? LDAPSearchBudget::fromNow() : LDAPSearchBudget();
  LDAPSearchBudget& budget = budgetIn == nullptr ? own : *budgetIn;
  if (!downloadCrl) resultText = UniString("");
  if (traceIsOn()) {
    TRACE("**************** %s ***** Vars:", downloadCrl ? "crl" : "search");
    TRACE("Host: %s", host.c_str());
    TRACE("Port: %i", port);
    TRACE("Base: %s", baseIn.c_str());
    TRACE("CN: %s", commonName.c_str());
    TRACE("SN: %s", serialNumber.c_str());
    TRACE("SN ID: %s", serialAttribute.c_str());
    TRACE("doDownloadCrlList = %s", downloadCrl ? "true" : "false");
  }
  if (host.empty()) {
    TRACE("verify wird nicht ausgeführt");
    return LDAP_NO_HOST;
  }
  // The host goes into a URI as it is. These characters would end the host part or start another
  // URI, so such a name is refused before connecting.
  for (char c : host)
    if (c == '/' || c == ' ' || c == '\r' || c == '\n' || c == '?') {
      TRACE("ldap open %s failed", host.c_str());
      return LDAP_OPEN_CONNECTION_FAILURE;
    }
  if (budget.spent()) {
    TRACE("ldap: the search has no time or room left");
    return LDAP_SEARCH_FAILURE;
  }
  TRACE("ldap open %s:%d ...", host.c_str(), port);
  // Stands before the handle is created and lives until the return, so that the writes of bind,
  // search and unbind are all covered.
  SigpipeHeld sigpipeHeld;
  std::string uri = "ldap://" + host + ":" + std::to_string(port);
  LDAP* ld = nullptr;
  // Only prepares the handle; the connection is opened by the bind. A server that cannot be
  // reached therefore shows up there.
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || ld == nullptr) {
    TRACE("ldap open %s failed", host.c_str());
    return LDAP_OPEN_CONNECTION_FAILURE;
  }
  TRACE("ldap open %s ok", host.c_str());
  TRACE("ldap change version to 3...");
  int version = LDAP_VERSION3;
  if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS) TRACE("! change version to v3");
  TRACE("ldap set timeout to 60 seconds...");
  // The whole search (bind and every search of every look-up) ends at one
  // deadline.
  Clock::time_point deadline = budget.deadline;
  // Rounded up to whole seconds: 1500 ms give 2. The minimum is 1 because 0 would mean no limit to
  // the LDAP library.
  int limit = static_cast<int>(std::max<long long>(
      1, (std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 999) / 1000));
  if (ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit) != LDAP_OPT_SUCCESS) TRACE("! change timeout to 60 seconds");
  timeval network{std::min<int>(networkTimeoutSeconds(), limit), 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
  // The connect does not block: the bind waits for it in short slices, so
  // that an abort or the deadline ends it while it connects too.
  // (Any pointer but null switches a flag on.)
  static const int kOn = 1;
  ldap_set_option(ld, LDAP_OPT_CONNECT_ASYNC, &kOn);
  timeval operation{limit, 0};
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operation);
  // A referral names another server: it is not followed, and counts as a failure.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // No message larger than the largest value we take is read at all.
  Sockbuf* sockbuf = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &sockbuf) == LDAP_OPT_SUCCESS && sockbuf != nullptr) {
    ber_len_t maxIncoming = kMaxMessageSize;
    // Set before the bind, so it holds from the first message of the connection.
    ber_sockbuf_ctrl(sockbuf, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming);
  }

  TRACE("ldap bind...");
  berval empty{0, nullptr};
  bool aborted = false;
  int msgid = -1;
  // An empty name with an empty password is the anonymous bind. The call only sends the request;
  // awaitResult waits for the answer.
  int rc = ldap_sasl_bind(ld, "", LDAP_SASL_SIMPLE, &empty, nullptr, nullptr, &msgid);
  if (rc == LDAP_SUCCESS) {
    LDAPMessage* bound = nullptr;
    AnswerRate rate;
    int type = awaitResult(ld, msgid, LDAP_MSG_ALL, deadline, &bound, aborted, rate, budget.tooSlow);
    if (type <= 0) {
      // Time-out, abort and too slow all arrive as type 0; the flags aborted and budget.tooSlow
      // tell them apart.
      rc = type == 0 ? LDAP_TIMEOUT : LDAP_SERVER_DOWN;
      if (bound != nullptr) ldap_msgfree(bound);
    } else {
      int error = LDAP_SUCCESS;
      // The last argument makes the call free the message, so it must not be freed again. The
      // call's own result comes first, then the code the server sent.
      rc = ldap_parse_result(ld, bound, &error, nullptr, nullptr, nullptr, nullptr, 1);
      if (rc == LDAP_SUCCESS) rc = error;
    }
  }
  if (rc != LDAP_SUCCESS) {
    TRACE("Authentication error (%d/%s)", rc, ldap_err2string(rc));
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    // An unreachable server fails the bind, which opens the connection.
    return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT ? LDAP_OPEN_CONNECTION_FAILURE
                                                                                     : LDAP_AUTHENTICATION_FAILURE;
  }
  TRACE("ldap bind ok");

  std::string revocation = "certificaterevocationlist";
  // Equal attribute counts are a cheap first test; only then are both names encoded and compared
  // byte for byte.
  if (downloadCrl && certificate.valid && certificate.issuer.attributes.size() == certificate.subject.attributes.size()) {
    ByteVec issuer, subject;
    try {
      certificate.getIssuerObject()->getData(issuer);
      certificate.getSubjectObject()->getData(subject);
    } catch (...) {
    }
    // Two encodings that failed would both be empty and compare as equal, hence the test for
    // empty.
    if (!issuer.empty() && issuer == subject) {
      TRACE("Abfrage für ein selbstsigniertes Zertifikat");
      revocation = "authorityrevocationlist";
    }
  }
  std::string filter = buildFilter(commonName, serialNumber, serialAttribute, downloadCrl, revocation);
  // A base written with slashes, such as "CN=a/O=b", becomes the comma form "CN=a,O=b".
  std::string base = replaceAll(baseIn, "/", ",");
  TRACE("SearchString  =%s", filter.c_str());
  TRACE("SearchBase    =%s", base.c_str());
  // A CRL is read from the one entry the base names, while a certificate may lie anywhere below
  // the base.
  int scope = downloadCrl ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE;
  if (traceIsOn()) {
    TRACE("Scope         =%s", downloadCrl ? "BASE" : "SUBTREE");
    TRACE("AttributeOnly =%s", "Nein");
  }
  // Tried in this order until one succeeds: the base as given, with "%20" turned into spaces, and
  // empty.
  std::string bases[] = {base, replaceAll(base, "%20", " "), std::string()};
  int succeeded = -1;
  int count = 0;
  size_t taken = 0;  // bytes of values kept, bounded with the whole search
  bool truncated = false;
  for (int attempt = 0; attempt < 3 && succeeded < 0 && !aborted; ++attempt) {
    timeval timeout{std::max(1, limit), 0};
    msgid = -1;
    // No attribute list and no size limit are sent, so takeEntry picks the attributes and the
    // budget bounds the answer on this side.
    rc = ldap_search_ext(ld, bases[attempt].c_str(), scope, filter.c_str(), nullptr, 0, nullptr, nullptr, &timeout, 0,
                         &msgid);
    // The answers are taken one message at a time as they come, all of
    // them together at the least rate.
    AnswerRate rate;
    while (rc == LDAP_SUCCESS) {
      LDAPMessage* message = nullptr;
      int type = awaitResult(ld, msgid, LDAP_MSG_ONE, deadline, &message, aborted, rate, budget.tooSlow);
      if (type <= 0) {
        rc = type == 0 ? LDAP_TIMEOUT : LDAP_SERVER_DOWN;
        if (message != nullptr) ldap_msgfree(message);
        break;
      }
      if (type == LDAP_RES_SEARCH_REFERENCE) {
        TRACE("ldap: referral not followed");
        ldap_msgfree(message);
        continue;
      }
      if (type == LDAP_RES_SEARCH_RESULT) {
        int error = LDAP_SUCCESS;
        rc = ldap_parse_result(ld, message, &error, nullptr, nullptr, nullptr, nullptr, 1);
        if (rc == LDAP_SUCCESS) rc = error;
        if (rc == LDAP_REFERRAL) TRACE("ldap: referral not followed");
        // When the server stops at its own size limit, the entries received so far still count as
        // an answer.
        if (rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED) succeeded = attempt;
        break;
      }
      if (type != LDAP_RES_SEARCH_ENTRY) {
        ldap_msgfree(message);
        continue;
      }
      for (LDAPMessage* entry = ldap_first_entry(ld, message); entry != nullptr && rc == LDAP_SUCCESS;
           entry = ldap_next_entry(ld, entry)) {
        if (count >= budget.entriesLeft) {
          // Enough to answer "more than one": the rest is not read.
          TRACE("ldap: more than %i entries, the rest not read", count);
          ldap_abandon_ext(ld, msgid, nullptr, nullptr);
          truncated = true;
          break;
        }
        TRACE("Antworteintrag %i erhalten", count);
        ++count;
        // The bound passed is what the budget had left when this look-up began; taken runs across
        // all entries of the attempt.
        if (!takeEntry(ld, entry, downloadCrl, revocation, progress, resultText, certificates, crl, furtherCrls,
                       taken, budget.bytesLeft)) {
          TRACE("ldap: answer larger than %i bytes", static_cast<int>(budget.bytesLeft));
          // Used as the mark for an answer over the bound. It ends the entry loop and the message
          // loop, and prevents a try with the next base.
          rc = LDAP_NO_MEMORY;
          ldap_abandon_ext(ld, msgid, nullptr, nullptr);
        }
      }
      ldap_msgfree(message);
      if (truncated) {
        // A cut answer is a success, so that the count below can report more than one entry.
        succeeded = attempt;
        break;
      }
      if (rc != LDAP_SUCCESS) break;
    }
    if (succeeded < 0) {
      TRACE("ldap_search_s(%s) -> FAILED (%i)", bases[attempt].c_str(), rc);
      // With the room or time used up, or the connection gone, another base cannot help. Other
      // errors, such as an unknown base, go on to the next form.
      if (rc == LDAP_NO_MEMORY || rc == LDAP_TIMEOUT || rc == LDAP_SERVER_DOWN) break;
      // Whatever the failed attempt kept is dropped, so that the results of two bases do not mix.
      count = 0;
      certificates.clear();
      crl.clear();
      if (furtherCrls != nullptr) furtherCrls->clear();
      taken = 0;
      if (!downloadCrl) resultText = UniString("");
    }
  }
  // What this look-up kept and took counts against the rest of the search.
  budget.bytesLeft -= std::min(budget.bytesLeft, taken);
  // After a cut answer nothing is left, so spent() holds and findCertificate makes no second
  // look-up.
  budget.entriesLeft = truncated ? 0 : std::max(0, budget.entriesLeft - count);
  if (succeeded < 0) {
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    crl.clear();
    return LDAP_SEARCH_FAILURE;
  }
  TRACE("ldap_search_s %s ok", bases[succeeded].c_str());

  TRACE("%i Antworteinträge erhalten", count);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  if (count == 0) {
    // A base search that succeeds without an entry means the named entry exists but did not match
    // the "attribute=*" filter. The empty base names no particular entry, so it does not set this.
    budget.entryWithoutValue = scope == LDAP_SCOPE_BASE && !bases[succeeded].empty();
    return LDAP_NO_ENTRY;
  }
  if (count > 1) return LDAP_MORE_THAN_ONE_ENTRY;
  return LDAP_OK;
}

// Looks for the serial number first in "serialNumber" and then in "uid", since directories differ
// in where they keep it. The second look-up opens a new connection.
int LDAPLookup::findCertificate(const std::string& host, int port, const std::string& base,
                                const std::string& commonName, const std::string& serialNumber, UniString& resultText,
                                X509Certificate& certificate, std::vector<ByteVec>& certificates, int limitSeconds) {
  TRACE_SCOPE("LDAP::findCertificate");
  ByteVec crl;
  // Both look-ups share one deadline and one budget.
  LDAPSearchBudget budget = LDAPSearchBudget::fromNow(limitSeconds);
  int code = verify(host, port, base, commonName, serialNumber, "serialNumber", resultText, certificate, certificates,
                    crl, false, nullptr, &budget);
  // The first code stands if it is a hit or if nothing is left to spend; otherwise the result of
  // the second look-up is the answer.
  if (code == LDAP_OK || budget.spent()) return code;
  return verify(host, port, base, commonName, serialNumber, "uid", resultText, certificate, certificates, crl, false,
                nullptr, &budget);
}

LDAPSearchBudget LDAPSearchBudget::fromNow(int limitSeconds) {
  LDAPSearchBudget budget;
  int seconds = limitSeconds > 0 ? limitSeconds : LDAPLookup::timeLimitSeconds().load();
  // deadlineIn takes milliseconds, so the default of 30 seconds is passed as 30000.
  budget.deadline = OnlineChecksBound::deadlineIn(seconds * 1000);
  budget.bytesLeft = LDAPLookup::kMaxValueBytes;
  budget.entriesLeft = LDAPLookup::kMaxEntries;
  return budget;
}

bool LDAPSearchBudget::spent() const {
  // One exhausted limit is enough. Since tooSlow is part of it, a slow server is not asked a
  // second time.
  return tooSlow || Clock::now() >= deadline || bytesLeft == 0 || entriesLeft <= 0;
}

void LDAPInterface::init(const std::string& address, int portIn, const std::string& baseIn) {
  TRACE_SCOPE("LDAPInterface::init");
  // Cuts a scheme and "://" from the front. Anything after the host stays, and verify refuses a
  // host that still contains a slash.
  size_t at = address.find("://");
  host = at == std::string::npos ? address : address.substr(at + 3);
  port = portIn;
  base = baseIn;
  TRACE("(3 Parameter init)\r\nHost=%s\r\nPort=%i\r\nBase=%s", host.c_str(), port, base.c_str());
}

// Takes the serial number before the name, the reverse of findCertificate; both are strings, so a
// mix-up would compile.
int LDAPInterface::searchByNameAndSerialNumber(const std::string& serialNumber, const std::string& commonName,
                                               X509Certificate& certificate, std::vector<ByteVec>& certificates) {
  return LDAPLookup::findCertificate(host, port, base, commonName, serialNumber, resultText, certificate, certificates,
                                     deadlineSeconds);
}

int LDAPInterface::searchBySerialNumber(const std::string& serialNumber, X509Certificate& certificate,
                                        std::vector<ByteVec>& certificates) {
  // The empty name drops the "cn" part from the filter.
  return LDAPLookup::findCertificate(host, port, base, std::string(), serialNumber, resultText, certificate,
                                     certificates, deadlineSeconds);
}

int LDAPInterface::searchByName(const std::string& commonName, X509Certificate& certificate,
                                std::vector<ByteVec>& certificates) {
  return LDAPLookup::findCertificate(host, port, base, commonName, std::string(), resultText, certificate,
                                     certificates, deadlineSeconds);
}

int LDAPInterface::getCRLList(ByteVec& crl, X509Certificate& certificate, const ProgressInfo& progress,
                              std::vector<ByteVec>* further) {
  TRACE_SCOPE("LDAPInterface::getCRLList");
  TRACE("Server:%s", host.c_str());
  TRACE("Port:%i", port);
  TRACE("Base:%s", base.c_str());
  // Takes the line breaks that takeEntry appends, so that resultText keeps the answer of the last
  // certificate search.
  UniString text;
  std::vector<ByteVec> discarded;
  LDAPSearchBudget budget = LDAPSearchBudget::fromNow(deadlineSeconds);
  int code = LDAPLookup::verify(host, port, base, std::string(), std::string(), std::string(), text, certificate,
                                discarded, crl, true, &progress, &budget, further);
  // Copied after every fetch, whatever its code. The budget is new each time, so flags from an
  // earlier fetch do not linger.
  tooSlow = budget.tooSlow;
  entryWithoutCrl = budget.entryWithoutValue;
  TRACE("end result %i", code);
  return code;
}
