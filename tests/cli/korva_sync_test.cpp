// korva-sync end to end: the built program on temporary folders, its exit status and what it
// writes to stdout and stderr.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "stream/TFileStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/sample_conversation.h"
#include "support/system_errors.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;

// What the system says when a file cannot be put where a folder stands.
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
  // is no terminal and no progress line is drawn). `shellFirst` is shell text run before it
  // in the same shell, which ends in "exec " (POSIX only).
  TResult Run(const std::vector<std::string>& args, const fs::path& stdoutTo = {},
              const std::string& shellFirst = {}) const {
    const fs::path out = stdoutTo.empty() ? temp_.Path() / "stdout" : stdoutTo;
    const fs::path err = temp_.Path() / "stderr";
#ifdef _WIN32
    // cmd.exe takes the whole line in quotes of its own, and returns the exit status.
    EXPECT_TRUE(shellFirst.empty());
    std::string command = "\"\"" + KorvaSyncPath() + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " <NUL >\"" + PathText(out) + "\" 2>\"" + PathText(err) + "\"\"";
    const int status = std::system(command.c_str());
#else
    std::string command = shellFirst + "'" + KorvaSyncPath() + "'";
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
      {{"a", "b", "c"}, 2, "", "korva-sync: TARGET 'a' does not exist\n"},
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

#ifdef _WIN32
// A folder ending in a backslash, quoted, keeps its closing quote and swallows the next argument
// ("T:\" "S" is the one argument T:" S): the usage error says what the backslash did.
TEST_F(KorvaSyncTest, AQuoteInAnArgumentGetsAHintAboutTheBackslash) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{PathText(Target()) + "\\", PathText(Source())},
        {"--check", PathText(Target()) + "\\", "--dry-run"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[0].starts_with("korva-sync: the argument '" + PathText(Target()) + "\" "))
        << err[0];
    EXPECT_NE(err[0].find("a backslash just before a closing quote keeps the quote"),
              std::string::npos)
        << err[0];
    EXPECT_EQ(err[1], "Try 'korva-sync --help' for more information.");
  }
}
#endif

TEST_F(KorvaSyncTest, HelpListsTheExitStatuses) {
  const TResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Usage: korva-sync [--no-backups] [--copy-missing] [--both-ways] [-n|--dry-run "
            "[--list]] TARGET SOURCE [SOURCE...]");
  EXPECT_EQ(lines[1], "  or:  korva-sync --check FOLDER");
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
      // However the second text is written, one folder would merge each file with itself.
      {{t, t}, "korva-sync: TARGET and SOURCE are the same folder\n"},
      // (On Windows a folder text ending in a separator cannot be quoted for the program.)
      {{t, t + kSeparator + "."}, "korva-sync: TARGET and SOURCE are the same folder\n"},
      // An unset variable in a script: the current folder is meant by no one.
      {{"", s}, "korva-sync: TARGET is empty\nTry 'korva-sync --help' for more information.\n"},
      {{t, ""}, "korva-sync: SOURCE is empty\nTry 'korva-sync --help' for more information.\n"},
      // Several sources: each of them is checked, and any two of the folders may be one.
      {{t, s, missing}, "korva-sync: SOURCE '" + missing + "' does not exist\n"},
      {{t, s, t + kSeparator + "."}, "korva-sync: TARGET and SOURCE are the same folder\n"},
      {{t, s, s + kSeparator + "."},
       "korva-sync: SOURCE '" + s + "' and SOURCE '" + s + kSeparator + ".' are the same folder\n"},
      {{t, s, ""}, "korva-sync: SOURCE is empty\nTry 'korva-sync --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--copy-missing"};
    args.insert(args.end(), c.folders.begin(), c.folders.end());
    const TResult r = Run(args);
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
  EXPECT_EQ(r.err, "korva-sync: 1 merged, 1 equal, 1 copied, 0 left alone, 0 not reached\n");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[3], "n - copyed");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"e files equal", "h ------- 1 events added", "u"}));
  EXPECT_EQ(Snapshot(Target()),
            Describe({File("h", kNew), File("e", kNew), File("u", kOld), File("n", kNew)}));
}

