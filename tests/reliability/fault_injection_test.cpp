// Runs a sync over each of two folder pairs once for every I/O operation it makes, failing
// that one operation, and checks after each run what the program promises whatever happens: every
// target file is its old content or the whole merge, or else its old content stands beside it
// under the marker's name; the source is never written; no file is left open; a failure that ends
// the run names its file; a run that goes on leaves no name unmerged without saying so; and a run
// without faults afterwards leaves the full result.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <set>

#include "platform/io_faults.h"
#include "run/sync_folders.h"
#include "run/sync_many_folders.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/recorded_lines.h"
#include "support/reference_walker.h"
#include "support/sample_conversation.h"
#include "support/sync_options.h"

namespace {

// What a run made with its `k`-th I/O operation failing ended with: the failure that ended it
// ("" when it finished), and the fault switch as the run left it.
struct TFaultedRun {
  std::string error;
  io_faults::TSwitch seen;
};
TFaultedRun RunFailingAt(long k, const std::function<void()>& run) {
  TFaultedRun faulted;
  io_faults::FailOperation(k);
  try {
    run();
  } catch (const std::exception& e) {
    faulted.error = e.what();
  }
  faulted.seen = io_faults::faults;
  io_faults::FailOperation(0);
  return faulted;
}

using namespace testing_conversation;
using testing_run::TRecordedLines;
using namespace testing_folders;
using testing_history::Special;

#ifdef _WIN32
// Windows keeps no count of a process's open files that a test can read, but a file left
// open shows itself: it cannot be opened without sharing.
bool AFileIsHeld(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const HANDLE file = CreateFileW(entry.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (file == INVALID_HANDLE_VALUE) return true;
      CloseHandle(file);
    }
  }
  return false;
}
#else
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
#endif

const Bytes e4 = Event(2, 9, 4.0, "", std::string(5000, 'd'));  // longer than a copy piece
const Bytes s1 = Special(-2, "settings");

// Each history file of the pair: what the target holds, and what it holds once merged.
struct TFileCase {
  std::string name;
  Bytes target;  // empty: only the source has it
  Bytes source;  // empty: only the target has it
  Bytes merged;
  // Non-empty for a target left half-written by an earlier run that was stopped: the target's
  // old content is beside it under the marker's name.
  Bytes interruptedOld;
};

// A target left half-written by an earlier run that was stopped, with its old content under the
// marker's name and the backup of a run before it, which holds the source's content: taken for
// the old content, it would leave the target unmerged.
const TFileCase kInterrupted = {"c", Cat({e1, Bytes(e2.begin(), e2.begin() + 9)}), Cat({e2}),
                                Cat({e1, e2, e3}), Cat({e1, e3})};

// Records longer than the file stream's 64 KiB read window, in files several windows long, so
// that reading a header or searching for a marker goes to the system rather than to bytes
// already read. An event of `length` bytes in all, with `info` bytes of info.
Bytes LargeEvent(int32_t who, double when, size_t info, size_t length) {
  return Event(1, who, when, std::string(info, 'i'), std::string(length - 25 - info, 'd'));
}
constexpr size_t kWindow = 64 * 1024;
// Copied from the start of a window, b1 ends 2 bytes before a window's end, so the next marker
// straddles the boundary; b3 ends 19 bytes before one, so the next info_length straddles it.
const Bytes b1 = LargeEvent(11, 1.0, 70 * 1024, 2 * kWindow - 2);
const Bytes b2 = LargeEvent(12, 2.0, 80 * 1024, 90 * 1024);
const Bytes b3 = LargeEvent(13, 3.0, 100 * 1024, 2 * kWindow - 19);
const Bytes b4 = LargeEvent(14, 4.0, 120 * 1024, 120 * 1024 + 40);
const Bytes b5 = LargeEvent(15, 5.0, 140 * 1024, 140 * 1024 + 1000);
const Bytes sBig = Special(-3, std::string(90 * 1024, 's'));
// A file that ends inside a header: the end of the file, not a failure, cuts it off.
const Bytes kCutHeader(b4.begin(), b4.begin() + 12);

struct TFixture {
  const char* title;
  std::vector<TFileCase> files;
};

