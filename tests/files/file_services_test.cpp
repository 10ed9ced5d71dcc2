#include "files/file_services.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/io_faults.h"
#include "support/folder_builder.h"
#include "support/random_bytes.h"
#include "support/system_errors.h"

namespace {

using namespace testing_folders;
namespace files = file_services;

using namespace testing_system;
using testing_random::RandomBytes;

// A name that shows the system's names pass through unchanged.
#ifdef _WIN32
const std::string kOddName = "\xd0\xb8\xd1\x81\xd1\x82";  // UTF-8 of a UTF-16 name
#else
const std::string kOddName = "\xff\xfe";  // bytes that are no UTF-8
#endif

bool IsFile(const std::string& path) {
  return files::KindOf(path).kind == files::TFileKind::kRegularFile;
}
bool NothingAt(const std::string& path) {
  return files::KindOf(path).kind == files::TFileKind::kNothing;
}

class FileServicesTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return PathText(temp_.Path() / PathFrom(name)); }
#ifndef _WIN32
  void MakeFifo(const std::string& name) const {
    ASSERT_EQ(::mkfifo(At(name).c_str(), 0600), 0) << std::strerror(errno);
  }
#endif

  TTempFolder temp_;
};

// Only regular files count: a FIFO would hang whoever opens it, a link leads out of the folder.
TEST_F(FileServicesTest, OnlyRegularFilesAreListedAndExist) {
  Build(temp_.Path(),
        {File("plain", {1}), File("with.ext", {2}), File(kOddName, {3}), Folder("folder")});
#ifndef _WIN32  // making a symbolic link takes a privilege on Windows, and it has no FIFOs
  Build(temp_.Path(), {Link("link", "plain"), Link("dangling", "nowhere")});
  MakeFifo("fifo");
#endif
  files::TFolderListing listing = files::ListFolder(PathText(temp_.Path()) + "/");
  std::sort(listing.regularFiles.begin(), listing.regularFiles.end());
  EXPECT_EQ(listing.regularFiles, (std::vector<std::string>{"plain", "with.ext", kOddName}));
  // Everything else is named too, so that a run knows which names it need not look at.
  std::sort(listing.otherEntries.begin(), listing.otherEntries.end());
#ifdef _WIN32
  EXPECT_EQ(listing.otherEntries, std::vector<std::string>{"folder"});
#else
  EXPECT_EQ(listing.otherEntries, (std::vector<std::string>{"dangling", "fifo", "folder", "link"}));
#endif
  EXPECT_EQ(listing.readError, 0);

  for (const std::string& name : {std::string("plain"), std::string("with.ext"), kOddName}) {
    EXPECT_TRUE(IsFile(At(name))) << name;
  }
  for (const char* name : {"folder", "link", "dangling", "fifo", "missing"}) {
    EXPECT_FALSE(IsFile(At(name))) << name;
  }
  const files::TFolderListing missing = files::ListFolder(At("missing") + "/");
  EXPECT_TRUE(missing.regularFiles.empty() && missing.otherEntries.empty());
}

