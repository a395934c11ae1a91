/*
 * Requests time stamps from a server, and the issuer certificates that go with them, through a
 * vendor library loaded at run time. OstrelAPIDll binds the library's functions and forwards calls
 * to them, while small holders release the handles it gives out. TimestampServer turns its
 * settings into the record the library takes with a request, and TimestampIfc builds such a server
 * from its stored name and port text. timestamp() runs the whole exchange: time query, optional
 * status queries, hashing, then the token and its info record. Failures inside the exchange travel
 * as OSError and end as a traced message and a false result. Info records are released by the
 * callers that asked for them, not by the functions that fill them.
 */
#include "cms/TimestampIfc.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "asn1/ASN1Object.h"
#include "asn1/Time.h"
#include "core/ModuleEnvironment.h"
#include "core/Trace.h"

const char* const kOstrelLibraryName = "libOstrelAPI.so";

std::string gTsOstreliumURL = "timestamp.ostrelium.de";
std::string gTsZentrovaURL = "tsp.zentrova.de";

namespace {

// Renders bytes as two hex digits and a space each, trailing space included: 0A F3 as bytes gives
// "0A F3 ". A null pointer or a length of zero or less gives an empty string.
std::string hexText(const unsigned char* bytes, int32_t length) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int32_t i = 0; bytes != nullptr && i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
    out += ' ';
  }
  return out;
}

// Scoped holders of the library's handles.
class BlobHolder {
 public:
  // Creates a library blob and fills it with the bytes. Either failure throws with code 0, so a
  // holder that exists has a filled blob. The library object must outlive the holder, which keeps
  // just a reference to it.
  BlobHolder(OstrelAPIDll& library, const ByteVec& bytes) : library_(library) {
    if (library_.createASN1Blob(&blob_) != 0) throw OSError("error OSAPI_CreateASN1Blob", 0);
    if (library_.setASN1Blob(blob_, bytes.data(), static_cast<int32_t>(bytes.size())) != 0)
      throw OSError("error OSAPI_SetASN1Blob", 0);
  }
  ~BlobHolder() { release(); }
  // Can be called early to give the handle back before the scope ends. Clearing the pointer keeps
  // the destructor from releasing it a second time.
  void release() {
    if (blob_ != nullptr) library_.releaseASN1Blob(blob_);
    blob_ = nullptr;
  }
  OSAPI_Blob* get() const noexcept { return blob_; }

 private:
  OstrelAPIDll& library_;
  OSAPI_Blob* blob_ = nullptr;
};

// Takes over a context that was already created, which may be null; the user has to test get()
// before hashing. Each early return in timestamp() relies on the destructor to give the context
// back.
class HashContextHolder {
 public:
  HashContextHolder(OstrelAPIDll& library, OSAPI_HashContext* context) : library_(library), context_(context) {}
  ~HashContextHolder() { release(); }
  void release() {
    if (context_ != nullptr) library_.releaseHashContext(context_);
    context_ = nullptr;
  }
  OSAPI_HashContext* get() const noexcept { return context_; }

 private:
  OstrelAPIDll& library_;
  OSAPI_HashContext* context_;
};

// Maps the slot codes 1 to 9 to trace text; a code outside that range, 0 included, reads as
// unknown. The result points to a literal, so nobody frees it.
const char* slotText(int status) {
  switch (status) {
    case 1: return "No smartcard found.";
    case 2: return "Smartcard found. Unable to sign.";
    case 3: return "The smartcard is ready.";
    case 4: return "The smartcard is signing.";
    case 5: return "The smartcard is waiting for the PIN.";
    case 6: return "The smartcard is waiting for a new PIN.";
    case 7: return "The failurecounter of the smartcard is expired.";
    case 8: return "The smartcard is waiting for some data from the server.";
    case 9: return "The smartcard slot failed.";
    default: return "Unknown status.";
  }
}

}  // namespace

// ---- OstrelAPIDll -------------------------------------------------------------

