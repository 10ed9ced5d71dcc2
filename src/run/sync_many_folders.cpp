#include "sync_many_folders.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "TStringList.h"
#include "engine/h_tr2.h"
#include "engine/history_check.h"
#include "files/file_services.h"
#include "run_errors.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"
#include "stream/TMemoryStream.h"
#include "stream/stream_errors.h"
#include "sync_folders.h"
#include "sync_helpers.h"

namespace {

// Paths are UTF-8, on Windows too, where a path made from a plain string would be read in
// the code page.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A folder of the system's temporary files that holds each name's merge of the target with
// its sources, removed with all it holds when the run ends, however it ends.
class TStagingFolder {
 public:
  TStagingFolder() {
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      const std::filesystem::path path =
          temporary / ("korva-staging-" + std::to_string(random() % 1000000000u));
      std::error_code error;
      if (std::filesystem::create_directory(path, error)) {
        path_ = AddTrailingBackslash(Utf8(path));
        return;
      }
      if (error || attempt == 100) {
        throw EWriteError("Cannot make a staging folder in " + Quoted(Utf8(temporary)) + ": " +
                          error.message());
      }
    }
  }
  ~TStagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(path_), ignored);
  }
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;

  const std::string& Path() const { return path_; }

  // A new empty file at `path`, open for writing.
  static TFileStream Create(const std::string& path) {
    std::ofstream(FsPath(path), std::ios::binary | std::ios::trunc);
    return TFileStream(path, TFileMode::fmOpenWrite);
  }

 private:
  std::string path_;
};

// What the sources of one name gave, for its line.
struct TNameSources {
  bool heldBySource = false;                  // some source folder lists the name
  std::vector<std::optional<int32_t>> given;  // the records each source gave
  std::vector<std::string> leftOut;           // "from FOLDER: REASON"
  std::string notMerged;                      // why the whole name is left alone
  bool merged = false;                        // the staged file is a merge of them
};

bool IsTheFilesOwn(const EFOpenError& failure) {
  return !file_services::SaysRunCannotGoOn(failure.SystemError());
}

