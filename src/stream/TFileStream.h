#pragma once

#include <memory>
#include <vector>

#include "TStream.h"
#include "file_handle.h"

enum class TFileMode { fmOpenRead, fmOpenWrite };

// A buffered stream over one existing file, which it holds open without sharing.
// fmOpenRead reads; fmOpenWrite writes from offset 0 without creating or truncating the file.
// Reads are served from a window of 64 KiB (of the file's size, but at least 4 KiB, for a
// smaller file): seeks and small reads inside it make no system call. Writes are gathered in
// the same buffer. They are written out when it fills, on a seek away from the end of what is
// gathered, and on Flush, Truncate, Sync and Close. The size of a file opened for reading is
// taken once, at the open. The buffer is taken at the first read or write (buffer_pool.h), and
// given back on ReleaseBuffer and Close, so that a file held open while it waits holds none.
class TFileStream final : public TStream {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kSmallestWindow = 4 * 1024;

  // Throws EFOpenError naming the file and the system's reason.
  TFileStream(const std::string& path, TFileMode mode);
  // Closes the file if Close() was not called. Bytes still gathered are then written out
  // without a report: call Close() wherever a write failure must be seen.
  ~TFileStream() override;

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  const unsigned char* ReadBufferInPlace(size_t count, unsigned char* scratch) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override { return file_.Path(); }

  // Up to `count` bytes of the file at `offset`, fewer only at its end, read apart from the
  // stream: its position and window stay as they are, and so do bytes it hands out in place.
  // For a stream opened for reading. Throws EReadError.
  size_t ReadAt(int64_t offset, void* buffer, size_t count) {
    return file_.ReadAt(offset, buffer, count);
  }
  // Writes out gathered bytes. Throws EWriteError.
  void Flush();
  // Cuts the file at the current position.
  void Truncate();
  // Writes out gathered bytes and starts their writing out to stable storage, without
  // waiting (see TFileHandle::StartWriteOut). Throws EWriteError.
  void StartWriteOut();
  // Writes out gathered bytes and makes the file durable on stable storage.
  void Sync();
  // Which file this is, and its size and last write when it was opened.
  const TFileState& StateAtOpen() const { return file_.StateAtOpen(); }
  // The same as the system tells it now. Throws EReadError.
  TFileState CurrentState() const { return file_.CurrentState(); }
  // See TFileHandle: while held, another program's open waits.
  bool HoldAgainstOtherOpens() { return file_.HoldAgainstOtherOpens(); }
  // Writes out gathered bytes, then lets other opens through. Throws EWriteError.
  void LetOtherOpensIn();
  // Writes out gathered bytes and releases the file. Throws EWriteError.
  void Close();
  // Writes out gathered bytes and gives the buffer back; the file stays open, and the next
  // read or write takes a buffer again. Throws EWriteError.
  void ReleaseBuffer();

 private:
  size_t ReadFromWindow(unsigned char* out, size_t count);
  // The buffer, taken now if the stream has none.
  unsigned char* Buffer();

  TFileHandle file_;
  TFileMode mode_;
  bool open_ = true;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t capacity_;  // the buffer's length
  // Reading: the buffer holds the file's bytes [windowStart_, windowStart_ + windowLength_).
  // Writing: it holds bytes for that range not yet written to the file.
  int64_t windowStart_ = 0;
  size_t windowLength_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
};
