// A run asks what stands at a name before it merges into it or copies to it. When the system
// fails to tell (an I/O error), the run must neither take that for "no file", which would leave
// the name unmerged as if the source lacked it, nor copy over what may be the target's own
// history file. Each test makes exactly that look fail, setting the fault switch for the next
// name's look once the run is done with the first name (the observer is told).

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "files/file_services.h"
#include "platform/io_faults.h"
#include "run/sync_folders.h"
#include "stream/stream_errors.h"
#include "support/folder_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_conversation;
using testing_run::TRecordedLines;
using namespace testing_folders;

// Once the first name is done, makes the `k`-th operation after it fail, and calls `before` first.
template <typename TBefore>
class TFailAfterFirstName : public TSyncObserver {
 public:
  TFailAfterFirstName(long k, TBefore before) : k_(k), before_(before) {}
  void FilesDone(int done, int) override {
    if (done != 1) return;
    before_();
    io_faults::FailOperation(k_);
  }

 private:
  long k_;
  TBefore before_;
};

// Runs the sync with copy-missing on; the run must finish, and the one operation the observer
// made fail must have been a look (a read), not some other step.
void RunWithOneFailedLook(const fs::path& target, const fs::path& source, TSyncObserver& observer,
                          TRecordedLines& lines) {
  ASSERT_NO_THROW(SyncFolders(PathText(target), PathText(source), lines,
                              testing_run::Options(true, true), &observer));
  const io_faults::TSwitch seen = io_faults::faults;
  io_faults::FailOperation(0);
  ASSERT_TRUE(seen.hit);
  EXPECT_EQ(seen.failed, io_faults::TOperation::kRead);
}

// The line that starts with `name` and a blank, or an empty text.
std::string LineOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind(name + " ", 0) == 0 || line == name) return line;
  }
  return std::string();
}

TEST(UndecidedChecks, ASourceFileTheSystemCannotTellAboutIsNotMergedAndSaysSo) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "target";
  const fs::path source = temp.Path() / "source";
  Build(target, {File("a", kOld), File("b", kOld)});
  // A source file that the source's listing showed needs no look; one made since it was
  // listed does. So the second name's source file appears once the first name, an equal pair,
  // is done. The pair's two files are closed next, and as the listing showed no marker beside
  // the second target, the third operation is that look.
  const std::vector<std::string> order =
      file_services::ListFolder(PathText(target) + "/").regularFiles;
  ASSERT_EQ(order.size(), 2u);
  Build(source, {File(order[0], kOld)});
  const auto sourceAppears = [&] { WriteFile(source / order[1], kNew); };
  TFailAfterFirstName observer(3, sourceAppears);
  TRecordedLines lines;
  RunWithOneFailedLook(target, source, observer, lines);
  if (HasFatalFailure()) return;

  ASSERT_EQ(lines.lines.size(), 2u);  // nothing copied over the name either
  const std::string second = lines.lines[1].substr(0, 1);
  const std::string line = LineOf(lines.lines, second);
  EXPECT_EQ(line.rfind(second + " - not merged: cannot tell whether ", 0), 0u) << line;
  EXPECT_NE(line.find(PathText(source / second)), std::string::npos) << line;
  EXPECT_NE(line.find(" is a file: "), std::string::npos) << line;
  EXPECT_EQ(ReadFile(target / second), kOld);
}

TEST(UndecidedChecks, ATargetNameTheSystemCannotTellAboutIsNotCopiedOver) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "target";
  const fs::path source = temp.Path() / "source";
  Build(target, {});
  Build(source, {File("m", kNew), File("n", kNew)});
  // The target's own history file of the name still to copy, which the target's listing did
  // not see; the look at it is the next operation.
  const auto ownHistoryAppears = [&target] {
    WriteFile(target / (fs::exists(target / "m") ? "n" : "m"), kOld);
  };
  TFailAfterFirstName observer(1, ownHistoryAppears);
  TRecordedLines lines;
  RunWithOneFailedLook(target, source, observer, lines);
  if (HasFatalFailure()) return;

  ASSERT_EQ(lines.lines.size(), 2u);
  const std::string second = lines.lines[1].substr(0, 1);
  const std::string line = lines.lines[1];
  EXPECT_EQ(line.rfind(second + " - not copied: cannot tell whether ", 0), 0u) << line;
  EXPECT_NE(line.find(PathText(target / second)), std::string::npos) << line;
  EXPECT_NE(line.find(" is free: "), std::string::npos) << line;
  EXPECT_EQ(ReadFile(target / second), kOld) << "the target's own history was replaced";
}

// A listing that fails partway is not taken for the whole folder: a history file it missed
// would go unmerged without a word, and one missed in the target would be copied over from
// the source. The run ends before it changes anything.
TEST(UndecidedChecks, AFolderListingThatFailsPartwayEndsTheRunFirst) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "target";
  const fs::path source = temp.Path() / "source";
  Build(target, {File("a", kOld), File("b", kOld)});
  Build(source, {File("a", kNew), File("c", kNew)});
  const TSnapshot before = Snapshot(temp.Path());
  // The target is listed first: its open, then its reads.
  io_faults::FailOperation(std::numeric_limits<long>::max());
  (void)file_services::ListFolder(PathText(target) + "/");
  const long targetListing = io_faults::faults.seen;
  const std::pair<fs::path, long> cases[] = {{target, 3}, {source, targetListing + 3}};
  for (const auto& [folder, failing] : cases) {
    SCOPED_TRACE(PathText(folder));
    TRecordedLines lines;
    io_faults::FailOperation(failing);
    try {
      SyncFolders(PathText(target), PathText(source), lines, testing_run::Options(true, true));
      ADD_FAILURE() << "the run finished";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(PathText(folder)), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(" to its end: "), std::string::npos) << e.what();
    }
    io_faults::FailOperation(0);
    EXPECT_EQ(Snapshot(temp.Path()), before);
  }
}

}  // namespace
