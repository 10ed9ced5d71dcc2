#include "TMergeGroup.h"

#include <utility>

#include "run_errors.h"
#include "saved_copy.h"
#include "stream/stream_errors.h"

namespace {

// A group stays small: a run killed while it rewrites a group's targets leaves, besides the
// saved copy of the target it was writing, those of the group's targets not yet written. The
// next run finds them equal to their targets and removes them; should another program write
// such a target in between, that run takes the write for the interrupted rewrite's. Large
// files gain too from being written out together (the disk writes one while the next is
// made), so the bytes allow a few files of tens of MiB.
constexpr size_t kMergesAtMost = 32;
constexpr int64_t kBytesAtMost = int64_t{64} << 20;
// Nor do the lines wait long: the window shows them as they come, and where files are slow
// to copy (a USB stick, a network folder) a full group would hold them back for seconds.
constexpr size_t kNamesAtMost = 256;
constexpr std::chrono::milliseconds kWaitAtMost(250);

}  // namespace

TMergeGroup::TMergeGroup(TRunContext& run, TLogLines& lines, int listed)
    : run_(run), lines_(lines), listed_(listed) {}

void TMergeGroup::Add(int index, TNameOutcome outcome) {
  TName name(index, std::move(outcome));
  // With no merge waiting, nothing holds the line back.
  if (merges_ == 0) return Put(name);
  names_.push_back(std::move(name));
}

void TMergeGroup::AddMerge(int index, const std::string& name, std::unique_ptr<TFileStream> source,
                           file_services::TCopyUnderWay copy, bool olderBackup) {
  const int64_t bytes = copy.Original().size;
  TName merge(index, TNameOutcome::Merged(name, 0));
  merge.stage = TStage::kCopying;
  merge.targetPath = run_.target + name;
  merge.source = std::move(source);
  merge.copy = std::move(copy);
  merge.olderBackup = olderBackup;
  anyTargetPath_ = merge.targetPath;
  names_.push_back(std::move(merge));
  if (merges_ == 0) firstMergeAdded_ = std::chrono::steady_clock::now();
  ++merges_;
  bytes_ += bytes;
}

bool TMergeGroup::Full() const {
  return merges_ >= kMergesAtMost || bytes_ >= kBytesAtMost || names_.size() >= kNamesAtMost ||
         (merges_ > 0 && std::chrono::steady_clock::now() - firstMergeAdded_ >= kWaitAtMost);
}

bool TMergeGroup::Rewrites(const TFileIdentity& identity) const {
  for (const TName& name : names_) {
    if (name.stage == TStage::kCopying && name.copy.Original().identity == identity) return true;
  }
  return false;
}

bool TMergeGroup::Reads(const TFileIdentity& identity) const {
  for (const TName& name : names_) {
    if (name.source && name.source->StateAtOpen().identity == identity) return true;
  }
  return false;
}

void TMergeGroup::Finish() {
  // The first name that failed or was not reached: nothing after it is begun.
  size_t cut = names_.size();
  std::exception_ptr failure;
  bool stopped = run_.observer.StopRequested();
  const auto endAt = [&](size_t i, std::exception_ptr failed) {
    if (i < cut) cut = i;
    if (failed && !failure) failure = failed;
  };

  bool named = false;
  for (size_t i = 0; i < names_.size(); ++i) {
    TName& name = names_[i];
    if (name.stage != TStage::kCopying) continue;
    if (stopped || i > cut) {
      endAt(i, nullptr);
      Drop(name);
    } else if (std::exception_ptr failed = CheckAndName(name)) {
      endAt(i, failed);
    } else {
      named = named || name.stage == TStage::kNamed;
    }
  }
  if (named) {
    try {
      // All targets lie in one folder: one flush makes every saved copy's name durable, and
      // whatever was set aside there before.
      MakeNamesDurable(anyTargetPath_);
      unflushed_ = false;
    } catch (...) {
      for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i].stage != TStage::kNamed) continue;
        endAt(i, std::current_exception());
        Drop(names_[i]);
      }
    }
  }
  for (size_t i = 0; i < names_.size(); ++i) {
    TName& name = names_[i];
    if (name.stage != TStage::kNamed) continue;
    if (i > cut || stopped || (stopped = run_.observer.StopRequested())) {
      endAt(i, nullptr);
      Drop(name);
    } else if (std::exception_ptr failed = Rewrite(name)) {
      endAt(i, failed);
    }
  }
  // Each rewrite under way is finished, whatever became of the others: its target is
  // written. Its line is put only where no name before it failed or was not reached.
  for (size_t i = 0; i < names_.size(); ++i) {
    TName& name = names_[i];
    if (name.stage == TStage::kWritten) {
      if (std::exception_ptr failed = FinishRewrite(name)) endAt(i, failed);
    }
    if (name.stage != TStage::kDone) endAt(i, nullptr);
    if (i < cut) Put(name);
  }
  Clear();
  if (failure) std::rethrow_exception(failure);
  if (stopped) throw ERunStopped();
}

