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
#include <sstream>

#include "folder_builder.h"
#include "history_builder.h"
#include "sample_conversation.h"
#ifdef _WIN32
#include "system_message.h"
#endif

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;

// What the system says when a backup cannot be made because a folder stands at its name.
#ifdef _WIN32
const int kIsAFolderError = ERROR_ACCESS_DENIED;
const std::string kIsAFolderText = SystemMessage(ERROR_ACCESS_DENIED);
#else
const int kIsAFolderError = EISDIR;
const std::string kIsAFolderText = "Is a directory";
#endif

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

TEST_F(KorvaSyncTest, UsageErrorsHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* inOut;  // nullptr: stdout stays empty
    const char* inErr;
  } cases[] = {
      {{}, 2, nullptr, "TARGET and SOURCE"},
      {{"only-one"}, 2, nullptr, "TARGET and SOURCE"},
      {{"a", "b", "c"}, 2, nullptr, "only TARGET and SOURCE"},
      {{"--keep", "a", "b"}, 2, nullptr, "unknown option '--keep'"},
      {{"--help"}, 0, "Usage: korva-sync [--no-backups] [--copy-missing] [--dry-run] TARGET", ""},
      {{"--version"}, 0, "korva-sync ", ""},
  };
  for (const auto& c : cases) {
    const TResult r = Run(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    if (c.inOut == nullptr) {
      EXPECT_EQ(r.out, "") << what;
    } else {
      EXPECT_NE(r.out.find(c.inOut), std::string::npos) << what << r.out;
    }
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << what << r.err;
  }
  // A usage error touches nothing.
  EXPECT_FALSE(fs::exists(Target() / "h.bak"));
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
  // The same folder twice: the first file cannot be opened a second time.
  const TResult same = Run({Target().string(), Target().string()});
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("in use"), std::string::npos) << same.err;
  std::vector<std::string> lines = Lines(same.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"e", "h", "u"}));

  // A folder where h's backup would go: the backup copy fails with the system's number.
  fs::create_directory(Target() / "h.bak");
  const TResult backup = Run({"--copy-missing", Target().string(), Source().string()});
  EXPECT_EQ(backup.status, 1);
  EXPECT_NE(backup.err.find("system error " + std::to_string(kIsAFolderError) + ": "),
            std::string::npos)
      << backup.err;
  EXPECT_NE(backup.err.find(kIsAFolderText), std::string::npos) << backup.err;
  EXPECT_EQ(Lines(backup.err).size(), 1u) << backup.err;
  EXPECT_EQ(std::count(backup.out.begin(), backup.out.end(), '\n'), 3) << backup.out;
  EXPECT_EQ(backup.out.find("copyed"), std::string::npos) << "the copy phase ran";
  EXPECT_EQ(ReadFile(Target() / "h"), kOld);

  // Lines that stdout cannot take are a failure a script must see.
  if (fs::exists("/dev/full")) {
    const TResult full = Run({"--dry-run", Target().string(), Source().string()}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write the lines to stdout"), std::string::npos) << full.err;
  }
}

}  // namespace
