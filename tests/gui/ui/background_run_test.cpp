// The window's run on its worker thread, seen from the window's thread: the lines and the
// progress as the run goes, its end once, and a stop. ./test.sh builds these tests with
// ThreadSanitizer too, which finds what the two threads share without a guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "ui/TBackgroundRun.h"

using namespace testing_folders;
using namespace testing_history;
using namespace testing_run;

namespace {

constexpr auto kLongEnough = std::chrono::seconds(60);

// Holds the run at each count of finished files until the window's thread lets it go on, so
// that the test looks at the run while it certainly goes on.
class TSteppedRun : public TSyncObserver {
 public:
  void FilesDone(int done, int) override {
    std::unique_lock lock(mutex_);
    if (done == 0) ++runs_;
    heldAt_ = done;
    changed_.notify_all();
    changed_.wait(lock, [this, done] { return releasedUpTo_ >= done; });
  }
  // False when the run was not held at `done` finished files within a long while.
  bool WaitUntilHeldAt(int done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLongEnough, [this, done] { return heldAt_ == done; });
  }
  bool HeldAt(int done) const {
    const std::lock_guard lock(mutex_);
    return heldAt_ == done;
  }
  // Lets the run go on past `done` finished files.
  void ReleaseUpTo(int done) {
    const std::lock_guard lock(mutex_);
    releasedUpTo_ = std::max(releasedUpTo_, done);
    changed_.notify_all();
  }
  int Runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int runs_ = 0;
  int heldAt_ = -1;
  int releasedUpTo_ = -1;
};

// The wake a window hands its run: counts the wakes, and lets the test wait for one.
class TWake {
 public:
  void operator()() {
    const std::lock_guard lock(mutex_);
    ++wakes_;
    woken_.notify_all();
  }
  bool WaitForOne() {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, kLongEnough, [this] { return wakes_ > 0; });
  }
  int Wakes() const {
    const std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

const Bytes e1 = Event(1, 100, 1.0, "", "first");
const Bytes e2 = Event(1, 200, 2.0, "", "second");
const Bytes e3 = Event(2, 100, 3.0, "i", "third");
constexpr int kFiles = 4;

// Two folders of kFiles names, each merge adding one record to its target.
class BackgroundRunTest : public ::testing::Test {
 protected:
  BackgroundRunTest() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "file" + std::to_string(i);
      Build(temp_.Path() / "target", {File(name, Cat({e1, e3}))});
      Build(temp_.Path() / "source", {File(name, Cat({e1, e2, e3}))});
    }
  }
  std::string Target() const { return PathText(temp_.Path() / "target"); }
  std::string Source() const { return PathText(temp_.Path() / "source"); }

  TTempFolder temp_;
  TSteppedRun stepped_;
  TWake wake_;
};

int LinesEndingWith(const TRecordedLines& shown, const std::string& end) {
  return static_cast<int>(
      std::count_if(shown.lines.begin(), shown.lines.end(),
                    [&](const std::string& line) { return line.ends_with(end); }));
}

// Looks at the run as the window's timer does, over and over, until the run is held at `done`
// finished files: while the run goes on beside it, not only while it is held. False when the
// run was not held there within a long while, or ended before.
bool ShowUntilHeldAt(TBackgroundRun& run, TRecordedLines& shown, const TSteppedRun& stepped,
                     int done) {
  const auto giveUp = std::chrono::steady_clock::now() + kLongEnough;
  while (!stepped.HeldAt(done)) {
    if (run.ShowProgress(shown) || std::chrono::steady_clock::now() > giveUp) return false;
  }
  return true;
}

// However a test ends, its run is let go before the run's destructor waits for it.
struct TReleaseAll {
  TSteppedRun& stepped;
  ~TReleaseAll() { stepped.ReleaseUpTo(kFiles); }
};

// Held at each file, the run has the window's thread show the lines finished so far and count
// them in the progress; a second run is refused while it goes on. Looked at all along, its end
// gives the report once, and wakes the window's thread once.
TEST_F(BackgroundRunTest, TheWindowsThreadSeesEachFileAsItIsFinishedAndTheEndOnce) {
  TBackgroundRun run([this] { wake_(); });
  const TReleaseAll releaseAll{stepped_};
  ASSERT_TRUE(run.Start(Target(), Source(), TSyncOptions(), &stepped_));
  TRecordedLines shown;
  for (int done = 0; done <= kFiles; ++done) {
    ASSERT_TRUE(ShowUntilHeldAt(run, shown, stepped_, done)) << done;
    EXPECT_TRUE(run.Running());
    EXPECT_FALSE(run.Start(Target(), Source(), TSyncOptions(), &stepped_));
    EXPECT_EQ(run.ShowProgress(shown), std::nullopt);
    EXPECT_EQ(shown.Count(), kFiles);
    EXPECT_EQ(LinesEndingWith(shown, " ------- 1 events added"), done);
    const std::string progress = run.Progress().Text();
    EXPECT_NE(progress.find(std::to_string(done) + " of 4 files"), std::string::npos) << progress;
    stepped_.ReleaseUpTo(done);
  }
  std::optional<TRunReport> report;
  const auto giveUp = std::chrono::steady_clock::now() + kLongEnough;
  while (!report && std::chrono::steady_clock::now() < giveUp) report = run.ShowProgress(shown);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->kind, TRunReport::TKind::kDone) << report->message;
  EXPECT_EQ(report->counts, (TRunCounts{.merged = kFiles}));
  EXPECT_EQ(LinesEndingWith(shown, " ------- 1 events added"), kFiles);
  EXPECT_FALSE(run.Running());
  EXPECT_EQ(run.ShowProgress(shown), std::nullopt);
  ASSERT_TRUE(wake_.WaitForOne());
  EXPECT_EQ(wake_.Wakes(), 1);
  EXPECT_EQ(stepped_.Runs(), 1);
}

// A stop asked from the window's thread before the first name: the run ends stopped, every
// name not reached and its target as it was.
TEST_F(BackgroundRunTest, AStopBeforeTheFirstNameLeavesEveryNameNotReached) {
  TBackgroundRun run([this] { wake_(); });
  const TReleaseAll releaseAll{stepped_};
  ASSERT_TRUE(run.Start(Target(), Source(), TSyncOptions(), &stepped_));
  ASSERT_TRUE(stepped_.WaitUntilHeldAt(0));
  run.RequestStop();
  EXPECT_TRUE(run.StopAsked());
  stepped_.ReleaseUpTo(0);
  ASSERT_TRUE(wake_.WaitForOne());
  TRecordedLines shown;
  const std::optional<TRunReport> report = run.ShowProgress(shown);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->kind, TRunReport::TKind::kStopped);
  EXPECT_EQ(report->counts, (TRunCounts{.notReached = kFiles}));
  EXPECT_EQ(LinesEndingWith(shown, std::string(kNotReachedText)), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ReadFile(temp_.Path() / "target" / ("file" + std::to_string(i))), Cat({e1, e3}));
  }
}

}  // namespace
