#include "run/sync_folders.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "files/file_services.h"
#include "platform/io_faults.h"
#include "stream/TFileStream.h"
#include "support/first_copy_fails.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/random_bytes.h"
#include "support/recorded_lines.h"
#include "support/reference_walker.h"
#include "support/rewrite_fails.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"
#include "support/system_errors.h"

namespace {

using testing_conversation::e1;
using testing_conversation::e2;
using testing_conversation::e3;
using testing_conversation::kAdded;
using testing_conversation::kRunsPastItsEnd;
using testing_conversation::kRunsPastItsEndText;
using testing_run::Options;
using testing_run::TRecordedLines;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_history::EventHeader;
using testing_history::Raw;

// The target's copy of a conversation lacks the source's e2 and has gone on after the two
// copies parted (e4, e5). Their merge is neither file, so a run that copies the source over the
// target, keeps the target as it was or merges the two the other way round shows.
const Bytes e4 = Event(1, 7, 4.0, "i", "four");
const Bytes e5 = Event(2, 8, 5.0, "ii", "and five");
const Bytes kBefore = Cat({e1, e3, e4, e5});
const Bytes kSource = Cat({e1, e2, e3});
// A message whose data a merge compares with its twin's in the other file.
const Bytes kLong = Event(1, 7, 6.0, "i", std::string(200, 'l'));
const Bytes kMerged = Cat({e1, e2, e3, e4, e5});
// Files without an extension that hold no record: a text file, and bytes from a fixed seed
// (in which the format's plain reading finds no record; the test checks that below).
const std::string kNotesText =
    "Shopping: bread, milk.\nCall the plumber on Tuesday.\nThe messenger's history is not here.\n";
const Bytes kNotes(kNotesText.begin(), kNotesText.end());
const Bytes kNoise = testing_random::RandomBytes(4096, 34);

using testing_system::kIsAFolderError;
using testing_system::kIsAFolderText;

// The folder with a file whose name ends in a dot, where the file system keeps such names:
// Windows drops a name's trailing dots, so there "h." would be "h".
TFolderSpec WithTrailingDotName(TFolderSpec folder, [[maybe_unused]] const Bytes& bytes) {
#ifndef _WIN32
  folder.push_back(File("h.", bytes));
#endif
  return folder;
}

// How the folder texts are handed to the run.
enum class TFolderTexts {
  kPlain,              // ".../target"
  kTrailingSeparator,  // ".../target/"
  kTargetIsCurrent,    // "" with the target as the current folder
  kSourceIsCurrent,    // "" with the source as the current folder
  kSameFolderTwice,    // the target's text for both, written another way the second time
};

enum class TEnding { kFinishes, kSameFolders, kBackupCopyError, kMergeError };

struct TScenario {
  std::string title;
  TFolderSpec target = {};
  TFolderSpec source = {};
  TSyncOptions options = {};
  // The lines of the first phase, in any order (the file system's), then those of the copy
  // phase, in any order.
  std::vector<std::string> firstPhase = {};
  std::vector<std::string> copyPhase = {};
  TFolderSpec targetAfter = {};
  TFolderTexts texts = TFolderTexts::kPlain;
  TEnding ending = TEnding::kFinishes;
  std::vector<std::string> errorMentions = {};  // substrings of the error's message
  // The first copy of a target's old content fails, as a full or failing disk makes it fail.
  bool firstCopyFails = false;
  // The first rewrite fails once it has written, as a failing disk makes it fail.
  bool rewriteFails = false;
};

void PrintTo(const TScenario& s, std::ostream* os) {
  *os << s.title;
}

const TSyncOptions kKeep = Options(true, false);
const TSyncOptions kNoBackups = Options(false, false);
const TSyncOptions kKeepAndCopy = Options(true, true);
const TSyncOptions kCopyWithoutBackups = Options(false, true);

std::vector<TScenario> Scenarios() {
  const std::string ab = "ab";
  // Files of one size, one byte apart: e3 from a `who` one lower, which is another event, and
  // e3 with its text's last letter changed, which the merge takes for a duplicate (same kind,
  // who and length).
  const Bytes kShort = Cat({e1, e3});
  const Bytes e3FromAnother = Event(1, 6, 3.0, "i", "three");
  const Bytes e3Retyped = Event(1, 7, 3.0, "i", "threE");
  const Bytes kStrayAtTheEnd =
      Cat({kBefore,
           Raw({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
                41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60})});
#ifdef _WIN32
  const std::string aUmlautB = "äb", AUmlautB = "ÄB";
#endif
  return {
      {.title = "EqualFilesAreLeftAlone",
       .target = {File("a", kBefore), File("b", kSource)},
       .source = {File("a", kBefore), File("b", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"a files equal", "b files equal"},
       .targetAfter = {File("a", kBefore), File("b", kSource)}},
      {.title = "MergeKeepsTheOldTargetAsBackup",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource)},
       .options = kKeep,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore)}},
      {.title = "MergeWithoutBackupsDeletesIt",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged)}},
      // Only the bytes tell these apart. The source's event goes before the target's at the
      // same time.
      {.title = "FilesOfOneSizeDifferingInOneByteAreMerged",
       .target = {File("h", kShort)},
       .source = {File("h", Cat({e1, e3FromAnother}))},
       .options = kKeep,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", Cat({e1, e3FromAnother, e3})), File("h.bak", kShort)}},
      // The files differ in their last byte: merged, and the message with the other last
      // byte is another event, taken before the target's of the same time.
      {.title = "FilesDifferingInTheirLastByteAreMerged",
       .target = {File("h", kShort)},
       .source = {File("h", Cat({e1, e3Retyped}))},
       .options = kKeep,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", Cat({e1, e3Retyped, e3})), File("h.bak", kShort)}},
      {.title = "AnExistingBackupIsReplaced",
       .target = {File("h", kBefore), File("h.bak", Raw({1, 2, 3}))},
       .source = {File("h", kSource)},
       .options = kKeep,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore)}},
      {.title = "AnExistingBackupIsReplacedThenDeleted",
       .target = {File("h", kBefore), File("h.bak", Raw({1, 2, 3}))},
       .source = {File("h", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged)}},
      {.title = "NoSourceCounterpartKeepsTheBareName",
       .target = {File("h", kBefore), File("g", kBefore)},
       .source = {File("g", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h", "g" + kAdded},
       .targetAfter = {File("h", kBefore), File("g", kMerged)}},
      {.title = "SourceOnlyFilesStayWithoutCopyMissing",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource), File("n", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged)}},
      {.title = "SourceOnlyFilesAreCopiedAfterThePerFileLines",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource), File("n", kSource), File("m", kBefore)},
       .options = kKeepAndCopy,
       .firstPhase = {"h" + kAdded},
       .copyPhase = {"n - copyed", "m - copyed"},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore), File("n", kSource),
                       File("m", kBefore)}},
      {.title = "FilesWithAnExtensionAreIgnored",
       .target = WithTrailingDotName(
           {File("h.txt", kBefore), File("h.bak", kBefore), File(".h", kBefore)}, kBefore),
       .source = WithTrailingDotName({File("h.txt", kSource), File("h.bak", kSource),
                                      File(".h", kSource), File("n.bak", kSource)},
                                     kSource),
       .options = kKeepAndCopy,
       .targetAfter = WithTrailingDotName(
           {File("h.txt", kBefore), File("h.bak", kBefore), File(".h", kBefore)}, kBefore)},
  // Only regular files are history files: a folder or link in the source is no
  // counterpart, and a folder or link in the target is not listed. Copying over a target
  // folder fails and says so; copying over a target link replaces the link, never writing
  // through it to the file outside.
