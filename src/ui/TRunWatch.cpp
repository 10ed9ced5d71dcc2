/*
 * Gathers what a run tells on its worker thread until the window's thread collects it with Feed.
 * The gathered state is guarded by mutex_, which is released before next_ is called, so a slow
 * observer never keeps Feed waiting. Once the run has ended, Counts, MarkNotReached and Notices
 * supply its report.
 */
#include "TRunWatch.h"

void TRunWatch::FilesDone(int done, int total) {
  {
    const std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    tally_.NamesToDo(total);
  }
  if (next_ != nullptr) next_->FilesDone(done, total);
}

void TRunWatch::NameBegun(const std::string& name) {
  {
    const std::lock_guard lock(mutex_);
    name_ = name;
    nameChanged_ = true;
  }
  if (next_ != nullptr) next_->NameBegun(name);
}

void TRunWatch::BytesWritten(int64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    // Adds up between feeds: writes of 4096 and 1024 bytes reach the progress as one 5120.
    bytesUnfed_ += bytes;
  }
  if (next_ != nullptr) next_->BytesWritten(bytes);
}

void TRunWatch::BytesCompared(int64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    comparedUnfed_ += bytes;
  }
  if (next_ != nullptr) next_->BytesCompared(bytes);
}

void TRunWatch::NameDone(int line, const TNameOutcome& outcome) {
  {
    const std::lock_guard lock(mutex_);
    const auto at = static_cast<size_t>(line);
    if (reached_.size() <= at) reached_.resize(at + 1);
    reached_[at] = true;
    tally_.Count(line, outcome);
  }
  if (next_ != nullptr) next_->NameDone(line, outcome);
}

void TRunWatch::RecordToAdd(int line, const TRecordSeen& record) {
  if (next_ != nullptr) next_->RecordToAdd(line, record);
}

void TRunWatch::Notice(const std::string& message) {
  {
    const std::lock_guard lock(mutex_);
    notices_.push_back(message);
  }
  if (next_ != nullptr) next_->Notice(message);
}

bool TRunWatch::StopRequested() {
  // Asked before stop_ is looked at, so next_ is polled even when a stop is already set.
  const bool nextAsks = next_ != nullptr && next_->StopRequested();
  return stop_ || nextAsks;
}

void TRunWatch::Feed(TRunProgress& progress) {
  const std::lock_guard lock(mutex_);
  progress.FilesDone(done_, total_);
  // Of several names begun since the last feed, only the latest is passed on.
  if (nameChanged_) progress.NameBegun(name_);
  nameChanged_ = false;
  progress.BytesWritten(bytesUnfed_);
  bytesUnfed_ = 0;
  progress.BytesCompared(comparedUnfed_);
  comparedUnfed_ = 0;
}

TRunCounts TRunWatch::Counts(int lines) const {
  const std::lock_guard lock(mutex_);
  return tally_.Counts(lines);
}

void TRunWatch::MarkNotReached(TLogLines& lines) const {
  const std::lock_guard lock(mutex_);
  for (int i = 0; i < lines.Count(); ++i) {
    const auto at = static_cast<size_t>(i);
    // Lines beyond the end of reached_ were never done, so they are marked too.
    if (at < reached_.size() && reached_[at]) continue;
    lines.Put(i, lines.Get(i) + std::string(kNotReachedText));
  }
}

std::vector<std::string> TRunWatch::Notices() const {
  const std::lock_guard lock(mutex_);
  return notices_;
}
