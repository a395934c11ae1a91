#pragma once
// Certificate and CRL look-ups in LDAP directories (OpenLDAP, version 3,
// anonymous bind, 60-second limits).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/UniString.h"
#include "x509/X509Certificate.h"

enum LdapResult : int {
  LDAP_OK = 0,
  LDAP_OPEN_CONNECTION_FAILURE = 1,
  LDAP_AUTHENTICATION_FAILURE = 2,
  LDAP_SEARCH_FAILURE = 4,
  LDAP_MORE_THAN_ONE_ENTRY = 8,
  LDAP_NO_ENTRY = 16,
  LDAP_NO_HOST = 64,
};

// RFC 4515 escaping of a filter value: "*", "(", ")", "\" and NUL as \2a,
// \28, \29, \5c and \00.
std::string escapeFilterValue(const std::string& value);

// What one certificate search may spend over all its look-ups: one
// deadline, one budget of bytes kept and of entries taken.
struct LDAPSearchBudget {
  std::chrono::steady_clock::time_point deadline;
  size_t bytesLeft = 0;
  int entriesLeft = 0;
  // The peer stayed under the least rate (LowSpeedLimit): nothing more is asked of it.
  bool tooSlow = false;
  // The entry a base search named was found, without the value asked for.
  bool entryWithoutValue = false;
  // For a search that starts now, with the limits of LDAPLookup; a
  // limitSeconds above 0 takes the place of timeLimitSeconds().
  static LDAPSearchBudget fromNow(int limitSeconds = 0);
  bool spent() const;
};

// The routines behind LDAPInterface.
class LDAPLookup {
 public:
  static int findCertificate(const std::string& host, int port, const std::string& base, const std::string& commonName,
                             const std::string& serialNumber, UniString& resultText, X509Certificate& certificate,
                             std::vector<ByteVec>& certificates, int limitSeconds = 0);
  static int verify(const std::string& host, int port, const std::string& base, const std::string& commonName,
                    const std::string& serialNumber, const std::string& serialAttribute, UniString& resultText,
                    X509Certificate& certificate, std::vector<ByteVec>& certificates, ByteVec& crl,
                    bool downloadCrl, const ProgressInfo* progress, LDAPSearchBudget* budget = nullptr,
                    std::vector<ByteVec>* furtherCrls = nullptr);
  // The search filter and the base as verify sends them.
  static std::string buildFilter(const std::string& commonName, const std::string& serialNumber,
                                 const std::string& serialAttribute, bool downloadCrl,
                                 const std::string& revocationAttribute);
  static std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement);
  // The values of one look-up kept at most (a CRL of the largest size
  // taken, and room for the rest of its message).
  static constexpr size_t kMaxValueBytes = 64 * 1024 * 1024;
  // Entries a certificate search takes at most; more are not read, and
  // the search answers "more than one entry".
  static constexpr int kMaxEntries = 1000;
  // Network time-out of the connect, in seconds (60; tests shorten it).
  static std::atomic<int>& networkTimeoutSeconds();
  // The whole search, bind and searches of every look-up (30 s; the
  // setting "Deadline" of ParamLdap; tests shorten it), cut to the bound of
  // all online checks. Set on the connection as the time limit too.
  static std::atomic<int>& timeLimitSeconds();
};

class LDAPInterface {
 public:
  void init(const std::string& address, int port, const std::string& base);
  int searchByNameAndSerialNumber(const std::string& serialNumber, const std::string& commonName,
                                  X509Certificate& certificate, std::vector<ByteVec>& certificates);
  int searchBySerialNumber(const std::string& serialNumber, X509Certificate& certificate,
                           std::vector<ByteVec>& certificates);
  int searchByName(const std::string& commonName, X509Certificate& certificate, std::vector<ByteVec>& certificates);
  void getResultText(UniString& out) const { out = resultText; }
  // crl: the first value of the entry's revocation attribute; further: the
  // values after it, where an entry holds more than one CRL.
  int getCRLList(ByteVec& crl, X509Certificate& certificate, const ProgressInfo& progress,
                 std::vector<ByteVec>* further = nullptr);

  UniString resultText;
  std::string host;
  int port = 389;
  std::string base;
  // "Deadline" of ParamLdap: each search or CRL fetch as a whole; 0 the
  // default (LDAPLookup::timeLimitSeconds()).
  int deadlineSeconds = 0;
  // The last CRL fetch was cut under the least rate.
  bool tooSlow = false;
  // The last CRL fetch found its entry, without a CRL in it.
  bool entryWithoutCrl = false;
};
