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
  if (source_ != nullptr && sourceFailure_.empty()) {
    try {
      source_->WriteBuffer(buffer, count);
    } catch (const EStreamError& failure) {
      sourceFailure_ = failure.what();
    }
  }
  position_ += static_cast<int64_t>(count);
  size_ = std::max(size_, position_);
  if (position_ - reported_ >= kReportStep) ReportRest();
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
