#pragma once

#include <string>
#include <vector>

// How many of a run's names came to each end, as their outcomes tell.
struct TRunCounts {
  int merged = 0;      // the source's records were merged into the target
  int equal = 0;       // both folders held the same bytes
  int copied = 0;      // copied to the folder that lacked it
  int leftAlone = 0;   // the name, or its source file, was left alone for a reason
  int notReached = 0;  // the run ended before it got to the name

  bool operator==(const TRunCounts&) const = default;
};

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
