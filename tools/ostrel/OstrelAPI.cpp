// The companion time-stamp library: RFC 3161 over HTTP POST to a time-stamp
// server. Requests carry a SHA-1 imprint, a random nonce and certReq; a
// reply counts only with a granted status, the same nonce and the same
// imprint. Every network wait ends at the server record's time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cms/OstrelAPIRecords.h"

// C linkage keeps the names unmangled, so that a client can resolve them by name at run time; the
// attribute exports them even when the library is built with hidden symbols.
#define OSAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// A reply larger than this is no time-stamp reply.
constexpr size_t kMaxReply = 1 << 20;

// Records the code in the server record and returns it, so an error exit is one statement. A null
// server is allowed; the code is then only returned.
int fail(OSAPI_Server* server, int code) {
  if (server != nullptr) server->errorCode = code;
  return code;
}

// Closes the descriptor on every way out of the function that holds it; -1 means there is none.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Never negative, since poll takes a negative time-out as waiting without end. Less than a whole
// millisecond counts as 0, which makes poll look once and return.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// False means the deadline has passed or poll failed. True can also mean an error or hang-up on
// the descriptor, so the caller's next socket call has to find that out.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, remainingMs(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    // A signal only interrupts the wait; the next round polls for the time that is still left, not
    // for the full time again.
    if (errno != EINTR) return false;
  }
}