OstrelAPIDll::OstrelAPIDll() {
  loaded_ = loadLibrary(getProductInstallationPath() + "/" + kOstrelLibraryName);
}

// A failed load does not throw. The object stays usable, with loaded_ false and its calls
// answering with an error value.
OstrelAPIDll::OstrelAPIDll(const std::string& path) { loaded_ = loadLibrary(path); }

// Closes just a library that loaded completely; loadLibrary() has already closed one that lacked a
// function.
OstrelAPIDll::~OstrelAPIDll() {
  if (loaded_) library_.close();
}

// Opens the library and binds its functions, all or nothing. The result becomes loaded_, the flag
// the forwarding methods test before they touch a function pointer.
bool OstrelAPIDll::loadLibrary(const std::string& path) {
  TRACE_SCOPE("OstrelAPIDll::loadLibrary");
  if (!library_.open(path)) {
    TRACE_ERROR("failed to load: %s", path.c_str());
    return false;
  }
  // Looks up one symbol and casts it to the type of the slot it is stored in. Nothing checks that
  // type against the library, so a slot's declaration has to match the real function's signature
  // exactly.
  auto resolve = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library_.getProcAddress(name));
    return slot != nullptr;
  };
  struct Entry {
    const char* name;
    bool ok;
  };
  // Building this table does the binding, since each entry calls resolve() as it is initialised.
  // Every name listed is required: adding one here makes libraries without it fail to load.
  const Entry entries[] = {
      {"OSAPI_GetTimestamp", resolve(getTimestamp_, "OSAPI_GetTimestamp")},
      {"OSAPI_ReleaseASN1Blob", resolve(releaseASN1Blob_, "OSAPI_ReleaseASN1Blob")},
      {"OSAPI_CreateASN1Blob", resolve(createASN1Blob_, "OSAPI_CreateASN1Blob")},
      {"OSAPI_SetASN1Blob", resolve(setASN1Blob_, "OSAPI_SetASN1Blob")},
      {"OSAPI_IsValidSigned", resolve(isValidSigned_, "OSAPI_IsValidSigned")},
      {"OSAPI_GetCertByIssuer", resolve(getCertByIssuer_, "OSAPI_GetCertByIssuer")},
      {"OSAPI_GetCertByName", resolve(getCertByName_, "OSAPI_GetCertByName")},
      {"OSAPI_GetTime", resolve(getTime_, "OSAPI_GetTime")},
      {"OSAPI_GetTimestampInfo", resolve(getTimestampInfo_, "OSAPI_GetTimestampInfo")},
      {"OSAPI_GetIssuerCertificate", resolve(getIssuerCertificate_, "OSAPI_GetIssuerCertificate")},
      {"OSAPI_SetIssuerCertificate", resolve(setIssuerCertificate_, "OSAPI_SetIssuerCertificate")},
      {"OSAPI_ReleaseTimestampInfo", resolve(releaseTimestampInfo_, "OSAPI_ReleaseTimestampInfo")},
      {"OSAPI_GetCertificatePath", resolve(getCertificatePath_, "OSAPI_GetCertificatePath")},
      {"OSAPI_GetStatusTSS", resolve(getStatusTSS_, "OSAPI_GetStatusTSS")},
      {"OSAPI_GetStatusAllSC", resolve(getStatusAllSC_, "OSAPI_GetStatusAllSC")},
      {"OSAPI_CreateHashContext", resolve(createHashContext_, "OSAPI_CreateHashContext")},
      {"OSAPI_SetHashContext", resolve(setHashContext_, "OSAPI_SetHashContext")},
      {"OSAPI_ReleaseHashContext", resolve(releaseHashContext_, "OSAPI_ReleaseHashContext")},
      {"OSAPI_HashInitialize", resolve(hashInitialize_, "OSAPI_HashInitialize")},
      {"OSAPI_HashBlock", resolve(hashBlock_, "OSAPI_HashBlock")},
      {"OSAPI_HashFinalize", resolve(hashFinalize_, "OSAPI_HashFinalize")},
  };
  // Stops at the first missing function, so the trace names one even if several are absent.
  // Pointers already bound are not reset after the close; loaded_ staying false is what keeps them
  // from being called.
  for (const Entry& e : entries)
    if (!e.ok) {
      TRACE_ERROR("unable to load: %s", e.name);
      library_.close();
      return false;
    }
  return true;
}

