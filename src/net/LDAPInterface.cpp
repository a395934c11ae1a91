#include "net/LDAPInterface.h"

#include <ldap.h>

#include <cstring>

#include "asn1/ASN1DEREncoder.h"
#include "core/Trace.h"
#include "x509/Name.h"

namespace {

constexpr int kTimeLimitSeconds = 60;
constexpr size_t kProgressStep = 64 * 1024;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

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
  if (close == value.size() || (value.size() - close - 1) % 2 != 0) return false;
  out.clear();
  for (size_t i = close + 1; i + 1 < value.size(); i += 2) {
    uchar b = 0;
    if (hexPair2Byte(&b, static_cast<char>(value[i]), static_cast<char>(value[i + 1])) != 0) return false;
    out.push_back(b);
  }
  return true;
}

// Copies a value under the guard; the progress runs from step 2 to n + 1.
bool copyValue(const berval& value, ByteVec& out, const ProgressInfo* progress, const char* what) {
  TRACE_SCOPE("LDAP::verify");
  size_t n = value.bv_len;
  size_t copied = 0;
  try {
    out.clear();
    out.reserve(n);
    const uchar* data = reinterpret_cast<const uchar*>(value.bv_val);
    while (copied < n) {
      size_t step = std::min(kProgressStep, n - copied);
      out.insert(out.end(), data + copied, data + copied + step);
      copied += step;
      if (progress != nullptr) progress->set(static_cast<unsigned>(copied + 1), static_cast<unsigned>(n + 1));
    }
    return true;
  } catch (...) {
    TRACE("%s : bytes read %i", what, static_cast<int>(copied));
    out.clear();
    return false;
  }
}

}  // namespace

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

int& LDAPLookup::networkTimeoutSeconds() {
  static int seconds = kTimeLimitSeconds;
  return seconds;
}

std::string LDAPLookup::replaceAll(std::string text, const std::string& pattern, const std::string& replacement) {
  size_t at = 0;
  while (!pattern.empty() && (at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), replacement);
    at += replacement.size();
  }
  return text;
}

std::string LDAPLookup::buildFilter(const std::string& commonName, const std::string& serialNumber,
                                    const std::string& serialAttribute, bool downloadCrl,
                                    const std::string& revocationAttribute) {
  if (downloadCrl) return "(" + revocationAttribute + "=*)";
  std::string name = commonName.empty() ? std::string() : "(cn=" + escapeFilterValue(commonName) + ")";
  std::string serial =
      serialNumber.empty() ? std::string() : "(" + serialAttribute + "=" + escapeFilterValue(serialNumber) + ")";
  if (!name.empty() && serial.empty()) return name;
  if (name.empty() && !serial.empty()) return serial;
  return "(&" + name + " " + serial + ")";
}

