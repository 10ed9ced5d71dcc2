#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "run/TMergeOutput.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"

namespace {

using testing_folders::Bytes;

// A source file as the merge output writes it: its bytes, and the first offset written.
class TWatchedSource final : public TStream {
 public:
  explicit TWatchedSource(const Bytes& old) : bytes_(old) {}

  int64_t Size() override { return bytes_.Size(); }
  int64_t Position() const override { return bytes_.Position(); }
  void SetPosition(int64_t position) override { bytes_.SetPosition(position); }
  size_t Read(void* buffer, size_t count) override { return bytes_.Read(buffer, count); }
  void WriteBuffer(const void* buffer, size_t count) override {
    if (count > 0) firstWritten_ = std::min(firstWritten_, bytes_.Position());
    bytes_.WriteBuffer(buffer, count);
  }
  std::string Name() const override { return "source"; }

  // The bytes as the rewrite leaves them: cut where the output left the source.
  Bytes CutBytes() const {
    Bytes cut = bytes_.Bytes();
    cut.resize(static_cast<size_t>(bytes_.Position()), 0);
    return cut;
  }
  int64_t FirstWritten() const { return firstWritten_; }

 private:
  TMemoryStream bytes_;
  int64_t firstWritten_ = std::numeric_limits<int64_t>::max();
};

Bytes Counting(size_t length, unsigned char from = 0) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(from + i * 7);
  return bytes;
}

Bytes Changed(Bytes bytes, size_t at) {
  bytes[at] ^= 0x5a;
  return bytes;
}

Bytes Concatenated(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int64_t kNothingWritten = std::numeric_limits<int64_t>::max();

// A both-ways source ends with exactly the merge's bytes, and is written from the first byte
// where they differ from its old ones: the bytes before it stay as they were on disk.
TEST(MergeOutputTest, WritesTheSourceFromItsFirstDifferentByte) {
  const Bytes old = Counting(200'000);  // more than one read-ahead of the old content
  const struct {
    const char* what;
    Bytes sourceOld;
    Bytes output;
    size_t prefix;  // bytes the output begins with, from the target (BeginWith)
    size_t piece;   // the size of the merge's writes after it
    int64_t firstWritten;
  } cases[] = {
      {"the same bytes", old, old, 0, 97, kNothingWritten},
      {"the same bytes, the first part from the target", old, old, 70'000, 4096, kNothingWritten},
      {"records added at the end", old, Concatenated(old, Counting(300, 9)), 1000, 97, 200'000},
      {"a byte changed in the middle, past the first read-ahead", old, Changed(old, 150'000), 0, 97,
       150'000},
      {"a byte changed inside the target's part", old, Changed(old, 5), 1000, 97, 5},
      {"the first byte changed", old, Changed(old, 0), 0, 1, 0},
      {"a shorter output that is the old bytes' beginning", old,
       Bytes(old.begin(), old.begin() + 120'000), 0, 65'536, kNothingWritten},
      {"an empty source", {}, Counting(500), 0, 64, 0},
      {"one write that crosses a read-ahead's end", old, Changed(old, 131'073), 0, 200'000,
       131'073},
  };
  for (const auto& c : cases) {
    testing_folders::TTempFolder folder;
    const auto savedPath = folder.Path() / "saved";
    testing_folders::WriteFile(savedPath, c.sourceOld);
    TFileStream before(savedPath.string(), TFileMode::fmOpenRead);
    TWatchedSource source(c.sourceOld);
    TMemoryStream target;
    TSyncObserver observer;
    TMergeOutput output(&target, &source, &before, observer);
    TMemoryStream from(Bytes(c.output.begin(), c.output.begin() + c.prefix));
    output.BeginWith(from, static_cast<int64_t>(c.prefix));
    for (size_t at = c.prefix; at < c.output.size(); at += c.piece) {
      output.WriteBuffer(c.output.data() + at, std::min(c.piece, c.output.size() - at));
    }
    output.End();
    EXPECT_EQ(output.SourceFailure(), "") << c.what;
    EXPECT_TRUE(source.CutBytes() == c.output) << c.what;
    EXPECT_EQ(source.FirstWritten(), c.firstWritten) << c.what;
  }
}

}  // namespace