// POST body to http://name:port/ with the content type; the reply body.
int httpPost(OSAPI_Server* server, const Bytes& body, Bytes& reply) {
  if (server == nullptr || server->name == nullptr || server->port <= 0 || server->port > 65535)
    return fail(server, OSAPI_ERR_ARGUMENT);
  std::string host = server->name;
  // The name is put into the Host header as it stands, so a line break in it would begin a header
  // line of its own.
  for (char c : host)
    if (c == '\r' || c == '\n' || c == ' ') return fail(server, OSAPI_ERR_ARGUMENT);
  int timeout = server->timeoutMs > 0 ? server->timeoutMs : 10000;
  // One deadline serves connecting, sending and receiving together. It is set before the name
  // lookup, so time spent there is taken off what remains. A timeoutMs of 0 or less gives 10
  // seconds.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(server->port);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
    return fail(server, OSAPI_ERR_CONNECT);
  // Frees the address list on every return below; found stays usable for the loop, as it points to
  // the same list.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
  Fd sock;
  bool connected = false;
  // Tries the addresses in the order of the lookup until one connects; they share the deadline, so
  // a slow one leaves less time for the next.
  for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
    sock.~Fd();
    // Non-blocking, so that connect, send and recv return at once and waiting is done only in
    // waitFor, where the deadline holds.
    sock.fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (sock.fd < 0) continue;
    if (connect(sock.fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS && waitFor(sock.fd, POLLOUT, deadline)) {
      // A writable socket only shows that the connection attempt has ended; SO_ERROR tells whether
      // it succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      connected = getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
      close(sock.fd);
      // Back to -1, so the destructor does not close the same number a second time, when it might
      // already belong to another file.
      sock.fd = -1;
    }
  }
  // No time left is reported as a time-out, even if the last address failed for another reason.
  if (!connected) return fail(server, remainingMs(deadline) == 0 ? OSAPI_ERR_TIMEOUT : OSAPI_ERR_CONNECT);
  // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the reply, so
  // no chunked body has to be decoded.
  std::string head = "POST / HTTP/1.0\r\nHost: " + host + ":" + port +
                     "\r\nContent-Type: application/timestamp-query\r\nAccept: application/timestamp-reply\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  Bytes request(head.begin(), head.end());
  request.insert(request.end(), body.begin(), body.end());
  size_t sent = 0;
  // send may take only a part of the request; sent remembers where the next call goes on.
  while (sent < request.size()) {
    if (!waitFor(sock.fd, POLLOUT, deadline)) return fail(server, OSAPI_ERR_TIMEOUT);
    // MSG_NOSIGNAL turns a connection closed by the server into an error code; without it SIGPIPE
    // could end the whole host process.
    ssize_t n = send(sock.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return fail(server, OSAPI_ERR_CONNECT);
    sent += static_cast<size_t>(n);
  }
  Bytes raw;
  unsigned char buffer[16384];
  for (;;) {
    if (!waitFor(sock.fd, POLLIN, deadline)) return fail(server, OSAPI_ERR_TIMEOUT);
    ssize_t n = recv(sock.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return fail(server, OSAPI_ERR_CONNECT);
    // The server has closed its side, so the reply is complete as far as the connection can tell;
    // the declared length is compared further down.
    if (n == 0) break;
    raw.insert(raw.end(), buffer, buffer + n);
    // The limit counts headers and body together and is tested after each block, so raw exceeds it
    // by at most one buffer.
    if (raw.size() > kMaxReply) return fail(server, OSAPI_ERR_HTTP);
  }
  std::string text(raw.begin(), raw.end());
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos || text.compare(0, 5, "HTTP/") != 0) return fail(server, OSAPI_ERR_HTTP);
  // In "HTTP/1.1 200 OK" the first blank is at 8, so the status is compared from 9. Only 200
  // passes; redirects are not followed.
  size_t blank = text.find(' ');
  if (blank == std::string::npos || blank > end || text.compare(blank + 1, 3, "200") != 0)
    return fail(server, OSAPI_ERR_HTTP);
  std::string headers = text.substr(0, end);
  // Header names may come in any case. Only this copy is lowered; the body is taken from raw,
  // where its bytes are unchanged.
  for (char& c : headers) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The match expects exactly one blank after the colon; parameters behind the media type do no
  // harm.
  if (headers.find("content-type: application/timestamp-reply") == std::string::npos)
    return fail(server, OSAPI_ERR_HTTP);
  // Skips the four characters of the blank line that ends the headers.
  reply.assign(raw.begin() + static_cast<long>(end + 4), raw.end());
  size_t lengthAt = headers.find("content-length:");
  if (lengthAt != std::string::npos) {
    // "content-length:" has 15 characters, and strtoul passes over the blanks before the number. A
    // body cut short or too long is refused; without this header the end of the connection alone
    // decides.
    unsigned long declared = std::strtoul(headers.c_str() + lengthAt + 15, nullptr, 10);
    if (declared != reply.size()) return fail(server, OSAPI_ERR_HTTP);
  }
  return OSAPI_OK;
}

// Owns the request for one call, so each early return frees it.
struct TsReq {
  TS_REQ* req = TS_REQ_new();
  ~TsReq() { TS_REQ_free(req); }
};
// Owns the parsed reply. Token and time-stamp data taken from it point into it and are valid only
// as long as it lives.
struct TsResp {
  TS_RESP* resp = nullptr;
  ~TsResp() { TS_RESP_free(resp); }
};

// Requests a token over the SHA-1 digest and checks the reply; the reply's
// DER in out.
int requestToken(const unsigned char* digest, int32_t length, OSAPI_Server* server, Bytes& out, TsResp& parsed) {
  if (length != 20) return fail(server, OSAPI_ERR_ARGUMENT);
  TsReq request;
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  TS_MSG_IMPRINT_set_msg(imprint, const_cast<unsigned char*>(digest), length);
  TS_REQ_set_msg_imprint(request.req, imprint);
  // The request and the imprint made their own copies, so these can be freed here.
  TS_MSG_IMPRINT_free(imprint);
  X509_ALGOR_free(algorithm);
  TS_REQ_set_version(request.req, 1);
  // Asks the server to put its signing certificate into the token; OSAPI_GetIssuerCertificate
  // relies on that when a stored token has none.
  TS_REQ_set_cert_req(request.req, 1);
  unsigned char nonceBytes[8];
  if (RAND_bytes(nonceBytes, sizeof nonceBytes) != 1) return fail(server, OSAPI_ERR_ARGUMENT);
  // Clears the top bit, so the number fits in eight bytes as a positive DER integer with no
  // leading zero byte.
  nonceBytes[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr);
  ASN1_INTEGER* nonce = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  // The request keeps a copy; nonce itself is still needed for the comparison with the reply and
  // is freed on each path.
  TS_REQ_set_nonce(request.req, nonce);
  unsigned char* der = nullptr;
  int derLength = i2d_TS_REQ(request.req, &der);
  if (derLength <= 0) {
    ASN1_INTEGER_free(nonce);
    return fail(server, OSAPI_ERR_ARGUMENT);
  }
  Bytes body(der, der + derLength);
  OPENSSL_free(der);
  Bytes reply;
  // httpPost has already recorded its error in the server record, so the code is only passed on.
  int rc = httpPost(server, body, reply);
  if (rc != OSAPI_OK) {
    ASN1_INTEGER_free(nonce);
    return rc;
  }
  const unsigned char* p = reply.data();
  parsed.resp = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
  // d2i moves p behind what it read; anything left over means the body is more than one response.
  if (parsed.resp == nullptr || p != reply.data() + reply.size()) {
    ASN1_INTEGER_free(nonce);
    return fail(server, OSAPI_ERR_RESPONSE);
  }
  // In RFC 3161, 0 is granted and 1 is granted with modifications; both come with a token, the
  // other values do not.
  long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(parsed.resp)));
  TS_TST_INFO* info = TS_RESP_get_tst_info(parsed.resp);
  if ((status != 0 && status != 1) || info == nullptr || TS_RESP_get_token(parsed.resp) == nullptr) {
    ASN1_INTEGER_free(nonce);
    return fail(server, OSAPI_ERR_STATUS);
  }
  const ASN1_INTEGER* answered = TS_TST_INFO_get_nonce(info);
  // A reply without a nonce is refused like one with a different nonce, so an answer to an earlier
  // request does not pass.
  bool sameNonce = answered != nullptr && ASN1_INTEGER_cmp(answered, nonce) == 0;
  ASN1_INTEGER_free(nonce);
  if (!sameNonce) return fail(server, OSAPI_ERR_NONCE);
  TS_MSG_IMPRINT* stamped = TS_TST_INFO_get_msg_imprint(info);
  ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(stamped);
  X509_ALGOR* stampedAlgorithm = TS_MSG_IMPRINT_get_algo(stamped);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, stampedAlgorithm);
  // Algorithm and length are compared before the bytes, so memcmp never reads beyond the stamped
  // digest.
  if (OBJ_obj2nid(oid) != NID_sha1 || ASN1_STRING_length(message) != length ||
      std::memcmp(ASN1_STRING_get0_data(message), digest, static_cast<size_t>(length)) != 0)
    return fail(server, OSAPI_ERR_IMPRINT);
  out = reply;
  return OSAPI_OK;
}