int LDAPLookup::verify(const std::string& host, int port, const std::string& baseIn, const std::string& commonName,
                       const std::string& serialNumber, const std::string& serialAttribute, UniString& resultText,
                       X509Certificate& certificate, std::vector<ByteVec>& certificates, ByteVec& crl,
                       bool downloadCrl, const ProgressInfo* progress) {
  TRACE_SCOPE("LDAP::verify");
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
  for (char c : host)
    if (c == '/' || c == ' ' || c == '\r' || c == '\n' || c == '?') {
      TRACE("ldap open %s failed", host.c_str());
      return LDAP_OPEN_CONNECTION_FAILURE;
    }
  TRACE("ldap open %s:%d ...", host.c_str(), port);
  std::string uri = "ldap://" + host + ":" + std::to_string(port);
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || ld == nullptr) {
    TRACE("ldap open %s failed", host.c_str());
    return LDAP_OPEN_CONNECTION_FAILURE;
  }
  TRACE("ldap open %s ok", host.c_str());
  TRACE("ldap change version to 3...");
  int version = LDAP_VERSION3;
  if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS) TRACE("! change version to v3");
  TRACE("ldap set timeout to 60 seconds...");
  int limit = kTimeLimitSeconds;
  if (ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit) != LDAP_OPT_SUCCESS) TRACE("! change timeout to 60 seconds");
  timeval network{networkTimeoutSeconds(), 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network);
  timeval operation{kTimeLimitSeconds, 0};
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operation);

  TRACE("ldap bind...");
  berval empty{0, nullptr};
  int rc = ldap_sasl_bind_s(ld, "", LDAP_SASL_SIMPLE, &empty, nullptr, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) {
    TRACE("Authentication error (%d/%s)", rc, ldap_err2string(rc));
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    // An unreachable server fails the bind, which opens the connection.
    return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT ? LDAP_OPEN_CONNECTION_FAILURE
                                                                                     : LDAP_AUTHENTICATION_FAILURE;
  }
  TRACE("ldap bind ok");

  std::string revocation = "certificaterevocationlist";
  if (downloadCrl && certificate.valid && certificate.issuer.attributes.size() == certificate.subject.attributes.size()) {
    ByteVec issuer, subject;
    try {
      certificate.getIssuerObject()->getData(issuer);
      certificate.getSubjectObject()->getData(subject);
    } catch (...) {
    }
    if (!issuer.empty() && issuer == subject) {
      TRACE("Abfrage für ein selbstsigniertes Zertifikat");
      revocation = "authorityrevocationlist";
    }
  }
  std::string filter = buildFilter(commonName, serialNumber, serialAttribute, downloadCrl, revocation);
  std::string base = replaceAll(baseIn, "/", ",");
  TRACE("SearchString  =%s", filter.c_str());
  TRACE("SearchBase    =%s", base.c_str());
  int scope = downloadCrl ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE;
  if (traceIsOn()) {
    TRACE("Scope         =%s", downloadCrl ? "BASE" : "SUBTREE");
    TRACE("AttributeOnly =%s", "Nein");
  }
  LDAPMessage* result = nullptr;
  timeval timeout{kTimeLimitSeconds, 0};
  std::string bases[] = {base, replaceAll(base, "%20", " "), std::string()};
  int succeeded = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (result != nullptr) ldap_msgfree(result);
    result = nullptr;
    rc = ldap_search_ext_s(ld, bases[attempt].c_str(), scope, filter.c_str(), nullptr, 0, nullptr, nullptr, &timeout,
                           0, &result);
    if (rc == LDAP_SUCCESS || rc == LDAP_SIZELIMIT_EXCEEDED) {
      succeeded = attempt;
      break;
    }
    TRACE("ldap_search_s(%s) -> FAILED (%i)", bases[attempt].c_str(), rc);
  }
  if (succeeded < 0) {
    if (result != nullptr) ldap_msgfree(result);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return LDAP_SEARCH_FAILURE;
  }
  TRACE("ldap_search_s %s ok", bases[succeeded].c_str());

  int count = 0;
  for (LDAPMessage* entry = ldap_first_entry(ld, result); entry != nullptr; entry = ldap_next_entry(ld, entry)) {
    TRACE("Antworteintrag %i erhalten", count);
    ++count;
    BerElement* ber = nullptr;
    for (char* a = ldap_first_attribute(ld, entry, &ber); a != nullptr; a = ldap_next_attribute(ld, entry, ber)) {
      std::string name = lower(a);
      ldap_memfree(a);
      TRACE("Attribut: %s", name.c_str());
      berval** values = nullptr;
      bool isRevocation = name == revocation || name == revocation + ";binary";
      bool isCertificate = name == "usercertificate" || name == "usercertificate;binary";
      if (downloadCrl && isRevocation) {
        TRACE("In der Antwort ist das Feld certificateRevocationList enthalten (%s)!", name.c_str());
        crl.clear();
        values = ldap_get_values_len(ld, entry, name.c_str());
        TRACE("Values=%i", ldap_count_values_len(values));
        if (values != nullptr && values[0] != nullptr) {
          TRACE("Length=%i", static_cast<int>(values[0]->bv_len));
          ByteVec raw;
          if (copyValue(*values[0], raw, progress, "crl") && !decodeRevocationValue(raw, crl)) crl.clear();
          TRACE("certificateRevocationList wurde erfolgreich empfangen (%i Bytes)Cert=\n%s",
                static_cast<int>(crl.size()), "");
        }
      } else if (!downloadCrl && isNameAttribute(name)) {
        values = ldap_get_values_len(ld, entry, name.c_str());
        std::string joined;
        for (int i = 0; values != nullptr && values[i] != nullptr; ++i) {
          std::string value(values[i]->bv_val, values[i]->bv_len);
          TRACE("Antwortfeld %s erhalten. Wert=%s(%d)", name.c_str(), value.c_str(), static_cast<int>(value.size()));
          if (i > 0) joined += ",\r\n\t              ";
          joined += value;
        }
        std::string line = name;
        if (line.size() < 12) line.append(12 - line.size(), ' ');
        line += ": ";
        UniString piece;
        piece.assignUtf8((line + joined + "\r\n").c_str());
        resultText.append(piece.wstr());
      } else if (!downloadCrl && isCertificate) {
        TRACE("In der Antwort ist das Feld userCertificate enthalten (%s)!", name.c_str());
        values = ldap_get_values_len(ld, entry, name.c_str());
        TRACE("Values=%i", ldap_count_values_len(values));
        if (values != nullptr && values[0] != nullptr) {
          TRACE("Length=%i", static_cast<int>(values[0]->bv_len));
          ByteVec bytes;
          if (copyValue(*values[0], bytes, nullptr, "userCertificate")) {
            TRACE("userCertificate wurde erfolgreich empfangen (%i Bytes)Cert=\n%s", static_cast<int>(bytes.size()), "");
            certificates.push_back(std::move(bytes));
          }
        }
      }
      if (values != nullptr) ldap_value_free_len(values);
    }
    if (ber != nullptr) ber_free(ber, 0);
    resultText.append(std::u16string(u"\r\n"));
  }
  TRACE("%i Antworteinträge erhalten", count);
  ldap_msgfree(result);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  if (count == 0) return LDAP_NO_ENTRY;
  if (count > 1) return LDAP_MORE_THAN_ONE_ENTRY;
  return LDAP_OK;
}