std::string Lowered(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A file the merge must not take: one that holds no records, or one a merge would fail on.
std::string WhyNotTaken(const std::string& path, TFileStream& file) {
  const THistoryCheck check = CheckHistory(file);
  if (check.size > 0 && check.events == 0 && check.specials == 0)
    return "it holds no history records";
  if (check.end == THistoryEnd::kPastEnd) return Quoted(path) + " is damaged";
  return "";
}

// The merges of files up to this size together are held in memory, so that a name of many
// sources costs one staged file; larger ones go through files of the staging folder.
constexpr int64_t kMergedInMemory = 2 << 20;

struct TFolder {
  std::string path;  // the folder prefix
  TStringList names;
  TStringList beside;
};

// Merges the target's file of `name` with each source's file of that name, in the sources'
// order, into the staging folder's file of that name. Nothing is staged when no source has
// anything to give: the target is then left as it is.
TNameSources StageName(const TFolder& target, const std::vector<TFolder>& sources,
                       const std::string& name, const std::string& stage, bool bothWays) {
  TNameSources told;
  told.given.resize(sources.size());
  std::unique_ptr<TStream> current;
  std::string currentPath;  // of the file `current` reads; empty for a merge held in memory
  std::optional<TFileIdentity> targetIdentity;
  if (target.names.ContainsExact(name)) {
    // A target beside a saved copy may be half written: its old content is the saved copy's.
    const bool saved = target.beside.IndexOf(SavedCopyPathOf(name)) >= 0;
    const std::string path = saved ? SavedCopyPathOf(target.path + name) : target.path + name;
    try {
      auto file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
      targetIdentity = file->StateAtOpen().identity;
      if (WhyNotTaken(path, *file).empty()) current = std::move(file);  // else its line says why
    } catch (const EFOpenError& e) {
      if (!IsTheFilesOwn(e)) throw;
      current.reset();  // SyncFolders finds the same and says so on its line
    }
    if (current) currentPath = path;
  }
  int next = 0;
  bool staged = false;
  for (size_t i = 0; i < sources.size(); ++i) {
    const TFolder& source = sources[i];
    if (!source.names.ContainsExact(name)) continue;
    told.heldBySource = true;
    const std::string quoted = Quoted(source.path);
    const bool saved = source.beside.IndexOf(SavedCopyPathOf(name)) >= 0;
    if (saved && !bothWays) {
      told.leftOut.push_back("from " + quoted + ": a both-ways run stopped while it rewrote " +
                             "its file; a both-ways run puts it right");
      continue;
    }
    // In a both-ways run its old content is the saved copy's; that run puts the file right.
    const std::string path = saved ? SavedCopyPathOf(source.path + name) : source.path + name;
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const EFileInUse&) {
      told.leftOut.push_back("from " + quoted + ": in use by another program");
      continue;
    } catch (const EFOpenError& e) {
      if (!IsTheFilesOwn(e)) throw;
      told.leftOut.push_back("from " + quoted + ": " + Lowered(e.what()));
      continue;
    }
    if (targetIdentity && file->StateAtOpen().identity == *targetIdentity) {
      // Writing the target would write that source as well.
      told.notMerged = "it is the file " + Quoted(source.path + name) +
                       " of a source folder as well (a hard link), and a source is not written";
      return told;
    }
    if (const std::string why = WhyNotTaken(path, *file); !why.empty()) {
      told.leftOut.push_back("from " + quoted + ": " + why);
      continue;
    }
    if (!current) {
      current = std::move(file);
      currentPath = path;
      told.given[i] = -1;  // all it holds; the target's line counts them
      continue;
    }
    current->SetPosition(0);
    file->SetPosition(0);
    if (SameContent(*current, *file)) {
      told.given[i] = 0;
      continue;
    }
    current->SetPosition(0);
    file->SetPosition(0);
    if (current->Size() + file->Size() <= kMergedInMemory) {
      auto out = std::make_unique<TMemoryStream>();
      told.given[i] = MergeHistories(*current, *file, *out);
      current = std::move(out);
      currentPath.clear();
    } else {
      const std::string outPath = stage + "chain." + std::to_string(next);
      next = 1 - next;
      TFileStream out = TStagingFolder::Create(outPath);
      told.given[i] = MergeHistories(*current, *file, out);
      out.Close();
      current = std::make_unique<TFileStream>(outPath, TFileMode::fmOpenRead);
      currentPath = outPath;
    }
    staged = true;
    told.merged = true;
  }
  if (!current) return told;
  const std::string stagedPath = stage + name;
  if (staged && currentPath.empty()) {
    const auto& bytes = static_cast<TMemoryStream&>(*current).Bytes();
    TFileStream out = TStagingFolder::Create(stagedPath);
    out.WriteBuffer(bytes.data(), bytes.size());
    out.Close();
  } else if (staged) {
    current.reset();
    if (const file_services::TResult renamed =
            file_services::RenameFileReplacing(currentPath, stagedPath);
        !renamed) {
      throw EWriteError("Cannot name the staged merge " + Quoted(stagedPath) + ": " +
                        file_services::SystemErrorText(renamed.Error()));
    }
  } else if (!targetIdentity || currentPath != target.path + name) {
    // One source alone gives the name (the target has none, or one the merge cannot take).
    current.reset();
    if (const file_services::TResult copied =
            file_services::CopyFileReplacing(currentPath, stagedPath);
        !copied) {
      throw EWriteError("Cannot stage " + Quoted(currentPath) + ": " +
                        file_services::SystemErrorText(copied.Error()));
    }
  }
  return told;
}

// The outcome of a name as the run over the staging folder gave it, with what its sources
// gave and which were left out.
TNameOutcome WithSources(TNameOutcome outcome, const TNameSources& told) {
  if (!told.heldBySource) return outcome;
  if (!told.notMerged.empty()) return TNameOutcome::NotMerged(outcome.name, told.notMerged);
  if (outcome.kind == TNameOutcome::TKind::kNotInSource) {
    // Nothing was staged: every source's file was the target's bytes, or was left out.
    bool anyTaken = false;
    for (const std::optional<int32_t>& given : told.given) anyTaken = anyTaken || given;
    outcome = anyTaken ? TNameOutcome::Equal(outcome.name)
                       : TNameOutcome::NotMerged(outcome.name, "no source's file could be taken");
  }
  // Files that differ, though none gives the target anything, as in a run over one source.
  if (outcome.kind == TNameOutcome::TKind::kEqual && told.merged)
    outcome = TNameOutcome::Merged(outcome.name, 0);
  if (outcome.kind == TNameOutcome::TKind::kMerged) {
    outcome.addedBySource = told.given;
    // A source that gave all it holds to a target without records of its own gave them all.
    for (std::optional<int32_t>& given : outcome.addedBySource) {
      if (given && *given < 0) given = outcome.added;
    }
  }
  for (const std::string& leftOut : told.leftOut) outcome.foldersLeftOut.push_back(leftOut);
  return outcome;
}

