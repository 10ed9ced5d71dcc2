#include "saved_copy.h"

#include <algorithm>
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

void WriteBackSavedCopy(TFileStream& file, TFileStream& saved, int64_t from,
                        const std::vector<unsigned char>& tail) {
  constexpr size_t kPiece = TFileStream::kBufferSize;
  std::vector<unsigned char> piece(kPiece);
  // Held against other opens meanwhile: nothing another program writes is put under it, and
  // what it writes once let in goes after these bytes.
  file.HoldAgainstOtherOpens();
  saved.SetPosition(from);
  file.SetPosition(from);
  for (int64_t left = saved.Size() - from; left > 0;) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(left, kPiece));
    saved.ReadBuffer(piece.data(), count);
    file.WriteBuffer(piece.data(), count);
    left -= static_cast<int64_t>(count);
  }
  file.WriteBuffer(tail.data(), tail.size());
  file.Truncate();
  file.LetOtherOpensIn();
  file.Sync();
}

TPutBack RestoreFromSavedCopy(std::unique_ptr<TFileStream> held, const std::string& path,
                              const std::string& role, TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(path);
  std::string why = "the file was let go";
  if (held) {
    try {
      {
        TFileStream saved(savedPath, TFileMode::fmOpenRead);
        WriteBackSavedCopy(*held, saved, 0, {});
      }
      held->Close();
      const std::string notice = "The " + role + " " + Quoted(path) +
                                 " was restored from its saved copy " + Quoted(savedPath) + ".";
      observer.Notice(notice);
      SetSavedCopyAside(path, TBackupFate::kKept, observer);
      return {true, notice};
    } catch (const EFileInUse& e) {
      // Another program has it open now and may have written it since: a rename would hide
      // what it wrote.
      const std::string notice = "Restoring the " + role + " " + Quoted(path) +
                                 " from its saved copy failed: " + e.what() +
                                 ". Its previous content is in " + Quoted(savedPath) + ".";
      observer.Notice(notice);
      return {false, notice};
    } catch (const std::exception& e) {
      why = e.what();
    }
    held.reset();
  }
  // Where the blocks cannot be written over (a file system that copies on write, full), the
  // saved copy, whole and on disk, takes the file's name: that needs no space at all.
  if (const file_services::TResult renamed = file_services::RenameFileReplacing(savedPath, path);
      renamed) {
    const std::string notice = "The " + role + " " + Quoted(path) +
                               " was restored: writing its old content back failed (" + why +
                               "), so its saved copy " + Quoted(savedPath) + " took its name.";
    observer.Notice(notice);
    if (const file_services::TResult flushed = file_services::FlushFolderOf(path); !flushed) {
      observer.Notice("The folder of " + Quoted(path) + " could not be flushed to disk: " +
                      file_services::SystemErrorText(flushed.Error()) + ".");
    }
    return {true, notice};
  } else {
    why += "; nor could the saved copy take its name: " +
           file_services::SystemErrorText(renamed.Error());
  }
  const std::string notice = "Restoring the " + role + " " + Quoted(path) +
                             " from its saved copy failed: " + why +
                             ". Its previous content is in " + Quoted(savedPath) + ".";
  observer.Notice(notice);
  return {false, notice};
}
