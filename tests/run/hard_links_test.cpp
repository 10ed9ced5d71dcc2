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

// Two target names of one file, merged from two sources that each hold a record the other
// lacks: both records reach the file, as if each name were its own file merged in turn.
TEST(HardLinks, TwoTargetNamesOfOneFileAreMergedOneAfterTheOther) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("a", kOld)});
  fs::create_hard_link(target / "a", target / "b");
  Build(source, {File("a", kNew), File("b", Cat({e1, e3, e4}))});
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, kNoBackups);
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{"a ------- 1 events added", "b ------- 1 events added"}));
  EXPECT_EQ(ReadFile(target / "a"), Cat({e1, e2, e3, e4}));
  EXPECT_TRUE(fs::equivalent(target / "a", target / "b")) << "the names were parted";

  SyncFolders(PathText(target), PathText(source), lines, testing_run::Options(false, false, true));
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{"a ------- 0 events added", "b ------- 0 events added"}));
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