// Hands on all the run tells, and keeps each name's outcome by its line, with what its
// sources gave.
class TManyFoldersWatch final : public TSyncObserver {
 public:
  TManyFoldersWatch(TSyncObserver& inner, const std::map<std::string, TNameSources>* told)
      : inner_(inner), told_(told) {}
  void FilesDone(int done, int total) override { inner_.FilesDone(done, total); }
  void NameBegun(const std::string& name) override { inner_.NameBegun(name); }
  void BytesWritten(int64_t bytes) override { inner_.BytesWritten(bytes); }
  void BytesCompared(int64_t bytes) override { inner_.BytesCompared(bytes); }
  void NameDone(int line, const TNameOutcome& outcome) override {
    TNameOutcome full = outcome;
    if (told_ != nullptr) {
      if (const auto found = told_->find(outcome.name); found != told_->end())
        full = WithSources(outcome, found->second);
      inner_.NameDone(line, full);
    }
    outcomes_[line] = full;
  }
  void RecordToAdd(int line, const TRecordSeen& record) override {
    if (told_ != nullptr) inner_.RecordToAdd(line, record);
  }
  void Notice(const std::string& message) override { inner_.Notice(message); }
  bool StopRequested() override { return inner_.StopRequested(); }

  std::map<int, TNameOutcome>& Outcomes() { return outcomes_; }

 private:
  TSyncObserver& inner_;
  const std::map<std::string, TNameSources>* told_;  // null: outcomes are only kept
  std::map<int, TNameOutcome> outcomes_;
};

// What the source of a both-ways run over the target gained, or why it was not written, in
// the target's outcome of that name.
void AddSourceSide(TNameOutcome& outcome, const TNameOutcome& sourceRun, size_t source,
                   size_t sources, const std::string& folder) {
  using TKind = TNameOutcome::TKind;
  const std::string where = "written in " + Quoted(folder) + ": ";
  if (sourceRun.kind == TKind::kNotMerged) {
    outcome.foldersLeftOut.push_back(where + sourceRun.reason);
  } else if (sourceRun.kind == TKind::kNotCopiedToSource) {
    outcome.foldersLeftOut.push_back(where + sourceRun.reason);
  } else if (sourceRun.kind == TKind::kMerged && !sourceRun.sourceReason.empty()) {
    outcome.foldersLeftOut.push_back(where + sourceRun.sourceReason);
  }
  if (outcome.kind != TKind::kMerged) return;
  outcome.addedToSources.resize(sources);
  if (sourceRun.kind == TKind::kMerged) outcome.addedToSources[source] = sourceRun.addedToSource;
  if (sourceRun.kind == TKind::kEqual) outcome.addedToSources[source] = 0;
}

// Lists the folder's names. A folder that cannot be opened lists nothing: its files would be
// taken for missing, and the others merged without a word, so an empty listing is looked at
// again.
void ListFolderOf(TFolder& folder) {
  ListHistoryFiles(folder.path, folder.names, &folder.beside);
  if (folder.names.Count() > 0 || folder.beside.Count() > 0) return;
  if (const file_services::TResult listable = file_services::CheckListable(folder.path);
      !listable) {
    throw EReadError("Cannot list the folder " + Quoted(folder.path) + ": " +
                     file_services::SystemErrorText(listable.Error()));
  }
  ListHistoryFiles(folder.path, folder.names, &folder.beside);
}

