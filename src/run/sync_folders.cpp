#include "sync_folders.h"

#include <exception>
#include <optional>

#include "TCountingStream.h"
#include "TStringList.h"
#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "strike_name.h"
#include "sync_helpers.h"

namespace {

// Before a target is rewritten, its old content is copied to a file beside it under this
// name, and that copy is its own marker: it is put under this name only when whole and on
// disk, and leaves it only once the merged target is on disk. A run that finds it therefore
// knows that an earlier run stopped (killed, or the power cut) with the target possibly partly
// written, and that this file holds the target's old content byte for byte. Its name has an
// extension, so it is never taken for a history file.
std::string OldContentPathOf(const std::string& targetPath) {
  return targetPath + ".merging";
}

std::string BackupPathOf(const std::string& targetPath) {
  return targetPath + ".bak";
}

// Once the target is whole on disk, its old content leaves the marker's name: it becomes the
// backup, or goes. Neither needs a flush: should a power cut undo it, the next run finds the
// old content under the marker's name, restores the target from it and merges again, which
// loses nothing. Should the old content stay under the marker's name, a notice says so.
void SetOldContentAside(const std::string& targetPath, bool keepBackup, TSyncObserver& observer) {
  const std::string oldContentPath = OldContentPathOf(targetPath);
  const file_services::TResult done =
      keepBackup ? file_services::RenameFileReplacing(oldContentPath, BackupPathOf(targetPath))
                 : file_services::RemoveFile(oldContentPath);
  if (!done) {
    observer.Notice("The target file " + Quoted(targetPath) + " is whole, but its old content " +
                    "stays in " + Quoted(oldContentPath) + ": " +
                    file_services::SystemErrorText(done.Error()) +
                    ". The next run restores the target from it and merges again.");
  }
}

// Called while handling the failure of a merge into a target that is closed by now: puts the
// target back from its old content and throws EMergeError with the failure nested. The old
// content then stays as the backup, whether backups are kept or not.
[[noreturn]] void RestoreAndThrow(const std::string& targetPath, const std::exception& failure,
                                  TSyncObserver& observer) {
  const std::string oldContentPath = OldContentPathOf(targetPath);
  const file_services::TResult restored =
      file_services::CopyFileReplacing(oldContentPath, targetPath);
  std::string notice;
  if (restored) {
    notice = "The target file " + Quoted(targetPath) + " was restored from its backup " +
             Quoted(oldContentPath) + ".";
  } else {
    notice = "Restoring the target file " + Quoted(targetPath) +
             " from its backup failed: " + file_services::SystemErrorText(restored.Error()) +
             ". Its previous content is in " + Quoted(oldContentPath) + ".";
  }
  observer.Notice(notice);
  if (restored) SetOldContentAside(targetPath, true, observer);
  std::throw_with_nested(EMergeError(std::string(failure.what()) + ". " + notice, restored.Ok()));
}

// Rewrites the target in place with the merge of its old content (under the marker's name) and
// the source, and returns the number of records taken from the source. On return the merged
// target is on disk; on any failure once it was opened for writing it is restored.
int32_t MergeIntoTarget(const std::string& targetPath, TStream& source, const TSyncOptions& options,
                        TSyncObserver& observer) {
  // Held from before the target is written until its old content has left the marker's name:
  // a run that finds the marker with the target free knows it was left by a run that stopped.
  std::optional<TFileStream> target(std::in_place, targetPath, TFileMode::fmOpenWrite);
  // Should either open fail, nothing is written yet.
  std::optional<TFileStream> old(std::in_place, OldContentPathOf(targetPath),
                                 TFileMode::fmOpenRead);
  int32_t added;
  try {
    TCountingStream output(&*target, observer);
    added = MergeHistories(*old, source, output);
    output.ReportRest();
    // Bytes of the old file left behind the merged records could hold markers that a later
    // run would read back as records.
    target->Truncate();
    // On disk before the old content leaves the marker's name.
    target->Sync();
    // (Windows renames no file that is open.)
    old->Close();
  } catch (const std::exception& failure) {
    // Both released, so that the restore can read the one and replace the other.
    target.reset();
    old.reset();
    RestoreAndThrow(targetPath, failure, observer);
  }
  SetOldContentAside(targetPath, options.keepBackups, observer);
  // What was written is on disk already; a failure to release the file still ends the run.
  target->Close();
  return added;
}

// Merges as a run would, into a stream that only counts.
int32_t MergeCounting(TStream& target, TStream& source, TSyncObserver& observer) {
  TCountingStream output(nullptr, observer);
  const int32_t added = MergeHistories(target, source, output);
  output.ReportRest();
  return added;
}

// Before a name is processed: the old content left under the marker's name means a run
// stopped while rewriting the target. The target is put back from it, and the old content set
// aside as after a merge, so that the name is processed as usual. Returns the name's line
// when that cannot be done; the target is then as it was. A dry run only tells what it would do.
std::optional<std::string> RecoverInterruptedMerge(const std::string& targetPath,
                                                   const std::string& sourcePath,
                                                   const std::string& name,
                                                   const TSyncOptions& options,
                                                   TSyncObserver& observer) {
  const std::string oldContentPath = OldContentPathOf(targetPath);
  if (file_services::NothingExistsAt(oldContentPath)) return std::nullopt;
  // Something other than a file stands at the marker's name, or the system cannot say; or the
  // file is empty, as the marker of earlier versions was, which stood beside the backup
  // NAME.bak, while this version's would be the backup of an empty target. Merging now could
  // put a half-written target over the old content of a stopped merge.
  const bool aFile = file_services::RegularFileExists(oldContentPath);
  if (!aFile || TFileStream(oldContentPath, TFileMode::fmOpenRead).Size() == 0) {
    const std::string reason = aFile ? Quoted(oldContentPath) +
                                           " is empty: the marker of an interrupted merge whose " +
                                           "backup may be " + Quoted(BackupPathOf(targetPath)) +
                                           ", or the backup of " + "an empty file"
                                     : "cannot tell whether " + Quoted(oldContentPath) +
                                           " holds an interrupted merge's backup";
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  if (options.dryRun) {
    observer.Notice("The target file " + Quoted(targetPath) +
                    " would be restored from its backup " + Quoted(oldContentPath) +
                    ", left by an interrupted merge.");
    return std::nullopt;
  }
  {
    // Not while another run holds any of these files: its merge may still be going on. It
    // holds the source file from before it copies the target's old content until that has left
    // the marker's name, and the target while it writes it. The opens fail with EFOpenError,
    // which ends this run.
    std::optional<TFileStream> heldSource;
    if (file_services::RegularFileExists(sourcePath)) {
      heldSource.emplace(sourcePath, TFileMode::fmOpenRead);
    }
    TFileStream heldTarget(targetPath, TFileMode::fmOpenWrite);
    TFileStream heldOldContent(oldContentPath, TFileMode::fmOpenRead);
  }
  if (const file_services::TResult restored =
          file_services::CopyFileReplacing(oldContentPath, targetPath);
      !restored) {
    const std::string reason =
        "restoring it from its backup " + Quoted(oldContentPath) +
        " after an interrupted merge failed: " + file_services::SystemErrorText(restored.Error());
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return name + " - not merged: " + reason;
  }
  observer.Notice("The target file " + Quoted(targetPath) + " was restored from its backup " +
                  Quoted(oldContentPath) + " after an interrupted merge.");
  // Should it stay under the marker's name (with a notice), the name is still processed: a
  // merge copies the restored target there again, the same bytes.
  SetOldContentAside(targetPath, options.keepBackups, observer);
  return std::nullopt;
}

// Brings the target folder's file `name` up to date from the source folder's file, which
// exists, and returns the outcome line. `oldContentPath` is where a dry run reads the target's
// old content: the target itself, or the backup a real run would first restore it from.
std::string SyncFile(const std::string& target, const std::string& source, const std::string& name,
                     const TSyncOptions& options, TSyncObserver& observer,
                     const std::string& oldContentPath) {
  const std::string targetPath = target + name;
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
    const auto backupFailed = [&targetPath](const std::string& backupPath, int error) {
      return EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its backup " +
                                  Quoted(backupPath) + ": " + file_services::SystemErrorText(error),
                              error);
    };
    // The backup of an earlier run goes first, as a new backup would replace it: the old
    // content is to take its name once the merge is done, and a folder there would keep it
    // from doing so after every merge.
    const std::string backupPath = BackupPathOf(targetPath);
    if (!file_services::NothingExistsAt(backupPath)) {
      if (const file_services::TResult removed = file_services::RemoveFile(backupPath); !removed) {
        throw backupFailed(backupPath, removed.Error());
      }
    }
    // The copy is flushed before it takes the marker's name, and that name is on disk when
    // it returns: from here on a power cut leaves the old content whole in the target or there.
    const std::string oldPath = OldContentPathOf(targetPath);
    if (const file_services::TResult copied = file_services::CopyFileReplacing(targetPath, oldPath);
        !copied) {
      throw backupFailed(oldPath, copied.Error());
    }
    added = MergeIntoTarget(targetPath, sourceStream, options, observer);
  }
  return name + " ------- " + std::to_string(added) + " events added";
}

