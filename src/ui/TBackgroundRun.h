#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "TRunLines.h"
#include "run/sync_folders.h"

// What the window tells the user when a run has ended.
struct TRunReport {
  enum class TKind {
    kDone,          // nothing to tell: the lines say it all
    kBackupFailed,  // a backup could not be made: the message is the system's error number
    kFailed,        // the run ended early: the message is its error's
  };
  TKind kind = TKind::kDone;
  std::string message;
};

// One run as Start makes it: SyncFolders over the two folder texts, its failure turned into
// what the window shows.
TRunReport RunAndReport(const std::string& target, const std::string& source, TLogLines& lines,
                        const TSyncOptions& options, TSyncObserver* observer = nullptr);

// How often the window's thread shows the run's progress: often enough that the log box
// follows the run line by line to the eye, and seldom enough that painting it costs the run
// nothing to speak of.
inline constexpr int kShowProgressIntervalMs = 30;

// Start's run on a worker thread of its own, so that the window's thread goes on answering the
// system (painting, moving, telling the system it is alive) however long the run takes. At most
// one run goes on at a time. The window's thread calls Start and, while Running, ShowProgress
// every kShowProgressIntervalMs: that is the only place the run's lines reach the log box.
// The destructor waits for a run that is still going.
class TBackgroundRun {
 public:
  TBackgroundRun() = default;
  ~TBackgroundRun();
  TBackgroundRun(const TBackgroundRun&) = delete;
  TBackgroundRun& operator=(const TBackgroundRun&) = delete;

  // True from Start until ShowProgress has given the run's report.
  bool Running() const { return worker_.joinable(); }

  // Starts RunAndReport on the worker thread and returns at once; does nothing and returns
  // false while a run goes on. `observer`, when given, is called on the worker thread and
  // must live until the report is given.
  bool Start(const std::string& target, const std::string& source, const TSyncOptions& options,
             TSyncObserver* observer = nullptr);

  // Brings `shown`, the window's log lines, up to date with the run's. Once the run has ended
  // (and its last lines are shown), returns its report, once; then Running is false.
  std::optional<TRunReport> ShowProgress(TLogLines& shown);

 private:
  TRunLines lines_;
  TRunReport report_;
  std::atomic<bool> finished_ = false;
  std::thread worker_;
};
