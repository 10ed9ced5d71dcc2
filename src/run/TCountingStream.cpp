/*
 * Keeps position, size and byte totals itself, so a dry run, with no inner stream, counts as a
 * real merge does.
 */
#include "TCountingStream.h"

#include <algorithm>

void TCountingStream::SetPosition(int64_t position) {
  CheckPosition(position);
  if (inner_ != nullptr) inner_->SetPosition(position);
  position_ = position;
}

size_t TCountingStream::Read(void*, size_t) {
  throw EReadError("Read error in " + Quoted(Name()) + ": the merge output is written only");
}

void TCountingStream::WriteBuffer(const void* buffer, size_t count) {
  // Comes first: if it throws, no count has moved.
  if (inner_ != nullptr) inner_->WriteBuffer(buffer, count);
  position_ += static_cast<int64_t>(count);
  // Overwriting keeps the size: 20 bytes at position 10 of 100 leave it 100.
  size_ = std::max(size_, position_);
  written_ += static_cast<int64_t>(count);
  if (written_ - reported_ >= kReportStep) ReportRest();
}

std::string TCountingStream::Name() const {
  return inner_ != nullptr ? inner_->Name() : "dry-run merge output";
}

void TCountingStream::ReportRest() {
  if (written_ == reported_) return;
  observer_.BytesWritten(written_ - reported_);
  reported_ = written_;
}