// Uses calloc and malloc because blobs are given to C callers and released with free. No bytes
// gives a valid blob with a null pointer and length 0; null is returned only when memory runs out.
OSAPI_Blob* newBlob(const Bytes& bytes) {
  OSAPI_Blob* blob = static_cast<OSAPI_Blob*>(calloc(1, sizeof(OSAPI_Blob)));
  if (blob == nullptr) return nullptr;
  if (!bytes.empty()) {
    blob->bytes = static_cast<unsigned char*>(malloc(bytes.size()));
    if (blob->bytes == nullptr) {
      free(blob);
      return nullptr;
    }
    std::memcpy(blob->bytes, bytes.data(), bytes.size());
  }
  blob->length = static_cast<int32_t>(bytes.size());
  return blob;
}

void freeBlob(OSAPI_Blob* blob) {
  if (blob == nullptr) return;
  free(blob->bytes);
  free(blob);
}

// The PKCS#7 token of a reply, or the token itself.
PKCS7* tokenOf(const OSAPI_Blob* blob, TsResp& holder) {
  TS_RESP_free(holder.resp);
  holder.resp = nullptr;
  if (blob == nullptr || blob->bytes == nullptr || blob->length <= 0) return nullptr;
  const unsigned char* p = blob->bytes;
  holder.resp = d2i_TS_RESP(nullptr, &p, blob->length);
  if (holder.resp != nullptr && TS_RESP_get_token(holder.resp) != nullptr) return TS_RESP_get_token(holder.resp);
  // The bytes are no response with a token, so they are read again from the start as a bare PKCS#7
  // token. An empty response is created only to own it.
  TS_RESP_free(holder.resp);
  holder.resp = TS_RESP_new();
  p = blob->bytes;
  PKCS7* token = d2i_PKCS7(nullptr, &p, blob->length);
  if (token == nullptr) return nullptr;
  // Takes over both the token and the data decoded from it; from here holder frees them.
  TS_RESP_set_tst_info(holder.resp, token, PKCS7_to_TS_TST_INFO(token));
  return TS_RESP_get_token(holder.resp);
}

