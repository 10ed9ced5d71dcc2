/*
 * Builds relative seeks and exact reads on the virtual Position, SetPosition and Read of each
 * stream.
 */
#include "TStream.h"

#include <limits>

int64_t TStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) {
    const int64_t here = Position();
    // Tests against the limit less the offset, since adding first could overflow, which is
    // undefined for signed integers.
    if (offset > 0 ? here > std::numeric_limits<int64_t>::max() - offset
                   : here < std::numeric_limits<int64_t>::min() - offset) {
      throw EStreamError("Seek out of range in " + Quoted(Name()));
    }
    target = here + offset;
  }
  // A negative target is left to SetPosition to reject.
  SetPosition(target);
  return target;
}

// On failure the bytes already read stay in the buffer and the position stays after them.
void TStream::ReadBuffer(void* buffer, size_t count) {
  // A plain read may return fewer bytes than asked before the end; only the end is a failure.
  auto* out = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < count;) {
    const size_t n = Read(out + done, count - done);
    if (n == 0) {
      throw EReadError("Read error in " + Quoted(Name()) + ": the stream ends before " +
                       std::to_string(count) + " more bytes");
    }
    done += n;
  }
}

// The fallback for streams without a buffer of their own, and for TFileStream when the bytes are
// not all in its window.
const unsigned char* TStream::ReadBufferInPlace(size_t count, unsigned char* scratch) {
  ReadBuffer(scratch, count);
  return scratch;
}

void TStream::ThrowBeforeStart() const {
  throw EStreamError("Seek before the start of " + Quoted(Name()));
}
