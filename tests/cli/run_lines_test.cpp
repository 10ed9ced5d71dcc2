// What korva-sync prints of the run's lines: names quoted as git quotes paths, told from the
// outcome after them, and the lines that mean a name was left alone.

#include <gtest/gtest.h>

#include "cli/printable_text.h"
#include "cli/run_lines.h"

namespace {

// A backslash alone does not force quotes, but it is doubled once another character does, as in
// the row with a tab and a trailing backslash. Control characters with no letter escape become
// three octal digits, so 0x1b gives \033, while bytes from 0x80 up pass unchanged. The NUL row
// passes a length because a plain literal would end at the NUL and give an empty name.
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
    // Derived from the table: a row whose printed form equals its name must not need quoting.
    EXPECT_EQ(NeedsQuoting(c.name), c.printed != c.name) << ::testing::PrintToString(c.name);
  }
}

TEST(EscapedControlsTest, EscapesAReasonOnlyWhenItHoldsAControlCharacter) {
  EXPECT_EQ(EscapedControls(": no backup \"C:\\t\\h.bak\""), ": no backup \"C:\\t\\h.bak\"");
  EXPECT_EQ(EscapedControls(": no backup \"/t/a\nb.bak\""), ": no backup \"/t/a\\nb.bak\"");
  // The 0x7f sets off escaping, so the backslash is doubled too, yet the double quotes stay bare,
  // unlike in a quoted name.
  EXPECT_EQ(EscapedControls("\"\\x\x7f\""), "\"\\\\x\\177\"");
}

// The run's calls on its lines, as a run makes them: the listing first, then each listed line
// rewritten or left, then the copy phase's lines appended.
struct TRun {
  bool copyMissing;
  std::vector<std::string> listed;
  // Pairs an index into `listed` with the whole new line, name included. An index must be in range
  // and appear once, since Check expects the line there to still be the listed name.
  std::vector<std::pair<int, std::string>> rewritten;
  std::vector<std::string> appended;
};

struct TExpectedLine {
  std::string printed;
  // True for lines ending in a "not merged" or "not copied" outcome; a bare name that was not
  // rewritten expects false.
  bool leftAlone;
};

void Check(const TRun& run, const std::vector<TExpectedLine>& expected) {
  TRunLines lines(run.copyMissing);
  lines.Clear();
  for (const std::string& name : run.listed) lines.Add(name);
  for (const auto& [index, line] : run.rewritten) {
    EXPECT_EQ(lines.Get(index), run.listed[static_cast<size_t>(index)]);
    lines.Put(index, line);
  }
  for (const std::string& line : run.appended) lines.Add(line);
  // Fatal on a mismatch, because the loop below indexes `expected` by line number.
  ASSERT_EQ(lines.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < lines.Count(); ++i) {
    EXPECT_EQ(lines.Printable(i), expected[static_cast<size_t>(i)].printed) << "line " << i;
    EXPECT_EQ(lines.LeftAlone(i), expected[static_cast<size_t>(i)].leftAlone) << "line " << i;
  }
}

TEST(RunLinesTest, OrdinaryLinesPrintAsTheRunWroteThem) {
  Check({true,
         {"a", "b", "c", "d"},
         {{0, "a files equal"},
          {1, "b ------- 3 events added"},
          {3, "d - not merged: an interrupted merge left its marker \"/t/d.merging\""}},
         {"n - copyed", "o - not copied: Permission denied"}},
        {{"a files equal", false},
         {"b ------- 3 events added", false},
         {"c", false},
         {"d - not merged: an interrupted merge left its marker \"/t/d.merging\"", true},
         {"n - copyed", false},
         {"o - not copied: Permission denied", true}});
}

// An unrewritten line is all name, so "x - not copied: y" is not left alone.
TEST(RunLinesTest, TheNameIsToldFromTheOutcomeByWhatTheRunDidWithTheLine) {
  // Names that look like outcomes are names all the same, and quoted as a whole.
  Check({false,
         {"x - not copied: y", "z - not merged: w\n", "k files equal"},
         {{2, "k files equal files equal"}},
         {}},
        {{"x - not copied: y", false},
         {"\"z - not merged: w\\n\"", false},
         {"k files equal files equal", false}});
  // Only the name part gains quotes: the reason for "m\nn" keeps its own and just has its newline
  // escaped. The last appended line is a copied name that itself contains " - not copied: ", so
  // its ending decides and leftAlone is false.
  Check({true,
         {"m\nn", "bare\t"},
         {{0, "m\nn - not merged: no backup \"/t/m\nn.bak\""}},
         {"c\"d - copyed", "e\x1b - not copied: Is a directory", "x - not copied: y - copyed"}},
        {{"\"m\\nn\" - not merged: no backup \"/t/m\\nn.bak\"", true},
         {"\"bare\\t\"", false},
         {"\"c\\\"d\" - copyed", false},
         {"\"e\\033\" - not copied: Is a directory", true},
         {"x - not copied: y - copyed", false}});
}

}  // namespace
