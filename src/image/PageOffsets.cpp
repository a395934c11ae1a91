/*
 * Remembers page offset lists for a few files in one process-wide list guarded by a mutex. A
 * lookup compares the kind and path as well as the device, inode, size and modification time, so a
 * file changed in one of these is walked again. Both the lookup and a writer store their lists
 * through keep.
 */
#include "image/PageOffsets.h"

#include <sys/stat.h>

#include <deque>
#include <mutex>

namespace {

struct CacheEntry {
  std::string kind;
  std::string path;
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t modifiedNs;
  PageOffsets list;
};

std::mutex gCacheMutex;
std::deque<CacheEntry> gCache;  // the most recent first
constexpr size_t kCacheEntries = 4;

int64_t modifiedNsOf(const struct stat& info) { return int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec; }

// An entry of a file replaces the older ones of the same kind and path.
void keep(const char* kind, const std::string& path, const struct stat& info, PageOffsets list) {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  for (auto e = gCache.begin(); e != gCache.end();) e = e->kind == kind && e->path == path ? gCache.erase(e) : e + 1;
  gCache.push_front(CacheEntry{kind, path, info.st_dev, info.st_ino, info.st_size, modifiedNsOf(info), std::move(list)});
  // One entry at most is added per call, so dropping the last one is enough to hold the limit of
  // four.
  if (gCache.size() > kCacheEntries) gCache.pop_back();
}

}  // namespace

PageOffsets cachedPageOffsets(const char* kind, const std::string& path, const std::function<PageOffsets()>& walk) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return walk();
  const int64_t modified = modifiedNsOf(info);
  {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    for (const CacheEntry& e : gCache)
      if (e.kind == kind && e.path == path && e.device == info.st_dev && e.inode == info.st_ino &&
          e.size == info.st_size && e.modifiedNs == modified)
        return e.list;
  }
  // The walk runs without the lock, so slow file reading does not block other threads. info was
  // taken before it: if the file changes meanwhile, the entry carries the old state and will not
  // match.
  PageOffsets list = walk();
  keep(kind, path, info, list);
  return list;
}

void keepPageOffsets(const char* kind, const std::string& path, PageOffsets list) {
  struct stat info {};
  if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) keep(kind, path, info, std::move(list));
}
