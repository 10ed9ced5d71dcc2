// A run asked to stop (Ctrl-C, a closed window) finishes the name at hand and takes away what
// it made for the names it has not begun; a copy that a run which died left behind is removed
// by the next run, and one a live run is making is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/io_faults.h"
#include "run/sync_folders.h"
#include "stream/TFileStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_run::TRecordedLines;

// A write's path holds this when it is one of the test's history files ("n0", "n1", ...).
#ifdef _WIN32
constexpr const char* kHistoryFileWritten = "\\n";
#else
constexpr const char* kHistoryFileWritten = "/n";
#endif

// Where in a run the stop is asked for: at the run's k-th change to the target folder of a
// kind (a copy made, a saved copy named, a byte of a rewrite written).
struct TStopPoint {
  const char* title;
  io_faults::TChange change;
  const char* pathPart;  // the change's path holds this
};

class TStopAt final : public TSyncObserver, public io_faults::TChangeListener {
 public:
  TStopAt(const TStopPoint& point, int k) : point_(point), k_(k) {
    io_faults::changeListener = this;
  }
  ~TStopAt() { io_faults::changeListener = nullptr; }

  bool StopRequested() override { return stop_; }
  void Changed(const io_faults::TChangeReport& report) override {
    const std::string_view named =
        report.change == io_faults::TChange::kRename ? report.newPath : report.path;
    if (report.change == point_.change && named.find(point_.pathPart) != std::string::npos &&
        ++seen_ == k_) {
      stop_ = true;
    }
  }
  bool Reached() const { return seen_ >= k_; }

 private:
  TStopPoint point_;
  int k_;
  int seen_ = 0;
  bool stop_ = false;
};

TEST(StoppedRun, FinishesTheNameAtHandAndLeavesNothingForTheOthers) {
  constexpr int kNames = 12;
  const TStopPoint points[] = {
      {"a copy made", io_faults::TChange::kCreate, ".korva-"},
      {"a saved copy named", io_faults::TChange::kRename, ".merging"},
      {"a rewrite written", io_faults::TChange::kWrite, kHistoryFileWritten},
  };
  for (const TStopPoint& point : points) {
    for (const int k : {1, 5, kNames - 1}) {
      SCOPED_TRACE(std::string("stopped at ") + point.title + " #" + std::to_string(k));
      TTempFolder temp;
      const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
      TFolderSpec t, s;
      for (int i = 0; i < kNames; ++i) {
        t.push_back(File("n" + std::to_string(i), kOld));
        s.push_back(File("n" + std::to_string(i), kNew));
      }
      Build(target, t);
      Build(source, s);
      TRecordedLines lines;
      TStopAt stop(point, k);
      bool stopped = false;
      try {
        SyncFolders(PathText(target), PathText(source), lines, TSyncOptions(), &stop);
      } catch (const ERunStopped&) {
        stopped = true;
      }
      ASSERT_TRUE(stop.Reached());
      EXPECT_TRUE(stopped) << "the run went to its end";
      // Each name is done, with its line, its merge and its backup, or untouched.
      int done = 0;
      const TSnapshot after = Snapshot(target);
      for (const std::string& line : lines.lines) {
        const std::string name = line.substr(0, line.find(' '));
        if (line == name + " ------- 1 events added") {
          ++done;
          EXPECT_EQ(after.at(name), "file:" + std::string(kNew.begin(), kNew.end())) << name;
          EXPECT_EQ(after.at(name + ".bak"), "file:" + std::string(kOld.begin(), kOld.end()));
        } else {
          EXPECT_EQ(line, name);
          EXPECT_EQ(after.at(name), "file:" + std::string(kOld.begin(), kOld.end())) << name;
          EXPECT_EQ(after.count(name + ".bak"), 0u) << name;
        }
      }
      EXPECT_EQ(after.size(), static_cast<size_t>(kNames + done))
          << "a saved copy or a copy under way is left: " << ::testing::PrintToString(after);
      EXPECT_LT(done, kNames);
    }
  }
}

TEST(StoppedRun, ACopyADeadRunLeftIsRemovedAndALiveRunsIsNot) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("h", kOld), File(".korva-a1b2c3", kOld), File(".korva-d4e5f6", kOld),
                 File(".korva-not-a-copy", kOld)});
  Build(source, {File("h", kNew)});
  // A live run holds the copy it makes until the copy has its name.
  TFileStream live(PathText(target / ".korva-d4e5f6"), TFileMode::fmOpenRead);
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, TSyncOptions());
  live.Close();
  EXPECT_EQ(lines.lines, std::vector<std::string>{"h ------- 1 events added"});
  EXPECT_EQ(Snapshot(target),
            Describe({File("h", kNew), File("h.bak", kOld), File(".korva-d4e5f6", kOld),
                      File(".korva-not-a-copy", kOld)}));

  // A dry run removes nothing.
  WriteFile(target / ".korva-a1b2c3", kOld);
  TSyncOptions dry;
  dry.dryRun = true;
  SyncFolders(PathText(target), PathText(source), lines, dry);
  EXPECT_TRUE(fs::exists(target / ".korva-a1b2c3"));
}

}  // namespace