#ifndef _WIN32
      {.title = "FoldersAndLinksAreNotHistoryFiles",
       .target = {File("f", kBefore), File("l", kBefore), Folder("d"), Link("k", "../outside/x")},
       .source = {Folder("f"), Link("l", "../outside/x"), File("d", kSource), File("k", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"f", "l"},
       .copyPhase = {"d - not copied: " + kIsAFolderText, "k - copyed"},
       .targetAfter = {File("f", kBefore), File("l", kBefore), Folder("d"), File("k", kSource)}},
#else
      // Making a symbolic link takes a privilege on Windows: folders only.
      {.title = "FoldersAreNotHistoryFiles",
       .target = {File("f", kBefore), Folder("d")},
       .source = {Folder("f"), File("d", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"f"},
       .copyPhase = {"d - not copied: " + kIsAFolderText},
       .targetAfter = {File("f", kBefore), Folder("d")}},
#endif
      {.title = "ATrailingSeparatorChangesNothing",
       .target = {File("h", kBefore), File("e", kSource)},
       .source = {File("h", kSource), File("e", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h" + kAdded, "e files equal"},
       .copyPhase = {"n - copyed"},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore), File("e", kSource),
                       File("n", kSource)},
       .texts = TFolderTexts::kTrailingSeparator},
      {.title = "AnEmptyTargetTextIsTheCurrentFolder",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h" + kAdded},
       .copyPhase = {"n - copyed"},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore), File("n", kSource)},
       .texts = TFolderTexts::kTargetIsCurrent},
      {.title = "AnEmptySourceTextIsTheCurrentFolder",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h" + kAdded},
       .copyPhase = {"n - copyed"},
       .targetAfter = {File("h", kMerged), File("h.bak", kBefore), File("n", kSource)},
       .texts = TFolderTexts::kSourceIsCurrent},
