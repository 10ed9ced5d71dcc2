/*
 * Two numberings run through these methods: an index counts only the strings left, while a place
 * is a position in entries_, deleted ones included. They agree only while emptyPlaces_ is 0, so
 * the methods that take or give an index call CloseUp first, and those that work by name go
 * straight to places through FirstPlace.
 */
#include "TStringList.h"

#include <algorithm>
#include <stdexcept>

#include "files/name_case.h"

void TStringList::Add(const std::string& s) {
  entries_.push_back({s});
  ++count_;
  // Before the first search there is no map to keep up. Afterwards the new place is the highest so
  // far, so each list in places_ stays ascending and its first match is the earliest string.
  if (indexed_) places_[FoldNameCase(s)].push_back(static_cast<int>(entries_.size()) - 1);
}

const std::string& TStringList::Get(int index) const {
  // Checked against count_, as entries_ may still hold deleted strings: with three entries and one
  // deleted by name, index 2 throws.
  if (index < 0 || index >= count_) throw std::out_of_range("TStringList::Get: no such index");
  CloseUp();
  return entries_[static_cast<size_t>(index)].text;
}

int TStringList::IndexOf(const std::string& s) const {
  CloseUp();
  return FirstPlace(s, false);
}

int TStringList::IndexOfExact(const std::string& s) const {
  CloseUp();
  return FirstPlace(s, true);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= count_) throw std::out_of_range("TStringList::Delete: no such index");
  CloseUp();
  DeleteAt(index);
}

bool TStringList::ContainsExact(const std::string& s) const {
  return FirstPlace(s, true) != kNoPlace;
}

bool TStringList::DeleteExact(const std::string& s) {
  const int place = FirstPlace(s, true);
  if (place == kNoPlace) return false;
  DeleteAt(place);
  return true;
}

bool TStringList::DeleteLike(const std::string& s) {
  const int place = FirstPlace(s, false);
  if (place == kNoPlace) return false;
  DeleteAt(place);
  return true;
}

int TStringList::FirstPlace(const std::string& s, bool exact) const {
  if (count_ == 0) return kNoPlace;
  if (!indexed_) {
    for (size_t place = 0; place < entries_.size(); ++place) {
      // Delete can mark an entry while no map exists, so the first search may meet deleted ones.
      if (!entries_[place].deleted) {
        places_[FoldNameCase(entries_[place].text)].push_back(static_cast<int>(place));
      }
    }
    indexed_ = true;
  }
  const auto found = places_.find(FoldNameCase(s));
  if (found == places_.end()) return kNoPlace;
  for (const int place : found->second) {
    if (!exact || entries_[static_cast<size_t>(place)].text == s) return place;
  }
  return kNoPlace;
}

void TStringList::DeleteAt(int place) {
  TEntry& entry = entries_[static_cast<size_t>(place)];
  if (indexed_) {
    // The key comes from the text, so this must run before the text is emptied below.
    const auto found = places_.find(FoldNameCase(entry.text));
    std::vector<int>& alike = found->second;
    alike.erase(std::find(alike.begin(), alike.end(), place));
    if (alike.empty()) places_.erase(found);
  }
  entry.deleted = true;
  std::string().swap(entry.text);
  --count_;
  ++emptyPlaces_;
}

void TStringList::CloseUp() const {
  if (emptyPlaces_ == 0) return;
  std::erase_if(entries_, [](const TEntry& entry) { return entry.deleted; });
  emptyPlaces_ = 0;
  // Places have shifted: with 1 deleted out of 0, 1 and 2, the last string now stands at 1. The
  // next search builds the map anew.
  indexed_ = false;
  places_.clear();
}
