#pragma once

#include <string>

// How many of a run's names came to each end, as its lines tell.
struct TRunCounts {
  int merged = 0;     // "NAME ------- N events added"
  int equal = 0;      // "NAME files equal"
  int copied = 0;     // "NAME - copyed"
  int leftAlone = 0;  // "NAME - not merged: REASON" and "NAME - not copied: REASON"

  bool operator==(const TRunCounts&) const = default;
};

// What the window tells the user when a run has ended.
struct TRunReport {
  enum class TKind {
    kDone,          // nothing to tell: the lines say it all
    kBackupFailed,  // a backup could not be made: the system's error number, then the error
    kFailed,        // the run ended early: the message is its error's
  };
  TKind kind = TKind::kDone;
  std::string message;
  // The names finished before the run ended.
  TRunCounts counts;
};
