#include "TRunLines.h"

#include <string_view>
#include <utility>

namespace {

constexpr size_t kNotRewritten = std::string::npos;

// The outcomes a run writes after a name, as the window's lines show them.
constexpr std::string_view kEqual = " files equal";
constexpr std::string_view kMergedBefore = " ------- ";
constexpr std::string_view kMergedAfter = " events added";
constexpr std::string_view kNotMerged = " - not merged: ";
constexpr std::string_view kCopied = " - copyed";
constexpr std::string_view kNotCopied = " - not copied: ";

}  // namespace

void TRunLines::Clear() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
  nameLengths_.clear();
  listed_.reset();
  // What came before a clear need never be shown.
  changes_.clear();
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
  std::string& old = lines_.at(static_cast<size_t>(index));
  if (!listed_) listed_ = lines_.size();
  size_t& nameLength = nameLengths_[static_cast<size_t>(index)];
  if (nameLength == kNotRewritten && line.starts_with(old)) nameLength = old.size();
  old = line;
  changes_.push_back({TChange::TKind::kPut, index, line});
}

void TRunLines::Add(const std::string& line) {
  const std::lock_guard lock(mutex_);
  lines_.push_back(line);
  nameLengths_.push_back(kNotRewritten);
  changes_.push_back({TChange::TKind::kAdd, 0, line});
}

TRunCounts TRunLines::Counts(bool finished) const {
  const std::lock_guard lock(mutex_);
  // With no line rewritten, the lines are all the listing's, unless the run got to its end
  // with an empty listing: then they are all the copies'.
  const size_t listed = listed_.value_or(finished ? 0 : lines_.size());
  TRunCounts counts;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = lines_[i];
    if (i < listed) {
      if (nameLengths_[i] == kNotRewritten) continue;
      const std::string_view outcome = line.substr(nameLengths_[i]);
      if (outcome == kEqual) {
        ++counts.equal;
      } else if (outcome.starts_with(kMergedBefore) && outcome.ends_with(kMergedAfter)) {
        ++counts.merged;
      } else if (outcome.starts_with(kNotMerged)) {
        ++counts.leftAlone;
      }
    } else if (line.ends_with(kCopied)) {
      ++counts.copied;
    } else if (line.find(kNotCopied) != std::string_view::npos) {
      ++counts.leftAlone;
    }
  }
  return counts;
}

void TRunLines::ShowChanges(TLogLines& shown) {
  std::vector<TChange> changes;
  {
    const std::lock_guard lock(mutex_);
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
