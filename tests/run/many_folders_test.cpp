// Several copies of one history folder made complete in one run: one way, the target gains the
// records of every source and the sources stay as they were; both ways, every folder ends with
// the same bytes, holding every record any of them held, and a second run writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "run/run_errors.h"
#include "run/sync_many_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/reference_walker.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_run::TRecordedLines;

using reference::RecordsOf;

// True when `merged` holds each record of `copy` at least as often as `copy` does.
bool HoldsAllOf(const Bytes& merged, const Bytes& copy) {
  const std::multiset<Bytes> all = RecordsOf(merged);
  for (const Bytes& record : RecordsOf(copy)) {
    if (all.count(record) < RecordsOf(copy).count(record)) return false;
  }
  return true;
}

// A folder's files with what a second look must find unchanged: bytes and last write.
std::map<std::string, std::pair<Bytes, fs::file_time_type>> Looked(const fs::path& folder) {
  std::map<std::string, std::pair<Bytes, fs::file_time_type>> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    out[PathText(entry.path().filename())] = {ReadFile(entry.path()), entry.last_write_time()};
  }
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Folders 0 … n-1 of `temp`, each with its copy of the histories of `names`, and names held by
// only some of them: "few" by the last two, "one" by the first alone.
struct TCopies {
  std::vector<fs::path> folders;
  std::map<std::string, std::vector<Bytes>> copies;  // by name: each folder's copy, or empty

  TCopies(const fs::path& root, int n, bool chat) {
    for (int i = 0; i < n; ++i) {
      folders.push_back(root / ("f" + std::to_string(i)));
      fs::create_directories(folders.back());
    }
    const history_gen::PairShape shape{
        .targetBytes = 16 * 1024, .targetOwn = 0.2, .sourceOwn = 0.2, .chat = chat};
    uint64_t seed = 70;
    for (const std::string name : {"100", "200", "few", "one"}) {
      std::vector<Bytes> each = history_gen::HistoryGenerator(seed++).MakeCopies(shape, n);
      for (int i = 0; i < n; ++i) {
        const bool held = name == "few" ? i >= n - 2 : name == "one" ? i == 0 : true;
        if (!held) each[static_cast<size_t>(i)].clear();
        if (held) WriteFile(folders[static_cast<size_t>(i)] / name, each[static_cast<size_t>(i)]);
      }
      copies[name] = std::move(each);
    }
  }
  std::vector<std::string> Sources() const {
    std::vector<std::string> out;
    for (size_t i = 1; i < folders.size(); ++i) out.push_back(PathText(folders[i]));
    return out;
  }
};

TSyncOptions Options(bool bothWays, bool copyMissing) {
  TSyncOptions options;
  options.bothWays = bothWays;
  options.copyMissing = copyMissing;
  return options;
}

TEST(ManyFolders, BothWaysEveryFolderEndsEqualWithEveryRecordAndASecondRunWritesNothing) {
  for (const int n : {3, 5}) {
    for (const bool chat : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (chat ? " folders, chats" : " folders"));
      TTempFolder temp;
      const TCopies copies(temp.Path(), n, chat);
      // Each computer has records no other one has: the run has something to carry each way.
      for (int i = 0; i < n; ++i) {
        std::multiset<Bytes> others;
        for (int j = 0; j < n; ++j) {
          if (j != i) others.merge(RecordsOf(copies.copies.at("100")[static_cast<size_t>(j)]));
        }
        bool own = false;
        for (const Bytes& r : RecordsOf(copies.copies.at("100")[static_cast<size_t>(i)]))
          own = own || others.count(r) == 0;
        ASSERT_TRUE(own) << "folder " << i << " has no record of its own";
      }
      TRecordedLines lines;
      SyncManyFolders(PathText(copies.folders[0]), copies.Sources(), lines, Options(true, true));
      for (const auto& [name, each] : copies.copies) {
        SCOPED_TRACE(name);
        const Bytes merged = ReadFile(copies.folders[0] / name);
        for (const fs::path& folder : copies.folders) {
          EXPECT_EQ(ReadFile(folder / name), merged) << PathText(folder);
        }
        for (const Bytes& copy : each) EXPECT_TRUE(HoldsAllOf(merged, copy));
      }

      std::vector<std::map<std::string, std::pair<Bytes, fs::file_time_type>>> before;
      for (const fs::path& folder : copies.folders) before.push_back(Looked(folder));
      SyncManyFolders(PathText(copies.folders[0]), copies.Sources(), lines, Options(true, true));
      EXPECT_EQ(Sorted(lines.lines),
                (std::vector<std::string>{"100 files equal", "200 files equal", "few files equal",
                                          "one files equal"}));
      for (size_t i = 0; i < copies.folders.size(); ++i) {
        EXPECT_EQ(Looked(copies.folders[i]), before[i]) << "the second run wrote folder " << i;
      }
    }
  }
}

