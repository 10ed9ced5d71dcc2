#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TSyncObserver.h"
#include "stream/TFileStream.h"

// The output of a merge as the run sees it: a write-only stream that counts the bytes written
// and tells the observer of every MiB of them. Each write goes to the target file, and in a
// both-ways run to the source file as well, so that both end with the same bytes; a dry run
// gives neither, and only counts. The source is written from the first byte where the output
// differs from `sourceBefore`, the source's old content: it holds the bytes before already.
// `sourceBefore` may be the very stream the merge reads; it is read apart (TFileStream::ReadAt).
// A failure to write the source is kept rather than thrown: it is that file's failure alone,
// and the target is written on. The streams and the observer must outlive it.
class TMergeOutput final : public TStream {
 public:
  TMergeOutput(TStream* target, TStream* source, TFileStream* sourceBefore, TSyncObserver& observer)
      : target_(target), source_(source), sourceBefore_(sourceBefore), observer_(observer) {}

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override;
  // Throws EReadError: nothing is read back.
  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  std::string Name() const override;

  // The output begins with `from`'s first `length` bytes, which the target holds already: they
  // go to the source only (from where they differ from its old bytes), and the target is
  // written from where they end. Called before anything is written.
  void BeginWith(TStream& from, int64_t length);
  // After the last write: tells the observer of the bytes not told yet, and leaves the source
  // at the output's end, where its new length is cut.
  void End();
  // Why the source could not be written; empty while it could.
  const std::string& SourceFailure() const { return sourceFailure_; }

 private:
  static constexpr int64_t kReportStep = 1 << 20;

  void ReportRest();
  // Writes the output's `count` bytes at position_ to the source while it can be written,
  // from the first that differs from its old content on.
  void WriteToSource(const unsigned char* bytes, size_t count);
  // How many of the output's `count` bytes at position_ are the source's old bytes there.
  size_t SameAsSourceBefore(const unsigned char* bytes, size_t count);

  TStream* target_;
  TStream* source_;
  TFileStream* sourceBefore_;
  // Every byte of the output so far is the source's old byte there: nothing written to it yet.
  bool sourceAsBefore_ = true;
  // The source's old bytes at beforeAt_, read ahead, as the output's come a record at a time.
  std::vector<unsigned char> before_;
  int64_t beforeAt_ = 0;
  size_t beforeLength_ = 0;
  TSyncObserver& observer_;
  std::string sourceFailure_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t reported_ = 0;
};
