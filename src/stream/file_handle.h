#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_state.h"

// One open file of the platform, held without sharing: while it is open, no other open of the
// same file succeeds, this process's own included. Reads and writes take an explicit 64-bit
// offset, so the handle keeps no position of its own. One implementation per platform
// (posix/, windows/); all failures are thrown as the stream layer's errors, naming the file.
class TFileHandle {
 public:
  enum class TAccess { kRead, kWrite };

  // Opens an existing regular file; never creates or truncates one. Throws EFOpenError, or
  // EReadError when its size cannot be read.
  TFileHandle(const std::string& path, TAccess access);
  ~TFileHandle();  // Closes the file if Close() was not called; errors are dropped there.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // Up to `count` bytes at `offset`; fewer only at the end of the file. Throws EReadError.
  size_t ReadAt(int64_t offset, void* buffer, size_t count);
  // All `count` bytes at `offset`, or EWriteError.
  void WriteAt(int64_t offset, const void* buffer, size_t count);
  // The file's size when it was opened.
  int64_t SizeAtOpen() const { return stateAtOpen_.size; }
  // Which file it is, its size and last write when it was opened.
  const TFileState& StateAtOpen() const { return stateAtOpen_; }
  // The same, as the system tells it now. Throws EReadError.
  TFileState CurrentState() const;
  // Sets the file's length. Throws EWriteError.
  void Truncate(int64_t size);
  // Starts writing what was written out to stable storage, without waiting for it, so that
  // several files are written out together; Sync waits. Does nothing where the system has no
  // such call.
  void StartWriteOut();
  // Makes what was written durable on stable storage. Throws EWriteError.
  void Sync();
  // Keeps every other program from opening the file until LetOtherOpensIn: an open elsewhere
  // waits meanwhile (on Linux, a write lease; a Windows handle that shares nothing does so
  // already). Throws EFileInUse while another open, this process's own included, holds the
  // file. False where the file system or the user's rights give no such hold: then only the
  // looks at the file's size and last write can tell of another program's writes.
  bool HoldAgainstOtherOpens();
  // Lets other programs' opens through again; those that waited go on now. Never fails:
  // closing the file lets them through too.
  void LetOtherOpensIn();
  // Releases the file; a failure the system reports on close is thrown as EWriteError.
  void Close();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  intptr_t native_;  // a file descriptor or a HANDLE; kClosed once closed
  TFileState stateAtOpen_;
  bool holding_ = false;  // other opens wait
  static constexpr intptr_t kClosed = -1;
};
