#pragma once
// One search for the issuer chains of a certificate in the installed list
// and the cache.
#include <cstdint>
#include <memory>
#include <vector>

#include "certstore/CertEntry.h"

class CertList;
class X509Manager;

class CertTreeNode {
 public:
  CertEntry* entry = nullptr;  // kept alive by the candidate lists
  int32_t validDepth = -1;
  int32_t uncompleteDepth = -1;
  std::vector<std::unique_ptr<CertTreeNode>> children;
};

class FindParentCertificates {
 public:
  // The candidate lists: the installed list, then the cache. The caller
  // holds the store's mutex for the whole search, so they do not change.
  FindParentCertificates(X509Manager* manager, std::vector<const CertList*> lists);

  bool findParentCertificates(RefPtr<CertEntry> start, CertEntryPath& path, CertTreeNode& top);
  bool findParentCertificatesI(std::vector<CertEntry*> ancestors, CertTreeNode& node);
  bool testCert(const X509Certificate& cert, const CertEntry* candidate);
  bool getShortestPathFromTree(bool valid, const CertTreeNode& node, CertEntryPath& path);
  bool getPathFromTree(bool valid, int& n, const CertTreeNode& node, CertEntryPath& path);
  static bool isOnPath(const std::vector<CertEntry*>& ancestors, const CertEntry* entry);
  static bool hasChild(const CertTreeNode& node, const CertEntry* candidate);

  int32_t validPaths = 0;
  int32_t uncompletePaths = 0;
  int32_t errorPaths = 0;

  // Bounds against hostile sets of cross-certificates.
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxNodes = 4096;

 private:
  X509Manager* manager_;
  std::vector<const CertList*> lists_;
  int nodes_ = 0;
};
