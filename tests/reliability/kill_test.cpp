// korva-sync killed with SIGKILL at many points of a run over a folder pair large enough to
// take a while. After each kill every target file is its old content or the whole merge, or
// else its old content stands byte for byte beside it as its saved copy; a rerun then finishes
// the work, restoring first what the killed run left half-written, and only that.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"
#include "support/reference_walker.h"
#include "sync_process.h"

namespace {

using namespace testing_folders;
using Clock = std::chrono::steady_clock;
using testing_process::Refresh;
using testing_process::Wait;

pid_t StartSync(const fs::path& work) {
  const pid_t pid = testing_process::StartSyncIn(work);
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
  TMemoryStream a, b, out;
  a.WriteBuffer(target.data(), target.size());
  b.WriteBuffer(source.data(), source.size());
  MergeHistories(a, b, out);
  Bytes bytes(static_cast<size_t>(out.Size()));
  out.SetPosition(0);
  out.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

TEST(Kill, EveryStopLeavesOldMergedOrBackedUpAndARerunFinishes) {
  TTempFolder temp;
  const fs::path pristine = temp.Path() / "pristine";
  const fs::path work = temp.Path() / "work";
  testing_process::BuildGeneratedPairs(pristine, 7, 2 << 20, 6);
  const auto old = HistoryFiles(pristine / "target");
  const auto sourceBefore = HistoryFiles(pristine / "source");

  // An undisturbed run gives the merged files and the length of a run on this machine.
  Refresh(pristine, work);
  const auto start = Clock::now();
  ASSERT_EQ(Wait(StartSync(work)), 0);
  const auto runTime = Clock::now() - start;
  const auto merged = HistoryFiles(work / "target");
  ASSERT_NE(merged, old);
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
    std::map<std::string, Bytes> expected;  // after the rerun
    std::set<std::string> restored;         // the names the rerun puts back first
    for (const auto& [name, bytes] : HistoryFiles(target)) {
      const Bytes& before = old.at(name);
      const fs::path saved = target / (name + ".merging");
      const bool marked = fs::exists(saved);
      if (marked) {
        EXPECT_EQ(ReadFile(saved), before) << name << "'s saved copy";
      }
      if (bytes != before && bytes != merged.at(name)) {
        ASSERT_TRUE(marked) << name << " is damaged, unmarked";
      }
      // The rerun merges from what it finds, or from the saved copy where the killed run's
      // rewrite had begun and not ended.
      const bool putBack = marked && bytes != before && !KeptAsItIs(bytes, before);
      if (putBack) restored.insert(name);
      expected[name] = Merged(putBack ? before : bytes, sourceBefore.at(name));
    }
    EXPECT_EQ(HistoryFiles(work / "source"), sourceBefore) << "the source was written";

    ASSERT_EQ(Wait(StartSync(work)), 0) << "the rerun did not finish";
    for (const auto& [name, bytes] : HistoryFiles(target)) {
      EXPECT_TRUE(bytes == expected.at(name)) << name << " is not merged after the rerun";
    }
    const Bytes errBytes = ReadFile(work / "stderr");
    const std::string err(errBytes.begin(), errBytes.end());
    for (const auto& [name, bytes] : old) {
      const bool told = err.find("\"" + (target / name).string() +
                                 "\" was restored from its saved copy") != std::string::npos;
      EXPECT_EQ(told, restored.count(name) == 1) << name << ": " << err;
      EXPECT_FALSE(fs::exists(target / (name + ".merging"))) << name;
    }
    if (HasFailure()) break;
  }
  std::printf("kills survived: %d of %d kill points\n", kills, kKillPoints);
  EXPECT_GT(kills, 0) << "every run ended before its kill";
}

}  // namespace