// The source folder is written only when asked for both ways: then each pair ends equal, and
// the files only the target has are copied to the source.
TEST_F(KorvaSyncTest, BothWaysCompletesTheSourceToo) {
  const TSnapshot sourceBefore = Snapshot(Source());
  const std::vector<std::string> args = {"--both-ways", "--copy-missing", PathText(Target()),
                                         PathText(Source())};
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  const TResult dry = Run(dryArgs);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Snapshot(Source()), sourceBefore);
  const TResult r = Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dry.out, r.out);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[3], "n - copyed");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"e files equal", "h ------- 1 events added, 0 to the source",
                                      "u - copyed to the source"}));
  for (const char* name : {"h", "e", "u", "n"}) {
    EXPECT_EQ(ReadFile(Target() / name), ReadFile(Source() / name)) << name;
  }
  const TResult again = Run(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Lines(again.out).size(), 4u) << again.out;
  for (const std::string& line : Lines(again.out)) {
    EXPECT_TRUE(line.ends_with(" files equal")) << line;
  }
}

// The lock of a run on another computer, which no run here takes over: a run that finds it
// in its target folder ends before it does anything.
// stderr without the lines that close every run: its counts, and a dry run's note.
std::string WithoutClosingLines(const std::string& err) {
  std::vector<std::string> lines = Lines(err);
  if (!lines.empty() && lines.back() == "korva-sync: dry run: nothing was changed") {
    lines.pop_back();
  }
  if (!lines.empty() && lines.back().find(" merged, ") != std::string::npos &&
      lines.back().ends_with(" not reached")) {
    lines.pop_back();
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::string kAnotherComputersLock =
    "Korva run\ncomputer: another computer\nprocess: 1\nsince: 2027-01-01 10:00 UTC\n";
const TEntry kLockOfAnotherComputer =
    File(".korva.lock", Bytes(kAnotherComputersLock.begin(), kAnotherComputersLock.end()));

// Over several folders each target name's line counts once, however many folders' turns add
// to its outcome.
TEST_F(KorvaSyncTest, TheLastLineOfARunOverSeveralFoldersCountsEachLineOnce) {
  const fs::path target = temp_.Path() / "m0", a = temp_.Path() / "m1", b = temp_.Path() / "m2";
  Build(target, {File("h", kOld)});
  Build(a, {File("h", kNew), File("n", kNew)});
  Build(b, {File("h", kOld), File("n", kNew)});
  const TResult r =
      Run({"--both-ways", "--copy-missing", PathText(target), PathText(a), PathText(b)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
  ASSERT_FALSE(Lines(r.err).empty());
  EXPECT_EQ(Lines(r.err).back(),
            "korva-sync: 1 merged, 0 equal, 1 copied, 0 left alone, 0 not reached")
      << r.out;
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
  // Only stderr tells the two apart, in its last line.
  const std::string note = "korva-sync: dry run: nothing was changed\n";
  EXPECT_EQ(Lines(dry.err).size(), 2u) << dry.err;
  EXPECT_TRUE(dry.err.ends_with(note)) << dry.err;
  EXPECT_EQ(real.err.find("dry run"), std::string::npos) << real.err;
  // So does a dry run that ends early, which changed nothing either.
  Build(temp_.Path() / "t2", {File("h", kOld), kLockOfAnotherComputer});
  const TResult failed = Run({"-n", PathText(temp_.Path() / "t2"), PathText(Source())});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.ends_with(note)) << failed.err;
}

// The run's last line on stderr counts its names as the window's title does: each name once,
// by what became of it. A merge counts as merged, a copy either way as copied; a name not
// merged or not copied, and a merge whose source file was not written, as left alone; a name
// the source lacks counts nowhere. A run that ends early did not reach its other names, the
// copies it was still to make among them. A dry run counts what a real one would do.
TEST_F(KorvaSyncTest, TheLastLineCountsTheNamesByTheirOutcomes) {
  const struct {
    const char* what;
    std::vector<TEntry> target, source;
    std::vector<std::string> options;
    int status;
    std::string counts;
    bool dryToo = true;  // a dry run tells the same
  } cases[] = {
      {"merged, equal, not in the source",
       {File("h", kOld), File("e", kNew), File("u", kOld)},
       {File("h", kNew), File("e", kNew), File("n", kNew)},
       {},
       0,
       "1 merged, 1 equal, 0 copied, 0 left alone, 0 not reached"},
      {"copies the missing",
       {File("h", kOld), File("e", kNew), File("u", kOld)},
       {File("h", kNew), File("e", kNew), File("n", kNew)},
       {"--copy-missing"},
       0,
       "1 merged, 1 equal, 1 copied, 0 left alone, 0 not reached"},
      {"both ways: a copy each way",
       {File("h", kOld), File("e", kNew), File("u", kOld)},
       {File("h", kNew), File("e", kNew), File("n", kNew)},
       {"--both-ways", "--copy-missing"},
       0,
       "1 merged, 1 equal, 2 copied, 0 left alone, 0 not reached"},
      {"not merged beside an empty marker, not copied onto a folder",
       {File("h", kOld), File("h.merging", {}), File("e", kNew), Folder("n")},
       {File("h", kNew), File("e", kNew), File("n", kNew)},
       {"--copy-missing"},
       3,
       "0 merged, 1 equal, 0 copied, 2 left alone, 0 not reached",
       // A dry run does not try the copy, so it cannot tell that it would fail.
       false},
      {"ended before the only target file, two copies to go",
       {File("h", kOld), kLockOfAnotherComputer},
       {File("h", kNew), File("e", kNew), File("n", kNew)},
       {"--copy-missing"},
       1,
       "0 merged, 0 equal, 0 copied, 0 left alone, 3 not reached"},
  };
  int folders = 0;
  for (const auto& c : cases) {
    for (const bool dry : {true, false}) {
      if (dry && !c.dryToo) continue;
      const fs::path target = temp_.Path() / ("t" + std::to_string(folders));
      const fs::path source = temp_.Path() / ("s" + std::to_string(folders++));
      Build(target, c.target);
      Build(source, c.source);
      std::vector<std::string> args = c.options;
      if (dry) args.insert(args.begin(), "--dry-run");
      args.push_back(PathText(target));
      args.push_back(PathText(source));
      const TResult r = Run(args);
      const std::string what = std::string(c.what) + (dry ? ", dry run" : "");
      EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
      std::vector<std::string> err = Lines(r.err);
      if (dry && !err.empty()) err.pop_back();  // the dry run's note
      ASSERT_FALSE(err.empty()) << what;
      EXPECT_EQ(err.back(), "korva-sync: " + c.counts) << what;
    }
  }
}

TEST_F(KorvaSyncTest, ARunThatEndsEarlyShowsItsErrorAndTheLinesSoFar) {
#ifndef _WIN32
  // No file may grow past 1 KiB (as on a full disk): saving h's old content of 4 KiB fails
  // with the system's number, and the run ends there. Which name comes first is the file
  // system's order.
  const Bytes big = Cat({e1, Event(1, 7, 2.5, "", std::string(4096, 'x')), e3});
  WriteFile(Target() / "h", big);
  const TResult backup = Run({"--copy-missing", PathText(Target()), PathText(Source())}, {},
                             "trap '' XFSZ; ulimit -f 2; exec ");
  EXPECT_EQ(backup.status, 1);
  std::vector<std::string> lines = Lines(backup.out);
  ASSERT_EQ(lines.size(), 3u) << backup.out;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "e files equal" || line == "u" || line.ends_with(" - not reached")) << line;
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "h - not reached"), 1) << backup.out;
  // The names not reached: those the lines say, and the copy of n.
  const auto notReached = 1 + std::count_if(lines.begin(), lines.end(), [](const auto& line) {
                            return line.ends_with(" - not reached");
                          });
  const auto equal = std::count(lines.begin(), lines.end(), "e files equal");
  EXPECT_EQ(backup.err, "korva-sync: system error " + std::to_string(EFBIG) + ": Cannot copy \"" +
                            PathText(Target() / "h") + "\" to its saved copy \"" +
                            PathText(Target() / "h.merging") + "\": " + std::strerror(EFBIG) +
                            "\nkorva-sync: 0 merged, " + std::to_string(equal) +
                            " equal, 0 copied, 0 left alone, " + std::to_string(notReached) +
                            " not reached\n");
  EXPECT_EQ(backup.out.find("copyed"), std::string::npos) << "the copy phase ran";
  EXPECT_EQ(Snapshot(Target()), Describe({File("h", big), File("e", kNew), File("u", kOld)}));
#endif

  // Lines that stdout cannot take are a failure a script must see.
  if (fs::exists("/dev/full")) {
    const TResult full = Run({"--dry-run", Target().string(), Source().string()}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "korva-sync: cannot write the lines to stdout: " +
                            std::string(std::strerror(ENOSPC)) +
                            "\nkorva-sync: 1 merged, 1 equal, 0 copied, 0 left alone, 0 not "
                            "reached\nkorva-sync: dry run: nothing was changed\n");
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

// A file's own trouble is its name's line, and the run goes on with the others: a damaged
// file (its record runs past its end), a file without an extension that holds no record, a
// file the run may not read. The status is 3; stderr stays empty, but for the notice of a
// merge that dropped bytes belonging to no record, which stay in the backup though backups are
// not kept.
TEST_F(KorvaSyncTest, ANamesOwnTroubleIsItsLineAndTheRunGoesOn) {
  enum class TUnreadable { kNeither, kTarget, kSource };
  const std::string notesText = "Call the plumber on Tuesday.\nBuy bread.\n";
  const Bytes notes(notesText.begin(), notesText.end());
  const Bytes stray = Cat({e1, testing_history::Raw({1, 2, 3, 4, 5}), e3});
  const struct {
    std::string title;
    Bytes target;
    Bytes source;
    std::vector<std::string> options;
    TUnreadable unreadable;
    std::string line;  // {target} and {source} stand for the folders' h
    int status;
    std::string err;
  } cases[] = {
      {"a damaged target",
       kRunsPastItsEnd,
       kNew,
       {},
       TUnreadable::kNeither,
       "h - not merged: \"{target}\" is damaged: " + kRunsPastItsEndText,
       3,
       ""},
      {"a damaged source",
       kOld,
       kRunsPastItsEnd,
       {},
       TUnreadable::kNeither,
       "h - not merged: \"{source}\" is damaged: " + kRunsPastItsEndText,
       3,
       ""},
      {"a text file",
       notes,
       Cat({notes, notes}),
       {},
       TUnreadable::kNeither,
       "h - not merged: it holds no history records",
       3,
       ""},
      {"a text file, both ways",
       notes,
       Cat({notes, notes}),
       {"--both-ways"},
       TUnreadable::kNeither,
       "h - not merged: it holds no history records",
       3,
       ""},
      {"a text file, a dry run",
       notes,
       Cat({notes, notes}),
       {"--dry-run"},
       TUnreadable::kNeither,
       "h - not merged: it holds no history records",
       3,
       ""},
      {"stray bytes, no backups",
       stray,
       kNew,
       {"--no-backups"},
       TUnreadable::kNeither,
       "h" + kAdded,
       0,
       "korva-sync: The merge left out 5 bytes of \"{target}\" that belong to no record; its "
       "backup \"{target}.bak\" keeps them, whether backups are kept or not.\n"},
#ifndef _WIN32  // no permission bits there
      {"an unreadable target",
       kOld,
       kNew,
       {},
       TUnreadable::kTarget,
       "h - not merged: cannot open file \"{target}\". " + std::string(std::strerror(EACCES)),
       3,
       ""},
      {"an unreadable source",
       kOld,
       kNew,
       {},
       TUnreadable::kSource,
       "h - not merged: cannot open file \"{source}\". " + std::string(std::strerror(EACCES)),
       3,
       ""},
#endif
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path folder = temp_.Path() / std::to_string(number++);
    const fs::path target = folder / "target", source = folder / "source";
    Build(target, {File("h", c.target), File("g", kOld)});
    Build(source, {File("h", c.source), File("g", kNew)});
    const auto inPlace = [&](std::string text) {
      for (const auto& [placeholder, path] :
           {std::pair<std::string, fs::path>{"{target}", target}, {"{source}", source}}) {
        for (size_t at; (at = text.find(placeholder)) != std::string::npos;) {
          text.replace(at, placeholder.size(), PathText(path / "h"));
        }
      }
      return text;
    };
    std::string shellFirst;
#ifndef _WIN32
    if (c.unreadable != TUnreadable::kNeither) {
      fs::permissions((c.unreadable == TUnreadable::kTarget ? target : source) / "h",
                      fs::perms::none);
      // Root reads every file: the run is made as a plain user, who owns the folders.
      if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
          ADD_FAILURE() << "no setpriv(1) to run as a plain user";
          continue;
        }
        ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
          ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        shellFirst = "exec setpriv --reuid=65534 --regid=65534 --clear-groups ";
      }
    }
#endif
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {PathText(target), PathText(source)});
    const TSnapshot targetBefore = Snapshot(target), sourceBefore = Snapshot(source);
    const TResult r = Run(args, {}, shellFirst);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(WithoutClosingLines(r.err), inPlace(c.err));
    const bool bothWays = c.options == std::vector<std::string>{"--both-ways"};
    std::vector<std::string> lines = Lines(r.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"g" + kAdded + (bothWays ? ", 0 to the source" : ""),
                                               inPlace(c.line)}));

