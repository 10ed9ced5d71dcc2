#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/merged_bytes.h"
#include "support/reference_walker.h"
#include "tools/history_generator.h"

using history_gen::Bytes;
using history_gen::HistoryGenerator;
using history_gen::HistoryPair;
using history_gen::PairShape;

namespace {

// One record as the plain reading of the format finds it.
struct Record {
  Bytes bytes;
  bool event;
  uint8_t kind;
  int32_t who;
  double when;
  int32_t dataAt;
};

std::vector<Record> Records(const Bytes& file) {
  std::vector<Record> records;
  for (const reference::Record& r : reference::WalkRecords(file.data(), file.size())) {
    const reference::Header h = reference::HeaderAt(file.data(), file.size(), r.position);
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(r.position);
    records.push_back({Bytes(start, start + static_cast<std::ptrdiff_t>(r.length)), h.marker == -1,
                       h.kind, h.who, std::bit_cast<double>(h.whenBits), h.dataAt});
  }
  return records;
}

// The duplicate test's identity of two events: kind, who, the stamp's bytes, length and the
// bytes of their data.
bool SameEvent(const Record& a, const Record& b) {
  return a.event && b.event && a.kind == b.kind && a.who == b.who &&
         std::bit_cast<uint64_t>(a.when) == std::bit_cast<uint64_t>(b.when) &&
         a.bytes.size() == b.bytes.size() && a.dataAt == b.dataAt &&
         std::equal(a.bytes.begin() + a.dataAt, a.bytes.end(), b.bytes.begin() + b.dataAt);
}

using testing_history::Merge;
using testing_history::TMerged;

// Checks a merge's output against the rules, without following the merge's steps. The
// target's records are all in the output, in order, and the output holds one more record for
// each counted from the source. Every record of the source is there, in the source's order:
// - an event as itself or as the target's same event that it met: the first event after the
//   place of the source's last event that is either, all events between them earlier than it
//   (they went out while it waited);
// - a special record as itself or as the target's byte-equal special in the same gap: the
//   output's stretch between the place of the source's last event and the next event.
// Returns what is wrong, or an empty text.
std::string Explain(const Bytes& target, const Bytes& source, const TMerged& merged) {
  const std::vector<Record> a = Records(target);
  const std::vector<Record> b = Records(source);
  const std::vector<Record> out = Records(merged.bytes);
  if (out.size() != a.size() + static_cast<size_t>(merged.added)) {
    return "the output holds " + std::to_string(out.size()) + " records, not the target's " +
           std::to_string(a.size()) + " and the " + std::to_string(merged.added) + " counted";
  }
  size_t matched = 0;
  for (const Record& r : out) {
    if (matched < a.size() && r.bytes == a[matched].bytes) ++matched;
  }
  if (matched != a.size()) return "target record " + std::to_string(matched) + " is missing";

  size_t place = 0;  // one past the output event that stands for the source's last event
  for (size_t j = 0; j < b.size(); ++j) {
    const Record& r = b[j];
    if (!r.event) {
      bool found = false;
      for (size_t i = place; i < out.size() && !out[i].event && !found; ++i) {
        found = out[i].bytes == r.bytes;
      }
      if (!found) return "source special " + std::to_string(j) + " is not in its gap";
      continue;
    }
    size_t i = place;
    while (i < out.size() && !(out[i].event && (out[i].bytes == r.bytes ||
                                                (SameEvent(out[i], r) && out[i].when >= r.when)))) {
      if (out[i].event && out[i].when >= r.when) {
        return "source event " + std::to_string(j) + " met another event and is not there";
      }
      ++i;
    }
    if (i == out.size()) return "source event " + std::to_string(j) + " is missing";
    place = i + 1;
  }
  return "";
}

// A rerun adds nothing and writes exactly the merged output.
std::string RerunChangesNothing(const Bytes& merged, const Bytes& source) {
  const TMerged rerun = Merge(merged, source);
  if (rerun.added != 0) return "a rerun adds " + std::to_string(rerun.added);
  if (rerun.bytes != merged) return "a rerun writes other bytes";
  return "";
}

// The file with each gap's specials in one order: what two files that took the same records in
// two orders of meeting have in common.
std::vector<Bytes> WithGapsSorted(const Bytes& file) {
  std::vector<Bytes> records;
  size_t gapStart = 0;
  for (const Record& r : Records(file)) {
    if (r.event) {
      std::sort(records.begin() + static_cast<std::ptrdiff_t>(gapStart), records.end());
      records.push_back(r.bytes);
      gapStart = records.size();
    } else {
      records.push_back(r.bytes);
    }
  }
  std::sort(records.begin() + static_cast<std::ptrdiff_t>(gapStart), records.end());
  return records;
}

// Chats whose shared past and own stretches both hold specials, in sizes from a few records to
// a few thousand own messages a side.
std::vector<PairShape> ChatShapes() {
  return {
      {.targetBytes = 4 * 1024, .targetOwn = 0.3, .sourceOwn = 0.3, .chat = true},
      {.targetBytes = 16 * 1024, .targetOwn = 0.1, .sourceOwn = 0.1, .chat = true},
      {.targetBytes = 56 * 1024, .chat = true},
      {.targetBytes = 64 * 1024, .targetOwn = 0.5, .sourceOwn = 0.2, .chat = true},
      {.targetBytes = 256 * 1024, .targetOwn = 0.4, .sourceOwn = 0.4, .chat = true},
  };
}

TEST(MergeOracle, ChatPairsKeepEverySourceRecordAndARerunChangesNothing) {
  HistoryGenerator gen(101);
  int pairs = 0;
  for (int round = 0; round < 40; ++round) {
    for (const PairShape& shape : ChatShapes()) {
      const HistoryPair pair = gen.MakePair(shape);
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(shape.targetBytes) +
                   " bytes");
      const TMerged merged = Merge(pair.target.bytes, pair.source.bytes);
      ASSERT_EQ(Explain(pair.target.bytes, pair.source.bytes, merged), "");
      ASSERT_EQ(RerunChangesNothing(merged.bytes, pair.source.bytes), "");
      // The other way round too: the target is then the source.
      const TMerged other = Merge(pair.source.bytes, pair.target.bytes);
      ASSERT_EQ(Explain(pair.source.bytes, pair.target.bytes, other), "");
      ASSERT_EQ(RerunChangesNothing(other.bytes, pair.target.bytes), "");
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 200);
}

// Syncing back and forth: the target from the source, then the source from the merged target.
// Both files are then fixed points: no later merge either way adds a record or moves a byte.
// They hold the same records in the same order, but for the specials of a gap both sides
// added to, which each keeps in its own order. Where a message of one side was taken for the
// other side's same event, whose stamp differs, the two sides disagree on where that event
// stands; such pairs are left to the test below.
TEST(MergeOracle, ChatPairsSyncedBackAndForthReachOneHistory) {
  HistoryGenerator gen(202);
  int settled = 0, byteEqual = 0;
  for (int round = 0; round < 40; ++round) {
    for (const PairShape& shape : ChatShapes()) {
      const HistoryPair pair = gen.MakePair(shape);
      if (pair.sourceOwnDropped != 0 || pair.targetOwnDropped != 0) continue;
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(shape.targetBytes) +
                   " bytes");
      const Bytes target = Merge(pair.target.bytes, pair.source.bytes).bytes;
      const TMerged back = Merge(pair.source.bytes, target);
      ASSERT_EQ(back.added, std::ssize(pair.targetOnly));
      const Bytes& source = back.bytes;
      ASSERT_EQ(RerunChangesNothing(target, source), "");
      ASSERT_EQ(RerunChangesNothing(source, target), "");
      ASSERT_EQ(WithGapsSorted(target), WithGapsSorted(source));
      ++settled;
      byteEqual += target == source;
    }
  }
  // Most pairs settle, and most of those byte for byte; some have specials of both sides in
  // one gap.
  EXPECT_GT(settled, 100);
  EXPECT_GT(byteEqual, settled / 2);
  EXPECT_LT(byteEqual, settled);
  std::printf("settled %d, byte-equal %d\n", settled, byteEqual);
}