// DER of the first signer's issuer and serial number, used as the key to compare signers. It is
// empty for a null token, one that is not signed data or one without a signer, so callers can test
// for empty alone.
Bytes issuerAndSerialOf(PKCS7* token) {
  Bytes out;
  if (token == nullptr || !PKCS7_type_is_signed(token)) return out;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return out;
  PKCS7_ISSUER_AND_SERIAL* ias = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
  // Starting from null makes i2d allocate the buffer itself, which then has to go back through
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int n = i2d_PKCS7_ISSUER_AND_SERIAL(ias, &der);
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

// The certificate of the list whose issuer and serial are those of the
// token's signer; its DER.
Bytes signerCertificate(PKCS7* token) {
  Bytes out;
  // A token made without certReq usually has no certificate list; the empty result sends the
  // caller to the server.
  if (token == nullptr || !PKCS7_type_is_signed(token) || token->d.sign->cert == nullptr) return out;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return out;
  PKCS7_ISSUER_AND_SERIAL* ias = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
  // Returns a pointer into the token's list without a new reference, so it must not be freed here.
  X509* cert = X509_find_by_issuer_and_serial(token->d.sign->cert, ias->issuer, ias->serial);
  if (cert == nullptr) return out;
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

}  // namespace

OSAPI_EXPORT int OSAPI_CreateASN1Blob(OSAPI_Blob** out) {
  if (out == nullptr) return OSAPI_ERR_ARGUMENT;
  *out = newBlob({});
  return *out != nullptr ? OSAPI_OK : OSAPI_ERR_ARGUMENT;
}

// Replaces the content with a copy; the caller keeps its own buffer. Length 0 empties the blob,
// and bytes may then be null.
OSAPI_EXPORT int OSAPI_SetASN1Blob(OSAPI_Blob* blob, const unsigned char* bytes, int32_t length) {
  if (blob == nullptr || length < 0 || (length > 0 && bytes == nullptr)) return OSAPI_ERR_ARGUMENT;
  unsigned char* copy = nullptr;
  if (length > 0) {
    copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
    if (copy == nullptr) return OSAPI_ERR_ARGUMENT;
    std::memcpy(copy, bytes, static_cast<size_t>(length));
  }
  // The old bytes go only after the copy has succeeded: a failed call leaves the blob unchanged,
  // and bytes may even point into the blob itself.
  free(blob->bytes);
  blob->bytes = copy;
  blob->length = length;
  return OSAPI_OK;
}

OSAPI_EXPORT int OSAPI_ReleaseASN1Blob(OSAPI_Blob* blob) {
  freeBlob(blob);
  return OSAPI_OK;
}

OSAPI_EXPORT OSAPI_HashContext* OSAPI_CreateHashContext(int algorithm) {
  if (algorithm != 256) return nullptr;
  OSAPI_HashContext* context = static_cast<OSAPI_HashContext*>(calloc(1, sizeof(OSAPI_HashContext)));
  if (context == nullptr) return nullptr;
  context->algorithm = algorithm;
  context->state = EVP_MD_CTX_new();
  if (context->state == nullptr) {
    free(context);
    return nullptr;
  }
  return context;
}

// Starts a new calculation on the same state; it has to come before the first OSAPI_HashBlock and
// again after OSAPI_HashFinalize before more data. A digest stored earlier stays until it is
// replaced.
OSAPI_EXPORT int OSAPI_HashInitialize(OSAPI_HashContext* context) {
  if (context == nullptr || context->state == nullptr) return OSAPI_ERR_ARGUMENT;
  return EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context->state), EVP_sha1(), nullptr) == 1 ? OSAPI_OK
                                                                                              : OSAPI_ERR_ARGUMENT;
}

// Can be called any number of times; the blocks count as one run of data in the order of the
// calls. A block of length 0 changes nothing and may be null.
OSAPI_EXPORT int OSAPI_HashBlock(OSAPI_HashContext* context, const unsigned char* bytes, int32_t length) {
  if (context == nullptr || context->state == nullptr || length < 0 || (length > 0 && bytes == nullptr))
    return OSAPI_ERR_ARGUMENT;
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context->state), bytes, static_cast<size_t>(length)) == 1
             ? OSAPI_OK
             : OSAPI_ERR_ARGUMENT;
}

