#pragma once

#include <vector>

// Which of a growing row of slots are taken, with the count of taken slots before any slot and
// the slot of the k-th taken one, each in time logarithmic in the number of slots (a Fenwick
// tree over 0/1 counts). It lets a list that leaves gaps where items are removed give every
// item its position among those left without closing the gaps.
class TPresenceTree {
 public:
  // Appends a taken slot.
  void AddTaken();
  // Frees a taken slot.
  void Free(int slot);
  // The number of taken slots before `slot`.
  int TakenBefore(int slot) const;
  // The slot of the taken slot with `rank` taken slots before it; `rank` is below Taken().
  int FindTaken(int rank) const;
  int Taken() const { return taken_; }

 private:
  void AddAt(int slot, int delta);

  // counts_[i - 1] holds the taken slots in (i - lowbit(i), i], 1-based.
  std::vector<int> counts_;
  int taken_ = 0;
};
