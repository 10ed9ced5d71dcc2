// One file under several names, as a tool that removes duplicate files leaves it: the run
// writes no file through a name it does not own, and loses no record for the names it does.

#include <gtest/gtest.h>

#include <algorithm>

#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_run::TRecordedLines;

const Bytes e4 = Event(1, 8, 4.0, "", "only b's source has it");

const TSyncOptions kNoBackups = testing_run::Options(false, false);

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Two target names of one file (a tool that removes duplicate files leaves two contacts' equal
// histories so), each with its own source holding a record the other lacks. Merged through
// both names, the one file would hold both contacts' records, and each run would add them
// again. Both names are left alone with a line that says why, one way and both ways, and a
// rerun finds them the same.
TEST(HardLinks, TwoTargetNamesOfOneFileAreBothLeftAlone) {
  for (const bool bothWays : {false, true}) {
    SCOPED_TRACE(bothWays ? "both ways" : "one way");
    TTempFolder temp;
    const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
    Build(target, {File("a", kOld), File("g", kOld)});
    fs::create_hard_link(target / "a", target / "b");
    Build(source, {File("a", kNew), File("b", Cat({e1, e3, e4})), File("g", kNew)});
    const TSnapshot sourceBefore = Snapshot(source);
    const auto linked = [&](const std::string& name, const std::string& other) {
      return name + " - not merged: it is the target folder's file \"" + PathText(target / other) +
             "\" as well (a hard link), and one file cannot hold the histories of two names; "
             "give each name a file of its own";
    };
    TSyncOptions options = kNoBackups;
    options.bothWays = bothWays;
    // A dry run, the run, and a rerun.
    for (const bool dryRun : {true, false, false}) {
      options.dryRun = dryRun;
      TRecordedLines lines;
      SyncFolders(PathText(target), PathText(source), lines, options);
      EXPECT_EQ(Sorted(lines.lines),
                (std::vector<std::string>{linked("a", "b"), linked("b", "a"),
                                          "g" + kAdded + (bothWays ? ", 0 to the source" : "")}))
          << (dryRun ? "dry run" : "run");
      EXPECT_EQ(ReadFile(target / "a"), kOld);
      EXPECT_TRUE(fs::equivalent(target / "a", target / "b")) << "the names were parted";
      if (!bothWays) {
        EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
      }
      EXPECT_EQ(ReadFile(source / "a"), kNew);
      EXPECT_EQ(ReadFile(source / "b"), Cat({e1, e3, e4}));
      // g, merged, is made old again, so that each run has a name to merge beside the two.
      WriteFile(target / "g", kOld);
    }
  }
}

// A target file that is also a file of the source folder: rewriting it would write the source.
// Under the same name both folders hold the same bytes; under another name it is left alone.
TEST(HardLinks, ATargetThatIsAFileOfTheSourceFolderIsNeverWritten) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(source, {File("a", kNew), File("b", kOld), File("same", kOld)});
  Build(target, {File("g", kOld)});
  fs::create_hard_link(source / "b", target / "a");
  fs::create_hard_link(source / "same", target / "same");
  const TSnapshot sourceBefore = Snapshot(source);
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, kNoBackups);
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{"a - not merged: it is the source folder's file \"" +
                                          PathText(source / "b") +
                                          "\" as well (a hard link), and the source is not written",
                                      "g", "same files equal"}));
  EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
  EXPECT_EQ(Snapshot(target), Describe({File("a", kOld), File("g", kOld), File("same", kOld)}));
}

// Two source names of one file are each read for their own target, though the run holds a
// source it reads without sharing.
TEST(HardLinks, TwoSourceNamesOfOneFileAreBothRead) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(source, {File("a", kNew)});
  fs::create_hard_link(source / "a", source / "b");
  Build(target, {File("a", kOld), File("b", kOld)});
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, kNoBackups);
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{"a ------- 1 events added", "b ------- 1 events added"}));
  EXPECT_EQ(Snapshot(target), Describe({File("a", kNew), File("b", kNew)}));
}

}  // namespace
