/*
 * Decides which certificate issued another and searches the store for the chains from a
 * certificate up to a self-signed root. A link needs a matching name and a signature that verifies
 * with the candidate's key; the answers of the signature check are kept in a memo. The store's
 * findParentCertificates takes the store mutex, loads pending certificates and runs a fresh
 * search, which first grows a tree of candidate issuers and then reads the shortest path out of
 * it. Reaching a root says nothing about trust, which is not judged here.
 */
#include "certstore/FindParentCertificates.h"

#include <algorithm>
#include <unordered_map>

#include "asn1/ASN1Decoder.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/RSADigest.h"
#include "core/BoundedMemo.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"

namespace {

std::string hexText(const ByteVec& bytes) {
  std::string text;
  decodeHex(bytes, text);
  return text;
}

// An exception from getTBSChild becomes null here, so that the parent test can answer false for a
// certificate without a readable subject.
const ASN1Object* subjectOf(const X509Certificate& cert) {
  try {
    return &cert.getTBSChild(cert.subjectIndex);
  } catch (...) {
    return nullptr;
  }
}

const ASN1Object* issuerOf(const X509Certificate& cert) {
  try {
    return &cert.getTBSChild(cert.issuerIndex);
  } catch (...) {
    return nullptr;
  }
}

// The last answers of the signature check by everything they depend on: a
// path judgement asks the same certificate and issuer several times (the
// parent search, the root's own signature, the record of each link), and
// each time the certificate would be hashed again. As many as the
// exponentiations kept: with a documentation, the CRL download, the
// verification and the documentation each judge every signer's path.
BoundedMemo<bool, 4096>& signatureMemo() {
  static BoundedMemo<bool, 4096> memo;
  return memo;
}

// The tolerance for the one known padding fault follows from the
// to-be-signed bytes (issuer and serial), so they cover it.
std::string signatureMemoKey(const ByteVec& tbs, const std::string& oid, const ByteVec& signature,
                             const PublicKeyValue& key) {
  // Each input of the check goes into the key: the signed bytes, the algorithm, the signature and
  // the issuer's key. Without the issuer's key, an answer for one CA would be served for another
  // CA of the same name.
  std::string memoKey;
  memoKey.reserve(tbs.size() + oid.size() + signature.size() + key.modulus.size() + key.publicExponent.size() + 64);
  appendMemoKeyPart(memoKey, tbs);
  appendMemoKeyPart(memoKey, oid);
  appendMemoKeyPart(memoKey, signature);
  appendMemoKeyPart(memoKey, key.modulus);
  appendMemoKeyPart(memoKey, key.publicExponent);
  return memoKey;
}

}  // namespace

// ---- the parent tests on the store ----------------------------------------------------------

