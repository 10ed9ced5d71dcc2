#include "TMergeGroup.h"

#include <algorithm>
#include <utility>

#include "TMergeOutput.h"
#include "TSourceGain.h"
#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "run_errors.h"
#include "saved_copy.h"
#include "stream/stream_errors.h"

namespace {

// A group stays small: a run killed while it rewrites a group's files leaves, besides the
// saved copy of the file it was writing, those of the group's files not yet written. The next
// run finds them equal to their files and removes them; should another program write such a
// file in between, that run takes the write for the interrupted rewrite's. Large files gain
// too from being written out together (the disk writes one while the next is made), so the
// bytes allow a few files of tens of MiB.
constexpr size_t kMergesAtMost = 32;
constexpr int64_t kBytesAtMost = int64_t{64} << 20;
// Nor do the lines wait long: the window shows them as they come, and where files are slow
// to copy (a USB stick, a network folder) a full group would hold them back for seconds.
constexpr size_t kNamesAtMost = 256;
constexpr std::chrono::milliseconds kWaitAtMost(250);

const std::string kInUse = "in use by another program";

// The failure of a name's rewrite as the run ends with it: its own failure nested in an
// EMergeError that tells of the files put back. Called while `failure` is handled.
std::exception_ptr MergeFailure(const std::exception& failure, const TPutBack& putBack) {
  try {
    std::throw_with_nested(
        EMergeError(std::string(failure.what()) + ". " + putBack.notice, putBack.restored));
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

TMergeGroup::TMergeGroup(TRunContext& run, TLogLines& lines, int total)
    : run_(run), lines_(lines), total_(total) {}

void TMergeGroup::Add(int index, TNameOutcome outcome) {
  TName name(index, std::move(outcome));
  // With no merge waiting, nothing holds the line back.
  if (merges_ == 0) return Put(name);
  names_.push_back(std::move(name));
}

void TMergeGroup::AddMerge(TMerge merge) {
  TName name(merge.index, TNameOutcome::Merged(merge.name, 0));
  name.stage = TStage::kCopying;
  name.source = std::move(merge.source);
  name.target = std::move(merge.targetRewrite);
  name.sourceSide = std::move(merge.sourceRewrite);
  name.start = std::move(merge.start);
  name.targetRead = merge.targetRead;
  name.sourceRead = merge.sourceRead;
  name.outcome.sourceReason = merge.sourceLeftAlone;
  for (const TRewrite* rewrite : {name.target.get(), name.sourceSide.get()}) {
    if (rewrite != nullptr) bytes_ += rewrite->Copied().size;
  }
  names_.push_back(std::move(name));
  if (merges_ == 0) firstMergeAdded_ = std::chrono::steady_clock::now();
  ++merges_;
}

bool TMergeGroup::Full() const {
  return merges_ >= kMergesAtMost || bytes_ >= kBytesAtMost || names_.size() >= kNamesAtMost ||
         (merges_ > 0 && std::chrono::steady_clock::now() - firstMergeAdded_ >= kWaitAtMost);
}

bool TMergeGroup::Rewrites(const TFileIdentity& identity) const {
  for (const TName& name : names_) {
    for (const TRewrite* rewrite : {name.target.get(), name.sourceSide.get()}) {
      if (rewrite != nullptr && rewrite->Copied().identity == identity) return true;
    }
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

  for (size_t i = 0; i < names_.size(); ++i) {
    TName& name = names_[i];
    if (name.stage != TStage::kCopying) continue;
    if (stopped || i > cut) {
      endAt(i, nullptr);
      Drop(name);
    } else if (std::exception_ptr failed = CheckAndName(name)) {
      endAt(i, failed);
    }
  }
  if (std::exception_ptr failed = MakeNamesDurable()) {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i].stage == TStage::kDropped) endAt(i, failed);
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
  // Each rewrite under way is finished, whatever became of the others: its files are
  // written. Its line is put only where no name before it failed or was not reached.
  for (size_t i = 0; i < names_.size(); ++i) {
    TName& name = names_[i];
    if (name.stage == TStage::kWritten) {
      if (std::exception_ptr failed = FinishRewrite(name)) endAt(i, failed);
    }
    if (name.stage != TStage::kDone) endAt(i, nullptr);
    if (i < cut || (i == cut && name.failureTold)) Put(name);
  }
  Clear();
  if (failure) std::rethrow_exception(failure);
  if (stopped) throw ERunStopped();
}

std::exception_ptr TMergeGroup::CheckAndName(TName& name) {
  try {
    if (name.target) {
      if (const std::string why = name.target->HoldAndCheck(); !why.empty()) {
        LeaveAlone(name, why);
        return nullptr;
      }
    }
  } catch (const EFileInUse&) {
    LeaveAlone(name, kInUse);
    return nullptr;
  } catch (...) {
    // As if this name had failed in its turn: nothing of it, nor of any name after it, is
    // done, and the copies made for those are dropped with them.
    Drop(name);
    name.stage = TStage::kFailed;
    return std::current_exception();
  }
  if (name.sourceSide) {
    // From here the source is read from its saved copy, and held for writing.
    name.source.reset();
    try {
      if (const std::string why = name.sourceSide->HoldAndCheck(); !why.empty()) {
        LeaveSourceAlone(name, why);
      }
    } catch (const EFileInUse&) {
      LeaveSourceAlone(name, kInUse);
    } catch (const std::exception& e) {
      LeaveSourceAlone(name, e.what());
    }
  }
  if (name.stage == TStage::kDone) return nullptr;
  try {
    if (name.target) name.target->NameSavedCopy();
  } catch (const EBackupCopyError& e) {
    // A name too long for its saved copy's name is that name's trouble alone, at every run.
    if (!file_services::SaysNameTooLong(e.ErrorCode())) {
      Drop(name);
      name.stage = TStage::kFailed;
      return std::current_exception();
    }
    LeaveAlone(name, "its saved copy's name " + Quoted(SavedCopyPathOf(name.target->Path())) +
                         " would be too long for the file system");
    return nullptr;
  } catch (...) {
    Drop(name);
    name.stage = TStage::kFailed;
    return std::current_exception();
  }
  if (name.sourceSide) {
    try {
      name.sourceSide->NameSavedCopy();
    } catch (const std::exception& e) {
      LeaveSourceAlone(name, e.what());
      if (name.stage == TStage::kDone) return nullptr;
    }
  }
  name.stage = TStage::kNamed;
  return nullptr;
}

std::exception_ptr TMergeGroup::MakeNamesDurable() {
  // All targets lie in one folder, and all sources in another: one flush of each makes every
  // saved copy's name there durable, and whatever was set aside there before.
  const TName* withTarget = nullptr;
  const TName* withSource = nullptr;
  for (const TName& name : names_) {
    if (name.stage != TStage::kNamed) continue;
    if (name.target) withTarget = &name;
    if (name.sourceSide) withSource = &name;
  }
  try {
    if (withTarget != nullptr) {
      ::MakeNamesDurable(withTarget->target->Path());
      targetUnflushed_ = false;
    }
    if (withSource != nullptr) {
      ::MakeNamesDurable(withSource->sourceSide->Path());
      sourceUnflushed_ = false;
    }
  } catch (...) {
    for (TName& name : names_) {
      if (name.stage == TStage::kNamed) Drop(name);
    }
    return std::current_exception();
  }
  return nullptr;
}

std::exception_ptr TMergeGroup::Rewrite(TName& name) {
  try {
    // The last looks before the first byte is written, each file held against other opens.
    try {
      if (name.target && !name.target->HoldForWriting()) {
        LeaveAlone(name, kChangedWhileSaved);
        return nullptr;
      }
    } catch (const EFileInUse&) {
      LeaveAlone(name, kInUse);
      return nullptr;
    }
    try {
      if (name.sourceSide && !name.sourceSide->HoldForWriting()) {
        LeaveSourceAlone(name, kChangedWhileSaved);
      }
    } catch (const EFileInUse&) {
      LeaveSourceAlone(name, kInUse);
    }
    if (name.stage == TStage::kDone) return nullptr;
  } catch (...) {
    Drop(name);
    name.stage = TStage::kFailed;
    return std::current_exception();
  }
  // What the merge reads: each side's old content, from its saved copy where it is rewritten.
  std::unique_ptr<TFileStream> a, b;
  std::string sourceFailure;
  TSourceGain gain;
  try {
    const std::string targetPath = run_.target + name.outcome.name;
    a = std::make_unique<TFileStream>(name.target ? SavedCopyPathOf(targetPath) : targetPath,
                                      TFileMode::fmOpenRead);
    if (name.sourceSide) {
      b = std::make_unique<TFileStream>(SavedCopyPathOf(name.sourceSide->Path()),
                                        TFileMode::fmOpenRead);
    }
    // The source's saved copy is its old content, which the output reads apart from the merge.
    TMergeOutput output(name.target ? &name.target->Output() : nullptr,
                        name.sourceSide ? &name.sourceSide->Output() : nullptr,
                        name.sourceSide ? b.get() : nullptr, run_.observer);
    // The target holds the merge's unchanged part already. The merge goes on after it only
    // where it reads the bytes the check read; else it is made from the beginning.
    const TFileState& readA = name.target ? name.target->Copied() : a->StateAtOpen();
    const TFileState& readB =
        name.sourceSide ? name.sourceSide->Copied() : name.source->StateAtOpen();
    const TMergeStart beginning;
    const TMergeStart& start = name.targetRead.Unchanged(readA) && name.sourceRead.Unchanged(readB)
                                   ? name.start
                                   : beginning;
    output.BeginWith(*a, start.UnchangedLength());
    gain.CountStart(start);
    name.outcome.added = MergeHistoriesFrom(start, *a, b ? *b : *name.source, output, gain);
    output.End();
    if (name.target) name.target->EndWriting();
    sourceFailure = output.SourceFailure();
    if (name.sourceSide && sourceFailure.empty()) {
      try {
        name.sourceSide->EndWriting();
      } catch (const EStreamError& e) {
        sourceFailure = e.what();
      }
    }
    // (Windows renames no file that is open.)
    a->Close();
    if (b) b->Close();
  } catch (const std::exception& failure) {
    // Both released, so that the saved copies can replace what was written.
    a.reset();
    b.reset();
    return PutBack(name, failure);
  }
  if (name.sourceSide) {
    if (sourceFailure.empty()) {
      name.outcome.addedToSource = gain.Gained();
    } else {
      name.sourceSide->PutBack("source file", run_.observer);
      name.sourceSide.reset();
      name.outcome.sourceReason = sourceFailure;
    }
  }
  name.stage = TStage::kWritten;
  return nullptr;
}

std::exception_ptr TMergeGroup::FinishRewrite(TName& name) {
  if (name.target) {
    try {
      name.target->Finish(run_.observer);
      targetUnflushed_ = true;
    } catch (const std::exception& failure) {
      return PutBack(name, failure);
    }
  }
  if (name.sourceSide) {
    try {
      name.sourceSide->Finish(run_.observer);
      sourceUnflushed_ = true;
    } catch (const std::exception& failure) {
      name.sourceSide->PutBack("source file", run_.observer);
      name.outcome.sourceReason = failure.what();
      name.outcome.addedToSource.reset();
    }
  }
  name.target.reset();
  name.sourceSide.reset();
  name.source.reset();  // its saved copy has left its name
  name.stage = TStage::kDone;
  return nullptr;
}

std::exception_ptr TMergeGroup::PutBack(TName& name, const std::exception& failure) {
  TPutBack putBack{true, ""};
  if (name.target) putBack = name.target->PutBack("target file", run_.observer);
  if (name.sourceSide) {
    const TPutBack source = name.sourceSide->PutBack("source file", run_.observer);
    if (!name.target) putBack = source;
  }
  name.target.reset();
  name.sourceSide.reset();
  name.source.reset();
  name.stage = TStage::kFailed;
  // Its line says what became of it, though the run ends with its failure.
  name.outcome = TNameOutcome::NotMerged(
      name.outcome.name, std::string("its rewrite failed: ") + failure.what() + "; " +
                             (putBack.restored ? "it was put back from its saved copy"
                                               : "its old content is in its saved copy"));
  name.failureTold = true;
  return MergeFailure(failure, putBack);
}

void TMergeGroup::LeaveSourceAlone(TName& name, const std::string& reason) {
  TakeAway(name.sourceSide, false);
  name.outcome.sourceReason = reason;
  name.outcome.addedToSource.reset();
  if (!name.target) {
    // Nothing else was to be written for it.
    name.source.reset();
    name.stage = TStage::kDone;
    return;
  }
  // The target's merge reads the source itself again.
  if (!name.source) {
    name.source =
        std::make_unique<TFileStream>(run_.source + name.outcome.name, TFileMode::fmOpenRead);
  }
}

void TMergeGroup::LeaveAlone(TName& name, const std::string& reason) {
  TakeAway(name.target, true);
  TakeAway(name.sourceSide, false);
  name.source.reset();
  name.outcome = TNameOutcome::NotMerged(name.outcome.name, reason);
  name.stage = TStage::kDone;
}

void TMergeGroup::Drop(TName& name) {
  TakeAway(name.target, true);
  TakeAway(name.sourceSide, false);
  name.source.reset();
  name.stage = TStage::kDropped;
}

void TMergeGroup::TakeAway(std::unique_ptr<TRewrite>& rewrite, bool inTarget) {
  if (!rewrite) return;
  if (rewrite->TakeAway(run_.observer)) (inTarget ? targetUnflushed_ : sourceUnflushed_) = true;
  rewrite.reset();
}

void TMergeGroup::Put(const TName& name) {
  lines_.Put(name.index, OutcomeLine(name.outcome));
  run_.observer.NameDone(name.index, name.outcome);
  run_.observer.FilesDone(++done_, total_);
}

void TMergeGroup::Clear() {
  names_.clear();
  merges_ = 0;
  bytes_ = 0;
}

void TMergeGroup::MakeEndDurable() {
  for (const auto& [unflushed, folder] :
       {std::pair{&targetUnflushed_, &run_.target}, std::pair{&sourceUnflushed_, &run_.source}}) {
    if (!*unflushed) continue;
    if (const file_services::TResult flushed = file_services::FlushFolderOf(*folder + ".");
        !flushed) {
      throw EWriteError("Cannot flush the folder " + Quoted(*folder) +
                        " to disk: " + file_services::SystemErrorText(flushed.Error()));
    }
    *unflushed = false;
  }
}
