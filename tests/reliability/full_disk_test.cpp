// A disk that fills while a target is rewritten. Putting the target back must not need the
// space the rewrite ran out of: right after the run that failed, the target is its old content.
// The disk is a small file system of its own (tmpfs), which only root may mount; elsewhere the
// test is skipped.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <fstream>

#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/sync_options.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using testing_run::TRecordedLines;

// A file system of `bytes` mounted at `at`, unmounted at the end.
class TSmallDisk {
 public:
  TSmallDisk(const fs::path& at, int64_t bytes) : at_(at) {
    fs::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("korva-test", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool Mounted() const { return mounted_; }
  int64_t Free() const {
    struct statvfs st {};
    ::statvfs(at_.c_str(), &st);
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(FullDisk, ATargetWhoseRewriteRanOutOfSpaceIsItsOldContentRightAfter) {
  TTempFolder temp;
  TSmallDisk disk(temp.Path() / "disk", 6 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << "no small file system to fill (mounting needs root)";
  history_gen::HistoryGenerator generator(9);
  // The merge is much longer than the old target, which it shares only its start with.
  const history_gen::HistoryPair pair =
      generator.MakePair({.targetBytes = 1200 * 1024, .targetOwn = 0.1, .sourceOwn = 0.6});
  const fs::path target = temp.Path() / "disk" / "t", source = temp.Path() / "s";
  Build(target, {File("h", pair.target.bytes)});
  Build(source, {File("h", pair.source.bytes)});
  // Room for the saved copy and a little more: the merged file does not fit, and putting the
  // target back by copying its saved copy beside it would not either.
  const int64_t room = static_cast<int64_t>(pair.target.bytes.size()) + 320 * 1024;
  {
    std::ofstream filler(temp.Path() / "disk" / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    for (int64_t left = disk.Free() - room; left > 0; left -= 4096) {
      filler.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, 4096)));
    }
  }
  TRecordedLines lines;
  EXPECT_ANY_THROW(
      SyncFolders(PathText(target), PathText(source), lines, testing_run::Options(false, false)));
  EXPECT_EQ(ReadFile(target / "h"), pair.target.bytes) << "the target is not its old content";
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(lines.lines[0].starts_with("h - not merged: its rewrite failed: ") &&
              lines.lines[0].ends_with("; it was put back from its saved copy"))
      << lines.lines[0];
}

}  // namespace
