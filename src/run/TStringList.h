#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "TPresenceTree.h"

// An ordered, unsorted list of strings, which it owns. Names are bytes; matching without
// regard to letter case compares their FoldNameCase keys, so names match as the system's
// case-insensitive file names do; bytes that are not valid UTF-8 are matched as they are.
// Strings are found through an index of those keys, made at the first search, so that finding
// and deleting each of n names costs about log n, not n.
class TStringList {
 public:
  void Add(const std::string& s);
  int Count() const { return present_.Taken(); }
  const std::string& Get(int index) const;
  // The index of the first string equal to `s` without regard to letter case, or -1.
  int IndexOf(const std::string& s) const;
  // The index of the first string equal to `s` byte for byte, or -1.
  int IndexOfExact(const std::string& s) const;
  void Delete(int index);

 private:
  static constexpr int kNoSlot = -1;
  // The first slot of the strings equal to `s` without regard to letter case, or kNoSlot.
  int FirstSlotLike(const std::string& s) const;
  void Link(int slot) const;
  void Unlink(int slot);

  // Every string added, in order; a deleted one leaves its slot empty, so that the slots in
  // the index stay true. An index is a position among the strings left.
  std::vector<std::string> items_;
  TPresenceTree present_;
  // The index: for each case-folded string, the first slot holding one, and from each slot the
  // next one holding an equal string without regard to case (strings that differ only in case
  // are few, so walking them is cheap). Made only once the list is searched.
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, int> firstSlot_;
  mutable std::vector<int> nextSlot_;
};
