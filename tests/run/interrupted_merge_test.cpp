// A run that stops while it rewrites a target (killed, or the power cut) leaves a marker beside
// the target's backup; the next run puts the target back from the backup before it merges.

#include <gtest/gtest.h>

#include "TFileStream.h"
#include "folder_builder.h"
#include "history_builder.h"
#include "recorded_lines.h"
#include "sample_conversation.h"
#include "sync_folders.h"

namespace {

using namespace testing_conversation;
using testing_run::TRecordedLines;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_history::Raw;

class TRecordedNotices : public TSyncObserver {
 public:
  void Notice(const std::string& message) override { notices.push_back(message); }
  std::vector<std::string> notices;
};

const Bytes kMerged = kNew;
// What a merge stopped halfway leaves: the start of the merged records, then the old bytes.
const Bytes kHalfWritten =
    Cat({e1, Bytes(e2.begin(), e2.begin() + 10), Bytes(e3.begin() + 10, e3.end())});
const Bytes kMarker = {};

struct TRecoveryCase {
  std::string title;
  TFolderSpec target;
  TFolderSpec source;
  TSyncOptions options;
  std::vector<std::string> lines;
  TFolderSpec targetAfter;
  // The one notice the run gives names this file of the target folder, followed by the text.
  std::string noticeFile;
  std::string noticeText;
};

TSyncOptions Options(bool keepBackups, bool copyMissing, bool dryRun = false) {
  TSyncOptions options;
  options.keepBackups = keepBackups;
  options.copyMissing = copyMissing;
  options.dryRun = dryRun;
  return options;
}

std::vector<TRecoveryCase> Cases() {
  const std::string added = " ------- 1 events added";
  return {
      {"a half-written target is restored, then merged",
       {File("h", kHalfWritten), File("h.bak", kOld), File("h.merging", kMarker)},
       {File("h", kNew)},
       Options(true, false),
       {"h" + added},
       {File("h", kMerged), File("h.bak", kOld)},
       "h",
       "\" was restored from its backup"},
      // Stopped after the merged target was on disk, before the marker went: merging the
      // backup again gives the same result.
      {"a target merged before the stop is merged again alike",
       {File("h", kMerged), File("h.bak", kOld), File("h.merging", kMarker)},
       {File("h", kNew)},
       Options(false, false),
       {"h" + added},
       {File("h", kMerged)},
       "h",
       "\" was restored from its backup"},
      {"a restored target with no source file stays as it was before",
       {File("h", kHalfWritten), File("h.bak", kOld), File("h.merging", kMarker)},
       {},
       Options(false, true),
       {"h"},
       {File("h", kOld), File("h.bak", kOld)},
       "h",
       "\" was restored from its backup"},
      // Without the backup nothing can say what the target held: the name is left alone, and
      // the copy phase does not write the source's file over it.
      {"a marker without its backup touches nothing",
       {File("h", kHalfWritten), File("h.merging", kMarker), File("g", kOld)},
       {File("h", kNew), File("g", kNew)},
       Options(true, true),
       {"h - not merged: an interrupted merge left its marker", "g" + added},
       {File("h", kHalfWritten), File("h.merging", kMarker), File("g", kMerged),
        File("g.bak", kOld)},
       "h.merging",
       "\" but no backup"},
      {"a dry run restores nothing but reports the merge of the backup",
       {File("h", kHalfWritten), File("h.bak", kOld), File("h.merging", kMarker)},
       {File("h", kNew)},
       Options(true, false, true),
       {"h" + added},
       {File("h", kHalfWritten), File("h.bak", kOld), File("h.merging", kMarker)},
       "h",
       "\" would be restored from its backup"},
  };
}

TEST(InterruptedMerge, IsRecoveredBeforeTheNameIsProcessed) {
  for (const TRecoveryCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path target = temp.Path() / "t";
    const fs::path source = temp.Path() / "s";
    Build(target, c.target);
    Build(source, c.source);
    const TSnapshot sourceBefore = Snapshot(source);
    TRecordedLines lines;
    TRecordedNotices observer;
    ASSERT_NO_THROW(SyncFolders(target.string(), source.string(), lines, c.options, &observer));

    ASSERT_EQ(lines.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Lines are compared by their start, and in any order (the file system's).
      bool found = false;
      for (const std::string& line : lines.lines) found |= line.rfind(c.lines[i], 0) == 0;
      EXPECT_TRUE(found) << c.lines[i] << " in " << ::testing::PrintToString(lines.lines);
    }
    EXPECT_EQ(Snapshot(target), Describe(c.targetAfter));
    EXPECT_EQ(Snapshot(source), sourceBefore);
    ASSERT_EQ(observer.notices.size(), 1u) << ::testing::PrintToString(observer.notices);
    const std::string part = (target / c.noticeFile).string() + c.noticeText;
    EXPECT_NE(observer.notices[0].find(part), std::string::npos) << observer.notices[0];
  }
}

// The marker exists for as long as the target is open for writing, and goes once it is whole.
class TMarkerWatch final : public TSyncObserver {
 public:
  explicit TMarkerWatch(fs::path marker) : marker_(std::move(marker)) {}
  void BytesMerged(int64_t) override { seenDuringMerge += fs::exists(marker_) ? 1 : 0; }
  int seenDuringMerge = 0;

 private:
  fs::path marker_;
};

TEST(InterruptedMerge, TheMarkerStandsWhileTheTargetIsRewritten) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t";
  Build(target, {File("h", kOld)});
  Build(temp.Path() / "s", {File("h", kNew)});
  TRecordedLines lines;
  TMarkerWatch watch(target / "h.merging");
  SyncFolders(target.string(), (temp.Path() / "s").string(), lines, Options(false, false), &watch);
  EXPECT_GT(watch.seenDuringMerge, 0);
  EXPECT_EQ(Snapshot(target), Describe({File("h", kMerged)}));
}

// Another run holding the target may be in the middle of its merge: this run must not put
// the backup over it, and ends with the open failure instead.
TEST(InterruptedMerge, IsNotRecoveredWhileAnotherRunHoldsTheTarget) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t";
  const TFolderSpec before = {File("h", kHalfWritten), File("h.bak", kOld),
                              File("h.merging", kMarker)};
  Build(target, before);
  Build(temp.Path() / "s", {File("h", kNew)});
  TFileStream held((target / "h").string(), TFileMode::fmOpenWrite);
  TRecordedLines lines;
  try {
    SyncFolders(target.string(), (temp.Path() / "s").string(), lines, Options(true, false));
    FAIL() << "the run finished";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  held.Close();
  EXPECT_EQ(Snapshot(target), Describe(before));
}

}  // namespace