// Moves the result from the running state into the context's digest, where OSAPI_GetTimestamp
// reads it. An earlier digest is replaced.
OSAPI_EXPORT int OSAPI_HashFinalize(OSAPI_HashContext* context) {
  if (context == nullptr || context->state == nullptr) return OSAPI_ERR_ARGUMENT;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context->state), digest, &length) != 1) return OSAPI_ERR_ARGUMENT;
  free(context->digest);
  context->digest = static_cast<unsigned char*>(malloc(length));
  if (context->digest == nullptr) return OSAPI_ERR_ARGUMENT;
  std::memcpy(context->digest, digest, length);
  context->digestLength = static_cast<int32_t>(length);
  return OSAPI_OK;
}

// The second way to a digest: a caller that has already hashed its data stores the 20 bytes
// directly, without the initialize, block and finalize calls. The bytes are copied.
OSAPI_EXPORT int OSAPI_SetHashContext(OSAPI_HashContext* context, const unsigned char* digest, int32_t length) {
  if (context == nullptr || digest == nullptr || length != 20) return OSAPI_ERR_ARGUMENT;
  free(context->digest);
  context->digest = static_cast<unsigned char*>(malloc(20));
  if (context->digest == nullptr) return OSAPI_ERR_ARGUMENT;
  std::memcpy(context->digest, digest, 20);
  context->digestLength = 20;
  return OSAPI_OK;
}

// Null is accepted and counts as success, so callers can release without testing first.
OSAPI_EXPORT int OSAPI_ReleaseHashContext(OSAPI_HashContext* context) {
  if (context == nullptr) return OSAPI_OK;
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context->state));
  free(context->digest);
  free(context);
  return OSAPI_OK;
}

// Needs a digest in the context, from OSAPI_HashFinalize or OSAPI_SetHashContext. The blob
// receives the whole DER response, not just its token; tokenOf accepts either form. The caller
// releases it with OSAPI_ReleaseASN1Blob.
OSAPI_EXPORT int OSAPI_GetTimestamp(OSAPI_HashContext* context, OSAPI_Blob** out, int, OSAPI_Server* server) {
  // Cleared first, so a code from an earlier call is not taken for this one.
  if (server != nullptr) server->errorCode = OSAPI_OK;
  if (context == nullptr || context->digest == nullptr || out == nullptr) return fail(server, OSAPI_ERR_ARGUMENT);
  Bytes reply;
  TsResp parsed;
  int rc = requestToken(context->digest, context->digestLength, server, reply, parsed);
  if (rc != OSAPI_OK) return rc;
  *out = newBlob(reply);
  return *out != nullptr ? OSAPI_OK : fail(server, OSAPI_ERR_ARGUMENT);
}

// Each call fetches a complete time stamp over the network, with the same checks as any other, and
// reads only its time. The result is in UTC, not local time.
OSAPI_EXPORT int OSAPI_GetTime(struct tm* out, OSAPI_Server* server) {
  if (server != nullptr) server->errorCode = OSAPI_OK;
  if (out == nullptr) return fail(server, OSAPI_ERR_ARGUMENT);
  // The server's clock: the genTime of a token over the empty data.
  unsigned char digest[20];
  unsigned int length = 0;
  // The content does not matter here, so the hash of no data serves as a valid 20-byte imprint.
  EVP_Digest("", 0, digest, &length, EVP_sha1(), nullptr);
  Bytes reply;
  TsResp parsed;
  int rc = requestToken(digest, 20, server, reply, parsed);
  if (rc != OSAPI_OK) return rc;
  const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(TS_RESP_get_tst_info(parsed.resp));
  std::memset(out, 0, sizeof *out);
  if (time == nullptr || ASN1_TIME_to_tm(time, out) != 1) return fail(server, OSAPI_ERR_RESPONSE);
  return OSAPI_OK;
}

OSAPI_EXPORT int OSAPI_GetStatusTSS(OSAPI_StatusTSS*, OSAPI_Server* server) {
  // An RFC 3161 server reports no clock status.
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}

// Fails at once without a connection; the status record is not touched.
OSAPI_EXPORT int OSAPI_GetStatusAllSC(OSAPI_SlotStatus*, OSAPI_Server* server) {
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}