std::exception_ptr TMergeGroup::CheckAndName(TName& name) {
  try {
    // Held from here until it is written. Should another program have written it since it
    // was copied, the copy is no longer its old content.
    name.target = std::make_unique<TFileStream>(name.targetPath, TFileMode::fmOpenWrite);
    name.checked = name.target->StateAtOpen();
    if (!name.copy.Original().Unchanged(name.checked)) {
      LeaveAlone(name, "it changed while the run was saving a copy of it; the next run merges it");
      return nullptr;
    }
    NameSavedCopy(name.copy, name.targetPath);
    name.stage = TStage::kNamed;
    return nullptr;
  } catch (const EFileInUse&) {
    LeaveAlone(name, "in use by another program");
    return nullptr;
  } catch (...) {
    // As if this name had failed in its turn: nothing of it, nor of any name after it, is
    // done, and the copies made for those are dropped with them.
    name.target.reset();
    name.copy = file_services::TCopyUnderWay();
    name.source.reset();
    name.stage = TStage::kFailed;
    return std::current_exception();
  }
}

std::exception_ptr TMergeGroup::Rewrite(TName& name) {
  try {
    // The last look before it is written: nothing has written it while the group waited, nor
    // saved another file under its name.
    const file_services::TStateResult named = file_services::StateOf(name.targetPath);
    if (!name.checked.Unchanged(name.target->CurrentState()) || named.error != 0 ||
        named.state.identity != name.checked.identity) {
      LeaveAlone(name, "it changed while the run was saving a copy of it; the next run merges it");
      return nullptr;
    }
  } catch (...) {
    Drop(name);
    return std::current_exception();
  }
  try {
    name.outcome.added = WriteMergedTarget(name.target, *name.source, run_.observer);
    name.stage = TStage::kWritten;
    return nullptr;
  } catch (...) {
    // The target is put back from its saved copy, which stays as its backup.
    name.stage = TStage::kFailed;
    name.source.reset();
    return std::current_exception();
  }
}

std::exception_ptr TMergeGroup::FinishRewrite(TName& name) {
  try {
    const TBackupFate fate = run_.options.keepBackups ? TBackupFate::kKept
                             : name.olderBackup       ? TBackupFate::kRemovedWithOlder
                                                      : TBackupFate::kRemoved;
    FinishMergedTarget(name.target, fate, run_.observer);
    name.source.reset();  // its saved copy has left its name
    name.stage = TStage::kDone;
    unflushed_ = true;
    return nullptr;
  } catch (...) {
    name.target.reset();
    name.source.reset();
    name.stage = TStage::kFailed;
    return std::current_exception();
  }
}

void TMergeGroup::LeaveAlone(TName& name, const std::string& reason) {
  const bool named = name.stage == TStage::kNamed;
  name.target.reset();
  name.copy = file_services::TCopyUnderWay();
  if (named) {
    RemoveSavedCopy(name.targetPath, run_.observer);
    unflushed_ = true;
  }
  name.source.reset();
  name.outcome = TNameOutcome::NotMerged(name.outcome.name, reason);
  name.stage = TStage::kDone;
}

void TMergeGroup::Drop(TName& name) {
  const bool named = name.stage == TStage::kNamed;
  name.target.reset();
  name.copy = file_services::TCopyUnderWay();  // a copy not named is removed
  if (named) {
    RemoveSavedCopy(name.targetPath, run_.observer);
    unflushed_ = true;
  }
  name.source.reset();
  name.stage = TStage::kDropped;
}

void TMergeGroup::Put(const TName& name) {
  lines_.Put(name.index, OutcomeLine(name.outcome));
  run_.observer.NameDone(name.index, name.outcome);
  run_.observer.FilesDone(++done_, listed_);
}

void TMergeGroup::Clear() {
  names_.clear();
  merges_ = 0;
  bytes_ = 0;
}

void TMergeGroup::MakeEndDurable() {
  if (!unflushed_) return;
  if (const file_services::TResult flushed = file_services::FlushFolderOf(anyTargetPath_);
      !flushed) {
    throw EWriteError("Cannot flush the folder of " + Quoted(anyTargetPath_) +
                      " to disk: " + file_services::SystemErrorText(flushed.Error()));
  }
  unflushed_ = false;
}
