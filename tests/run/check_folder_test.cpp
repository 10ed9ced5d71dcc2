#include "run/check_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/history_check.h"
#include "platform/io_faults.h"
#include "run/TStringList.h"
#include "run/check_text.h"
#include "run/sync_helpers.h"
#include "run/time_stamp_text.h"
#include "stream/TFileStream.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_history::Raw;
using testing_history::Special;
using testing_history::SpecialHeader;

// The path is bytes, then CheckHistory's findings, then CheckText's wording, with no file
// involved; a failure here therefore lies in the reading or the wording and not in the folder
// walk.
std::string CheckTextOf(const Bytes& bytes) {
  TMemoryStream stream(bytes);
  return CheckText(CheckHistory(stream));
}

// Two events of a day in 2005 (30 and 31 bytes) and a special record of 12 bytes.
const Bytes a = Event(1, 7, 38353.5, "", "hello");
const Bytes b = Event(1, 8, 38354.25, "", "world!");
const Bytes s = Special(-2, "note");
// What is expected of a followed by b with no special record. Cases that only add stray bytes or a
// bad marker append their " - wrong: ..." part to it, since such damage changes neither the counts
// nor the range.
const std::string kTwoEvents =
    " - 2 events, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 (2005-01-02 "
    "06:00:00 UTC)";

