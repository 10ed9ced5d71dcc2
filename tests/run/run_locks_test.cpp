// A run's lock file in each folder it writes: another run's lock leaves the folders alone,
// one a run of this computer left behind when its process ended is taken over, one of another
// computer never is, and a run's own lock is gone after it however it ends.

#include "run/TRunLocks.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>

#include "files/lock_file.h"
#include "platform/io_faults.h"
#include "run/check_folder.h"
#include "run/sync_folders.h"
#include "support/first_copy_fails.h"
#include "support/folder_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"
#include "support/system_errors.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_run::Options;
using testing_run::TRecordedLines;

const std::string kLock = ".korva.lock";

// A process of this computer that waits until it is ended, as another run's would.
class TOtherProcess {
 public:
#ifdef _WIN32
  TOtherProcess() {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(program, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &process_));
  }
  long Id() const {
    return static_cast<long>(process_.dwProcessId);
  }
  void End() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
  }

 private:
  PROCESS_INFORMATION process_{};
#else
  TOtherProcess() : pid_(fork()) {
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  long Id() const {
    return static_cast<long>(pid_);
  }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
#endif

 public:
  ~TOtherProcess() {
    End();
  }
  TOtherProcess(const TOtherProcess&) = delete;
  TOtherProcess& operator=(const TOtherProcess&) = delete;
};

// The id of a process of this computer that has ended.
long GoneProcess() {
  TOtherProcess process;
  const long id = process.Id();
  process.End();
  return id;
}

// A lock file as a run of `computer`'s process `process` makes it.
Bytes LockText(const std::string& computer, long process) {
  const std::string text = "Korva run\ncomputer: " + computer +
                           "\nprocess: " + std::to_string(process) +
                           "\nsince: 2027-01-05 10:00:00 UTC\nrun: 1\n";
  return Bytes(text.begin(), text.end());
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Keeps the notices, and looks at the folders' locks at each name begun.
class TWatch final : public TSyncObserver {
 public:
  explicit TWatch(std::vector<fs::path> locked) : locked_(std::move(locked)) {}
  void Notice(const std::string& message) override { notices.push_back(message); }
  void NameBegun(const std::string&) override {
    for (const fs::path& folder : locked_) {
      const std::string text = fs::exists(folder / kLock) ? Text(ReadFile(folder / kLock)) : "";
      lockedAsItSays = lockedAsItSays &&
                       text.starts_with("Korva run\ncomputer: " + file_services::ComputerName() +
                                        "\nprocess: " + std::to_string(file_services::ProcessId()) +
                                        "\nsince: ");
    }
    ++names;
    if (names == stopAt) stop_ = true;
  }
  bool StopRequested() override { return stop_; }

  std::vector<std::string> notices;
  bool lockedAsItSays = true;
  int names = 0;
  int stopAt = 0;

 private:
  std::vector<fs::path> locked_;
  bool stop_ = false;
};

struct TFolders {
  TTempFolder temp;
  fs::path target = temp.Path() / "t";
  fs::path source = temp.Path() / "s";
  TFolders() {
    Build(target, {File("h", kOld), File("e", kOld)});
    Build(source, {File("h", kNew), File("e", kOld)});
  }
};

TEST(RunLocks, AnotherRunsLockLeavesTheFoldersAloneAndSaysWhose) {
  TOtherProcess other;
  const std::string here = file_services::ComputerName();
  struct TCase {
    const char* title;
    std::string computer;
    long process;
    bool inSource;
    TSyncOptions options;
  };
  TSyncOptions bothWays = Options(true, true);
  bothWays.bothWays = true;
  const std::vector<TCase> cases = {
      {"a live process of this computer", here, other.Id(), false, Options(true, true)},
      {"another computer's, whose process this one cannot see", "elsewhere", GoneProcess(), false,
       Options(true, true)},
      {"in the source of a both-ways run", here, other.Id(), true, bothWays},
      {"in the source, which a one-way run reads", here, other.Id(), true, Options(true, true)},
      {"in a dry run", here, other.Id(), false, Options(true, true, true)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    TFolders f;
    const fs::path locked = c.inSource ? f.source : f.target;
    WriteFile(locked / kLock, LockText(c.computer, c.process));
    const TSnapshot target = Snapshot(f.target), source = Snapshot(f.source);
    TRecordedLines lines;
    std::string error;
    try {
      SyncFolders(PathText(f.target), PathText(f.source), lines, c.options);
    } catch (const EFolderNotLocked& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "The folder \"" + PathText(locked) + file_services::kPathSeparator +
                         "\" is in use by a run on computer \"" + c.computer + "\" (process " +
                         std::to_string(c.process) +
                         ") since 2027-01-05 10:00:00 UTC; should that run be gone, remove \"" +
                         PathText(locked / kLock) + "\"");
    // Nothing written, the other run's lock included, and no lock of this run's left.
    EXPECT_EQ(Snapshot(f.target), target);
    EXPECT_EQ(Snapshot(f.source), source);
  }
}

// Two runs of one process (as a test may make them): the second finds the first's lock,
// which names its own process, and leaves the folder alone all the same.
TEST(RunLocks, ASecondRunOfThisProcessLeavesTheFolderAlone) {
  TFolders f;
  class TSecondRun final : public TSyncObserver {
   public:
    explicit TSecondRun(const TFolders& folders) : f_(folders) {}
    void NameBegun(const std::string&) override {
      if (!error.empty()) return;
      TRecordedLines lines;
      try {
        SyncFolders(PathText(f_.target), PathText(f_.source), lines, Options(true, true));
        error = "none";
      } catch (const EFolderNotLocked& e) {
        error = e.what();
      }
    }
    std::string error;

   private:
    const TFolders& f_;
  } second(f);
  TRecordedLines lines;
  SyncFolders(PathText(f.target), PathText(f.source), lines, Options(true, true), &second);
  EXPECT_TRUE(second.error.find(" is in use by a run on computer \"" +
                                file_services::ComputerName() + "\" (process " +
                                std::to_string(file_services::ProcessId()) + ") since ") !=
              std::string::npos)
      << second.error;
  std::sort(lines.lines.begin(), lines.lines.end());
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"e files equal", "h" + kAdded}));
  EXPECT_FALSE(fs::exists(f.target / kLock));
}