#ifndef _WIN32
    fs::permissions(target / "h", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(source / "h", fs::perms::owner_read | fs::perms::owner_write);
#endif
    if (c.options == std::vector<std::string>{"--dry-run"}) {
      EXPECT_EQ(Snapshot(target), targetBefore);
      EXPECT_EQ(Snapshot(source), sourceBefore);
      continue;
    }
    EXPECT_EQ(ReadFile(target / "g"), kNew);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(target / "h"), kNew);
      EXPECT_EQ(ReadFile(target / "h.bak"), stray);
    } else {
      EXPECT_EQ(ReadFile(target / "h"), c.target);
      EXPECT_FALSE(fs::exists(target / "h.merging"));
    }
    EXPECT_EQ(ReadFile(source / "h"), c.source) << "the source was written";
  }
}

#ifndef _WIN32
// A pair whose target of under 1 KiB is saved whole and whose merge is over 1 KiB: under a file
// size limit of 1 KiB (as on a full disk) the rewrite fails once it has begun, and the target
// is put back from its saved copy.
const Bytes kUnderOneKiB = Cat({e1, Event(1, 7, 2.5, "", std::string(800, 'x')), e3});
const Bytes kOverOneKiB = Cat({e1, e2, Event(1, 7, 2.5, "", std::string(800, 'x')), e3,
                               Event(1, 8, 4.0, "", std::string(300, 'y'))});
