#pragma once

// The merge of two files held in memory, for tests that need what a run writes.

#include <cstdint>

#include "engine/h_tr2.h"
#include "history_builder.h"
#include "stream/TMemoryStream.h"

namespace testing_history {

struct TMerged {
  Bytes bytes;
  int32_t added;
};

inline TMerged Merge(const Bytes& a, const Bytes& b) {
  TMemoryStream inA(a), inB(b), out;
  const int32_t added = MergeHistories(inA, inB, out);
  return {out.Bytes(), added};
}

}  // namespace testing_history
