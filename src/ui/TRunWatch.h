#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TRunReport.h"
#include "run/TLogLines.h"
#include "run/TRunCounts.h"
#include "run/TRunProgress.h"
#include "run/TSyncObserver.h"

// The window's observer of a run. The run calls it on its own thread; the window's thread
// takes what it kept (the progress, the outcomes' counts, the notices) and asks it to stop.
// Every call it passes on to `next`, when given, on the run's thread.
class TRunWatch final : public TSyncObserver {
 public:
  explicit TRunWatch(TSyncObserver* next = nullptr) : next_(next) {}

  void FilesDone(int done, int total) override;
  void NameBegun(const std::string& name) override;
  void BytesWritten(int64_t bytes) override;
  void BytesCompared(int64_t bytes) override;
  void NameDone(int line, const TNameOutcome& outcome) override;
  void RecordToAdd(int line, const TRecordSeen& record) override;
  void Notice(const std::string& message) override;
  bool StopRequested() override;

  // From the window's thread: the run is to stop after the name at hand.
  void RequestStop() { stop_ = true; }
  bool StopAsked() const { return stop_; }

  // Gives `progress` what the run has told since the last call.
  void Feed(TRunProgress& progress);
  // The names' counts once the run has ended; `lines` is how many lines it left.
  TRunCounts Counts(int lines) const;
  std::vector<std::string> Notices() const;
  // Once the run has ended early: puts "NAME - not reached" (kNotReachedText) on each of its
  // `lines` it told no outcome of, which still holds the bare name the run listed. Left bare,
  // it would read as a name the source lacks.
  void MarkNotReached(TLogLines& lines) const;

 private:
  TSyncObserver* const next_;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  int done_ = 0;
  int total_ = 0;
  std::string name_;
  bool nameChanged_ = false;
  int64_t bytesUnfed_ = 0;
  int64_t comparedUnfed_ = 0;
  TRunTally tally_;
  std::vector<bool> reached_;  // by line: told an outcome
  std::vector<std::string> notices_;
};
