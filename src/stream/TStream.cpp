#include "TStream.h"

#include <limits>

int64_t TStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) {
    const int64_t here = Position();
    if (offset > 0 ? here > std::numeric_limits<int64_t>::max() - offset
                   : here < std::numeric_limits<int64_t>::min() - offset) {
      throw EStreamError("Seek out of range in \"" + Name() + "\"");
    }
    target = here + offset;
  }
  SetPosition(target);
  return target;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (Read(buffer, count) != count) {
    throw EReadError("Read error in \"" + Name() + "\": the stream ends before " +
                     std::to_string(count) + " more bytes");
  }
}

void TStream::ThrowBeforeStart() const {
  throw EStreamError("Seek before the start of \"" + Name() + "\"");
}
