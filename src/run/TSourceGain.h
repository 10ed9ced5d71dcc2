#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/h_tr2.h"

// Counts what a merge gives the source in a both-ways run: the target's records that were not
// the source's already (the records kept from the target, less the source's dropped as theirs).
class TSourceGain final : public TMergeObserver {
 public:
  void RecordTaken(TStream&, const THistRecord&) override {}
  void RecordKept(TStream&, const THistRecord&) override { ++kept_; }
  void RecordDropped(TStream&, const THistRecord&) override { ++dropped_; }
  // Counts the records of the part a merge began with unchanged, which its observer is not told of.
  void CountStart(const TMergeStart& start) {
    kept_ += start.RecordsKept();
    dropped_ += start.RecordsDropped();
  }
  int32_t Gained() const {
    return static_cast<int32_t>(
        std::clamp<int64_t>(kept_ - dropped_, 0, std::numeric_limits<int32_t>::max()));
  }

 private:
  int64_t kept_ = 0;
  int64_t dropped_ = 0;
};
