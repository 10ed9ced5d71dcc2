#include "interrupted_merge.h"

#include <optional>

#include "files/file_services.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "sync_helpers.h"

namespace {

enum class TVerdict { kUntouched, kAppendedTo, kHalfWritten, kEmptyMarker };

// What the target holds beside its saved copy; both streams are at any position.
TVerdict Judge(TFileStream& target, TFileStream& saved) {
  if (saved.Size() == 0) return target.Size() == 0 ? TVerdict::kUntouched : TVerdict::kEmptyMarker;
  if (SameContent(target, saved)) return TVerdict::kUntouched;
  if (target.Size() > saved.Size() && StartsWith(target, saved) &&
      WholeRecordsFrom(target, saved.Size())) {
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

TRecovery RecoverInterruptedMerge(const std::string& targetPath, const std::string& sourcePath,
                                  const TSyncOptions& options, TSyncObserver& observer) {
  const std::string savedPath = SavedCopyPathOf(targetPath);
  const file_services::TKindResult there = file_services::KindOf(savedPath);
  if (there.kind == file_services::TFileKind::kNothing) return {"", targetPath};
  const auto leaveAlone = [&](const std::string& reason) {
    observer.Notice("Not merging " + Quoted(targetPath) + ": " + reason + ".");
    return TRecovery{reason, targetPath};
  };
  // Something other than a file stands at the saved copy's name, or the system cannot say:
  // merging now could put a half-written target over the old content of a stopped merge.
  if (there.kind != file_services::TFileKind::kRegularFile) {
    return leaveAlone("cannot tell whether " + Quoted(savedPath) +
                      " holds an interrupted merge's saved copy");
  }

  TVerdict verdict;
  try {
    // Held while they are judged: a run that holds any of them may still be merging. It holds
    // the source from before it copies the target until the saved copy has left its name, and
    // the target while it writes it.
    std::optional<TFileStream> heldSource;
    if (file_services::KindOf(sourcePath).kind == file_services::TFileKind::kRegularFile) {
      heldSource.emplace(sourcePath, TFileMode::fmOpenRead);
    }
    TFileStream target(targetPath, TFileMode::fmOpenRead);
    TFileStream saved(savedPath, TFileMode::fmOpenRead);
    verdict = Judge(target, saved);
  } catch (const EFileInUse& e) {
    return leaveAlone(Quoted(e.Path()) + " is in use by another program, perhaps a run that " +
                      "is merging it; its saved copy " + Quoted(savedPath) + " stays");
  }

  const std::string would = options.dryRun ? " would be" : " was";
  switch (verdict) {
    case TVerdict::kEmptyMarker:
      // Earlier versions marked a merge with an empty file beside the backup NAME.bak; taken
      // for the old content, it would empty the target.
      return leaveAlone(Quoted(savedPath) + " is empty: the marker of an interrupted merge " +
                        "whose backup may be " + Quoted(BackupPathOf(targetPath)) +
                        ", or the backup of an empty file");
    case TVerdict::kUntouched:
      if (!options.dryRun) RemoveSavedCopy(targetPath, observer);
      return {"", targetPath};
    case TVerdict::kAppendedTo:
      observer.Notice("The target file " + Quoted(targetPath) + " holds all of its saved copy " +
                      Quoted(savedPath) + " from an interrupted merge, and records written " +
                      "after it: it" + would + " kept as it is.");
      if (!options.dryRun) SetSavedCopyAside(targetPath, FateOf(options), observer);
      return {"", targetPath};
    case TVerdict::kHalfWritten:
      break;
  }
  if (options.dryRun) {
    observer.Notice("The target file " + Quoted(targetPath) +
                    " would be restored from its saved copy " + Quoted(savedPath) +
                    ", left by an interrupted merge.");
    return {"", savedPath};
  }
  if (const file_services::TResult restored =
          file_services::CopyFileReplacing(savedPath, targetPath);
      !restored) {
    return leaveAlone(
        "restoring it from its saved copy " + Quoted(savedPath) +
        " after an interrupted merge failed: " + file_services::SystemErrorText(restored.Error()));
  }
  observer.Notice("The target file " + Quoted(targetPath) + " was restored from its saved copy " +
                  Quoted(savedPath) + " after an interrupted merge.");
  // Should it stay under its name (with a notice), the name is still processed: a merge copies
  // the restored target there again, the same bytes.
  SetSavedCopyAside(targetPath, FateOf(options), observer);
  return {"", targetPath};
}
