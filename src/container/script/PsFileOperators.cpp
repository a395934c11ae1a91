// The file operators of the interpreter: "constructPath" joins two texts to
// a path, "fileExists" tells whether a file or folder exists below the
// script's own folder (paths outside it are refused, links not followed).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/script/PostScript.h"
#include "core/PathText.h"
#include "platform/FileSystem.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (isSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The components below root that the path names; false with the error when
// it leaves the root.
bool componentsBelowRoot(const std::string& root, const std::string& path, std::vector<std::string>& below) {
  TRACE_SCOPE("componentsBelowRoot");
  below.clear();
  std::vector<std::string> parts = pathComponents(path);
  if (!path.empty() && isSeparator(path[0])) {
    std::string absoluteRoot = root;
    if (absoluteRoot.empty() || !isSeparator(absoluteRoot[0])) {
      std::string current;
      if (!platform::currentDirectory(current)) {
        TRACE_ERROR("path %s lies outside the script's folder", path.c_str());
        return false;
      }
      absoluteRoot = current + "/" + root;
    }
    std::vector<std::string> rootParts;
    for (const std::string& p : pathComponents(absoluteRoot))
      if (p != ".") rootParts.push_back(p);
    if (parts.size() < rootParts.size() || !std::equal(rootParts.begin(), rootParts.end(), parts.begin())) {
      TRACE_ERROR("path %s lies outside the script's folder", path.c_str());
      return false;
    }
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()));
  }
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      TRACE_ERROR("path %s lies outside the script's folder", path.c_str());
      return false;
    }
    below.push_back(p);
  }
  return true;
}

// 1 exists, 0 not (or only through a link), -1 refused.
int existsBelowRoot(const std::string& root, const std::string& path) {
  TRACE_SCOPE("existsBelowRoot");
  if (root.empty()) return TRACE_ERROR("no folder for fileExists");
  if (path.empty()) return 0;
  std::vector<std::string> below;
  if (!componentsBelowRoot(root, path, below)) return -1;
  auto dir = std::make_unique<platform::DirectoryHandle>();
  if (!dir->open(root)) return 0;
  for (size_t i = 0; i + 1 < below.size(); ++i) {
    auto child = std::make_unique<platform::DirectoryHandle>();
    if (!child->openChild(*dir, below[i])) return 0;
    dir = std::move(child);
  }
  if (below.empty()) return 1;
  std::vector<platform::DirectoryReader::Entry> entries;
  if (!dir->entries(entries)) return 0;
  for (const auto& entry : entries)
    if (entry.name == below.back()) return entry.type == platform::EntryType::Symlink ? 0 : 1;
  return 0;
}

int psConstructPath(PostScript* interpreter) {
  TRACE_SCOPE("psConstructPath");
  const char* name = interpreter->popString();
  if (name == nullptr) return -1;
  std::string second = name;  // the next pop may be the same object
  const char* directory = interpreter->popString();
  if (directory == nullptr) return -1;
  size_t size = std::strlen(directory) + second.size() + 2;
  std::vector<char> joined(size);
  normalizeSeparators(joined.data(), joined.size(), directory, second.c_str());
  if (std::strlen(joined.data()) > PostScript::kMaxStringLength)
    return TRACE_ERROR("path longer than %zu characters", PostScript::kMaxStringLength);
  TRACE("path=%s", joined.data());
  return interpreter->operandStack().push(interpreter->newString(joined.data()));
}

int psFileExists(PostScript* interpreter) {
  TRACE_SCOPE("psFileExists");
  const char* path = interpreter->popString();
  if (path == nullptr) return -1;
  TRACE_LINE();
  int exists = existsBelowRoot(interpreter->fileRoot(), path);
  if (exists < 0) return -1;
  TRACE("%s exists=%d", path, exists);
  return interpreter->operandStack().push(interpreter->newBoolean(exists == 1));
}

}  // namespace

int psRegisterFileOperators(PostScript* interpreter) {
  TRACE_SCOPE("psRegisterFileOperators");
  PsDictionary& dict = interpreter->userDictionary();
  TRACE_LINE();
  if (dict.insert("constructPath", interpreter->newOperator(psConstructPath)) != 0) return -1;
  TRACE_LINE();
  if (dict.insert("fileExists", interpreter->newOperator(psFileExists)) != 0) return -1;
  return 0;
}
