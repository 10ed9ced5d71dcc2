#include "interrupted_merge.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/h_tr2.h"
#include "engine/history_check.h"
#include "files/file_services.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/TMemoryStream.h"
#include "stream/stream_errors.h"
#include "sync_helpers.h"

namespace {

// A stream the merge writes into that keeps nothing: it compares each byte with `file`'s at the
// same offset and remembers where they first differ, from the start and from `from` on.
class TComparingOutput final : public TStream {
 public:
  TComparingOutput(TFileStream& file, int64_t from) : file_(file), from_(from) {}

  int64_t Size() override { return size_; }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override {
    CheckPosition(position);
    position_ = position;
  }
  size_t Read(void*, size_t) override { return 0; }
  std::string Name() const override { return "the merge as it would be written"; }

  void WriteBuffer(const void* buffer, size_t count) override {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (size_t done = 0; done < count;) {
      const int64_t at = position_ + static_cast<int64_t>(done);
      const size_t piece = std::min(count - done, sizeof(window_));
      if (differsFrom_ < 0 || differsFromStart_ < 0) Compare(at, bytes + done, piece);
      done += piece;
    }
    position_ += static_cast<int64_t>(count);
    size_ = std::max(size_, position_);
  }

  // The first offset where the merge differs from the file, or where either ends: from the
  // start, and from `from` on.
  int64_t AgreesFromStartTo() const { return Agreed(differsFromStart_); }
  int64_t AgreesFromTo() const { return Agreed(differsFrom_); }

 private:
  void Compare(int64_t at, const unsigned char* bytes, size_t count) {
    const size_t got = file_.ReadAt(at, window_, count);
    for (size_t i = 0; i < count; ++i) {
      if (i < got && window_[i] == bytes[i]) continue;
      const int64_t where = at + static_cast<int64_t>(i);
      if (differsFromStart_ < 0) differsFromStart_ = where;
      if (where >= from_) {
        differsFrom_ = where;
        return;
      }
    }
  }
  int64_t Agreed(int64_t differs) const {
    return std::min({differs < 0 ? size_ : differs, size_, file_.Size()});
  }

  TFileStream& file_;
  const int64_t from_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t differsFromStart_ = -1;
  int64_t differsFrom_ = -1;
  unsigned char window_[64 * 1024];
};

// How many first bytes two streams share.
int64_t SharedStart(TStream& a, TStream& b) {
  constexpr size_t kPiece = 64 * 1024;
  std::vector<unsigned char> x(kPiece), y(kPiece);
  const int64_t size = std::min(a.Size(), b.Size());
  a.SetPosition(0);
  b.SetPosition(0);
  for (int64_t at = 0; at < size;) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(size - at, kPiece));
    a.ReadBuffer(x.data(), count);
    b.ReadBuffer(y.data(), count);
    const auto differ =
        std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(count), y.begin());
    if (differ.first != x.begin() + static_cast<std::ptrdiff_t>(count)) {
      return at + (differ.first - x.begin());
    }
    at += static_cast<int64_t>(count);
  }
  return size;
}

// Where the stretch of the first `end` bytes that the two streams hold alike up to `end`
// begins: the smallest q with a[q..end) == b[q..end). Both hold at least `end` bytes.
int64_t SharedEndFrom(TStream& a, TStream& b, int64_t end) {
  constexpr int64_t kPiece = 64 * 1024;
  std::vector<unsigned char> x(kPiece), y(kPiece);
  for (int64_t to = end; to > 0;) {
    const int64_t from = std::max<int64_t>(0, to - kPiece);
    const size_t count = static_cast<size_t>(to - from);
    a.SetPosition(from);
    b.SetPosition(from);
    a.ReadBuffer(x.data(), count);
    b.ReadBuffer(y.data(), count);
    for (size_t i = count; i > 0; --i) {
      if (x[i - 1] != y[i - 1]) return from + static_cast<int64_t>(i);
    }
    to = from;
  }
  return 0;
}

enum class TVerdict {
  kUntouched,     // the saved copy's bytes: the rewrite never began
  kAppendedTo,    // the saved copy's bytes, then whole records
  kMerged,        // the whole merge, then whole records or nothing
  kHalfWritten,   // what the rewrite had written when it stopped, then whole records or nothing
  kUnrecognised,  // neither: another program wrote it since, or a restore of it stopped
  kEmptyMarker,
};

struct TJudgement {
  TVerdict verdict;
  // kHalfWritten: where the records written after the stop begin, and how many first bytes
  // are the saved copy's already.
  int64_t addedFrom = 0;
  int64_t savedFrom = 0;
};