const std::string kOneKiBAtMost = "trap '' XFSZ; ulimit -f 2; exec ";
#endif

// A run that ended early exits 1 even when it left a name alone before: what it did not get
// to matters more.
TEST_F(KorvaSyncTest, AnEarlyEndOutranksNamesLeftAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "a file size limit, to make the merge fail, is a POSIX shell's";
#else
  const fs::path target = temp_.Path() / "t2", source = temp_.Path() / "s2";
  // h is not merged (its saved copy is empty, as earlier versions left their marker); the
  // merge of the other file fails.
  Build(target, {File("h", kOld), File("h.merging", {})});
  Build(source, {File("h", kNew)});
  // The folder's listing order is the file system's: a second name is wanted that comes
  // after h, which a dry run shows.
  std::string second;
  for (int i = 0; i < 32 && second.empty(); ++i) {
    const std::string name = "x" + std::to_string(i);
    WriteFile(target / name, kUnderOneKiB);
    WriteFile(source / name, kOverOneKiB);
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
  const TResult r = Run({PathText(target), PathText(source)}, {}, kOneKiBAtMost);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0].rfind("h - not merged: ", 0), 0u) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(second + " - not merged: its rewrite failed: ")) << lines[1];
  EXPECT_EQ(ReadFile(target / second), kUnderOneKiB);