const std::vector<TFixture> kFixtures = {
    {"small records",
     {
         {"a", Cat({e1, e3}), Cat({e1, e2, e3}), Cat({e1, e2, e3}), {}},
         {"b", Cat({s1, e2}), Cat({e1, e4}), Cat({s1, e1, e2, e4}), {}},
         {"e", Cat({e1, e2}), Cat({e1, e2}), Cat({e1, e2}), {}},
         {"t", Cat({e3}), {}, Cat({e3}), {}},
         {"n", {}, Cat({e2, e4}), Cat({e2, e4}), {}},
         kInterrupted,
     }},
    {"records longer than the read window",
     {
         {"L",
          Cat({b1, sBig, b3, b5, kCutHeader}),
          Cat({b1, b2, b3, b4}),
          Cat({b1, sBig, b2, b3, b4, b5}),
          {}},
         {"E", Cat({b1, b3}), Cat({b1, b3}), Cat({b1, b3}), {}},
     }},
};

void BuildPair(const TFixture& fixture, const fs::path& target, const fs::path& source) {
  TFolderSpec t, s;
  for (const TFileCase& f : fixture.files) {
    if (!f.target.empty()) t.push_back(File(f.name, f.target));
    if (!f.source.empty()) s.push_back(File(f.name, f.source));
    if (!f.interruptedOld.empty()) {
      t.push_back(File(f.name + ".merging", f.interruptedOld));
      t.push_back(File(f.name + ".bak", f.source));
    }
  }
  Build(target, t);
  Build(source, s);
}

// What each target history file may hold after a run: its old content, and the merge.
std::map<std::string, std::pair<Bytes, Bytes>> Outcomes(const TFixture& fixture) {
  std::map<std::string, std::pair<Bytes, Bytes>> out;
  for (const TFileCase& f : fixture.files) {
    out[f.name] = {f.interruptedOld.empty() ? f.target : f.interruptedOld, f.merged};
  }
  return out;
}

Bytes ContentOf(const TSnapshot& snapshot, const std::string& name) {
  const std::string& d = snapshot.at(name);
  const auto* bytes = reinterpret_cast<const unsigned char*>(d.data());
  return Bytes(bytes + 5, bytes + d.size());  // after "file:"
}

// The promise, checked on the target folder after a run that may have failed anywhere.
void CheckTarget(const TFixture& fixture, const TSnapshot& target,
                 const std::vector<std::string>& lines) {
  for (const auto& [name, outcome] : Outcomes(fixture)) {
    const auto& [old, merged] = outcome;
    const bool marked = target.count(name + ".merging") > 0;
    if (marked) {
      // The target may be anything then: the marker holds its old content.
      EXPECT_EQ(ContentOf(target, name + ".merging"), old) << name;
      continue;
    }
    if (!target.count(name)) {
      EXPECT_TRUE(old.empty()) << name << " is gone";
      continue;
    }
    const Bytes now = ContentOf(target, name);
    EXPECT_TRUE(now == old || now == merged) << name << " is neither old nor merged";
    for (const std::string& line : lines) {
      if (line.rfind(name + " ", 0) != 0) continue;
      // A line that says the work was done is true on disk.
      if (line.find(" events added") != std::string::npos || line == name + " - copyed") {
        EXPECT_EQ(now, merged) << line;
      }
    }
  }
}

// The promise on the source folder after a both-ways run: every source history file is its
// old content or the merge, or else its old content stands beside it as its saved copy.
void CheckSource(const TFixture& fixture, const TSnapshot& source,
                 const std::vector<std::string>& lines) {
  for (const TFileCase& f : fixture.files) {
    if (source.count(f.name + ".merging")) {
      EXPECT_EQ(ContentOf(source, f.name + ".merging"), f.source) << f.name << " in the source";
      continue;
    }
    if (!source.count(f.name)) {
      EXPECT_TRUE(f.source.empty()) << f.name << " is gone from the source";
      continue;
    }
    const Bytes now = ContentOf(source, f.name);
    EXPECT_TRUE(now == f.source || now == f.merged) << f.name << " in the source is neither";
    for (const std::string& line : lines) {
      if (line.rfind(f.name + " ", 0) != 0) continue;
      const bool toSource =
          line.ends_with(" to the source") && line.find("not to the source") == std::string::npos;
      if (toSource || line == f.name + " - copyed to the source") {
        EXPECT_EQ(now, f.merged) << line;
      }
    }
  }
}

struct TOptionsCase {
  const char* title;
  bool keepBackups;
  bool bothWays = false;
};