// What the file holds beside its saved copy. The rewrite that stopped wrote the merge of `a`
// and `b` (the saved copy is one of them) in order, from the first byte where they differ.
// It cut the file to its length at the end. A writing back of the saved copy after a failure
// wrote the saved copy's bytes in order from the start. After the stop, another program may
// have appended whole records. So a file a stop left has four parts, any of them empty:
// - the saved copy's bytes up to some offset;
// - the merge's bytes up to a later one;
// - the saved copy's bytes again up to its size, or the merge's up to any length past it;
// - whole records.
TJudgement Judge(TFileStream& file, TFileStream& saved, TStream& a, TStream& b) {
  if (saved.Size() == 0) {
    return {file.Size() == 0 ? TVerdict::kUntouched : TVerdict::kEmptyMarker};
  }
  if (SameContent(file, saved)) return {TVerdict::kUntouched};
  const int64_t old = saved.Size();
  if (file.Size() > old && StartsWith(file, saved) && WholeRecordsFrom(file, old)) {
    return {TVerdict::kAppendedTo};
  }
  // A record of either side that runs past its end fails every merge of them: no rewrite
  // wrote this file from them. (A read that fails still ends the run.)
  for (TStream* side : {&a, &b}) {
    if (CheckHistory(*side).end == THistoryEnd::kPastEnd) return {TVerdict::kUnrecognised};
  }
  const int64_t savedUpTo = SharedStart(file, saved);
  TComparingOutput merge(file, savedUpTo);
  MergeHistories(a, b, merge);
  const int64_t merged = merge.Size();
  if (merge.AgreesFromStartTo() == merged && WholeRecordsFrom(file, merged)) {
    return {TVerdict::kMerged};
  }
  // Stopped before it wrote past the saved copy's size: then the file is the saved copy's
  // size, and what follows it was appended.
  const int64_t agreed = merge.AgreesFromTo();
  // Stopped past it: the merge's bytes run on to where the records appended since begin. The
  // longest such stretch is taken, so that no byte of the merge passes for an added record.
  for (int64_t at = std::min(agreed, merged); at > old; --at) {
    if (at == file.Size() || (FindNextRecord(file, at) == at && WholeRecordsFrom(file, at))) {
      return {TVerdict::kHalfWritten, at, savedUpTo};
    }
    // A record added since begins with a marker within the few bytes it shares by chance
    // with the merge's next record.
    if (agreed - at > 4096) break;
  }
  if (file.Size() >= old && SharedEndFrom(file, saved, old) <= std::min(agreed, old) &&
      WholeRecordsFrom(file, old)) {
    return {TVerdict::kHalfWritten, old, savedUpTo};
  }
  return {TVerdict::kUnrecognised};
}

// The saved copy of an interrupted merge is set aside as a finished merge's would be; an
// older backup is for the merge that follows to replace.
TBackupFate FateOf(const TSyncOptions& options) {
  return options.keepBackups ? TBackupFate::kKept : TBackupFate::kRemoved;
}

// Copies the file's bytes to `kept`, durably, unless they stand there already (a run that
// stopped after keeping them). Another file there is never replaced. Empty when they are
// kept, else why not.
std::string KeepUnrecognised(const std::string& path, const std::string& kept) {
  const file_services::TKindResult there = file_services::KindOf(kept);
  if (there.kind == file_services::TFileKind::kRegularFile) {
    TFileStream earlier(kept, TFileMode::fmOpenRead);
    TFileStream file(path, TFileMode::fmOpenRead);
    if (SameContent(earlier, file)) return "";
    return Quoted(kept) + " holds other bytes already; move it away, and run again";
  }
  file_services::TCopyUnderWay copy;
  file_services::TResult copied = file_services::StartCopy(path, kept, copy);
  if (copied) copied = file_services::FinishCopy(copy, file_services::TNaming::kOnlyIfFree);
  if (copied) copied = file_services::FlushFolderOf(kept);
  return copied ? "" : file_services::SystemErrorText(copied.Error());
}

}  // namespace

std::string UnrecognisedPathOf(const std::string& path) {
  return path + ".unrecognised";
}

