#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/io_faults.h"
#include "stream/TFileStream.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"
#include "support/random_bytes.h"
#include "support/system_errors.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korva-stream-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Make(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  static Bytes Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

using testing_folders::PathText;
using testing_random::RandomBytes;
using testing_system::kNoSuchFileText;

// Writes "new" over the start of the three-byte file at `path` through one stream and returns
// what another stream then reads there.
std::string OverwriteAndReadBack(const std::string& path) {
  {
    TFileStream file(path, TFileMode::fmOpenWrite);
    file.WriteBuffer("new", 3);
    file.Close();
  }
  TFileStream file(path, TFileMode::fmOpenRead);
  char got[3];
  file.ReadBuffer(got, 3);
  return std::string(got, 3);
}

TEST_F(FileStreamTest, OpenFailuresNameTheFileAndTheReason) {
  const std::string missing = (dir_ / "missing").string();
  try {
    TFileStream s(missing, TFileMode::fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(kNoSuchFileText), std::string::npos) << e.what();
  }
  // Opening for writing never creates a file.
  EXPECT_THROW(TFileStream(missing, TFileMode::fmOpenWrite), EFOpenError);
  EXPECT_FALSE(fs::exists(missing));
}

#ifndef _WIN32
// Only a regular file is opened: a run whose file was replaced since its folder was listed must
// neither hang on a FIFO (no writer ever comes) nor follow a link out of its folders.
TEST_F(FileStreamTest, OnlyARegularFileOpens) {
  const std::string file = Make("file", {1, 2, 3});
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir_ / "link").string();
  fs::create_symlink(file, link);
  for (const std::string& path : {fifo, link, dir_.string()}) {
    for (const TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenWrite}) {
      try {
        TFileStream s(path, mode);
        ADD_FAILURE() << "opened " << path;
      } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_EQ(Contents(file), (Bytes{1, 2, 3}));
}
#endif

#ifndef _WIN32  // Windows lets no other open write the file meanwhile
// A small file is read through a window of its own size. Should it grow after the open, reads
// past that size still get every byte, a window at a time.
TEST_F(FileStreamTest, AFileThatGrowsAfterTheOpenIsReadToItsNewEnd) {
  for (const size_t before : {size_t{0}, size_t{10}, TFileStream::kSmallestWindow, size_t{5000},
                              TFileStream::kBufferSize + 7}) {
    SCOPED_TRACE(before);
    const Bytes start = RandomBytes(before, 1);
    const Bytes added = RandomBytes(150000, 2);
    const std::string path = Make("grows", start);
    TFileStream stream(path, TFileMode::fmOpenRead);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(added.data()),
               static_cast<std::streamsize>(added.size()));
    Bytes got(before + added.size() + 100);
    size_t done = 0;
    // Reads smaller than any window, and one larger.
    while (const size_t n = stream.Read(got.data() + done, done == 0 ? 3000 : 70000)) done += n;
    got.resize(done);
    Bytes want = start;
    want.insert(want.end(), added.begin(), added.end());
    EXPECT_EQ(got, want);
  }
}
#endif

TEST_F(FileStreamTest, AFileIsHeldWithoutSharing) {
  const std::string path = Make("held", {1, 2, 3});
  {
    TFileStream first(path, TFileMode::fmOpenRead);
    for (TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenWrite}) {
      try {
        TFileStream second(path, mode);
        FAIL() << "a second open succeeded";
      } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      }
    }
  }
  TFileStream again(path, TFileMode::fmOpenRead);  // released when the first closed
  EXPECT_EQ(again.Size(), 3);
}