TEST(RunLocks, ALockThatARunOfThisComputerLeftIsTakenOver) {
  const std::string here = file_services::ComputerName();
  struct TCase {
    const char* title;
    Bytes lock;
    std::string whose;
  };
  const long gone = GoneProcess();
  const std::vector<TCase> cases = {
      {"a process that has ended", LockText(here, gone),
       "process " + std::to_string(gone) + " on this computer, since 2027-01-05 10:00:00 UTC"},
      {"this process, whose run has ended", LockText(here, file_services::ProcessId()),
       "process " + std::to_string(file_services::ProcessId()) +
           " on this computer, since 2027-01-05 10:00:00 UTC"},
      // As a power cut can leave one: its name on disk, not its text.
      {"a run stopped while it made its lock", {}, "which it left before saying whose it was"},
      {"a run stopped halfway through its text", Bytes{'K', 'o', 'r', 'v', 'a'},
       "which it left before saying whose it was"},
  };
  for (const bool dryRun : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (dryRun ? ", dry run" : ""));
      TFolders f;
      WriteFile(f.target / kLock, c.lock);
      TWatch watch({});
      TRecordedLines lines;
      SyncFolders(PathText(f.target), PathText(f.source), lines, Options(true, false, dryRun),
                  &watch);
      // The lock is no history file.
      std::sort(lines.lines.begin(), lines.lines.end());
      EXPECT_EQ(lines.lines, (std::vector<std::string>{"e files equal", "h" + kAdded}));
      if (dryRun) {
        std::vector<std::string> checked;
        CheckFolder(PathText(f.target) + file_services::kPathSeparator,
                    [&checked](const TFileCheck& file) { checked.push_back(file.name); });
        std::sort(checked.begin(), checked.end());
        EXPECT_EQ(checked, (std::vector<std::string>{"e", "h"}));
      }
      const std::string path = "\"" + PathText(f.target / kLock) + "\"";
      if (dryRun) {
        // It writes nothing, the lock included, and says the next run takes it.
        EXPECT_EQ(watch.notices,
                  std::vector<std::string>{"The lock file " + path + " is of a run that is gone (" +
                                           c.whose +
                                           "); the next run that writes the folder removes it."});
        EXPECT_EQ(ReadFile(f.target / kLock), c.lock);
      } else {
        EXPECT_EQ(watch.notices,
                  std::vector<std::string>{"The lock file " + path + " of a run that is gone (" +
                                           c.whose + ") was taken over."});
        EXPECT_FALSE(fs::exists(f.target / kLock));
      }
    }
  }
}