// The forwarding methods return the library's own code, or -1 when it is not loaded. Callers take
// any non-zero value as failure. With -1 the server record is never touched, so its errorCode
// stays at the 0 that record() put there.
int OstrelAPIDll::getTimestamp(OSAPI_HashContext* c, OSAPI_Blob** o, int f, OSAPI_Server* s) {
  return loaded_ ? getTimestamp_(c, o, f, s) : -1;
}
int OstrelAPIDll::releaseASN1Blob(OSAPI_Blob* b) { return loaded_ ? releaseASN1Blob_(b) : -1; }
int OstrelAPIDll::createASN1Blob(OSAPI_Blob** o) { return loaded_ ? createASN1Blob_(o) : -1; }
int OstrelAPIDll::setASN1Blob(OSAPI_Blob* b, const unsigned char* p, int32_t n) {
  return loaded_ ? setASN1Blob_(b, p, n) : -1;
}
int OstrelAPIDll::getTime(struct tm* o, OSAPI_Server* s) { return loaded_ ? getTime_(o, s) : -1; }
int OstrelAPIDll::getTimestampInfo(OSAPI_Blob* t, int f, OSAPI_TimestampInfo** o, OSAPI_Server* s) {
  return loaded_ ? getTimestampInfo_(t, f, o, s) : -1;
}
int OstrelAPIDll::getIssuerCertificate(OSAPI_TimestampInfo* i, OSAPI_Server* s) {
  return loaded_ ? getIssuerCertificate_(i, s) : -1;
}
int OstrelAPIDll::releaseTimestampInfo(OSAPI_TimestampInfo* i) { return loaded_ ? releaseTimestampInfo_(i) : -1; }
int OstrelAPIDll::getStatusTSS(OSAPI_StatusTSS* o, OSAPI_Server* s) { return loaded_ ? getStatusTSS_(o, s) : -1; }
int OstrelAPIDll::getStatusAllSC(OSAPI_SlotStatus* o, OSAPI_Server* s) {
  return loaded_ ? getStatusAllSC_(o, s) : -1;
}
// Reports an unloaded library as a null context instead of -1, so callers must test the pointer.
OSAPI_HashContext* OstrelAPIDll::createHashContext(int a) { return loaded_ ? createHashContext_(a) : nullptr; }
int OstrelAPIDll::releaseHashContext(OSAPI_HashContext* c) { return loaded_ ? releaseHashContext_(c) : -1; }
int OstrelAPIDll::hashInitialize(OSAPI_HashContext* c) { return loaded_ ? hashInitialize_(c) : -1; }
int OstrelAPIDll::hashBlock(OSAPI_HashContext* c, const unsigned char* p, int32_t n) {
  return loaded_ ? hashBlock_(c, p, n) : -1;
}
int OstrelAPIDll::hashFinalize(OSAPI_HashContext* c) { return loaded_ ? hashFinalize_(c) : -1; }

// ---- TimestampServer ----------------------------------------------------------------

OSAPI_Server TimestampServer::record() const {
  // Builds a fresh record for one library call. The errorCode starts at 0 and is read back after a
  // failed call, which is why callers make a new record for each request instead of reusing the
  // last one.
  OSAPI_Server s{};
  s.kind = kind;
  s.flags = flags;
  s.errorCode = 0;
  s.port = port;
  s.timeoutMs = timeoutMs;
  // Borrows the characters of this object's name. The record is valid just as long as the
  // TimestampServer lives and its name is not changed.
  s.name = name.c_str();
  return s;
}