TEST(FaultInjection, EveryFailedOperationKeepsThePromise) {
  long faultPoints = 0;
  for (const TFixture& fixture : kFixtures) {
    for (const TOptionsCase& o : {TOptionsCase{"backups kept", true},
                                  {"backups deleted", false},
                                  {"both ways, backups kept", true, true}}) {
      TSyncOptions options = testing_run::Options(o.keepBackups, true);
      options.bothWays = o.bothWays;
      bool passedWithoutFault = false;
      for (long k = 1; !passedWithoutFault && k < 5000; ++k) {
        SCOPED_TRACE(std::string(fixture.title) + ", " + o.title + ", operation " +
                     std::to_string(k) + " fails");
        TTempFolder temp;
        const fs::path target = temp.Path() / "target";
        const fs::path source = temp.Path() / "source";
        BuildPair(fixture, target, source);
        const TSnapshot sourceBefore = Snapshot(source);
#ifndef _WIN32
        const int descriptors = OpenDescriptors();
#endif

        TRecordedLines lines;
        const auto [error, seen] =
            RunFailingAt(k, [&] { SyncFolders(target.string(), source.string(), lines, options); });
        passedWithoutFault = !seen.hit;
        if (seen.hit) ++faultPoints;

#ifdef _WIN32
        EXPECT_FALSE(AFileIsHeld({target, source})) << "a file was left open";
#else
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a file was left open";
#endif
        if (o.bothWays) {
          CheckSource(fixture, Snapshot(source), lines.lines);
        } else {
          EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
        }
        CheckTarget(fixture, Snapshot(target), lines.lines);
        if (seen.hit && error.empty() && seen.failed == io_faults::TOperation::kRead) {
          // A run that went on past a failed look at a file says so for that name: a name
          // that both folders have keeps its bare line only when the source has no such file.
          for (const TFileCase& f : fixture.files) {
            if (f.target.empty() || f.source.empty()) continue;
            for (const std::string& line : lines.lines) {
              EXPECT_NE(line, f.name) << "left unmerged without a word";
            }
          }
        }
        if (!seen.hit) {
          EXPECT_EQ(error, "");
        } else if (!error.empty()) {
          // A run that ends early says which file failed it.
          EXPECT_TRUE(error.find(target.string()) != std::string::npos ||
                      error.find(source.string()) != std::string::npos)
              << error;
        }

        // Whatever the failure left, a run without one finishes the work.
        TRecordedLines again;
        ASSERT_NO_THROW(SyncFolders(target.string(), source.string(), again, options));
        const TSnapshot after = Snapshot(target);
        for (const auto& [name, outcome] : Outcomes(fixture)) {
          EXPECT_EQ(ContentOf(after, name), outcome.second) << name << " after the rerun";
          EXPECT_FALSE(after.count(name + ".merging")) << name << " still marked";
        }
        if (o.bothWays) {
          const TSnapshot sourceAfter = Snapshot(source);
          for (const auto& [name, outcome] : Outcomes(fixture)) {
            EXPECT_TRUE(sourceAfter.count(name) && ContentOf(sourceAfter, name) == outcome.second)
                << name << " in the source after the rerun";
            EXPECT_FALSE(sourceAfter.count(name + ".merging")) << name << " still marked";
          }
        } else {
          EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
        }
        if (HasFailure()) break;  // one failing point tells enough
      }
      EXPECT_TRUE(passedWithoutFault) << "the run never got through";
      if (HasFailure()) break;
    }
  }
  RecordProperty("fault_points", std::to_string(faultPoints));
  std::printf("fault points tried: %ld\n", faultPoints);
}

using reference::RecordsOf;

// Three copies of each history file, and their merge.
struct TThreeCase {
  std::string name;
  Bytes copies[3];  // the target's, then each source's; empty: that folder has none
  Bytes merged;
};

