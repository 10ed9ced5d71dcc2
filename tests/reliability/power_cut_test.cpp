// Cuts the power at every change a small run makes to stable storage, in turn, and checks what
// a restarted machine finds against what the program promises: every target file is its old
// content or the whole merge, or else a file beside it holds its old content byte for byte, from
// which the next run puts it back; the source is never written; and the next run ends with the
// whole merge. What survives the cut is what was flushed: a file's content and a folder's names
// as of their last flush (or, torn, with a random part of the later changes).

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <set>

#include "run/sync_folders.h"
#include "run/sync_many_folders.h"
#include "stable_storage.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_folders;
using testing_conversation::e1;
using testing_conversation::e2;
using testing_conversation::e3;
using testing_history::Cat;
using testing_history::Event;
using testing_history::Special;
using testing_power::TStableStorage;
using testing_run::TRecordedLines;

const Bytes e4 = Event(2, 9, 4.0, "", "four");
const Bytes e2Short = Event(1, 8, 2.0, "", "x");  // 26 bytes
// Records longer than the stream's 64 KiB window: the merged target is written in several
// pieces, so a power cut can land between them.
const Bytes big1 = Event(1, 7, 1.5, std::string(70 * 1024, 'i'), std::string(9000, 'd'));
const Bytes big2 = Event(1, 8, 2.5, "", std::string(90 * 1024, 'D'));
const Bytes s1 = Special(-2, "settings");
const Bytes stray(40, 'q');  // bytes of no record, which the merge leaves out

// Each history file of the pair: what the target holds, the source holds, and the merge. Where
// the two differ, the merge differs from both, and merging the source into it again changes
// nothing.
struct TFileCase {
  std::string name;
  Bytes target;  // empty: only the source has it
  Bytes source;  // empty: only the target has it
  Bytes merged;
};

const std::vector<TFileCase> kFiles = {
    {"a", Cat({e1, e3}), Cat({e2, e3, e4}), Cat({e1, e2, e3, e4})},
    {"b", Cat({s1, big1, e3}), Cat({e2, big2}), Cat({s1, big1, e2, big2, e3})},
    // The merge is shorter than the old file: the target must be cut to it.
    {"g", Cat({e1, stray, e3}), Cat({e1, e2Short}), Cat({e1, e2Short, e3})},
    {"e", Cat({e1, e2}), Cat({e1, e2}), Cat({e1, e2})},
    {"t", Cat({e3}), {}, Cat({e3})},
    {"n", {}, Cat({e2, e4}), Cat({e2, e4})},
};

void BuildPair(const fs::path& target, const fs::path& source) {
  TFolderSpec t, s;
  for (const TFileCase& f : kFiles) {
    if (!f.target.empty()) t.push_back(File(f.name, f.target));
    if (!f.source.empty()) s.push_back(File(f.name, f.source));
  }
  Build(target, t);
  Build(source, s);
}

Bytes ContentOf(const TSnapshot& snapshot, const std::string& name) {
  const std::string& d = snapshot.at(name);
  const auto* bytes = reinterpret_cast<const unsigned char*>(d.data());
  return Bytes(bytes + 5, bytes + d.size());  // after "file:"
}

// What a target file holds, in words, for a failure's report.
std::string What(const Bytes& bytes, const TFileCase& f) {
  if (!f.target.empty() && bytes == f.target) return "its old content";
  if (bytes == f.merged) return "the merge";
  if (bytes == f.source) return "the source's content";
  size_t same = 0;
  while (same < bytes.size() && same < f.merged.size() && bytes[same] == f.merged[same]) ++same;
  return std::to_string(bytes.size()) + " bytes, the first " + std::to_string(same) +
         " of them the merge's";
}

std::set<std::string> HistoryNames(const TSnapshot& snapshot) {
  std::set<std::string> names;
  for (const auto& [name, description] : snapshot) {
    if (name.find('.') == std::string::npos) names.insert(name);
  }
  return names;
}

// The promise, on what a restarted machine finds in a folder: the target folder, or after a
// both-ways run the source folder; `old` picks what its files held before.
void CheckAfterCut(const TSnapshot& folder, Bytes TFileCase::*old = &TFileCase::target) {
  for (const TFileCase& f : kFiles) {
    const Bytes& before = f.*old;
    const bool had = !before.empty();
    if (!folder.count(f.name)) {
      EXPECT_FALSE(had) << f.name << " is gone";
      continue;
    }
    const Bytes now = ContentOf(folder, f.name);
    if ((had && now == before) || now == f.merged) continue;
    bool backedUp = false;
    for (const auto& [name, description] : folder) {
      backedUp =
          backedUp || (had && name.rfind(f.name + ".", 0) == 0 &&
                       description.rfind("file:", 0) == 0 && ContentOf(folder, name) == before);
    }
    EXPECT_TRUE(backedUp) << f.name << " holds " << What(now, f)
                          << ", and no file beside it holds its old content";
  }
  std::set<std::string> known;
  for (const TFileCase& f : kFiles) known.insert(f.name);
  for (const std::string& name : HistoryNames(folder)) {
    EXPECT_TRUE(known.count(name)) << "a history file appeared: " << name;
  }
}