// Copies a file only the source folder has into the target folder; returns the outcome line.
std::string CopyMissingFile(const std::string& target, const std::string& source,
                            const std::string& name, const TSyncOptions& options) {
  // The name is left in the source list when the target's listing missed it (a folder that
  // cannot be read) or its source file was not seen: copying would then replace the target's
  // own history with the source's. So would a copy made when the system cannot tell what is
  // there. Anything else there but a file (a link, a FIFO) the copy replaces without opening it.
  const std::string targetPath = target + name;
  const file_services::TKindResult there = file_services::KindOf(targetPath);
  if (there.kind == file_services::TFileKind::kRegularFile) {
    return name + " - not copied: the target folder already has a file of that name";
  }
  if (there.kind == file_services::TFileKind::kUnknown) {
    return name + " - not copied: cannot tell whether " + Quoted(targetPath) +
           " is free: " + file_services::SystemErrorText(there.error);
  }
  if (options.dryRun) return name + " - copyed";
  if (const file_services::TResult copied =
          file_services::CopyFileReplacing(source + name, targetPath);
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
  // source file keeps its bare line, and so does one whose source is not a file. One whose
  // source the system cannot tell about is not merged, and is not to be copied either.
  const int listed = lines.Count();
  for (int i = 0; i < listed; ++i) {
    const std::string name = lines.Get(i);
    const std::string targetPath = target + name;
    const std::string sourcePath = source + name;
    if (const auto failed =
            RecoverInterruptedMerge(targetPath, sourcePath, name, options, observer)) {
      lines.Put(i, *failed);
      StrikeName(sourceNames, name);  // the copy phase must not write over it either
    } else if (const file_services::TKindResult inSource = file_services::KindOf(sourcePath);
               inSource.kind == file_services::TFileKind::kUnknown) {
      lines.Put(i, name + " - not merged: cannot tell whether " + Quoted(sourcePath) +
                       " is a file: " + file_services::SystemErrorText(inSource.error));
      StrikeName(sourceNames, name);
    } else if (inSource.kind == file_services::TFileKind::kRegularFile) {
      // A dry run has restored nothing: the backup holds what the target would be.
      const bool pending =
          options.dryRun && file_services::RegularFileExists(OldContentPathOf(targetPath));
      lines.Put(i, SyncFile(target, source, name, options, observer,
                            pending ? OldContentPathOf(targetPath) : targetPath));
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
