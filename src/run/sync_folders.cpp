#include "sync_folders.h"

#include <memory>
#include <optional>

#include "TCountingStream.h"
#include "TMergeGroup.h"
#include "TStringList.h"
#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "strike_name.h"
#include "sync_helpers.h"
#include "target_rewrite.h"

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
  if (sourceNames.IndexOfExact(name) >= 0) return {file_services::TFileKind::kRegularFile, 0};
  return file_services::KindOf(sourcePath);
}

// Brings the target folder's file `name` up to date from the source folder's file, which
// exists: a name finished at once (equal files, a dry run) goes to the group with its line, and
// one to merge with its source and the copy of its old content, on its way to the marker's name.
// `oldContentPath` is where a dry run reads the target's old content: the target itself, or
// the backup a real run would first restore it from; `beside`, what the target folder's
// listing showed beside the target.
void SyncFile(const std::string& target, const std::string& source, const std::string& name,
              int index, const TSyncOptions& options, TSyncObserver& observer,
              const std::string& oldContentPath, const TListedBeside& beside, TMergeGroup& group) {
  const std::string targetPath = target + name;
  auto sourceStream = std::make_unique<TFileStream>(source + name, TFileMode::fmOpenRead);
  std::optional<TFileStream> targetStream(std::in_place, oldContentPath, TFileMode::fmOpenRead);
  if (SameContent(*targetStream, *sourceStream)) return group.Add(index, name + " files equal");
  if (options.dryRun) {
    // The backup would be a copy of the target, so the target itself stands in for it.
    const int32_t added = MergeCounting(*targetStream, *sourceStream, observer);
    return group.Add(index, EventsAddedLine(name, added));
  }
  const int64_t bytes = targetStream->Size();
  targetStream->Close();
  targetStream.reset();
  file_services::TCopyUnderWay oldContent = StartOldContentCopy(targetPath, beside);
  group.AddMerge(index, name, targetPath, std::move(sourceStream), std::move(oldContent), bytes);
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
  // Whatever else the target folder holds: the markers and backups beside its history files.
  TStringList besideTargets;
  ListHistoryFiles(target, targetNames, &besideTargets);
  for (int i = 0; i < targetNames.Count(); ++i) lines.Add(targetNames.Get(i));
  // What is left of it after the first phase are the files only the source folder has.
  TStringList sourceNames;
  ListHistoryFiles(source, sourceNames, nullptr);

  // The first phase rewrites each line in place with its file's outcome; a name without a
  // source file keeps its bare line, and so does one whose source is not a file. One whose
  // source the system cannot tell about is not merged, and is not to be copied either.
  const int listed = lines.Count();
  TMergeGroup group(lines, listed, options, observer);
  try {
    for (int i = 0; i < listed; ++i) {
      const std::string name = lines.Get(i);
      const std::string targetPath = target + name;
      const std::string sourcePath = source + name;
      // A name that differs only in letter case counts as listed: it may name the same file.
      const TListedBeside beside{besideTargets.IndexOf(OldContentPathOf(name)) >= 0,
                                 besideTargets.IndexOf(BackupPathOf(name)) >= 0};
      if (const auto failed = beside.oldContent ? RecoverInterruptedMerge(targetPath, sourcePath,
                                                                          name, options, observer)
                                                : std::nullopt) {
        group.Add(i, *failed);
        StrikeName(sourceNames, name);  // the copy phase must not write over it either
      } else if (const file_services::TKindResult inSource =
                     SourceKind(sourceNames, name, sourcePath);
                 inSource.kind == file_services::TFileKind::kUnknown) {
        group.Add(i, name + " - not merged: cannot tell whether " + Quoted(sourcePath) +
                         " is a file: " + file_services::SystemErrorText(inSource.error));
        StrikeName(sourceNames, name);
      } else if (inSource.kind == file_services::TFileKind::kRegularFile) {
        // A dry run has restored nothing: the backup holds what the target would be.
        const bool pending = options.dryRun && beside.oldContent &&
                             file_services::RegularFileExists(OldContentPathOf(targetPath));
        SyncFile(target, source, name, i, options, observer,
                 pending ? OldContentPathOf(targetPath) : targetPath, beside, group);
        StrikeName(sourceNames, name);
      } else {
        group.Add(i, name);
      }
      if (group.Full()) group.Finish();
    }
    group.Finish();
  } catch (...) {
    // The names before the failure are finished first, as they would have been had each been
    // finished in turn; should one of them fail, its failure is the run's.
    group.Finish();
    throw;
  }

  if (!options.copyMissing) return;
  const int missing = sourceNames.Count();
  for (int i = 0; i < missing; ++i) {
    lines.Add(CopyMissingFile(target, source, sourceNames.Get(i), options));
    observer.FilesDone(listed + i + 1, listed + missing);
  }
}
