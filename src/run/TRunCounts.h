#pragma once

#include <map>
#include <string>

#include "TNameOutcome.h"

// How many of a run's names came to each end, as their outcomes tell.
struct TRunCounts {
  int merged = 0;      // the source's records were merged into the target
  int equal = 0;       // both folders held the same bytes
  int copied = 0;      // copied to the folder that lacked it
  int leftAlone = 0;   // the name, or its source file, was left alone for a reason
  int notReached = 0;  // the run ended before it got to the name

  bool operator==(const TRunCounts&) const = default;
};

// Counts a run's names as the run finishes them (TSyncObserver::NameDone), for the front ends'
// account of a run: the window's title, korva-sync's last line.
class TRunTally {
 public:
  // The run has `total` names to do: the target's history files and the copies it is to make
  // (TSyncObserver::FilesDone).
  void NamesToDo(int total) { namesToDo_ = total; }
  // The run finished the name on line `line` with `outcome`. A line told again (a run over
  // several folders tells each line's outcome as each folder's turn adds to it) counts once,
  // as last told.
  void Count(int line, const TNameOutcome& outcome);
  // The counts once the run has ended, having listed `lines` lines. The names without an
  // outcome were not reached: of the lines, or of the names to do where they are more.
  TRunCounts Counts(int lines) const;

 private:
  // Each line's end, as last told.
  enum class TEnd { kMerged, kEqual, kCopied, kLeftAlone, kNone };
  std::map<int, TEnd> ends_;
  int namesToDo_ = 0;
};

// The counts in words: "3 merged, 1 equal, 1 copied, 0 left alone, 0 not reached".
std::string CountsText(const TRunCounts& counts);