bool X509Manager::isParentCertificate(const X509Certificate& cert, const X509Certificate& candidate) const {
  // Compares names only. Two CAs of the same name both pass here, and it takes
  // verifySignatureByParent to tell them apart.
  TRACE_SCOPE("X509Manager::isParentCertificate");
  bool result = false;
  try {
    const ASN1Object* issuer = issuerOf(cert);
    const ASN1Object* subject = subjectOf(candidate);
    result = cert.valid && candidate.valid && issuer != nullptr && subject != nullptr && compareNames(*issuer, *subject);
  } catch (...) {
    result = false;
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}

bool X509Manager::isSelfSigned(const X509Certificate& cert) const {
  // Equal names alone do not make a root: a CA's new key certified with its old key has the CA's
  // name as issuer and subject, but its signature does not verify with the new key. Such a
  // certificate is no root, and the search goes on above it.
  return isParentCertificate(cert, cert) && verifySignatureByParent(cert, cert);
}

bool X509Manager::verifySignatureByParent(const X509Certificate& cert, const X509Certificate& issuer) {
  TRACE_SCOPE("X509Manager::verifySignatureByParent");
  if (!cert.valid || !issuer.valid) {
    TRACE("return %s", "false");
    return false;
  }
  if (traceScope_.enabled()) {
    TRACE("HashInit [Algo=%s] Cert", cert.signatureAlgorithm.algorithm.oidText.c_str());
    TRACE("         [Algo=%s] Cert.tbs", cert.signature.algorithm.oidText.c_str());
    TRACE("         [Algo=%s] Issu", issuer.signatureAlgorithm.algorithm.oidText.c_str());
    TRACE("         [Algo=%s] Issu.tbs", issuer.signature.algorithm.oidText.c_str());
  }
  bool result = false;
  try {
    ByteVec tbs;
    cert.getTBSObject().getData(tbs);
    // The outer signatureAlgorithm picks the digest. For an algorithm it does not know,
    // hashAlgorithmOf gives a negative value, and the check below then ends in false.
    const std::string& oid = cert.signatureAlgorithm.algorithm.oidText;
    HashAlgorithm algorithm = hashAlgorithmOf(oid);
    HashDigest hash;
    const PublicKeyValue& key = issuer.subjectPublicKeyInfo.publicKey;
    // A traced check runs in full, so the trace shows its values.
    std::string memoKey = signatureMemoKey(tbs, oid, cert.signatureValue, key);
    if (!traceScope_.enabled() && signatureMemo().find(memoKey, result)) return result;
    // Without a known digest, a modulus and at least one octet after the count of unused bits
    // there is nothing to compare. The result stays false, and that answer is remembered as well.
    if (algorithm >= 0 && hash.init(oid, tbs) && !key.modulus.empty() && cert.signatureValue.size() > 1) {
      if (traceScope_.enabled()) {
        TRACE("Hash %s", hexText(hash.bytes()).c_str());
        TRACE("Modulus=%s\r\nExponent=\r\n%s", key.modulusText.c_str(), key.publicExponentText.c_str());
        TRACE("Sign (Cert1)%s", hexText(cert.signatureValue).c_str());
      }
      RSASignatureInput input;
      // The first content octet of the BIT STRING counts its unused bits.
      input.signature.assign(cert.signatureValue.begin() + 1, cert.signatureValue.end());
      input.modulus = key.modulus;
      input.exponent = key.publicExponent;
      // The tolerance depends on the certificate being checked, not on its issuer.
      input.tolerantPadding = cert.isKelvarCertWithWrongPadding();
      RSADigest digest;
      digest.computeSigModExp(std::move(input));
      if (traceScope_.enabled()) TRACE("Sign2Hash (Cert1)%s", hexText(digest.digest).c_str());
      result = digest.matches(hash.bytes(), algorithm);
    }
    // An exception jumps past this line, so a check that broke off is not remembered and runs
    // again the next time.
    signatureMemo().add(std::move(memoKey), result);
  } catch (...) {
    result = false;
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}

bool X509Manager::findParentCertificates(RefPtr<CertEntry> start, CertEntryPath& path, CertTreeNode& top) {
  TRACE_SCOPE("X509Manager::findParentCertificates");
  // The mutex is recursive because hasParentCertificate already holds it when it gets here. It
  // stays locked for the whole search, since the tree nodes hold plain pointers to entries of the
  // two lists.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  TRACE("loadCerts...");
  loadPendingCerts();
  TRACE("Cache Certs =%d", cache_.count());
  TRACE("Inst Certs  =%d", installed_.count());
  // The order of the lists matters: of equally short paths the one through the earlier child is
  // taken, so an installed issuer is preferred to a cached one.
  FindParentCertificates search(this, {&installed_, &cache_});
  Stopwatch watch;
  bool result = search.findParentCertificates(std::move(start), path, top);
  TRACE("findParentTime: %d", watch.elapsedMs());
  return result;
}

bool X509Manager::findParentPath(RefPtr<CertEntry> start, CertEntryPath& path) {
  CertTreeNode top;
  return findParentCertificates(std::move(start), path, top);
}

bool X509Manager::hasParentCertificate(const X509Certificate& cert, RefPtr<CertEntry>& parent) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  getOrCreateEntry(entry, cert, true, true);
  CertEntryPath path;
  // An issuer that was found but has no root above it is not enough: the answer is then false and
  // parent stays as it was.
  if (!findParentPath(entry, path) || path.empty()) return false;
  // A self-signed certificate has a path of one element and so becomes its own parent.
  parent = path.size() > 1 ? path[1] : path[0];
  return true;
}

// ---- the search -----------------------------------------------------------------------------

FindParentCertificates::FindParentCertificates(X509Manager* manager, std::vector<const CertList*> lists)
    : manager_(manager), lists_(std::move(lists)) {}

// With the result true, path runs from start to a root. With false it is either empty or holds the
// shortest incomplete path, which ends at a certificate whose issuer was not found.
bool FindParentCertificates::findParentCertificates(RefPtr<CertEntry> start, CertEntryPath& path, CertTreeNode& top) {
  TRACE_SCOPE("FindParentCertificates::findParentCertificates");
  path.clear();
  if (!start) return false;
  // A self-signed start needs no search; top and the counters are left as they were.
  if (manager_->isSelfSigned(start->cert())) {
    TRACE("self signed");
    path.push_back(start);
    return true;
  }
  top.children.clear();
  top.entry = start.get();
  validPaths = uncompletePaths = errorPaths = 0;
  // The start certificate is the first node counted towards kMaxNodes.
  nodes_ = 1;
  findParentCertificatesI({}, top);
  TRACE("found valid      pathes %i", validPaths);
  TRACE("found uncomplete pathes %i", uncompletePaths);
  TRACE("found error      pathes %i", errorPaths);
  // A path to a root wins over an incomplete one, however short the latter is.
  if (validPaths > 0 || (uncompletePaths > 0 && top.uncompleteDepth != -1)) {
    bool valid = validPaths > 0;
    path.clear();
    getShortestPathFromTree(valid, top, path);
    if (path.empty()) {
      TRACE("error from getShortestPathFromTree ()");
      int n = 0;
      getPathFromTree(valid, n, top, path);
    }
  } else {
    TRACE("found NO valid pathe and NO uncomplete path");
  }
  if (traceScope_.enabled()) {
    for (bool valid : {true, false}) {
      for (int i = 0;; ++i) {
        CertEntryPath listed;
        // getPathFromTree counts its argument down, so each round passes a copy. Each round also
        // walks the tree anew until no path with that number is left.
        int n = i;
        if (!getPathFromTree(valid, n, top, listed)) break;
        TRACE(valid ? "------valid-path-%i-------------" : "-uncomplete-path-%i----------", i);
        for (size_t k = 0; k < listed.size(); ++k)
          TRACE("%s %s", std::string(k, ' ').c_str(), listed[k]->fileName.c_str());
      }
    }
  }
  // Each entry on the path caches the rest of it.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    // For the path leaf, CA, root, the leaf caches CA and root, the CA caches root, and the root
    // is left alone as nothing follows it. An incomplete path is cached in the same way.
    CertEntryPath rest(path.begin() + static_cast<std::ptrdiff_t>(i) + 1, path.end());
    path[i]->setCertPath(rest);
  }
  return !path.empty() && validPaths > 0;
}