#endif
}

// A merge that fails puts the target back from its saved copy: stderr says so once, then gives
// the failure.
TEST_F(KorvaSyncTest, AFailedMergeTellsOfTheRestoreOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a file size limit, to make the merge fail, is a POSIX shell's";
#else
  Build(Target(), {File("h", kUnderOneKiB)});
  Build(Source(), {File("h", kOverOneKiB)});
  const TResult r =
      Run({"--no-backups", PathText(Target()), PathText(Source())}, {}, kOneKiBAtMost);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(err[0], "korva-sync: The target file \"" + PathText(Target() / "h") +
                        "\" was restored from its saved copy \"" +
                        PathText(Target() / "h.merging") + "\".");
  EXPECT_EQ(err[1].rfind("korva-sync: ", 0), 0u) << err[1];
  EXPECT_NE(err[1].find("\"" + PathText(Target() / "h") + "\""), std::string::npos) << err[1];
  EXPECT_NE(err[1].find(std::strerror(EFBIG)), std::string::npos) << err[1];
  EXPECT_EQ(err[1].find("restored"), std::string::npos) << err[1];
  // The names its lines say were equal, in the file system's order before h, and not reached
  // (no copies were asked for).
  const std::vector<std::string> lines = Lines(r.out);
  const auto equal = std::count(lines.begin(), lines.end(), "e files equal");
  const auto notReached = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
    return line.ends_with(" - not reached");
  });
  // h, whose rewrite failed, is left alone as its line says.
  EXPECT_EQ(err[2], "korva-sync: 0 merged, " + std::to_string(equal) +
                        " equal, 0 copied, 1 left alone, " + std::to_string(notReached) +
                        " not reached");
  EXPECT_EQ(ReadFile(Target() / "h"), kUnderOneKiB);
  EXPECT_EQ(ReadFile(Target() / "h.bak"), kUnderOneKiB);
