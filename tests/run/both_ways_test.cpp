// Both copies complete. A both-ways run leaves each pair of history files byte for byte equal,
// with the same protection on the source side as on the target's, and a second run over
// finished folders writes nothing at all: no rewrite, no new backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/io_faults.h"
#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/random_bytes.h"
#include "support/recorded_lines.h"
#include "support/reference_walker.h"
#include "support/sample_conversation.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using history_gen::HistoryGenerator;
using history_gen::HistoryPair;
using testing_history::Cat;
using testing_history::Event;
using testing_history::Special;
using testing_run::TRecordedLines;

// The target's own record, later than the conversation's.
const Bytes e4 = Event(2, 9, 4.0, "", "only the target has it");

TSyncOptions BothWays(bool keepBackups, bool copyMissing) {
  TSyncOptions options;
  options.keepBackups = keepBackups;
  options.copyMissing = copyMissing;
  options.bothWays = true;
  return options;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A folder's files with what a second look must find unchanged: bytes and last write.
std::map<std::string, std::pair<Bytes, fs::file_time_type>> Looked(const fs::path& folder) {
  std::map<std::string, std::pair<Bytes, fs::file_time_type>> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    out[PathText(entry.path().filename())] = {ReadFile(entry.path()), entry.last_write_time()};
  }
  return out;
}

TEST(BothWays, EachPairEndsEqualAndEachSideKeepsItsBackup) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("a", Cat({kOld, e4})), File("e", kNew), File("t", kOld)});
  Build(source, {File("a", kNew), File("e", kNew), File("s", kNew)});
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, BothWays(true, true));
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{"a ------- 1 events added, 1 to the source", "e files equal",
                                      "s - copyed", "t - copyed to the source"}));
  const Bytes merged = Cat({e1, e2, e3, e4});
  const TSnapshot both =
      Describe({File("a", merged), File("e", kNew), File("s", kNew), File("t", kOld)});
  TSnapshot targetAfter = both, sourceAfter = both;
  targetAfter.merge(Describe({File("a.bak", Cat({kOld, e4}))}));
  sourceAfter.merge(Describe({File("a.bak", kNew)}));
  EXPECT_EQ(Snapshot(target), targetAfter);
  EXPECT_EQ(Snapshot(source), sourceAfter);

  // Finished folders: every pair is equal, and nothing is written.
  const auto targetLooked = Looked(target), sourceLooked = Looked(source);
  SyncFolders(PathText(target), PathText(source), lines, BothWays(true, true));
  EXPECT_EQ(Sorted(lines.lines), (std::vector<std::string>{"a files equal", "e files equal",
                                                           "s files equal", "t files equal"}));
  EXPECT_EQ(Looked(target), targetLooked);
  EXPECT_EQ(Looked(source), sourceLooked);
}

using reference::RecordsOf;

// Chats are full of the same short replies ("ok", "yes") sent again days later. Each is a
// message of its own: after a both-ways run both folders hold every record either side held,
// each as often as the side that held it most often, and a second run writes nothing.
TEST(BothWays, NoMessageOfEitherSideIsMissingFromEitherFolder) {
  for (const bool keepBackups : {true, false}) {
    SCOPED_TRACE(keepBackups ? "backups kept" : "backups deleted");
    TTempFolder temp;
    const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
    fs::create_directories(target);
    fs::create_directories(source);
    HistoryGenerator generator(34);
    std::map<std::string, std::pair<Bytes, Bytes>> before;
    for (int i = 0; i < 8; ++i) {
      const HistoryPair pair = generator.MakePair(
          {.targetBytes = 24 * 1024, .targetOwn = 0.4, .sourceOwn = 0.4, .chat = true});
      const std::string name = generator.MakeFileName();
      WriteFile(target / name, pair.target.bytes);
      WriteFile(source / name, pair.source.bytes);
      before[name] = {pair.target.bytes, pair.source.bytes};
    }
    TRecordedLines lines;
    SyncFolders(PathText(target), PathText(source), lines, BothWays(keepBackups, false));
    for (const auto& [name, sides] : before) {
      SCOPED_TRACE(name);
      const Bytes merged = ReadFile(target / name);
      EXPECT_EQ(ReadFile(source / name), merged);
      const std::multiset<Bytes> held = RecordsOf(merged);
      for (const Bytes* side : {&sides.first, &sides.second}) {
        const std::multiset<Bytes> own = RecordsOf(*side);
        for (auto r = own.begin(); r != own.end(); r = own.upper_bound(*r)) {
          EXPECT_GE(held.count(*r), own.count(*r)) << "a record is missing from the merge";
        }
      }
    }
    const auto targetLooked = Looked(target), sourceLooked = Looked(source);
    SyncFolders(PathText(target), PathText(source), lines, BothWays(keepBackups, false));
    for (const std::string& line : lines.lines) EXPECT_TRUE(line.ends_with(" files equal")) << line;
    EXPECT_EQ(Looked(target), targetLooked);
    EXPECT_EQ(Looked(source), sourceLooked);
  }
}

