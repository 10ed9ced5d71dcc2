/*
 * Turns each finished name's outcome into one end per line and adds the ends up only when Counts
 * is called, so a replaced end leaves no trace in the sums.
 */
#include "TRunCounts.h"

#include <algorithm>

void TRunTally::Count(int line, const TNameOutcome& outcome) {
  // A merge whose source file was not written left that file alone: it counts there. A name
  // the source lacks counts nowhere.
  using TKind = TNameOutcome::TKind;
  // Stays kNone for a kind not named below; the line is stored all the same, so it is not taken
  // for one not reached.
  TEnd end = TEnd::kNone;
  if (outcome.LeftAlone()) {
    end = TEnd::kLeftAlone;
  } else if (outcome.kind == TKind::kMerged) {
    end = TEnd::kMerged;
  } else if (outcome.kind == TKind::kEqual) {
    end = TEnd::kEqual;
  } else if (outcome.kind == TKind::kCopied || outcome.kind == TKind::kCopiedToSource) {
    end = TEnd::kCopied;
  }
  ends_[line] = end;
}

TRunCounts TRunTally::Counts(int lines) const {
  TRunCounts counts;
  for (const auto& [line, end] : ends_) {
    switch (end) {
      case TEnd::kMerged:
        ++counts.merged;
        break;
      case TEnd::kEqual:
        ++counts.equal;
        break;
      case TEnd::kCopied:
        ++counts.copied;
        break;
      case TEnd::kLeftAlone:
        ++counts.leftAlone;
        break;
      case TEnd::kNone:
        break;
    }
  }
  const int told = static_cast<int>(ends_.size());
  // With 5 names to do, 3 lines listed and 2 ends stored, this gives 5 - 2 = 3. The outer max
  // keeps it from going below 0.
  counts.notReached = std::max(std::max(namesToDo_, lines) - told, 0);
  return counts;
}

std::string CountsText(const TRunCounts& counts) {
  return std::to_string(counts.merged) + " merged, " + std::to_string(counts.equal) + " equal, " +
         std::to_string(counts.copied) + " copied, " + std::to_string(counts.leftAlone) +
         " left alone, " + std::to_string(counts.notReached) + " not reached";
}
