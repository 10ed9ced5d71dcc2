#include "files/name_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/utf16.h"
#endif

namespace {

struct TNamePair {
  const char* a;
  const char* b;
  bool sameName;
};

// Names as Windows matches them: every letter in any case, each character for itself.
TEST(FoldNameCaseTest, MatchesNamesAsWindowsDoes) {
  const TNamePair pairs[] = {
      {"Alice", "aLICE", true},
      {"äb", "ÄB", true},
      {"куда", "КУДА", true},
      {"ÿ", "Ÿ", true},
      {"αω", "ΑΩ", true},
      {"äb", "ab", false},  // no letter loses its mark
      {"ß", "SS", false},   // ß is one letter
      {"i", "İ", false},    // no Turkish dotted I
      {"äb", "äc", false},
      {"ab", "abc", false},
      // Letters written as two UTF-16 units keep their case: Deseret's long i.
      {"𐐨", "𐐀", false},
  };
  for (const TNamePair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.a) + " / " + pair.b);
    EXPECT_EQ(FoldNameCase(pair.a) == FoldNameCase(pair.b), pair.sameName);
    EXPECT_EQ(FoldNameCase(FoldNameCase(pair.a)), FoldNameCase(pair.a)) << "not a key";
  }
}

#ifndef _WIN32
// Bytes that are no UTF-8 are a name's bytes: matched exactly, and the letters around them
// are folded as usual.
TEST(FoldNameCaseTest, BytesThatAreNotTextStayAsTheyAre) {
  const TNamePair pairs[] = {
      {"\xc4x", "\xc4X", true},  // a cut sequence, then a letter
      {"\xe4", "\xc4", false},   // Latin-1 ä and Ä are bytes, not letters
      {"\xc3\xa4\xff", "\xc3\x84\xff", true},
      {"\xed\xa0\x80", "\xed\xa0\x80", true},  // an encoded surrogate
      {"\xc1\xa1", "\xc1\x81", false},         // overlong forms of "a" and "A"
  };
  for (const TNamePair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.a) + " / " + pair.b);
    EXPECT_EQ(FoldNameCase(pair.a) == FoldNameCase(pair.b), pair.sameName);
  }
  EXPECT_EQ(FoldNameCase("\xed\xa0\x80"), "\xed\xa0\x80");
  EXPECT_EQ(FoldNameCase("\xc1\xa1"), "\xc1\xa1");
}
#endif

#ifdef _WIN32
// The key equals two names exactly when the system's own ordinal case-insensitive comparison
// does, for every character Windows keeps in one UTF-16 unit.
TEST(FoldNameCaseTest, AgreesWithTheSystemsComparisonForEveryCharacter) {
  const auto same = [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  std::vector<std::wstring> units;
  for (wchar_t c = 1; c < 0xD800; ++c) units.emplace_back(1, c);
  for (wchar_t c = 0xE000; c != 0; ++c) units.emplace_back(1, c);
  for (const std::wstring& unit : units) {
    const std::wstring key = Utf16FromUtf8(FoldNameCase(Utf8FromUtf16(unit)));
    ASSERT_TRUE(same(unit, key)) << "U+" << std::hex << static_cast<int>(unit[0]);
  }
  // A character of two units is compared unit by unit.
  for (const char* letters : {"𐐨𐐀", "𐐀𐐨"}) {
    const std::wstring pair = Utf16FromUtf8(letters);
    EXPECT_EQ(same(pair.substr(0, 2), pair.substr(2)),
              FoldNameCase(Utf8FromUtf16(pair.substr(0, 2))) ==
                  FoldNameCase(Utf8FromUtf16(pair.substr(2))));
  }
  // Sorted by the system's comparison, the characters it takes as one stand side by side:
  // each such neighbour must have the same key too.
  std::ranges::sort(units, [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), 1, b.data(), 1, TRUE) == CSTR_LESS_THAN;
  });
  for (size_t i = 1; i < units.size(); ++i) {
    if (!same(units[i - 1], units[i])) continue;
    EXPECT_EQ(FoldNameCase(Utf8FromUtf16(units[i - 1])), FoldNameCase(Utf8FromUtf16(units[i])))
        << "U+" << std::hex << static_cast<int>(units[i - 1][0]) << ", U+"
        << static_cast<int>(units[i][0]);
  }
}
#endif

}  // namespace