// A look the system fails to answer must not pass for "nothing there": a run would skip a
// merge, or copy over a file, on it. A name too long for the file system names nothing, and on
// POSIX so does a path through a file where a folder should be.
TEST_F(FileServicesTest, KindOfTellsAFileNothingSomethingElseAndNoAnswerApart) {
  Build(temp_.Path(), {File("plain", {1}), Folder("folder")});
#ifndef _WIN32
  Build(temp_.Path(), {Link("link", "plain"), Link("dangling", "nowhere")});
  MakeFifo("fifo");
#endif
  const struct {
    std::string name;
    files::TFileKind kind;
  } cases[] = {
      {"plain", files::TFileKind::kRegularFile},
      {"missing", files::TFileKind::kNothing},
      {"missing/below", files::TFileKind::kNothing},
      {std::string(300, 'n'), files::TFileKind::kNothing},
      {"folder", files::TFileKind::kSomethingElse},
#ifndef _WIN32
      // (Windows answers this with an error it gives for other things too: "cannot tell".)
      {"plain/below", files::TFileKind::kNothing},
      {"link", files::TFileKind::kSomethingElse},
      {"dangling", files::TFileKind::kSomethingElse},
      {"fifo", files::TFileKind::kSomethingElse},
#endif
  };
  for (const auto& c : cases) {
    const files::TKindResult kind = files::KindOf(At(c.name));
    EXPECT_EQ(kind.kind, c.kind) << c.name << ": error " << kind.error;
    EXPECT_EQ(kind.error, 0) << c.name;
  }

  for (const char* name : {"plain", "missing"}) {
    io_faults::FailOperation(1);
    const files::TKindResult kind = files::KindOf(At(name));
    io_faults::FailOperation(0);
    EXPECT_EQ(kind.kind, files::TFileKind::kUnknown) << name;
#ifdef _WIN32
    EXPECT_EQ(kind.error, ERROR_IO_DEVICE) << name;
#else
    EXPECT_EQ(kind.error, EIO) << name;
#endif
  }
}

// A listing that fails partway says so: the names it got are not all there are.
TEST_F(FileServicesTest, AListingThatFailsPartwaySaysWhy) {
  Build(temp_.Path(), {File("a", {1}), File("b", {2}), File("c", {3})});
  // The open is the first operation, the first read the second.
  for (const long failing : {2L, 3L}) {
    io_faults::FailOperation(failing);
    const files::TFolderListing listing = files::ListFolder(PathText(temp_.Path()) + "/");
    io_faults::FailOperation(0);
#ifdef _WIN32
    EXPECT_EQ(listing.readError, ERROR_IO_DEVICE) << failing;
#else
    EXPECT_EQ(listing.readError, EIO) << failing;
#endif
    EXPECT_LT(listing.regularFiles.size(), 3u) << failing;
  }
}

TEST_F(FileServicesTest, AnEmptyFolderTextListsTheCurrentFolder) {
  Build(temp_.Path(), {File("here", {1})});
  const fs::path old = fs::current_path();
  fs::current_path(temp_.Path());
  const std::vector<std::string> names = files::ListFolder("").regularFiles;
  fs::current_path(old);
  EXPECT_EQ(names, std::vector<std::string>{"here"});
}

TEST_F(FileServicesTest, CopyReplacesWhateverStandsAtTheName) {
  const Bytes big = RandomBytes(3 * 1024 * 1024 + 5, 1);
  Build(temp_.Path(), {File("from", big), File("longer", RandomBytes(5 * 1024 * 1024, 2))});
  std::vector<std::string> targets = {"new", "longer"};
#ifndef _WIN32
  Build(temp_.Path(), {File("outside", {9, 9}), Link("link", "outside")});
  ASSERT_EQ(::chmod(At("from").c_str(), 0640), 0);
  MakeFifo("fifo");
  targets.insert(targets.end(), {"link", "fifo"});
#endif

  for (const std::string& to : targets) {
    const files::TResult copied = files::CopyFileReplacing(At("from"), At(to));
    ASSERT_TRUE(copied) << to << ": " << files::SystemErrorText(copied.Error());
    EXPECT_EQ(ReadFile(At(to)), big) << to;
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::lstat(At(to).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << to;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << to;
#endif
  }
#ifndef _WIN32
  EXPECT_EQ(ReadFile(At("outside")), (Bytes{9, 9})) << "the copy wrote through the link";
#endif
}

// A copy that may only take a free name leaves whatever has it (another run's saved copy) as
// it is, and says the name is taken; given a free name, it takes it.
TEST_F(FileServicesTest, ACopyThatMayOnlyTakeAFreeNameReplacesNothing) {
  Build(temp_.Path(), {File("from", {1, 2, 3}), File("taken", {7}), Folder("folder")});
  for (const char* to : {"taken", "folder"}) {
    files::TCopyUnderWay copy;
    ASSERT_TRUE(files::StartCopy(At("from"), At(to), copy));
    const files::TResult finished = files::FinishCopy(copy, files::TNaming::kOnlyIfFree);
    EXPECT_EQ(finished.Error(), files::kNameTakenError) << to;
  }
  files::TCopyUnderWay copy;
  ASSERT_TRUE(files::StartCopy(At("from"), At("free"), copy));
  EXPECT_TRUE(files::FinishCopy(copy, files::TNaming::kOnlyIfFree));
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("from", {1, 2, 3}), File("taken", {7}),
                                              Folder("folder"), File("free", {1, 2, 3})}));
}

