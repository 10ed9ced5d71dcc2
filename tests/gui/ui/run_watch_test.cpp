// The window's observer of a run: what it counts of the names' outcomes, and what it passes on.

#include <gtest/gtest.h>

#include <vector>

#include "ui/TRunLines.h"
#include "ui/TRunWatch.h"

// How GoogleTest shows counts that differ (found beside the type).
void PrintTo(const TRunCounts& n, std::ostream* out) {
  *out << n.merged << " merged, " << n.equal << " equal, " << n.copied << " copied, " << n.leftAlone
       << " left alone, " << n.notReached << " not reached";
}

namespace {

TNameOutcome MergedNotToTheSource() {
  TNameOutcome outcome = TNameOutcome::Merged("m", 2);
  outcome.sourceReason = "the file is read-only";
  return outcome;
}

// Each name counts once, by its outcome: a merge whose source file was left alone is left
// alone; a name the source lacks counts nowhere. Names without an outcome were not reached:
// the run's count of names, or the lines where they are more.
TEST(RunWatchTest, CountsEachNameByItsOutcome) {
  TNameOutcome mergedBothWays = TNameOutcome::Merged("b", 1);
  mergedBothWays.addedToSource = 3;
  const struct {
    const char* what;
    std::vector<TNameOutcome> outcomes;
    int total;  // as FilesDone tells it
    int lines;
    TRunCounts counts;
  } cases[] = {
      {"one of each",
       {TNameOutcome::Merged("a", 1), TNameOutcome::Equal("b"), TNameOutcome::NotInSource("c"),
        TNameOutcome::Copied("d"), TNameOutcome::CopiedToSource("e"),
        TNameOutcome::NotMerged("f", "why"), TNameOutcome::NotCopied("g", "why"),
        TNameOutcome::NotCopiedToSource("h", "why"), mergedBothWays, MergedNotToTheSource()},
       10,
       10,
       {2, 1, 2, 4, 0}},
      {"ended early", {TNameOutcome::Equal("a")}, 5, 4, {0, 1, 0, 0, 4}},
      {"the listing failed before the names were counted", {}, 0, 3, {0, 0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    TRunWatch watch;
    watch.FilesDone(0, c.total);
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
      watch.NameDone(static_cast<int>(i), c.outcomes[i]);
    }
    EXPECT_EQ(watch.Counts(c.lines), c.counts) << c.what;
  }
}

// After an early end, each line the run told no outcome of says so; the lines it finished keep
// what the run put there, a bare name of one the source lacks included.
TEST(RunWatchTest, MarksTheLinesWithoutAnOutcomeAsNotReached) {
  TRunLines lines;
  for (const char* name : {"a", "b", "c", "d"}) lines.Add(name);
  TRunWatch watch;
  watch.FilesDone(0, 4);
  lines.Put(0, "a files equal");
  watch.NameDone(0, TNameOutcome::Equal("a"));
  watch.NameDone(1, TNameOutcome::NotInSource("b"));
  watch.MarkNotReached(lines);
  std::vector<std::string> shown;
  for (int i = 0; i < lines.Count(); ++i) shown.push_back(lines.Get(i));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"a files equal", "b", "c - not reached", "d - not reached"}));
}

// Everything the run tells goes on to the next observer, and a stop either asks is the run's.
TEST(RunWatchTest, PassesAllOnAndStopsWhenEitherAsks) {
  struct TNext : TSyncObserver {
    std::vector<std::string> told;
    bool stop = false;
    void FilesDone(int done, int total) override {
      told.push_back("files " + std::to_string(done) + "/" + std::to_string(total));
    }
    void NameBegun(const std::string& name) override { told.push_back("begun " + name); }
    void BytesWritten(int64_t bytes) override { told.push_back("bytes " + std::to_string(bytes)); }
    void BytesCompared(int64_t bytes) override {
      told.push_back("compared " + std::to_string(bytes));
    }
    void NameDone(int line, const TNameOutcome& o) override {
      told.push_back("done " + std::to_string(line) + " " + o.name);
    }
    void Notice(const std::string& message) override { told.push_back("notice " + message); }
    bool StopRequested() override { return stop; }
  } next;
  TRunWatch watch(&next);
  watch.FilesDone(0, 2);
  watch.NameBegun("a");
  watch.BytesWritten(7);
  watch.BytesCompared(3 << 20);
  watch.NameDone(0, TNameOutcome::Equal("a"));
  watch.Notice("restored");
  EXPECT_EQ(next.told, (std::vector<std::string>{"files 0/2", "begun a", "bytes 7",
                                                 "compared " + std::to_string(3 << 20), "done 0 a",
                                                 "notice restored"}));
  EXPECT_EQ(watch.Notices(), std::vector<std::string>{"restored"});
  EXPECT_FALSE(watch.StopRequested());
  next.stop = true;
  EXPECT_TRUE(watch.StopRequested());
  next.stop = false;
  watch.RequestStop();
  EXPECT_TRUE(watch.StopRequested());

  // The progress gets the bytes once, however often it is fed.
  TRunProgress progress;
  watch.Feed(progress);
  watch.Feed(progress);
  EXPECT_EQ(progress.Name(), "a");
  EXPECT_NE(progress.Text().find("0 of 2 files, 3.0 MiB"), std::string::npos) << progress.Text();
}

}  // namespace
