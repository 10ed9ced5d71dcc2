#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "tools/history_generator.h"
#include "tools/history_sample.h"

using namespace history_gen;

namespace {

// Reads a file the way the merge does: from each record's end to the next marker.
std::vector<THistRecord> ReadAll(const Bytes& bytes) {
  TMemoryStream stream(bytes);
  std::vector<THistRecord> records;
  THistRecord rec;
  for (int64_t p = FindNextRecord(stream, 0); p >= 0; p = FindNextRecord(stream, p)) {
    if (ReadRecordHeader(stream, rec, p) != 0) break;
    records.push_back(rec);
    p += rec.length;
  }
  return records;
}

// What the engine reads in `file` must be exactly the records the generator planned.
void ExpectReadsAsPlanned(const HistoryFile& file, const std::string& what) {
  const std::vector<THistRecord> read = ReadAll(file.bytes);
  ASSERT_EQ(read.size(), file.records.size()) << what;
  for (size_t i = 0; i < read.size(); ++i) {
    const PlannedRecord& want = file.records[i];
    SCOPED_TRACE(what + ", record " + std::to_string(i));
    EXPECT_EQ(read[i].position, want.position);
    EXPECT_EQ(read[i].marker, want.marker);
    EXPECT_EQ(read[i].length, want.length);
    if (want.marker == history_format::kEventMarker) {
      EXPECT_EQ(read[i].kind, want.kind);
      EXPECT_EQ(read[i].who, want.who);
      EXPECT_EQ(read[i].when, want.when);
    }
  }
}

Bytes RecordBytes(const Bytes& file, const PlannedRecord& rec) {
  return Bytes(file.begin() + rec.position, file.begin() + rec.position + rec.length);
}

const PairShape kShapes[] = {
    {.targetBytes = 256 * 1024},
    {.targetBytes = 2 << 20, .targetOwn = 0.1, .sourceOwn = 0.3},
    {.targetBytes = 64 * 1024, .targetOwn = 0.0, .sourceOwn = 0.0},
    {.targetBytes = 128 * 1024, .targetOwn = 0.5, .sourceOwn = 0.5},
    {.targetBytes = 32 * 1024, .targetOwn = 0.9, .sourceOwn = 0.0},
    {.targetBytes = 128 * 1024, .strayShare = 0.3, .strayPrefix = 10000},
    {.targetBytes = 32 * 1024, .strayShare = 1.0},
    {.targetBytes = 64 * 1024, .chat = true},
    {.targetBytes = 256 * 1024, .targetOwn = 0.3, .sourceOwn = 0.3, .chat = true},
    {.targetBytes = 32 * 1024, .targetOwn = 0.5, .sourceOwn = 0.1, .strayShare = 0.2, .chat = true},
};

TEST(HistoryGenerator, WritesTheRecordsItPlanned) {
  for (uint64_t seed : {1, 2, 3}) {
    HistoryGenerator gen(seed);
    for (const PairShape& shape : kShapes) {
      const HistoryPair pair = gen.MakePair(shape);
      ExpectReadsAsPlanned(pair.target, "target");
      ExpectReadsAsPlanned(pair.source, "source");
      // Stray bytes only where asked for: otherwise the records fill the file.
      int64_t recordBytes = 0;
      for (const PlannedRecord& r : pair.target.records) recordBytes += r.length;
      if (shape.strayShare == 0 && shape.strayPrefix == 0) {
        EXPECT_EQ(recordBytes, std::ssize(pair.target.bytes));
      } else {
        EXPECT_GT(std::ssize(pair.target.bytes), recordBytes + shape.strayPrefix);
      }
    }
    ExpectReadsAsPlanned(gen.MakeFile(100000), "file");
  }
}

TEST(HistoryGenerator, MixesRecordsLikeARealHistory) {
  HistoryGenerator gen(7);
  const HistoryFile file = gen.MakeFile(8 << 20);
  EXPECT_GE(std::ssize(file.bytes), 8 << 20);
  std::map<std::string, int> counts;
  double last = -1;
  for (const PlannedRecord& r : file.records) {
    if (r.marker != history_format::kEventMarker) {
      ++counts["special"];
      continue;
    }
    EXPECT_GT(r.when, last);
    last = r.when;
    ++counts[r.length < 60     ? "short"
             : r.length <= 600 ? "usual"
             : r.length > 2048 ? "long"
                               : "mid"];
  }
  const int total = static_cast<int>(file.records.size());
  EXPECT_EQ(counts["short"], 0);
  EXPECT_EQ(counts["mid"], 0);
  EXPECT_GT(counts["usual"], total * 95 / 100);
  EXPECT_GT(counts["long"], 0);
  EXPECT_GT(counts["special"], 0);
}

// A chat: two people, one kind of message nearly always, a fifth of the messages a few
// common replies, specials in the shared past and in each side's own records, and the own
// records in stretches of one side's at a time.
TEST(HistoryGenerator, MakesChatsLikeRealOnes) {
  HistoryGenerator gen(8);
  std::map<std::string, int> counts;
  std::map<Bytes, int> texts;
  for (int round = 0; round < 20; ++round) {
    const HistoryPair pair =
        gen.MakePair({.targetBytes = 128 * 1024, .targetOwn = 0.2, .sourceOwn = 0.2, .chat = true});
    const Bytes& file = pair.target.bytes;
    const size_t shared = pair.target.records.size() - pair.targetOnly.size() -
                          static_cast<size_t>(pair.targetOwnDropped);
    std::set<int32_t> senders;
    const std::vector<THistRecord> records = ReadAll(file);
    for (size_t i = 0; i < records.size(); ++i) {
      const THistRecord& r = records[i];
      if (r.marker != history_format::kEventMarker) {
        ++counts[i < shared ? "shared special" : "own special"];
        continue;
      }
      senders.insert(r.who);
      ++counts["event"];
      if (r.kind == 1) ++counts["message"];
      ++texts[Bytes(file.begin() + r.position + r.dataAt, file.begin() + r.position + r.length)];
    }
    EXPECT_EQ(senders.size(), 2u);
    for (const PlannedRecord& r : pair.sourceOnly) {
      if (r.marker != history_format::kEventMarker) ++counts["source's own special"];
    }
    // The own events of both sides in one time line: a stretch of one side's, then the other's.
    std::vector<std::pair<double, bool>> own;
    for (const PlannedRecord& r : pair.targetOnly) {
      if (r.marker == history_format::kEventMarker) own.push_back({r.when, true});
    }
    for (const PlannedRecord& r : pair.sourceOnly) {
      if (r.marker == history_format::kEventMarker) own.push_back({r.when, false});
    }
    std::sort(own.begin(), own.end());
    for (size_t i = 1; i < own.size(); ++i) counts["switch"] += own[i].second != own[i - 1].second;
    counts["own event"] += static_cast<int>(own.size());
  }
  std::vector<int> often;
  for (const auto& [text, n] : texts) often.push_back(n);
  std::sort(often.rbegin(), often.rend());
  often.resize(16);
  const int replies = std::accumulate(often.begin(), often.end(), 0);
  EXPECT_GT(counts["message"], counts["event"] * 95 / 100);
  EXPECT_GT(replies, counts["event"] * 15 / 100);
  EXPECT_LT(replies, counts["event"] * 30 / 100);
  EXPECT_GT(counts["shared special"], 0);
  EXPECT_GT(counts["own special"], 0);
  EXPECT_GT(counts["source's own special"], 0);
  EXPECT_LT(counts["switch"] * 5, counts["own event"]);
}

Bytes Merged(const Bytes& target, const Bytes& source, int32_t& added) {
  TMemoryStream a(target), b(source), out;
  added = MergeHistories(a, b, out);
  return out.Bytes();
}

// The merge of `from` into `into` must write exactly into's records and the ones planned.
void ExpectHolds(const Bytes& merged, const HistoryFile& into, const HistoryFile& from,
                 const std::vector<PlannedRecord>& taken) {
  std::vector<Bytes> want, got;
  for (const PlannedRecord& r : into.records) want.push_back(RecordBytes(into.bytes, r));
  for (const PlannedRecord& r : taken) want.push_back(RecordBytes(from.bytes, r));
  for (const THistRecord& r : ReadAll(merged)) {
    got.push_back(Bytes(merged.begin() + r.position, merged.begin() + r.position + r.length));
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_TRUE(want == got);
}

// A pair is two copies of one history: a merge takes what the plan says, all of the source's
// own records (a chat's "ok" sent again later is another message), and nothing of the shared
// past; a rerun takes nothing; a merge the other way round
// takes the target's. Where nothing of a side's own was dropped, the output is in time order
// and a merge back the other way gives both sides the same bytes.
TEST(HistoryGenerator, MergesTakeExactlyWhatThePlanSays) {
  int dropped = 0;
  for (uint64_t seed : {11, 12, 13}) {
    HistoryGenerator gen(seed);
    for (const PairShape& shape : kShapes) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", own shares " +
                   std::to_string(shape.targetOwn) + " and " + std::to_string(shape.sourceOwn) +
                   (shape.chat ? ", chat" : ""));
      const HistoryPair pair = gen.MakePair(shape);
      int32_t added = -1;
      const Bytes merged = Merged(pair.target.bytes, pair.source.bytes, added);
      ASSERT_EQ(added, pair.recordsAdded);
      EXPECT_EQ(std::ssize(pair.sourceOnly), pair.recordsAdded);
      EXPECT_EQ(pair.target.records.size() - pair.targetOnly.size() - pair.targetOwnDropped,
                pair.source.records.size() - pair.sourceOnly.size() - pair.sourceOwnDropped)
          << "the shared past differs in length";
      ExpectHolds(merged, pair.target, pair.source, pair.sourceOnly);
      EXPECT_EQ(Merged(merged, pair.source.bytes, added), merged) << "rerun";
      EXPECT_EQ(added, 0) << "rerun";

      const Bytes other = Merged(pair.source.bytes, pair.target.bytes, added);
      EXPECT_EQ(added, std::ssize(pair.targetOnly)) << "the other way round";
      ExpectHolds(other, pair.source, pair.target, pair.targetOnly);

      dropped += pair.sourceOwnDropped + pair.targetOwnDropped;
      if (pair.sourceOwnDropped + pair.targetOwnDropped > 0) continue;
      double last = -1;
      for (const THistRecord& r : ReadAll(merged)) {
        if (r.marker != history_format::kEventMarker) continue;
        EXPECT_GT(r.when, last) << "events out of time order";
        last = r.when;
      }
      if (shape.chat) continue;  // specials of both sides in one gap keep each side's order
      EXPECT_EQ(Merged(pair.source.bytes, merged, added), merged) << "back";
      EXPECT_EQ(added, std::ssize(pair.targetOnly)) << "back";
    }
  }
  // The same reply sent again later is another message: no side's own one is dropped.
  EXPECT_EQ(dropped, 0) << "an own message was taken for the other side's same event";
}

