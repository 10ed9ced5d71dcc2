// A run that stops while it rewrites a target (killed, or the power cut) leaves the target's
// old content beside it under the name NAME.merging; the next run puts the target back from it
// before it merges, and never takes an older run's NAME.bak for the old content.

#include <gtest/gtest.h>

#include <algorithm>

#include "files/file_services.h"
#include "run/sync_folders.h"
#include "stream/TFileStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_conversation;
using testing_run::Options;
using testing_run::TRecordedLines;
using namespace testing_folders;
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
// An older run's backup: equal to the source, so a run that took it for the target's old
// content would find the files equal.
const Bytes kStaleBackup = kNew;
// A record the messenger adds later than any of the conversation's.
const Bytes kLater = Event(1, 7, 4.0, "", "later");

struct TRecoveryCase {
  std::string title;
  TFolderSpec target;
  TFolderSpec source;
  TSyncOptions options;
  // In any order (the file system's); {NAME} stands for the quoted path of the target
  // folder's file NAME.
  std::vector<std::string> lines;
  TFolderSpec targetAfter;
  // The one notice the run gives names this file of the target folder, followed by the text;
  // no notice at all when empty.
  std::string noticeFile;
  std::string noticeText;
};

std::vector<TRecoveryCase> Cases() {
  return {
      {"a half-written target is restored, then merged",
       {File("h", kHalfWritten), File("h.merging", kOld), File("h.bak", kStaleBackup)},
       {File("h", kNew)},
       Options(true, false),
       {"h" + kAdded},
       {File("h", kMerged), File("h.bak", kOld)},
       "h",
       "\" was restored from its saved copy"},
      // Stopped after the merged target was on disk, before its old content left the marker's
      // name: the merge of the saved copy with the source is what the target holds.
      {"a target merged before the stop is kept as it is",
       {File("h", kMerged), File("h.merging", kOld)},
       {File("h", kNew)},
       Options(false, false),
       {"h files equal"},
       {File("h", kMerged)},
       "h",
       "\" holds the whole merge of an interrupted run"},
      // Without the source the merge cannot be made again, so nothing tells the stopped
      // rewrite's bytes apart from another program's: the target's are kept beside it.
      {"a target with no source file to tell its bytes by keeps them beside it",
       {File("h", kHalfWritten), File("h.merging", kOld)},
       {},
       Options(false, true),
       {"h"},
       {File("h", kOld), File("h.unrecognised", kHalfWritten)},
       "h",
       "\" was restored from its saved copy"},
      // Merged with an equal source, the old content gives itself: no rewrite wrote kHalfWritten.
      {"bytes no merge of the saved copy gives are kept beside the restored target",
       {File("h", kHalfWritten), File("h.merging", kOld)},
       {File("h", kOld)},
       Options(true, false),
       {"h files equal"},
       {File("h", kOld), File("h.bak", kOld), File("h.unrecognised", kHalfWritten)},
       "h",
       "\" was restored from its saved copy"},
      // Records the messenger wrote after the kill follow what the rewrite had written: the
      // target is put back with them after its old content, and then merged.
      {"records written after a kill mid-rewrite are kept",
       {File("h", Cat({kHalfWritten, kLater})), File("h.merging", kOld)},
       {File("h", kNew)},
       Options(false, false),
       {"h" + kAdded},
       {File("h", Cat({kNew, kLater}))},
       "h",
       "\" was restored from its saved copy"},
      {"records written after a kill past the old size are kept",
       {File("h", Cat({e1, e2, Bytes(e3.begin(), e3.begin() + 20), kLater})),
        File("h.merging", Cat({e1, e2}))},
       {File("h", Cat({e1, e3}))},
       Options(false, false),
       {"h" + kAdded},
       {File("h", Cat({e1, e2, e3, kLater}))},
       "h",
       "\" was restored from its saved copy"},
      // A backup alone says nothing of a stopped merge: the target is what it holds.
      {"an older run's backup is not taken for the target",
       {File("h", kOld), File("h.bak", kStaleBackup)},
       {File("h", kNew)},
       Options(true, false),
       {"h" + kAdded},
       {File("h", kMerged), File("h.bak", kOld)},
       "",
       ""},
      // Something other than a file at the marker's name: nothing can say what the target
      // held, so the name is left alone, and the copy phase does not write the source over it.
      {"a folder at the marker's name touches nothing",
       {File("h", kHalfWritten), Folder("h.merging"), File("g", kOld)},
       {File("h", kNew), File("g", kNew)},
       Options(true, true),
       {"h - not merged: cannot tell whether {h.merging} holds an interrupted merge's saved copy",
        "g" + kAdded},
       {File("h", kHalfWritten), Folder("h.merging"), File("g", kMerged), File("g.bak", kOld)},
       "h.merging",
       "\" holds an interrupted merge's saved copy"},
      // Earlier versions marked a merge with an empty file beside the backup: taken for the
      // old content, it would empty the target and drop the backup.
      {"an empty file at the marker's name touches nothing",
       {File("h", kHalfWritten), File("h.merging", {}), File("h.bak", kOld)},
       {File("h", kNew)},
       Options(false, true),
       {"h - not merged: {h.merging} is empty: the marker of an interrupted merge whose backup "
        "may be {h.bak}, or the backup of an empty file"},
       {File("h", kHalfWritten), File("h.merging", {}), File("h.bak", kOld)},
       "h.merging",
       "\" is empty"},
      // The run stopped before it wrote the target: the saved copy goes, and an older backup
      // stays until the merge replaces it.
      {"an untouched target is not restored, and its saved copy goes",
       {File("h", kOld), File("h.merging", kOld), File("h.bak", kStaleBackup)},
       {File("h", kNew)},
       Options(true, false),
       {"h" + kAdded},
       {File("h", kMerged), File("h.bak", kOld)},
       "",
       ""},
      {"an empty saved copy beside an empty target goes",
       {File("h", {}), File("h.merging", {})},
       {File("h", kNew)},
       Options(false, false),
       {"h ------- 3 events added"},
       {File("h", kNew)},
       "",
       ""},
      // Another program added records after the saved copy was made (the messenger, after
      // the run was killed): they are kept, and the saved copy is the backup until the merge
      // makes a new one.
      {"records written to the target since its saved copy are kept",
       {File("h", Cat({kOld, kLater})), File("h.merging", kOld)},
       {File("h", kNew)},
       Options(true, false),
       {"h" + kAdded},
       {File("h", Cat({kNew, kLater})), File("h.bak", Cat({kOld, kLater}))},
       "h",
       "\" holds all of its saved copy"},
      // A record cut off after the saved copy's bytes is the rewrite's where the merge begins
      // with it: it had begun with all of them and was stopped while it appended.
      {"a record cut off after the saved copy's bytes is the rewrite's, and put back",
       {File("h", Cat({e1, e2, Bytes(e3.begin(), e3.begin() + 10)})),
        File("h.merging", Cat({e1, e2}))},
       {File("h", Cat({e1, e3}))},
       Options(false, false),
       {"h" + kAdded},
       {File("h", kMerged)},
       "h",
       "\" was restored from its saved copy"},
      // One the merge does not begin with is no torn piece of the rewrite: it is kept beside.
      {"a record cut off that no merge wrote is kept beside the restored target",
       {File("h", Cat({kOld, Bytes(kLater.begin(), kLater.begin() + 10)})),
        File("h.merging", kOld)},
       {File("h", kNew)},
       Options(false, false),
       {"h" + kAdded},
       {File("h", kMerged),
        File("h.unrecognised", Cat({kOld, Bytes(kLater.begin(), kLater.begin() + 10)}))},
       "h",
       "\" was restored from its saved copy"},
      {"a dry run restores nothing but reports the merge of the old content",
       {File("h", kHalfWritten), File("h.merging", kOld), File("h.bak", kStaleBackup)},
       {File("h", kNew)},
       Options(true, false, true),
       {"h" + kAdded},
       {File("h", kHalfWritten), File("h.merging", kOld), File("h.bak", kStaleBackup)},
       "h",
       "\" would be restored from its saved copy"},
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

    std::vector<std::string> got = lines.lines;
    std::vector<std::string> want = c.lines;
    for (std::string& line : want) {
      for (size_t open; (open = line.find('{')) != std::string::npos;) {
        const size_t close = line.find('}', open);
        const fs::path file = target / line.substr(open + 1, close - open - 1);
        line.replace(open, close - open + 1, "\"" + file.string() + "\"");
      }
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << ::testing::PrintToString(lines.lines);
    EXPECT_EQ(Snapshot(target), Describe(c.targetAfter));
    EXPECT_EQ(Snapshot(source), sourceBefore);
    if (c.noticeText.empty()) {
      EXPECT_TRUE(observer.notices.empty()) << ::testing::PrintToString(observer.notices);
      continue;
    }
    ASSERT_EQ(observer.notices.size(), 1u) << ::testing::PrintToString(observer.notices);
    const std::string part = (target / c.noticeFile).string() + c.noticeText;
    EXPECT_NE(observer.notices[0].find(part), std::string::npos) << observer.notices[0];
  }
}

// While the target is rewritten, its whole old content stands under the marker's name; it is
// gone once the merge is done.
class TMarkerWatch final : public TSyncObserver {
 public:
  explicit TMarkerWatch(fs::path marker) : marker_(std::move(marker)) {}
  void BytesWritten(int64_t) override {
    ++merging;
    if (!fs::exists(marker_)) return;
    ++sawMarker;
#ifndef _WIN32  // Windows lets nobody read the file while the run holds it
    if (ReadFile(marker_) == kOld) ++sawOldContent;
#endif
  }
  int merging = 0;
  int sawMarker = 0;
  int sawOldContent = 0;

 private:
  fs::path marker_;
};

// The source damaged since the kill (the messenger stopped while it appended): no merge of it
// can be made again, so the target's bytes are kept beside it before it is put back, and the
// run goes on to the name's own line instead of stopping at it every time.
TEST(InterruptedMerge, ASourceDamagedSinceTheStopDoesNotEndTheRun) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("h", kHalfWritten), File("h.merging", kOld), File("g", kOld)});
  Build(source, {File("h", kRunsPastItsEnd), File("g", kNew)});
  TRecordedLines lines;
  ASSERT_NO_THROW(SyncFolders(target.string(), source.string(), lines, Options(false, false)));
  std::sort(lines.lines.begin(), lines.lines.end());
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"g" + kAdded, "h - not merged: \"" + (source / "h").string() +
                                                        "\" is damaged: " + kRunsPastItsEndText}));
  EXPECT_EQ(Snapshot(target),
            Describe({File("h", kOld), File("h.unrecognised", kHalfWritten), File("g", kMerged)}));
}

