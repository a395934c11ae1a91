#pragma once
// The offsets of the pages of a multi-page file (TIFF directories, BFF page
// records) in file order, and a small cache of them for files read page by
// page, so that each file's chain is walked once and not once per page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PageOffsetList {
  std::vector<uint64_t> offsets;
  // The chain ended at an offset met before.
  bool loop = false;
  // The pages lie in records of a chain (a BFF file without records is one
  // page).
  bool chained = false;
};
using PageOffsets = std::shared_ptr<const PageOffsetList>;

// The list of the file at path as walk makes it, kept for the last files
// read; an entry holds for its kind, the file's identity, size and
// modification time. A file that cannot be examined is walked every time.
PageOffsets cachedPageOffsets(const char* kind, const std::string& path, const std::function<PageOffsets()>& walk);
// Keeps list for the file at path as it is now (after a writer closed it).
void keepPageOffsets(const char* kind, const std::string& path, PageOffsets list);