// The lines of a run whose outcomes are told on the lines of another.
class TKeptLines final : public TLogLines {
 public:
  void Clear() override { lines_.clear(); }
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override { return lines_.at(static_cast<size_t>(index)); }
  void Put(int index, const std::string& line) override {
    lines_.at(static_cast<size_t>(index)) = line;
  }
  void Add(const std::string& line) override { lines_.push_back(line); }

 private:
  std::vector<std::string> lines_;
};

std::string Folder(const std::string& text) {
  return AddTrailingBackslash(text);
}

}  // namespace

void SyncManyFolders(const std::string& targetText, const std::vector<std::string>& sourceTexts,
                     TLogLines& lines, const TSyncOptions& options, TSyncObserver* observerOrNull) {
  if (sourceTexts.size() == 1)
    return SyncFolders(targetText, sourceTexts[0], lines, options, observerOrNull);
  TSyncObserver silent;
  TSyncObserver& observer = observerOrNull != nullptr ? *observerOrNull : silent;
  lines.Clear();
  std::vector<std::string> texts{targetText};
  texts.insert(texts.end(), sourceTexts.begin(), sourceTexts.end());
  std::vector<std::optional<TFileIdentity>> identities;
  for (const std::string& text : texts) {
    const file_services::TStateResult state = file_services::StateOf(Folder(text));
    identities.push_back(state.error == 0 ? std::optional(state.state.identity) : std::nullopt);
    for (size_t i = 0; i + 1 < identities.size(); ++i) {
      if (identities[i] && identities.back() && *identities[i] == *identities.back()) {
        throw ESameFolders("The folders " + Quoted(texts[i]) + " and " + Quoted(text) +
                           " are the same folder");
      }
    }
  }

  TFolder target{Folder(targetText), {}, {}};
  ListFolderOf(target);
  std::vector<TFolder> sources;
  for (const std::string& text : sourceTexts) {
    sources.push_back({Folder(text), {}, {}});
    ListFolderOf(sources.back());
  }
  TStagingFolder staging;
  std::map<std::string, TNameSources> told;
  const auto stage = [&](const std::string& name) {
    if (told.count(name) != 0) return;
    if (observer.StopRequested()) throw ERunStopped();
    told[name] = StageName(target, sources, name, staging.Path(), options.bothWays);
  };
  for (int i = 0; i < target.names.Count(); ++i) stage(target.names.Get(i));
  if (options.copyMissing) {
    for (const TFolder& source : sources) {
      for (int i = 0; i < source.names.Count(); ++i) {
        if (target.names.IndexOf(source.names.Get(i)) < 0) stage(source.names.Get(i));
      }
    }
  }

  // The target once, from the merges staged.
  TSyncOptions oneWay = options;
  oneWay.bothWays = false;
  TManyFoldersWatch watch(observer, &told);
  const auto putLines = [&]() {
    for (const auto& [line, outcome] : watch.Outcomes()) {
      if (line < lines.Count()) lines.Put(line, OutcomeLine(outcome));
    }
  };
  try {
    SyncFolders(target.path, staging.Path(), lines, oneWay, &watch);
  } catch (...) {
    putLines();
    throw;
  }
  putLines();
  if (!options.bothWays) return;

  // Then each source, as the source of a both-ways run, from the target, which now holds all;
  // a dry run takes the staged merges for what the target would hold.
  for (size_t i = 0; i < sources.size(); ++i) {
    TKeptLines sourceLines;
    TManyFoldersWatch sourceWatch(observer, nullptr);
    TSyncOptions sourceOptions = options;
    sourceOptions.listAdded = false;
    std::exception_ptr failure;
    try {
      SyncFolders(options.dryRun ? staging.Path() : target.path, sources[i].path, sourceLines,
                  sourceOptions, &sourceWatch);
    } catch (...) {
      failure = std::current_exception();
    }
    std::map<std::string, const TNameOutcome*> byName;
    for (const auto& [line, outcome] : sourceWatch.Outcomes()) byName[outcome.name] = &outcome;
    for (auto& [line, outcome] : watch.Outcomes()) {
      if (const auto found = byName.find(outcome.name); found != byName.end())
        AddSourceSide(outcome, *found->second, i, sources.size(), sources[i].path);
    }
    putLines();
    for (const auto& [line, outcome] : watch.Outcomes()) observer.NameDone(line, outcome);
    if (failure) std::rethrow_exception(failure);
  }
}
