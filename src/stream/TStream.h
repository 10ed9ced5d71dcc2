#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stream_errors.h"

enum class TSeekOrigin { soBeginning, soCurrent };

// A byte stream with a 64-bit position, read and written at that position.
// A stream is used by one thread at a time. Seeking past the end is allowed (a read there
// returns nothing, a write there extends the stream); seeking before the start is an error.
class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Size() = 0;
  virtual int64_t Position() const = 0;
  // Throws EStreamError for a negative position.
  virtual void SetPosition(int64_t position) = 0;
  // Returns the new position. Throws EStreamError when it would be negative or overflow.
  int64_t Seek(int64_t offset, TSeekOrigin origin);

  // Plain read: up to `count` bytes; returns how many were read, 0 at the end. It may return
  // fewer than asked before the end.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Exact read: `count` bytes or EReadError.
  void ReadBuffer(void* buffer, size_t count);
  // Exact read that spares the copy where it can: returns where the next `count` bytes are,
  // in the stream's own buffer when they lie there, else in `scratch` (room for `count`
  // bytes), read there by ReadBuffer. Valid until the next call on the stream.
  virtual const unsigned char* ReadBufferInPlace(size_t count, unsigned char* scratch);
  // Exact write: all `count` bytes or EWriteError.
  virtual void WriteBuffer(const void* buffer, size_t count) = 0;

  // What error messages call this stream: a file's path, or a description.
  virtual std::string Name() const = 0;

 protected:
  // For implementations: the check SetPosition makes. Inline, as the engine seeks per record.
  void CheckPosition(int64_t position) const {
    if (position < 0) ThrowBeforeStart();
  }

 private:
  [[noreturn]] void ThrowBeforeStart() const;
};
