#include "TPresenceTree.h"

#include <cstddef>

namespace {

int LowBit(int i) {
  return i & -i;
}

}  // namespace

void TPresenceTree::AddTaken() {
  // The new node covers its own slot and the slots of the nodes below it that end inside its
  // range: their counts are summed in from the nodes that already hold them.
  const int i = static_cast<int>(counts_.size()) + 1;
  int sum = 1;
  for (int j = i - 1; j > i - LowBit(i); j -= LowBit(j)) sum += counts_[static_cast<size_t>(j - 1)];
  counts_.push_back(sum);
  ++taken_;
}

void TPresenceTree::Free(int slot) {
  AddAt(slot, -1);
  --taken_;
}

void TPresenceTree::AddAt(int slot, int delta) {
  for (int i = slot + 1; i <= static_cast<int>(counts_.size()); i += LowBit(i)) {
    counts_[static_cast<size_t>(i - 1)] += delta;
  }
}

int TPresenceTree::TakenBefore(int slot) const {
  int sum = 0;
  for (int i = slot; i > 0; i -= LowBit(i)) sum += counts_[static_cast<size_t>(i - 1)];
  return sum;
}

int TPresenceTree::FindTaken(int rank) const {
  // Descends from the largest power of two: `at` ends as the number of slots before the one
  // wanted, all of which together hold `rank` taken slots.
  const int size = static_cast<int>(counts_.size());
  int step = 1;
  while (step * 2 <= size) step *= 2;
  int at = 0;
  for (; step > 0; step /= 2) {
    if (at + step <= size && counts_[static_cast<size_t>(at + step - 1)] <= rank) {
      at += step;
      rank -= counts_[static_cast<size_t>(at - 1)];
    }
  }
  return at;
}
