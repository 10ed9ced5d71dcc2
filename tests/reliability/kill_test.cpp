// korva-sync killed with SIGKILL at many points of a run over a folder pair large enough to
// take a while. After each kill every target file is its old content or the whole merge, or
// else its old content stands byte for byte beside it as its saved copy; a rerun then finishes
// the work, restoring first what the killed run left half-written, and only that.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/merged_bytes.h"
#include "support/reference_walker.h"
#include "sync_process.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using Clock = std::chrono::steady_clock;
using testing_process::Refresh;
using testing_process::Wait;

pid_t StartSync(const fs::path& work, bool bothWays) {
  const pid_t pid = testing_process::StartSyncIn(
      work, bothWays ? std::vector<std::string>{"--both-ways"} : std::vector<std::string>{});
  EXPECT_GT(pid, 0) << "korva-sync did not start";
  return pid;
}

std::map<std::string, Bytes> HistoryFiles(const fs::path& folder) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find('.') == std::string::npos) out[name] = ReadFile(entry.path());
  }
  return out;
}

// Whether a rerun keeps `now` as it is beside its saved copy `old`: it holds all of `old`, then
// whole records (what a rewrite that only appended, or another program, wrote after it).
bool KeptAsItIs(const Bytes& now, const Bytes& old) {
  if (now.size() <= old.size() || !std::equal(old.begin(), old.end(), now.begin())) return false;
  size_t at = 0;
  for (const reference::Record& r :
       reference::WalkRecords(now.data() + old.size(), now.size() - old.size())) {
    if (r.position != at || r.pastEnd) return false;
    at += r.length;
  }
  return at == now.size() - old.size();
}

Bytes Merged(const Bytes& target, const Bytes& source) {
  return testing_history::Merge(target, source).bytes;
}

// What a rerun makes of one folder's file after a kill: merges from what it finds, or from the
// saved copy where the killed run's rewrite had begun and not ended (neither the old content
// with whole records after it nor the whole merge). Checks the promise on the
// way: the file is old, merged, or has its old content saved beside it.
struct TAfterKill {
  Bytes start;   // what the rerun merges from
  bool putBack;  // the rerun restores it first
};
TAfterKill Judge(const fs::path& folder, const std::string& name, const Bytes& now,
                 const Bytes& before, const Bytes& merged) {
  const fs::path saved = folder / (name + ".merging");
  const bool marked = fs::exists(saved);
  if (marked) {
    EXPECT_EQ(ReadFile(saved), before) << name << "'s saved copy in " << folder;
  }
  if (now != before && now != merged) {
    EXPECT_TRUE(marked) << name << " is damaged, unmarked, in " << folder;
  }
  // A rewrite that ended before the kill left the whole merge, which the rerun keeps.
  const bool putBack = marked && now != before && now != merged && !KeptAsItIs(now, before);
  return {putBack ? before : now, putBack};
}