// The records a name's line says each source gave: "(3, -, 4)".
std::vector<std::string> Given(const std::string& line) {
  const size_t open = line.find(" ("), close = line.find(')');
  std::vector<std::string> out;
  if (open == std::string::npos || close == std::string::npos) return out;
  std::string list = line.substr(open + 2, close - open - 2);
  for (size_t at = 0;;) {
    const size_t comma = list.find(", ", at);
    out.push_back(list.substr(at, comma - at));
    if (comma == std::string::npos) return out;
    at = comma + 2;
  }
}

TEST(ManyFolders, OneWayTheTargetGainsEverySourcesRecordsAndTheSourcesStayAsTheyWere) {
  for (const int n : {3, 5}) {
    SCOPED_TRACE(std::to_string(n) + " folders");
    TTempFolder temp;
    const TCopies copies(temp.Path(), n, true);
    std::vector<std::map<std::string, std::pair<Bytes, fs::file_time_type>>> before;
    for (const fs::path& folder : copies.folders) before.push_back(Looked(folder));
    TRecordedLines lines;
    SyncManyFolders(PathText(copies.folders[0]), copies.Sources(), lines, Options(false, true));
    for (size_t i = 1; i < copies.folders.size(); ++i) {
      EXPECT_EQ(Looked(copies.folders[i]), before[i]) << "source " << i << " was written";
    }
    for (const auto& [name, each] : copies.copies) {
      SCOPED_TRACE(name);
      const Bytes merged = ReadFile(copies.folders[0] / name);
      for (const Bytes& copy : each) EXPECT_TRUE(HoldsAllOf(merged, copy));
    }
    // One line per name: the sources without a file of that name gave nothing ("-"), and the
    // others' counts add up to the records the target gained.
    ASSERT_EQ(lines.lines.size(), 4u);
    for (const std::string& line : lines.lines) {
      const std::string name = line.substr(0, line.find(' '));
      SCOPED_TRACE(line);
      if (name == "one") {
        EXPECT_EQ(line, "one");  // no source has it
        continue;
      }
      if (name == "few") {
        EXPECT_EQ(line, "few - copyed");  // the target had none
        continue;
      }
      const std::vector<std::string> given = Given(line);
      ASSERT_EQ(given.size(), static_cast<size_t>(n - 1));
      const Bytes old = copies.copies.at(name)[0];
      const size_t gained =
          RecordsOf(ReadFile(copies.folders[0] / name)).size() - RecordsOf(old).size();
      size_t sum = 0;
      for (const std::string& g : given) sum += std::stoul(g);
      EXPECT_EQ(sum, gained);
      EXPECT_EQ(line.substr(0, line.find(" (")),
                name + " ------- " + std::to_string(gained) + " events added");
    }
  }
}

