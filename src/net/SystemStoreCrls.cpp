/*
 * Finds the CRLs in a folder of DER files that were issued by the subject of a given certificate.
 * getCRL turns a store code into a folder, loads its .crl files in name order and asks the virtual
 * strategie for one matching index after another. GetByCert compares the CRL's issuer with the
 * certificate's subject byte for byte. The base directory is process-wide state behind gMutex.
 */
#include "net/SystemStoreCrls.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "asn1/ASN1Object.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"
#include "x509/X509Certificate.h"

namespace {

constexpr size_t kMaxCrlFile = 64 * 1024 * 1024;

std::mutex gMutex;
std::string gDirectory;

// Opening at the end makes tellg give the size, so a file over 64 MiB is refused before memory is
// taken for it.
bool readSmallFile(const std::string& path, ByteVec& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxCrlFile) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The issuer Name of a CRL (DER), empty when it is no CRL.
ByteVec crlIssuer(const ByteVec& crl) {
  ASN1Object tree;
  if (!tree.parse(crl)) return ByteVec();
  try {
    const ASN1Object& tbs = childOf(tree, 0);
    // A v2 CRL starts its signed part with the version INTEGER (tag 0x02), which puts the issuer
    // at index 2, after the signature algorithm. A v1 CRL has no version field, so its issuer is
    // at index 1.
    int at = firstOctet(childOf(tbs, 0)) == 0x02 ? 2 : 1;
    ByteVec out;
    childOf(tbs, at).getData(out);
    return out;
  } catch (...) {
    return ByteVec();
  }
}

}  // namespace

void setSystemStoreDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(gMutex);
  gDirectory = directory;
}

std::string systemStoreDirectory() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gDirectory.empty()) return gDirectory;
  const char* env = std::getenv("QUORVANT_SYSTEM_STORES");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string("/etc/quorvant/stores");
}

std::string storeDestinationName(int code) {
  TRACE_SCOPE("storeDestinationName");
  static const char* kNames[] = {"CA", "MY", "ROOT", "SPC"};
  if (code < 0 || code > 3) {
    TRACE_ERROR("FAILURE: Unsupported Store Destination");
    return std::string();
  }
  return kNames[code];
}

int storeAddMode(int code) {
  TRACE_SCOPE("storeAddMode");
  // CERT_STORE_ADD_ALWAYS 4, _NEW 1, _REPLACE_EXISTING 3, _USE_EXISTING 2
  static const int kModes[] = {4, 1, 3, 2};
  if (code < 0 || code > 3) {
    TRACE_ERROR("FAILURE: Unsupported Add Mode");
    return 0;
  }
  return kModes[code];
}

int GetByCert::strategie(const std::vector<ByteVec>& store, int previous) {
  TRACE_SCOPE("GetByCert::strategie");
  X509Certificate certificate;
  ByteVec subject;
  if (certificate.init(certificate_, false) && certificate.valid) {
    try {
      certificate.getSubjectObject()->getData(subject);
    } catch (...) {
      subject.clear();
    }
  }
  // An empty subject must skip the search: crlIssuer also gives an empty value for a file that is
  // no CRL, and the two would match.
  for (int i = previous + 1; !subject.empty() && i < static_cast<int>(store.size()); ++i)
    if (crlIssuer(store[static_cast<size_t>(i)]) == subject) return i;
  TRACE_ERROR("CertGetCRLFromStore() ErrorCode=%d ErrorMsg=%s", 0, "no further CRL");
  return -1;
}

bool GetCRLStrategie::getCRL(std::vector<ByteVec>& crls, int storeCode) {
  TRACE_SCOPE("GetCRLStrategie::getCRL");
  std::string name = storeDestinationName(storeCode);
  TRACE("CertOpenSystemStore...");
  std::string folder = systemStoreDirectory() + "/" + name;
  // An unsupported code gives an empty name; without this test the path would be the base
  // directory itself.
  DIR* dir = name.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) {
    TRACE_ERROR("CertOpenSystemStore(NULL,%s) ErrorCode=%d ErrorMsg=%s", name.c_str(), 2, "store not found");
    return false;
  }
  std::vector<std::string> files;
  while (dirent* e = ::readdir(dir)) {
    std::string file = e->d_name;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".crl") == 0) files.push_back(file);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting makes the order of the returned CRLs repeatable.
  std::sort(files.begin(), files.end());
  std::vector<ByteVec> store;
  for (const std::string& file : files) {
    ByteVec bytes;
    if (readSmallFile(folder + "/" + file, bytes)) store.push_back(std::move(bytes));
  }
  // With matches at 0 and 2 the calls return 0, 2 and then -1. Each search starts after the last
  // hit, so the loop ends.
  for (int at = strategie(store, -1); at >= 0; at = strategie(store, at)) crls.push_back(store[static_cast<size_t>(at)]);
  return !crls.empty();
}

bool getCRLsFromSystemStore(std::vector<ByteVec>& crls, const ByteVec& certificate, int storeCode) {
  GetByCert strategy(certificate);
  return strategy.getCRL(crls, storeCode);
}
