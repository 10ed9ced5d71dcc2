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
            {}};
  } catch (const std::exception& error) {
    return {TRunReport::TKind::kFailed, error.what(), {}};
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
  worker_ = std::thread([this, target, source, options, observer] {
    report_ = RunAndReport(target, source, lines_, options, observer);
    report_.counts = lines_.Counts(report_.kind == TRunReport::TKind::kDone);
    finished_ = true;  // publishes report_ and the last lines to the window's thread
    wake_();
  });
  return true;
}

std::optional<TRunReport> TBackgroundRun::ShowProgress(TLogLines& shown) {
  if (!Running()) return std::nullopt;
  const bool finished = finished_;
  lines_.ShowChanges(shown);
  if (!finished) return std::nullopt;
  worker_.join();
  return report_;
}
