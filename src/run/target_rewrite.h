#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/file_services.h"
#include "stream/TStream.h"
#include "sync_folders.h"

// A target history file is rewritten in place. Before that, its old content is copied to a
// file beside it under the marker's name, NAME.merging, and that copy is its own marker: it
// is put under this name only when whole and on disk, and leaves it only once the merged
// target is on disk. A run that finds it therefore knows that an earlier run stopped (killed,
// or the power cut) with the target possibly partly written, and that this file holds the
// target's old content byte for byte. Its name has an extension, so it is never taken for a
// history file.
//
// The source file is held (open without sharing) from before the old content is copied until
// it has left the marker's name, and the target while it is written: a run that finds the
// marker while another run holds neither knows that the run which left it has stopped.

std::string OldContentPathOf(const std::string& targetPath);
std::string BackupPathOf(const std::string& targetPath);

// What the target folder's listing showed beside a target: anything under the marker's name,
// anything under the backup's.
struct TListedBeside {
  bool oldContent;
  bool backup;
};

// Starts the copy of the target's old content to the marker's name, first removing the backup
// of an earlier run (the old content is to take its name). Throws EBackupCopyError, also when
// something has taken the marker's name since the listing showed it free: another run's old
// content, which must not be replaced.
file_services::TCopyUnderWay StartOldContentCopy(const std::string& targetPath,
                                                 const TListedBeside& listed);

// Gives the copy the marker's name once it is on disk; the name is durable once the target's
// folder is flushed (MakeOldContentNamesDurable). Throws EBackupCopyError.
void FinishOldContentCopy(file_services::TCopyUnderWay& copy, const std::string& targetPath);

// Flushes the target's folder, so that the old contents copied under the marker's name there
// have that name after a power cut. Throws EBackupCopyError naming `targetPath`'s copy.
void MakeOldContentNamesDurable(const std::string& targetPath);

// Rewrites the target in place with the merge of its old content (under the marker's name,
// its name durable) and the source, and returns the number of records taken from the source.
// On return the merged target is on disk and the old content has become the backup, or gone.
// On any failure once the target was opened for writing it is restored from the old content,
// which stays as the backup, and EMergeError is thrown with the failure nested.
int32_t MergeIntoTarget(const std::string& targetPath, TStream& source, const TSyncOptions& options,
                        TSyncObserver& observer);

// Takes the old content out of the marker's name when its target is not to be rewritten after
// all (it was not opened for writing): a notice says so should it stay.
void RemoveOldContent(const std::string& targetPath, TSyncObserver& observer);

// Before a name is processed: the old content left under the marker's name means a run
// stopped while rewriting the target. The target is put back from it, and the old content set
// aside as after a merge, so that the name is processed as usual. Returns the name's line
// when that cannot be done; the target is then as it was. A dry run only tells what it would
// do. Throws EFOpenError while another run holds the source, the target or the marker.
std::optional<std::string> RecoverInterruptedMerge(const std::string& targetPath,
                                                   const std::string& sourcePath,
                                                   const std::string& name,
                                                   const TSyncOptions& options,
                                                   TSyncObserver& observer);
