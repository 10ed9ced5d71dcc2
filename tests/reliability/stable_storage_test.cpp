// The record of stable storage that the power-cut test relies on, checked against the rules
// of what a power cut keeps: a file's content as of its last flush, a folder's names as of its
// last flush, and for a torn write, the flushed content with a part of the later writes.

#include "stable_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "files/file_services.h"
#include "stream/TFileStream.h"
#include "support/folder_builder.h"

namespace {

using namespace testing_folders;
using testing_power::TStableStorage;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

void Overwrite(const fs::path& path, const std::string& text, bool flush) {
  TFileStream out(path.string(), TFileMode::fmOpenWrite);
  out.WriteBuffer(text.data(), text.size());
  if (flush) out.Sync();
  out.Close();
}

struct TCutCase {
  const char* title;
  std::function<void(const fs::path& folder)> operations;
  bool cutAtLastChange;  // else just after the operations
  TSnapshot expected;    // the folder after the restart
};

TSnapshot Files(std::initializer_list<std::pair<const std::string, std::string>> files) {
  TSnapshot out;
  for (const auto& [name, text] : files) out[name] = "file:" + text;
  return out;
}

TEST(StableStorage, ACutKeepsWhatWasFlushedAndNothingElse) {
  const std::vector<TCutCase> cases = {
      {"a write not flushed is lost", [](const fs::path& d) { Overwrite(d / "f", "new", false); },
       false, Files({{"f", "old"}, {"g", "copy"}})},
      {"a flushed write stays", [](const fs::path& d) { Overwrite(d / "f", "new", true); }, false,
       Files({{"f", "new"}, {"g", "copy"}})},
      {"a copy renamed over a file stays once the folder is flushed",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::CopyFileReplacing((d / "g").string(), (d / "f").string()));
       },
       false, Files({{"f", "copy"}, {"g", "copy"}})},
      // The file the rename replaced keeps its name, and the copy under its own name is gone.
      {"a cut before the folder's flush leaves the replaced file",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::CopyFileReplacing((d / "g").string(), (d / "f").string()));
       },
       true, Files({{"f", "old"}, {"g", "copy"}})},
      {"a removal is undone until the folder is flushed",
       [](const fs::path& d) { ASSERT_TRUE(file_services::RemoveFile((d / "f").string())); }, false,
       Files({{"f", "old"}, {"g", "copy"}})},
      {"a removal stays once the folder is flushed",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::RemoveFile((d / "f").string()));
         ASSERT_TRUE(file_services::CopyFileReplacing((d / "g").string(), (d / "h").string()));
       },
       false, Files({{"g", "copy"}, {"h", "copy"}})},
      {"a rename is undone until the folder is flushed",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::RenameFileReplacing((d / "f").string(), (d / "g").string()));
       },
       false, Files({{"f", "old"}, {"g", "copy"}})},
      {"a rename stays once the folder is flushed",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::RenameFileReplacing((d / "f").string(), (d / "g").string()));
         ASSERT_TRUE(file_services::CopyFileReplacing((d / "g").string(), (d / "h").string()));
       },
       false, Files({{"g", "old"}, {"h", "old"}})},
      // A file that is gone keeps its flushed content under the name it had at the last flush.
      {"a removal, then a copy to its name, cut before the folder's flush",
       [](const fs::path& d) {
         ASSERT_TRUE(file_services::RemoveFile((d / "f").string()));
         ASSERT_TRUE(file_services::CopyFileReplacing((d / "g").string(), (d / "f").string()));
       },
       true, Files({{"f", "old"}, {"g", "copy"}})},
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(c.title);
    long cutAt = 0;
    if (c.cutAtLastChange) {
      TTempFolder trial;
      Build(trial.Path(), {File("f", B("old")), File("g", B("copy"))});
      TStableStorage storage({trial.Path()});
      c.operations(trial.Path());
      cutAt = storage.Changes();
    }
    TTempFolder temp;
    Build(temp.Path(), {File("f", B("old")), File("g", B("copy"))});
    {
      TStableStorage storage({temp.Path()});
      storage.CutAt(cutAt);
      c.operations(temp.Path());
      EXPECT_EQ(storage.PowerWent(), c.cutAtLastChange);
      storage.Restart(nullptr);
      EXPECT_EQ(storage.Problems(), std::vector<std::string>{});
    }
    EXPECT_EQ(Snapshot(temp.Path()), c.expected);
  }
}

// Two writes after the last flush, "0123456789" and then "ab" at offset 3, torn at random: the
// disk holds the flushed content with a prefix of the writes made, the last in part.
TEST(StableStorage, ATornWriteKeepsAPrefixOfTheWritesSinceTheFlush) {
  const std::set<std::string> possible = {
      "old",     "0ld",      "01d",       "012",        "0123",       "01234",     "012345",
      "0123456", "01234567", "012345678", "0123456789", "012a456789", "012ab56789"};
  std::set<std::string> seen;
  for (unsigned seed = 0; seed < 200; ++seed) {
    TTempFolder temp;
    Build(temp.Path(), {File("f", B("old"))});
    {
      TStableStorage storage({temp.Path()});
      TFileStream out((temp.Path() / "f").string(), TFileMode::fmOpenWrite);
      out.WriteBuffer("0123456789", 10);
      out.Flush();
      out.SetPosition(3);
      out.WriteBuffer("ab", 2);
      out.Close();
      std::mt19937 random(seed);
      storage.Restart(&random);
    }
    const Bytes now = ReadFile(temp.Path() / "f");
    const std::string text(now.begin(), now.end());
    EXPECT_TRUE(possible.count(text)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen, possible);
}

}  // namespace
