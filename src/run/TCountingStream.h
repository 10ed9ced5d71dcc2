#pragma once

#include "TSyncObserver.h"
#include "stream/TStream.h"

// The output of a merge as the run sees it: a write-only stream that counts the bytes written
// and tells the observer about every MiB of them. Each write is handed on to `inner` (the
// target file's stream), or, in a dry run, to nothing, so that the merge only counts.
// `inner` and `observer` must outlive it.
class TCountingStream final : public TStream {
 public:
  TCountingStream(TStream* inner, TSyncObserver& observer) : inner_(inner), observer_(observer) {}

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  // Throws EReadError: nothing is read back.
  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override;

  // Tells the observer about the bytes not told yet.
  void ReportRest();

 private:
  static constexpr int64_t kReportStep = 1 << 20;

  TStream* inner_;
  TSyncObserver& observer_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t written_ = 0;
  int64_t reported_ = 0;
};
