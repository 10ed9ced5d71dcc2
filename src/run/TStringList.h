#pragma once

#include <string>
#include <vector>

// An ordered, unsorted list of strings, which it owns. Names are bytes; matching without
// regard to letter case compares their FoldNameCase keys, so names match as the system's
// case-insensitive file names do; bytes that are not valid UTF-8 are matched as they are.
class TStringList {
 public:
  void Add(const std::string& s) { items_.push_back(s); }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Get(int index) const { return items_.at(static_cast<size_t>(index)); }
  // The index of the first string equal to `s` without regard to letter case, or -1.
  int IndexOf(const std::string& s) const;
  // The index of the first string equal to `s` byte for byte, or -1.
  int IndexOfExact(const std::string& s) const;
  void Delete(int index);

 private:
  std::vector<std::string> items_;
};
