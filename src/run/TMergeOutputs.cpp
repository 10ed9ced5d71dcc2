/*
 * Sends each write to the target first and then to the source, and tracks position and size
 * itself, so both are right even when neither stream is given. Once a source write has failed, the
 * kept message stops later writes and moves from reaching the source.
 */
#include "TMergeOutputs.h"

#include <algorithm>
#include <exception>

#include "stream/stream_errors.h"

void TMergeOutputs::SetPosition(int64_t position) {
  CheckPosition(position);
  if (target_ != nullptr) target_->SetPosition(position);
  if (source_ != nullptr && sourceFailure_.empty()) source_->SetPosition(position);
  position_ = position;
}

size_t TMergeOutputs::Read(void*, size_t) {
  throw EReadError("Read error in " + Quoted(Name()) + ": the merge output is written only");
}

void TMergeOutputs::WriteBuffer(const void* buffer, size_t count) {
  if (target_ != nullptr) target_->WriteBuffer(buffer, count);
  if (source_ != nullptr && sourceFailure_.empty()) {
    try {
      source_->WriteBuffer(buffer, count);
    } catch (const EStreamError& failure) {
      sourceFailure_ = failure.what();
    }
  }
  position_ += static_cast<int64_t>(count);
  // Overwriting earlier bytes does not shrink it: 10 bytes written at 0, then 4 at 2, leave
  // position 6 and size 10.
  size_ = std::max(size_, position_);
}

std::string TMergeOutputs::Name() const {
  if (target_ != nullptr) return target_->Name();
  return source_ != nullptr ? source_->Name() : "merge output";
}
