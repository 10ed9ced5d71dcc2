#include "sync_folders.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "TMergeGroup.h"
#include "TMergeOutput.h"
#include "TRecordsToAdd.h"
#include "TRewrite.h"
#include "TRunContext.h"
#include "TRunLocks.h"
#include "TSourceGain.h"
#include "TStringList.h"
#include "check_text.h"
#include "engine/h_tr2.h"
#include "engine/history_check.h"
#include "files/file_services.h"
#include "interrupted_merge.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "strike_name.h"
#include "sync_helpers.h"

namespace {

// One listed name as the first phase hands it on. Besides its line, it says what the listings
// showed beside it in each folder, and where each file's old content is read. That is the file
// itself, or for a dry run the saved copy a real run would first restore it from.
struct TListedName {
  int index;
  std::string name;
  TListedBeside besideTarget;
  TListedBeside besideSource;
  std::string targetContent;
  std::string sourceContent;
};

// What becomes of a rewritten file's saved copy, as the options and the listing have it. A
// file whose merge drops bytes that belong to no record keeps them in its backup: they exist
// nowhere else.
TBackupFate FateOf(const TSyncOptions& options, const TListedBeside& beside, int64_t dropped) {
  if (options.keepBackups || dropped > 0) return TBackupFate::kKept;
  return beside.backup ? TBackupFate::kRemovedWithOlder : TBackupFate::kRemoved;
}

// How many bytes of a file its merge drops: stray bytes, and a record cut off at the end.
int64_t DroppedBytes(const THistoryCheck& check) {
  return check.end == THistoryEnd::kWhole ? check.strayBytes
                                          : check.strayBytes + (check.size - check.endAt);
}

// A file that is not empty, yet holds no record, is no history file: a merge would empty it.
bool HoldsNoRecords(const THistoryCheck& check) {
  return check.size > 0 && check.events == 0 && check.specials == 0;
}
const std::string kHoldsNoRecords = "it holds no history records";

// Where a file's record runs past its end, on which a merge would fail every time: "\"…\" is
// damaged: the record at offset …". Empty when none does.
std::string WhereDamaged(const std::string& path, const THistoryCheck& check) {
  if (check.end != THistoryEnd::kPastEnd) return "";
  return Quoted(path) + " is damaged: " + RecordsEndText(check);
}

// Whether a failed open is the one file's trouble, which its name's line tells, or the run's.
bool IsTheFilesOwn(const EFOpenError& failure) {
  return !file_services::SaysRunCannotGoOn(failure.SystemError());
}

// A failed open as its name's line tells it: "cannot open file "…". Permission denied".
std::string OpenFailureText(const EFOpenError& failure) {
  std::string text = failure.what();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// What the source folder holds under `name`: a regular file when its listing showed one of
// exactly that name, so that most names need no look of their own. (Should it have been
// replaced since by something else, its open fails.)
file_services::TKindResult SourceKind(const TStringList& sourceNames, const std::string& name,
                                      const std::string& sourcePath) {
  if (sourceNames.ContainsExact(name)) return {file_services::TFileKind::kRegularFile, 0};
  return file_services::KindOf(sourcePath);
}

// Why the target file, which has more than one name, must not be written: it is a file of
// the source folder too. Empty when it is not; `sameFile` is set when it is the very file of
// its own name there, which then holds the same bytes.
std::string WhyNotWrittenAsALink(TRunContext& run, const std::string& name,
                                 const TFileState& target, bool& sameFile) {
  const TRunContext::TFileMatch match = run.SourceFileThatIs(target.identity);
  if (match.name.empty()) {
    if (match.error == 0) return "";
    return "cannot tell whether it is also a file of the source folder: " +
           file_services::SystemErrorText(match.error);
  }
  // The name the source is read by may differ in letter case from the one listed.
  const file_services::TStateResult source = file_services::StateOf(run.source + name);
  sameFile = source.error == 0 && source.state.identity == target.identity;
  return "it is the source folder's file " + Quoted(run.source + match.name) +
         " as well (a hard link), and the source is not written";
}

// Why the target file, which has more than one name, must not be written: it is also the
// target folder's file of another name, as a tool that removes duplicate files leaves two
// contacts' equal histories. Merged through both, it would hold both contacts' records. Empty
// when it is not.
std::string WhyNotWrittenAsOneOfTwoTargets(TRunContext& run, const std::string& name,
                                           const TFileState& target) {
  const TRunContext::TFileMatch match = run.OtherTargetFileThatIs(target.identity, name);
  if (!match.name.empty()) {
    return "it is the target folder's file " + Quoted(run.target + match.name) +
           " as well (a hard link), and one file cannot hold the histories of two names; give "
           "each name a file of its own";
  }
  if (match.error != 0) {
    return "cannot tell whether it is also another file of the target folder: " +
           file_services::SystemErrorText(match.error);
  }
  return "";
}

// Why a both-ways run must not write the source file: it may not be written, or it is a file
// of the target folder under another name. Empty when it may.
std::string WhyNotWrittenAsSource(TRunContext& run, const std::string& sourcePath,
                                  const TFileState& source, const TListedBeside& beside) {
  if (source.links > 1) {
    const TRunContext::TFileMatch match = run.TargetFileThatIs(source.identity);
    if (!match.name.empty()) {
      return "it is the target folder's file " + Quoted(run.target + match.name) +
             " as well (a hard link)";
    }
    if (match.error != 0) {
      return "cannot tell whether it is also a file of the target folder: " +
             file_services::SystemErrorText(match.error);
    }
  }
  return WhyNotRewritable(sourcePath, beside);
}

// Brings the target folder's file up to date from the source folder's file, which exists,
// and in a both-ways run the source's from the target's. A name finished at once (equal
// files, a dry run, a merge that changes nothing, a name left alone) goes to the group with
// its outcome; one to merge, with its source and the rewrites begun.
void SyncFile(TRunContext& run, TMergeGroup& group, const TListedName& listed) {
  const int index = listed.index;
  const std::string& name = listed.name;
  const std::string& targetContent = listed.targetContent;
  const std::string& sourceContent = listed.sourceContent;
  const std::string targetPath = run.target + name;
  const std::string sourcePath = run.source + name;
  // The target is opened first: which file it is decides whether it may be read or written.
  // A failure that is the one file's own is the name's outcome.
  std::optional<TFileStream> target;
  TFileState state;
  const auto openTarget = [&]() -> std::optional<TNameOutcome> {
    try {
      target.emplace(targetContent, TFileMode::fmOpenRead);
      state = target->StateAtOpen();
      return std::nullopt;
    } catch (const EFileInUse&) {
      return TNameOutcome::NotMerged(name, "in use by another program");
    } catch (const EFOpenError& e) {
      if (!IsTheFilesOwn(e)) throw;
      return TNameOutcome::NotMerged(name, OpenFailureText(e));
    }
  };
  if (std::optional<TNameOutcome> notOpened = openTarget()) return group.Add(index, *notOpened);
  if (group.Rewrites(state.identity)) {
    // Another name of this file waits in the group: its merge is done first, so that this
    // name merges into its result rather than into the same old content.
    target.reset();
    group.Finish();
    if (std::optional<TNameOutcome> notOpened = openTarget()) return group.Add(index, *notOpened);
  }
  if (state.links > 1) {
    bool sameFile = false;
    const std::string why = WhyNotWrittenAsALink(run, name, state, sameFile);
    if (sameFile) return group.Add(index, TNameOutcome::Equal(name));
    if (!why.empty()) return group.Add(index, TNameOutcome::NotMerged(name, why));
    if (const std::string other = WhyNotWrittenAsOneOfTwoTargets(run, name, state);
        !other.empty()) {
      return group.Add(index, TNameOutcome::NotMerged(name, other));
    }
  }

  std::unique_ptr<TFileStream> source;
  bool sourceInUse = false;
  const auto openSource = [&]() -> std::optional<TNameOutcome> {
    try {
      source = std::make_unique<TFileStream>(sourceContent, TFileMode::fmOpenRead);
      return std::nullopt;
    } catch (const EFileInUse&) {
      sourceInUse = true;
      return TNameOutcome::NotMerged(name, Quoted(sourcePath) + " is in use by another program");
    } catch (const EFOpenError& e) {
      if (!IsTheFilesOwn(e)) throw;
      return TNameOutcome::NotMerged(name, OpenFailureText(e));
    }
  };
  std::optional<TNameOutcome> notOpened = openSource();
  if (notOpened && sourceInUse) {
    // One file under two names of the source folder: the group holds it for the other one.
    const file_services::TStateResult looked = file_services::StateOf(sourcePath);
    if (looked.error == 0 && group.Reads(looked.state.identity)) {
      group.Finish();
      notOpened = openSource();
    }
  }
  if (notOpened) return group.Add(index, *notOpened);
  if (SameContent(*target, *source, &run.observer))
    return group.Add(index, TNameOutcome::Equal(name));
  // A file that is no history file, or one the merge would fail on, is left as it is: a merge
  // would empty the one, and stop the run at the other every time. Only the part the merge has
  // yet to read needs a look: the start is the target's own bytes up to where it changes, whole
  // records one after another. A record running past its end fails the start itself; so does a
  // read that fails, which the files' own look then tells apart.
  const bool bothWays = run.options.bothWays;
  TMergeStart start;
  try {
    start = FindMergeStart(*target, *source);
  } catch (const EReadError&) {
    for (const auto& [path, file] :
         {std::pair{&targetPath, &*target}, std::pair{&sourcePath, source.get()}}) {
      if (const std::string why = WhereDamaged(*path, CheckHistory(*file)); !why.empty()) {
        return group.Add(index, TNameOutcome::NotMerged(name, why));
      }
    }
    throw;
  }
  const THistoryCheck targetCheck = CheckHistory(*target, start.UnchangedLength());
  // The source's old bytes matter whole only where it is rewritten.
  const THistoryCheck sourceCheck = CheckHistory(*source, bothWays ? 0 : start.PassedInB());
  if (start.UnchangedLength() == 0 && HoldsNoRecords(targetCheck)) {
    return group.Add(index, TNameOutcome::NotMerged(name, kHoldsNoRecords));
  }
  for (const auto& [path, check] :
       {std::pair{&targetPath, &targetCheck}, std::pair{&sourcePath, &sourceCheck}}) {
    if (const std::string why = WhereDamaged(*path, *check); !why.empty()) {
      return group.Add(index, TNameOutcome::NotMerged(name, why));
    }
  }
  if (const std::string why = WhyNotRewritable(targetPath, listed.besideTarget); !why.empty()) {
    return group.Add(index, TNameOutcome::NotMerged(name, why));
  }
  std::string sourceLeftAlone;
  if (bothWays) {
    sourceLeftAlone =
        HoldsNoRecords(sourceCheck)
            ? kHoldsNoRecords
            : WhyNotWrittenAsSource(run, sourcePath, source->StateAtOpen(), listed.besideSource);
  }
  TNameOutcome outcome = TNameOutcome::Merged(name, 0);
  outcome.sourceReason = sourceLeftAlone;
  if (run.options.dryRun) {
    // The saved copies would be copies of the files, so the files stand in for them.
    TMergeOutput output(nullptr, nullptr, nullptr, run.observer);
    TSourceGain gain;
    TRecordsToAdd recordsToAdd(run.observer, index, gain);
    outcome.added =
        MergeHistories(*target, *source, output,
                       run.options.listAdded ? static_cast<TMergeObserver&>(recordsToAdd) : gain);
    output.End();
    if (bothWays && sourceLeftAlone.empty()) outcome.addedToSource = gain.Gained();
    return group.Add(index, outcome);
  }
  // A merge that would write the target's own bytes leaves it alone: a second run over
  // finished folders rewrites nothing, and keeps the backups of the first. In a both-ways run
  // the source still gets those bytes.
  const bool targetChanges = !start.ChangesNothing();
  if (!targetChanges && (!bothWays || !sourceLeftAlone.empty())) {
    return group.Add(index, outcome);
  }
  const TFileState targetRead = target->StateAtOpen();
  const TFileState sourceRead = source->StateAtOpen();
  target.reset();
  TMergeGroup::TMerge merge{
      index,      name,      std::move(source), nullptr, nullptr, sourceLeftAlone, std::move(start),
      targetRead, sourceRead};
  if (targetChanges) {
    const int64_t dropped = DroppedBytes(targetCheck);
    merge.targetRewrite = std::make_unique<TRewrite>(
        targetPath, FateOf(run.options, listed.besideTarget, dropped), dropped);
  }
  if (bothWays && sourceLeftAlone.empty()) {
    // The source is let go while its old content is copied, as the copy reads it by name
    // (Windows lets no other open read a file held without sharing), and held again after. The
    // copy must then still be of the file held: else another run has taken it meanwhile, or
    // another program has written it.
    merge.source.reset();
    try {
      const int64_t dropped = DroppedBytes(sourceCheck);
      merge.sourceRewrite = std::make_unique<TRewrite>(
          sourcePath, FateOf(run.options, listed.besideSource, dropped), dropped);
    } catch (const EBackupCopyError& e) {
      merge.sourceLeftAlone = e.what();
    }
    try {
      merge.source = std::make_unique<TFileStream>(sourceContent, TFileMode::fmOpenRead);
    } catch (const EFileInUse&) {
      return group.Add(index, TNameOutcome::NotMerged(
                                  name, Quoted(sourcePath) + " is in use by another program"));
    }
    if (merge.sourceRewrite &&
        !merge.sourceRewrite->Copied().Unchanged(merge.source->StateAtOpen())) {
      return group.Add(index, TNameOutcome::NotMerged(name, kChangedWhileSaved));
    }
    if (!merge.sourceRewrite && !merge.targetRewrite) {
      // The source's failure alone: the target needs nothing.
      outcome.sourceReason = merge.sourceLeftAlone;
      return group.Add(index, outcome);
    }
  }
  // Held while the group waits, it needs no buffer until its merge.
  if (merge.source) merge.source->ReleaseBuffer();
  group.AddMerge(std::move(merge));
}

// Copies the file of `name` from `from` over `to`, telling the observer of it; a dry run copies
// nothing.
file_services::TResult CopyOfName(const TRunContext& run, const std::string& name,
                                  const std::string& from, const std::string& to) {
  if (run.options.dryRun) return file_services::TResult::Success();
  run.observer.NameBegun(name);
  int64_t bytes = 0;
  const file_services::TResult copied = file_services::CopyFileReplacing(from, to, &bytes);
  if (copied) run.observer.BytesWritten(bytes);
  return copied;
}

// Copies a file only the target folder has into the source folder, in a both-ways run.
TNameOutcome CopyToSource(const TRunContext& run, const std::string& name) {
  if (const file_services::TResult copied =
          CopyOfName(run, name, run.target + name, run.source + name);
      !copied) {
    return TNameOutcome::NotCopiedToSource(name, WhyNotCopied(copied, "source"));
  }
  return TNameOutcome::CopiedToSource(name);
}

// Copies a file only the source folder has into the target folder.
TNameOutcome CopyMissingFile(const TRunContext& run, const std::string& name) {
  // The name is left in the source list when the target's listing missed it (a folder that
  // cannot be read) or its source file was not seen: copying would then replace the target's
  // own history with the source's. So would a copy made when the system cannot tell what is
  // there. Anything else there but a file (a link, a FIFO) the copy replaces without opening it.
  const std::string targetPath = run.target + name;
  const file_services::TKindResult there = file_services::KindOf(targetPath);
  if (there.kind == file_services::TFileKind::kRegularFile) {
    return TNameOutcome::NotCopied(name, "the target folder already has a file of that name");
  }
  if (there.kind == file_services::TFileKind::kUnknown) {
    return TNameOutcome::NotCopied(name,
                                   "cannot tell whether " + Quoted(targetPath) +
                                       " is free: " + file_services::SystemErrorText(there.error));
  }
  if (const file_services::TResult copied = CopyOfName(run, name, run.source + name, targetPath);
      !copied) {
    return TNameOutcome::NotCopied(name, WhyNotCopied(copied, "target"));
  }
  return TNameOutcome::Copied(name);
}

// Removes the copies under way that runs which stopped left in the folder.
void RemoveAbandonedCopies(const std::string& folder, const TStringList& beside) {
  for (int i = 0; i < beside.Count(); ++i) {
    const std::string& name = beside.Get(i);
    if (file_services::IsScratchName(name)) file_services::RemoveAbandonedCopy(folder + name);
  }
}

// What a folder's listing showed beside `name` (in any letter case, as it may name the file).
TListedBeside ListedBeside(const TStringList& beside, const std::string& name) {
  return {beside.IndexOf(SavedCopyPathOf(name)) >= 0, beside.IndexOf(BackupPathOf(name)) >= 0};
}

// The first phase: each listed target name rewritten in place with its outcome's line.
void SyncTargetNames(TRunContext& run, TLogLines& lines, const TStringList& besideTargets,
                     const TStringList& besideSources, TStringList& sourceNames, int total) {
  const int listed = lines.Count();
  const bool bothWays = run.options.bothWays;
  TMergeGroup group(run, lines, total);
  try {
    for (int i = 0; i < listed; ++i) {
      if (run.observer.StopRequested()) {
        group.Finish();  // takes away what it made for the names it has not begun
        throw ERunStopped();
      }
      const std::string name = lines.Get(i);
      const std::string targetPath = run.target + name;
      const std::string sourcePath = run.source + name;
      TListedName listedName{i,
                             name,
                             ListedBeside(besideTargets, name),
                             ListedBeside(besideSources, name),
                             targetPath,
                             sourcePath};
      // A saved copy beside either file: a run stopped while it rewrote it.
      const auto leaveAlone = [&](const std::string& reason) {
        group.Add(i, TNameOutcome::NotMerged(name, reason));
        StrikeName(sourceNames, name);  // the copy phase must not write over it either
      };
      // Recovers the file at `path` from its saved copy; false when the name is left alone.
      const auto recover = [&](const std::string& path, const std::string& otherPath,
                               TMergeSide side, std::string& content) {
        const TRecovery recovery =
            RecoverInterruptedMerge(path, otherPath, side, run.options, run.observer);
        if (!recovery.notMerged.empty()) {
          leaveAlone(recovery.notMerged);
          return false;
        }
        // A power cut after the run's end must not bring the saved copy back.
        if (!run.options.dryRun) group.SavedCopySetAside(side == TMergeSide::kTarget);
        content = recovery.oldContentPath;
        return true;
      };
      if (listedName.besideTarget.savedCopy &&
          !recover(targetPath, sourcePath, TMergeSide::kTarget, listedName.targetContent)) {
        continue;
      }
      if (listedName.besideSource.savedCopy) {
        if (!bothWays) {
          // The source file may be half written: only a both-ways run may put it back.
          leaveAlone(Quoted(SavedCopyPathOf(sourcePath)) +
                     " shows that a both-ways run stopped while it rewrote the source; a "
                     "both-ways run puts it right");
          continue;
        }
        if (!recover(sourcePath, targetPath, TMergeSide::kSource, listedName.sourceContent))
          continue;
      }
      // A name whose source the system cannot tell about is not merged, and is not to be
      // copied either. One the source lacks keeps its bare line, or in a both-ways run that
      // copies missing files is copied to the source; one whose source is something else (a
      // link) is never written over.
      const file_services::TKindResult inSource = SourceKind(sourceNames, name, sourcePath);
      if (inSource.kind == file_services::TFileKind::kUnknown) {
        leaveAlone("cannot tell whether " + Quoted(sourcePath) +
                   " is a file: " + file_services::SystemErrorText(inSource.error));
      } else if (inSource.kind == file_services::TFileKind::kRegularFile) {
        run.observer.NameBegun(name);
        SyncFile(run, group, listedName);
        StrikeName(sourceNames, name);
      } else if (bothWays && run.options.copyMissing) {
        // A link there may lead to a history kept elsewhere: nothing but a free name is written.
        group.Add(i, inSource.kind == file_services::TFileKind::kNothing
                         ? CopyToSource(run, name)
                         : TNameOutcome::NotCopiedToSource(
                               name, Quoted(sourcePath) +
                                         " is no file (a link, a folder or the like), and is "
                                         "not replaced"));
      } else {
        group.Add(i, TNameOutcome::NotInSource(name));
      }
      if (group.Full()) group.Finish();
    }
    group.Finish();
  } catch (...) {
    // The names before the failure are finished first, as they would have been had each been
    // finished in turn; should one of them fail, its failure is the run's. What they set aside
    // is made durable either way, where the disk still allows it.
    std::exception_ptr failure = std::current_exception();
    try {
      group.Finish();
    } catch (const ERunStopped&) {
      // (Stopping there too: the failure is still what ended the run.)
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      group.MakeEndDurable();
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
  // A power cut after the run's end finds no saved copy of it.
  group.MakeEndDurable();
}

std::vector<std::string> NamesOf(const TStringList& list) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Get(i));
  return names;
}

}  // namespace

void SyncFolders(const std::string& targetText, const std::string& sourceText, TLogLines& lines,
                 const TSyncOptions& options, TSyncObserver* observerOrNull) {
  TSyncObserver silent;
  TSyncObserver& observer = observerOrNull != nullptr ? *observerOrNull : silent;
  const std::string target = AddTrailingBackslash(targetText);
  const std::string source = AddTrailingBackslash(sourceText);

  lines.Clear();
  TStringList targetNames;
  // Whatever else each folder holds: the saved copies and backups beside its history files,
  // and copies under way.
  TStringList besideTargets, besideSources;
  ListHistoryFiles(target, targetNames, &besideTargets);
  for (int i = 0; i < targetNames.Count(); ++i) lines.Add(targetNames.Get(i));
  // What is left of it after the first phase are the files only the source folder has.
  TStringList sourceNames;
  ListHistoryFiles(source, sourceNames, &besideSources);
  TRunContext run(target, source, options, observer, NamesOf(targetNames), NamesOf(sourceNames));
  if (const file_services::TStateResult t = file_services::StateOf(target),
      s = file_services::StateOf(source);
      t.error == 0 && s.error == 0 && t.state.identity == s.state.identity) {
    throw ESameFolders("The target folder " + Quoted(targetText) + " and the source folder " +
                       Quoted(sourceText) + " are the same folder");
  }

  // How many names the run has, known before the first: the progress it tells does not jump,
  // and a run that cannot begin knows what it did not reach.
  const int listed = lines.Count();
  int total = listed;
  if (options.copyMissing) {
    for (int i = 0; i < sourceNames.Count(); ++i) {
      if (targetNames.IndexOf(sourceNames.Get(i)) < 0) ++total;
    }
  }
  observer.FilesDone(0, total);
  // Held until the run returns, however it ends.
  const TRunLocks locks(target, source, options, observer);
  if (!options.dryRun) {
    RemoveAbandonedCopies(target, besideTargets);
    // The source folder is written only in a both-ways run.
    if (options.bothWays) RemoveAbandonedCopies(source, besideSources);
  }
  SyncTargetNames(run, lines, besideTargets, besideSources, sourceNames, total);

  if (!options.copyMissing) return;
  const int missing = sourceNames.Count();
  for (int i = 0; i < missing; ++i) {
    if (observer.StopRequested()) throw ERunStopped();
    const TNameOutcome outcome = CopyMissingFile(run, sourceNames.Get(i));
    lines.Add(OutcomeLine(outcome));
    observer.NameDone(listed + i, outcome);
    observer.FilesDone(listed + i + 1, std::max(total, listed + missing));
  }
}