// korva-sync killed at `killPoints` points of a run over a pair of folders, each kill followed
// by a rerun that must finish the work; in a both-ways run the source folder is checked alike.
void KillAndRerun(bool bothWays, int killPoints) {
  TTempFolder temp;
  const fs::path pristine = temp.Path() / "pristine";
  const fs::path work = temp.Path() / "work";
  testing_process::BuildGeneratedPairs(pristine, 7, 2 << 20, 6);
  const auto old = HistoryFiles(pristine / "target");
  const auto sourceBefore = HistoryFiles(pristine / "source");

  // An undisturbed run gives the merged files and the length of a run on this machine.
  Refresh(pristine, work);
  const auto start = Clock::now();
  ASSERT_EQ(Wait(StartSync(work, bothWays)), 0);
  const auto runTime = Clock::now() - start;
  const auto merged = HistoryFiles(work / "target");
  ASSERT_NE(merged, old);
  int kills = 0;
  for (int i = 0; i < killPoints; ++i) {
    const auto delay = runTime * (i + 0.5) / killPoints;
    SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(delay).count()) +
                 " s");
    Refresh(pristine, work);
    const pid_t pid = StartSync(work, bothWays);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    const int status = Wait(pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    const fs::path target = work / "target", source = work / "source";
    const auto targetNow = HistoryFiles(target), sourceNow = HistoryFiles(source);
    // The messenger, started again, writes a message into every target file: whatever the
    // kill left, the rerun must keep it.
    const Bytes later = testing_history::Event(1, 99, 1e12, "", "written after the kill");
    for (const auto& [name, bytes] : targetNow) {
      std::ofstream(target / name, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(later.data()), std::ssize(later));
    }
    std::map<std::string, Bytes> expected;  // in both folders after the rerun, both ways
    std::set<std::string> restored;         // the files the rerun puts back first
    // A both-ways source the killed run had written whole, whose saved copy was still there:
    // the rerun tells it from a half-written one by the merge of its saved copy with the
    // target, which the messenger has written to since. It may put it back first, or keep it.
    std::set<std::string> eitherWay;
    for (const auto& [name, bytes] : targetNow) {
      const TAfterKill t = Judge(target, name, bytes, old.at(name), merged.at(name));
      if (t.putBack) restored.insert(PathText(target / name));
      Bytes sourceStart = sourceBefore.at(name);
      if (bothWays) {
        const TAfterKill s =
            Judge(source, name, sourceNow.at(name), sourceBefore.at(name), merged.at(name));
        if (s.putBack) restored.insert(PathText(source / name));
        if (sourceNow.at(name) == merged.at(name) && fs::exists(source / (name + ".merging"))) {
          eitherWay.insert(PathText(source / name));
        }
        sourceStart = s.start;
      }
      expected[name] = Merged(testing_history::Cat({t.start, later}), sourceStart);
    }
    if (!bothWays) {
      EXPECT_EQ(sourceNow, sourceBefore) << "the source was written";
    }

    ASSERT_EQ(Wait(StartSync(work, bothWays)), 0) << "the rerun did not finish";
    for (const auto& [name, bytes] : HistoryFiles(target)) {
      EXPECT_TRUE(bytes == expected.at(name)) << name << " is not merged after the rerun";
      if (bothWays) {
        EXPECT_TRUE(ReadFile(source / name) == bytes) << name << " differs in the source";
      }
    }
    if (!bothWays) {
      EXPECT_EQ(HistoryFiles(source), sourceBefore) << "the source was written";
    }
    const Bytes errBytes = ReadFile(work / "stderr");
    const std::string err(errBytes.begin(), errBytes.end());
    for (const fs::path& folder : {target, source}) {
      for (const auto& [name, bytes] : old) {
        const std::string path = PathText(folder / name);
        const bool told =
            err.find("\"" + path + "\" was restored from its saved copy") != std::string::npos;
        if (!eitherWay.contains(path)) {
          EXPECT_EQ(told, restored.count(path) == 1) << path << ": " << err;
        }
        EXPECT_FALSE(fs::exists(folder / (name + ".merging"))) << path;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("kills survived: %d of %d kill points\n", kills, killPoints);
  EXPECT_GT(kills, 0) << "every run ended before its kill";
}

TEST(Kill, EveryStopLeavesOldMergedOrBackedUpAndARerunFinishes) {
  KillAndRerun(false, 30);
}

TEST(Kill, BothWaysEveryStopLeavesEachSideOldMergedOrBackedUp) {
  KillAndRerun(true, 20);
}

using reference::RecordsOf;

// Whether `merged` holds each record of `copy` at least as often as `copy` does.
bool HoldsAllOf(const Bytes& merged, const Bytes& copy) {
  const std::multiset<Bytes> all = RecordsOf(merged), wanted = RecordsOf(copy);
  for (const Bytes& record : wanted) {
    if (all.count(record) < wanted.count(record)) return false;
  }
  return true;
}

// A both-ways run over three folders killed at many points: each folder's file is then its
// old content or the whole merge, or its old content stands beside it as its saved copy; a
// rerun leaves all three equal, holding every record any of them held, and no saved copy.
TEST(Kill, ThreeFoldersBothWaysEachFolderOldMergedOrBackedUp) {
  TTempFolder temp;
  const fs::path pristine = temp.Path() / "pristine", work = temp.Path() / "work";
  const std::vector<std::string> folders = {"f0", "f1", "f2"};
  for (int i = 0; i < 6; ++i) {
    const std::vector<Bytes> copies = history_gen::HistoryGenerator(90 + i).MakeCopies(
        {.targetBytes = 2 << 20, .sourceOwn = 0.02}, 3);
    for (size_t f = 0; f < folders.size(); ++f) {
      Build(pristine / folders[f], {File("10" + std::to_string(i), copies[f])});
    }
  }
  const auto refresh = [&] {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const std::string& f : folders) fs::copy(pristine / f, work / f);
  };
  const auto start = [&] {
    std::vector<std::string> args = {"--no-backups", "--both-ways"};
    for (const std::string& f : folders) args.push_back(PathText(work / f));
    const pid_t pid = testing_process::StartSync(args, work / "stdout", work / "stderr");
    EXPECT_GT(pid, 0) << "korva-sync did not start";
    return pid;
  };
  std::vector<std::map<std::string, Bytes>> old;
  for (const std::string& f : folders) old.push_back(HistoryFiles(pristine / f));

  refresh();
  const auto began = Clock::now();
  ASSERT_EQ(Wait(start()), 0);
  const auto runTime = Clock::now() - began;
  const auto merged = HistoryFiles(work / "f0");
  for (const std::string& f : folders) ASSERT_EQ(HistoryFiles(work / f), merged);
  const int killPoints = 20;
  int kills = 0;
  for (int i = 0; i < killPoints; ++i) {
    const auto delay = runTime * (i + 0.5) / killPoints;
    SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(delay).count()) +
                 " s");
    refresh();
    const pid_t pid = start();
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    const int status = Wait(pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
    for (size_t f = 0; f < folders.size(); ++f) {
      for (const auto& [name, bytes] : HistoryFiles(work / folders[f])) {
        Judge(work / folders[f], name, bytes, old[f].at(name), merged.at(name));
      }
    }
    ASSERT_EQ(Wait(start()), 0) << "the rerun did not finish";
    const auto after = HistoryFiles(work / "f0");
    for (const auto& [name, bytes] : after) {
      // Nothing but the copies' own records: none read from a file half written.
      std::set<Bytes> known;
      for (const auto& copies : old) {
        for (const Bytes& r : RecordsOf(copies.at(name))) known.insert(r);
      }
      for (const Bytes& r : RecordsOf(bytes)) EXPECT_EQ(known.count(r), 1u) << name;
    }
    for (size_t f = 0; f < folders.size(); ++f) {
      EXPECT_EQ(HistoryFiles(work / folders[f]), after) << folders[f] << " differs";
      for (const auto& [name, bytes] : old[f]) {
        EXPECT_TRUE(HoldsAllOf(after.at(name), bytes)) << name << " lost records of " << f;
        EXPECT_FALSE(fs::exists(work / folders[f] / (name + ".merging"))) << name;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("kills survived: %d of %d kill points\n", kills, killPoints);
  EXPECT_GT(kills, 0) << "every run ended before its kill";
}

}  // namespace