#ifdef _WIN32
      // Windows names are UTF-16, ours their UTF-8: one outside ASCII is merged, copied and
      // reported as it is.
      {.title = "NamesOutsideAsciiAreLikeAnyOther",
       .target = {File("\xd0\xb8\xd1\x81", kBefore)},
       .source = {File("\xd0\xb8\xd1\x81", kSource), File("\xd1\x8f", kSource)},
       .options = kCopyWithoutBackups,
       .firstPhase = {"\xd0\xb8\xd1\x81" + kAdded},
       .copyPhase = {"\xd1\x8f - copyed"},
       .targetAfter = {File("\xd0\xb8\xd1\x81", kMerged), File("\xd1\x8f", kSource)}},
#else
      // Names are bytes: one that is not valid UTF-8 is merged, copied and reported as it is.
      {.title = "NamesThatAreNotTextAreLikeAnyOther",
       .target = {File("\xe4\xff", kBefore)},
       .source = {File("\xe4\xff", kSource), File("\xfe", kSource)},
       .options = kCopyWithoutBackups,
       .firstPhase = {"\xe4\xff" + kAdded},
       .copyPhase = {"\xfe - copyed"},
       .targetAfter = {File("\xe4\xff", kMerged), File("\xfe", kSource)}},
#endif
#ifdef _WIN32
      // Windows finds a file by its name in any letters: the source's "AB" is the target's
      // "ab", merged into it and, struck from the source list whatever its letters, not copied.
      {.title = "ACaseDifferentNameIsTheSameFile",
       .target = {File(ab, kBefore)},
       .source = {File("AB", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {ab + kAdded},
       .targetAfter = {File(ab, kMerged), File("ab.bak", kBefore)}},
      // The same for every letter, as Windows folds them: "ÄB" is "äb".
      {.title = "ACaseDifferentNameOutsideAsciiIsTheSameFile",
       .target = {File(aUmlautB, kBefore)},
       .source = {File(AUmlautB, kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {aUmlautB + kAdded},
       .targetAfter = {File(aUmlautB, kMerged), File(aUmlautB + ".bak", kBefore)}},
#else
      // On a case-sensitive file system a name in other letters is another file.
      {.title = "ACaseDifferentNameIsAnotherFile",
       .target = {File(ab, kBefore)},
       .source = {File("AB", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {ab},
       .copyPhase = {"AB - copyed"},
       .targetAfter = {File(ab, kBefore), File("AB", kSource)}},
      // The processed name is struck exactly, so the copy phase copies the other spellings
      // and never overwrites the merged "ab". The variants are made before and after "ab", so
      // that one of them is listed before it whichever way the file system orders them.
      {.title = "TheExactNameIsStruckBeforeAnotherSpelling",
       .target = {File(ab, kBefore)},
       .source = {File("AB", Raw({1})), File(ab, kSource), File("Ab", Raw({2}))},
       .options = kKeepAndCopy,
       .firstPhase = {ab + kAdded},
       .copyPhase = {"AB - copyed", "Ab - copyed"},
       .targetAfter = {File(ab, kMerged), File("ab.bak", kBefore), File("AB", Raw({1})),
                       File("Ab", Raw({2}))}},
#endif
      // The target ends in bytes that belong to no record, which the merge drops: the merged
      // file is shorter than the old one, and cut to its length. Those bytes exist nowhere else,
      // so its backup keeps them although backups are not kept.
      {.title = "TheMergedTargetIsCutToItsLength",
       .target = {File("h", kStrayAtTheEnd)},
       .source = {File("h", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h" + kAdded},
       .targetAfter = {File("h", kMerged), File("h.bak", kStrayAtTheEnd)}},
      {.title = "TheSameFolderTwiceIsRefused",
       .target = {File("h", kBefore)},
       .options = kKeepAndCopy,
       .firstPhase = {"h"},
       .targetAfter = {File("h", kBefore)},
       .texts = TFolderTexts::kSameFolderTwice,
       .ending = TEnding::kSameFolders,
       .errorMentions = {"are the same folder"}},
      // When the old content cannot be saved, the run ends at once: nothing is left of the
      // copy, and the copy phase does not run.
      {.title = "AFailedBackupCopyEndsTheRun",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h"},
       .targetAfter = {File("h", kBefore)},
       .ending = TEnding::kBackupCopyError,
       .errorMentions = {kSeparator + "h.merging\"", testing_system::kInjectedErrorText},
       .firstCopyFails = true},
      // Something other than a file where the backup would go (it takes that name once the
      // merge is done): the name is left alone before anything is copied, and the run goes on.
      {.title = "AFolderAtTheBackupsNameLeavesTheNameAlone",
       .target = {File("h", kBefore), Folder("h.bak"), File("g", kBefore)},
       .source = {File("h", kSource), File("g", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h - not merged: \"{target}h.bak\" is no file, so the backup cannot take "
                      "its name",
                      "g" + kAdded},
       .copyPhase = {"n - copyed"},
       .targetAfter = {File("h", kBefore), Folder("h.bak"), File("g", kMerged),
                       File("g.bak", kBefore), File("n", kSource)}},
      // The rewrite fails once it has written part of the merge: the target is put back as it
      // was, and its saved copy stays as the backup although backups are not kept.
      {.title = "AFailedMergeRestoresTheTarget",
       .target = {File("h", kBefore)},
       .source = {File("h", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h - not merged: its rewrite failed: Error closing \"{target}h.merging\": " +
                      testing_system::kInjectedErrorText + "; it was put back from its saved copy"},
       .targetAfter = {File("h", kBefore), File("h.bak", kBefore)},
       .ending = TEnding::kMergeError,
       .errorMentions = {kSeparator + "h\" was restored from its saved copy",
                         kSeparator + "h.merging\"", testing_system::kInjectedErrorText},
       .rewriteFails = true},
      // A file whose record runs past its end would fail every merge of its name, at every run:
      // it is that name's line, saying where, and the run goes on. Whichever side it is.
      {.title = "ADamagedTargetIsLeftAloneBesideTheOthers",
       .target = {File("h", kRunsPastItsEnd), File("g", kBefore)},
       .source = {File("h", kSource), File("g", kSource), File("n", kSource)},
       .options = kKeepAndCopy,
       .firstPhase = {"h - not merged: \"{target}h\" is damaged: " + kRunsPastItsEndText,
                      "g" + kAdded},
       .copyPhase = {"n - copyed"},
       .targetAfter = {File("h", kRunsPastItsEnd), File("g", kMerged), File("g.bak", kBefore),
                       File("n", kSource)}},
      // The messenger stopped while it wrote a record that the source holds whole: the merge's
      // first look at the two, which compares that record's data, meets the cut.
      {.title = "ATargetCutInsideARecordTheSourceHoldsWholeIsLeftAlone",
       .target = {File("h", Cat({e1, Bytes(kLong.begin(), kLong.end() - 10)})), File("g", kBefore)},
       .source = {File("h", Cat({e1, kLong})), File("g", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h - not merged: \"{target}h\" is damaged: the record at offset " +
                          std::to_string(e1.size()) + " is " + std::to_string(kLong.size()) +
                          " bytes long, 10 past the end of the file",
                      "g" + kAdded},
       .targetAfter = {File("h", Cat({e1, Bytes(kLong.begin(), kLong.end() - 10)})),
                       File("g", kMerged)}},
      {.title = "ADamagedSourceIsLeftAloneBesideTheOthers",
       .target = {File("h", kBefore), File("g", kBefore)},
       .source = {File("h", kRunsPastItsEnd), File("g", kSource)},
       .options = kNoBackups,
       .firstPhase = {"h - not merged: \"{source}h\" is damaged: " + kRunsPastItsEndText,
                      "g" + kAdded},
       .targetAfter = {File("h", kBefore), File("g", kMerged)}},
      // A file without an extension that holds no record is no history file (notes, a
      // download): a merge would empty it. It is left as it is, and nothing is made beside it.
      {.title = "AFileThatHoldsNoRecordsIsLeftAlone",
       .target = {File("Notes", kNotes), File("noise", kNoise), File("g", kBefore)},
       .source = {File("Notes", Cat({kNotes, Raw({'!'})})), File("noise", kSource),
                  File("g", kSource)},
       .options = kNoBackups,
       .firstPhase = {"Notes - not merged: it holds no history records",
                      "noise - not merged: it holds no history records", "g" + kAdded},
       .targetAfter = {File("Notes", kNotes), File("noise", kNoise), File("g", kMerged)}},
  };
}

class SyncFoldersTest : public ::testing::TestWithParam<TScenario> {};

// The table's noise must hold no record, or it would be a history file after all: the format's
// plain reading finds no marker in it.
TEST(SyncFoldersTableTest, TheNoiseHoldsNoMarker) {
  EXPECT_LT(reference::NextMarker(kNoise.data(), kNoise.size(), 0), 0);
}

// The error the run ended with, checked against the scenario.
void CheckEnding(const TScenario& s, const std::exception_ptr& error) {
  if (s.ending == TEnding::kFinishes) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        FAIL() << "the run ended early: " << e.what();
      }
    }
    return;
  }
  ASSERT_TRUE(error) << "the run finished";
  try {
    std::rethrow_exception(error);
  } catch (const ESameFolders& e) {
    EXPECT_EQ(s.ending, TEnding::kSameFolders) << e.what();
  } catch (const EBackupCopyError& e) {
    EXPECT_EQ(s.ending, TEnding::kBackupCopyError) << e.what();
    EXPECT_EQ(e.ErrorCode(), testing_system::kInjectedError);
  } catch (const EMergeError& e) {
    EXPECT_EQ(s.ending, TEnding::kMergeError) << e.what();
    EXPECT_TRUE(e.Restored());
    // The merge's own failure travels with it.
    EXPECT_THROW(std::rethrow_if_nested(e), EStreamError);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error: " << e.what();
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    for (const std::string& part : s.errorMentions) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
          << "\"" << part << "\" not in: " << e.what();
    }
  }
}

// `target` and `source`, the folders' prefixes, stand for {target} and {source} in the
// expected lines.
void ExpectLines(const TScenario& s, const std::vector<std::string>& lines,
                 const std::string& target, const std::string& source) {
  ASSERT_EQ(lines.size(), s.firstPhase.size() + s.copyPhase.size())
      << ::testing::PrintToString(lines);
  const auto split = lines.begin() + static_cast<std::ptrdiff_t>(s.firstPhase.size());
  std::vector<std::string> first(lines.begin(), split), copied(split, lines.end());
  std::vector<std::string> expectedFirst = s.firstPhase, expectedCopied = s.copyPhase;
  for (std::string& line : expectedFirst) {
    for (const auto& [placeholder, prefix] :
         {std::pair<std::string, std::string>{"{target}", target}, {"{source}", source}}) {
      if (const size_t at = line.find(placeholder); at != std::string::npos) {
        line.replace(at, placeholder.size(), prefix);
      }
    }
  }
  for (auto* v : {&first, &copied, &expectedFirst, &expectedCopied})
    std::sort(v->begin(), v->end());
  EXPECT_EQ(first, expectedFirst) << ::testing::PrintToString(lines);
  EXPECT_EQ(copied, expectedCopied) << ::testing::PrintToString(lines);
}

TEST_P(SyncFoldersTest, Run) {
  const TScenario& s = GetParam();
  TTempFolder temp;
  const fs::path target = temp.Path() / "target";
  const fs::path source = temp.Path() / "source";
  const fs::path outside = temp.Path() / "outside";
  Build(target, s.target);
  Build(source, s.source);
  Build(outside, {File("x", kBefore)});
  const TSnapshot sourceBefore = Snapshot(source);

  std::string targetText = target.string();
  std::string sourceText = source.string();
  const fs::path oldCurrent = fs::current_path();
  switch (s.texts) {
    case TFolderTexts::kPlain:
      break;
    case TFolderTexts::kTrailingSeparator:
      targetText += "/";
      sourceText += "/";
      break;
    case TFolderTexts::kTargetIsCurrent:
      fs::current_path(target);
      targetText.clear();
      break;
    case TFolderTexts::kSourceIsCurrent:
      fs::current_path(source);
      sourceText.clear();
      break;
    case TFolderTexts::kSameFolderTwice:
      sourceText = targetText + kSeparator + "." + kSeparator;
      break;
  }

  TRecordedLines lines;
  lines.Add("left from the run before");
  std::exception_ptr error;
  try {
    std::optional<testing_faults::TFirstCopyFails> failing;
    if (s.firstCopyFails) failing.emplace();
    std::optional<testing_faults::TRewriteFails> rewriting;
    if (s.rewriteFails) rewriting.emplace();
    SyncFolders(targetText, sourceText, lines, s.options);
  } catch (...) {
    error = std::current_exception();
  }
  fs::current_path(oldCurrent);

  CheckEnding(s, error);
  ExpectLines(s, lines.lines, PathText(target) + kSeparator, PathText(source) + kSeparator);
  EXPECT_EQ(Snapshot(target), Describe(s.targetAfter));
  if (s.texts != TFolderTexts::kSameFolderTwice) {
    EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
  }
  EXPECT_EQ(Snapshot(outside), Describe({File("x", kBefore)}));
  // However the run ended, it holds no file: each one opens again.
  for (const fs::path& folder : {target, source}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (!fs::is_regular_file(entry.symlink_status())) continue;
      EXPECT_NO_THROW(TFileStream(entry.path().string(), TFileMode::fmOpenRead));
    }
  }

  // A dry run over the same folders, built afresh, prints what the real run printed and
  // leaves every byte as it was.
  if (s.ending != TEnding::kFinishes) return;
  fs::remove_all(target);
  Build(target, s.target);
  const TSnapshot targetBefore = Snapshot(target);
  TSyncOptions dry = s.options;
  dry.dryRun = true;
  if (s.texts == TFolderTexts::kTargetIsCurrent) fs::current_path(target);
  if (s.texts == TFolderTexts::kSourceIsCurrent) fs::current_path(source);
  TRecordedLines dryLines;
  try {
    SyncFolders(targetText, sourceText, dryLines, dry);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the dry run ended early: " << e.what();
  }
  fs::current_path(oldCurrent);
  // Where a copy would fail, a dry run cannot know it.
  std::vector<std::string> expected = lines.lines;
  for (std::string& line : expected) {
    const size_t at = line.find(" - not copied: ");
    if (at != std::string::npos) line = line.substr(0, at) + " - copyed";
  }
  EXPECT_EQ(dryLines.lines, expected);
  EXPECT_EQ(Snapshot(target), targetBefore) << "the dry run wrote";
  EXPECT_EQ(Snapshot(source), sourceBefore) << "the dry run wrote";
}

// Watches a run; can pull a target's backup away in the middle of its merge, and then make
// the merge fail at the next operation, as a failing disk would.
class TRecordingObserver final : public TSyncObserver {
 public:
  ~TRecordingObserver() override { io_faults::FailOperation(0); }
  void FilesDone(int done, int listed) override { progress.emplace_back(done, listed); }
  void BytesWritten(int64_t bytes) override {
    merged += bytes;
    if (!removeDuringMerge.empty() && fs::remove(removeDuringMerge)) io_faults::FailOperation(1);
  }
  void BytesCompared(int64_t bytes) override { compared += bytes; }
  void Notice(const std::string& message) override { notices.push_back(message); }

  std::vector<std::pair<int, int>> progress;
  int64_t merged = 0;
  int64_t compared = 0;
  std::vector<std::string> notices;
  fs::path removeDuringMerge;
};

TEST(SyncFoldersObserverTest, SeesEachFileDoneAndEveryByteWritten) {
  TTempFolder temp;
  Build(temp.Path() / "t", {File("a", kBefore), File("b", kBefore), File("c", kSource)});
  Build(temp.Path() / "s",
        {File("a", kSource), File("b", kSource), File("c", kSource), File("n", kSource)});
  for (bool dryRun : {true, false}) {
    TSyncOptions options = kKeepAndCopy;
    options.dryRun = dryRun;
    TRecordedLines lines;
    TRecordingObserver observer;
    SyncFolders((temp.Path() / "t").string(), (temp.Path() / "s").string(), lines, options,
                &observer);
    // The total is known before the first name, the file the copy phase copies included.
    EXPECT_EQ(observer.progress,
              (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    // The merges' bytes, and the copy's (which a dry run does not make). A rewrite writes from
    // the first record that changes: e1 is each target's already.
    const size_t rewritten = kMerged.size() - (dryRun ? 0 : e1.size());
    EXPECT_EQ(observer.merged, static_cast<int64_t>(2 * rewritten + (dryRun ? 0 : kSource.size())))
        << dryRun;
    EXPECT_TRUE(observer.notices.empty());
  }
}

// The comparisons' bytes are told as read, of both files: all of an equal pair, and of a pair of
// one size up to the end of the 64 KiB block where they differ; a pair of two sizes reads none.
// A run over equal files then shows a pace though it writes nothing.
TEST(SyncFoldersObserverTest, TellsTheBytesItsComparisonsRead) {
  constexpr int64_t kBlock = 64 * 1024;
  const Bytes large = Cat({e1, Event(1, 7, 4.0, "i", std::string(2 * kBlock, 'x'))});
  const int64_t size = static_cast<int64_t>(large.size());
  Bytes lateDifference = large, earlyDifference = large;
  lateDifference.back() ^= 1;
  earlyDifference[earlyDifference.size() / 4] ^= 1;
  const struct {
    const char* what;
    Bytes target, source;
    int64_t compared;
  } cases[] = {
      {"equal", large, large, 2 * size},
      {"equal and small", kSource, kSource, 2 * static_cast<int64_t>(kSource.size())},
      {"one size, the last byte differs", large, lateDifference, 2 * size},
      {"one size, the first block differs", large, earlyDifference, 2 * kBlock},
      {"two sizes", kBefore, kSource, 0},
  };
  for (const auto& c : cases) {
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (dryRun ? ", dry run" : ""));
      TTempFolder temp;
      Build(temp.Path() / "t", {File("h", c.target)});
      Build(temp.Path() / "s", {File("h", c.source)});
      TRecordedLines lines;
      TRecordingObserver observer;
      TSyncOptions options = kNoBackups;
      options.dryRun = dryRun;
      SyncFolders((temp.Path() / "t").string(), (temp.Path() / "s").string(), lines, options,
                  &observer);
      EXPECT_EQ(observer.compared, c.compared);
    }
  }
}

// When the backup cannot be read back after a failed merge, the report says so and points at
// the backup rather than claiming the target was restored.
TEST(SyncFoldersObserverTest, AFailedRestoreIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows deletes no file that is held open, so the backup cannot vanish";
#endif
  TTempFolder temp;
  const fs::path target = temp.Path() / "t";
  const std::string big(3 << 20, 'x');  // enough for the merge to report progress midway
  Build(target, {File("h", Cat({e1, Event(1, 7, 4.0, "i", big)}))});
  Build(temp.Path() / "s", {File("h", kSource)});
  TRecordedLines lines;
  TRecordingObserver observer;
  observer.removeDuringMerge = target / "h.merging";
  try {
    SyncFolders(target.string(), (temp.Path() / "s").string(), lines, kNoBackups, &observer);
    FAIL() << "the run finished";
  } catch (const EMergeError& e) {
    EXPECT_FALSE(e.Restored());
    const std::string message = e.what();
    EXPECT_NE(message.find("Restoring the target file \"" + (target / "h").string() +
                           "\" from its saved copy failed: "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("nor could the saved copy take its name: No such file or directory"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Its previous content is in \"" + (target / "h.merging").string()),
              std::string::npos)
        << message;
    ASSERT_EQ(observer.notices.size(), 1u);
    EXPECT_NE(message.find(observer.notices[0]), std::string::npos);
  }
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(lines.lines[0].starts_with("h - not merged: its rewrite failed: ") &&
              lines.lines[0].ends_with("; its old content is in its saved copy"))
      << lines.lines[0];
}

// Makes the saving of `name`'s old content fail once its copy has begun (the copies are begun
// in the listing's order): the copy itself fails, as on a failing disk, or a folder is put at
// the saved copy's name, so that the copy cannot take it.
class TSavingFails final : public io_faults::TChangeListener {
 public:
  enum class THow { kCopy, kName };
  TSavingFails(fs::path target, const std::string& name, THow how)
      : target_(std::move(target)), name_(name), how_(how) {
    const std::vector<std::string> order =
        file_services::ListFolder(PathText(target_) + "/").regularFiles;
    for (const std::string& listed : order) {
      if (listed == name) break;
      if (listed.size() == 1 && listed != "q") ++copiesBefore_;
    }
    io_faults::changeListener = this;
  }
  ~TSavingFails() {
    io_faults::changeListener = nullptr;
    io_faults::FailOperation(0);
  }
  void Changed(const io_faults::TChangeReport& report) override {
    if (report.change != io_faults::TChange::kCreate ||
        report.path.find(".korva-") == std::string::npos) {
      return;
    }
    if (copiesSeen_++ != copiesBefore_) return;
    if (how_ == THow::kCopy) {
      io_faults::FailOperation(1);
    } else {
      fs::create_directory(target_ / (name_ + ".merging"));
    }
  }

 private:
  fs::path target_;
  std::string name_;
  THow how_;
  int copiesBefore_ = 0;
  int copiesSeen_ = 0;
};

// A run that fails at a name has finished every name before it, as if each had been finished
// in turn, and left each later one as it was: its line bare, nothing beside it. The failing
// name is as its own failure leaves it: a failed merge restored with its old content kept as
// the backup, a failed saving of its old content (the copy failing, or unable to take the
// saved copy's name) untouched. Each failure is tried at each name, so that whatever order the file
// system lists them in, some names come before it and some after.
TEST(SyncFoldersEndingEarlyTest, TheNamesBeforeAFailureAreFinishedAndNoneAfterIt) {
  enum class TFailure { kMerge, kBackupCopy, kMarkerName };
  const std::vector<std::string> differing = {"a", "b", "c", "d"};
  const std::string equal = "q";
  const Bytes kStale = Raw({1, 2, 3});
  bool someNameAfter = false, someNameBefore = false;
  for (const TFailure failure : {TFailure::kMerge, TFailure::kBackupCopy, TFailure::kMarkerName}) {
    for (const std::string& failing : differing) {
      SCOPED_TRACE((failure == TFailure::kMerge        ? "merge of "
                    : failure == TFailure::kBackupCopy ? "backup copy of "
                                                       : "marker's name of ") +
                   failing);
      TTempFolder temp;
      const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
      TFolderSpec t = {File(equal, kSource)}, s = {File(equal, kSource)};
      // Each name has a backup of an earlier run, which stays until its own name's turn.
      for (const std::string& name : differing) {
        t.push_back(File(name, kBefore));
        t.push_back(File(name + ".bak", kStale));
        s.push_back(File(name, kSource));
      }
      Build(target, t);
      Build(source, s);
      TRecordedLines lines;
      try {
        std::optional<TSavingFails> saving;
        std::optional<testing_faults::TRewriteFails> rewriting;
        if (failure == TFailure::kMerge) {
          rewriting.emplace(PathText(target / failing));
        } else {
          saving.emplace(target, failing,
                         failure == TFailure::kBackupCopy ? TSavingFails::THow::kCopy
                                                          : TSavingFails::THow::kName);
        }
        SyncFolders(target.string(), source.string(), lines, kNoBackups);
        ADD_FAILURE() << "the run finished";
      } catch (const EMergeError&) {
        EXPECT_EQ(failure, TFailure::kMerge);
      } catch (const EBackupCopyError&) {
        EXPECT_NE(failure, TFailure::kMerge);
      }

      TFolderSpec expected;
      std::vector<std::string> expectedLines;
      bool reached = false;
      for (const std::string& line : lines.lines) {
        const std::string name = line.substr(0, 1);
        const bool before = !reached && name != failing;
        reached = reached || name == failing;
        someNameBefore = someNameBefore || (before && name != equal);
        someNameAfter = someNameAfter || (reached && name != failing && name != equal);
        if (name == equal) {
          expected.push_back(File(name, kSource));
          expectedLines.push_back(before ? name + " files equal" : name);
        } else if (before) {
          expected.push_back(File(name, kMerged));
          expectedLines.push_back(name + kAdded);
        } else if (name != failing) {
          expected.push_back(File(name, kBefore));
          expected.push_back(File(name + ".bak", kStale));
          expectedLines.push_back(name);
        } else if (failure == TFailure::kMerge) {
          // Its line says what became of it.
          expected.push_back(File(name, kBefore));
          expected.push_back(File(name + ".bak", kBefore));
          expectedLines.push_back(name + " - not merged: its rewrite failed: Error closing \"" +
                                  PathText(target / (name + ".merging")) +
                                  "\": " + testing_system::kInjectedErrorText +
                                  "; it was put back from its saved copy");
        } else {
          expected.push_back(File(name, kBefore));
          expected.push_back(File(name + ".bak", kStale));
          if (failure == TFailure::kMarkerName) expected.push_back(Folder(name + ".merging"));
          expectedLines.push_back(name);
        }
      }
      EXPECT_EQ(lines.lines, expectedLines);
      EXPECT_EQ(Snapshot(target), Describe(expected));
    }
  }
  EXPECT_TRUE(someNameBefore && someNameAfter) << "the failure was never between two names";
}

// A target file the run may not write (copied from a disc or a backup, as files often are) is
// found before anything is copied: it is left alone, and nothing is made beside it. A backup
// that is read-only is replaced all the same, as an older backup always is.
TEST(ReadOnlyTest, ATargetThatMayNotBeWrittenIsLeftAloneAndTheRunGoesOn) {
#ifndef _WIN32
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file (the hostile folders test runs "
                    "this as a plain user)";
#endif
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("h", kBefore), File("g", kBefore), File("g.bak", Raw({1, 2, 3}))});
  Build(source, {File("h", kSource), File("g", kSource)});
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(target / "h", readOnly);
  fs::permissions(target / "g.bak", readOnly);
  TRecordedLines lines;
  SyncFolders(PathText(target), PathText(source), lines, kKeep);
  std::sort(lines.lines.begin(), lines.lines.end());
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"g" + kAdded, "h - not merged: the file is read-only"}));
  fs::permissions(target / "h", fs::perms::owner_all);
  if (fs::exists(target / "g.bak")) fs::permissions(target / "g.bak", fs::perms::owner_all);
  EXPECT_EQ(Snapshot(target),
            Describe({File("h", kBefore), File("g", kMerged), File("g.bak", kBefore)}));
}

// A name the other folder's file system cannot hold (`q?m` on a FAT stick) is that name's
// failure alone, and its line says why in words, not as the system's bare "Invalid argument".
TEST(NameNotHeldTest, ACopyToANameTheFileSystemCannotHoldSaysSoAndTheRunGoesOn) {
  struct TCase {
    const char* title;
    bool bothWays;
    std::string line;
  };
  for (const TCase& c :
       {TCase{"a file only the source has", false,
              "n - not copied: the target's file system cannot hold that name"},
        TCase{"a file only the target has, both ways", true,
              "n - not copied to the source: the source's file system cannot hold that name"}}) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
    Build(c.bothWays ? target : source, {File("n", kSource)});
    Build(c.bothWays ? source : target, {});
    TSyncOptions options = Options(true, true);
    options.bothWays = c.bothWays;
    TRecordedLines lines;
    io_faults::FailFirst(io_faults::TOperation::kRename, testing_system::kNameNotHeldError);
    EXPECT_NO_THROW(SyncFolders(PathText(target), PathText(source), lines, options));
    io_faults::FailOperation(0);
    EXPECT_EQ(lines.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(Snapshot(c.bothWays ? source : target), TSnapshot{});
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SyncFoldersTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& test) { return test.param.title; });

}  // namespace