// A source the run may not write, or that is a file of the target folder under another name,
// is left as it is: the target is merged as in a one-way run, and the line says why.
TEST(BothWays, ASourceThatMayNotBeWrittenLeavesTheTargetMerged) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("a", Cat({kOld, e4})), File("x", kOld)});
  Build(source, {File("a", kNew), File("b.bak", kOld)});
  // The source's b is the target's x: writing it would write the target's x.
  fs::create_hard_link(target / "x", source / "b");
  Build(target, {File("b", kNew)});
  fs::create_directory(source / "a.bak");  // where the source's backup would go
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, BothWays(true, false));
  EXPECT_EQ(Sorted(lines.lines),
            (std::vector<std::string>{
                "a ------- 1 events added, not to the source: \"" + PathText(source / "a.bak") +
                    "\" is no file, so the backup cannot take its name",
                "b ------- 0 events added, not to the source: it is the target folder's file \"" +
                    PathText(target / "x") + "\" as well (a hard link)",
                "x"}));
  EXPECT_EQ(ReadFile(target / "a"), Cat({e1, e2, e3, e4}));
  EXPECT_EQ(ReadFile(source / "a"), kNew);
  EXPECT_EQ(ReadFile(target / "x"), kOld);
}

// A failure to write the source is that name's failure alone: the source is put back from its
// saved copy, the target stays merged, and the run goes on. The merge writes each piece to the
// target and then to the source: the operation after the target's first write is the source's.
class TSourceWriteFails final : public io_faults::TChangeListener {
 public:
  TSourceWriteFails(std::string targetPath, std::string sourcePath)
      : targetPath_(std::move(targetPath)), sourcePath_(std::move(sourcePath)) {
    io_faults::changeListener = this;
  }
  ~TSourceWriteFails() {
    io_faults::changeListener = nullptr;
    io_faults::FailOperation(0);
  }
  void Changed(const io_faults::TChangeReport& report) override {
    if (report.change == io_faults::TChange::kRename &&
        report.newPath == sourcePath_ + ".merging") {
      armed_ = true;
    }
    if (armed_ && report.change == io_faults::TChange::kWrite && report.path == targetPath_ &&
        !failed_) {
      failed_ = true;
      io_faults::FailOperation(1);
    }
  }

 private:
  std::string targetPath_;
  std::string sourcePath_;
  bool armed_ = false;
  bool failed_ = false;
};

TEST(BothWays, AFailedSourceWriteIsThatNamesFailureAlone) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  // A record longer than a stream's buffer, written to each file at once. It is the source's
  // own and comes first, so that the merge begins to write at once.
  const Bytes big = Event(1, 7, 0.5, "", std::string(200 * 1024, 'x'));
  Build(target, {File("a", Cat({kOld, e4})), File("b", Cat({kOld, e4}))});
  Build(source, {File("a", Cat({big, kNew})), File("b", kNew)});
  TRecordedLines lines;
  {
    TSourceWriteFails failing(PathText(target / "a"), PathText(source / "a"));
    SyncFolders(PathText(target), PathText(source), lines, BothWays(false, false));
  }
  ASSERT_EQ(lines.lines.size(), 2u);
  const std::string failed = lines.lines[0].starts_with("a") ? lines.lines[0] : lines.lines[1];
  EXPECT_TRUE(failed.starts_with("a ------- 2 events added, not to the source: ")) << failed;
  EXPECT_EQ(ReadFile(target / "a"), Cat({big, e1, e2, e3, e4}));
  EXPECT_EQ(ReadFile(source / "a"), Cat({big, kNew}));
  EXPECT_EQ(ReadFile(source / "a.bak"), Cat({big, kNew}));  // the saved copy, kept
  EXPECT_EQ(ReadFile(source / "b"), ReadFile(target / "b"));
}

