// Runs on folders that fight back: awkward names, files and folders the run may not read or
// write, a disk that fills up, a file where a folder should be. Each ends with a clear error
// naming the file, or goes on as a run does, and loses nothing.
//
// Every run is made in a child process, so that it can drop root's rights (root reads and
// writes whatever the permission bits say) or get a file size limit of its own.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "run/sync_folders.h"
#include "stream/TFileStream.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_conversation;
using testing_run::Options;
using testing_run::TRecordedLines;
using namespace testing_folders;

const Bytes kMerged = kNew;
// The same conversation with longer messages: a file size limit can then let the run's lock
// file through and stop the saved copy or the merged file.
const Bytes kLongOld = Cat(
    {Event(1, 7, 1.0, "i", std::string(2000, 'h')), Event(1, 7, 3.0, "i", std::string(2000, 't'))});
const Bytes kLongNew = Cat({Event(1, 7, 1.0, "i", std::string(2000, 'h')),
                            Event(1, 8, 2.0, "ii", std::string(2000, 's')),
                            Event(1, 7, 3.0, "i", std::string(2000, 't'))});

constexpr uid_t kNobody = 65534;

enum class TEnding { kFinishes, kOpenError, kBackupCopyError, kMergeError, kOther };

// How the child runs: with this process's rights or a plain user's, and a file size limit.
struct TRunAs {
  bool plainUser = false;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

struct TRunResult {
  TEnding ending = TEnding::kOther;
  std::string message;
  std::vector<std::string> lines;
};

void PutText(std::string& out, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out += text;
}

std::string TakeText(const std::string& in, size_t& at) {
  uint32_t size = 0;
  std::memcpy(&size, in.data() + at, sizeof size);
  at += sizeof size;
  std::string text = in.substr(at, size);
  at += size;
  return text;
}

// The child's side: drops rights or sets the limit, runs, and writes the result to `fd`.
[[noreturn]] void RunChild(int fd, const std::string& target, const std::string& source,
                           const TSyncOptions& options, const TRunAs& as) {
  std::string out;
  if (as.plainUser && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    _exit(3);
  if (as.fileSizeLimit != RLIM_INFINITY) {
    // A write past the limit then fails with EFBIG, as on a full disk, instead of a signal.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{as.fileSizeLimit, as.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
  }
  TRecordedLines lines;
  TEnding ending = TEnding::kFinishes;
  std::string message;
  try {
    SyncFolders(target, source, lines, options);
  } catch (const EFOpenError& e) {
    ending = TEnding::kOpenError;
    message = e.what();
  } catch (const EBackupCopyError& e) {
    ending = TEnding::kBackupCopyError;
    message = e.what();
  } catch (const EMergeError& e) {
    ending = e.Restored() ? TEnding::kMergeError : TEnding::kOther;
    message = e.what();
  } catch (const std::exception& e) {
    ending = TEnding::kOther;
    message = e.what();
  }
  out.push_back(static_cast<char>(ending));
  PutText(out, message);
  for (const std::string& line : lines.lines) PutText(out, line);
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) _exit(5);
    p += n;
    left -= static_cast<size_t>(n);
  }
  _exit(0);
}

TRunResult RunInChild(const fs::path& target, const fs::path& source, const TSyncOptions& options,
                      const TRunAs& as) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunChild(fds[1], target.string(), source.string(), options, as);
  }
  close(fds[1]);
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
  TRunResult result;
  if (in.empty()) return result;
  result.ending = static_cast<TEnding>(in[0]);
  size_t at = 1;
  result.message = TakeText(in, at);
  while (at < in.size()) result.lines.push_back(TakeText(in, at));
  return result;
}