#ifndef _WIN32
// A file system of another kind (tmpfs) where there is one: the kernel's copy may refuse to
// cross file systems, and the copy goes on through a buffer.
TEST_F(FileServicesTest, CopyCrossesFileSystems) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  const fs::path from = shm / ("korva-copy-" + std::to_string(::getpid()));
  const Bytes bytes = RandomBytes(1024 * 1024 + 3, 3);
  WriteFile(from, bytes);
  const files::TResult copied = files::CopyFileReplacing(from.string(), At("copy"));
  fs::remove(from);
  ASSERT_TRUE(copied) << files::SystemErrorText(copied.Error());
  EXPECT_EQ(ReadFile(At("copy")), bytes);
}
#endif

TEST_F(FileServicesTest, AFailedCopyTellsWhyAndLeavesNothingBehind) {
  Build(temp_.Path(), {File("from", {1, 2, 3}), Folder("folder")});
  EXPECT_EQ(files::CopyFileReplacing(At("missing"), At("to")).Error(), kNoSuchFile);
  EXPECT_EQ(files::CopyFileReplacing(At("from"), At("no-such-folder/to")).Error(), kNoSuchFolder);
  EXPECT_EQ(files::CopyFileReplacing(At("from"), At("folder")).Error(), kIsAFolderError);
#ifdef _WIN32
  // The text is in the system's language: it must at least be the system's own.
  EXPECT_EQ(files::SystemErrorText(kIsAFolderError).find("system error"), std::string::npos);
#else
  EXPECT_EQ(files::SystemErrorText(EISDIR), "Is a directory");
#endif
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("from", {1, 2, 3}), Folder("folder")}));
}

// Names that the Win32 path parser would alter or take for a device: a trailing space or dot,
// CON, NUL. Each is listed, tested, copied to and from and removed under the name as listed.
TEST_F(FileServicesTest, EveryListedNameIsUsedAsListed) {
  const std::vector<std::string> names = {"abc ", "abc.", "CON", "nul", "com1", "x  .."};
  TFolderSpec files;
  for (size_t i = 0; i < names.size(); ++i) {
    files.push_back(File(names[i], {static_cast<unsigned char>(i), 7}));
  }
  files.push_back(File("plain", {9}));
  Build(AsListed(temp_.Path()), files);
  std::vector<std::string> listed = files::ListFolder(PathText(temp_.Path()) + "/").regularFiles;
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  expected.push_back("plain");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const Bytes bytes = {static_cast<unsigned char>(i), 7};
    EXPECT_TRUE(IsFile(At(name))) << name;
    EXPECT_FALSE(NothingAt(At(name))) << name;
    const files::TResult out = files::CopyFileReplacing(At(name), At("copy"));
    ASSERT_TRUE(out) << name << ": " << files::SystemErrorText(out.Error());
    EXPECT_EQ(ReadFile(AsListed(temp_.Path()) / "copy"), bytes) << name;
    const files::TResult in = files::CopyFileReplacing(At("plain"), At(name));
    ASSERT_TRUE(in) << name << ": " << files::SystemErrorText(in.Error());
    EXPECT_EQ(ReadFile(AsListed(temp_.Path()) / PathFrom(name)), Bytes{9}) << name;
    const files::TResult removed = files::RemoveFile(At(name));
    ASSERT_TRUE(removed) << name << ": " << files::SystemErrorText(removed.Error());
    EXPECT_TRUE(NothingAt(At(name))) << name;
  }
  EXPECT_EQ(Snapshot(AsListed(temp_.Path())),
            Describe({File("plain", {9}),
                      File("copy", {static_cast<unsigned char>(names.size() - 1), 7})}));
}