TEST(HistoryGenerator, ASeedAlwaysGivesTheSameFiles) {
  const auto make = [](uint64_t seed) {
    HistoryGenerator gen(seed);
    const std::string name = gen.MakeFileName();
    return std::make_pair(name,
                          gen.MakePair({.targetBytes = 50000, .strayShare = 0.1}).source.bytes);
  };
  EXPECT_EQ(make(5), make(5));
  EXPECT_NE(make(5).second, make(6).second);

  HistoryGenerator gen(5);
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = gen.MakeFileName();
    EXPECT_EQ(name.find('.'), std::string::npos);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 1000u);
}

// The README quotes the lines a run over the default sample prints: these names and counts.
TEST(HistorySample, GivesTheFilesTheReadmeShows) {
  struct Want {
    std::string name;
    bool inTarget, inSource;
    int32_t added;  // -1: the files are equal, or not both there
  };
  const std::vector<Want> want = {
      {"300532462", true, true, -1}, {"814269398", true, true, 3},   {"302516218", true, true, 4},
      {"812770281", true, true, 1},  {"313584532", false, true, -1}, {"notes.txt", true, true, -1},
  };
  const std::vector<SampleFile> sample = MakeSample(1);
  ASSERT_EQ(sample.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const SampleFile& file = sample[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(file.name, want[i].name);
    ASSERT_EQ(file.target.has_value(), want[i].inTarget);
    ASSERT_EQ(file.source.has_value(), want[i].inSource);
    if (want[i].added < 0) continue;
    TMemoryStream a(*file.target), b(*file.source), out;
    EXPECT_EQ(MergeHistories(a, b, out), want[i].added);
  }
  EXPECT_EQ(sample[0].target, sample[0].source);
}

TEST(ParseSize, TakesByteCountsAndBinaryUnits) {
  const std::pair<const char*, int64_t> cases[] = {
      {"0", 0},        {"4096", 4096}, {"64K", 64 << 10}, {"256m", 256 << 20},
      {"1G", 1 << 30}, {"", -1},       {"K", -1},         {"12X", -1},
      {"1MB", -1},     {"-5", -1},     {"1.5M", -1},      {"9999999999999G", -1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseSize(text), want) << text;
}

}  // namespace