// Mostly FF bytes, so markers and near-misses of every kind are common.
Bytes Noise(std::mt19937& random, size_t size) {
  Bytes out(size);
  for (auto& b : out) b = random() % 3 ? static_cast<unsigned char>(random()) : 0xFF;
  return out;
}

// A damaged copy of a history file: stray bytes let in, a stretch overwritten with noise, or
// the end cut off inside a record.
Bytes Damaged(std::mt19937& random, Bytes file) {
  if (file.empty()) return file;
  const auto at = [&] { return static_cast<std::ptrdiff_t>(random() % file.size()); };
  switch (random() % 3) {
    case 0: {
      const Bytes stray = Noise(random, 1 + random() % 40);
      file.insert(file.begin() + at(), stray.begin(), stray.end());
      break;
    }
    case 1: {
      const std::ptrdiff_t from = at();
      const Bytes noise = Noise(random, 1 + random() % 60);
      for (size_t i = 0;
           i < noise.size() && from + static_cast<std::ptrdiff_t>(i) < std::ssize(file); ++i) {
        file[static_cast<size_t>(from) + i] = noise[i];
      }
      break;
    }
    default:
      file.resize(static_cast<size_t>(at()));
  }
  return file;
}

bool HasNaNEvent(const Bytes& file) {
  for (const Record& r : Records(file)) {
    if (r.event && std::isnan(r.when)) return true;
  }
  return false;
}

// Hostile pairs: random bytes, generated pairs with stray bytes, and damaged copies of chats.
// Wherever the merge ends, its output is explained by the rules and a rerun changes nothing,
// but for source events with a NaN stamp: a NaN orders nothing, so such an event is never a
// duplicate and every run writes it again.
TEST(MergeOracle, HostilePairsKeepEverySourceRecordAndARerunChangesNothing) {
  std::mt19937 random(303);
  HistoryGenerator gen(303);
  int merged = 0, rerun = 0;
  for (int round = 0; round < 600; ++round) {
    Bytes target, source;
    switch (round % 3) {
      case 0:
        target = Noise(random, random() % 3000);
        source = Noise(random, random() % 3000);
        break;
      case 1: {
        const HistoryPair pair =
            gen.MakePair({.targetBytes = 8 * 1024, .strayShare = 0.3, .strayPrefix = 50});
        target = pair.target.bytes;
        source = pair.source.bytes;
        break;
      }
      default: {
        const HistoryPair pair = gen.MakePair(ChatShapes()[round % 2]);
        target = Damaged(random, pair.target.bytes);
        source = Damaged(random, pair.source.bytes);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    TMerged result;
    try {
      result = Merge(target, source);
    } catch (const EReadError&) {
      continue;  // a record running past the end of its file; the fuzzer's walk checks those
    }
    ++merged;
    ASSERT_EQ(Explain(target, source, result), "");
    if (HasNaNEvent(source)) continue;
    ASSERT_EQ(RerunChangesNothing(result.bytes, source), "");
    ++rerun;
  }
  EXPECT_GT(merged, 300);
  EXPECT_GT(rerun, 250);
  std::printf("merged %d, rerun %d\n", merged, rerun);
}

}  // namespace