// Full paths of 259 characters (the most a Windows path buffer of 260 holds) and more, each
// with the names a run adds to it: its backup, its marker and the copy's own scratch name.
TEST_F(FileServicesTest, PathsNearAndPastTheOldLimitWork) {
  struct TCase {
    size_t pathLength;  // 0: as long as the name makes it
    size_t nameLength;  // 0: the rest of the path
  };
  // The last: a name whose backup's name is 255 characters, the longest a name can be.
  for (const TCase c : {TCase{250, 0}, {259, 0}, {300, 0}, {0, 251}}) {
    SCOPED_TRACE("a path of " + std::to_string(c.pathLength) + ", a name of " +
                 std::to_string(c.nameLength) + " characters");
    fs::path folder = temp_.Path() / std::to_string(c.pathLength + c.nameLength);
    // Folders of 100 characters, as every file system takes; the file's name is the rest.
    while (c.pathLength > 0 && PathText(folder).size() + 1 + 100 + 1 + 20 < c.pathLength) {
      folder /= std::string(100, 'f');
    }
    const size_t nameLength =
        c.nameLength > 0 ? c.nameLength : c.pathLength - PathText(folder).size() - 1;
    ASSERT_GT(nameLength, 10u);
    const std::string name(nameLength, 'n');
    Build(AsListed(folder), {File(name, {1, 2, 3})});
    const std::string path = PathText(folder / name);
    if (c.pathLength > 0) {
      ASSERT_EQ(path.size(), c.pathLength);
    }

    EXPECT_EQ(files::ListFolder(PathText(folder) + "/").regularFiles,
              std::vector<std::string>{name});
    EXPECT_TRUE(IsFile(path));
    const files::TResult copied = files::CopyFileReplacing(path, path + ".bak");
    ASSERT_TRUE(copied) << files::SystemErrorText(copied.Error());
    if (nameLength + 8 <= 255) {  // the marker's name fits: the old content is copied there
      const files::TResult marked = files::CopyFileReplacing(path, path + ".merging");
      ASSERT_TRUE(marked) << files::SystemErrorText(marked.Error());
      EXPECT_TRUE(IsFile(path + ".merging"));
      const files::TResult kept = files::RenameFileReplacing(path + ".merging", path + ".bak");
      ASSERT_TRUE(kept) << files::SystemErrorText(kept.Error());
      EXPECT_TRUE(NothingAt(path + ".merging"));
    }
    EXPECT_EQ(Snapshot(AsListed(folder)),
              Describe({File(name, {1, 2, 3}), File(name + ".bak", {1, 2, 3})}));
  }
}

// Folder texts as typed: relative to the current folder, or empty for the current folder.
TEST_F(FileServicesTest, RelativeAndEmptyFolderTextsNameTheCurrentFolder) {
  Build(temp_.Path(), {File("here", {1}), Folder("sub")});
  const fs::path old = fs::current_path();
  fs::current_path(temp_.Path());
  const std::string sub = std::string("sub") + files::kPathSeparator;
  const files::TResult bare = files::CopyFileReplacing("here", "there");
  const files::TResult relative = files::CopyFileReplacing("here", sub + "deeper");
  const bool exists = IsFile("there");
  const files::TResult marked = files::RenameFileReplacing("there", sub + "mark");
  const files::TResult removed = files::RemoveFile(sub + "deeper");
  const std::vector<std::string> listed = files::ListFolder(sub).regularFiles;
  fs::current_path(old);
  EXPECT_TRUE(bare) << files::SystemErrorText(bare.Error());
  EXPECT_TRUE(relative) << files::SystemErrorText(relative.Error());
  EXPECT_TRUE(exists);
  EXPECT_TRUE(marked) << files::SystemErrorText(marked.Error());
  EXPECT_TRUE(removed) << files::SystemErrorText(removed.Error());
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"mark"}));
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("here", {1}), Folder("sub")}));
}