// What is no history file of the source's is never written: a file in which no record is found
// (text, or noise) on either side, and a link or a folder at a name only the target has a file
// of (a link may lead to a history kept elsewhere). Each gets its line, the same in a dry run,
// and the names beside them are merged as usual.
TEST(BothWays, WhatIsNoHistoryFileOfTheSourceIsNotWritten) {
  const std::string notesText = "Call the plumber on Tuesday.\nBuy bread.\n";
  const Bytes notes(notesText.begin(), notesText.end());
  const Bytes noise = testing_random::RandomBytes(2048, 34);
  ASSERT_LT(reference::NextMarker(noise.data(), noise.size(), 0), 0) << "the noise holds a record";
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s",
                 outside = temp.Path() / "outside";
  const TFolderSpec targetBefore = {File("Notes", notes), File("noise", noise),
                                    File("textInSource", Cat({kOld, e4})), File("d", kOld),
                                    File("g", Cat({kOld, e4}))};
  TFolderSpec sourceBefore = {File("Notes", Cat({notes, notes})), File("noise", kNew),
                              File("textInSource", notes), Folder("d"), File("g", kNew)};
  std::vector<std::string> expected = {
      "Notes - not merged: it holds no history records",
      "noise - not merged: it holds no history records",
      "textInSource ------- 0 events added, not to the source: it holds no history records",
      "d - not copied to the source: \"" + PathText(source / "d") +
          "\" is no file (a link, a folder or the like), and is not replaced",
      "g ------- 1 events added, 1 to the source"};
#ifndef _WIN32  // making a symbolic link takes a privilege on Windows
  sourceBefore.push_back(Link("l", "../outside/x"));
  expected.push_back("l - not copied to the source: \"" + PathText(source / "l") +
                     "\" is no file (a link, a folder or the like), and is not replaced");
#endif
  Build(target, targetBefore);
#ifndef _WIN32
  Build(target, {File("l", Cat({kOld, e4}))});
#endif
  Build(source, sourceBefore);
  Build(outside, {File("x", kNew)});
  const TSnapshot targetSnapshot = Snapshot(target), sourceSnapshot = Snapshot(source);
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    TSyncOptions options = BothWays(false, true);
    options.dryRun = dryRun;
    TRecordedLines lines;
    SyncFolders(PathText(target), PathText(source), lines, options);
    EXPECT_EQ(Sorted(lines.lines), Sorted(expected));
    EXPECT_EQ(Snapshot(outside), Describe({File("x", kNew)})) << "the linked history was written";
  }
  // Only g is written, on both sides.
  TSnapshot targetAfter = targetSnapshot, sourceAfter = sourceSnapshot;
  targetAfter["g"] = Describe({File("g", Cat({e1, e2, e3, e4}))}).at("g");
  sourceAfter["g"] = targetAfter["g"];
  EXPECT_EQ(Snapshot(target), targetAfter);
  EXPECT_EQ(Snapshot(source), sourceAfter);
}

// A one-way run never writes the source: a source left half-written by a both-ways run that
// stopped is not read as if whole, and only a both-ways run puts it back.
TEST(BothWays, ASourceLeftHalfWrittenIsPutBackOnlyByABothWaysRun) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  // The merge, kNew with e4 after it, written up to the first bytes of e4.
  const Bytes halfWritten = Cat({kNew, Bytes(e4.begin(), e4.begin() + 9)});
  Build(target, {File("a", Cat({kOld, e4}))});
  Build(source, {File("a", halfWritten), File("a.merging", kNew)});
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, TSyncOptions());
  EXPECT_EQ(lines.lines, std::vector<std::string>{
                             "a - not merged: \"" + PathText(source / "a.merging") +
                             "\" shows that a both-ways run stopped while it rewrote the source; "
                             "a both-ways run puts it right"});
  EXPECT_EQ(ReadFile(target / "a"), Cat({kOld, e4}));

  SyncFolders(PathText(target), PathText(source), lines, BothWays(false, false));
  EXPECT_EQ(lines.lines, std::vector<std::string>{"a ------- 1 events added, 1 to the source"});
  EXPECT_EQ(Snapshot(target), Describe({File("a", Cat({e1, e2, e3, e4}))}));
  EXPECT_EQ(Snapshot(source), Describe({File("a", Cat({e1, e2, e3, e4}))}));
}

// On chats like real ones, with special records among each side's own: a one-way run's second
// pass, and a both-ways run's, write nothing, and a both-ways run leaves equal pairs.
TEST(BothWays, FinishedFoldersAreLeftAsTheyAre) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  history_gen::HistoryGenerator generator(31);
  history_gen::PairShape shape;
  shape.chat = true;
  shape.targetBytes = 24 << 10;
  shape.targetOwn = 0.1;
  shape.sourceOwn = 0.1;
  for (int i = 0; i < 40; ++i) {
    const history_gen::HistoryPair pair = generator.MakePair(shape);
    const std::string name = generator.MakeFileName();
    Build(target, {File(name, pair.target.bytes)});
    Build(source, {File(name, pair.source.bytes)});
  }
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, TSyncOptions());
  const auto targetLooked = Looked(target), sourceLooked = Looked(source);
  SyncFolders(PathText(target), PathText(source), lines, TSyncOptions());
  for (const std::string& line : lines.lines) {
    EXPECT_TRUE(line.ends_with(" ------- 0 events added") || line.ends_with(" files equal"))
        << line;
  }
  EXPECT_EQ(Looked(target), targetLooked) << "a second run wrote the target folder";
  EXPECT_EQ(Looked(source), sourceLooked);

  SyncFolders(PathText(target), PathText(source), lines, BothWays(false, false));
  for (const auto& [name, bytes] : Looked(target)) {
    if (name.find('.') != std::string::npos) continue;
    EXPECT_TRUE(bytes.first == ReadFile(source / name)) << name << " differs in the two folders";
  }
  const auto targetEqual = Looked(target), sourceEqual = Looked(source);
  SyncFolders(PathText(target), PathText(source), lines, BothWays(false, false));
  for (const std::string& line : lines.lines) EXPECT_TRUE(line.ends_with(" files equal")) << line;
  EXPECT_EQ(Looked(target), targetEqual);
  EXPECT_EQ(Looked(source), sourceEqual);
}

}  // namespace