TEST(InterruptedMerge, TheOldContentStandsAtTheMarkersNameWhileTheTargetIsRewritten) {
  for (const bool keepBackups : {false, true}) {
    SCOPED_TRACE(keepBackups ? "backups kept" : "no backups");
    TTempFolder temp;
    const fs::path target = temp.Path() / "t";
    Build(target, {File("h", kOld)});
    Build(temp.Path() / "s", {File("h", kNew)});
    TRecordedLines lines;
    TMarkerWatch watch(target / "h.merging");
    SyncFolders(target.string(), (temp.Path() / "s").string(), lines, Options(keepBackups, false),
                &watch);
    EXPECT_GT(watch.merging, 0);
    EXPECT_EQ(watch.sawMarker, watch.merging);
#ifndef _WIN32
    EXPECT_EQ(watch.sawOldContent, watch.merging);
#endif
    EXPECT_EQ(Snapshot(target), keepBackups ? Describe({File("h", kMerged), File("h.bak", kOld)})
                                            : Describe({File("h", kMerged)}));
  }
}

// Another run holding the source file, the target or its saved copy may be in the middle of
// its merge (it holds the source from before it copies the old content): this run must not put
// the saved copy over it, and leaves the name alone instead.
TEST(InterruptedMerge, IsNotRecoveredWhileAnotherRunHoldsTheFiles) {
  for (const std::string held : {"s/h", "t/h", "t/h.merging"}) {
    SCOPED_TRACE(held);
    TTempFolder temp;
    const fs::path target = temp.Path() / "t";
    const TFolderSpec before = {File("h", kHalfWritten), File("h.merging", kOld)};
    Build(target, before);
    Build(temp.Path() / "s", {File("h", kNew)});
    const fs::path heldPath = temp.Path() / fs::path(held).make_preferred();
    TFileStream holder(heldPath.string(), TFileMode::fmOpenRead);
    TRecordedLines lines;
    SyncFolders(target.string(), (temp.Path() / "s").string(), lines, Options(true, true));
    holder.Close();
    EXPECT_EQ(lines.lines, std::vector<std::string>{
                               "h - not merged: \"" + heldPath.string() +
                               "\" is in use by another program, perhaps a run that is merging "
                               "it; its saved copy \"" +
                               (target / "h.merging").string() + "\" stays"});
    EXPECT_EQ(Snapshot(target), Describe(before));
  }
}

