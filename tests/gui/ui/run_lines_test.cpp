// A run's lines as the window's run keeps them: what they tell of the names it finished.

#include <gtest/gtest.h>

#include <functional>

#include "ui/TRunLines.h"

// How GoogleTest shows counts that differ (found beside the type).
void PrintTo(const TRunCounts& n, std::ostream* out) {
  *out << n.merged << " merged, " << n.equal << " equal, " << n.copied << " copied, " << n.leftAlone
       << " left alone";
}

namespace {

// Lines made as a run makes them: the target's names listed, each rewritten after its name
// (or not reached), then a line added for each copy. A name may look like an outcome: only
// what the run wrote after it counts.
TEST(RunLinesTest, CountsWhatTheRunWroteAfterEachName) {
  const struct {
    const char* what;
    std::function<void(TLogLines&)> run;
    bool finished;
    TRunCounts counts;
  } cases[] = {
      {"one of each",
       [](TLogLines& lines) {
         for (const char* name : {"a", "b", "c", "d"}) lines.Add(name);
         lines.Put(0, "a files equal");
         lines.Put(1, "b ------- 12 events added");
         lines.Put(2, "c");  // the source has no such file
         lines.Put(3, "d - not merged: its backup \"d.merging\" is empty");
         lines.Add("e - copyed");
         lines.Add("f - not copied: Is a directory");
       },
       true,
       {.merged = 1, .equal = 1, .copied = 1, .leftAlone = 2}},
      {"names that look like outcomes",
       [](TLogLines& lines) {
         for (const char* name : {"x files equal", "y - copyed", "z - not merged: q"}) {
           lines.Add(name);
         }
         lines.Put(0, "x files equal");  // bare: the source has no such file
         lines.Put(1, "y - copyed ------- 0 events added");
         lines.Put(2, "z - not merged: q files equal");
         lines.Add("w - not copied: v - copyed");
         lines.Add("u - copyed x - not copied: Is a directory");
       },
       true,
       {.merged = 1, .equal = 1, .copied = 1, .leftAlone = 1}},
      {"an empty target folder, and copies",
       [](TLogLines& lines) {
         lines.Add("a - copyed");
         lines.Add("b - copyed");
       },
       true,
       {.copied = 2}},
      {"ended before the first name was finished",
       [](TLogLines& lines) {
         lines.Add("a - copyed");
         lines.Add("b");
       },
       false,
       {}},
      {"ended halfway: the names not reached count for nothing",
       [](TLogLines& lines) {
         for (const char* name : {"a", "b - copyed", "c files equal"}) lines.Add(name);
         lines.Put(0, "a files equal");
       },
       false,
       {.equal = 1}},
      {"a second run counts only its own lines",
       [](TLogLines& lines) {
         lines.Add("a");
         lines.Put(0, "a files equal");
         lines.Add("b - copyed");
         lines.Clear();
         lines.Add("c - copyed");  // into an empty target folder
       },
       true,
       {.copied = 1}},
  };
  for (const auto& c : cases) {
    TRunLines lines;
    c.run(lines);
    EXPECT_EQ(lines.Counts(c.finished), c.counts) << c.what;
  }
}

}  // namespace
