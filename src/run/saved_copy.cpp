#include "saved_copy.h"

#include <exception>

#include "run_errors.h"
#include "stream/stream_errors.h"

namespace {

EBackupCopyError CopyFailed(const std::string& targetPath, int error) {
  return EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its saved copy " +
                              Quoted(SavedCopyPathOf(targetPath)) + ": " +
                              file_services::SystemErrorText(error),
                          error);
}

}  // namespace

std::string SavedCopyPathOf(const std::string& targetPath) {
  return targetPath + ".merging";
}

std::string BackupPathOf(const std::string& targetPath) {
  return targetPath + ".bak";
}

std::string WhyNotRewritable(const std::string& targetPath, const TListedBeside& listed) {
  if (const file_services::TResult writable = file_services::CheckWritable(targetPath); !writable) {
    if (file_services::SaysReadOnly(writable.Error())) return "the file is read-only";
    return "cannot tell whether it may be written: " +
           file_services::SystemErrorText(writable.Error());
  }
  // The saved copy takes the backup's name once the merge is done; a folder there would keep
  // it from doing so after every merge. (A backup the listing did not show may appear since:
  // its rename then fails, and a notice says so.)
  if (!listed.backup) return "";
  const std::string backupPath = BackupPathOf(targetPath);
  const file_services::TKindResult there = file_services::KindOf(backupPath);
  if (there.kind == file_services::TFileKind::kUnknown) {
    return "cannot tell what stands at " + Quoted(backupPath) + ": " +
           file_services::SystemErrorText(there.error);
  }
  if (there.kind == file_services::TFileKind::kSomethingElse) {
    return Quoted(backupPath) + " is no file, so the backup cannot take its name";
  }
  return "";
}

file_services::TCopyUnderWay StartSavedCopy(const std::string& targetPath) {
  file_services::TCopyUnderWay copy;
  if (const file_services::TResult started =
          file_services::StartCopy(targetPath, SavedCopyPathOf(targetPath), copy);
      !started) {
    throw CopyFailed(targetPath, started.Error());
  }
  return copy;
}

void NameSavedCopy(file_services::TCopyUnderWay& copy, const std::string& targetPath) {
  // On disk before it takes the name: from here on a power cut leaves the old content whole,
  // in the target or there, once the name is durable too. The name must be free: taken since
  // the listing showed it free, it holds the saved copy of a run that began to merge this
  // target since, and may have stopped halfway, which must not be replaced. (One listed was
  // dealt with before the target was compared.)
  if (const file_services::TResult finished =
          file_services::FinishCopy(copy, file_services::TNaming::kOnlyIfFree);
      !finished) {
    if (finished.Error() == file_services::kNameTakenError) {
      const std::string savedPath = SavedCopyPathOf(targetPath);
      throw EBackupCopyError("Cannot copy " + Quoted(targetPath) + " to its saved copy " +
                                 Quoted(savedPath) + ": another run has put the saved copy " +
                                 "of its own merge there since this one began",
                             file_services::kNameTakenError);
    }
    throw CopyFailed(targetPath, finished.Error());
  }
}

void MakeNamesDurable(const std::string& targetPath) {
  if (const file_services::TResult flushed = file_services::FlushFolderOf(targetPath); !flushed) {
    throw CopyFailed(targetPath, flushed.Error());
  }
}

void SetSavedCopyAside(const std::string& targetPath, TBackupFate fate, TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(targetPath);
  const std::string backupPath = BackupPathOf(targetPath);
  // An older backup is replaced by the new one, as it would be were the new one kept. (It
  // stays until now, so that a run that ends before this name's turn leaves it as it was.)
  if (fate == TBackupFate::kRemovedWithOlder) {
    if (const file_services::TResult removed = file_services::RemoveFile(backupPath);
        !removed && file_services::KindOf(backupPath).kind != file_services::TFileKind::kNothing) {
      observer.Notice("The older backup " + Quoted(backupPath) +
                      " stays: " + file_services::SystemErrorText(removed.Error()) + ".");
    }
  }
  const file_services::TResult done =
      fate == TBackupFate::kKept ? file_services::RenameFileReplacing(savedPath, backupPath)
                                 : file_services::RemoveFile(savedPath);
  if (!done) {
    observer.Notice("The target file " + Quoted(targetPath) + " is whole, but its saved copy " +
                    "stays in " + Quoted(savedPath) + ": " +
                    file_services::SystemErrorText(done.Error()) +
                    ". The next run finds it there and merges the file again, losing nothing.");
  }
}

void RemoveSavedCopy(const std::string& targetPath, TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(targetPath);
  // (A merge that failed as it released the target has set it aside already.)
  if (const file_services::TResult removed = file_services::RemoveFile(savedPath);
      !removed && file_services::KindOf(savedPath).kind != file_services::TFileKind::kNothing) {
    observer.Notice("The target file " + Quoted(targetPath) + " was not merged, but a copy " +
                    "of it stays in " + Quoted(savedPath) + ": " +
                    file_services::SystemErrorText(removed.Error()) +
                    ". The next run finds it equal to the target and removes it.");
  }
}

TPutBack RestoreFromSavedCopy(const std::string& path, const std::string& role,
                              TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(path);
  const file_services::TResult restored = file_services::CopyFileReplacing(savedPath, path);
  std::string notice;
  if (restored) {
    notice = "The " + role + " " + Quoted(path) + " was restored from its saved copy " +
             Quoted(savedPath) + ".";
  } else {
    notice = "Restoring the " + role + " " + Quoted(path) +
             " from its saved copy failed: " + file_services::SystemErrorText(restored.Error()) +
             ". Its previous content is in " + Quoted(savedPath) + ".";
  }
  observer.Notice(notice);
  if (restored) SetSavedCopyAside(path, TBackupFate::kKept, observer);
  return {restored.Ok(), notice};
}