#endif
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

// --check: a look inside one folder's history files, before or after a run.
// Two events of a day in 2005, of 30 and 31 bytes.
const Bytes kDay1 = Event(1, 7, 38353.5, "", "hello");
const Bytes kDay2 = Event(1, 8, 38354.25, "", "world!");
const std::string kTwoDays =
    " - 2 events, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 (2005-01-02 "
    "06:00:00 UTC)";

// 0 when nothing is wrong with any file, 3 when something is with some, or one cannot be
// read; 2 for a folder that is none, and for options --check does not take.
TEST_F(KorvaSyncTest, CheckTellsByItsStatusWhetherAnythingIsWrong) {
  const fs::path whole = temp_.Path() / "whole", stray = temp_.Path() / "stray",
                 held = temp_.Path() / "held";
  Build(whole, {File("a", Cat({kDay1, kDay2})), File("b", kOld), File("notes.txt", {1, 2})});
  Build(stray, {File("a", Cat({kDay1, kDay2})), File("b", Cat({kOld, testing_history::Raw({9})}))});
  Build(held, {File("a", Cat({kDay1, kDay2}))});
  const TFileStream holding(PathText(held / "a"), TFileMode::fmOpenRead);
  const std::string missing = PathText(temp_.Path() / "no-such-folder");
  const std::string aFile = PathText(whole / "a");
  const std::string tryHelp = "Try 'korva-sync --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--check", PathText(whole)}, 0, ""},
      {{"--check", PathText(stray)}, 3, ""},
      {{"--check", PathText(held)}, 3, ""},
      {{"--check", missing}, 2, "korva-sync: FOLDER '" + missing + "' does not exist\n"},
      {{"--check", aFile}, 2, "korva-sync: FOLDER '" + aFile + "' is not a folder\n"},
      {{"--check", ""}, 2, "korva-sync: FOLDER is empty\n" + tryHelp},
      {{"--check"}, 2, "korva-sync: --check takes one FOLDER\n" + tryHelp},
      {{"--check", PathText(whole), PathText(stray)},
       2,
       "korva-sync: --check takes one FOLDER\n" + tryHelp},
      {{"--check", "--dry-run", PathText(whole)},
       2,
       "korva-sync: --check takes no other option\n" + tryHelp},
      {{"--list", PathText(Target()), PathText(Source())},
       2,
       "korva-sync: --list needs --dry-run\n" + tryHelp},
  };
  for (const auto& c : cases) {
    const TResult r = Run(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what << r.out;
    EXPECT_EQ(r.err, c.err) << what;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << what;
    }
  }
  const std::vector<std::string> heldLines = Lines(Run({"--check", PathText(held)}).out);
  EXPECT_EQ(heldLines, (std::vector<std::string>{
                           "a - not checked: in use by another program",
                           "1 history file: 0 with nothing wrong, 0 with something wrong, 1 not "
                           "checked"}));
}

