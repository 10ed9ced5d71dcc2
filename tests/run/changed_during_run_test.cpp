// Another program writing a target while the run waits to rewrite it (the messenger adding
// records, or saving a new file over it): the run never merges from a copy that the target
// has outgrown, so no record the other program wrote is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "files/file_services.h"
#include "platform/io_faults.h"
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

const Bytes kLater = Event(1, 7, 9.0, "", "written while the run waited");

enum class TWhen {
  kBeingCopied,  // once it has been compared with its source, as its copy is begun
  kCopied,       // once its old content is copied, while the next name's copy is made
  kNamed,        // once its saved copy has taken its name, just before the rewrite
};
enum class THow {
  kAppended,  // records added to the file
  kReplaced,  // a new file saved under its name
  kCleared,   // its history cleared, and one record written since
};

// Writes `victim` when the run reaches the point `when` of it.
class TOtherWriter final : public io_faults::TChangeListener {
 public:
  TOtherWriter(fs::path victim, TWhen when, THow how)
      : victim_(std::move(victim)), when_(when), how_(how) {
    io_faults::changeListener = this;
  }
  ~TOtherWriter() { io_faults::changeListener = nullptr; }

  void Changed(const io_faults::TChangeReport& report) override {
    if (written_) return;
    const bool copy = report.change == io_faults::TChange::kCreate &&
                      report.path.find(".korva-") != std::string::npos;
    const bool copied = copy && ++copies_ == (when_ == TWhen::kBeingCopied ? 1 : 2);
    const bool named = when_ == TWhen::kNamed && report.change == io_faults::TChange::kRename &&
                       report.newPath == PathText(victim_) + ".merging";
    if (!(copied && when_ != TWhen::kNamed) && !named) return;
    written_ = true;
    const Bytes now = ReadFile(victim_);
    if (how_ == THow::kAppended) {
      WriteFile(victim_, Cat({now, kLater}));
    } else if (how_ == THow::kCleared) {
      WriteFile(victim_, kLater);
    } else {
      WriteFile(PathText(victim_) + ".new", Cat({now, kLater}));
      fs::rename(PathText(victim_) + ".new", victim_);
    }
  }
  bool Written() const { return written_; }

 private:
  fs::path victim_;
  TWhen when_;
  THow how_;
  int copies_ = 0;
  bool written_ = false;
};

TEST(ChangedDuringTheRun, ATargetWrittenWhileItWaitsKeepsWhatWasWritten) {
#ifdef _WIN32
  // Once its saved copy is named, the run holds the target open sharing nothing: no other
  // program can write it until the run has.
  const TWhen kWhens[] = {TWhen::kCopied};
#else
  const TWhen kWhens[] = {TWhen::kCopied, TWhen::kNamed};
#endif
  for (const TWhen when : kWhens) {
    for (const THow how : {THow::kAppended, THow::kReplaced}) {
      SCOPED_TRACE(std::string(when == TWhen::kCopied ? "once copied" : "once named") +
                   (how == THow::kAppended ? ", appended to" : ", replaced"));
      TTempFolder temp;
      const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
      Build(target, {File("a", kOld), File("b", kOld)});
      Build(source, {File("a", kNew), File("b", kNew)});
      // The name whose copy is made first, so that another copy follows it in the group.
      const std::string first = file_services::ListFolder(PathText(target) + "/").regularFiles[0];
      const std::string second = first == "a" ? "b" : "a";
      const TSyncOptions options = testing_run::Options(false, false);
      TRecordedLines lines;
      {
        TOtherWriter writer(target / first, when, how);
        SyncFolders(PathText(target), PathText(source), lines, options);
        ASSERT_TRUE(writer.Written());
      }
      EXPECT_EQ(lines.lines, (std::vector<std::string>{
                                 first + " - not merged: it changed while the run was saving "
                                         "a copy of it; the next run merges it",
                                 second + " ------- 1 events added"}));
      EXPECT_EQ(Snapshot(target), Describe({File(first, Cat({kOld, kLater})), File(second, kNew)}));

      SyncFolders(PathText(target), PathText(source), lines, options);
      EXPECT_EQ(ReadFile(target / first), Cat({kNew, kLater}));
    }
  }
}

// In a both-ways run, a source written after the run compared it, before its copy read it: the
// copy holds what the other program wrote, and both files get the merge of that, not of what
// was compared.
TEST(ChangedDuringTheRun, ASourceWrittenBeforeItsCopyIsMergedAsCopied) {
#ifdef _WIN32
  GTEST_SKIP() << "the run holds the source, sharing nothing, until just before its copy";
#endif
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("a", kOld)});
  Build(source, {File("a", kNew)});
  TSyncOptions options = testing_run::Options(false, false);
  options.bothWays = true;
  TRecordedLines lines;
  {
    // The target's copy is begun first, the source's after it.
    TOtherWriter writer(source / "a", TWhen::kBeingCopied, THow::kCleared);
    SyncFolders(PathText(target), PathText(source), lines, options);
    ASSERT_TRUE(writer.Written());
  }
  EXPECT_EQ(lines.lines, std::vector<std::string>{"a ------- 1 events added, 2 to the source"});
  const Bytes merged = Cat({kOld, kLater});
  EXPECT_EQ(Snapshot(target), Describe({File("a", merged)}));
  EXPECT_EQ(Snapshot(source), Describe({File("a", merged)}));
}

}  // namespace