// Reads the token's info record and then asks for the issuer certificate, repeating both steps
// until they succeed or the tries are used up. With tries of zero or less nothing is sent and the
// result is false. On return info may be set even after a failure, and the caller has to release
// it.
bool TimestampServer::getCertificateByIssuerAndSerial(OstrelAPIDll& library, OSAPI_TimestampInfo*& info,
                                                      const ByteVec& token, int tries) const {
  TRACE_SCOPE("getCertificateByIssuerAndSerial");
  TRACE("from server=%s port:%i", name.c_str(), port);
  bool ok = false;
  int made = 0;
  // If the first of 3 tries fails and the second succeeds, the loop ends with made at 2. The try
  // block sits inside the loop so that an exception costs one attempt and not the remaining ones.
  for (int attempt = 1; attempt <= tries && !ok; ++attempt) {
    ++made;
    try {
      BlobHolder blob(library, token);
      // Drops the record left by the caller or by an earlier attempt before info is overwritten,
      // which would leak it. Setting it to null keeps the stale pointer from being released again
      // if the next request fails.
      if (info != nullptr) {
        library.releaseTimestampInfo(info);
        info = nullptr;
      }
      OSAPI_Server s = record();
      if (library.getTimestampInfo(blob.get(), 0, &info, &s) != 0) throw OSError("don't getTimestampInfo", s.errorCode);
      blob.release();
      s = record();
      // A failure here does not throw; ok stays false and the loop goes round again. The
      // certificate is reached through info, so the record has to stay alive after success.
      ok = library.getIssuerCertificate(info, &s) == 0;
    } catch (const OSError& e) {
      TRACE("Error=%s", e.message.c_str());
      ok = false;
    }
    if (!ok) TRACE("Error getting issuer certificate");
  }
  TRACE("finish after %i tries", made);
  return ok;
}

// ---- TimestampIfc ---------------------------------------------------------------------

TimestampIfc::TimestampIfc(const std::string& name, int32_t port) : library_(std::make_unique<OstrelAPIDll>()) {
  init(name, port);
}

// Keeps the library path as well, because downloadTSCert() creates a second object that has to
// load the same library.
TimestampIfc::TimestampIfc(const std::string& name, int32_t port, const std::string& libraryPath)
    : library_(std::make_unique<OstrelAPIDll>(libraryPath)), libraryPath_(libraryPath) {
  init(name, port);
}

TimestampIfc::~TimestampIfc() = default;

void TimestampIfc::init(const std::string& name, int32_t port) {
  TRACE_SCOPE("TimestampIfc::init");
  serverName = name;
  // The port is held as text and turned back into a number by makeServer().
  serverPort = std::to_string(port);
  TRACE("servername=%s port=%s (%i)", serverName.c_str(), serverPort.c_str(), port);
}

// Reads name, port and timeout afresh at each call, so a change to them takes effect with the next
// request. Port text that does not start with a number becomes 0 through atoi.
TimestampServer TimestampIfc::makeServer() const {
  TimestampServer server;
  server.port = std::atoi(serverPort.c_str());
  server.name = serverName;
  server.timeoutMs = timeoutMs_;
  return server;
}

// Tests the server by having it stamp empty data, which is a full exchange and not a cheap ping.
// The token is thrown away; info is released here whatever the outcome, as a failed exchange may
// also have set it.
bool TimestampIfc::isAvailable() {
  TRACE_SCOPE("TimestampIfc::isAvailable");
  TimestampServer server = makeServer();
  TRACE("servername=%s port=%s", serverName.c_str(), serverPort.c_str());
  ByteVec token;
  OSAPI_TimestampInfo* info = nullptr;
  bool ok = timestamp(*library_, ByteVec(), token, *this, server, info);
  if (info != nullptr) library_->releaseTimestampInfo(info);
  return ok;
}