#ifdef _WIN32
// Another program (a scanner, an indexer) that opens a file for a moment is waited out; one
// that holds it on is reported as holding it.
TEST_F(FileStreamTest, AFileHeldForAMomentIsWaitedForAndOneHeldLongerIsNot) {
  const std::string path = Make("held", {1, 2, 3});
  for (TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenWrite}) {
    const HANDLE other =
        CreateFileW(fs::path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::thread letGo([other] {
      Sleep(300);
      CloseHandle(other);
    });
    try {
      TFileStream file(path, mode);
      EXPECT_EQ(file.Size(), 3);
    } catch (const EFOpenError& e) {
      ADD_FAILURE() << e.what();
    }
    letGo.join();
  }
  const HANDLE other =
      CreateFileW(fs::path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  try {
    TFileStream file(path, TFileMode::fmOpenRead);
    ADD_FAILURE() << "opened a file another program holds";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  CloseHandle(other);
}

// Names that the Win32 path parser would alter or take for a device open as they are.
TEST_F(FileStreamTest, OpensNamesEndingInASpaceOrADotAndDeviceNames) {
  for (const wchar_t* name : {L"abc ", L"abc.", L"CON", L"nul"}) {
    const fs::path listed = fs::path(L"\\\\?\\" + dir_.wstring()) / name;
    std::ofstream(listed, std::ios::binary) << "old";
    const std::string text = PathText(dir_ / name);
    EXPECT_EQ(OverwriteAndReadBack(text), "new") << text;
    fs::remove(listed);  // which the plain path of the clean-up could not
  }
}
#endif

// Paths are UTF-8 bytes; a name outside ASCII must reach the file system unchanged.
TEST_F(FileStreamTest, OpensFilesWhoseNamesAreNotAscii) {
  const fs::path path = dir_ / u8"история 123456";
  std::ofstream(path, std::ios::binary) << "old";
  EXPECT_EQ(OverwriteAndReadBack(PathText(path)), "new");
}

// Buffered reads at random positions and of random sizes, small and larger than the buffer,
// must return exactly what an unbuffered read would.
TEST_F(FileStreamTest, BufferedReadsMatchTheFile) {
  const Bytes bytes = RandomBytes(3 * TFileStream::kBufferSize + 1234, 1);
  TFileStream file(Make("read", bytes), TFileMode::fmOpenRead);
  TMemoryStream model(bytes);
  std::mt19937 random(2);
  for (int i = 0; i < 3000; ++i) {
    const int64_t at = random() % (bytes.size() + 100);
    const size_t count = (i % 10 == 0) ? random() % (2 * TFileStream::kBufferSize) : random() % 40;
    Bytes got(count), expected(count);
    file.SetPosition(at);
    model.SetPosition(at);
    if (i % 3 == 1) {
      // The exact read that hands out the stream's own buffer where it can.
      if (at + count <= bytes.size()) {
        const unsigned char* in = file.ReadBufferInPlace(count, got.data());
        ASSERT_TRUE(std::equal(in, in + count, bytes.begin() + at)) << i;
        ASSERT_EQ(file.Position(), at + static_cast<int64_t>(count)) << i;
      } else {
        EXPECT_THROW(file.ReadBufferInPlace(count, got.data()), EReadError) << i;
      }
      continue;
    }
    ASSERT_EQ(file.Read(got.data(), count), model.Read(expected.data(), count)) << i;
    ASSERT_EQ(got, expected) << i;
    ASSERT_EQ(file.Position(), model.Position()) << i;
  }
  file.SetPosition(static_cast<int64_t>(bytes.size()) - 2);
  unsigned char tail[4];
  EXPECT_THROW(file.ReadBuffer(tail, 4), EReadError);
}

// Writes at random positions, gathered in the buffer, must leave the file as unbuffered
// writes would; a file opened for writing keeps its old bytes until overwritten or cut.
TEST_F(FileStreamTest, BufferedWritesMatchTheModelAndTruncateCuts) {
  const Bytes old = RandomBytes(200000, 3);
  const std::string path = Make("write", old);
  TMemoryStream model(old);
  {
    TFileStream file(path, TFileMode::fmOpenWrite);
    EXPECT_EQ(file.Position(), 0);
    EXPECT_EQ(file.Size(), static_cast<int64_t>(old.size()));
    std::mt19937 random(4);
    for (int i = 0; i < 2000; ++i) {
      // Mostly sequential, as the merge writes, with jumps that force the buffer out.
      if (i % 50 == 0) {
        const int64_t at = random() % 250000;
        file.SetPosition(at);
        model.SetPosition(at);
      }
      const size_t count =
          (i % 97 == 0) ? TFileStream::kBufferSize + random() % 1000 : random() % 700;
      const Bytes data = RandomBytes(count, 100 + i);
      file.WriteBuffer(data.data(), count);
      model.WriteBuffer(data.data(), count);
      ASSERT_EQ(file.Position(), model.Position());
      ASSERT_EQ(file.Size(), model.Size());
    }
    file.Close();
  }
  EXPECT_EQ(Contents(path), model.Bytes());

  TFileStream file(path, TFileMode::fmOpenWrite);
  file.WriteBuffer("abc", 3);
  file.Truncate();
  file.Sync();
  file.Close();
  EXPECT_EQ(Contents(path), (Bytes{'a', 'b', 'c'}));
}

// A file system that refuses to cut a file to the length it has (FAT through FUSE) must not
// fail a rewrite that made the file longer: such a cut is not asked of the system at all.
TEST_F(FileStreamTest, ACutWhereTheFileEndsAsksNothingOfTheSystem) {
  const std::string path = Make("cut", {1, 2, 3});
  TFileStream file(path, TFileMode::fmOpenWrite);
  file.WriteBuffer("abcd", 4);
  file.Flush();
  io_faults::FailEveryOperation();
  EXPECT_NO_THROW(file.Truncate());
  file.SetPosition(2);
  EXPECT_THROW(file.Truncate(), EWriteError);
  io_faults::FailOperation(0);
  file.Truncate();
  file.Close();
  EXPECT_EQ(Contents(path), (Bytes{'a', 'b'}));
}

TEST_F(FileStreamTest, AStreamOnlyDoesWhatItWasOpenedFor) {
  const std::string path = Make("modes", {1, 2, 3});
  unsigned char buf[3];
  {
    TFileStream reader(path, TFileMode::fmOpenRead);
    EXPECT_THROW(reader.WriteBuffer(buf, 1), EWriteError);
  }
  TFileStream writer(path, TFileMode::fmOpenWrite);
  EXPECT_THROW(writer.Read(buf, 1), EReadError);
}

}  // namespace