// Grows the tree of issuers above node and sets its two depths, counted in certificates: a root
// has validDepth 1, a certificate it issued 2, and -1 means no such path. The ancestors are passed
// by value, so each branch has its own list and two branches may meet the same issuer without it
// being taken for a loop.
bool FindParentCertificates::findParentCertificatesI(std::vector<CertEntry*> ancestors, CertTreeNode& node) {
  TRACE_SCOPE("FindParentCertificates::findParentCertificatesI");
  node.children.clear();
  node.validDepth = -1;
  node.uncompleteDepth = -1;
  CertEntry* entry = node.entry;
  if (entry == nullptr || !entry->cert().valid) {
    ++errorPaths;
    return false;
  }
  const X509Certificate& cert = entry->cert();
  if (manager_->isSelfSigned(cert)) {
    node.validDepth = 1;
    ++validPaths;
    TRACE("found root        : (%s)", entry->fileName.c_str());
    return true;
  }
  // Cross-certificates can form a ring, with A issued by B and B by A. The second visit to A ends
  // the branch with both depths at -1, so the path readers do not follow it.
  if (isOnPath(ancestors, entry) || static_cast<int>(ancestors.size()) >= kMaxDepth) {
    ++errorPaths;
    TRACE("recursion error   : (%s)", entry->fileName.c_str());
    return false;
  }
  ancestors.push_back(entry);
  TRACE("v_certLists.size () = %d", static_cast<int>(lists_.size()));
  const ASN1Object* issuer = issuerOf(cert);
  bool byBytes = manager_->getCompareMode() == kCompareByBytes;
  for (size_t l = 0; l < lists_.size(); ++l) {
    const std::vector<RefPtr<CertEntry>>& candidates = lists_[l]->entries();
    TRACE("v_certLists[%d].size () = %d", static_cast<int>(l), static_cast<int>(candidates.size()));
    auto consider = [&](CertEntry* candidate) {
      // Once the tree holds kMaxNodes nodes no more candidates are taken, and a certificate
      // expanded after that ends as incomplete.
      if (nodes_ >= kMaxNodes) return;
      // The same certificate may be in both lists; hasChild drops the second copy.
      if (!testCert(cert, candidate) || hasChild(node, candidate)) return;
      auto child = std::make_unique<CertTreeNode>();
      child->entry = candidate;
      node.children.push_back(std::move(child));
      ++nodes_;
    };
    if (byBytes) {
      // Only a subject that matches the issuer's name can be a parent: the
      // list's index names them, in list order.
      const std::vector<int>* hits = issuer != nullptr ? lists_[l]->bySubject(*issuer) : nullptr;
      if (hits == nullptr) continue;
      for (int index : *hits)
        if (static_cast<size_t>(index) < candidates.size()) consider(candidates[static_cast<size_t>(index)].get());
    } else {
      for (const RefPtr<CertEntry>& candidate : candidates) consider(candidate.get());
    }
  }
  if (node.children.empty()) {
    // Only a certificate without any accepted issuer is an incomplete end. One whose issuers all
    // ended in errors keeps -1 here.
    node.uncompleteDepth = 1;
    ++uncompletePaths;
  }
  bool found = false;
  for (std::unique_ptr<CertTreeNode>& child : node.children) {
    // The loop goes on after a root is found, because a later child may lead to a shorter path.
    if (findParentCertificatesI(ancestors, *child)) {
      found = true;
      TRACE("parent found root : (%s)", entry->fileName.c_str());
      if (node.validDepth == -1 || node.validDepth > child->validDepth + 1) node.validDepth = child->validDepth + 1;
    }
    // A node can have both depths, when one issuer leads to a root and another ends without one.
    if (child->uncompleteDepth != -1 &&
        (node.uncompleteDepth == -1 || node.uncompleteDepth > child->uncompleteDepth + 1))
      node.uncompleteDepth = child->uncompleteDepth + 1;
  }
  return found;
}

