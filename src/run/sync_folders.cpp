#include "sync_folders.h"

#include <exception>
#include <optional>

#include "TCountingStream.h"
#include "TFileStream.h"
#include "TStringList.h"
#include "file_services.h"
#include "h_tr2.h"
#include "stream_errors.h"
#include "strike_name.h"
#include "sync_helpers.h"

namespace {

// While a target is rewritten, a marker file beside it says so: a run that stops before the
// merged target is on disk (killed, or the power cut) leaves the marker, and the next run then
// knows that the target may be partly written and that its backup holds the old content.
// Its name has an extension, so it is never taken for a history file.
std::string MarkerPathOf(const std::string& targetPath) {
  return targetPath + ".merging";
}

// Called while handling the failure of a merge into a target that is closed by now: puts the
// target back from its backup and throws EMergeError with the failure nested. The marker goes
// only once the target is whole again.
[[noreturn]] void RestoreAndThrow(const std::string& targetPath, const std::string& backupPath,
                                  const std::exception& failure, TSyncObserver& observer) {
  const file_services::TResult restored = file_services::CopyFileReplacing(backupPath, targetPath);
  if (restored) {
    // Should the marker stay, the next run restores the target from the backup again.
    static_cast<void>(file_services::RemoveFileDurably(MarkerPathOf(targetPath)));
  }
  std::string notice;
  if (restored) {
    notice = "The target file " + Quoted(targetPath) + " was restored from its backup " +
             Quoted(backupPath) + ".";
  } else {
    notice = "Restoring the target file " + Quoted(targetPath) +
             " from its backup failed: " + file_services::SystemErrorText(restored.Error()) +
             ". Its previous content is in " + Quoted(backupPath) + ".";
  }
  observer.Notice(notice);
  std::throw_with_nested(EMergeError(std::string(failure.what()) + ". " + notice, restored.Ok()));
}

// Rewrites the target in place with the merge of its backup (the target's old content) and the
// source, and returns the number of records taken from the source. On return the target is
// whole on disk; on any failure once it was opened for writing it is restored from the backup.
// Returns false in `markerRemoved` when the merge is whole but its marker stayed.
int32_t MergeIntoTarget(const std::string& targetPath, const std::string& backupPath,
                        TStream& source, TSyncObserver& observer, bool& markerRemoved) {
  const std::string markerPath = MarkerPathOf(targetPath);
  // The marker stands only while this run holds the target (opening it changes nothing yet):
  // a run that finds the marker with the target free knows it was left by a run that stopped.
  std::optional<TFileStream> target(std::in_place, targetPath, TFileMode::fmOpenWrite);
  if (const file_services::TResult created = file_services::CreateFileDurably(markerPath);
      !created) {
    throw EFOpenError("Cannot create file " + Quoted(markerPath) + ". " +
                      file_services::SystemErrorText(created.Error()));
  }
  try {
    TFileStream backup(backupPath, TFileMode::fmOpenRead);
    TCountingStream output(&*target, observer);
    const int32_t added = MergeHistories(backup, source, output);
    output.ReportRest();
    // Bytes of the old file left behind the merged records could hold markers that a later
    // run would read back as records.
    target->Truncate();
    // On disk before the backup, the only other copy of the old content, may be deleted.
    target->Sync();
    const file_services::TResult removed = file_services::RemoveFileDurably(markerPath);
    markerRemoved = removed.Ok();
    if (!markerRemoved) {
      observer.Notice("The merge of " + Quoted(targetPath) + " is whole, but its marker " +
                      Quoted(markerPath) +
                      " may remain: " + file_services::SystemErrorText(removed.Error()) +
                      ". Its backup is kept; the next run restores the target from it and merges "
                      "again.");
    }
    target->Close();
    backup.Close();
    return added;
  } catch (const std::exception& failure) {
    target.reset();  // released, so that the restore can replace it
    RestoreAndThrow(targetPath, backupPath, failure, observer);
  }
}

// Merges as a run would, into a stream that only counts.
int32_t MergeCounting(TStream& target, TStream& source, TSyncObserver& observer) {
  TCountingStream output(nullptr, observer);
  const int32_t added = MergeHistories(target, source, output);
  output.ReportRest();
  return added;
}

// Before a name is processed: a marker left beside its target means a run stopped while
// rewriting it. The target is put back from its backup and the marker removed, so the name can
// be processed as usual. Returns the name's line when that cannot be done; the target is then
// as it was. A dry run only tells what it would do.
std::optional<std::string> RecoverInterruptedMerge(const std::string& targetPath,
                                                   const std::string& name,
                                                   const TSyncOptions& options,
                                                   TSyncObserver& observer) {
  const std::string markerPath = MarkerPathOf(targetPath);
  if (file_services::NothingExistsAt(markerPath)) return std::nullopt;
  if (!file_services::RegularFileExists(markerPath)) {
    // Something stands at the marker's name, or the system cannot say: merging now could put
    // a half-written target over the backup of a stopped merge.
    const std::string reason =
        "cannot tell whether " + Quoted(markerPath) + " marks an interrupted merge";
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  const std::string backupPath = targetPath + ".bak";
  if (!file_services::RegularFileExists(backupPath)) {
    const std::string reason = "an interrupted merge left its marker " + Quoted(markerPath) +
                               " but no backup " + Quoted(backupPath);
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  if (options.dryRun) {
    observer.Notice("The target file " + Quoted(targetPath) +
                    " would be restored from its backup " + Quoted(backupPath) +
                    ", left by an interrupted merge.");
    return std::nullopt;
  }
  {
    // Not while another run holds either file: its merge may still be going on. The opens
    // fail with EFOpenError, which ends this run.
    TFileStream heldTarget(targetPath, TFileMode::fmOpenWrite);
    TFileStream heldBackup(backupPath, TFileMode::fmOpenRead);
  }
  if (const file_services::TResult restored =
          file_services::CopyFileReplacing(backupPath, targetPath);
      !restored) {
    const std::string reason =
        "restoring it from its backup " + Quoted(backupPath) +
        " after an interrupted merge failed: " + file_services::SystemErrorText(restored.Error());
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  observer.Notice("The target file " + Quoted(targetPath) + " was restored from its backup " +
                  Quoted(backupPath) + " after an interrupted merge.");
  if (const file_services::TResult removed = file_services::RemoveFileDurably(markerPath);
      !removed) {
    const std::string reason = "its marker " + Quoted(markerPath) + " could not be removed: " +
                               file_services::SystemErrorText(removed.Error());
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  return std::nullopt;
}

// Brings the target folder's file `name` up to date from the source folder's file, which
// exists, and returns the outcome line. `oldContentPath` is where a dry run reads the target's
// old content: the target itself, or the backup a real run would first restore it from.
std::string SyncFile(const std::string& target, const std::string& source, const std::string& name,
                     const TSyncOptions& options, TSyncObserver& observer,
                     const std::string& oldContentPath) {
  const std::string targetPath = target + name;
  const std::string backupPath = targetPath + ".bak";
  TFileStream sourceStream(source + name, TFileMode::fmOpenRead);
  std::optional<TFileStream> targetStream(std::in_place, oldContentPath, TFileMode::fmOpenRead);
  if (SameContent(*targetStream, sourceStream)) return name + " files equal";

  int32_t added;
  if (options.dryRun) {
    // The backup would be a copy of the target, so the target itself stands in for it.
    added = MergeCounting(*targetStream, sourceStream, observer);
  } else {
    targetStream->Close();
    targetStream.reset();
    // The copy is on disk when it returns: from here on a power cut leaves the old content
    // whole in the target or in the backup.
    if (const file_services::TResult copied =
            file_services::CopyFileReplacing(targetPath, backupPath);
        !copied) {
      const int error = copied.Error();
      throw EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its backup " +
                                 Quoted(backupPath) + ": " + file_services::SystemErrorText(error),
                             error);
    }
    bool markerRemoved = true;
    added = MergeIntoTarget(targetPath, backupPath, sourceStream, observer, markerRemoved);
    // A leftover backup does no harm; one still needed by a marker must stay.
    if (!options.keepBackups && markerRemoved) {
      static_cast<void>(file_services::RemoveFile(backupPath));
    }
  }
  return name + " ------- " + std::to_string(added) + " events added";
}

// Copies a file only the source folder has into the target folder; returns the outcome line.
std::string CopyMissingFile(const std::string& target, const std::string& source,
                            const std::string& name, const TSyncOptions& options) {
  // The name is left in the source list when the target's listing missed it (a folder that
  // cannot be read) or its source file was not seen: copying would then replace the target's
  // own history with the source's.
  if (file_services::RegularFileExists(target + name)) {
    return name + " - not copied: the target folder already has a file of that name";
  }
  if (options.dryRun) return name + " - copyed";
  if (const file_services::TResult copied =
          file_services::CopyFileReplacing(source + name, target + name);
      !copied) {
    return name + " - not copied: " + file_services::SystemErrorText(copied.Error());
  }
  return name + " - copyed";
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
  ListHistoryFiles(target, targetNames);
  for (int i = 0; i < targetNames.Count(); ++i) lines.Add(targetNames.Get(i));
  // What is left of it after the first phase are the files only the source folder has.
  TStringList sourceNames;
  ListHistoryFiles(source, sourceNames);

  // The first phase rewrites each line in place with its file's outcome; a name without a
  // source file keeps its bare line.
  const int listed = lines.Count();
  for (int i = 0; i < listed; ++i) {
    const std::string name = lines.Get(i);
    const std::string targetPath = target + name;
    if (const auto failed = RecoverInterruptedMerge(targetPath, name, options, observer)) {
      lines.Put(i, *failed);
      StrikeName(sourceNames, name);  // the copy phase must not write over it either
    } else if (file_services::RegularFileExists(source + name)) {
      // A dry run has restored nothing: the backup holds what the target would be.
      const bool pending =
          options.dryRun && file_services::RegularFileExists(MarkerPathOf(targetPath));
      lines.Put(i, SyncFile(target, source, name, options, observer,
                            pending ? targetPath + ".bak" : targetPath));
      StrikeName(sourceNames, name);
    }
    observer.FilesDone(i + 1, listed);
  }

  if (!options.copyMissing) return;
  const int missing = sourceNames.Count();
  for (int i = 0; i < missing; ++i) {
    lines.Add(CopyMissingFile(target, source, sourceNames.Get(i), options));
    observer.FilesDone(listed + i + 1, listed + missing);
  }
}
