// Two korva-sync runs at the same target folder at once, and a run given one folder as both
// target and source. The second run finds the first's lock file and leaves the folder alone.
// Without it (a lock the second cannot see, as a run's from before locks were made, or one
// removed by hand), the files are opened without sharing, so the second open of a file fails;
// the run that meets it leaves that name alone, and nothing is corrupted.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/folder_builder.h"
#include "sync_process.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using testing_process::StartSync;
using testing_process::Wait;

std::string Text(const fs::path& file) {
  const Bytes bytes = ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// True when the process has the file open (looked at from outside, so as not to take it).
bool HasOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(fd.path(), error) == file) return true;
  }
  return false;
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The value of the line of the lock file that starts with `key`.
std::string LockLine(const fs::path& lock, const std::string& key) {
  const std::string text = Text(lock);
  const size_t at = text.find("\n" + key);
  if (at == std::string::npos) return "";
  const size_t from = at + 1 + key.size();
  return text.substr(from, text.find('\n', from) - from);
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConcurrentRuns, ASecondRunAtTheSameTargetLeavesTheNameAlone) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "target";
  const fs::path source = temp.Path() / "source";
  history_gen::HistoryGenerator generator(11);
  history_gen::PairShape shape;
  shape.targetBytes = 32 << 20;  // a merge long enough to be caught in the middle
  const history_gen::HistoryPair pair = generator.MakePair(shape);
  Build(target, {File("h", pair.target.bytes)});
  Build(source, {File("h", pair.source.bytes)});
  const TSnapshot sourceBefore = Snapshot(source);

  // The first run is stopped while it rewrites the target: while it holds the target with the
  // old content beside it under the marker's name.
  const pid_t first =
      StartSync({target.string(), source.string()}, temp.Path() / "out1", temp.Path() / "err1");
  ASSERT_GT(first, 0);
  bool caught = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!caught && std::chrono::steady_clock::now() < giveUp) {
    const auto merging = [&target, first] {
      return fs::exists(target / "h.merging") && HasOpen(first, target / "h");
    };
    if (merging()) {
      kill(first, SIGSTOP);
      caught = merging();  // not just finished
      if (!caught) kill(first, SIGCONT);
    }
    if (waitpid(first, nullptr, WNOHANG) == first) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(caught) << "the first run was never seen merging";

  const pid_t locked =
      StartSync({target.string(), source.string()}, temp.Path() / "out0", temp.Path() / "err0");
  ASSERT_GT(locked, 0);
  EXPECT_EQ(ExitCode(Wait(locked)), 1);
  EXPECT_EQ(Text(temp.Path() / "out0"), "h - not reached\n");
  EXPECT_EQ(Text(temp.Path() / "err0"), "korva-sync: The folder \"" + target.string() +
                                            "/\" is in use by a run on computer \"" + HostName() +
                                            "\" (process " + std::to_string(first) + ") since " +
                                            LockLine(target / ".korva.lock", "since: ") +
                                            "; should that run be gone, remove \"" +
                                            (target / ".korva.lock").string() + "\"\n" +
                                            "korva-sync: 0 merged, 0 equal, 0 copied, 0 left "
                                            "alone, 1 not reached\n");
  fs::remove(target / ".korva.lock");

  const pid_t second =
      StartSync({target.string(), source.string()}, temp.Path() / "out2", temp.Path() / "err2");
  ASSERT_GT(second, 0);
  EXPECT_EQ(ExitCode(Wait(second)), 3);
  const std::string out = Text(temp.Path() / "out2");
  // It meets the first run's hold on the saved copy, the source file or the target, whichever
  // it opens first.
  const auto inUse = [&out](const fs::path& file) {
    return out.find("\"" + file.string() + "\" is in use by another program") != std::string::npos;
  };
  EXPECT_EQ(out.rfind("h - not merged: ", 0), 0u) << out;
  EXPECT_TRUE(inUse(target / "h.merging") || inUse(source / "h") || inUse(target / "h")) << out;
  EXPECT_EQ(Text(temp.Path() / "err2").find("restored"), std::string::npos);

  kill(first, SIGCONT);
  EXPECT_EQ(ExitCode(Wait(first)), 0) << Text(temp.Path() / "err1");
  EXPECT_EQ(Text(temp.Path() / "out1"),
            "h ------- " + std::to_string(pair.recordsAdded) + " events added\n");
  // The first run's result, as if it had been alone.
  EXPECT_EQ(ReadFile(target / "h.bak"), pair.target.bytes);
  EXPECT_FALSE(fs::exists(target / "h.merging"));
  TTempFolder alone;
  Build(alone.Path() / "target", {File("h", pair.target.bytes)});
  ASSERT_EQ(ExitCode(Wait(StartSync({(alone.Path() / "target").string(), source.string()},
                                    alone.Path() / "out", alone.Path() / "err"))),
            0);
  EXPECT_TRUE(ReadFile(target / "h") == ReadFile(alone.Path() / "target" / "h"));
  EXPECT_EQ(Snapshot(source), sourceBefore);
}

TEST(ConcurrentRuns, OneFolderAsTargetAndSourceIsRefusedAndChangesNothing) {
  TTempFolder temp;
  const fs::path folder = temp.Path() / "history";
  Build(folder, {File("h", Bytes(100, 0xFF)), File("g", Bytes(10, 1))});
  const TSnapshot before = Snapshot(folder);
  const pid_t run = StartSync({"--copy-missing", "--no-backups", folder.string(), folder.string()},
                              temp.Path() / "out", temp.Path() / "err");
  ASSERT_GT(run, 0);
  EXPECT_EQ(ExitCode(Wait(run)), 2);
  EXPECT_EQ(Text(temp.Path() / "err"), "korva-sync: TARGET and SOURCE are the same folder\n");
  EXPECT_EQ(Snapshot(folder), before);
}

}  // namespace