// Each operation of a copy failed in turn, the original read-only or not, the destination
// new or there: a failure is reported, never passed off as success, and leaves the destination
// as it was or whole (a failure after the copy took its place), and no other file.
TEST_F(FileServicesTest, EveryFailedStepOfACopyIsReportedAndLeavesNoPart) {
  const Bytes bytes = RandomBytes(600 * 1024 + 7, 4);  // several pieces of a buffered copy
  for (const bool readOnly : {false, true}) {
    for (const bool replacing : {false, true}) {
      bool whole = false;
      for (long k = 1; !whole && k < 100; ++k) {
        SCOPED_TRACE(std::string(readOnly ? "read-only" : "writable") + " original, " +
                     (replacing ? "replacing" : "new") + " destination, operation " +
                     std::to_string(k) + " fails");
        TTempFolder temp;
        const std::string from = PathText(temp.Path() / "from");
        const std::string to = PathText(temp.Path() / "to");
        TFolderSpec before = {File("from", bytes)};
        if (replacing) before.push_back(File("to", {1, 2}));
        Build(temp.Path(), before);
        if (readOnly) fs::permissions(temp.Path() / "from", fs::perms::owner_read);
        io_faults::FailOperation(k);
        const files::TResult copied = files::CopyFileReplacing(from, to);
        const bool hit = io_faults::faults.hit;
        io_faults::FailOperation(0);
        whole = !hit;
        if (hit) {
          EXPECT_FALSE(copied) << "a failure passed for success";
        } else {
          ASSERT_TRUE(copied) << files::SystemErrorText(copied.Error());
        }
        TSnapshot after = Snapshot(temp.Path());
        EXPECT_EQ(after["from"], Describe({File("from", bytes)})["from"]);
        after.erase("from");
        const TSnapshot old = replacing ? Describe({File("to", {1, 2})}) : TSnapshot{};
        const TSnapshot copy = Describe({File("to", bytes)});
        if (copied) {
          EXPECT_EQ(after, copy);
          // The copy keeps the original's being read-only.
          EXPECT_EQ(fs::status(temp.Path() / "to").permissions() & fs::perms::owner_write,
                    fs::status(temp.Path() / "from").permissions() & fs::perms::owner_write);
        } else {
          EXPECT_TRUE(after == old || after == copy) << "a part or another file was left";
        }
        for (const char* name : {"from", "to"}) {
          if (fs::exists(temp.Path() / name)) {
            fs::permissions(temp.Path() / name, fs::perms::owner_all);
          }
        }
      }
      EXPECT_TRUE(whole) << "the copy never got through";
    }
  }
}

// Records the kinds of change the system calls report, in order, with their paths.
class TChangeLog final : public io_faults::TChangeListener {
 public:
  TChangeLog() { io_faults::changeListener = this; }
  ~TChangeLog() { io_faults::changeListener = nullptr; }
  TChangeLog(const TChangeLog&) = delete;
  TChangeLog& operator=(const TChangeLog&) = delete;

  void Changed(const io_faults::TChangeReport& report) override {
    changes.push_back({report.change, std::string(report.path)});
  }
  std::vector<std::pair<io_faults::TChange, std::string>> changes;
};