// A run killed after this one listed the folder may have left its old content under the
// marker's name, and the target half-written: taking the target for its old content now would
// put the half-written bytes over the only whole copy. The run ends instead; the next run
// restores the target and merges. The other run stops while this one finishes its first name,
// an equal pair.
class TAnotherRunStopsMidMerge final : public TSyncObserver {
 public:
  explicit TAnotherRunStopsMidMerge(fs::path target) : target_(std::move(target)) {}
  void FilesDone(int done, int) override {
    if (done != 1) return;
    WriteFile(target_.string() + ".merging", kOld);
    WriteFile(target_, kHalfWritten);
  }

 private:
  fs::path target_;
};

TEST(InterruptedMerge, AMarkerMadeSinceTheListingIsNeitherReplacedNorPassedBy) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t";
  const fs::path source = temp.Path() / "s";
  Build(target, {File("a", kOld), File("b", kOld)});
  // The pair first in the listing is equal, whichever name it has.
  const std::vector<std::string> order =
      file_services::ListFolder(PathText(target) + "/").regularFiles;
  ASSERT_EQ(order.size(), 2u);
  const std::string equal = order[0];
  const std::string merged = order[1];
  Build(source, {File(equal, kOld), File(merged, kNew)});
  TRecordedLines lines;
  TAnotherRunStopsMidMerge another(target / merged);
  try {
    SyncFolders(target.string(), source.string(), lines, Options(false, false), &another);
    ADD_FAILURE() << "the run finished";
  } catch (const EBackupCopyError& e) {
    EXPECT_NE(std::string(e.what()).find("another run"), std::string::npos) << e.what();
  }
  EXPECT_EQ(lines.lines, (std::vector<std::string>{equal + " files equal", merged}));
  EXPECT_EQ(Snapshot(target), Describe({File(equal, kOld), File(merged, kHalfWritten),
                                        File(merged + ".merging", kOld)}));

  SyncFolders(target.string(), source.string(), lines, Options(false, false));
  EXPECT_EQ(Snapshot(target), Describe({File(equal, kOld), File(merged, kMerged)}));
}

}  // namespace