TEST_F(KorvaSyncTest, CheckPrintsALinePerHistoryFileAndASummary) {
  const fs::path folder = temp_.Path() / "folder";
  // The cut file's last record lacks its last 5 bytes; stray bytes lie between its records.
  Bytes cut = Cat({kDay1, testing_history::Raw({'?', '?'}), kDay2, kDay1});
  cut.resize(cut.size() - 5);
  Build(folder, {File("whole", Cat({kDay1, kDay2})), File("cut", cut), File("empty", {}),
                 File("whole.bak", {1})});
  std::vector<std::string> expected = {
      "cut - 2 events, 0 special records, 38353.5 (2005-01-01 12:00:00 UTC) to 38354.25 "
      "(2005-01-02 06:00:00 UTC) - wrong: 2 stray bytes: 2 at offset 30; the record at offset 63 "
      "is 30 bytes long, 5 past the end of the file",
      "empty - 0 events, 0 special records",
      "whole" + kTwoDays,
  };
#ifndef _WIN32  // Windows names hold no control characters
  WriteFile(folder / "tab\there", Cat({kDay1, kDay2}));
  expected.insert(expected.begin(), "\"tab\\there\"" + kTwoDays);
#endif
  const TResult r = Run({"--check", PathText(folder)});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
  EXPECT_EQ(lines.back(), std::to_string(expected.size()) +
                              " history files: " + std::to_string(expected.size() - 1) +
                              " with nothing wrong, 1 with something wrong");
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);
}

