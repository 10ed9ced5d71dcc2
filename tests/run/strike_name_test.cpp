#include "run/strike_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Struck(const std::vector<std::string>& names, const std::string& name) {
  TStringList list;
  for (const std::string& n : names) list.Add(n);
  StrikeName(list, name);
  std::vector<std::string> left;
  for (int i = 0; i < list.Count(); ++i) left.push_back(list.Get(i));
  return left;
}

// The source list is in the file system's order, so each spelling is put before and after the
// other: the exact name goes whatever its place, another spelling only when there is no exact
// one, and then the first.
TEST(StrikeNameTest, TheExactNameFirstThenTheFirstInOtherLetters) {
  const struct {
    std::vector<std::string> list;
    std::string name;
    std::vector<std::string> left;
  } cases[] = {
      {{"abc", "ABC"}, "abc", {"ABC"}},
      {{"ABC", "abc"}, "abc", {"ABC"}},
      {{"abc", "ABC"}, "ABC", {"abc"}},
      {{"ABC", "abc"}, "ABC", {"abc"}},
      // A file system that ignores letter case found the source's "ABC" for the target's
      // "abc": it was processed, so the copy phase must not copy it.
      {{"x", "ABC"}, "abc", {"x"}},
      {{"ABC", "x"}, "abc", {"x"}},
      {{"x", "Abc", "ABC"}, "abc", {"x", "ABC"}},
      {{"ABC", "Abc", "x"}, "abc", {"Abc", "x"}},
      // A name the list does not hold strikes nothing.
      {{"x", "abcd"}, "abc", {"x", "abcd"}},
      {{}, "abc", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Struck(c.list, c.name), c.left)
        << "striking " << c.name << " from " << ::testing::PrintToString(c.list);
  }
}

}  // namespace
