#pragma once

#include <string>

#include "stream/TStream.h"

// Where a merge writes: the target file, and in a both-ways run the source file too, so that
// both end with the same bytes; either may be absent. A failure to write the source is kept
// rather than thrown: it is that file's failure alone, and the target is written on.
class TMergeOutputs final : public TStream {
 public:
  TMergeOutputs(TStream* target, TStream* source) : target_(target), source_(source) {}

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  // Throws EReadError: nothing is read back.
  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override;

  // Why the source could not be written; empty while it could.
  const std::string& SourceFailure() const { return sourceFailure_; }

 private:
  TStream* target_;
  TStream* source_;
  std::string sourceFailure_;
  int64_t position_ = 0;
  int64_t size_ = 0;
};
