#include "TStringList.h"

#include <stdexcept>

namespace {

// The key under which names equal without regard to letter case meet: the one definition of
// that equality, used by the index and nowhere else.
std::string FoldCase(const std::string& s) {
  std::string folded = s;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

void TStringList::Add(const std::string& s) {
  const int slot = static_cast<int>(items_.size());
  items_.push_back(s);
  present_.AddTaken();
  slotsByName_[s].insert(slot);
  slotsByFoldedName_[FoldCase(s)].insert(slot);
}

const std::string& TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Get: no such index");
  return items_[static_cast<size_t>(present_.FindTaken(index))];
}

int TStringList::IndexOfFirst(const TSlots& slots, const std::string& key) const {
  const auto found = slots.find(key);
  if (found == slots.end()) return -1;
  return present_.TakenBefore(*found->second.begin());
}

int TStringList::IndexOf(const std::string& s) const {
  return IndexOfFirst(slotsByFoldedName_, FoldCase(s));
}

int TStringList::IndexOfExact(const std::string& s) const {
  return IndexOfFirst(slotsByName_, s);
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: no such index");
  const int slot = present_.FindTaken(index);
  std::string& item = items_[static_cast<size_t>(slot)];
  const auto forget = [slot](TSlots& slots, const std::string& key) {
    const auto found = slots.find(key);
    found->second.erase(slot);
    if (found->second.empty()) slots.erase(found);
  };
  forget(slotsByName_, item);
  forget(slotsByFoldedName_, FoldCase(item));
  present_.Free(slot);
  std::string().swap(item);
}