// Hands the folders to the plain user the child becomes.
void GiveToPlainUser(const fs::path& folder) {
  ASSERT_EQ(lchown(folder.c_str(), kNobody, kNobody), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
}

struct THostileCase {
  std::string title;
  TFolderSpec target;
  TFolderSpec source;
  TSyncOptions options;
  TRunAs as;
  // Applied to the built folders before the run: permission bits, a file in a folder's place.
  std::function<void(const fs::path& target, const fs::path& source)> prepare;
  TEnding ending;
  std::vector<std::string> errorMentions;  // parts of the error's message
  std::vector<std::string> lines;          // in any order; {target} and {source} the folders
  TFolderSpec targetAfter;                 // what the target folder then holds
};

void ReplaceByFile(const fs::path& folder) {
  fs::remove_all(folder);
  WriteFile(folder, kOld);
}

std::vector<THostileCase> Cases() {
  const std::string weird = "\xff\xfe not text";
  const std::string roomForBackup(251, 'y');  // + ".bak" is 255, the longest name
  const std::string roomForMarker(247, 'z');  // + ".merging" is 255
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const TRunAs plain{true, RLIM_INFINITY};
  return {
      {"names with spaces, leading dashes and bytes that are not text",
       {File("a b", kOld), File("-rf", kOld), File("--help", kOld), File(weird, kOld)},
       {File("a b", kNew), File("-rf", kNew), File("--help", kNew), File(weird, kNew),
        File("- n", kNew)},
       Options(false, true),
       {},
       nothing,
       TEnding::kFinishes,
       {},
       {"a b" + kAdded, "-rf" + kAdded, "--help" + kAdded, weird + kAdded, "- n - copyed"},
       {File("a b", kMerged), File("-rf", kMerged), File("--help", kMerged), File(weird, kMerged),
        File("- n", kNew)}},
      // The backup's name would fit, but its saved copy's, under which the backup is made,
      // would not: that is the name's own trouble at every run, so it is left alone before its
      // target is written, and the run goes on.
      {"a name of 251 bytes, with room for its backup but not its saved copy",
       {File(roomForBackup, kOld), File("g", kOld)},
       {File(roomForBackup, kNew), File("g", kNew)},
       Options(true, false),
       {},
       nothing,
       TEnding::kFinishes,
       {},
       {roomForBackup + " - not merged: its saved copy's name \"{target}/" + roomForBackup +
            ".merging\" would be too long for the file system",
        "g" + kAdded},
       {File(roomForBackup, kOld), File("g", kMerged), File("g.bak", kOld)}},
      {"a name of 247 bytes, with just room for its saved copy",
       {File(roomForMarker, kOld)},
       {File(roomForMarker, kNew)},
       Options(true, false),
       {},
       nothing,
       TEnding::kFinishes,
       {},
       {roomForMarker + kAdded},
       {File(roomForMarker, kMerged), File(roomForMarker + ".bak", kOld)}},
      // A file the run may not read is that name's trouble, at every run: its line says why,
      // and the names beside it are merged.
      {"an unreadable target file",
       {File("h", kOld), File("g", kOld)},
       {File("h", kNew), File("g", kNew)},
       Options(true, false),
       plain,
       [](const fs::path& t, const fs::path&) { fs::permissions(t / "h", fs::perms::none); },
       TEnding::kFinishes,
       {},
       {"h - not merged: cannot open file \"{target}/h\". Permission denied", "g" + kAdded},
       {File("h", kOld), File("g", kMerged), File("g.bak", kOld)}},
      {"an unreadable source file",
       {File("h", kOld), File("g", kOld)},
       {File("h", kNew), File("g", kNew)},
       Options(true, false),
       plain,
       [](const fs::path&, const fs::path& s) { fs::permissions(s / "h", fs::perms::none); },
       TEnding::kFinishes,
       {},
       {"h - not merged: cannot open file \"{source}/h\". Permission denied", "g" + kAdded},
       {File("h", kOld), File("g", kMerged), File("g.bak", kOld)}},
      // Found before anything is copied: nothing is left beside it, and the run goes on.
      {"a read-only target file",
       {File("h", kOld), File("g", kOld)},
       {File("h", kNew), File("g", kNew)},
       Options(true, false),
       plain,
       [](const fs::path& t, const fs::path&) {
         fs::permissions(t / "h", fs::perms::owner_read | fs::perms::group_read);
       },
       TEnding::kFinishes,
       {},
       {"h - not merged: the file is read-only", "g" + kAdded},
       {File("h", kOld), File("g", kMerged), File("g.bak", kOld)}},
      {"a read-only target folder",
       {File("h", kOld)},
       {File("h", kNew), File("n", kNew)},
       Options(true, true),
       plain,
       [](const fs::path& t, const fs::path&) {
         fs::permissions(t, fs::perms::owner_read | fs::perms::owner_exec);
       },
       TEnding::kBackupCopyError,
       {"/target/h.merging\"", "Permission denied"},
       {"h"},
       {File("h", kOld)}},
      // Nothing of it is listed, so every source file looks like one only the source has: the
      // copy phase must not put the source's file over the target's.
      {"a target folder that cannot be listed",
       {File("h", kOld)},
       {File("h", kNew)},
       Options(true, true),
       plain,
       [](const fs::path& t, const fs::path&) {
         fs::permissions(t, fs::perms::owner_write | fs::perms::owner_exec);
       },
       TEnding::kFinishes,
       {},
       {"h - not copied: the target folder already has a file of that name"},
       {File("h", kOld)}},
      // Before anything else the run makes its lock file, which it removes again.
      {"a disk too full for the run's lock file",
       {File("h", kOld)},
       {File("h", kNew)},
       Options(true, false),
       {false, 10},
       nothing,
       TEnding::kOther,
       {"Cannot make the lock file \"", "/target/.korva.lock\"", "File too large"},
       {"h"},
       {File("h", kOld)}},
      {"a full disk while the backup is made",
       {File("h", kLongOld)},
       {File("h", kLongNew)},
       Options(true, false),
       {false, 1000},
       nothing,
       TEnding::kBackupCopyError,
       {"/target/h.merging\"", "File too large"},
       {"h"},
       {File("h", kLongOld)}},
      // The backup fits, the merged file does not: the target is put back from the backup,
      // which stays although backups are not kept.
      {"a full disk while the target is rewritten",
       {File("h", kLongOld)},
       {File("h", kLongNew)},
       Options(false, false),
       {false, kLongOld.size() + 5},
       nothing,
       TEnding::kMergeError,
       {"/target/h\" was restored from its saved copy", "File too large"},
       {"h - not merged: its rewrite failed: Write error in \"{target}/h\": File too large; it "
        "was put back from its saved copy"},
       {File("h", kLongOld), File("h.bak", kLongOld)}},
      // A folder that cannot be listed lists nothing; a copy into a file fails and says so.
      {"a file given as the target folder",
       {},
       {File("n", kNew)},
       Options(false, true),
       {},
       [](const fs::path& t, const fs::path&) { ReplaceByFile(t); },
       TEnding::kFinishes,
       {},
       {"n - not copied: Not a directory"},
       {}},
      {"a file given as the source folder",
       {File("h", kOld)},
       {},
       Options(false, true),
       {},
       [](const fs::path&, const fs::path& s) { ReplaceByFile(s); },
       TEnding::kFinishes,
       {},
       {"h"},
       {File("h", kOld)}},
  };
}

TEST(HostileFolders, EachEndsClearlyOrGoesOnAndLosesNothing) {
  for (const THostileCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path target = temp.Path() / "target";
    const fs::path source = temp.Path() / "source";
    Build(target, c.target);
    Build(source, c.source);
    c.prepare(target, source);
    if (c.as.plainUser) GiveToPlainUser(temp.Path());
    const Bytes sourceBefore = fs::is_directory(source) ? Bytes() : ReadFile(source);
    const TSnapshot sourceSnapshot = fs::is_directory(source) ? Snapshot(source) : TSnapshot();

    const TRunResult result = RunInChild(target, source, c.options, c.as);

    EXPECT_EQ(result.ending, c.ending) << result.message;
    for (const std::string& part : c.errorMentions) {
      EXPECT_NE(result.message.find(part), std::string::npos)
          << part << " not in " << result.message;
    }
    std::vector<std::string> lines = result.lines, expected = c.lines;
    for (std::string& line : expected) {
      for (const auto& [placeholder, folder] :
           {std::pair<std::string, fs::path>{"{target}", target}, {"{source}", source}}) {
        if (const size_t at = line.find(placeholder); at != std::string::npos) {
          line.replace(at, placeholder.size(), folder.string());
        }
      }
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);

    // Root again from here: the bits set for the run do not hide what is on disk.
    if (fs::is_directory(target)) {
      fs::permissions(target, fs::perms::owner_all);
      EXPECT_EQ(Snapshot(target), Describe(c.targetAfter));
    } else {
      EXPECT_EQ(ReadFile(target), kOld) << "the file given as the target folder was written";
    }
    if (fs::is_directory(source)) {
      EXPECT_EQ(Snapshot(source), sourceSnapshot) << "the source was written";
    } else {
      EXPECT_EQ(ReadFile(source), sourceBefore) << "the file given as the source was written";
    }
  }
}

}  // namespace
