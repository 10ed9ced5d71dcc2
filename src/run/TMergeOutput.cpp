#include "TMergeOutput.h"

#include <algorithm>

#include "stream/stream_errors.h"

void TMergeOutput::SetPosition(int64_t position) {
  CheckPosition(position);
  if (target_ != nullptr) target_->SetPosition(position);
  if (source_ != nullptr && sourceFailure_.empty()) source_->SetPosition(position);
  position_ = position;
}

size_t TMergeOutput::Read(void*, size_t) {
  throw EReadError("Read error in " + Quoted(Name()) + ": the merge output is written only");
}

void TMergeOutput::WriteBuffer(const void* buffer, size_t count) {
  if (target_ != nullptr) target_->WriteBuffer(buffer, count);
  WriteToSource(buffer, count);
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
    for (int64_t left = length; left > 0;) {
      const size_t piece = static_cast<size_t>(std::min<int64_t>(left, sizeof scratch));
      WriteToSource(from.ReadBufferInPlace(piece, scratch), piece);
      left -= static_cast<int64_t>(piece);
    }
  }
  position_ = length;
  size_ = length;
  // Only bytes written are told: with no source, none were.
  if (source_ == nullptr) reported_ = length;
  if (position_ - reported_ >= kReportStep) ReportRest();
}

void TMergeOutput::WriteToSource(const void* buffer, size_t count) {
  if (source_ == nullptr || !sourceFailure_.empty()) return;
  try {
    source_->WriteBuffer(buffer, count);
  } catch (const EStreamError& failure) {
    sourceFailure_ = failure.what();
  }
}

std::string TMergeOutput::Name() const {
  if (target_ != nullptr) return target_->Name();
  return source_ != nullptr ? source_->Name() : "dry-run merge output";
}

void TMergeOutput::ReportRest() {
  if (position_ == reported_) return;
  observer_.BytesWritten(position_ - reported_);
  reported_ = position_;
}
