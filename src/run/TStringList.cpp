#include "TStringList.h"

#include <stdexcept>

#include "files/name_case.h"

void TStringList::Add(const std::string& s) {
  items_.push_back(s);
  present_.AddTaken();
  if (indexed_) Link(static_cast<int>(items_.size()) - 1);
}

const std::string& TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Get: no such index");
  return items_[static_cast<size_t>(present_.FindTaken(index))];
}

// Appends the slot, the last one so far, to the chain of its key.
void TStringList::Link(int slot) const {
  nextSlot_.push_back(kNoSlot);
  const auto [first, isNew] =
      firstSlot_.try_emplace(FoldNameCase(items_[static_cast<size_t>(slot)]), slot);
  if (isNew) return;
  int last = first->second;
  while (nextSlot_[static_cast<size_t>(last)] != kNoSlot)
    last = nextSlot_[static_cast<size_t>(last)];
  nextSlot_[static_cast<size_t>(last)] = slot;
}

void TStringList::Unlink(int slot) {
  const auto first = firstSlot_.find(FoldNameCase(items_[static_cast<size_t>(slot)]));
  const int next = nextSlot_[static_cast<size_t>(slot)];
  if (first->second == slot) {
    if (next == kNoSlot) {
      firstSlot_.erase(first);
    } else {
      first->second = next;
    }
    return;
  }
  int before = first->second;
  while (nextSlot_[static_cast<size_t>(before)] != slot)
    before = nextSlot_[static_cast<size_t>(before)];
  nextSlot_[static_cast<size_t>(before)] = next;
}

int TStringList::FirstSlotLike(const std::string& s) const {
  if (Count() == 0) return kNoSlot;
  if (!indexed_) {
    // Deleted slots are left out, as Delete unlinks them once indexed.
    nextSlot_.reserve(items_.size());
    for (size_t slot = 0; slot < items_.size(); ++slot) {
      const int taken = static_cast<int>(slot);
      if (present_.TakenBefore(taken + 1) > present_.TakenBefore(taken)) {
        Link(taken);
      } else {
        nextSlot_.push_back(kNoSlot);
      }
    }
    indexed_ = true;
  }
  const auto first = firstSlot_.find(FoldNameCase(s));
  return first == firstSlot_.end() ? kNoSlot : first->second;
}

int TStringList::IndexOf(const std::string& s) const {
  const int slot = FirstSlotLike(s);
  return slot == kNoSlot ? -1 : present_.TakenBefore(slot);
}

int TStringList::IndexOfExact(const std::string& s) const {
  for (int slot = FirstSlotLike(s); slot != kNoSlot; slot = nextSlot_[static_cast<size_t>(slot)]) {
    if (items_[static_cast<size_t>(slot)] == s) return present_.TakenBefore(slot);
  }
  return -1;
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: no such index");
  const int slot = present_.FindTaken(index);
  if (indexed_) Unlink(slot);
  present_.Free(slot);
  std::string().swap(items_[static_cast<size_t>(slot)]);
}
