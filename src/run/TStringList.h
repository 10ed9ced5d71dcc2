#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "TPresenceTree.h"

// An ordered, unsorted list of strings, which it owns. Names are bytes; matching without
// regard to letter case folds the ASCII letters only, so a name that is not valid UTF-8 is
// matched like any other. Strings are found through an index, so that finding and deleting
// each of n names costs about log n, not n.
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
  using TSlots = std::unordered_map<std::string, std::set<int>>;
  int IndexOfFirst(const TSlots& slots, const std::string& key) const;

  // Every string added, in order; a deleted one leaves its slot empty, so that the slots in
  // the index stay true. An index is a position among the strings left.
  std::vector<std::string> items_;
  TPresenceTree present_;
  TSlots slotsByName_;
  TSlots slotsByFoldedName_;
};
