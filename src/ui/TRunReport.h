#pragma once

#include <string>
#include <vector>

#include "run/TRunCounts.h"

// What the window tells the user when a run has ended.
struct TRunReport {
  enum class TKind {
    kDone,          // nothing to tell: the lines say it all
    kBackupFailed,  // a backup could not be made: the system's error number, then the error
    kFailed,        // the run ended early: the message is its error's
    kStopped,       // the window asked the run to stop, and it did
  };
  TKind kind = TKind::kDone;
  std::string message;
  // The names finished before the run ended, and those it did not reach.
  TRunCounts counts;
  // What the run told that no line tells, such as a target put back from its saved copy.
  std::vector<std::string> notices;
};