// A file system that keeps no mode or attributes (a FAT stick through FUSE answers ENOSYS, a
// share of one owner EPERM) still takes the copy, with the mode it gives, and the copy of a
// read-only original is flushed before it takes its name all the same. Any other refusal
// still fails the copy.
TEST_F(FileServicesTest, ACopyGoesOnWhereTheFileSystemKeepsNoModeAndIsStillFlushed) {
  struct TRefusal {
    int error;
    bool copyGoesOn;
  };
#ifdef _WIN32
  const std::vector<TRefusal> refusals = {
      {ERROR_INVALID_FUNCTION, true}, {ERROR_NOT_SUPPORTED, true}, {ERROR_IO_DEVICE, false}};
#else
  const std::vector<TRefusal> refusals = {
      {ENOSYS, true}, {EPERM, true}, {ENOTSUP, true}, {EIO, false}, {EACCES, false}};
#endif
  const Bytes bytes = RandomBytes(70 * 1024, 5);
  for (const TRefusal& refusal : refusals) {
    SCOPED_TRACE("the mode refused with " + files::SystemErrorText(refusal.error));
    TTempFolder temp;
    Build(temp.Path(), {File("from", bytes)});
    fs::permissions(temp.Path() / "from", fs::perms::owner_read);
    const std::string to = PathText(temp.Path() / "to");
    TChangeLog log;
    io_faults::FailFirst(io_faults::TOperation::kAttributes, refusal.error);
    const files::TResult copied = files::CopyFileReplacing(PathText(temp.Path() / "from"), to);
    const bool hit = io_faults::faults.hit;
    io_faults::FailOperation(0);
    ASSERT_TRUE(hit) << "the copy set no mode";
    fs::permissions(temp.Path() / "from", fs::perms::owner_all);
    if (!refusal.copyGoesOn) {
      EXPECT_EQ(copied.Error(), refusal.error);
      EXPECT_EQ(Snapshot(temp.Path()), Describe({File("from", bytes)}));
      continue;
    }
    ASSERT_TRUE(copied) << files::SystemErrorText(copied.Error());
    EXPECT_EQ(ReadFile(temp.Path() / "to"), bytes);
    // Not the original's: the mode the file system gave, which here lets the owner write.
    EXPECT_NE(fs::status(temp.Path() / "to").permissions() & fs::perms::owner_write,
              fs::perms::none);
    // The copy's flush comes before its rename.
    const auto flushed = std::find_if(log.changes.begin(), log.changes.end(), [](const auto& c) {
      return c.first == io_faults::TChange::kFileFlush &&
             c.second.find(".korva-") != std::string::npos;
    });
    const auto renamed = std::find_if(log.changes.begin(), log.changes.end(), [](const auto& c) {
      return c.first == io_faults::TChange::kRename;
    });
    EXPECT_TRUE(flushed != log.changes.end() && flushed < renamed) << "the copy was not flushed";
    fs::permissions(temp.Path() / "to", fs::perms::owner_all);
  }
}

// A name the destination's file system cannot hold (`q?m` on FAT, exFAT or NTFS) is refused
// when the copy takes it, as vfat answers (EINVAL) or exfat-fuse (ENOENT, the copy itself
// still there); on Windows ERROR_INVALID_NAME. The same numbers from another step, or an
// ENOENT because the copy has gone, are the system's reason as it is.
TEST_F(FileServicesTest, ANameTheFileSystemCannotHoldIsToldFromOtherFailures) {
  struct TCase {
    const char* title;
    io_faults::TOperation at;
    int error;
    bool nameNotHeld;
  };
  using io_faults::TOperation;
#ifdef _WIN32
  const std::vector<TCase> cases = {
      {"the name refused", TOperation::kRename, ERROR_INVALID_NAME, true},
      {"the folder gone at the naming", TOperation::kRename, ERROR_PATH_NOT_FOUND, false},
      {"a failed device at the naming", TOperation::kRename, ERROR_IO_DEVICE, false},
  };
#else
  const std::vector<TCase> cases = {
      {"the name refused as vfat does", TOperation::kRename, EINVAL, true},
      {"the name refused as exfat-fuse does", TOperation::kRename, ENOENT, true},
      {"a failed device at the naming", TOperation::kRename, EIO, false},
      {"EINVAL from the copy's own file", TOperation::kOpen, EINVAL, false},
  };
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    Build(temp.Path(), {File("from", {1, 2, 3})});
    io_faults::FailFirst(c.at, c.error);
    const files::TResult copied =
        files::CopyFileReplacing(PathText(temp.Path() / "from"), PathText(temp.Path() / "to"));
    io_faults::FailOperation(0);
    EXPECT_EQ(copied.Error(), c.error);
    EXPECT_EQ(copied.SaysNameNotHeld(), c.nameNotHeld);
    EXPECT_EQ(Snapshot(temp.Path()), Describe({File("from", {1, 2, 3})}));
  }
}

