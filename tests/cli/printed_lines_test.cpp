// What korva-sync prints of the run's lines: names quoted as git quotes paths, told from the
// outcome after them as the run told it, and the names it did not reach.

#include <gtest/gtest.h>

#include <optional>

#include "cli/printable_text.h"
#include "cli/printed_lines.h"
#include "cli/record_text.h"
#include "platform/io_faults.h"
#include "run/sync_folders.h"
#include "stream/stream_errors.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"

namespace {

TEST(QuotedNameTest, QuotesOnlyNamesWithControlCharactersOrDoubleQuotes) {
  const struct {
    std::string name;
    std::string printed;
  } cases[] = {
      {"", ""},
      {"123456789", "123456789"},
      {"back\\slash", "back\\slash"},
      {"it's here", "it's here"},
      {"\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f",
       "\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f"},
      {"\x80\xff", "\x80\xff"},
      {"a\nb", "\"a\\nb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
      {std::string("\0", 1), "\"\\000\""},
      {"\x01\x06\x0e\x1b\x1f\x7f", "\"\\001\\006\\016\\033\\037\\177\""},
      {"tab\there\\", "\"tab\\there\\\\\""},
      {" \x7f ", "\" \\177 \""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedName(c.name), c.printed) << ::testing::PrintToString(c.name);
    EXPECT_EQ(NeedsQuoting(c.name), c.printed != c.name) << ::testing::PrintToString(c.name);
  }
}

TEST(EscapedControlsTest, EscapesAReasonOnlyWhenItHoldsAControlCharacter) {
  EXPECT_EQ(EscapedControls(": no backup \"C:\\t\\h.bak\""), ": no backup \"C:\\t\\h.bak\"");
  EXPECT_EQ(EscapedControls(": no backup \"/t/a\nb.bak\""), ": no backup \"/t/a\\nb.bak\"");
  EXPECT_EQ(EscapedControls("\"\\x\x7f\""), "\"\\\\x\\177\"");
}

// The run's calls on its lines, as a run makes them: the listing first, then each listed line
// The run's calls, as a run makes them: the listing first, then each listed name finished
// (its line put and its outcome told), then the copy phase's lines appended.
void ActAsARun(TPrintedLines& lines, const std::vector<std::string>& listed,
               const std::vector<std::pair<int, TNameOutcome>>& done,
               const std::vector<TNameOutcome>& copied) {
  lines.Clear();
  for (const std::string& name : listed) lines.Add(name);
  for (const auto& [index, outcome] : done) {
    lines.Put(index, OutcomeLine(outcome));
    lines.Record(index, outcome);
  }
  for (const TNameOutcome& outcome : copied) {
    lines.Add(OutcomeLine(outcome));
    lines.Record(lines.Count() - 1, outcome);
  }
}

std::vector<std::string> Printed(const TPrintedLines& lines) {
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count(); ++i) out.push_back(lines.Printable(i));
  return out;
}

TEST(PrintedLinesTest, EachOutcomePrintsAsItsLine) {
  TPrintedLines lines;
  ActAsARun(lines, {"a", "b", "c", "d"},
            {{0, TNameOutcome::Equal("a")},
             {1, TNameOutcome::Merged("b", 3)},
             {2, TNameOutcome::NotInSource("c")},
             {3, TNameOutcome::NotMerged("d", "the file is read-only")}},
            {TNameOutcome::Copied("n"), TNameOutcome::NotCopied("o", "Permission denied")});
  EXPECT_EQ(Printed(lines),
            (std::vector<std::string>{"a files equal", "b ------- 3 events added", "c",
                                      "d - not merged: the file is read-only", "n - copyed",
                                      "o - not copied: Permission denied"}));
  EXPECT_TRUE(lines.AnyLeftAlone());
}

TEST(PrintedLinesTest, NamesThatLookLikeOutcomesAreNamesAllTheSame) {
  TPrintedLines lines;
  ActAsARun(
      lines, {"x - not copied: y", "z - not merged: w\n", "k files equal"},
      {{0, TNameOutcome::NotInSource("x - not copied: y")},
       {1, TNameOutcome::Equal("z - not merged: w\n")},
       {2, TNameOutcome::Merged("k files equal", 0)}},
      {TNameOutcome::Copied("c\"d - copyed"), TNameOutcome::NotCopied("e\x1b", "Is a directory"),
       TNameOutcome::NotMerged("m\nn", "no backup \"/t/m\nn.bak\"")});
  EXPECT_EQ(Printed(lines), (std::vector<std::string>{
                                "x - not copied: y",
                                "\"z - not merged: w\\n\" files equal",
                                "k files equal ------- 0 events added",
                                "\"c\\\"d - copyed\" - copyed",
                                "\"e\\033\" - not copied: Is a directory",
                                "\"m\\nn\" - not merged: no backup \"/t/m\\nn.bak\"",
                            }));
  EXPECT_TRUE(lines.AnyLeftAlone());
}

TEST(PrintedLinesTest, ANameTheRunDidNotReachSaysSo) {
  TPrintedLines lines;
  // The run ended at "b": its line and those after it were never finished.
  ActAsARun(lines, {"a", "b", "c\n"}, {{0, TNameOutcome::Merged("a", 2)}}, {});
  EXPECT_EQ(Printed(lines), (std::vector<std::string>{"a ------- 2 events added", "b - not reached",
                                                      "\"c\\n\" - not reached"}));
  EXPECT_FALSE(lines.AnyLeftAlone());
}

// korva-sync's part of a dry run that lists: each record told goes under its name's line, and
// each outcome to its line; when a read fails once the first record is told, as on a failing
// disk, the run ends at that name.
class TListingFailsAtItsFirstRecord final : public TSyncObserver {
 public:
  explicit TListingFailsAtItsFirstRecord(TPrintedLines& lines) : lines_(lines) {}
  ~TListingFailsAtItsFirstRecord() override { io_faults::FailOperation(0); }
  void NameDone(int line, const TNameOutcome& outcome) override { lines_.Record(line, outcome); }
  void RecordToAdd(int line, const TRecordSeen& record) override {
    lines_.RecordAdded(line, AddedRecordLine(record, 80));
    if (told++ == 0) io_faults::FailOperation(1);
  }
  int told = 0;

 private:
  TPrintedLines& lines_;
};

// A dry run that fails at a name lists nothing under it: the records told so far are not all
// that its merge would add.
TEST(PrintedLinesTest, ADryRunListsNothingForTheNameItFailedAt) {
  using namespace testing_folders;
  using testing_history::Event;
  testing_folders::TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  const Bytes day1 = Event(1, 7, 38353.5, "", "hello");
  // After the record it adds first, the source holds one longer than a stream's read window,
  // so that the merge reads the file again.
  Build(target, {File("h", day1)});
  Build(source,
        {File("h", testing_history::Cat({day1, Event(1, 8, 38354.25, "", "world!"),
                                         Event(1, 8, 38355.0, "", std::string(200 << 10, 'x'))}))});
  TPrintedLines lines;
  TListingFailsAtItsFirstRecord observer(lines);
  EXPECT_THROW(SyncFolders(PathText(target), PathText(source), lines,
                           {.dryRun = true, .listAdded = true}, &observer),
               EReadError);
  EXPECT_GE(observer.told, 1) << "no record was told before the failure";
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Printable(0), "h - not reached");
  EXPECT_TRUE(lines.AddedUnder(0).empty());
}

}  // namespace
