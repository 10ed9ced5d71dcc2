#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "TRunLines.h"
#include "TRunReport.h"
#include "TRunWatch.h"
#include "run/TRunProgress.h"
#include "run/sync_folders.h"

// One run as Start makes it: SyncFolders over the two folder texts, its failure turned into
// what the window shows. The report's counts and notices are left to the caller, who watches.
TRunReport RunAndReport(const std::string& target, const std::string& source, TLogLines& lines,
                        const TSyncOptions& options, TSyncObserver* observer = nullptr);

// How often the window's thread shows the run's progress: often enough that the log box
// follows the run line by line to the eye, and seldom enough that painting it costs the run
// nothing to speak of.
inline constexpr int kShowProgressIntervalMs = 30;
// How often the title tells the progress: a title that changes faster cannot be read.
inline constexpr int kShowCaptionIntervalMs = 250;

// Start's run on a worker thread of its own, so that the window's thread goes on answering the
// system (painting, moving, telling the system it is alive) however long the run takes. At most
// one run goes on at a time. The window's thread calls Start and, while Running, ShowProgress
// every kShowProgressIntervalMs, and once more when it is woken: that is the only place the
// run's lines reach the log box. The destructor waits for a run that is still going.
class TBackgroundRun {
 public:
  using TClock = TRunProgress::TClock;

  // `wake` is called on the worker thread as a run ends, to have the window's thread call
  // ShowProgress at once: the user sees the end when it comes, not at the next look.
  explicit TBackgroundRun(std::function<void()> wake) : wake_(std::move(wake)) {}
  ~TBackgroundRun();
  TBackgroundRun(const TBackgroundRun&) = delete;
  TBackgroundRun& operator=(const TBackgroundRun&) = delete;

  // True from Start until ShowProgress has given the run's report.
  bool Running() const { return worker_.joinable(); }

  // Starts RunAndReport on the worker thread and returns at once; does nothing and returns
  // false while a run goes on. `observer`, when given, is told all the run tells, on the
  // worker thread, and must live until the report is given.
  bool Start(const std::string& target, const std::string& source, const TSyncOptions& options,
             TSyncObserver* observer = nullptr);

  // Has the run stop after the name at hand; its report is then kStopped.
  void RequestStop();
  bool StopAsked() const { return watch_ != nullptr && watch_->StopAsked(); }

  // Brings `shown`, the window's log lines, and Progress up to date with the run's. Once the
  // run has ended (and its last lines are shown), returns its report, once; then Running is
  // false.
  std::optional<TRunReport> ShowProgress(TLogLines& shown);
  // How far the run has come, as of the last ShowProgress.
  const TRunProgress& Progress() const { return progress_; }
  // True once every kShowCaptionIntervalMs while the run goes on: the title's turn.
  bool CaptionDue(TClock::time_point now = TClock::now());

 private:
  const std::function<void()> wake_;
  TRunLines lines_;
  TRunReport report_;
  std::unique_ptr<TRunWatch> watch_;
  TRunProgress progress_;
  TClock::time_point captionShown_;
  std::atomic<bool> finished_ = false;
  std::thread worker_;
};