#ifndef _WIN32  // Windows removes no file that is open, as the copy is until its naming
// The copy gone before it takes its name: the system's "no such file" is its reason, not a
// name refused.
TEST_F(FileServicesTest, ACopyGoneBeforeItsNamingIsNoNameRefused) {
  class TRemoveCopyAtItsFlush final : public io_faults::TChangeListener {
   public:
    TRemoveCopyAtItsFlush() { io_faults::changeListener = this; }
    ~TRemoveCopyAtItsFlush() { io_faults::changeListener = nullptr; }
    void Changed(const io_faults::TChangeReport& report) override {
      if (report.change == io_faults::TChange::kFileFlush)
        fs::remove(PathFrom(std::string(report.path)));
    }
  };
  Build(temp_.Path(), {File("from", {1, 2, 3})});
  TRemoveCopyAtItsFlush remover;
  const files::TResult copied = files::CopyFileReplacing(At("from"), At("to"));
  EXPECT_EQ(copied.Error(), ENOENT);
  EXPECT_FALSE(copied.SaysNameNotHeld());
}
#endif

#ifdef _WIN32
// What Windows answers for a name it cannot hold, as the copy meets it.
TEST_F(FileServicesTest, ACopyToANameWindowsCannotHoldSaysSo) {
  Build(temp_.Path(), {File("from", {1, 2, 3})});
  const files::TResult copied = files::CopyFileReplacing(At("from"), At("q?m"));
  EXPECT_EQ(copied.Error(), ERROR_INVALID_NAME);
  EXPECT_TRUE(copied.SaysNameNotHeld());
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("from", {1, 2, 3})}));
}
#endif

#ifdef _WIN32
// Another program (a scanner, an indexer) holding a file with delete sharing makes its delete
// wait until it lets go. The name must be free at once all the same: a marker left standing
// would be taken for a stopped merge.
TEST_F(FileServicesTest, ARemovedFileIsGoneWhileAnotherProgramStillHoldsIt) {
  for (const auto remove : {&files::RemoveFile}) {
    Build(temp_.Path(), {File("c.merging", {})});
    const HANDLE other = CreateFileW(AsListed(temp_.Path() / "c.merging").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const files::TResult removed = remove(At("c.merging"));
    EXPECT_TRUE(removed) << files::SystemErrorText(removed.Error());
    EXPECT_TRUE(NothingAt(At("c.merging")));
    EXPECT_FALSE(IsFile(At("c.merging")));
    std::vector<std::string> listed = files::ListFolder(PathText(temp_.Path()) + "\\").regularFiles;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "c.merging"), 0);
    CloseHandle(other);
    // Once let go, nothing at all is left behind.
    EXPECT_EQ(Snapshot(temp_.Path()), TSnapshot{});
  }
}

