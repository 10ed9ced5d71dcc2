#include "interrupted_merge.h"

#include <optional>

#include "files/file_services.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "sync_helpers.h"

namespace {

enum class TVerdict { kUntouched, kAppendedTo, kHalfWritten, kEmptyMarker };

// What the file holds beside its saved copy; both streams are at any position.
TVerdict Judge(TFileStream& file, TFileStream& saved) {
  if (saved.Size() == 0) return file.Size() == 0 ? TVerdict::kUntouched : TVerdict::kEmptyMarker;
  if (SameContent(file, saved)) return TVerdict::kUntouched;
  if (file.Size() > saved.Size() && StartsWith(file, saved) &&
      WholeRecordsFrom(file, saved.Size())) {
    return TVerdict::kAppendedTo;
  }
  return TVerdict::kHalfWritten;
}

// The saved copy of an interrupted merge is set aside as a finished merge's would be; an
// older backup is for the merge that follows to replace.
TBackupFate FateOf(const TSyncOptions& options) {
  return options.keepBackups ? TBackupFate::kKept : TBackupFate::kRemoved;
}

}  // namespace

TRecovery RecoverInterruptedMerge(const std::string& path, const std::string& otherPath,
                                  const std::string& role, const TSyncOptions& options,
                                  TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(path);
  const file_services::TKindResult there = file_services::KindOf(savedPath);
  if (there.kind == file_services::TFileKind::kNothing) return {"", path};
  const auto leaveAlone = [&](const std::string& reason) {
    observer.Notice("Not merging " + Quoted(path) + ": " + reason + ".");
    return TRecovery{reason, path};
  };
  // Something other than a file stands at the saved copy's name, or the system cannot say:
  // merging now could put a half-written file over the old content of a stopped merge.
  if (there.kind != file_services::TFileKind::kRegularFile) {
    return leaveAlone("cannot tell whether " + Quoted(savedPath) +
                      " holds an interrupted merge's saved copy");
  }

  TVerdict verdict;
  try {
    // Held while they are judged: a run that holds any of them may still be merging. It holds
    // the other file from before it copies this one until the saved copy has left its name,
    // and this one while it writes it.
    std::optional<TFileStream> heldOther;
    if (file_services::KindOf(otherPath).kind == file_services::TFileKind::kRegularFile) {
      heldOther.emplace(otherPath, TFileMode::fmOpenRead);
    }
    TFileStream file(path, TFileMode::fmOpenRead);
    TFileStream saved(savedPath, TFileMode::fmOpenRead);
    verdict = Judge(file, saved);
  } catch (const EFileInUse& e) {
    return leaveAlone(Quoted(e.Path()) + " is in use by another program, perhaps a run that " +
                      "is merging it; its saved copy " + Quoted(savedPath) + " stays");
  }

  const std::string would = options.dryRun ? " would be" : " was";
  switch (verdict) {
    case TVerdict::kEmptyMarker:
      // Earlier versions marked a merge with an empty file beside the backup NAME.bak; taken
      // for the old content, it would empty the file.
      return leaveAlone(Quoted(savedPath) + " is empty: the marker of an interrupted merge " +
                        "whose backup may be " + Quoted(BackupPathOf(path)) +
                        ", or the backup of an empty file");
    case TVerdict::kUntouched:
      if (!options.dryRun) RemoveSavedCopy(path, observer);
      return {"", path};
    case TVerdict::kAppendedTo:
      observer.Notice("The " + role + " " + Quoted(path) + " holds all of its saved copy " +
                      Quoted(savedPath) + " from an interrupted merge, and records written " +
                      "after it: it" + would + " kept as it is.");
      if (!options.dryRun) SetSavedCopyAside(path, FateOf(options), observer);
      return {"", path};
    case TVerdict::kHalfWritten:
      break;
  }
  if (options.dryRun) {
    observer.Notice("The " + role + " " + Quoted(path) + " would be restored from its saved copy " +
                    Quoted(savedPath) + ", left by an interrupted merge.");
    return {"", savedPath};
  }
  if (const file_services::TResult restored = file_services::CopyFileReplacing(savedPath, path);
      !restored) {
    return leaveAlone(
        "restoring it from its saved copy " + Quoted(savedPath) +
        " after an interrupted merge failed: " + file_services::SystemErrorText(restored.Error()));
  }
  observer.Notice("The " + role + " " + Quoted(path) + " was restored from its saved copy " +
                  Quoted(savedPath) + " after an interrupted merge.");
  // Should it stay under its name (with a notice), the name is still processed: a merge copies
  // the restored file there again, the same bytes.
  SetSavedCopyAside(path, FateOf(options), observer);
  return {"", path};
}
