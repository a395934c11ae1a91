#pragma once
// Whole-file reading and writing, guarded block reads and writes on C
// streams, the texts that describe failed C library calls, and the singly
// linked list helpers of the same layer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/ByteBuffer.h"

// ---- whole files -------------------------------------------------------------

bool readFile(ByteVec& bytes, const std::string& path);
bool readFile(ByteBuffer& bytes, const std::string& path);
// Whether readFile could open the file (a regular file that opens for
// reading); nothing is read.
bool canReadFile(const std::string& path);
// The first `count` bytes of the file (all of a shorter one); false where
// readFile would fail.
bool readFileHead(ByteVec& bytes, const std::string& path, size_t count);
// The DER element the file begins with, for a parse that reads nothing past
// it: its bytes when it ends within the file, the file's first bytes when it
// runs past the end (no parse of them succeeds, as none of the whole file
// would), and the whole file when its header does not tell where it ends
// (an indefinite or unusual length, or no header at all); `whole` is set
// when the bytes are all of the file.
bool readLeadingElement(ByteVec& bytes, const std::string& path, bool* whole = nullptr);
// Whether the file holds one of the texts anywhere, read block by block
// without keeping it; false when it cannot be read.
bool fileContainsAny(const std::string& path, std::initializer_list<std::string_view> texts, bool& found);
bool writeFile(const ByteVec& bytes, const std::string& path);
bool writeFile(const uchar* bytes, size_t size, const std::string& path);
bool writeFile(const ByteBuffer& bytes, const std::string& path);
bool writeTextFile(const std::string& text, const std::string& path);
// Writes the bytes to a new file beside path and renames it over path, so a
// failed or interrupted write leaves what was there; the new file's mode
// follows the umask.
bool writeFileReplacing(const ByteVec& bytes, const std::string& path);
// The same with the bytes that `write` puts into the open stream (false
// from it: nothing replaced). A failure leaves errno at its cause.
bool writeFileReplacing(const std::function<bool(std::FILE*)>& write, const std::string& path);
// A buffer from eMalloc holding the file (one byte more, set to 0, with
// addTerminator), or null; the caller frees it with free().
void* loadFile(const char* path, int addTerminator, int32_t* size);
// 0, or -1 on failure.
int loadFile(const std::string& path, bool addTerminator, ByteVec& bytes);

// ---- guarded blocks on C streams (0 or -1) -----------------------------------

// Called with every block that was read or written completely.
struct ByteFilter {
  void* context;
  void (*function)(const uchar* bytes, size_t count, void* context);
};

int freadBytesFlt(void* buffer, size_t count, FILE* stream, const ByteFilter* filter);
int freadBytes(void* buffer, size_t count, FILE* stream);
int fwriteBytesFlt(const void* buffer, size_t count, FILE* stream, const ByteFilter* filter);
int fwriteBytes(const void* buffer, size_t count, FILE* stream);

// ---- error texts (written into the caller's buffer, which is returned) --------

char* formatFstatError(char* buffer, size_t size, int fileNumber);
char* formatStatError(char* buffer, size_t size, const char* path);
char* formatOpenError(char* buffer, size_t size, const char* path, const char* mode);
char* formatTellError(char* buffer, size_t size, FILE* stream);
char* formatSeekError(char* buffer, size_t size, long offset, int origin, FILE* stream);
char* formatWriteError(char* buffer, size_t size, const void* data, size_t itemSize, size_t itemCount, FILE* stream);
char* formatReadError(char* buffer, size_t size, const void* data, size_t itemSize, size_t itemCount, FILE* stream);
char* formatAllocError(char* buffer, size_t size, size_t count);

// ---- singly linked lists -------------------------------------------------------
// A node is any record whose first field `next` points to the next node; a
// list is held as the pointer to its first node.

template <class Node>
void slistAppend(Node** head, Node* node) {
  Node** link = head;
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
}

// Unlinks the first node for which compare(key, node) == 0 and passes it to
// release; 1 when one was found.
template <class Node, class Key, class Compare, class Release>
int slistRemove(Node** head, const Key& key, Compare compare, Release release) {
  for (Node** link = head; *link != nullptr; link = &(*link)->next) {
    Node* node = *link;
    if (compare(key, node) == 0) {
      *link = node->next;
      release(node);
      return 1;
    }
  }
  return 0;
}

template <class Node, class Key, class Compare>
int slistContains(const Node* first, const Key& key, Compare compare) {
  for (const Node* node = first; node != nullptr; node = node->next)
    if (compare(node, key) == 0) return 1;
  return 0;
}

// Frees every node with free(); returns null.
template <class Node>
Node* slistFree(Node* first) {
  while (first != nullptr) {
    Node* next = first->next;
    std::free(first);
    first = next;
  }
  return nullptr;
}

// The nodes' addresses, "%#x " each, ending in "..." when the buffer is full.
char* formatPointerListEntries(const void* const* nodes, size_t count, char* buffer, size_t size);

template <class Node>
char* formatPointerList(const Node* first, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  for (const Node* node = first; node != nullptr; node = node->next) {
    const void* address = node;
    if (formatPointerListEntries(&address, 1, buffer, size) == nullptr) break;
  }
  return buffer;
}
