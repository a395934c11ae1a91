#pragma once
// A named file on a C stream that several holders share (SharedFileHandle),
// and the value class around it with positioned block reads and writes.
#include <cstdint>
#include <cstdio>

#include "core/RefCounted.h"
#include "core/UniString.h"

struct TraceScope;

enum : int { FS_READ = 1, FS_READWRITE = 2, FS_READWRITECREATE = 3 };

class SharedFileHandle : public RefCounted {
 public:
  SharedFileHandle() = default;
  ~SharedFileHandle() override;
  SharedFileHandle(const SharedFileHandle&) = delete;
  SharedFileHandle& operator=(const SharedFileHandle&) = delete;

  // A new name closes the stream first.
  void setName(const UniString& name);
  UniString getName() const { return name_; }
  // True when the file is open in that mode afterwards. FS_READWRITECREATE
  // empties the file, except while other holders share an open stream: then
  // it is reopened for reading and writing without being emptied.
  bool open(int mode);
  bool open(const UniString& name, int mode);
  // Creates or empties the file and opens it for reading and writing.
  bool create();
  // True unless closing failed; closed afterwards in either case.
  bool close();

  // errno of the last open or create that failed, 0 after a success.
  int lastOpenError() const noexcept { return lastOpenError_; }
  FILE* stream() const noexcept { return stream_; }
  int mode() const noexcept { return mode_; }
  bool isOpen() const noexcept { return stream_ != nullptr; }

 private:
  UniString name_;
  FILE* stream_ = nullptr;
  int mode_ = 0;
  int lastOpenError_ = 0;
};

class FileQS05 {
 public:
  FileQS05();
  // Copies share the handle, as assignment does.
  FileQS05(const FileQS05& other);
  FileQS05& operator=(const FileQS05& other);
  // Closes the shared stream, then lets go of the handle.
  ~FileQS05();

  void setName(const UniString& name) { handle_->setName(name); }
  bool isOpen() const { return handle_->isOpen(); }
  bool open(bool readOnly) { return handle_->open(readOnly ? FS_READ : FS_READWRITE); }
  bool open(int mode) { return handle_->open(mode); }
  bool close() { return handle_->close(); }
  // The bytes [posFrom, posTo) of the file.
  bool read(uint32_t posFrom, uint32_t posTo, void* destination);
  bool write(uint32_t posFrom, uint32_t posTo, const void* source);
  bool size(uint32_t& size);

  SharedFileHandle* handle() const noexcept { return handle_.get(); }

  static bool isDirectory(const UniString& path);
  // Exists and is no directory.
  static bool isFile(const UniString& path);
  // Paths with '~' are checked part by part; true when unchanged or converted.
  static bool longPath(UniString& path);

 private:
  RefPtr<SharedFileHandle> handle_;
};