// Hashes the data, has the hash stamped and reads the info of the new token. Pass info as null: it
// is overwritten without a release, and the caller releases it afterwards. tokenOut is written
// just on success. The client serves for trace output alone; the server argument decides where
// requests go.
bool timestamp(OstrelAPIDll& library, const ByteVec& dataIn, ByteVec& tokenOut, TimestampIfc& client,
               const TimestampServer& server, OSAPI_TimestampInfo*& info) {
  TRACE_SCOPE("timestamp");
  ByteVec data = dataIn;
  if (!library.isLoaded()) {
    TRACE("invalid OstrelAPI dll");
    return false;
  }
  TRACE("serverName=%s, serverPort=%s", client.serverName.c_str(), client.serverPort.c_str());
  TRACE("Using Server %s:%i", server.name.c_str(), server.port);
  try {
    TRACE("Get current time ... ");
    struct tm now {};
    OSAPI_Server s = server.record();
    // This query is also the gate for the rest: if the server cannot tell its time, no stamp is
    // requested. The time itself goes into the trace and nowhere else.
    if (library.getTime(&now, &s) != 0) throw OSError("don't getTime", s.errorCode);
    char text[256];
    std::strftime(text, sizeof text, "%d. %B %Y, %H:%M:%S (GMT)", &now);
    TRACE("... %s", text);
  } catch (const OSError& e) {
    TRACE("Zeitstempel nicht verf\xc3\xbcgbar ! Error=%s ", e.message.c_str());
    return false;
  }
  // The two status queries are for the trace. Their exceptions are swallowed on purpose of the
  // flow, so a server that does not answer them can still issue a stamp.
  try {
    OSAPI_StatusTSS status{};
    OSAPI_Server s = server.record();
    if (library.getStatusTSS(&status, &s) != 0) throw OSError("don't getStatusTSS", s.errorCode);
    TRACE("TSS Status received");
    TRACE("Status flags: 0x%08lX", static_cast<unsigned long>(status.statusFlags));
    TRACE("DCF Missing since %i minutes", status.dcfMissingMinutes);
    TRACE("Temperature: %i degree centigrade", status.temperature);
    TRACE("Accuracy: %i ms", status.accuracyMs);
    TRACE("Current deviation: %i ms", status.deviationMs);
    TRACE("Maximum deviation: %i ms", status.maxDeviationMs);
    TRACE("Battery 1 voltage: %i mV", status.battery1mV);
    TRACE("Battery 2 voltage: %i mV", status.battery2mV);
    TRACE("Clock source: %s", status.clockSource == 1 ? "DCF" : status.clockSource == 2 ? "GPS" : "unknown");
  } catch (const OSError&) {
  }
  try {
    OSAPI_SlotStatus slots{};
    OSAPI_Server s = server.record();
    if (library.getStatusAllSC(&slots, &s) != 0) throw OSError("don't get StatusAllSC", s.errorCode);
    TRACE("Smartcard status received");
    TRACE("Number of detected smartcard slots: %i ", slots.count);
    // The record holds 36 slots; a larger count is cut there.
    int count = slots.count < 0 ? 0 : slots.count > 36 ? 36 : slots.count;
    // A negative count has become 0 by now, so the loop does not run; a count of 40 gives 36
    // rounds.
    for (int i = 0; i < count; ++i) {
      TRACE("Slot %i Status:", i);
      TRACE("%s", slotText(slots.slots[i]));
    }
  } catch (const OSError&) {
  }
  TRACE("Generate HashContext with SHA-1 ... ");
  HashContextHolder context(library, library.createHashContext(256));
  if (context.get() == nullptr) {
    TRACE("failed.");
    return false;
  }
  TRACE("ok - Initialize HashContext ... ");
  if (library.hashInitialize(context.get()) != 0) {
    TRACE("failed.");
    return false;
  }
  TRACE("ok - Hash block ... ");
  if (library.hashBlock(context.get(), data.data(), static_cast<int32_t>(data.size())) != 0) {
    TRACE("failed.");
    return false;
  }
  TRACE("ok - Finalize HashContext ... ");
  if (library.hashFinalize(context.get()) != 0) {
    TRACE("failed.");
    return false;
  }
  // The digest lies in the context itself and is read after hashFinalize() has succeeded.
  TRACE("HashWert=%s", hexText(context.get()->digest, context.get()->digestLength).c_str());
  ByteVec token;
  try {
    TRACE("Get Timestamp ... ");
    OSAPI_Blob* blob = nullptr;
    OSAPI_Server s = server.record();
    if (library.getTimestamp(context.get(), &blob, 1, &s) != 0) throw OSError("don't getTimeStamp", s.errorCode);
    // Copies the bytes out before the library's blob is released, since they belong to it. A
    // missing or empty blob leaves the token empty, and the info request that follows is then made
    // with an empty blob.
    if (blob != nullptr && blob->bytes != nullptr && blob->length > 0) token.assign(blob->bytes, blob->bytes + blob->length);
    library.releaseASN1Blob(blob);
    TRACE("ok ");
    TRACE("Get Timestamp Info... ");
    BlobHolder tokenBlob(library, token);
    s = server.record();
    if (library.getTimestampInfo(tokenBlob.get(), 0, &info, &s) != 0) throw OSError("don't getTimestampInfo", s.errorCode);
    tokenBlob.release();
    TRACE("ok ");
  } catch (const OSError& e) {
    // Traces the code and not the message. A 0 here can come from a BlobHolder that could not be
    // set up, as its exceptions carry that code.
    TRACE("failed ! Error=%i ", e.code);
    return false;
  }
  tokenOut = token;
  return true;
}

