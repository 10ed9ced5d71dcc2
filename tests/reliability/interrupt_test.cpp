// korva-sync asked to stop at many points of a run over many small files (Ctrl-C, SIGTERM, a
// closed terminal's SIGHUP): it finishes the file at hand, leaves no saved copy or copy under
// way beside a file it did not write, says so and exits 1. Records another program adds to
// the files afterwards survive the next run.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "sync_process.h"

namespace {

using namespace testing_folders;
using Clock = std::chrono::steady_clock;
using testing_process::Refresh;
using testing_process::Wait;

// What the messenger adds after the run: later than every record of the generator's.
const Bytes kLater = testing_history::Event(1, 7, 1e9, "", "written after the run stopped");

std::map<std::string, Bytes> HistoryFiles(const fs::path& folder) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    out[PathText(entry.path().filename())] = ReadFile(entry.path());
  }
  return out;
}

std::string Text(const fs::path& file) {
  const Bytes bytes = ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

int RunSync(const fs::path& work) {
  return Wait(testing_process::StartSyncIn(work));
}

TEST(Interrupt, TheFileAtHandIsFinishedAndNothingIsLeftBesideTheOthers) {
  TTempFolder temp;
  const fs::path pristine = temp.Path() / "pristine";
  const fs::path work = temp.Path() / "work";
  testing_process::BuildGeneratedPairs(pristine, 23, 16 << 10, 200);
  const auto old = HistoryFiles(pristine / "target");

  Refresh(pristine, work);
  const auto start = Clock::now();
  ASSERT_EQ(RunSync(work), 0);
  const auto runTime = Clock::now() - start;
  const auto merged = HistoryFiles(work / "target");

  int interrupted = 0;
  constexpr int kPoints = 12;
  for (int i = 0; i < kPoints; ++i) {
    const int signal = (const int[]){SIGINT, SIGTERM, SIGHUP}[i % 3];
    const auto delay = runTime * (i + 0.5) / kPoints;
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " +
                 std::to_string(std::chrono::duration<double>(delay).count()) + " s");
    Refresh(pristine, work);
    const pid_t pid = testing_process::StartSyncIn(work);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    kill(pid, signal);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal";
    const std::string err = Text(work / "stderr");
    if (WEXITSTATUS(status) == 0) continue;  // it ended before the signal came
    ++interrupted;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("korva-sync: interrupted"), std::string::npos) << err;

    // Every line tells what became of its file, and nothing else is in the folder.
    const auto after = HistoryFiles(work / "target");
    std::istringstream out(Text(work / "stdout"));
    size_t lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
      const std::string name = line.substr(0, line.find(' '));
      ASSERT_TRUE(old.count(name)) << line;
      if (line.ends_with(" - not reached")) {
        EXPECT_TRUE(after.at(name) == old.at(name)) << name << " was written";
      } else {
        EXPECT_TRUE(after.at(name) == merged.at(name)) << line;
      }
    }
    EXPECT_EQ(lines, old.size());
    EXPECT_EQ(after.size(), old.size()) << "something was left beside the files";

    // The messenger writes every file; the next run keeps what it wrote.
    for (const auto& [name, bytes] : after) {
      WriteFile(work / "target" / name, testing_history::Cat({bytes, kLater}));
    }
    ASSERT_EQ(RunSync(work), 0) << Text(work / "stderr");
    for (const auto& [name, bytes] : HistoryFiles(work / "target")) {
      EXPECT_TRUE(std::equal(kLater.rbegin(), kLater.rend(), bytes.rbegin()))
          << name << " lost the record written after the stop";
    }
    if (HasFailure()) break;
  }
  std::printf("interrupted: %d of %d points\n", interrupted, kPoints);
  EXPECT_GT(interrupted, 0) << "every run ended before its signal";
}

// nohup (or a shell's background job) has the run ignore the signal from the start: it then
// goes on to its end, as such a run is meant to.
TEST(Interrupt, ASignalIgnoredFromTheStartStaysIgnored) {
  TTempFolder temp;
  const fs::path work = temp.Path();
  history_gen::HistoryGenerator generator(29);
  history_gen::PairShape shape;
  shape.targetBytes = 4 << 20;
  for (int i = 0; i < 8; ++i) {
    const history_gen::HistoryPair pair = generator.MakePair(shape);
    const std::string name = generator.MakeFileName();
    Build(work / "target", {File(name, pair.target.bytes)});
    Build(work / "source", {File(name, pair.source.bytes)});
  }
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  const pid_t pid = testing_process::StartSync(
      {"--no-backups", (work / "target").string(), (work / "source").string()}, work / "stdout",
      work / "stderr");
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGHUP);
  const int status = Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(work / "stderr");
  EXPECT_EQ(Text(work / "stderr").find("interrupted"), std::string::npos);
}

}  // namespace
