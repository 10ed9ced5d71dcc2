#include "TFileStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "buffer_pool.h"

namespace {

TFileHandle::TAccess AccessFor(TFileMode mode) {
  return mode == TFileMode::fmOpenRead ? TFileHandle::TAccess::kRead : TFileHandle::TAccess::kWrite;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : file_(path, AccessFor(mode)), mode_(mode) {
  size_ = file_.SizeAtOpen();
  // A window larger than the file read would never fill: most history files are small, and a
  // run opens two of them for every name.
  capacity_ = mode == TFileMode::fmOpenRead
                  ? static_cast<size_t>(std::clamp<int64_t>(size_, kSmallestWindow, kBufferSize))
                  : kBufferSize;
}

unsigned char* TFileStream::Buffer() {
  static_assert(buffer_pool::kBufferSize >= kBufferSize);
  if (!buffer_) buffer_ = buffer_pool::Take();
  return buffer_.get();
}

TFileStream::~TFileStream() {
  if (!open_) return;
  try {
    Close();
  } catch (const EStreamError&) {
    // Only reached on error paths, where the caller is already handling a failure.
  }
}

void TFileStream::SetPosition(int64_t position) {
  CheckPosition(position);
  position_ = position;
}

size_t TFileStream::ReadFromWindow(unsigned char* out, size_t count) {
  if (position_ < windowStart_ || position_ >= windowStart_ + static_cast<int64_t>(windowLength_))
    return 0;
  const size_t offset = static_cast<size_t>(position_ - windowStart_);
  const size_t n = std::min(count, windowLength_ - offset);
  std::memcpy(out, buffer_.get() + offset, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (mode_ != TFileMode::fmOpenRead) {
    throw EReadError("Read error in " + Quoted(Name()) + ": the file is open for writing");
  }
  if (count == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  // The common case, a small read inside the window, in a few instructions: the engine reads
  // each record's header fields and body this way.
  const int64_t offset = position_ - windowStart_;
  if (offset >= 0 && count <= windowLength_ &&
      static_cast<uint64_t>(offset) <= windowLength_ - count) {
    std::memcpy(out, buffer_.get() + offset, count);
    position_ += static_cast<int64_t>(count);
    return count;
  }
  size_t done = ReadFromWindow(out, count);
  while (done < count) {
    const size_t wanted = count - done;
    if (wanted >= capacity_) {
      // A large read goes straight to the caller's buffer; copying it through ours gains nothing.
      const size_t n = file_.ReadAt(position_, out + done, wanted);
      position_ += static_cast<int64_t>(n);
      done += n;
      break;
    }
    // Where the size says the file ends within the window, the window asks for no more, so
    // that the read stops there instead of asking the system once more only to hear of the
    // end. Past that size (a file that has grown since the open) it asks for a whole window.
    const int64_t rest = size_ - position_;
    const size_t ask =
        rest > 0 && rest < static_cast<int64_t>(capacity_) ? static_cast<size_t>(rest) : capacity_;
    windowStart_ = position_;
    windowLength_ = 0;  // (should the read fail, no window is left)
    windowLength_ = file_.ReadAt(position_, Buffer(), ask);
    const size_t n = ReadFromWindow(out + done, wanted);
    if (n == 0) break;
    done += n;
  }
  return done;
}

const unsigned char* TFileStream::ReadBufferInPlace(size_t count, unsigned char* scratch) {
  // Bytes inside the window are handed out where they are; a record is then copied from
  // this window straight into the output's buffer.
  const int64_t offset = position_ - windowStart_;
  if (mode_ == TFileMode::fmOpenRead && offset >= 0 && count <= windowLength_ &&
      static_cast<uint64_t>(offset) <= windowLength_ - count) {
    position_ += static_cast<int64_t>(count);
    return buffer_.get() + offset;
  }
  return TStream::ReadBufferInPlace(count, scratch);
}

void TFileStream::WriteBuffer(const void* buffer, size_t count) {
  if (mode_ != TFileMode::fmOpenWrite) {
    throw EWriteError("Write error in " + Quoted(Name()) + ": the file is open for reading");
  }
  if (count == 0) return;
  if (static_cast<uint64_t>(count) >
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - position_)) {
    throw EWriteError("Write error in " + Quoted(Name()) +
                      ": the file would pass the largest offset");
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  // What is gathered must end where this write starts, and must leave room for it.
  if (windowLength_ > 0 && position_ != windowStart_ + static_cast<int64_t>(windowLength_)) {
    Flush();
  }
  if (windowLength_ + count > kBufferSize) Flush();
  if (windowLength_ == 0) windowStart_ = position_;
  if (count >= kBufferSize) {
    file_.WriteAt(position_, in, count);  // nothing is gathered here, so the order holds
  } else {
    std::memcpy(Buffer() + windowLength_, in, count);
    windowLength_ += count;
  }
  position_ += static_cast<int64_t>(count);
  size_ = std::max(size_, position_);
}

void TFileStream::Flush() {
  if (mode_ != TFileMode::fmOpenWrite || windowLength_ == 0) return;
  // The buffer is empty afterwards even if the write fails: the failure is reported once, and
  // the caller restores the file from its backup rather than retrying.
  const size_t n = windowLength_;
  windowLength_ = 0;
  file_.WriteAt(windowStart_, buffer_.get(), n);
}

void TFileStream::Truncate() {
  Flush();
  // A file that ends here already is not cut: some file systems (FAT through FUSE) refuse a
  // cut to the length a file has.
  if (position_ == size_) return;
  file_.Truncate(position_);
  size_ = position_;
}

void TFileStream::StartWriteOut() {
  Flush();
  file_.StartWriteOut();
}

void TFileStream::Sync() {
  Flush();
  file_.Sync();
}

void TFileStream::Close() {
  if (!open_) return;
  open_ = false;
  try {
    Flush();
  } catch (...) {
    buffer_pool::Give(std::move(buffer_));
    try {
      file_.Close();
    } catch (const EStreamError&) {
      // The write failure is the one worth reporting.
    }
    throw;
  }
  buffer_pool::Give(std::move(buffer_));
  file_.Close();
}

void TFileStream::ReleaseBuffer() {
  Flush();
  windowLength_ = 0;
  buffer_pool::Give(std::move(buffer_));
}

void TFileStream::LetOtherOpensIn() {
  // What another program writes once in goes after these bytes, never under them.
  Flush();
  file_.LetOtherOpensIn();
}
