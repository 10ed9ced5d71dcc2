#include "sync_folders.h"

#include <exception>
#include <memory>
#include <optional>

#include "TCountingStream.h"
#include "TMergeGroup.h"
#include "TRunContext.h"
#include "TStringList.h"
#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "interrupted_merge.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "strike_name.h"
#include "sync_helpers.h"

namespace {

// Merges as a run would, into a stream that only counts.
int32_t MergeCounting(TStream& target, TStream& source, TSyncObserver& observer) {
  TCountingStream output(nullptr, observer);
  const int32_t added = MergeHistories(target, source, output);
  output.ReportRest();
  return added;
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
  const TRunContext::TSourceMatch match = run.SourceFileThatIs(target.identity);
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

// Brings the target folder's file `name` up to date from the source folder's file, which
// exists. A name finished at once (equal files, a dry run, a name left alone) goes to the group
// with its outcome; one to merge, with its source and the copy of its old content on its way to
// the saved copy's name. `oldContentPath` is where a dry run reads the target's old content.
void SyncFile(TRunContext& run, TMergeGroup& group, const std::string& name, int index,
              const TListedBeside& beside, const std::string& oldContentPath) {
  const std::string targetPath = run.target + name;
  const std::string sourcePath = run.source + name;
  // The target is opened first: which file it is decides whether it may be read or written.
  std::optional<TFileStream> target;
  const auto openTarget = [&] {
    target.emplace(oldContentPath, TFileMode::fmOpenRead);
    return target->StateAtOpen();
  };
  TFileState state;
  try {
    state = openTarget();
    if (group.Rewrites(state.identity)) {
      // Another name of this file waits in the group: its merge is done first, so that this
      // name merges into its result rather than into the same old content.
      target.reset();
      group.Finish();
      state = openTarget();
    }
  } catch (const EFileInUse&) {
    return group.Add(index, TNameOutcome::NotMerged(name, "in use by another program"));
  }
  if (state.links > 1) {
    bool sameFile = false;
    const std::string why = WhyNotWrittenAsALink(run, name, state, sameFile);
    if (sameFile) return group.Add(index, TNameOutcome::Equal(name));
    if (!why.empty()) return group.Add(index, TNameOutcome::NotMerged(name, why));
  }

  std::unique_ptr<TFileStream> source;
  try {
    source = std::make_unique<TFileStream>(sourcePath, TFileMode::fmOpenRead);
  } catch (const EFileInUse&) {
    // One file under two names of the source folder: the group holds it for the other one.
    const file_services::TStateResult looked = file_services::StateOf(sourcePath);
    if (looked.error != 0 || !group.Reads(looked.state.identity)) {
      return group.Add(index, TNameOutcome::NotMerged(
                                  name, Quoted(sourcePath) + " is in use by another program"));
    }
    group.Finish();
    source = std::make_unique<TFileStream>(sourcePath, TFileMode::fmOpenRead);
  }
  if (SameContent(*target, *source)) return group.Add(index, TNameOutcome::Equal(name));
  if (const std::string why = WhyNotRewritable(targetPath, beside); !why.empty()) {
    return group.Add(index, TNameOutcome::NotMerged(name, why));
  }
  if (run.options.dryRun) {
    // The saved copy would be a copy of the target, so the target itself stands in for it.
    const int32_t added = MergeCounting(*target, *source, run.observer);
    return group.Add(index, TNameOutcome::Merged(name, added));
  }
  target.reset();
  group.AddMerge(index, name, std::move(source), StartSavedCopy(targetPath, beside), beside.backup);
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
  if (!run.options.dryRun) {
    if (const file_services::TResult copied =
            file_services::CopyFileReplacing(run.source + name, targetPath);
        !copied) {
      return TNameOutcome::NotCopied(name, file_services::SystemErrorText(copied.Error()));
    }
  }
  return TNameOutcome::Copied(name);
}

// Removes the copies under way that runs which stopped left in the target folder.
void RemoveAbandonedCopies(const std::string& target, const TStringList& besideTargets) {
  for (int i = 0; i < besideTargets.Count(); ++i) {
    const std::string& name = besideTargets.Get(i);
    if (file_services::IsScratchName(name)) file_services::RemoveAbandonedCopy(target + name);
  }
}

// The first phase: each listed target name rewritten in place with its outcome's line.
void SyncTargetNames(TRunContext& run, TLogLines& lines, const TStringList& besideTargets,
                     TStringList& sourceNames) {
  const int listed = lines.Count();
  TMergeGroup group(run, lines, listed);
  try {
    for (int i = 0; i < listed; ++i) {
      if (run.observer.StopRequested()) {
        group.Finish();  // takes away what it made for the names it has not begun
        throw ERunStopped();
      }
      const std::string name = lines.Get(i);
      const std::string targetPath = run.target + name;
      const std::string sourcePath = run.source + name;
      // A name that differs only in letter case counts as listed: it may name the same file.
      const TListedBeside beside{besideTargets.IndexOf(SavedCopyPathOf(name)) >= 0,
                                 besideTargets.IndexOf(BackupPathOf(name)) >= 0};
      std::string oldContentPath = targetPath;
      if (beside.savedCopy) {
        const TRecovery recovery =
            RecoverInterruptedMerge(targetPath, sourcePath, run.options, run.observer);
        if (!recovery.notMerged.empty()) {
          group.Add(i, TNameOutcome::NotMerged(name, recovery.notMerged));
          StrikeName(sourceNames, name);  // the copy phase must not write over it either
          continue;
        }
        oldContentPath = recovery.oldContentPath;
      }
      // A name whose source the system cannot tell about is not merged, and is not to be
      // copied either; one whose source is not a file keeps its bare line.
      const file_services::TKindResult inSource = SourceKind(sourceNames, name, sourcePath);
      if (inSource.kind == file_services::TFileKind::kUnknown) {
        group.Add(i, TNameOutcome::NotMerged(
                         name, "cannot tell whether " + Quoted(sourcePath) + " is a file: " +
                                   file_services::SystemErrorText(inSource.error)));
        StrikeName(sourceNames, name);
      } else if (inSource.kind == file_services::TFileKind::kRegularFile) {
        SyncFile(run, group, name, i, beside, oldContentPath);
        StrikeName(sourceNames, name);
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

}  // namespace

void SyncFolders(const std::string& targetText, const std::string& sourceText, TLogLines& lines,
                 const TSyncOptions& options, TSyncObserver* observerOrNull) {
  TSyncObserver silent;
  TSyncObserver& observer = observerOrNull != nullptr ? *observerOrNull : silent;
  const std::string target = AddTrailingBackslash(targetText);
  const std::string source = AddTrailingBackslash(sourceText);

  lines.Clear();
  TStringList targetNames;
  // Whatever else the target folder holds: the saved copies and backups beside its history
  // files, and copies under way.
  TStringList besideTargets;
  ListHistoryFiles(target, targetNames, &besideTargets);
  for (int i = 0; i < targetNames.Count(); ++i) lines.Add(targetNames.Get(i));
  // What is left of it after the first phase are the files only the source folder has.
  TStringList sourceNames;
  ListHistoryFiles(source, sourceNames, nullptr);
  std::vector<std::string> sourceFiles;
  sourceFiles.reserve(static_cast<size_t>(sourceNames.Count()));
  for (int i = 0; i < sourceNames.Count(); ++i) sourceFiles.push_back(sourceNames.Get(i));
  TRunContext run(target, source, options, observer, std::move(sourceFiles));
  if (const file_services::TStateResult t = file_services::StateOf(target),
      s = file_services::StateOf(source);
      t.error == 0 && s.error == 0 && t.state.identity == s.state.identity) {
    throw ESameFolders("The target folder " + Quoted(targetText) + " and the source folder " +
                       Quoted(sourceText) + " are the same folder");
  }

  if (!options.dryRun) RemoveAbandonedCopies(target, besideTargets);
  SyncTargetNames(run, lines, besideTargets, sourceNames);

  if (!options.copyMissing) return;
  const int listed = lines.Count();
  const int missing = sourceNames.Count();
  for (int i = 0; i < missing; ++i) {
    if (observer.StopRequested()) throw ERunStopped();
    const TNameOutcome outcome = CopyMissingFile(run, sourceNames.Get(i));
    lines.Add(OutcomeLine(outcome));
    observer.NameDone(listed + i, outcome);
    observer.FilesDone(listed + i + 1, listed + missing);
  }
}
