/*
 * Each edit is made twice under one lock: on the lines themselves, and as an entry in a list of
 * changes. ShowChanges later replays that list on the window's lines.
 */
#include "TRunLines.h"

#include <utility>

void TRunLines::Clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
  // What came before a clear need never be shown.
  changes_.clear();
  // Still recorded, since `shown` may hold lines from earlier calls.
  changes_.push_back({TChange::TKind::kClear, 0, {}});
}

int TRunLines::Count() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(lines_.size());
}

std::string TRunLines::Get(int index) const {
  const std::lock_guard lock(mutex_);
  return lines_.at(static_cast<size_t>(index));
}

void TRunLines::Put(int index, const std::string& line) {
  const std::lock_guard lock(mutex_);
  // A bad index throws here, before the change is recorded, so it is never replayed.
  lines_.at(static_cast<size_t>(index)) = line;
  changes_.push_back({TChange::TKind::kPut, index, line});
}

void TRunLines::Add(const std::string& line) {
  const std::lock_guard lock(mutex_);
  lines_.push_back(line);
  changes_.push_back({TChange::TKind::kAdd, 0, line});
}

void TRunLines::ShowChanges(TLogLines& shown) {
  std::vector<TChange> changes;
  {
    const std::lock_guard lock(mutex_);
    // Taking the list whole lets the run go on editing while `shown` is brought up to date.
    changes.swap(changes_);
  }
  for (const TChange& change : changes) {
    switch (change.kind) {
      case TChange::TKind::kClear:
        shown.Clear();
        break;
      case TChange::TKind::kPut:
        shown.Put(change.index, change.line);
        break;
      case TChange::TKind::kAdd:
        shown.Add(change.line);
        break;
    }
  }
}
