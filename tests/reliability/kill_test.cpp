// korva-sync killed with SIGKILL at many points of a run over a folder pair large enough to
// take a while. After each kill every target file is its old content or the whole merge, or
// else its old content stands byte for byte beside it under the marker's name; a rerun then
// finishes the work, restoring first what the killed run left half-written.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/folder_builder.h"
#include "sync_process.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using Clock = std::chrono::steady_clock;
using testing_process::Wait;

pid_t StartSync(const fs::path& work) {
  const pid_t pid = testing_process::StartSync(
      {"--no-backups", (work / "target").string(), (work / "source").string()}, work / "stdout",
      work / "stderr");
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

void Refresh(const fs::path& pristine, const fs::path& work) {
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(pristine / "target", work / "target");
  fs::copy(pristine / "source", work / "source");
}

TEST(Kill, EveryStopLeavesOldMergedOrBackedUpAndARerunFinishes) {
  TTempFolder temp;
  const fs::path pristine = temp.Path() / "pristine";
  const fs::path work = temp.Path() / "work";
  history_gen::HistoryGenerator generator(7);
  history_gen::PairShape shape;
  shape.targetBytes = 2 << 20;
  for (int i = 0; i < 6; ++i) {
    const history_gen::HistoryPair pair = generator.MakePair(shape);
    const std::string name = generator.MakeFileName();
    Build(pristine / "target", {File(name, pair.target.bytes)});
    Build(pristine / "source", {File(name, pair.source.bytes)});
  }
  const auto old = HistoryFiles(pristine / "target");
  const auto sourceBefore = HistoryFiles(pristine / "source");

  // An undisturbed run gives the merged files and the length of a run on this machine.
  Refresh(pristine, work);
  const auto start = Clock::now();
  ASSERT_EQ(Wait(StartSync(work)), 0);
  const auto runTime = Clock::now() - start;
  const auto merged = HistoryFiles(work / "target");
  ASSERT_NE(merged, old);
  // A second run merges the source into the merged files once more. That is not always a no-op:
  // where both sides' own records start with a special, the source's is written again.
  ASSERT_EQ(Wait(StartSync(work)), 0);
  const auto mergedTwice = HistoryFiles(work / "target");

  constexpr int kKillPoints = 30;
  int kills = 0;
  for (int i = 0; i < kKillPoints; ++i) {
    const auto delay = runTime * (i + 0.5) / kKillPoints;
    SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(delay).count()) +
                 " s");
    Refresh(pristine, work);
    const pid_t pid = StartSync(work);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    const int status = Wait(pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;

    const fs::path target = work / "target";
    bool marked = false;
    std::map<std::string, Bytes> expected;  // after the rerun
    for (const auto& [name, bytes] : HistoryFiles(target)) {
      const Bytes& before = old.at(name);
      // A merge the killed run finished is done again by the rerun, unless its marker is
      // still there: then the target is first put back.
      expected[name] = bytes == merged.at(name) && !fs::exists(target / (name + ".merging"))
                           ? mergedTwice.at(name)
                           : merged.at(name);
      if (bytes == before || bytes == merged.at(name)) continue;
      ASSERT_TRUE(fs::exists(target / (name + ".merging"))) << name << " is damaged, unmarked";
    }
    for (const auto& [name, bytes] : old) {
      if (fs::exists(target / (name + ".merging"))) {
        marked = true;
        EXPECT_EQ(ReadFile(target / (name + ".merging")), bytes) << name << "'s old content";
      }
    }
    EXPECT_EQ(HistoryFiles(work / "source"), sourceBefore) << "the source was written";

    ASSERT_EQ(Wait(StartSync(work)), 0) << "the rerun did not finish";
    for (const auto& [name, bytes] : HistoryFiles(target)) {
      EXPECT_TRUE(bytes == expected.at(name)) << name << " is not merged after the rerun";
    }
    const Bytes err = ReadFile(work / "stderr");
    const bool restored =
        std::string(err.begin(), err.end()).find("was restored from its backup") !=
        std::string::npos;
    EXPECT_EQ(restored, marked) << std::string(err.begin(), err.end());
    for (const auto& [name, bytes] : old) {
      EXPECT_FALSE(fs::exists(target / (name + ".merging"))) << name;
    }
    if (HasFailure()) break;
  }
  std::printf("kills survived: %d of %d kill points\n", kills, kKillPoints);
  EXPECT_GT(kills, 0) << "every run ended before its kill";
}

}  // namespace
