/*
 * Checks which folder CheckRunFolders blames for a pair of target and source texts, and the words
 * it gives as the reason. The fixture makes the parent of "t", "s" and "plain" the current folder,
 * so the table's relative texts resolve there.
 */
#include "run/run_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/folder_builder.h"

using namespace testing_folders;

namespace {

using TWhich = TFolderProblem::TWhich;

// Runs in a folder of the test's own, so that an empty text, the current folder, is known.
class CheckRunFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Build(temp_.Path() / "t", {});
    Build(temp_.Path() / "s", {});
    // A regular file, which exists yet is no folder, so the two reasons can be told apart.
    Build(temp_.Path(), {File("plain", {1})});
    // Read before the switch below, or TearDown would have no way back.
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.Path());
  }
  // Runs before temp_ is destroyed, so the process has left that folder by then.
  void TearDown() override { std::filesystem::current_path(before_); }

  TTempFolder temp_;
  std::filesystem::path before_;
};

TEST_F(CheckRunFoldersTest, TellsWhichFolderIsWrongAndWhy) {
  const struct {
    std::string target, source;
    TWhich which;
    std::string why;
  } cases[] = {
      {"t", "s", TWhich::kNone, ""},
      {"t" + kSeparator, "." + kSeparator + "s" + kSeparator, TWhich::kNone, ""},
      {"missing", "s", TWhich::kTarget, "does not exist"},
      {"t", "missing", TWhich::kSource, "does not exist"},
      {"plain", "s", TWhich::kTarget, "is not a folder"},
      {"t", "plain" + kSeparator, TWhich::kSource, "is not a folder"},
      {"t", "." + kSeparator + "t" + kSeparator, TWhich::kBoth, "are the same folder"},
      // An empty text is the current folder, the test's own.
      {"", "s", TWhich::kNone, ""},
      {"t", "", TWhich::kNone, ""},
      {"", ".", TWhich::kBoth, "are the same folder"},
      {"", "", TWhich::kBoth, "are the same folder"},
  };
  for (const auto& c : cases) {
    const TFolderProblem problem = CheckRunFolders(c.target, c.source);
    // The quotes keep an empty text visible in a failure's message.
    EXPECT_EQ(problem.which, c.which) << '"' << c.target << "\" \"" << c.source << '"';
    EXPECT_EQ(problem.why, c.why) << '"' << c.target << "\" \"" << c.source << '"';
  }
}

}  // namespace
