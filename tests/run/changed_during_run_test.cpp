// Another program writing a target while the run waits to rewrite it (the messenger adding
// records, or saving a new file over it): the run never merges from a copy that the target
// has outgrown, so no record the other program wrote is lost.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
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

#ifndef _WIN32
// The messenger appending a record to a file while the run writes it: a second process opens
// the file and appends at the rewrite's first write. The append must land after the merge,
// whole, never under it or cut off with the old file's tail; the run goes on meanwhile.
class TAppenderAtFirstWrite final : public io_faults::TChangeListener {
 public:
  TAppenderAtFirstWrite(fs::path victim, Bytes record)
      : victim_(PathText(victim)), record_(std::move(record)) {
    io_faults::changeListener = this;
  }
  ~TAppenderAtFirstWrite() {
    io_faults::changeListener = nullptr;
    Wait();
  }

  void Changed(const io_faults::TChangeReport& report) override {
    if (child_ != 0 || report.change != io_faults::TChange::kWrite || report.path != victim_) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(victim_.c_str(), O_WRONLY | O_APPEND);
      const bool whole = fd >= 0 && write(fd, record_.data(), record_.size()) ==
                                        static_cast<ssize_t>(record_.size());
      _exit(whole ? 0 : 1);
    }
    // Given time to append where nothing holds it out, so that the outcome does not hang on
    // which process the system runs first.
    for (int i = 0; i < 50 && waitpid(child_, &status_, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool Appended() {
    Wait();
    return child_ > 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

 private:
  void Wait() {
    if (child_ > 0 && !waited_) {
      if (waitpid(child_, &status_, WNOHANG) == 0) waitpid(child_, &status_, 0);
      waited_ = true;
    }
  }
  std::string victim_;
  Bytes record_;
  pid_t child_ = 0;
  int status_ = 0;
  bool waited_ = false;
};

TEST(ChangedDuringTheRun, ARecordAppendedWhileTheFileIsRewrittenLandsAfterTheMerge) {
  // A tail of stray bytes makes the old file longer than the merge, which must then be cut.
  const Bytes tail = testing_history::Raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  for (const bool bothWays : {false, true}) {
    for (const bool longerOld : {false, true}) {
      SCOPED_TRACE(std::string(bothWays ? "the source, both ways" : "the target, one way") +
                   (longerOld ? ", the old file longer than the merge" : ""));
      TTempFolder temp;
      const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
      const Bytes old = longerOld ? Cat({kOld, tail, tail, tail, tail}) : kOld;
      Build(target, {File("a", bothWays ? kNew : old)});
      Build(source, {File("a", bothWays ? old : kNew)});
      TSyncOptions options = testing_run::Options(false, false);
      options.bothWays = bothWays;
      TRecordedLines lines;
      const fs::path written = (bothWays ? source : target) / "a";
      {
        TAppenderAtFirstWrite appender(written, kLater);
        SyncFolders(PathText(target), PathText(source), lines, options);
        ASSERT_TRUE(appender.Appended());
      }
      EXPECT_EQ(ReadFile(written), Cat({kNew, kLater})) << "the appended record was lost";
      // The next run brings it to the other side too.
      options.bothWays = true;
      SyncFolders(PathText(target), PathText(source), lines, options);
      EXPECT_EQ(ReadFile(target / "a"), Cat({kNew, kLater}));
      EXPECT_EQ(ReadFile(source / "a"), Cat({kNew, kLater}));
    }
  }
}

// A file another program has open (the messenger, running) may be written by it at any time:
// the run leaves it alone, as the Windows build finds such a file in use, and goes on.
TEST(ChangedDuringTheRun, AFileAnotherProgramHasOpenIsInUse) {
  for (const bool bothWays : {false, true}) {
    SCOPED_TRACE(bothWays ? "the source, both ways" : "the target");
    TTempFolder temp;
    const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
    // The file held open is the one that lacks a record.
    const Bytes& targets = bothWays ? kNew : kOld;
    const Bytes& sources = bothWays ? kOld : kNew;
    Build(target, {File("a", targets), File("b", targets)});
    Build(source, {File("a", sources), File("b", sources)});
    TSyncOptions options = testing_run::Options(false, false);
    options.bothWays = bothWays;
    const int other = open(PathText((bothWays ? source : target) / "a").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    TRecordedLines lines;
    SyncFolders(PathText(target), PathText(source), lines, options);
    close(other);
    std::sort(lines.lines.begin(), lines.lines.end());
    EXPECT_EQ(lines.lines, (std::vector<std::string>{
                               bothWays ? "a ------- 0 events added, not to the source: in use "
                                          "by another program"
                                        : "a - not merged: in use by another program",
                               bothWays ? "b ------- 0 events added, 1 to the source"
                                        : "b ------- 1 events added"}));
    EXPECT_EQ(ReadFile((bothWays ? source : target) / "a"), kOld);
  }
}
#endif

}  // namespace