// Accepts a complete response or a bare token and returns a new record with copies, so the caller
// may release its blob afterwards. The record goes back through OSAPI_ReleaseTimestampInfo.
OSAPI_EXPORT int OSAPI_GetTimestampInfo(OSAPI_Blob* token, int, OSAPI_TimestampInfo** out, OSAPI_Server* server) {
  if (server != nullptr) server->errorCode = OSAPI_OK;
  if (out == nullptr) return fail(server, OSAPI_ERR_ARGUMENT);
  *out = nullptr;
  TsResp holder;
  PKCS7* p7 = tokenOf(token, holder);
  Bytes ias = issuerAndSerialOf(p7);
  // A result that is not empty also proves that token and its bytes are there, which the copy
  // below depends on.
  if (ias.empty()) return fail(server, OSAPI_ERR_RESPONSE);
  // Zeroed memory leaves issuerCertificate null until OSAPI_GetIssuerCertificate or
  // OSAPI_SetIssuerCertificate fills it.
  OSAPI_TimestampInfo* info = static_cast<OSAPI_TimestampInfo*>(calloc(1, sizeof(OSAPI_TimestampInfo)));
  if (info == nullptr) return fail(server, OSAPI_ERR_ARGUMENT);
  info->token = newBlob(Bytes(token->bytes, token->bytes + token->length));
  info->issuerAndSerial = newBlob(ias);
  *out = info;
  return OSAPI_OK;
}

// Looks in the stored token first and contacts the server only if no certificate is found there;
// with the certificate in the token, server may be null.
OSAPI_EXPORT int OSAPI_GetIssuerCertificate(OSAPI_TimestampInfo* info, OSAPI_Server* server) {
  if (server != nullptr) server->errorCode = OSAPI_OK;
  if (info == nullptr || info->token == nullptr) return fail(server, OSAPI_ERR_ARGUMENT);
  TsResp holder;
  PKCS7* token = tokenOf(info->token, holder);
  Bytes cert = signerCertificate(token);
  // Kept as the signer to look for, since a fresh token may come from a server that by now signs
  // with another certificate.
  Bytes wanted = issuerAndSerialOf(token);
  if (cert.empty()) {
    // Ask the server: a token requested with certReq carries its certificate.
    unsigned char digest[20];
    unsigned int length = 0;
    EVP_Digest("", 0, digest, &length, EVP_sha1(), nullptr);
    Bytes reply;
    TsResp parsed;
    int rc = requestToken(digest, 20, server, reply, parsed);
    if (rc != OSAPI_OK) return rc;
    PKCS7* fresh = TS_RESP_get_token(parsed.resp);
    // Only the certificate of the same signer answers.
    if (issuerAndSerialOf(fresh) == wanted) cert = signerCertificate(fresh);
  }
  // Reached also when the server answered correctly but with a different signer.
  if (cert.empty()) return fail(server, OSAPI_ERR_NO_CERTIFICATE);
  // The earlier certificate is dropped only now, so a failed search keeps it.
  freeBlob(info->issuerCertificate);
  info->issuerCertificate = newBlob(cert);
  return OSAPI_OK;
}

// Stores a copy of the certificate; the caller still owns and releases its own blob.
OSAPI_EXPORT int OSAPI_SetIssuerCertificate(OSAPI_TimestampInfo* info, OSAPI_Blob* cert) {
  if (info == nullptr || cert == nullptr) return OSAPI_ERR_ARGUMENT;
  freeBlob(info->issuerCertificate);
  info->issuerCertificate = newBlob(Bytes(cert->bytes, cert->bytes + cert->length));
  return OSAPI_OK;
}

// The record owns its three blobs, so they must not be released separately; those never filled are
// null, which freeBlob accepts.
OSAPI_EXPORT int OSAPI_ReleaseTimestampInfo(OSAPI_TimestampInfo* info) {
  if (info == nullptr) return OSAPI_OK;
  freeBlob(info->token);
  freeBlob(info->issuerAndSerial);
  freeBlob(info->issuerCertificate);
  free(info);
  return OSAPI_OK;
}

// Not used by the client; present because it resolves them.
OSAPI_EXPORT int OSAPI_IsValidSigned(OSAPI_Blob*, OSAPI_Server* server) {
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}
// The result pointer is left as it was, so a caller must go by the return code.
OSAPI_EXPORT int OSAPI_GetCertByIssuer(OSAPI_Blob*, OSAPI_Blob**, OSAPI_Server* server) {
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}
OSAPI_EXPORT int OSAPI_GetCertByName(const char*, OSAPI_Blob**, OSAPI_Server* server) {
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}
OSAPI_EXPORT int OSAPI_GetCertificatePath(OSAPI_Blob*, OSAPI_Blob**, OSAPI_Server* server) {
  return fail(server, OSAPI_ERR_NOT_SUPPORTED);
}
