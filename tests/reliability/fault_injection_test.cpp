// Runs a sync over a small folder pair once for every I/O operation it makes, failing that one
// operation, and checks after each run what the program promises whatever happens: every
// target file is its old content or the whole merge, or else its old content stands beside it
// under the marker's name; the source is never written; no file is left open; a failure that ends
// the run names its file; and a run without faults afterwards leaves the full result.

#include <gtest/gtest.h>

#include <exception>
#include <map>

#include "folder_builder.h"
#include "history_builder.h"
#include "io_faults.h"
#include "recorded_lines.h"
#include "sample_conversation.h"
#include "sync_folders.h"

namespace {

using namespace testing_conversation;
using testing_run::TRecordedLines;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_history::Special;

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

const Bytes e4 = Event(2, 9, 4.0, "", std::string(5000, 'd'));  // longer than a copy piece
const Bytes s1 = Special(-2, "settings");

// Each history file of the pair: what the target holds, and what it holds once merged.
struct TFileCase {
  std::string name;
  Bytes target;  // empty: only the source has it
  Bytes source;  // empty: only the target has it
  Bytes merged;
};

const std::vector<TFileCase> kFiles = {
    {"a", Cat({e1, e3}), Cat({e1, e2, e3}), Cat({e1, e2, e3})},
    {"b", Cat({s1, e2}), Cat({e1, e4}), Cat({s1, e1, e2, e4})},
    {"e", Cat({e1, e2}), Cat({e1, e2}), Cat({e1, e2})},
    {"t", Cat({e3}), {}, Cat({e3})},
    {"n", {}, Cat({e2, e4}), Cat({e2, e4})},
};
// A target left half-written by an earlier run that was stopped, with its old content under the
// marker's name, and the backup of a run before it (the source's content: taken for the old
// content, it would leave the target unmerged).
const Bytes kInterruptedOld = Cat({e1, e3});
const Bytes kOlderBackup = Cat({e2});
const Bytes kInterruptedHalf = Cat({e1, Bytes(e2.begin(), e2.begin() + 9)});

void BuildPair(const fs::path& target, const fs::path& source) {
  TFolderSpec t, s;
  for (const TFileCase& f : kFiles) {
    if (!f.target.empty()) t.push_back(File(f.name, f.target));
    if (!f.source.empty()) s.push_back(File(f.name, f.source));
  }
  t.push_back(File("c", kInterruptedHalf));
  t.push_back(File("c.merging", kInterruptedOld));
  t.push_back(File("c.bak", kOlderBackup));
  s.push_back(File("c", kOlderBackup));
  Build(target, t);
  Build(source, s);
}

// What each target history file may hold after a run: its old content, and the merge.
std::map<std::string, std::pair<Bytes, Bytes>> Outcomes() {
  std::map<std::string, std::pair<Bytes, Bytes>> out;
  for (const TFileCase& f : kFiles) out[f.name] = {f.target, f.merged};
  out["c"] = {kInterruptedOld, Cat({e1, e2, e3})};
  return out;
}

Bytes ContentOf(const TSnapshot& snapshot, const std::string& name) {
  const std::string& d = snapshot.at(name);
  return Bytes(d.begin() + 5, d.end());  // after "file:"
}

// The promise, checked on the target folder after a run that may have failed anywhere.
void CheckTarget(const TSnapshot& target, const std::vector<std::string>& lines) {
  for (const auto& [name, outcome] : Outcomes()) {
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

struct TOptionsCase {
  const char* title;
  bool keepBackups;
};

TEST(FaultInjection, EveryFailedOperationKeepsThePromise) {
  long faultPoints = 0;
  for (const TOptionsCase& o : {TOptionsCase{"backups kept", true}, {"backups deleted", false}}) {
    TSyncOptions options;
    options.keepBackups = o.keepBackups;
    options.copyMissing = true;
    bool passedWithoutFault = false;
    for (long k = 1; !passedWithoutFault && k < 5000; ++k) {
      SCOPED_TRACE(std::string(o.title) + ", operation " + std::to_string(k) + " fails");
      TTempFolder temp;
      const fs::path target = temp.Path() / "target";
      const fs::path source = temp.Path() / "source";
      BuildPair(target, source);
      const TSnapshot sourceBefore = Snapshot(source);
      const int descriptors = OpenDescriptors();

      TRecordedLines lines;
      std::string error;
      io_faults::FailOperation(k);
      try {
        SyncFolders(target.string(), source.string(), lines, options);
      } catch (const std::exception& e) {
        error = e.what();
      }
      const io_faults::TSwitch seen = io_faults::faults;
      io_faults::FailOperation(0);
      passedWithoutFault = !seen.hit;
      if (seen.hit) ++faultPoints;

      EXPECT_EQ(OpenDescriptors(), descriptors) << "a file was left open";
      EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
      CheckTarget(Snapshot(target), lines.lines);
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
      for (const auto& [name, outcome] : Outcomes()) {
        EXPECT_EQ(ContentOf(after, name), outcome.second) << name << " after the rerun";
        EXPECT_FALSE(after.count(name + ".merging")) << name << " still marked";
      }
      EXPECT_EQ(Snapshot(source), sourceBefore) << "the source was written";
      if (HasFailure()) break;  // one failing point tells enough
    }
    EXPECT_TRUE(passedWithoutFault) << "the run never got through";
  }
  RecordProperty("fault_points", std::to_string(faultPoints));
  std::printf("fault points tried: %ld\n", faultPoints);
}

}  // namespace
