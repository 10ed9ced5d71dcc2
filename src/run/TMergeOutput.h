#pragma once

#include <cstdint>
#include <string>

#include "TSyncObserver.h"
#include "stream/TStream.h"

// The output of a merge as the run sees it: a write-only stream that counts the bytes written
// and tells the observer of every MiB of them. Each write goes to the target file, and in a
// both-ways run to the source file as well, so that both end with the same bytes; a dry run
// gives neither, and only counts. A failure to write the source is kept rather than thrown: it
// is that file's failure alone, and the target is written on. The streams and the observer
// must outlive it.
class TMergeOutput final : public TStream {
 public:
  TMergeOutput(TStream* target, TStream* source, TSyncObserver& observer)
      : target_(target), source_(source), observer_(observer) {}

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  // Throws EReadError: nothing is read back.
  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override;

  // The output begins with `from`'s first `length` bytes, which the target holds already: they
  // are written to the source only, and the target is written from where they end. Called
  // before anything is written.
  void BeginWith(TStream& from, int64_t length);
  // Tells the observer of the bytes not told yet.
  void ReportRest();
  // Why the source could not be written; empty while it could.
  const std::string& SourceFailure() const { return sourceFailure_; }

 private:
  static constexpr int64_t kReportStep = 1 << 20;

  // Writes to the source while it can be written.
  void WriteToSource(const void* buffer, size_t count);

  TStream* target_;
  TStream* source_;
  TSyncObserver& observer_;
  std::string sourceFailure_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t reported_ = 0;
};
