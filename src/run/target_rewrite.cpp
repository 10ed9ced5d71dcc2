#include "target_rewrite.h"

#include <exception>

#include "TCountingStream.h"
#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"

namespace {

EBackupCopyError BackupFailed(const std::string& targetPath, const std::string& backupPath,
                              int error) {
  return EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its backup " +
                              Quoted(backupPath) + ": " + file_services::SystemErrorText(error),
                          error);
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

}  // namespace

std::string OldContentPathOf(const std::string& targetPath) {
  return targetPath + ".merging";
}

std::string BackupPathOf(const std::string& targetPath) {
  return targetPath + ".bak";
}

file_services::TCopyUnderWay StartOldContentCopy(const std::string& targetPath,
                                                 const TListedBeside& listed) {
  // The backup of an earlier run goes first, as a new backup would replace it: the old
  // content is to take its name once the merge is done, and a folder there would keep it
  // from doing so after every merge. One made since the listing is replaced by that rename.
  const std::string backupPath = BackupPathOf(targetPath);
  if (listed.backup && !file_services::NothingExistsAt(backupPath)) {
    if (const file_services::TResult removed = file_services::RemoveFile(backupPath); !removed) {
      throw BackupFailed(targetPath, backupPath, removed.Error());
    }
  }
  const std::string oldContentPath = OldContentPathOf(targetPath);
  if (!listed.oldContent) {
    // Free when the folder was listed; taken now, it holds the old content of a run that
    // began to merge this target since, and may have stopped halfway: the next run restores
    // from it. (One listed was dealt with before the target was compared.)
    const file_services::TKindResult there = file_services::KindOf(oldContentPath);
    if (there.kind == file_services::TFileKind::kUnknown) {
      throw BackupFailed(targetPath, oldContentPath, there.error);
    }
    if (there.kind != file_services::TFileKind::kNothing) {
      throw EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its backup " +
                                 Quoted(oldContentPath) + ": another run has put the backup " +
                                 "of its own merge there since this one began",
                             file_services::kNameTakenError);
    }
  }
  file_services::TCopyUnderWay copy;
  if (const file_services::TResult started =
          file_services::StartCopy(targetPath, oldContentPath, copy);
      !started) {
    throw BackupFailed(targetPath, oldContentPath, started.Error());
  }
  return copy;
}

void FinishOldContentCopy(file_services::TCopyUnderWay& copy, const std::string& targetPath) {
  // The copy is on disk before it takes the marker's name: from here on a power cut leaves
  // the old content whole in the target or there, once the name is durable too.
  if (const file_services::TResult finished = file_services::FinishCopy(copy); !finished) {
    throw BackupFailed(targetPath, OldContentPathOf(targetPath), finished.Error());
  }
}

void MakeOldContentNamesDurable(const std::string& targetPath) {
  if (const file_services::TResult flushed = file_services::FlushFolderOf(targetPath); !flushed) {
    throw BackupFailed(targetPath, OldContentPathOf(targetPath), flushed.Error());
  }
}

int32_t MergeIntoTarget(const std::string& targetPath, TStream& source, const TSyncOptions& options,
                        TSyncObserver& observer) {
  // Held from before the target is written until its old content has left the marker's name.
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

void RemoveOldContent(const std::string& targetPath, TSyncObserver& observer) {
  const std::string oldContentPath = OldContentPathOf(targetPath);
  // (A merge that failed as it released the target has set it aside already.)
  if (const file_services::TResult removed = file_services::RemoveFile(oldContentPath);
      !removed && !file_services::NothingExistsAt(oldContentPath)) {
    observer.Notice("The target file " + Quoted(targetPath) + " was not merged, but a copy " +
                    "of it stays in " + Quoted(oldContentPath) + ": " +
                    file_services::SystemErrorText(removed.Error()) +
                    ". The next run restores the target from it and merges again.");
  }
}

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
