// A dry run asked to list what it adds: the records it tells of each name are those the
// merge then adds to the target.

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "run/sync_folders.h"
#include "support/folder_builder.h"
#include "support/recorded_lines.h"
#include "support/reference_walker.h"
#include "tools/history_generator.h"

namespace {

using namespace testing_folders;
using history_gen::HistoryGenerator;
using history_gen::HistoryPair;
using history_gen::PairShape;
using testing_run::TRecordedLines;

// What the run tells, by name.
class TToldRecords final : public TSyncObserver {
 public:
  void RecordToAdd(int line, const TRecordSeen& record) override {
    EXPECT_EQ(names.count(line), 0u) << "a record told after its name's line";
    byLine[line].push_back(record);
  }
  void NameDone(int line, const TNameOutcome& outcome) override {
    names[line] = outcome.name;
    added[outcome.name] = outcome.added;
  }

  std::vector<TRecordSeen> Of(const std::string& name) const {
    for (const auto& [line, n] : names) {
      if (n == name) return byLine.count(line) ? byLine.at(line) : std::vector<TRecordSeen>{};
    }
    ADD_FAILURE() << "no line for " << name;
    return {};
  }
  int RecordsTold() const {
    int count = 0;
    for (const auto& [line, records] : byLine) count += static_cast<int>(records.size());
    return count;
  }

  std::map<int, std::vector<TRecordSeen>> byLine;
  std::map<int, std::string> names;
  std::map<std::string, int32_t> added;
};

// A record as the format's plain reading finds it, described as a listing describes it.
TRecordSeen SeenAt(const Bytes& file, const reference::Record& r) {
  const reference::Header h = reference::HeaderAt(file.data(), file.size(), r.position);
  TRecordSeen seen;
  seen.special = h.marker != -1;
  if (!seen.special) {
    seen.when = std::bit_cast<double>(h.whenBits);
    seen.who = h.who;
    seen.kind = h.kind;
  }
  seen.length = h.length;
  const size_t data = r.position + static_cast<size_t>(seen.special ? 8 : h.dataAt);
  const size_t end = std::min(r.position + r.length, data + kFirstBytesSeen);
  seen.firstBytes.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                         file.begin() + static_cast<std::ptrdiff_t>(end));
  return seen;
}

std::vector<TRecordSeen> SeenIn(const Bytes& file) {
  std::vector<TRecordSeen> seen;
  for (const reference::Record& r : reference::WalkRecords(file.data(), file.size())) {
    seen.push_back(SeenAt(file, r));
  }
  return seen;
}

bool Same(const TRecordSeen& x, const TRecordSeen& y) {
  return x.special == y.special &&
         std::bit_cast<uint64_t>(x.when) == std::bit_cast<uint64_t>(y.when) && x.who == y.who &&
         x.kind == y.kind && x.length == y.length && x.firstBytes == y.firstBytes;
}

std::string Describe(const TRecordSeen& r) {
  return (r.special ? "special" : "event " + std::to_string(r.when)) + " of " +
         std::to_string(r.length) + " bytes";
}

void ExpectSameRecords(const std::vector<TRecordSeen>& told, const std::vector<TRecordSeen>& want,
                       const std::string& what) {
  ASSERT_EQ(told.size(), want.size()) << what;
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_TRUE(Same(told[i], want[i])) << what << ", record " << i << ": told "
                                        << Describe(told[i]) << ", wanted " << Describe(want[i]);
  }
}

// The records the merged file holds beyond the old target's, which it holds in their order.
std::vector<TRecordSeen> Gained(const Bytes& before, const Bytes& after) {
  const std::vector<TRecordSeen> old = SeenIn(before);
  std::vector<TRecordSeen> gained;
  size_t next = 0;
  for (const TRecordSeen& r : SeenIn(after)) {
    if (next < old.size() && Same(r, old[next])) {
      ++next;
    } else {
      gained.push_back(r);
    }
  }
  EXPECT_EQ(next, old.size()) << "the merged file lost some of the target's records";
  return gained;
}

// Pairs with a shared past: the generator's plan says which of the source's records a merge
// takes. Chats hold short replies sent again later, which are other messages, and specials.
TEST(RecordsToAdd, ADryRunTellsExactlyTheRecordsTheMergeAdds) {
  const PairShape shapes[] = {
      {.targetBytes = 24 * 1024},
      {.targetBytes = 128 * 1024, .targetOwn = 0.3, .sourceOwn = 0.3, .chat = true},
      {.targetBytes = 8 * 1024,
       .targetOwn = 0.5,
       .sourceOwn = 0.1,
       .strayShare = 0.2,
       .chat = true},
      {.targetBytes = 16 * 1024, .targetOwn = 0.0, .sourceOwn = 0.0},
  };
  TTempFolder temp;
  const fs::path target = temp.Path() / "t", source = temp.Path() / "s";
  fs::create_directories(target);
  fs::create_directories(source);
  HistoryGenerator generator(8);
  std::map<std::string, HistoryPair> pairs;
  for (int i = 0; i < 12; ++i) {
    const std::string name = generator.MakeFileName();
    const HistoryPair pair = generator.MakePair(shapes[i % std::size(shapes)]);
    WriteFile(target / name, pair.target.bytes);
    WriteFile(source / name, pair.source.bytes);
    pairs.emplace(name, pair);
  }

  TRecordedLines lines;
  TToldRecords dry;
  SyncFolders(PathText(target), PathText(source), lines,
              {.keepBackups = false, .dryRun = true, .listAdded = true}, &dry);
  // Without being asked, neither a dry run nor a real one tells a record.
  TToldRecords unasked;
  SyncFolders(PathText(target), PathText(source), lines, {.keepBackups = false, .dryRun = true},
              &unasked);
  EXPECT_EQ(unasked.RecordsTold(), 0);
  // The listing leaves the lines as they are, the both-ways count of what the source gains too.
  for (const bool bothWays : {false, true}) {
    TRecordedLines listed, plain;
    SyncFolders(PathText(target), PathText(source), listed,
                {.dryRun = true, .listAdded = true, .bothWays = bothWays});
    SyncFolders(PathText(target), PathText(source), plain, {.dryRun = true, .bothWays = bothWays});
    EXPECT_EQ(listed.lines, plain.lines) << "both ways: " << bothWays;
  }
  TToldRecords real;
  SyncFolders(PathText(target), PathText(source), lines, {.keepBackups = false, .listAdded = true},
              &real);
  EXPECT_EQ(real.RecordsTold(), 0);

  for (const auto& [name, pair] : pairs) {
    std::vector<TRecordSeen> planned;
    for (const history_gen::PlannedRecord& r : pair.sourceOnly) {
      planned.push_back(SeenAt(pair.source.bytes, {static_cast<size_t>(r.position),
                                                   static_cast<size_t>(r.length), false}));
    }
    const std::vector<TRecordSeen> told = dry.Of(name);
    ExpectSameRecords(told, planned, name + ", by the plan");
    EXPECT_EQ(dry.added.at(name), static_cast<int32_t>(told.size())) << name;
    ExpectSameRecords(told, Gained(pair.target.bytes, ReadFile(target / name)),
                      name + ", by the merged file");
  }
}

}  // namespace
