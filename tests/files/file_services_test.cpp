#include "file_services.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "folder_builder.h"

namespace {

using namespace testing_folders;
namespace files = file_services;

// What the system reports for the failures these tests provoke, and a name that shows the
// system's names pass through unchanged.
#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
constexpr int kIsAFolder = ERROR_ACCESS_DENIED;  // Windows puts no file where a folder stands
const std::string kOddName = "\xd0\xb8\xd1\x81\xd1\x82";  // UTF-8 of a UTF-16 name
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;
constexpr int kIsAFolder = EISDIR;
const std::string kOddName = "\xff\xfe";  // bytes that are no UTF-8
#endif

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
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
  std::vector<std::string> names = files::ListRegularFiles(PathText(temp_.Path()) + "/");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "with.ext", kOddName}));

  for (const std::string& name : {std::string("plain"), std::string("with.ext"), kOddName}) {
    EXPECT_TRUE(files::RegularFileExists(At(name))) << name;
  }
  for (const char* name : {"folder", "link", "dangling", "fifo", "missing"}) {
    EXPECT_FALSE(files::RegularFileExists(At(name))) << name;
  }
  EXPECT_TRUE(files::ListRegularFiles(At("missing") + "/").empty());
}

TEST_F(FileServicesTest, AnEmptyFolderTextListsTheCurrentFolder) {
  Build(temp_.Path(), {File("here", {1})});
  const fs::path old = fs::current_path();
  fs::current_path(temp_.Path());
  const std::vector<std::string> names = files::ListRegularFiles("");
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
  EXPECT_EQ(files::CopyFileReplacing(At("from"), At("folder")).Error(), kIsAFolder);
#ifdef _WIN32
  // The text is in the system's language: it must at least be the system's own.
  EXPECT_EQ(files::SystemErrorText(kIsAFolder).find("system error"), std::string::npos);
#else
  EXPECT_EQ(files::SystemErrorText(EISDIR), "Is a directory");
#endif
  EXPECT_EQ(Snapshot(temp_.Path()), Describe({File("from", {1, 2, 3}), Folder("folder")}));
}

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
