/*
 * Reads and writes a byte vector at a position that may lie past its end.
 */
#include "TMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

void TMemoryStream::SetPosition(int64_t position) {
  CheckPosition(position);
  position_ = position;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= Size()) return 0;
  const size_t n = std::min(count, static_cast<size_t>(Size() - position_));
  if (n == 0) return 0;
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

void TMemoryStream::WriteBuffer(const void* buffer, size_t count) {
  // An empty write past the end fills no gap.
  if (count == 0) return;
  // Compared by subtraction, as the sum itself could wrap.
  if (static_cast<uint64_t>(position_) > std::numeric_limits<size_t>::max() - count) {
    throw EWriteError("Write error in memory stream: it would pass the largest size");
  }
  const size_t end = static_cast<size_t>(position_) + count;
  // With 3 bytes held, writing 2 at position 5 makes 7, bytes 3 and 4 being zero.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
}