struct TMode {
  const char* title;
  bool keepBackups;
  bool torn;
  // Without the copy phase, whose copies flush the folder, the run's own end must.
  bool copyMissing = true;
  bool bothWays = false;
};

// Whether the target folder holds the file once a run is over.
bool Kept(const TFileCase& f, const TSyncOptions& options) {
  return !f.target.empty() || options.copyMissing;
}

// Torn cuts are drawn at random: several draws per crash point.
constexpr int kTornDraws = 3;

// The record, not the disk, says what a cut leaves, so the run's real flushes need not wait
// for a disk: a folder in memory where the system has one.
fs::path TemporaryBase() {
#ifdef _WIN32
  return fs::temp_directory_path();
#else
  return ::access("/dev/shm", W_OK | X_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
#endif
}

// Runs a sync over the pair with the power cut at its change `cutAt` (past its last change:
// just after it ends), and puts on disk what a restarted machine finds. True when the power
// went during the run.
bool RunAndCut(const fs::path& target, const fs::path& source, const TSyncOptions& options,
               long cutAt, std::mt19937* tornWrites) {
  TStableStorage storage({target, source});
  storage.CutAt(cutAt);
  TRecordedLines lines;
  try {
    SyncFolders(target.string(), source.string(), lines, options);
  } catch (const std::exception&) {
    // The run ends on the failures after the cut; what it says is lost with the power.
  }
  const bool went = storage.PowerWent();
  storage.Restart(tornWrites);
  EXPECT_EQ(storage.Problems(), std::vector<std::string>{});
  return went;
}

TEST(PowerCut, EveryCutKeepsThePromiseAndTheNextRunFinishes) {
  long crashPoints[2] = {0, 0};
  for (const TMode& mode : {TMode{"backups kept", true, false},
                            {"backups deleted", false, false},
                            {"backups kept, torn", true, true},
                            {"backups deleted, torn", false, true},
                            {"backups deleted, nothing copied", false, false, false},
                            {"both ways, backups kept, torn", true, true, true, true}}) {
    TSyncOptions options = testing_run::Options(mode.keepBackups, mode.copyMissing);
    options.bothWays = mode.bothWays;
    // What the source folder must hold after a cut: its files as they were, or, in a both-ways
    // run, each one old, merged or saved beside.
    const auto checkSource = [&](const fs::path& source, const TSnapshot& before) {
      if (mode.bothWays) {
        CheckAfterCut(Snapshot(source), &TFileCase::source);
      } else {
        EXPECT_EQ(Snapshot(source), before) << "the source was written";
      }
    };

    // A run without a cut: how many changes it makes, and that the record follows them all.
    long changes;
    {
      TTempFolder temp(TemporaryBase());
      const fs::path target = temp.Path() / "target";
      const fs::path source = temp.Path() / "source";
      BuildPair(target, source);
      TStableStorage storage({target, source});
      TRecordedLines lines;
      ASSERT_NO_THROW(SyncFolders(target.string(), source.string(), lines, options));
      changes = storage.Changes();
      EXPECT_EQ(storage.Problems(), std::vector<std::string>{}) << mode.title;
      const TSnapshot after = Snapshot(target);
      for (const TFileCase& f : kFiles) {
        if (Kept(f, options)) {
          EXPECT_TRUE(ContentOf(after, f.name) == f.merged) << f.name << " is not merged";
        }
      }
      ASSERT_GT(changes, 0);
    }

    for (long k = 1; k <= changes + 1; ++k) {
      for (int draw = 0; draw < (mode.torn ? kTornDraws : 1); ++draw) {
        std::mt19937 random(static_cast<unsigned>(k * 131 + draw));
        std::mt19937* torn = mode.torn ? &random : nullptr;
        // The run after the restart is cut as well, somewhere: a cut while it puts back what
        // the first cut left must keep the promise too.
        const long secondCut = std::uniform_int_distribution<long>(1, changes + 1)(random);
        SCOPED_TRACE(std::string(mode.title) + ", power cut at change " + std::to_string(k) +
                     " of " + std::to_string(changes) + ", draw " + std::to_string(draw) +
                     ", then at change " + std::to_string(secondCut) + " of the next run");
        TTempFolder temp(TemporaryBase());
        const fs::path target = temp.Path() / "target";
        const fs::path source = temp.Path() / "source";
        BuildPair(target, source);
        const TSnapshot sourceBefore = Snapshot(source);

        EXPECT_EQ(RunAndCut(target, source, options, k, torn), k <= changes);
        ++crashPoints[mode.torn];
        CheckAfterCut(Snapshot(target));
        if (k > changes) {
          // The run ended, and told of its success, before the power went: its merge must
          // have been on disk by then.
          const TSnapshot ended = Snapshot(target);
          for (const TFileCase& f : kFiles) {
            if (!Kept(f, options)) continue;
            EXPECT_TRUE(ended.count(f.name) && ContentOf(ended, f.name) == f.merged)
                << f.name << " is not the merge after a cut just after the run ended";
          }
          // Nor did anything of the run come back that a later run would act on: told the run
          // was done, the user deletes the source copy, and the next run keeps every merge.
          for (const fs::path& folder : {target, source}) {
            for (const auto& [name, description] : Snapshot(folder)) {
              EXPECT_EQ(name.find(".merging"), std::string::npos)
                  << name << " came back after the run's end";
            }
          }
          const fs::path later = temp.Path() / "later";
          fs::create_directories(later);
          fs::copy(target, later / "target", fs::copy_options::recursive);
          fs::create_directories(later / "emptied");
          TRecordedLines lines;
          ASSERT_NO_THROW(SyncFolders((later / "target").string(), (later / "emptied").string(),
                                      lines, options));
          const TSnapshot kept = Snapshot(later / "target");
          for (const TFileCase& f : kFiles) {
            if (!Kept(f, options)) continue;
            EXPECT_TRUE(kept.count(f.name) && ContentOf(kept, f.name) == f.merged)
                << f.name << " lost its merge to the run after the source was deleted";
          }
        }
        checkSource(source, sourceBefore);

        RunAndCut(target, source, options, secondCut, torn);
        CheckAfterCut(Snapshot(target));
        checkSource(source, sourceBefore);

        TRecordedLines again;
        ASSERT_NO_THROW(SyncFolders(target.string(), source.string(), again, options));
        const TSnapshot after = Snapshot(target);
        std::set<std::string> expectedNames;
        for (const TFileCase& f : kFiles) {
          if (Kept(f, options)) expectedNames.insert(f.name);
          if (after.count(f.name)) {
            const Bytes now = ContentOf(after, f.name);
            EXPECT_TRUE(now == f.merged)
                << f.name << " holds " << What(now, f) << " after the run that finishes";
          }
        }
        EXPECT_EQ(HistoryNames(after), expectedNames) << "after the run that finishes";
        if (mode.bothWays) {
          const TSnapshot sourceAfter = Snapshot(source);
          for (const TFileCase& f : kFiles) {
            EXPECT_TRUE(sourceAfter.count(f.name) && ContentOf(sourceAfter, f.name) == f.merged)
                << f.name << " in the source after the run that finishes";
          }
          EXPECT_EQ(HistoryNames(sourceAfter), expectedNames) << "in the source";
        } else {
          EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
        }
        if (HasFailure()) break;  // one failing point tells enough
      }
      if (HasFailure()) break;
    }
    std::printf("%s: %ld changes, each one a crash point, and one after the last\n", mode.title,
                changes);
  }
  RecordProperty("crash_points_clean", std::to_string(crashPoints[0]));
  RecordProperty("crash_points_torn", std::to_string(crashPoints[1]));
  std::printf("crash points tried: %ld with clean cuts, %ld torn\n", crashPoints[0],
              crashPoints[1]);
}

// Three copies of each history file, and their merge.
struct TThreeCase {
  std::string name;
  Bytes copies[3];  // the target's, then each source's; empty: that folder has none
  Bytes merged;
};

const std::vector<TThreeCase> kThree = {
    {"a", {Cat({e1, e3}), Cat({e2, e3}), Cat({e1, e4})}, Cat({e1, e2, e3, e4})},
    {"b", {Cat({big1, e3}), Cat({e2, big2}), Cat({big1, e3, e4})}, Cat({big1, e2, big2, e3, e4})},
    // The merge is shorter than the target's old file: it must be cut to it.
    {"g", {Cat({e1, stray, e3}), Cat({e1, e2Short}), Cat({e3})}, Cat({e1, e2Short, e3})},
    {"e", {Cat({e1, e2}), Cat({e1, e2}), Cat({e1, e2})}, Cat({e1, e2})},
    {"t", {Cat({e3}), {}, {}}, Cat({e3})},
    {"n", {{}, {}, Cat({e2, e4})}, Cat({e2, e4})},
};

// The folder for the system's temporary files, where a run over several folders stages its
// merges, as long as it lives.
class TTemporaryFolderSet {
 public:
  explicit TTemporaryFolderSet(const fs::path& folder) {
    fs::create_directories(folder);
#ifdef _WIN32
    _putenv_s("TMP", folder.string().c_str());
#else
    setenv("TMPDIR", folder.c_str(), 1);
#endif
  }
  ~TTemporaryFolderSet() {
#ifdef _WIN32
    _putenv_s("TMP", "");
#else
    unsetenv("TMPDIR");
#endif
  }
};

// A both-ways run over three folders, the power cut at every change it makes in turn, and a
// second cut in the next run: each folder's file is then its old content or the merge, or its
// old content stands beside it; the run after that leaves all three folders the merge.
TEST(PowerCut, ThreeFoldersBothWaysEveryCutKeepsThePromise) {
  for (const TMode& mode :
       {TMode{"backups kept, torn", true, true}, TMode{"backups deleted", false, false}}) {
    TSyncOptions options = testing_run::Options(mode.keepBackups, true);
    options.bothWays = true;
    const auto build = [](const fs::path& root) {
      std::vector<fs::path> folders = {root / "t", root / "s1", root / "s2"};
      for (size_t f = 0; f < 3; ++f) {
        TFolderSpec built;
        for (const TThreeCase& c : kThree) {
          if (!c.copies[f].empty()) built.push_back(File(c.name, c.copies[f]));
        }
        Build(folders[f], built);
      }
      return folders;
    };
    const auto run = [&](const std::vector<fs::path>& folders, long cutAt, std::mt19937* torn,
                         long* changes) {
      TStableStorage storage({folders[0], folders[1], folders[2]},
                             {folders[0].parent_path() / "scratch"});
      storage.CutAt(cutAt);
      TRecordedLines lines;
      try {
        SyncManyFolders(folders[0].string(), {folders[1].string(), folders[2].string()}, lines,
                        options);
      } catch (const std::exception&) {
        // The run ends on the failures after the cut.
      }
      if (changes != nullptr) *changes = storage.Changes();
      storage.Restart(torn);
      EXPECT_EQ(storage.Problems(), std::vector<std::string>{});
    };
    const auto checkAfterCut = [](const std::vector<fs::path>& folders) {
      for (size_t f = 0; f < 3; ++f) {
        const TSnapshot folder = Snapshot(folders[f]);
        for (const TThreeCase& c : kThree) {
          const Bytes& before = c.copies[f];
          if (!folder.count(c.name)) {
            EXPECT_TRUE(before.empty()) << c.name << " is gone from " << folders[f];
            continue;
          }
          const Bytes now = ContentOf(folder, c.name);
          if ((!before.empty() && now == before) || now == c.merged) continue;
          bool backedUp = false;
          for (const auto& [name, description] : folder) {
            backedUp = backedUp ||
                       (!before.empty() && name.rfind(c.name + ".", 0) == 0 &&
                        description.rfind("file:", 0) == 0 && ContentOf(folder, name) == before);
          }
          EXPECT_TRUE(backedUp) << c.name << " in " << folders[f]
                                << " is neither old nor merged, and no file beside it is old";
        }
      }
    };

    long changes = 0;
    {
      TTempFolder temp(TemporaryBase());
      const TTemporaryFolderSet scratch(temp.Path() / "scratch");
      const std::vector<fs::path> folders = build(temp.Path());
      run(folders, 0, nullptr, &changes);
      for (const fs::path& folder : folders) {
        for (const TThreeCase& c : kThree) {
          EXPECT_TRUE(ReadFile(folder / c.name) == c.merged) << c.name << " in " << folder;
        }
      }
      ASSERT_GT(changes, 0);
    }
    for (long k = 1; k <= changes + 1; ++k) {
      std::mt19937 random(static_cast<unsigned>(k * 131));
      std::mt19937* torn = mode.torn ? &random : nullptr;
      const long secondCut = std::uniform_int_distribution<long>(1, changes + 1)(random);
      SCOPED_TRACE(std::string(mode.title) + ", power cut at change " + std::to_string(k) + " of " +
                   std::to_string(changes) + ", then at change " + std::to_string(secondCut) +
                   " of the next run");
      TTempFolder temp(TemporaryBase());
      const TTemporaryFolderSet scratch(temp.Path() / "scratch");
      const std::vector<fs::path> folders = build(temp.Path());
      run(folders, k, torn, nullptr);
      checkAfterCut(folders);
      run(folders, secondCut, torn, nullptr);
      checkAfterCut(folders);
      run(folders, 0, nullptr, nullptr);
      for (const fs::path& folder : folders) {
        for (const TThreeCase& c : kThree) {
          EXPECT_TRUE(fs::exists(folder / c.name) && ReadFile(folder / c.name) == c.merged)
              << c.name << " in " << folder << " after the run that finishes";
          EXPECT_FALSE(fs::exists(folder / (c.name + ".merging"))) << c.name << " in " << folder;
        }
      }
      if (HasFailure()) break;
    }
    std::printf("three folders, %s: %ld changes, each one a crash point\n", mode.title, changes);
  }
}

}  // namespace
