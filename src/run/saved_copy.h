#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TSyncObserver.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"

// A target history file is rewritten in place. Before that, its old content is copied beside
// it as NAME.merging, the saved copy, which is its own marker of a rewrite under way:
// - it takes that name only when it is whole and on disk, and only after the run has checked
//   that the target is still the file it copied;
// - it leaves that name only once the merged target is on disk: then it becomes the backup
//   NAME.bak, or goes.
// So a run that finds a saved copy knows two things. An earlier run stopped (killed, or the
// power cut) while rewriting the target, or just before. And the saved copy holds the
// target's content from before that rewrite, byte for byte. Its name has an extension, so it
// is never taken for a history file.
//
// A run holds the source file (open without sharing) from before the copy is made until the
// saved copy has left its name, and the target from its check until it is written. A run that
// finds a saved copy while another run holds neither knows that the run which left it stopped.

std::string SavedCopyPathOf(const std::string& targetPath);

// Why a file is not rewritten after all: another program wrote it after its old content was
// copied, so the copy is not its old content any more.
inline constexpr const char* kChangedWhileSaved =
    "it changed while the run was saving a copy of it; the next run merges it";
std::string BackupPathOf(const std::string& targetPath);

// What the target folder's listing showed beside a target: anything under the saved copy's
// name, anything under the backup's.
struct TListedBeside {
  bool savedCopy;
  bool backup;
};

// Why the target cannot be rewritten safely, found before anything is copied: it is read-only,
// or something other than a file holds the backup's name, which the saved copy is to take at
// the end. Empty when nothing stands in the way.
std::string WhyNotRewritable(const std::string& targetPath, const TListedBeside& listed);

// Starts the copy of the target's old content on its way to the saved copy's name. Throws
// EBackupCopyError.
file_services::TCopyUnderWay StartSavedCopy(const std::string& targetPath);

// Gives the copy the saved copy's name once its bytes are on disk. The name is durable once
// the target's folder is flushed (MakeNamesDurable). Throws EBackupCopyError, also when
// something has taken that name since the listing showed it free: another run's saved copy,
// which must not be replaced.
void NameSavedCopy(file_services::TCopyUnderWay& copy, const std::string& targetPath);

// Flushes the target's folder, so that the saved copies named there, and those set aside
// since its last flush, stay so after a power cut. Throws EBackupCopyError naming
// `targetPath`'s saved copy.
void MakeNamesDurable(const std::string& targetPath);

// What becomes of a saved copy once its target is whole on disk.
enum class TBackupFate {
  kKept,              // it becomes the backup, replacing an older one
  kRemoved,           // it goes
  kRemovedWithOlder,  // it goes, and so does an older backup beside it
};

// Sets the saved copy aside once its target is whole on disk. Not made durable here: should a
// power cut undo it, the next run finds the saved copy beside a target that needs nothing of
// it, and loses nothing. A notice tells of a saved copy that stays.
void SetSavedCopyAside(const std::string& targetPath, TBackupFate fate, TSyncObserver& observer);

// Takes the saved copy away when its target was not written after all. A notice says so
// should it stay.
void RemoveSavedCopy(const std::string& targetPath, TSyncObserver& observer);

// Writes the saved copy's bytes back into `file`, held for writing, from `from` on (the
// bytes before it are the saved copy's already), then `tail` after them, cuts the file there
// and flushes it; other programs' opens wait until it is cut. Over blocks the file has, it
// needs no free space: a full disk that failed the rewrite does not fail this too. Throws
// EFileInUse while another program has the file open, and what the streams throw.
void WriteBackSavedCopy(TFileStream& file, TFileStream& saved, int64_t from,
                        const std::vector<unsigned char>& tail);

// Puts the file at `path`, held for writing in `held`, back from its saved copy after its
// rewrite failed, and lets it go. The saved copy then stays as the backup, whether backups are
// kept or not. Where the bytes cannot be written back, the saved copy takes the file's name
// instead. `role` names the file in the notice: "target file" or "source file".
struct TPutBack {
  bool restored;
  std::string notice;  // what the observer was told: restored, or where the old content is
};
TPutBack RestoreFromSavedCopy(std::unique_ptr<TFileStream> held, const std::string& path,
                              const std::string& role, TSyncObserver& observer);