// Fetches the certificate of the token's issuer from the server into certificateBytes. On failure
// certificateBytes keeps what it held before, so check the result before using it.
bool TimestampIfc::downloadTSCert(const ByteVec& token, int32_t tries) {
  TRACE_SCOPE("TimestamIfc::downloadTSCert");
  TimestampServer server = makeServer();
  TRACE("servername=%s port=%s", serverName.c_str(), serverPort.c_str());
  if (!library_->isLoaded()) {
    TRACE("invalid osDll");
    return false;
  }
  OSAPI_TimestampInfo* info = nullptr;
  bool ok = false;
  try {
    TRACE("download TS Certificate ... ");
    std::unique_ptr<TimestampIfc> second =
        libraryPath_.empty() ? std::make_unique<TimestampIfc>(serverName, server.port)
                             : std::make_unique<TimestampIfc>(serverName, server.port, libraryPath_);
    second->parse(token);
    // Parsing and printing the token here serves the trace alone, so the work is skipped when
    // tracing is off. A token that does not parse is noted and the download goes on.
    if (traceIsOn()) {
      ASN1Object o;
      if (o.parse(token)) {
        std::ostringstream values;
        o.printValues(values, {});
        TRACE("%s", values.str().c_str());
      } else {
        TRACE("Fehler in tsResponse");
      }
      TRACE("Download from server %s", serverName.c_str());
    }
    ok = server.getCertificateByIssuerAndSerial(*library_, info, token, tries);
    // A successful call is not enough: the record must really hold certificate bytes, otherwise
    // the result is turned to false.
    if (ok && info != nullptr && info->issuerCertificate != nullptr && info->issuerCertificate->bytes != nullptr) {
      certificateBytes.assign(info->issuerCertificate->bytes,
                              info->issuerCertificate->bytes + info->issuerCertificate->length);
      TRACE("ok ");
    } else {
      ok = false;
      TRACE("failed ");
    }
  } catch (const OSError& e) {
    TRACE("failed ! Error=%i ", e.code);
    ok = false;
  }
  // Reached after success, failure and a caught exception alike. It must stay behind the copy into
  // certificateBytes, because the certificate's bytes are read through this record.
  if (info != nullptr) library_->releaseTimestampInfo(info);
  return ok;
}