// Cuts a record short to imitate a file that ends early. The count must not exceed the size of the
// bytes, or the end iterator would lie outside them.
Bytes FirstBytes(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Builds an event whose info_length is whatever the caller asks for, followed by five bytes of
// body. The length is not made to match the body, which is how 1000 points past the end of the
// file and -1000 before its start.
Bytes EventWithInfoLength(int32_t infoLength) {
  Bytes out;
  history_format::AppendEventFields(out, 1, 9, 38355.0, infoLength);
  return Cat({out, Raw({'a', 'b', 'c', 'd', 'e'})});
}

// Each file holds one kind of damage, and its line says what and where; offsets counted by
// hand from the records' lengths.
TEST(CheckText, SaysWhatIsWrongAndWhere) {
  // A NaN stamp is counted on its own and does not reset the comparison of its neighbours: stamps
  // 38354.25, NaN, 38353.5 give one that is not a number and one going backwards.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The range runs from the first event to the last in file order, not from the smallest stamp to
  // the largest: b, a, b, a reads 38354.25 to 38353.5 with two steps backwards. With no event
  // there is no range. As an example of the offsets, "everything at once" has 1 stray byte, 31
  // bytes of b, 25 of an event with empty texts and 30 of a, which puts the cut record at 87.
  const struct {
    const char* name;
    Bytes bytes;
    // The whole line after the file's name, compared exactly; the leading " - " is there so that
    // the name can stand in front of it.
    std::string text;
  } cases[] = {
      {"whole", Cat({a, s, b}),
       " - 2 events, 1 special record, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 (2005-01-02 "
       "06:00:00 UTC)"},
      {"empty", {}, " - 0 events, 0 special records"},
      {"a special record of its header alone", SpecialHeader(-3, 8),
       " - 0 events, 1 special record"},
      {"stamps that are no plausible date",
       Cat({Event(1, 7, 1.0, "", ""), Event(1, 7, -2.5, "", "")}),
       " - 2 events, 0 special records, 1 to -2.5 - wrong: 1 time stamp going backwards"},
      {"stray bytes before the records", Cat({Raw({1, 2, 3}), a, b}),
       kTwoEvents + " - wrong: 3 stray bytes: 3 at offset 0"},
      {"stray bytes between records", Cat({a, Raw({'x', 'y'}), b}),
       kTwoEvents + " - wrong: 2 stray bytes: 2 at offset 30"},
      {"a stray byte after the records", Cat({a, b, Raw({9})}),
       kTwoEvents + " - wrong: 1 stray byte: 1 at offset 61"},
      {"more stretches than are shown",
       Cat({Raw({1}), a, Raw({2, 2}), s, Raw({3, 3, 3}), b, Raw({4, 4, 4, 4})}),
       " - 2 events, 1 special record, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 (2005-01-02 "
       "06:00:00 UTC) - wrong: 10 stray bytes: 1 at offset 0, 2 at offset 31, 3 at offset 45, and "
       "1 more stretch"},
      {"a cut header", Cat({a, FirstBytes(b, 10)}),
       " - 1 event, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: a record at offset 30 cut off by the end of the file after 10 "
       "bytes"},
      {"a bare marker", Raw({0xFF, 0xFF, 0xFF, 0xFF}),
       " - 0 events, 0 special records - wrong: a record at offset 0 cut off by the end of the "
       "file after 4 bytes"},
      {"a cut body", Cat({a, FirstBytes(b, 29)}),
       " - 1 event, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: the record at offset 30 is 31 bytes long, 2 past the end of the "
       "file"},
      {"an info_length past the end", Cat({a, EventWithInfoLength(1000)}),
       " - 1 event, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: the record at offset 30 has an info_length that points outside "
       "the file"},
      {"an info_length before the start", EventWithInfoLength(-1000),
       " - 0 events, 0 special records - wrong: the record at offset 0 has an info_length that "
       "points outside the file"},
      {"a time stamp that is not a number", Cat({a, Event(1, 9, nan, "", "?"), b}),
       " - 3 events, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 (2005-01-02 "
       "06:00:00 UTC) - wrong: 1 time stamp that is not a number"},
      {"time stamps going backwards", Cat({b, a, b, a}),
       " - 4 events, 0 special records, 38354.25 (2005-01-02 06:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: 2 time stamps going backwards"},
      {"a zero-length special", Cat({a, SpecialHeader(-2, 0), b}),
       kTwoEvents +
           " - wrong: 8 stray bytes: 8 at offset 30; 1 marker with a length shorter than its "
           "record's header"},
      // The special marker's block_length is the event's last marker byte and its kind and
      // who: -1. The search goes on one byte later, on the event's marker.
      {"a short marker that the next record overlaps",
       Cat({Raw({0xFE}), Event(0xFF, -1, 38353.5, "", "x")}),
       " - 1 event, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: 1 stray byte: 1 at offset 0; 1 marker with a length shorter than "
       "its record's header"},
      {"everything at once", Cat({Raw({0}), b, Event(1, 9, nan, "", ""), a, FirstBytes(s, 6)}),
       " - 3 events, 0 special records, 38354.25 (2005-01-02 06:00:00 UTC) to 38353.5 (2005-01-01 "
       "12:00:00 UTC) - wrong: 1 stray byte: 1 at offset 0; a record at offset 87 cut off by the "
       "end of the file after 6 bytes; 1 time stamp that is not a number; 1 time stamp going "
       "backwards"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckTextOf(c.bytes), c.text) << c.name;
}

TEST(TimeStampText, ShowsTheNumberAndAPlausibleDate) {
  const struct {
    double when;
    std::string text;
  } cases[] = {
      {38353.5, "38353.5 (2005-01-01 12:00:00 UTC)"},
      {0.1, "0.1"},  // shortest form, not 0.10000000000000001
      {38353.520833333336, "38353.520833333336 (2005-01-01 12:30:00 UTC)"},
      // To the nearest second, carried into the next day.
      {38353.999996, "38353.999996 (2005-01-02 00:00:00 UTC)"},  // 23:59:59.65
      {38353.99999, "38353.99999 (2005-01-01 23:59:59 UTC)"},    // 23:59:59.14
      // Plausible from 1 January 1980 to the end of 2099.
      {29221.0, "29221 (1980-01-01 00:00:00 UTC)"},
      {29220.999, "29220.999"},
      {73050.5, "73050.5 (2099-12-31 12:00:00 UTC)"},
      {73051.0, "73051"},
      {-1.0, "-1"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeStampText(c.when), c.text) << c.text;
}

// Everything one check yields, so that a test can compare the reports on single files with the
// totals.
struct TChecked {
  TFolderCheck totals;
  std::vector<TFileCheck> files;
  // The same reports by name, for tests that must not depend on the order in which the folder is
  // listed. A name reported twice would show in the size of files but not here.
  std::map<std::string, TFileCheck> byName;
};

TChecked CheckFolderAt(const fs::path& folder) {
  TChecked checked;
  // Each report is copied into both containers as it arrives; the totals are assigned once
  // CheckFolder returns.
  checked.totals = CheckFolder(PathText(folder), [&](const TFileCheck& file) {
    checked.files.push_back(file);
    checked.byName[file.name] = file;
  });
  return checked;
}

// A folder the generator made is whole, and each file's line tells its records as planned; a
// file with an extension is no history file and is not checked.
TEST(CheckFolder, AGeneratedFolderChecksClean) {
  TTempFolder temp;
  history_gen::HistoryGenerator generator(31);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 6; ++i) {
    // The six names must differ: a repeated one would overwrite its file and its expected line,
    // and the count of 6 below would fail.
    const std::string name = generator.MakeFileName();
    // Even turns ask MakeFile for 4096, 12288 and 20480; odd turns take the source half of a chat
    // pair, so both ways of generating a file are covered.
    const history_gen::HistoryFile file =
        i % 2 == 0 ? generator.MakeFile(4096 * (i + 1))
                   : generator.MakePair({.targetBytes = 16 * 1024, .chat = true}).source;
    WriteFile(temp.Path() / name, file.bytes);
    int64_t events = 0, specials = 0;
    double first = 0, last = 0;
    // The expected counts and stamps come from the generator's plan and not from reading the bytes
    // back, so the checker is not measured against itself.
    for (const history_gen::PlannedRecord& r : file.records) {
      // Marker -1 is an ordinary event; a record with another marker is special, and its time does
      // not enter the range.
      if (r.marker != -1) {
        ++specials;
        continue;
      }
      // The count is tested before it is raised, so only the first event sets first, while last
      // follows every event.
      if (events++ == 0) first = r.when;
      last = r.when;
    }
    // Only the special records get a singular form. The text matches the checker's for files with
    // two or more events, as it writes "1 event" for one and leaves out the range for none.
    expected[name] = " - " + std::to_string(events) + " events, " + std::to_string(specials) +
                     (specials == 1 ? " special record" : " special records") + ", " +
                     TimeStampText(first) + " to " + TimeStampText(last);
  }
  // If either of these two files were checked, its three bytes would raise the number of files
  // above 6 and be reported as damage. Leaving them out does not count as "not checked" either.
  WriteFile(temp.Path() / "notes.txt", Raw({1, 2, 3}));
  WriteFile(temp.Path() / (expected.begin()->first + ".bak"), Raw({1, 2, 3}));

  const TChecked checked = CheckFolderAt(temp.Path());
  EXPECT_EQ(checked.totals.files, 6);
  EXPECT_EQ(checked.totals.withSomethingWrong, 0);
  EXPECT_EQ(checked.totals.notChecked, 0);
  ASSERT_EQ(checked.files.size(), 6u);
  for (const TFileCheck& file : checked.files) {
    EXPECT_TRUE(file.readToEnd) << file.name;
    EXPECT_FALSE(file.anythingWrong) << file.name << file.text;
    // A reported name the test did not write gets an empty expected text from the map, and so
    // fails here.
    EXPECT_EQ(file.text, expected[file.name]) << file.name;
  }
  // The summary mentions files not checked only when there are some.
  EXPECT_EQ(CheckSummaryText(checked.totals),
            "6 history files: 6 with nothing wrong, 0 with something wrong");
}

// A file that cannot be read is told as not checked, and the check goes on; the summary counts
// it apart from those with something wrong.
TEST(CheckFolder, AFileThatCannotBeReadIsNotChecked) {
  // Declared before the stream that holds a file in it, and so destroyed after that stream.
  TTempFolder temp;
  Build(temp.Path(), {File("whole", Cat({a, b})), File("stray", Cat({a, Raw({0}), b})),
                      File("held", Cat({a, b}))});
  // Another open holds the file, as the messenger may while it runs.
  TFileStream held(PathText(temp.Path() / "held"), TFileMode::fmOpenRead);
  // The stream is still open here, and although it only reads, that is enough to keep the check
  // from opening "held".
  const TChecked checked = CheckFolderAt(temp.Path());
  ASSERT_EQ(checked.files.size(), 3u);
  EXPECT_EQ(checked.byName.at("whole").text, kTwoEvents);
  EXPECT_FALSE(checked.byName.at("whole").anythingWrong);
  EXPECT_EQ(checked.byName.at("stray").text, kTwoEvents + " - wrong: 1 stray byte: 1 at offset 30");
  // Damage does not end the reading: a stray file is read to its end and has something wrong,
  // while a held one is not read to its end.
  EXPECT_TRUE(checked.byName.at("stray").readToEnd);
  EXPECT_TRUE(checked.byName.at("stray").anythingWrong);
  EXPECT_EQ(checked.byName.at("held").text, " - not checked: in use by another program");
  EXPECT_FALSE(checked.byName.at("held").readToEnd);
  // The file that was not checked is still one of the 3, so the three parts add up to the total.
  EXPECT_EQ(CheckSummaryText(checked.totals),
            "3 history files: 1 with nothing wrong, 1 with something wrong, 1 not checked");
}

// With nothing to check, the callback is never called and the summary still gives its zeros.
TEST(CheckFolder, AnEmptyFolderHasNoFiles) {
  TTempFolder temp;
  const TChecked checked = CheckFolderAt(temp.Path());
  EXPECT_TRUE(checked.files.empty());
  EXPECT_EQ(CheckSummaryText(checked.totals),
            "0 history files: 0 with nothing wrong, 0 with something wrong");
}

// The files are read side by side, yet each line comes in the listing's order, with its own
// file's text: the two files listed first are large, so that they are done long after the
// many small ones behind them, which outnumber the lines the check holds at once. (Two, as the
// caller's thread may take the first one itself.)
TEST(CheckFolder, LinesComeInTheListingsOrder) {
  TTempFolder temp;
  history_gen::HistoryGenerator generator(47);
  std::map<std::string, std::string> textOf;
  for (int i = 0; i < 300; ++i) {
    const std::string name = generator.MakeFileName();
    const Bytes bytes = generator.MakeFile(2048 + i).bytes;
    WriteFile(temp.Path() / name, bytes);
    textOf[name] = CheckTextOf(bytes);
  }
  TStringList listing;
  ListHistoryFiles(PathText(temp.Path()) + "/", listing, nullptr);
  ASSERT_EQ(listing.Count(), static_cast<int>(textOf.size()));
  // Written over, a file keeps its place in the listing.
  for (int i = 0; i < 2; ++i) {
    const Bytes large = generator.MakeFile(16 * 1024 * 1024).bytes;
    WriteFile(temp.Path() / listing.Get(i), large);
    textOf[listing.Get(i)] = CheckTextOf(large);
  }

  const TChecked checked = CheckFolderAt(temp.Path());
  ASSERT_EQ(checked.files.size(), textOf.size());
  for (int i = 0; i < listing.Count(); ++i) {
    const TFileCheck& file = checked.files[static_cast<size_t>(i)];
    EXPECT_EQ(file.name, listing.Get(i)) << i;
    EXPECT_EQ(file.text, textOf[file.name]) << file.name;
  }
}

// A read that fails is that file's line, with the system's reason, as a file that cannot be
// opened is: never a file read to its end. One file, so that one thread meets the switch.
TEST(CheckFolder, AFailedReadIsTheFilesLine) {
  TTempFolder temp;
  Build(temp.Path(), {File("h", Cat({a, b}))});
  // The listing reads the folder first, and the open reads the file's size: the read to fail
  // is the next, of the file's bytes.
  io_faults::FailFirst(io_faults::TOperation::kRead, 0);
  io_faults::faults.failAt = std::numeric_limits<long>::max();
  TStringList listing;
  ListHistoryFiles(PathText(temp.Path()) + "/", listing, nullptr);
  io_faults::faults.failAt = io_faults::faults.seen + 2;
  io_faults::faults.seen = 0;
  const TChecked checked = CheckFolderAt(temp.Path());
  const bool hit = io_faults::faults.hit;
  io_faults::FailOperation(0);
  EXPECT_TRUE(hit);
  ASSERT_EQ(checked.files.size(), 1u);
  EXPECT_EQ(checked.files[0].text.rfind(
                " - not checked: Read error in \"" + PathText(temp.Path() / "h") + "\": ", 0),
            0u)
      << checked.files[0].text;
  EXPECT_FALSE(checked.files[0].readToEnd);
  EXPECT_EQ(CheckSummaryText(checked.totals),
            "1 history file: 0 with nothing wrong, 0 with something wrong, 1 not checked");
}

// A caller that stops at a line (stdout full) stops the check there: its exception comes out,
// no line is told after it, and the files still being read are let go.
TEST(CheckFolder, ACallerThatStopsStopsTheCheck) {
  TTempFolder temp;
  history_gen::HistoryGenerator generator(53);
  for (int i = 0; i < 100; ++i) {
    WriteFile(temp.Path() / generator.MakeFileName(), generator.MakeFile(4096).bytes);
  }
  int told = 0;
  EXPECT_THROW(CheckFolder(PathText(temp.Path()),
                           [&](const TFileCheck&) {
                             if (++told == 3) throw std::runtime_error("stdout is full");
                           }),
               std::runtime_error);
  EXPECT_EQ(told, 3);
  // Every file is free again: a check now reads each.
  const TChecked again = CheckFolderAt(temp.Path());
  EXPECT_EQ(again.totals.notChecked, 0);
  EXPECT_EQ(again.totals.files, 100);
}

}  // namespace
