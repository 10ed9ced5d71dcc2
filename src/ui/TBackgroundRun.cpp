#include "TBackgroundRun.h"

#include <exception>

TRunReport RunAndReport(const std::string& target, const std::string& source, TLogLines& lines,
                        const TSyncOptions& options, TSyncObserver* observer) {
  try {
    SyncFolders(target, source, lines, options, observer);
  } catch (const EBackupCopyError& error) {
    // The system's error number in decimal comes first; the error names the file, its backup
    // and the system's reason.
    return {TRunReport::TKind::kBackupFailed,
            std::to_string(error.ErrorCode()) + ": " + error.what(),
            {},
            {}};
  } catch (const EMergeError& error) {
    // The failure alone: the run's notice tells of the target's restore.
    try {
      std::rethrow_if_nested(error);
    } catch (const std::exception& failure) {
      return {TRunReport::TKind::kFailed, failure.what(), {}, {}};
    }
    return {TRunReport::TKind::kFailed, error.what(), {}, {}};
  } catch (const ERunStopped& error) {
    return {TRunReport::TKind::kStopped, error.what(), {}, {}};
  } catch (const std::exception& error) {
    return {TRunReport::TKind::kFailed, error.what(), {}, {}};
  }
  return {};
}

TBackgroundRun::~TBackgroundRun() {
  if (worker_.joinable()) worker_.join();
}

bool TBackgroundRun::Start(const std::string& target, const std::string& source,
                           const TSyncOptions& options, TSyncObserver* observer) {
  if (Running()) return false;
  finished_ = false;
  watch_ = std::make_unique<TRunWatch>(observer);
  progress_ = TRunProgress();
  captionShown_ = TClock::now();
  worker_ = std::thread([this, target, source, options] {
    report_ = RunAndReport(target, source, lines_, options, watch_.get());
    if (report_.kind != TRunReport::TKind::kDone) watch_->MarkNotReached(lines_);
    report_.counts = watch_->Counts(lines_.Count());
    report_.notices = watch_->Notices();
    finished_ = true;  // publishes report_ and the last lines to the window's thread
    wake_();
  });
  return true;
}

void TBackgroundRun::RequestStop() {
  if (Running()) watch_->RequestStop();
}

std::optional<TRunReport> TBackgroundRun::ShowProgress(TLogLines& shown) {
  if (!Running()) return std::nullopt;
  const bool finished = finished_;
  // The progress is taken first, so that the lines shown hold at least the names it counts
  // as done.
  watch_->Feed(progress_);
  lines_.ShowChanges(shown);
  if (!finished) return std::nullopt;
  worker_.join();
  return report_;
}

bool TBackgroundRun::CaptionDue(TClock::time_point now) {
  if (!Running() || now - captionShown_ < std::chrono::milliseconds(kShowCaptionIntervalMs)) {
    return false;
  }
  captionShown_ = now;
  return true;
}