// --dry-run --list: under a merged name's line, one line per record its merge would add.
TEST_F(KorvaSyncTest, ADryRunListsTheRecordsItWouldAdd) {
  const std::vector<std::string> folders = {PathText(Target()), PathText(Source())};
  const TResult plain = Run({"--dry-run", "--copy-missing", folders[0], folders[1]});
  const TResult listed = Run({"--dry-run", "--list", "--copy-missing", folders[0], folders[1]});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err,
            "korva-sync: 1 merged, 1 equal, 1 copied, 0 left alone, 0 not reached\n"
            "korva-sync: dry run: nothing was changed\n");
  // h gains e2: stamped 2.0, no plausible date, so the number stands for it.
  std::vector<std::string> lines = Lines(listed.out);
  const auto h = std::find(lines.begin(), lines.end(), "h ------- 1 events added");
  ASSERT_NE(h, lines.end()) << listed.out;
  ASSERT_NE(h + 1, lines.end()) << listed.out;
  EXPECT_EQ(*(h + 1), "  2  who 8  kind 1  42 bytes  from the source");
  lines.erase(h + 1);
  EXPECT_EQ(lines, Lines(plain.out));

  // A record's data is cut to 80 characters when stdout is no terminal, and only printable
  // ASCII shows as it is.
  Build(Target(), {File("long", Cat({kDay1}))});
  Build(Source(),
        {File("long", Cat({kDay1, Event(2, 9, 38353.75, "info",
                                        "tab\there \xC3\xA9\x7f" + std::string(100, 'x'))}))});
  const std::vector<std::string> longLines =
      Lines(Run({"--dry-run", "--list", folders[0], folders[1]}).out);
  const auto longLine =
      std::find(longLines.begin(), longLines.end(), "long ------- 1 events added");
  ASSERT_NE(longLine, longLines.end());
  ASSERT_NE(longLine + 1, longLines.end());
  EXPECT_EQ(*(longLine + 1),
            "  2005-01-01 18:00:00  who 9  kind 2  141 bytes  tab.here ..." + std::string(19, 'x'));
  EXPECT_EQ((longLine + 1)->size(), 80u);
}

// A damaged source, on which the merge would fail, is left alone before anything is merged: a
// dry run that lists says where it is damaged and lists nothing under it, lists what the names
// beside it would gain, and tells by its status that a name was left alone. (A dry run that
// fails partway lists nothing for that name either: printed_lines_test.)
TEST_F(KorvaSyncTest, ADryRunListsNothingUnderADamagedName) {
  const fs::path target = temp_.Path() / "t2", source = temp_.Path() / "s2";
  Build(target, {File("h", kOld), File("g", kDay1)});
  Build(source, {File("h", kRunsPastItsEnd), File("g", Cat({kDay1, kDay2}))});
  const TResult r = Run({"--dry-run", "--list", PathText(target), PathText(source)});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(WithoutClosingLines(r.err), "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // g's line and the record under it stay together, wherever g is listed.
  if (lines[0].starts_with("h")) std::rotate(lines.begin(), lines.begin() + 1, lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"g ------- 1 events added",
                                      "  2005-01-02 06:00:00  who 8  kind 1  31 bytes  world!",
                                      "h - not merged: \"" + PathText(source / "h") +
                                          "\" is damaged: " + kRunsPastItsEndText}));
}

#ifndef _WIN32
// On a terminal the lines of records are cut to its width.
TEST_F(KorvaSyncTest, ADryRunListCutsItsLinesToTheTerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // script(1) runs the program on a terminal of its own, whose width stty sets.
  const fs::path out = temp_.Path() / "terminal";
  const std::string inner = "stty cols 25 rows 10; exec '" + KorvaSyncPath() +
                            "' --dry-run --list '" + PathText(Target()) + "' '" +
                            PathText(Source()) + "'";
  const std::string command =
      "script -qec \"" + inner + "\" /dev/null </dev/null >'" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes bytes = ReadFile(out);
  const std::string text(bytes.begin(), bytes.end());
  // (A terminal ends each line with "\r\n".)
  EXPECT_NE(text.find("h ------- 1 events added\r\n  2  who 8  kind 1  42 by\r\n"),
            std::string::npos)
      << text;
}
#endif

}  // namespace
