#include "TRunCounts.h"

#include <algorithm>

void TRunTally::Count(const TNameOutcome& outcome) {
  ++outcomes_;
  // A merge whose source file was not written left that file alone: it counts there. A name
  // the source lacks counts nowhere.
  using TKind = TNameOutcome::TKind;
  if (outcome.LeftAlone()) {
    ++counts_.leftAlone;
  } else if (outcome.kind == TKind::kMerged) {
    ++counts_.merged;
  } else if (outcome.kind == TKind::kEqual) {
    ++counts_.equal;
  } else if (outcome.kind == TKind::kCopied || outcome.kind == TKind::kCopiedToSource) {
    ++counts_.copied;
  }
}

TRunCounts TRunTally::Counts(int lines) const {
  TRunCounts counts = counts_;
  counts.notReached = std::max(std::max(namesToDo_, lines) - outcomes_, 0);
  return counts;
}

std::string CountsText(const TRunCounts& counts) {
  return std::to_string(counts.merged) + " merged, " + std::to_string(counts.equal) + " equal, " +
         std::to_string(counts.copied) + " copied, " + std::to_string(counts.leftAlone) +
         " left alone, " + std::to_string(counts.notReached) + " not reached";
}
