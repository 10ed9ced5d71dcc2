#include "sync_helpers.h"

#include <gtest/gtest.h>

#include "TMemoryStream.h"
#include "TStringList.h"
#include "random_bytes.h"
#include "unreliable_streams.h"

namespace {

#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

TEST(HasNoExtensionTest, OnlyNamesWithoutADotAfterTheLastSeparator) {
  const struct {
    std::string name;
    bool none;
  } cases[] = {
      {"alice", true},
      {"123456", true},
      {"a.b", false},
      {"alice.bak", false},
      {".hidden", false},
      {"trail.", false},
      {"dir.d" + kSeparator + "abc", true},
      {"dir" + kSeparator + "a.b", false},
      {"a:b", true},
      {"\xff\xfe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasNoExtension(c.name), c.none) << c.name;
}

TEST(AddTrailingBackslashTest, EndsAFolderTextWithOneSeparator) {
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("history"), "history" + kSeparator);
  EXPECT_EQ(AddTrailingBackslash("history" + kSeparator), "history" + kSeparator);
  EXPECT_EQ(AddTrailingBackslash(kSeparator), kSeparator);
#ifdef _WIN32
  // Windows takes `/` for `\`, so a folder text ending in it needs no other.
  EXPECT_EQ(AddTrailingBackslash("C:/history/"), "C:/history/");
#endif
}

using testing_random::RandomBytes;

// Sizes around the 64 KiB block, and a difference in each place a block loop can miss.
TEST(SameContentTest, FindsAnyDifferenceAndOnlyThose) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                      size_t{3 * 65536 + 17}}) {
    const auto bytes = RandomBytes(size, static_cast<unsigned>(size));
    TMemoryStream a(bytes), b(bytes);
    a.SetPosition(static_cast<int64_t>(size / 2));  // the comparison starts from 0 anyway
    EXPECT_TRUE(SameContent(a, b)) << size;
    if (size == 0) continue;
    for (size_t at : {size_t{0}, size / 2, size - 1, std::min(size - 1, size_t{65536})}) {
      auto other = bytes;
      other[at] ^= 0x01;
      TMemoryStream c(bytes), d(other);
      EXPECT_FALSE(SameContent(c, d)) << size << " at " << at;
    }
    auto longer = bytes;
    longer.push_back(0);
    TMemoryStream e(bytes), f(longer);
    EXPECT_FALSE(SameContent(e, f)) << size;
  }
}

// Short plain reads are no difference; a read that fails or gets nothing before the size is a
// failure, never "not the same" and never the end of the comparison.
TEST(SameContentTest, DecidesByTheSizeNotByWhatAReadReturns) {
  using testing_streams::DamagedStream;
  const size_t size = 2 * 65536 + 100;
  const auto bytes = RandomBytes(size, 7);
  {
    testing_streams::TrickleStream a(bytes);
    TMemoryStream b(bytes);
    EXPECT_TRUE(SameContent(a, b));
    EXPECT_TRUE(SameContent(b, a));
  }
  for (const auto damage : {DamagedStream::Damage::kReadFails, DamagedStream::Damage::kEndsEarly}) {
    for (int64_t bad : {int64_t{0}, int64_t{65535}, int64_t{65536}, int64_t{size - 1}}) {
      DamagedStream a(bytes, bad, damage), c(bytes, bad, damage);
      TMemoryStream b(bytes), d(bytes);
      EXPECT_THROW(SameContent(a, b), EReadError) << bad;
      EXPECT_THROW(SameContent(d, c), EReadError) << bad;
    }
  }
}

TEST(TStringListTest, FindsIgnoringCaseAndDeletes) {
  TStringList list;
  for (const char* s : {"Alice", "bob", "alice", "\xc4x", "äb"}) list.Add(s);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.IndexOf("ALICE"), 0);
  EXPECT_EQ(list.IndexOfExact("alice"), 2);
  EXPECT_EQ(list.IndexOfExact("ALICE"), -1);
  EXPECT_EQ(list.IndexOf("BoB"), 1);
  // Bytes that are no UTF-8 are compared as they are: a name need not be valid text.
  EXPECT_EQ(list.IndexOf("\xc4X"), 3);
  EXPECT_EQ(list.IndexOf("\xe4x"), -1);
  EXPECT_EQ(list.IndexOf("alic"), -1);
  // Every letter is folded: the source's "ÄB" is the target's "äb".
  EXPECT_EQ(list.IndexOf("ÄB"), 4);
  EXPECT_EQ(list.IndexOfExact("ÄB"), -1);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Get(0), "bob");
  EXPECT_EQ(list.IndexOf("ALICE"), 1);
  EXPECT_THROW(list.Delete(4), std::out_of_range);
}

}  // namespace
