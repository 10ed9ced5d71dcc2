// Runs over folders whose history files have names that the Win32 path parser would alter or
// take for a device (a trailing space, CON, NUL), and whose paths reach and pass the 260
// characters of a Windows path buffer once the run adds its backup's, marker's and copy's
// names: every file is merged, backed up and copied under its name as listed, on every
// platform.

#include <gtest/gtest.h>

#include <algorithm>

#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/recorded_lines.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_run::TRecordedLines;

struct TNamesCase {
  const char* title;
  size_t targetPathLength;          // of the target folder's files; 0: the temporary folder's own
  std::vector<std::string> shared;  // names both folders hold
  std::string sourceOnly;           // a name only the source has, copied
};

// A folder under `base` whose files' paths, with a name of the rest, are `length` long.
fs::path FolderForPathsOf(const fs::path& base, size_t length, size_t& nameLength) {
  fs::path folder = base;
  // Folders of 100 characters, which every file system takes.
  while (PathText(folder).size() + 1 + 100 + 1 + 20 < length) folder /= std::string(100, 'f');
  nameLength = length - PathText(folder).size() - 1;
  return folder;
}

TEST(ListedNames, EachIsMergedBackedUpAndCopiedAsListed) {
  const std::vector<TNamesCase> cases = {
      {"names the path parser alters", 0, {"abc ", "CON", "nul", "x  "}, "aux "},
      {"paths of 259 characters", 259, {}, {}},
      {"paths of 300 characters", 300, {}, {}},
  };
  for (TNamesCase c : cases) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    fs::path target = temp.Path() / "target";
    const fs::path source = temp.Path() / "source";
    if (c.targetPathLength > 0) {
      size_t nameLength = 0;
      target = FolderForPathsOf(target, c.targetPathLength, nameLength);
      ASSERT_GT(nameLength, 10u);
      c.shared = {std::string(nameLength, 'h')};
      c.sourceOnly = std::string(nameLength, 's');
    }
    TFolderSpec t, s, merged;
    for (const std::string& name : c.shared) {
      t.push_back(File(name, kOld));
      s.push_back(File(name, kNew));
      merged.push_back(File(name, kNew));
      merged.push_back(File(name + ".bak", kOld));
    }
    s.push_back(File(c.sourceOnly, kNew));
    merged.push_back(File(c.sourceOnly, kNew));
    Build(AsListed(target), t);
    Build(AsListed(source), s);

    TRecordedLines lines;
    ASSERT_NO_THROW(
        SyncFolders(PathText(target), PathText(source), lines, testing_run::Options(true, true)));

    std::vector<std::string> expected;
    for (const std::string& name : c.shared) expected.push_back(name + kAdded);
    std::sort(lines.lines.begin(), lines.lines.end() - 1);
    std::sort(expected.begin(), expected.end());
    expected.push_back(c.sourceOnly + " - copyed");
    EXPECT_EQ(lines.lines, expected);
    EXPECT_EQ(Snapshot(AsListed(target)), Describe(merged));
    EXPECT_EQ(Snapshot(AsListed(source)), Describe(s)) << "the source was written";
  }
}

}  // namespace