// A name that only some sources have is merged with those; a source file the merge cannot take
// is left out of its name alone, and the line says which and why.
TEST(ManyFolders, ASourceFileThatCannotBeTakenIsLeftOutOfItsNameAlone) {
  const Bytes e1 = Event(1, 7, 1.0, "", "shared"), e2 = Event(1, 7, 2.0, "", "from s1"),
              e3 = Event(1, 8, 3.0, "", "from s2");
  const Bytes damaged = Cat({e1, Bytes(e3.begin(), e3.end() - 3)});
  const struct {
    std::string title;
    TFolderSpec s2;
    std::string line;
  } cases[] = {
      {"a source without the name", {}, "h ------- 1 events added (1, -)"},
      {"a damaged source file",
       {File("h", damaged)},
       "h ------- 1 events added (1, -); not from \"{s2}\": \"{s2}h\" is damaged"},
      {"a source file of no records",
       {File("h", Bytes(40, 'x'))},
       "h ------- 1 events added (1, -); not from \"{s2}\": it holds no history records"},
      {"a source beside a saved copy",
       {File("h", Cat({e1, e3})), File("h.merging", e1)},
       "h ------- 1 events added (1, -); not from \"{s2}\": a both-ways run stopped while it "
       "rewrote its file; a both-ways run puts it right"},
      {"a source of the same bytes", {File("h", Cat({e1, e2}))}, "h ------- 1 events added (1, 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path t = temp.Path() / "t", s1 = temp.Path() / "s1", s2 = temp.Path() / "s2";
    Build(t, {File("h", e1)});
    Build(s1, {File("h", Cat({e1, e2}))});
    Build(s2, c.s2);
    const TSnapshot s2Before = Snapshot(s2);
    TRecordedLines lines;
    SyncManyFolders(PathText(t), {PathText(s1), PathText(s2)}, lines, Options(false, false));
    std::string line = c.line;
    for (size_t at; (at = line.find("{s2}")) != std::string::npos;)
      line.replace(at, 4, PathText(s2) + std::string(1, fs::path::preferred_separator));
    EXPECT_EQ(lines.lines, std::vector<std::string>{line});
    EXPECT_EQ(ReadFile(t / "h"), Cat({e1, e2}));
    EXPECT_EQ(Snapshot(s2), s2Before);
  }
}

#ifndef _WIN32
constexpr uid_t kNobody = 65534;

// The lines of a run made by a user whom file permissions hold: as root, in a child that
// becomes nobody, with the folders of `root` handed to it.
std::vector<std::string> RunAsPlainUser(const fs::path& root, const std::string& target,
                                        const std::vector<std::string>& sources,
                                        const TSyncOptions& options) {
  const fs::path out = root / "lines.txt";
  const bool root_ = ::geteuid() == 0;
  if (root_) {
    EXPECT_EQ(lchown(root.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (root_ && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(3);
    TRecordedLines lines;
    try {
      SyncManyFolders(target, sources, lines, options);
    } catch (...) {
      _exit(4);
    }
    std::ofstream file(out);
    for (const std::string& line : lines.lines) file << line << '\n';
    file.close();
    _exit(file ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
  std::vector<std::string> lines;
  std::ifstream file(out);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  fs::remove(out);
  return lines;
}

// A file of one folder that may not be written, or read, is that folder's failure for that
// name alone: the other folders keep the merge, and the line says which folder and why.
TEST(ManyFolders, AFailureOnOneFoldersSideIsThatFoldersAloneForThatName) {
  const struct {
    std::string title;
    bool bothWays;
    fs::perms perms;
    std::string leftOut;  // after the counts; {s1} the folder
  } cases[] = {
      {"a read-only source, both ways", true, fs::perms::owner_read,
       "; not written in \"{s1}\": the file is read-only"},
      {"an unreadable source, one way", false, fs::perms::none,
       "; not from \"{s1}\": cannot open file \"{s1}h\". Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTempFolder temp;
    const fs::path t = temp.Path() / "t", s1 = temp.Path() / "s1", s2 = temp.Path() / "s2";
    const std::vector<Bytes> h = history_gen::HistoryGenerator(80).MakeCopies(
        {.targetBytes = 16 * 1024, .targetOwn = 0.2, .sourceOwn = 0.2, .chat = true}, 3);
    const std::vector<Bytes> g =
        history_gen::HistoryGenerator(81).MakeCopies({.targetBytes = 8 * 1024}, 3);
    Build(t, {File("h", h[0]), File("g", g[0])});
    Build(s1, {File("h", h[1]), File("g", g[1])});
    Build(s2, {File("h", h[2]), File("g", g[2])});
    fs::permissions(s1 / "h", c.perms);
    const std::vector<std::string> lines = RunAsPlainUser(
        temp.Path(), PathText(t), {PathText(s1), PathText(s2)}, Options(c.bothWays, false));
    fs::permissions(s1 / "h", fs::perms::owner_all);
    std::string leftOut = c.leftOut;
    for (size_t at; (at = leftOut.find("{s1}")) != std::string::npos;)
      leftOut.replace(at, 4, PathText(s1) + "/");
    std::string hLine;
    for (const std::string& line : lines) {
      if (line.rfind("h ", 0) == 0) hLine = line;
      if (line.rfind("g ", 0) == 0) {
        EXPECT_EQ(line.find("; not"), std::string::npos) << line;
      }
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(hLine.size() > leftOut.size() &&
                hLine.compare(hLine.size() - leftOut.size(), leftOut.size(), leftOut) == 0)
        << hLine;
    EXPECT_EQ(ReadFile(s1 / "h"), h[1]) << "the folder that failed was written";
    const Bytes merged = ReadFile(t / "h");
    EXPECT_TRUE(HoldsAllOf(merged, h[2]));
    EXPECT_EQ(HoldsAllOf(merged, h[1]), c.bothWays) << "read from where it could not be";
    if (c.bothWays) {
      EXPECT_EQ(ReadFile(s2 / "h"), merged);
      EXPECT_EQ(ReadFile(s1 / "g"), ReadFile(t / "g"));
    }
  }
}
#endif

// A file beside its saved copy, as a run killed while it rewrote the file leaves it, may be half
// written: its records are read from the saved copy, and the file is put back from it.
TEST(ManyFolders, AFileHalfWrittenBesideItsSavedCopyIsReadFromTheSavedCopy) {
  const Bytes e1 = Event(1, 7, 1.0, "", "shared"), e2 = Event(1, 7, 2.0, "", "its own"),
              e3 = Event(1, 8, 3.0, "", "from s2"), e4 = Event(1, 9, 4.0, "", "from s1");
  // Half of a rewrite: the merge's bytes up to where the kill came, then the old ones, which
  // make a record no copy holds of the one the kill cut.
  const Bytes cut = Event(1, 8, 3.0, "", "fromXs2");
  const Bytes halfWritten = Cat({e1, cut});
  for (const int halfIn : {0, 1}) {
    SCOPED_TRACE(halfIn == 0 ? "the target" : "a source");
    TTempFolder temp;
    const fs::path t = temp.Path() / "t", s1 = temp.Path() / "s1", s2 = temp.Path() / "s2";
    const fs::path half = halfIn == 0 ? t : s1;
    Build(t, {File("h", Cat({e1, e2}))});
    Build(s1, {File("h", Cat({e1, e2, e4}))});
    Build(s2, {File("h", Cat({e1, e3}))});
    std::map<fs::path, Bytes> old;
    for (const fs::path& folder : {t, s1, s2}) old[folder] = ReadFile(folder / "h");
    WriteFile(half / "h.merging", ReadFile(half / "h"));
    WriteFile(half / "h", halfWritten);
    TRecordedLines lines;
    SyncManyFolders(PathText(t), {PathText(s1), PathText(s2)}, lines, Options(true, false));
    ASSERT_EQ(lines.lines.size(), 1u);
    // Put back, or, where its unrecognised bytes cannot be kept first, left alone as it is.
    const bool leftAlone = fs::exists(half / "h.merging");
    if (leftAlone) {
      EXPECT_EQ(ReadFile(half / "h"), halfWritten);
      EXPECT_NE(lines.lines[0].find(" not "), std::string::npos) << lines.lines[0];
    }
    const Bytes merged = Cat({e1, e2, e3, e4});
    for (const fs::path& folder : {t, s1, s2}) {
      if (folder == half && leftAlone) continue;
      const Bytes now = ReadFile(folder / "h");
      EXPECT_TRUE(now == merged || (leftAlone && now == old[folder]))
          << PathText(folder) << ": " << lines.lines[0];
      EXPECT_EQ(RecordsOf(now).count(cut), 0u) << PathText(folder) << " read the half-written file";
      EXPECT_FALSE(fs::exists(folder / "h.merging")) << PathText(folder);
    }
  }
}

// However a folder is written, giving it twice would merge its files with themselves: the run
// refuses before anything is written.
TEST(ManyFolders, OneFolderGivenTwiceIsRefusedBeforeAnythingIsWritten) {
  TTempFolder temp;
  const fs::path t = temp.Path() / "t", s = temp.Path() / "s", u = temp.Path() / "u";
  const Bytes e1 = Event(1, 7, 1.0, "", "a"), e2 = Event(1, 7, 2.0, "", "b");
  Build(t, {File("h", e1)});
  Build(s, {File("h", Cat({e1, e2}))});
  Build(u, {File("h", e2)});
  const std::string sep(1, fs::path::preferred_separator);
  const std::vector<std::vector<std::string>> cases = {
      {PathText(s), PathText(s) + sep + "."},
      {PathText(s), PathText(u), PathText(t / ".." / "t")},
      {PathText(u), PathText(s), PathText(temp.Path() / "u") + sep},
  };
  for (const bool bothWays : {false, true}) {
    for (const auto& sources : cases) {
      SCOPED_TRACE(::testing::PrintToString(sources));
      const TSnapshot before[] = {Snapshot(t), Snapshot(s), Snapshot(u)};
      TRecordedLines lines;
      EXPECT_THROW(SyncManyFolders(PathText(t), sources, lines, Options(bothWays, true)),
                   ESameFolders);
      EXPECT_EQ(Snapshot(t), before[0]);
      EXPECT_EQ(Snapshot(s), before[1]);
      EXPECT_EQ(Snapshot(u), before[2]);
    }
  }
}

}  // namespace
