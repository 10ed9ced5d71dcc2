#include "run/sync_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "run/TStringList.h"
#include "stream/TMemoryStream.h"
#include "support/folder_builder.h"
#include "support/random_bytes.h"
#include "support/unreliable_streams.h"

namespace {

using testing_folders::kSeparator;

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

// Adds and deletes at random, by index and by name, with short names of the first and last
// letters in both cases and the characters next to them, so that names that differ only in case
// are common, against a plain list searched from its start. Deletes by name leave places empty
// until an index is asked for, so several pile up between the looks by index.
TEST(TStringListTest, AgreesWithAPlainListThroughAddsAndDeletes) {
  std::mt19937 random(5);
  // Names have one or two characters; a probe may be empty too, as deleted strings are.
  const auto name = [&random](size_t shortest) {
    std::string s(shortest + random() % (3 - shortest), ' ');
    for (char& c : s) c = "aAzZ@[`{"[random() % 8];
    return s;
  };
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const auto first = [&lower](const std::vector<std::string>& items, const std::string& probe,
                              bool exact) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (exact ? items[i] == probe : lower(items[i]) == lower(probe)) return static_cast<int>(i);
    }
    return -1;
  };
  TStringList list;
  std::vector<std::string> plain;
  for (int step = 0; step < 5000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned what = random() % 6;
    if (plain.empty() || what < 3) {
      const std::string s = name(1);
      list.Add(s);
      plain.push_back(s);
    } else if (what == 3) {
      const int index = static_cast<int>(random() % plain.size());
      list.Delete(index);
      plain.erase(plain.begin() + index);
    } else {
      const std::string probe = name(1);
      const bool exact = what == 4;
      const int index = first(plain, probe, exact);
      ASSERT_EQ(exact ? list.DeleteExact(probe) : list.DeleteLike(probe), index >= 0) << probe;
      if (index >= 0) plain.erase(plain.begin() + index);
    }
    ASSERT_EQ(list.Count(), static_cast<int>(plain.size()));
    // The first searches come after a run of adds and deletes.
    if (step < 100) continue;
    const std::string probe = name(0);
    ASSERT_EQ(list.ContainsExact(probe), first(plain, probe, true) >= 0) << probe;
    if (step % 8 != 0) continue;
    ASSERT_EQ(list.IndexOfExact(probe), first(plain, probe, true)) << probe;
    ASSERT_EQ(list.IndexOf(probe), first(plain, probe, false)) << probe;
    if (plain.empty()) continue;
    const int at = static_cast<int>(random() % plain.size());
    ASSERT_EQ(list.Get(at), plain[static_cast<size_t>(at)]);
  }
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Get(i), plain[static_cast<size_t>(i)]);
  EXPECT_THROW(list.Get(list.Count()), std::out_of_range);
}

}  // namespace