// Holds a file as another program would for a moment: open with no sharing, then let go
// after `hold` (or at the end of the scope).
class THeldFile {
 public:
  THeldFile(const fs::path& path, std::chrono::milliseconds hold)
      : handle_(CreateFileW(AsListed(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        letGo_([this, hold] {
          WaitForSingleObject(stop_, static_cast<DWORD>(hold.count()));
          CloseHandle(handle_);
        }) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~THeldFile() {
    SetEvent(stop_);
    letGo_.join();
    CloseHandle(stop_);
  }

 private:
  HANDLE handle_;
  HANDLE stop_;
  std::thread letGo_;
};

// A brief hold by another program is waited out; a hold that lasts is reported as such.
TEST_F(FileServicesTest, AFileHeldForAMomentIsWaitedForAndOneHeldLongerIsNot) {
  using namespace std::chrono_literals;
  struct TStep {
    const char* title;
    std::function<files::TResult()> run;
    int heldError;  // what the system answers while the file is held
  };
  const std::vector<TStep> steps = {
      {"copy from it", [&] { return files::CopyFileReplacing(At("held"), At("copy")); },
       ERROR_SHARING_VIOLATION},
      // A file in use is not replaced, and the system says "access denied".
      {"copy over it", [&] { return files::CopyFileReplacing(At("other"), At("held")); },
       ERROR_ACCESS_DENIED},
      {"remove it", [&] { return files::RemoveFile(At("held")); }, ERROR_SHARING_VIOLATION},
      {"rename it", [&] { return files::RenameFileReplacing(At("held"), At("moved")); },
       ERROR_SHARING_VIOLATION},
      {"rename over it", [&] { return files::RenameFileReplacing(At("other"), At("held")); },
       ERROR_ACCESS_DENIED},
  };
  for (const TStep& step : steps) {
    for (const bool brief : {true, false}) {
      SCOPED_TRACE(std::string(step.title) + (brief ? ", held briefly" : ", held throughout"));
      Build(temp_.Path(), {File("held", {1}), File("other", {2})});
      files::TResult result = files::TResult::Success();
      {
        THeldFile held(temp_.Path() / "held", brief ? 300ms : 60s);
        result = step.run();
      }
      if (brief) {
        EXPECT_TRUE(result) << files::SystemErrorText(result.Error());
      } else {
        EXPECT_EQ(result.Error(), step.heldError);
      }
      fs::remove_all(temp_.Path());
      fs::create_directories(temp_.Path());
    }
  }
}
#endif

#ifdef _WIN32
// A copy only reads its original, and lets other readers read it meanwhile: a scanner that
// holds the file open for reading, sharing reading, does not stop it.
TEST_F(FileServicesTest, ACopyReadsBesideAnotherReader) {
  Build(temp_.Path(), {File("from", {1, 2, 3})});
  const HANDLE reader = CreateFileW(AsListed(temp_.Path() / "from").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const files::TResult copied = files::CopyFileReplacing(At("from"), At("to"));
  CloseHandle(reader);
  EXPECT_TRUE(copied) << files::SystemErrorText(copied.Error());
  EXPECT_EQ(ReadFile(At("to")), (Bytes{1, 2, 3}));
}
#endif

#ifndef _WIN32
// A file whose reads end before the size it had when the copy started: a sysfs attribute says
// it has a page of bytes and reads back far fewer, as a file cut during the copy would. The
// copy must fail as a failed read does, not leave a short copy.
TEST_F(FileServicesTest, ACopyThatEndsBeforeTheSizeFails) {
  std::string shortFile;
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                "/sys/kernel/profiling"}) {
    std::error_code error;
    const auto size = fs::file_size(candidate, error);
    if (!error && size > ReadFile(candidate).size()) {
      shortFile = candidate;
      break;
    }
  }
  if (shortFile.empty()) GTEST_SKIP() << "no file here reads back fewer bytes than its size";
  Build(temp_.Path(), {File("to", {1, 2, 3})});
  EXPECT_EQ(files::CopyFileReplacing(shortFile, At("to")).Error(), EIO) << shortFile;
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("to", {1, 2, 3})}));
}
#endif

TEST_F(FileServicesTest, RemoveDeletesAndTellsWhyNot) {
  Build(temp_.Path(), {File("gone", {1})});
  EXPECT_TRUE(files::RemoveFile(At("gone")));
  EXPECT_FALSE(fs::exists(At("gone")));
  EXPECT_EQ(files::RemoveFile(At("gone")).Error(), kNoSuchFile);
}

}  // namespace