TRecovery RecoverInterruptedMerge(const std::string& path, const std::string& otherPath,
                                  TMergeSide side, const TSyncOptions& options,
                                  TSyncObserver& observer) {
  const std::string role = side == TMergeSide::kTarget ? "target file" : "source file";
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

  // Held from the judging to the end of what is done about it: a run that holds any of them
  // may still be merging, and one that comes after finds them in use. The other side's old
  // content is its own saved copy, where a both-ways run left one too.
  std::optional<TFileStream> other, saved, file;
  std::optional<TMemoryStream> noOther;
  try {
    const std::string otherSaved = SavedCopyPathOf(otherPath);
    if (file_services::KindOf(otherSaved).kind == file_services::TFileKind::kRegularFile) {
      other.emplace(otherSaved, TFileMode::fmOpenRead);
    } else if (file_services::KindOf(otherPath).kind == file_services::TFileKind::kRegularFile) {
      other.emplace(otherPath, TFileMode::fmOpenRead);
    } else {
      noOther.emplace();
    }
    file.emplace(path, TFileMode::fmOpenRead);
    saved.emplace(savedPath, TFileMode::fmOpenRead);
  } catch (const EFileInUse& e) {
    return leaveAlone(Quoted(e.Path()) + " is in use by another program, perhaps a run that " +
                      "is merging it; its saved copy " + Quoted(savedPath) + " stays");
  }
  TStream& otherContent = other ? static_cast<TStream&>(*other) : *noOther;
  // The merge always reads the target's old content as a, the source's as b.
  const TJudgement judged = side == TMergeSide::kTarget
                                ? Judge(*file, *saved, *saved, otherContent)
                                : Judge(*file, *saved, otherContent, *saved);
  const TFileState judgedState = file->StateAtOpen();

  const std::string would = options.dryRun ? " would be" : " was";
  const auto setAside = [&](TBackupFate fate) {
    // (Windows renames no file that is open.)
    saved.reset();
    SetSavedCopyAside(path, fate, observer);
  };
  switch (judged.verdict) {
    case TVerdict::kEmptyMarker:
      // Earlier versions marked a merge with an empty file beside the backup NAME.bak; taken
      // for the old content, it would empty the file.
      return leaveAlone(Quoted(savedPath) + " is empty: the marker of an interrupted merge " +
                        "whose backup may be " + Quoted(BackupPathOf(path)) +
                        ", or the backup of an empty file");
    case TVerdict::kUntouched:
      if (!options.dryRun) {
        saved.reset();
        RemoveSavedCopy(path, observer);
      }
      return {"", path};
    case TVerdict::kAppendedTo:
      observer.Notice("The " + role + " " + Quoted(path) + " holds all of its saved copy " +
                      Quoted(savedPath) + " from an interrupted merge, and records written " +
                      "after it: it" + would + " kept as it is.");
      if (!options.dryRun) setAside(FateOf(options));
      return {"", path};
    case TVerdict::kMerged:
      observer.Notice("The " + role + " " + Quoted(path) + " holds the whole merge of an " +
                      "interrupted run, and nothing but whole records after it: it" + would +
                      " kept as it is.");
      // The merge left out the saved copy's bytes that belong to no record: they stay in it.
      if (!options.dryRun) {
        const THistoryCheck check = CheckHistory(*saved);
        setAside(check.strayBytes > 0 || check.end != THistoryEnd::kWhole ? TBackupFate::kKept
                                                                          : FateOf(options));
      }
      return {"", path};
    case TVerdict::kHalfWritten:
    case TVerdict::kUnrecognised:
      break;
  }
  const bool recognised = judged.verdict == TVerdict::kHalfWritten;
  const int64_t added = recognised ? file->Size() - judged.addedFrom : 0;
  const std::string keeping = added > 0 ? ", keeping the " + std::to_string(added) +
                                              " bytes of whole records written to it since"
                                        : "";
  if (options.dryRun) {
    observer.Notice("The " + role + " " + Quoted(path) + " would be restored from its saved copy " +
                    Quoted(savedPath) + ", left by an interrupted merge" + keeping + ".");
    return {"", savedPath};
  }
  // What stands in the file beyond the stopped rewrite's bytes: records written since, or
  // bytes no rule explains, which another program may have written. Neither is lost.
  std::vector<unsigned char> tail(static_cast<size_t>(added));
  if (added > 0) {
    file->SetPosition(judged.addedFrom);
    file->ReadBuffer(tail.data(), tail.size());
  }
  const std::string kept = UnrecognisedPathOf(path);
  // Let go while its bytes are copied by name (Windows lets no other open read a file held
  // without sharing); the saved copy stays held, and the file must still be the one judged
  // when it is opened to be written.
  file.reset();
  if (!recognised) {
    try {
      if (const std::string why = KeepUnrecognised(path, kept); !why.empty()) {
        return leaveAlone("it holds neither its saved copy " + Quoted(savedPath) +
                          " nor a rewrite of it, and its bytes could not be kept in " +
                          Quoted(kept) + " before it is restored: " + why);
      }
    } catch (const EFileInUse& e) {
      return leaveAlone(Quoted(e.Path()) + " is in use by another program; its saved copy " +
                        Quoted(savedPath) + " stays");
    }
  }
  try {
    TFileStream writable(path, TFileMode::fmOpenWrite);
    if (!writable.StateAtOpen().Unchanged(judgedState)) {
      return leaveAlone("it changed while the run looked at it; its saved copy " +
                        Quoted(savedPath) + " stays for the next run");
    }
    WriteBackSavedCopy(writable, *saved, recognised ? judged.savedFrom : 0, tail);
    writable.Close();
  } catch (const EFileInUse& e) {
    return leaveAlone(Quoted(e.Path()) + " is in use by another program; its saved copy " +
                      Quoted(savedPath) + " stays");
  } catch (const EStreamError& e) {
    return leaveAlone("restoring it from its saved copy " + Quoted(savedPath) +
                      " after an interrupted merge failed: " + e.what());
  }
  observer.Notice("The " + role + " " + Quoted(path) + " was restored from its saved copy " +
                  Quoted(savedPath) + " after an interrupted merge" + keeping +
                  (recognised ? "" : "; what it held is kept in " + Quoted(kept)) + ".");
  // Should it stay under its name (with a notice), the name is still processed: the saved
  // copy equals the restored file, and the next run removes it.
  setAside(FateOf(options));
  return {"", path};
}
