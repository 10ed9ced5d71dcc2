#pragma once

// Several copies of one history, as several computers hold it: the pairs of one seed share
// their past, and each pair's source adds the own records of one more computer. Pairs of one
// seed draw their own records alike, at the same time stamps; each computer's own events are
// moved by a few microseconds of its own, as two computers' messages are never sent at one
// instant. (The merge tells two events of one stamp apart only where they meet in order.)

#include <cstring>
#include <vector>

#include "engine/history_format.h"
#include "tools/history_generator.h"

namespace testing_history {

// `copies` copies (two or more) of one history file: the first a pair's target, each other one
// the source of a pair drawn from the same seed, with its own share of later records.
inline std::vector<history_gen::Bytes> MakeCopies(uint64_t seed, int copies,
                                                  history_gen::PairShape shape) {
  std::vector<history_gen::Bytes> out;
  const double own = shape.sourceOwn;
  for (int k = 1; k < copies; ++k) {
    history_gen::HistoryGenerator generator(seed);
    shape.sourceOwn = own * (1.0 + 0.5 * (k - 1));
    history_gen::HistoryPair pair = generator.MakePair(shape);
    if (k == 1) out.push_back(std::move(pair.target.bytes));
    for (const history_gen::PlannedRecord& own : pair.sourceOnly) {
      if (own.marker != history_format::kEventMarker) continue;
      const double when = own.when + 1e-7 * k;
      std::memcpy(pair.source.bytes.data() + own.position + history_format::kWhenAt, &when,
                  sizeof when);
    }
    out.push_back(std::move(pair.source.bytes));
  }
  return out;
}

}  // namespace testing_history