// A both-ways run over three folders, once for every I/O operation it makes, failing that one:
// each folder's file is then its old content or the merge, or its old content stands beside
// it; no file is left open; a run that ends early names a file; and a run without faults
// afterwards leaves every folder the merge.
TEST(FaultInjection, ThreeFoldersBothWaysEveryFailedOperationKeepsThePromise) {
  const std::vector<TThreeCase> files = {
      {"a", {Cat({e1, e3}), Cat({e2, e3}), Cat({e1, e4})}, Cat({e1, e2, e3, e4})},
      {"b", {Cat({s1, e1}), Cat({s1, e2}), Cat({s1, e1, e3})}, Cat({s1, e1, e2, e3})},
      {"e", {Cat({e1, e2}), Cat({e1, e2}), Cat({e1, e2})}, Cat({e1, e2})},
      {"t", {Cat({e3}), {}, {}}, Cat({e3})},
      {"n", {{}, {}, Cat({e2, e4})}, Cat({e2, e4})},
  };
  long faultPoints = 0;
  bool passedWithoutFault = false;
  for (long k = 1; !passedWithoutFault && k < 5000; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " fails");
    TTempFolder temp;
    const fs::path scratch = temp.Path() / "scratch";
    fs::create_directories(scratch);
#ifdef _WIN32
    _putenv_s("TMP", scratch.string().c_str());
#else
    setenv("TMPDIR", scratch.c_str(), 1);
#endif
    const std::vector<fs::path> folders = {temp.Path() / "t", temp.Path() / "s1",
                                           temp.Path() / "s2"};
    for (size_t f = 0; f < 3; ++f) {
      TFolderSpec built;
      for (const TThreeCase& c : files) {
        if (!c.copies[f].empty()) built.push_back(File(c.name, c.copies[f]));
      }
      Build(folders[f], built);
    }
    TSyncOptions options = testing_run::Options(true, true);
    options.bothWays = true;
    const auto run = [&](TRecordedLines& lines) {
      SyncManyFolders(folders[0].string(), {folders[1].string(), folders[2].string()}, lines,
                      options);
    };
#ifndef _WIN32
    const int descriptors = OpenDescriptors();
#endif
    TRecordedLines lines;
    const auto [error, seen] = RunFailingAt(k, [&] { run(lines); });
    passedWithoutFault = !seen.hit;
    if (seen.hit) ++faultPoints;
#ifdef _WIN32
    EXPECT_FALSE(AFileIsHeld(folders)) << "a file was left open";
#else
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a file was left open";
#endif
    for (size_t f = 0; f < 3; ++f) {
      const TSnapshot folder = Snapshot(folders[f]);
      for (const TThreeCase& c : files) {
        const Bytes& old = c.copies[f];
        if (folder.count(c.name + ".merging")) {
          EXPECT_EQ(ContentOf(folder, c.name + ".merging"), old) << c.name << " in " << f;
        } else if (!folder.count(c.name)) {
          EXPECT_TRUE(old.empty()) << c.name << " is gone from " << f;
        } else {
          // Old, merged, or merged with the copies a failure left it (a source folder that
          // could not be opened lists nothing): all its old records, and no others' but the
          // copies'.
          const Bytes now = ContentOf(folder, c.name);
          std::multiset<Bytes> known;
          for (const Bytes& copy : c.copies) known.merge(RecordsOf(copy));
          bool plausible = true;
          for (const Bytes& r : RecordsOf(now)) plausible = plausible && known.count(r) > 0;
          for (const Bytes& r : RecordsOf(old))
            plausible = plausible && RecordsOf(now).count(r) > 0;
          EXPECT_TRUE(now == old || now == c.merged || plausible)
              << c.name << " in " << f << " is neither old nor a merge of it";
        }
      }
    }
    if (seen.hit && !error.empty()) {
      bool named = error.find(scratch.string()) != std::string::npos;
      for (const fs::path& folder : folders) {
        named = named || error.find(folder.string()) != std::string::npos;
      }
      EXPECT_TRUE(named) << error;
    }
    if (!seen.hit) {
      EXPECT_EQ(error, "");
    }
    // A source file every folder has that gave nothing ("-") was left out, and the line says
    // why.
    for (const std::string& line : lines.lines) {
      const std::string name = line.substr(0, line.find(' '));
      const auto c = std::find_if(files.begin(), files.end(),
                                  [&](const TThreeCase& f) { return f.name == name; });
      if (c == files.end() || c->copies[1].empty() || c->copies[2].empty()) continue;
      const size_t counts = line.find(" (");
      if (counts != std::string::npos && line.find('-', counts) < line.find(')', counts)) {
        EXPECT_NE(line.find("; not "), std::string::npos) << "left out without a word: " << line;
      }
    }
    TRecordedLines again;
    ASSERT_NO_THROW(run(again));
    for (const fs::path& folder : folders) {
      const TSnapshot after = Snapshot(folder);
      for (const TThreeCase& c : files) {
        EXPECT_TRUE(after.count(c.name) && ContentOf(after, c.name) == c.merged)
            << c.name << " in " << folder << " after the rerun";
        EXPECT_FALSE(after.count(c.name + ".merging")) << c.name << " still marked";
      }
    }
#ifdef _WIN32
    _putenv_s("TMP", "");
#else
    unsetenv("TMPDIR");
#endif
    if (HasFailure()) break;
  }
  EXPECT_TRUE(passedWithoutFault) << "the run never got through";
  std::printf("fault points tried: %ld\n", faultPoints);
}

}  // namespace