bool FindParentCertificates::testCert(const X509Certificate& cert, const CertEntry* candidate) {
  TRACE_SCOPE("FindParentCertificates::testCert");
  if (candidate == nullptr) return false;
  // The name test comes first because it is much cheaper than a signature check.
  if (!manager_->isParentCertificate(cert, candidate->cert())) {
    TRACE("no parent");
    return false;
  }
  if (!X509Manager::verifySignatureByParent(cert, candidate->cert())) {
    TRACE("could not verify signature by parent");
    return false;
  }
  return true;
}

// Goes down through the child with the smallest depth: with depths 3 and 2 the second child is
// taken, with 2 and 2 the first. The path is filled on the way back, each node being put in front
// of the part its child gave.
bool FindParentCertificates::getShortestPathFromTree(bool valid, const CertTreeNode& node, CertEntryPath& path) {
  TRACE_SCOPE("FindParentCertificates::getShortestPathFromTree");
  int depth = valid ? node.validDepth : node.uncompleteDepth;
  if (depth == 1) {
    path.emplace_back(node.entry);
    return true;
  }
  int best = -1;
  for (size_t i = 0; i < node.children.size(); ++i) {
    int d = valid ? node.children[i]->validDepth : node.children[i]->uncompleteDepth;
    if (d == -1) continue;
    int bestDepth = best < 0 ? 0 : (valid ? node.children[best]->validDepth : node.children[best]->uncompleteDepth);
    if (best < 0 || d < bestDepth) best = static_cast<int>(i);
  }
  if (best < 0) return false;
  TRACE("shortest path in child %i", best);
  if (!getShortestPathFromTree(valid, *node.children[static_cast<size_t>(best)], path)) return false;
  path.insert(path.begin(), RefPtr<CertEntry>(node.entry));
  return true;
}

// Finds path number n, counted from 0 in depth-first order. Each path end passed lowers n: with n
// = 1 the first end lowers it to 0 and the second one is taken.
bool FindParentCertificates::getPathFromTree(bool valid, int& n, const CertTreeNode& node, CertEntryPath& path) {
  int depth = valid ? node.validDepth : node.uncompleteDepth;
  if (depth == 1) {
    if (n == 0) {
      path.emplace_back(node.entry);
      return true;
    }
    --n;
    return false;
  }
  for (const std::unique_ptr<CertTreeNode>& child : node.children) {
    if (getPathFromTree(valid, n, *child, path)) {
      path.insert(path.begin(), RefPtr<CertEntry>(node.entry));
      return true;
    }
  }
  return false;
}

// Two entries may hold the same certificate, so the DER bytes are compared beside the pointers.
// Empty DER is not compared, as two empty values would look equal.
bool FindParentCertificates::isOnPath(const std::vector<CertEntry*>& ancestors, const CertEntry* entry) {
  for (const CertEntry* ancestor : ancestors)
    if (ancestor == entry || (!ancestor->der().empty() && ancestor->der() == entry->der())) return true;
  return false;
}

bool FindParentCertificates::hasChild(const CertTreeNode& node, const CertEntry* candidate) {
  for (const std::unique_ptr<CertTreeNode>& child : node.children)
    if (child->entry == candidate || (!candidate->der().empty() && child->entry->der() == candidate->der()))
      return true;
  return false;
}
