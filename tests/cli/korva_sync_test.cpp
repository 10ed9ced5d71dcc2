// korva-sync end to end: the built program on temporary folders, its exit status and what it
// writes to stdout and stderr.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/sample_conversation.h"
#include "support/system_errors.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;

// What the system says when a backup cannot be made because a folder stands at its name.
using testing_system::kIsAFolderError;
using testing_system::kIsAFolderText;

#ifdef _WIN32
// The program beside this test program: the build's path of it is one of the build machine.
std::string KorvaSyncPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return PathText(fs::path(std::wstring(self, length)).parent_path() / KORVA_SYNC_PATH);
}
#else
std::string KorvaSyncPath() {
  return KORVA_SYNC_PATH;
}
#endif

struct TResult {
  int status;
  std::string out;
  std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KorvaSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Build(Target(), {File("h", kOld), File("e", kNew), File("u", kOld)});
    Build(Source(), {File("h", kNew), File("e", kNew), File("n", kNew)});
  }

  fs::path Target() const { return temp_.Path() / "target"; }
  fs::path Source() const { return temp_.Path() / "source"; }

  // Runs the program with `args`, stdin empty and stdout and stderr caught in files (so stderr
  // is no terminal and no progress line is drawn).
  TResult Run(const std::vector<std::string>& args, const fs::path& stdoutTo = {}) const {
    const fs::path out = stdoutTo.empty() ? temp_.Path() / "stdout" : stdoutTo;
    const fs::path err = temp_.Path() / "stderr";
#ifdef _WIN32
    // cmd.exe takes the whole line in quotes of its own, and returns the exit status.
    std::string command = "\"\"" + KorvaSyncPath() + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " <NUL >\"" + PathText(out) + "\" 2>\"" + PathText(err) + "\"\"";
    const int status = std::system(command.c_str());
#else
    std::string command = "'" + KorvaSyncPath() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " <'/dev/null' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int result = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(result)) << command;
    const int status = WEXITSTATUS(result);
#endif
    const Bytes o = stdoutTo.empty() ? ReadFile(out) : Bytes{}, e = ReadFile(err);
    return {status, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
  }

  TTempFolder temp_;
};