int LDAPLookup::findCertificate(const std::string& host, int port, const std::string& base,
                                const std::string& commonName, const std::string& serialNumber, UniString& resultText,
                                X509Certificate& certificate, std::vector<ByteVec>& certificates) {
  TRACE_SCOPE("LDAP::findCertificate");
  ByteVec crl;
  int code = verify(host, port, base, commonName, serialNumber, "serialNumber", resultText, certificate, certificates,
                    crl, false, nullptr);
  if (code == LDAP_OK) return code;
  return verify(host, port, base, commonName, serialNumber, "uid", resultText, certificate, certificates, crl, false,
                nullptr);
}

void LDAPInterface::init(const std::string& address, int portIn, const std::string& baseIn) {
  TRACE_SCOPE("LDAPInterface::init");
  size_t at = address.find("://");
  host = at == std::string::npos ? address : address.substr(at + 3);
  port = portIn;
  base = baseIn;
  TRACE("(3 Parameter init)\r\nHost=%s\r\nPort=%i\r\nBase=%s", host.c_str(), port, base.c_str());
}

int LDAPInterface::searchByNameAndSerialNumber(const std::string& serialNumber, const std::string& commonName,
                                               X509Certificate& certificate, std::vector<ByteVec>& certificates) {
  return LDAPLookup::findCertificate(host, port, base, commonName, serialNumber, resultText, certificate, certificates);
}

int LDAPInterface::searchBySerialNumber(const std::string& serialNumber, X509Certificate& certificate,
                                        std::vector<ByteVec>& certificates) {
  return LDAPLookup::findCertificate(host, port, base, std::string(), serialNumber, resultText, certificate,
                                     certificates);
}

int LDAPInterface::searchByName(const std::string& commonName, X509Certificate& certificate,
                                std::vector<ByteVec>& certificates) {
  return LDAPLookup::findCertificate(host, port, base, commonName, std::string(), resultText, certificate,
                                     certificates);
}

int LDAPInterface::getCRLList(ByteVec& crl, X509Certificate& certificate, const ProgressInfo& progress) {
  TRACE_SCOPE("LDAPInterface::getCRLList");
  TRACE("Server:%s", host.c_str());
  TRACE("Port:%i", port);
  TRACE("Base:%s", base.c_str());
  UniString text;
  std::vector<ByteVec> discarded;
  int code = LDAPLookup::verify(host, port, base, std::string(), std::string(), std::string(), text, certificate,
                                discarded, crl, true, &progress);
  TRACE("end result %i", code);
  return code;
}
