// Bytes of a history file that belong to no record (stray bytes between records, a record cut
// off at the end) exist nowhere else. A merge drops them from the file it rewrites, so that
// file's old content stays as its backup whatever the options say, and a notice tells where.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_run::TRecordedLines;

class TNotices final : public TSyncObserver {
 public:
  void Notice(const std::string& message) override { notices.push_back(message); }
  std::vector<std::string> notices;
};

std::string DroppedNotice(const fs::path& file, int bytes) {
  return "The merge left out " + std::to_string(bytes) + " bytes of \"" + PathText(file) +
         "\" that belong to no record; its backup \"" + PathText(file) +
         ".bak\" keeps them, whether backups are kept or not.";
}

enum class TSide { kTarget, kSource };

struct TStrayCase {
  std::string title;
  Bytes target;
  Bytes source;
  bool keepBackups;
  bool bothWays;
  std::string line;
  // What each side holds afterwards: its file, and its backup where one is left.
  Bytes targetAfter;
  std::optional<Bytes> targetBackup;
  Bytes sourceAfter;
  std::optional<Bytes> sourceBackup;
  // The notices, each for the file of a side and the bytes it dropped.
  std::vector<std::pair<TSide, int>> dropped;
};

TEST(StrayBytes, AMergeThatDropsThemKeepsThemInTheBackup) {
  // kOld with five stray bytes between its records, and with the first 10 bytes of an event
  // (a record cut off) at its end.
  const Bytes strayInside = Cat({e1, Raw({1, 2, 3, 4, 5}), e3});
  const Bytes cutAtTheEnd = Cat({kOld, Bytes(e2.begin(), e2.begin() + 10)});
  const Bytes sourceStray = Cat({e1, e2, Raw({9, 9, 9}), e3});
  const std::string added = "h" + kAdded;
  const std::string bothAdded = "h ------- 1 events added, 0 to the source";
  const TStrayCase cases[] = {
      {"stray bytes in the target, backups not kept",
       strayInside,
       kNew,
       false,
       false,
       added,
       kNew,
       strayInside,
       kNew,
       std::nullopt,
       {{TSide::kTarget, 5}}},
      {"a record cut off at the target's end, backups not kept",
       cutAtTheEnd,
       kNew,
       false,
       false,
       added,
       kNew,
       cutAtTheEnd,
       kNew,
       std::nullopt,
       {{TSide::kTarget, 10}}},
      {"stray bytes in the target, backups kept",
       strayInside,
       kNew,
       true,
       false,
       added,
       kNew,
       strayInside,
       kNew,
       std::nullopt,
       {{TSide::kTarget, 5}}},
      // The source's old content had no byte outside a record: its backup goes as asked.
      {"stray bytes in the target, both ways",
       strayInside,
       kNew,
       false,
       true,
       bothAdded,
       kNew,
       strayInside,
       kNew,
       std::nullopt,
       {{TSide::kTarget, 5}}},
      {"stray bytes in the source, both ways",
       kOld,
       sourceStray,
       false,
       true,
       "h ------- 1 events added, 0 to the source",
       kNew,
       std::nullopt,
       kNew,
       sourceStray,
       {{TSide::kSource, 3}}},
  };
  for (const TStrayCase& c : cases) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
    Build(target, {File("h", c.target), File("g", kOld)});
    Build(source, {File("h", c.source), File("g", kNew)});
    TSyncOptions options;
    options.keepBackups = c.keepBackups;
    options.bothWays = c.bothWays;
    TRecordedLines lines;
    TNotices observer;
    SyncFolders(PathText(target), PathText(source), lines, options, &observer);
    std::sort(lines.lines.begin(), lines.lines.end());
    EXPECT_EQ(
        lines.lines,
        (std::vector<std::string>{
            c.bothWays ? "g ------- 1 events added, 0 to the source" : "g" + kAdded, c.line}));

    TFolderSpec targetAfter = {File("h", c.targetAfter), File("g", kNew)};
    if (c.targetBackup) targetAfter.push_back(File("h.bak", *c.targetBackup));
    if (c.keepBackups) targetAfter.push_back(File("g.bak", kOld));
    TFolderSpec sourceAfter = {File("h", c.sourceAfter), File("g", kNew)};
    if (c.sourceBackup) sourceAfter.push_back(File("h.bak", *c.sourceBackup));
    EXPECT_EQ(Snapshot(target), Describe(targetAfter));
    EXPECT_EQ(Snapshot(source), Describe(sourceAfter));

    std::vector<std::string> notices;
    for (const auto& [side, bytes] : c.dropped) {
      notices.push_back(DroppedNotice((side == TSide::kTarget ? target : source) / "h", bytes));
    }
    EXPECT_EQ(observer.notices, notices);
  }
}

}  // namespace