// During the run its lock stands in each folder it writes, saying whose it is; after it,
// however it ended, none is left.
TEST(RunLocks, ARunsLockStandsWhileItRunsAndIsGoneAfterItHoweverItEnds) {
  struct TCase {
    const char* title;
    bool bothWays;
    bool copyFails;
    int stopAt;
  };
  for (const TCase& c :
       {TCase{"a run that finishes", false, false, 0}, TCase{"a both-ways run", true, false, 0},
        TCase{"a run that fails", false, true, 0},
        TCase{"a both-ways run that fails", true, true, 0},
        TCase{"a run that is stopped", true, false, 1}}) {
    SCOPED_TRACE(c.title);
    TFolders f;
    TSyncOptions options = Options(true, true);
    options.bothWays = c.bothWays;
    std::vector<fs::path> locked = {f.target};
    if (c.bothWays) locked.push_back(f.source);
    TWatch watch(locked);
    watch.stopAt = c.stopAt;
    TRecordedLines lines;
    std::optional<testing_faults::TFirstCopyFails> fails;
    if (c.copyFails) fails.emplace();
    bool ended = false;
    try {
      SyncFolders(PathText(f.target), PathText(f.source), lines, options, &watch);
    } catch (const std::exception&) {
      ended = true;
    }
    fails.reset();
    EXPECT_EQ(ended, c.copyFails || c.stopAt > 0);
    EXPECT_GT(watch.names, 0);
    EXPECT_TRUE(watch.lockedAsItSays);
    EXPECT_FALSE(fs::exists(f.target / kLock));
    EXPECT_FALSE(fs::exists(f.source / kLock));
    EXPECT_EQ(watch.notices, std::vector<std::string>{});
  }
}

// A lock that cannot be removed at the run's end is not passed over in silence, and the next
// run on this computer takes it over.
TEST(RunLocks, ALockThatCannotBeRemovedIsANoticeAndTheNextRunTakesItOver) {
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  Build(target, {File("e", kOld)});
  Build(source, {File("e", kOld)});
  const std::string path = "\"" + PathText(target / kLock) + "\"";
  TWatch watch({});
  TRecordedLines lines;
  // The run deletes nothing else: its one file is equal.
  io_faults::FailFirst(io_faults::TOperation::kDelete, testing_system::kInjectedError);
  SyncFolders(PathText(target), PathText(source), lines, Options(true, false), &watch);
  io_faults::FailOperation(0);
  EXPECT_EQ(lines.lines, std::vector<std::string>{"e files equal"});
  ASSERT_EQ(watch.notices.size(), 1u);
  EXPECT_TRUE(watch.notices[0].starts_with("Cannot remove the lock file " + path + ": "))
      << watch.notices[0];
  EXPECT_TRUE(watch.notices[0].ends_with("; the next run on this computer takes it over."));
  EXPECT_TRUE(fs::exists(target / kLock));

  TWatch next({});
  SyncFolders(PathText(target), PathText(source), lines, Options(true, false), &next);
  ASSERT_EQ(next.notices.size(), 1u);
  EXPECT_TRUE(next.notices[0].ends_with(") was taken over.")) << next.notices[0];
  EXPECT_FALSE(fs::exists(target / kLock));
}

}  // namespace