TEST_F(KorvaSyncTest, UsageErrorsAndVersion) {
  const std::string tryHelp = "Try 'korva-sync --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 2, "", "korva-sync: TARGET and SOURCE are needed\n" + tryHelp},
      {{"only-one"}, 2, "", "korva-sync: TARGET and SOURCE are needed\n" + tryHelp},
      {{"a", "b", "c"}, 2, "", "korva-sync: only TARGET and SOURCE are taken\n" + tryHelp},
      {{"--keep", "a", "b"}, 2, "", "korva-sync: unknown option '--keep'\n" + tryHelp},
      {{"-x", "a", "b"}, 2, "", "korva-sync: unknown option '-x'\n" + tryHelp},
      {{"-nh", "a", "b"}, 2, "", "korva-sync: unknown option '-nh'\n" + tryHelp},
      // After "--" every word is a folder, help's included.
      {{"--", "-h"}, 2, "", "korva-sync: TARGET and SOURCE are needed\n" + tryHelp},
      {{"--version"}, 0, "korva-sync " KORVA_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
    const TResult r = Run(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  // A usage error touches nothing.
  EXPECT_FALSE(fs::exists(Target() / "h.bak"));
}

TEST_F(KorvaSyncTest, HelpListsTheExitStatuses) {
  const TResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Usage: korva-sync [--no-backups] [--copy-missing] [-n|--dry-run] TARGET SOURCE");
  const auto exitStatus = std::find(lines.begin(), lines.end(), "Exit status:");
  ASSERT_NE(exitStatus, lines.end()) << r.out;
  std::string statuses;
  for (auto line = exitStatus + 1; line != lines.end(); ++line) {
    if (line->size() > 3 && line->compare(0, 2, "  ") == 0 && line->at(2) != ' ')
      statuses += line->at(2);
  }
  EXPECT_EQ(statuses, "0123") << r.out;
}

// -h and -n are --help and --dry-run; on Windows, /? is help too, as the system's own
// programs have it (elsewhere it is a folder's name).
TEST_F(KorvaSyncTest, ShortOptionsDoWhatTheLongOnesDo) {
  const TResult help = Run({"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::vector<std::string>> helps = {{"-h"}, {"-h", "a", "b", "c"}};
#ifdef _WIN32
  helps.push_back({"/?"});
#endif
  for (const auto& args : helps) {
    const TResult r = Run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, help.out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
#ifndef _WIN32
  EXPECT_EQ(Run({"/?"}).status, 2) << "/? was taken for help";
#endif

  const TSnapshot target = Snapshot(Target());
  const TResult longDry =
      Run({"--dry-run", "--copy-missing", PathText(Target()), PathText(Source())});
  const TResult shortDry = Run({"-n", "--copy-missing", PathText(Target()), PathText(Source())});
  EXPECT_EQ(shortDry.status, 0) << shortDry.err;
  EXPECT_EQ(shortDry.out, longDry.out);
  EXPECT_EQ(Snapshot(Target()), target) << "-n changed the target";
}

// A mistyped folder must not look like a run with nothing to do: one line says which folder,
// and nothing is done.
TEST_F(KorvaSyncTest, AFolderThatIsNoFolderIsAUsageError) {
  const TSnapshot target = Snapshot(Target()), source = Snapshot(Source());
  const std::string missing = PathText(temp_.Path() / "no-such-folder");
  const std::string aFile = PathText(Target() / "h");
  const std::string t = PathText(Target()), s = PathText(Source());
  const struct {
    std::vector<std::string> folders;
    std::string err;
  } cases[] = {
      {{missing, s}, "korva-sync: TARGET '" + missing + "' does not exist\n"},
      {{t, missing}, "korva-sync: SOURCE '" + missing + "' does not exist\n"},
      {{missing, missing}, "korva-sync: TARGET '" + missing + "' does not exist\n"},
      {{aFile, s}, "korva-sync: TARGET '" + aFile + "' is not a folder\n"},
      {{t, aFile}, "korva-sync: SOURCE '" + aFile + "' is not a folder\n"},
  };
  for (const auto& c : cases) {
    const TResult r = Run({"--copy-missing", c.folders[0], c.folders[1]});
    const std::string what = ::testing::PrintToString(c.folders);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  EXPECT_EQ(Snapshot(Target()), target);
  EXPECT_EQ(Snapshot(Source()), source);
}

TEST_F(KorvaSyncTest, AFinishedRunPrintsItsLinesOnStdout) {
  const TResult r = Run({"--copy-missing", "--no-backups", Target().string(), Source().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[3], "n - copyed");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"e files equal", "h ------- 1 events added", "u"}));
  EXPECT_EQ(Snapshot(Target()),
            Describe({File("h", kNew), File("e", kNew), File("u", kOld), File("n", kNew)}));
}

TEST_F(KorvaSyncTest, ADryRunPrintsTheRealLinesAndChangesNothing) {
  const TSnapshot target = Snapshot(Target()), source = Snapshot(Source());
  const TResult dry = Run({"--dry-run", "--copy-missing", Target().string(), Source().string()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Snapshot(Target()), target);
  EXPECT_EQ(Snapshot(Source()), source);
  const TResult real = Run({"--copy-missing", Target().string(), Source().string()});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(dry.out, real.out);
  EXPECT_NE(Snapshot(Target()), target);
}

TEST_F(KorvaSyncTest, ARunThatEndsEarlyShowsItsErrorAndTheLinesSoFar) {
  // The same folder twice: the first file cannot be opened a second time. Which file is
  // first is the file system's order.
  const TResult same = Run({PathText(Target()), PathText(Target())});
  EXPECT_EQ(same.status, 1);
  const std::vector<std::string> sameErr = Lines(same.err);
  ASSERT_EQ(sameErr.size(), 1u) << same.err;
  EXPECT_EQ(sameErr[0].rfind("korva-sync: Cannot open file \"" + PathText(Target()), 0), 0u)
      << same.err;
  EXPECT_NE(sameErr[0].find("in use"), std::string::npos) << same.err;
  std::vector<std::string> lines = Lines(same.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"e", "h", "u"}));

  // A folder where h's backup would go: the backup copy fails with the system's number.
  fs::create_directory(Target() / "h.bak");
  const TResult backup = Run({"--copy-missing", PathText(Target()), PathText(Source())});
  EXPECT_EQ(backup.status, 1);
  EXPECT_EQ(backup.err, "korva-sync: system error " + std::to_string(kIsAFolderError) +
                            ": Cannot copy \"" + PathText(Target() / "h") + "\" to its backup \"" +
                            PathText(Target() / "h.bak") + "\": " + kIsAFolderText + "\n");
  EXPECT_EQ(std::count(backup.out.begin(), backup.out.end(), '\n'), 3) << backup.out;
  EXPECT_EQ(backup.out.find("copyed"), std::string::npos) << "the copy phase ran";
  EXPECT_EQ(ReadFile(Target() / "h"), kOld);

  // Lines that stdout cannot take are a failure a script must see.
  if (fs::exists("/dev/full")) {
    const TResult full = Run({"--dry-run", Target().string(), Source().string()}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "korva-sync: cannot write the lines to stdout: " +
                            std::string(std::strerror(ENOSPC)) + "\n");
  }
}

// 3 tells a script that the run finished but some names were left alone; the other files were
// processed all the same.
TEST_F(KorvaSyncTest, NamesLeftAloneEndTheRunWithStatusThree) {
  const std::string t = PathText(Target()), s = PathText(Source());
  // An empty marker, as earlier versions left, with no backup: h is not merged.
  WriteFile(Target() / "h.merging", {});
  const TResult notMerged = Run({t, s});
  EXPECT_EQ(notMerged.status, 3) << notMerged.err;
  std::vector<std::string> lines = Lines(notMerged.out);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 3u) << notMerged.out;
  EXPECT_EQ(lines[0], "e files equal");
  EXPECT_EQ(lines[1].rfind("h - not merged: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "u");
  EXPECT_EQ(Run({"--dry-run", t, s}).status, 3);
  fs::remove(Target() / "h.merging");

  // A folder where the source-only n would be copied: n is not copied.
  fs::create_directory(Target() / "n");
  const TResult notCopied = Run({"--copy-missing", t, s});
  EXPECT_EQ(notCopied.status, 3) << notCopied.err;
  lines = Lines(notCopied.out);
  ASSERT_EQ(lines.size(), 4u) << notCopied.out;
  EXPECT_EQ(lines[3], "n - not copied: " + kIsAFolderText);
  EXPECT_EQ(ReadFile(Target() / "h"), kNew);

  fs::remove(Target() / "n");
  EXPECT_EQ(Run({"--copy-missing", t, s}).status, 0);
}

// A run that ended early exits 1 even when it left a name alone before: what it did not get
// to matters more.
TEST_F(KorvaSyncTest, AnEarlyEndOutranksNamesLeftAlone) {
  const fs::path target = temp_.Path() / "t2", source = temp_.Path() / "s2";
  // h is not merged (its marker is empty, as earlier versions left); the merge of the other
  // file fails.
  Build(target, {File("h", kOld), File("h.merging", {})});
  Build(source, {File("h", kNew)});
  const Bytes cut = Cat(
      {e1, testing_history::EventHeader(1, 100, 1, 9, 5.0), testing_history::Raw({'x', 'y', 'z'})});
  // The folder's listing order is the file system's: a second name is wanted that comes
  // after h, which a dry run shows.
  std::string second;
  for (int i = 0; i < 32 && second.empty(); ++i) {
    const std::string name = "x" + std::to_string(i);
    WriteFile(target / name, cut);
    WriteFile(source / name, kNew);
    const std::vector<std::string> lines =
        Lines(Run({"--dry-run", PathText(target), PathText(source)}).out);
    if (!lines.empty() && lines[0].rfind("h - not merged: ", 0) == 0) {
      second = name;
    } else {
      fs::remove(target / name);
      fs::remove(source / name);
    }
  }
  ASSERT_FALSE(second.empty()) << "no name is listed after h";
  const TResult r = Run({PathText(target), PathText(source)});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("h - not merged: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], second);
}

// A merge that fails puts the target back from its backup: stderr says so once, then gives
// the failure.
TEST_F(KorvaSyncTest, AFailedMergeTellsOfTheRestoreOnce) {
  // h's second record runs past the end of the file.
  Build(Target(), {File("h", Cat({e1, testing_history::EventHeader(1, 100, 1, 9, 5.0),
                                  testing_history::Raw({'x', 'y', 'z'})}))});
  const Bytes before = ReadFile(Target() / "h");
  const TResult r = Run({"--no-backups", PathText(Target()), PathText(Source())});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_EQ(err[0], "korva-sync: The target file \"" + PathText(Target() / "h") +
                        "\" was restored from its backup \"" + PathText(Target() / "h.merging") +
                        "\".");
  EXPECT_EQ(err[1].rfind("korva-sync: ", 0), 0u) << err[1];
  EXPECT_NE(err[1].find(PathText(Target() / "h.merging")), std::string::npos) << err[1];
  EXPECT_EQ(err[1].find("restored"), std::string::npos) << err[1];
  EXPECT_EQ(ReadFile(Target() / "h"), before);
}

#ifndef _WIN32  // Windows names hold neither control characters nor double quotes
// Each file's line is one line on stdout, whatever its name holds: such a name is quoted as
// git quotes paths, and the reason after a name, which may repeat it, is escaped too.
TEST_F(KorvaSyncTest, ANameThatNeedsQuotingStaysOnItsLine) {
  Build(Target(), {File("a\nb", kOld), File("tab\there", kOld), File("back\\slash", kOld),
                   File("m\nn", kOld), File("m\nn.merging", {}), Folder("c\x1b")});
  Build(Source(), {File("a\nb", kNew), File("back\\slash", kNew), File("m\nn", kNew),
                   File("q\"uote", kNew), File("\x01\x7f", kNew), File("c\x1b", kNew)});
  const TResult r = Run({"--copy-missing", PathText(Target()), PathText(Source())});
  EXPECT_EQ(r.status, 3) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  std::sort(lines.begin(), lines.end());
  const std::string markerInReason = PathText(Target()) + "/m\\nn.merging\"";
  ASSERT_EQ(lines.size(), 11u) << r.out;  // the set-up's three and the eight above
  std::vector<std::string> expected = {
      "\"\\001\\177\" - copyed",
      "\"a\\nb\" ------- 1 events added",
      "\"c\\033\" - not copied: " + kIsAFolderText,
      "\"q\\\"uote\" - copyed",
      "\"tab\\there\"",
      "back\\slash ------- 1 events added",
      "e files equal",
      "h ------- 1 events added",
      "n - copyed",
      "u",
  };
  // The not-merged line, whose reason names the marker: checked apart, then left out.
  const auto notMerged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("\"m\\nn\" - not merged: ", 0) == 0;
  });
  ASSERT_NE(notMerged, lines.end()) << r.out;
  EXPECT_NE(notMerged->find(markerInReason), std::string::npos) << *notMerged;
  lines.erase(notMerged);
  EXPECT_EQ(lines, expected);
}
#endif

}  // namespace
