#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// An ordered, unsorted list of strings, which it owns. Names are bytes; matching without
// regard to letter case compares their FoldNameCase keys, so names match as the system's
// case-insensitive file names do; bytes that are not valid UTF-8 are matched as they are.
//
// The strings are kept in a vector and found through a hash map from those keys to their
// places, made at the first search. A deleted string leaves its place empty until an index is
// next asked for; then the places close up. A run looks names up and deletes them by name, so
// it never moves the strings behind a deleted one.
class TStringList {
 public:
  void Add(const std::string& s);
  int Count() const { return count_; }
  const std::string& Get(int index) const;
  // The index of the first string equal to `s` without regard to letter case, or -1.
  int IndexOf(const std::string& s) const;
  // The index of the first string equal to `s` byte for byte, or -1.
  int IndexOfExact(const std::string& s) const;
  void Delete(int index);

  // By name, without an index.
  bool ContainsExact(const std::string& s) const;
  // Delete the first string equal to `s` byte for byte, or without regard to letter case;
  // false when there is none.
  bool DeleteExact(const std::string& s);
  bool DeleteLike(const std::string& s);

 private:
  static constexpr int kNoPlace = -1;
  // The place of the first string equal to `s` without regard to case, and byte for byte
  // when `exact`; kNoPlace when there is none.
  int FirstPlace(const std::string& s, bool exact) const;
  void DeleteAt(int place);
  // Leaves out the empty places, so that each place is the string's index again.
  void CloseUp() const;

  struct TEntry {
    std::string text;
    bool deleted = false;
  };
  mutable std::vector<TEntry> entries_;
  int count_ = 0;
  mutable int emptyPlaces_ = 0;
  // For each folded string, the places of the strings left that fold to it, in order. Made
  // again after the places close up.
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, std::vector<int>> places_;
};
