#include "TMergeOutput.h"

#include <algorithm>
#include <cstring>

#include "stream/stream_errors.h"

void TMergeOutput::SetPosition(int64_t position) {
  CheckPosition(position);
  if (target_ != nullptr) target_->SetPosition(position);
  if (source_ != nullptr && sourceFailure_.empty() && !sourceAsBefore_) {
    source_->SetPosition(position);
  }
  position_ = position;
}

size_t TMergeOutput::Read(void*, size_t) {
  throw EReadError("Read error in " + Quoted(Name()) + ": the merge output is written only");
}

void TMergeOutput::WriteBuffer(const void* buffer, size_t count) {
  if (target_ != nullptr) target_->WriteBuffer(buffer, count);
  WriteToSource(static_cast<const unsigned char*>(buffer), count);
  position_ += static_cast<int64_t>(count);
  size_ = std::max(size_, position_);
  if (position_ - reported_ >= kReportStep) ReportRest();
}

void TMergeOutput::BeginWith(TStream& from, int64_t length) {
  CheckPosition(length);
  if (target_ != nullptr) target_->SetPosition(length);
  if (source_ != nullptr) {
    unsigned char scratch[4096];
    from.SetPosition(0);
    for (position_ = 0; position_ < length;) {
      const size_t piece =
          static_cast<size_t>(std::min<int64_t>(length - position_, sizeof scratch));
      WriteToSource(from.ReadBufferInPlace(piece, scratch), piece);
      position_ += static_cast<int64_t>(piece);
    }
  }
  position_ = length;
  size_ = length;
  // Only bytes written are told: with no source, none were.
  if (source_ == nullptr) reported_ = length;
  if (position_ - reported_ >= kReportStep) ReportRest();
}

void TMergeOutput::WriteToSource(const unsigned char* bytes, size_t count) {
  if (source_ == nullptr || !sourceFailure_.empty()) return;
  try {
    if (sourceAsBefore_) {
      // A both-ways source is mostly the history both files share, which the merge puts out
      // as it stands: rewriting it would cost a write and a flush of bytes that stay the same.
      const size_t same = SameAsSourceBefore(bytes, count);
      if (same == count) return;
      sourceAsBefore_ = false;
      source_->SetPosition(position_ + static_cast<int64_t>(same));
      bytes += same;
      count -= same;
    }
    source_->WriteBuffer(bytes, count);
  } catch (const EStreamError& failure) {
    sourceFailure_ = failure.what();
  }
}

size_t TMergeOutput::SameAsSourceBefore(const unsigned char* bytes, size_t count) {
  if (sourceBefore_ == nullptr) return 0;
  size_t same = 0;
  while (same < count) {
    const int64_t at = position_ + static_cast<int64_t>(same);
    if (at < beforeAt_ || at >= beforeAt_ + static_cast<int64_t>(beforeLength_)) {
      before_.resize(TFileStream::kBufferSize);
      beforeAt_ = at;
      beforeLength_ = 0;  // (should the read fail, nothing is left read ahead)
      beforeLength_ = sourceBefore_->ReadAt(at, before_.data(), before_.size());
      if (beforeLength_ == 0) break;  // the old content ends here
    }
    const unsigned char* old = before_.data() + (at - beforeAt_);
    const size_t piece =
        std::min(count - same, beforeLength_ - static_cast<size_t>(at - beforeAt_));
    // (memcmp first: it is many times faster than a search for the differing byte, which a
    // file's shared part never needs.)
    if (std::memcmp(old, bytes + same, piece) == 0) {
      same += piece;
      continue;
    }
    same += static_cast<size_t>(std::mismatch(old, old + piece, bytes + same).first - old);
    break;
  }
  return same;
}

std::string TMergeOutput::Name() const {
  if (target_ != nullptr) return target_->Name();
  return source_ != nullptr ? source_->Name() : "dry-run merge output";
}

void TMergeOutput::End() {
  ReportRest();
  if (source_ != nullptr && sourceFailure_.empty() && sourceAsBefore_) {
    try {
      source_->SetPosition(size_);
    } catch (const EStreamError& failure) {
      sourceFailure_ = failure.what();
    }
  }
}

void TMergeOutput::ReportRest() {
  if (position_ == reported_) return;
  observer_.BytesWritten(position_ - reported_);
  reported_ = position_;
}
